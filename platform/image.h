// platform/image.h: pictures in memory as 8-bit RGBA: decoding, resizing, region copies and TGA
// files. Other half: platform/image/image.cpp (on the stb image library).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellory::platform {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;   // width * height * 4 bytes, rows from the top

    // A width x height image filled with (0, 0, 0, 0). Throws Error "Bad image size %dx%d".
    static Image Blank(int width, int height);
};

// DecodeImage: PNG, JPEG, BMP, TGA and the other formats the decoder knows, to RGBA. The bytes
// come from outside: a picture it cannot read (TIFF among them), a truncated one or one above
// `max_pixels` (at most MAX_IMAGE_PIXELS) throws Error "Can't read image '%s' (%s)" with `origin`
// and the reason. The size is read from the header, so nothing is decoded past the bound.
inline constexpr long long MAX_IMAGE_PIXELS = 16LL * 1024 * 1024;
Image DecodeImage(const std::string& bytes, const std::string& origin, long long max_pixels = MAX_IMAGE_PIXELS);

// ResizeImage: a new image of the given size (a box-filtered scale). Throws Error "Bad image
// size %dx%d" for a size below 1.
Image ResizeImage(const Image& image, int width, int height);

// CopyRegion: copies the w x h region at (x, y) of `from` to (to_x, to_y) of `to`. Throws Error
// "Image region %dx%d at %d,%d is outside the image" when either rectangle leaves its image.
void CopyRegion(const Image& from, int x, int y, int w, int h, Image& to, int to_x, int to_y);

// EncodeTga: the image as an uncompressed 32-bit TGA file.
std::string EncodeTga(const Image& image);
// EncodePng: the image as a 32-bit PNG file.
std::string EncodePng(const Image& image);

}  // namespace vellory::platform
