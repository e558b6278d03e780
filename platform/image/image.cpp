// platform/image/image.cpp: pictures on Debian's build of the stb image library (libstb).
#include "platform/image.h"

#include <cstring>

#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>

#include "platform/error.h"

namespace vellory::platform {

// Decodes, scales, copies and encodes pictures held as tightly packed 8-bit RGBA, four bytes a
// pixel. Sizes are checked before pixel memory is taken: Blank guards the images made here, its
// own and the target of a resize, while decoding checks the header first. The encoders have stb
// hand its output in pieces to one callback that gathers them in a string. Bad input ends in Fail,
// so callers get a whole result or an error.
Image Image::Blank(int width, int height) {
    // The product is taken in 64 bits so that two large ints can't wrap below the bound. 4096x4096
    // is exactly 16777216 pixels and passes; 4097x4096 is refused.
    if (width < 1 || height < 1 || static_cast<long long>(width) * height > MAX_IMAGE_PIXELS)
        Fail("Bad image size %dx%d", width, height);
    Image image;
    image.width = width;
    image.height = height;
    image.rgba.assign(static_cast<std::size_t>(width) * height * 4, 0);
    return image;
}

Image DecodeImage(const std::string& bytes, const std::string& origin, long long max_pixels) {
    // A caller can only tighten the bound; a larger value falls back to the global one.
    if (max_pixels > MAX_IMAGE_PIXELS) max_pixels = MAX_IMAGE_PIXELS;
    // stb takes the length as an int, so larger data must be refused before the cast below.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX))
        Fail("Can't read image '%s' (%s)", origin.c_str(), "no data");
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int length = static_cast<int>(bytes.size());
    int w = 0, h = 0, channels = 0;
    // The header first: a picture claiming a huge size is refused before anything is allocated.
    if (!stbi_info_from_memory(data, length, &w, &h, &channels))
        Fail("Can't read image '%s' (%s)", origin.c_str(), stbi_failure_reason());
    if (w < 1 || h < 1 || static_cast<long long>(w) * h > max_pixels)
        Fail("Can't read image '%s' (%s)", origin.c_str(), "too large");
    // The final 4 makes stb expand every source format to RGBA; `channels` still reports what the
    // file had.
    stbi_uc* pixels = stbi_load_from_memory(data, length, &w, &h, &channels, 4);
    if (!pixels) Fail("Can't read image '%s' (%s)", origin.c_str(), stbi_failure_reason());
    Image image;
    image.width = w;
    image.height = h;
    image.rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
    // The pixels belong to stb's allocator, so they are copied into the vector and then given
    // back.
    stbi_image_free(pixels);
    return image;
}

Image ResizeImage(const Image& image, int width, int height) {
    // Made before the same-size shortcut, so the requested size is checked on that path too.
    Image out = Image::Blank(width, height);
    if (image.width == width && image.height == height) return image;
    // The zero strides tell stb that rows follow each other without padding, as they do in Image.
    stbir_resize_uint8(image.rgba.data(), image.width, image.height, 0, out.rgba.data(), width, height, 0, 4);
    return out;
}

void CopyRegion(const Image& from, int x, int y, int w, int h, Image& to, int to_x, int to_y) {
    auto inside = [](const Image& image, int x0, int y0, int rw, int rh) {
        return rw >= 0 && rh >= 0 && x0 >= 0 && y0 >= 0 && x0 + rw <= image.width && y0 + rh <= image.height;
    };
    if (!inside(from, x, y, w, h) || !inside(to, to_x, to_y, w, h))
        Fail("Image region %dx%d at %d,%d is outside the image", w, h, x, y);
    // Goes row by row because the two images may differ in width. With a 10 pixel wide source, x 2
    // and y 3, the first row starts at byte (3 * 10 + 2) * 4 = 128.
    for (int row = 0; row < h; ++row)
        std::memcpy(&to.rgba[(static_cast<std::size_t>(to_y + row) * to.width + to_x) * 4],
                    &from.rgba[(static_cast<std::size_t>(y + row) * from.width + x) * 4], static_cast<std::size_t>(w) * 4);
}

namespace {
void AppendTo(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}
}  // namespace

std::string EncodeTga(const Image& image) {
    std::string out;
    // A global of the stb writer: zero turns off run-length packing, which is on by default.
    stbi_write_tga_with_rle = 0;
    if (!stbi_write_tga_to_func(AppendTo, &out, image.width, image.height, 4, image.rgba.data()))
        Fail("Bad image size %dx%d", image.width, image.height);
    return out;
}

std::string EncodePng(const Image& image) {
    std::string out;
    if (!stbi_write_png_to_func(AppendTo, &out, image.width, image.height, 4, image.rgba.data(), image.width * 4))
        Fail("Bad image size %dx%d", image.width, image.height);
    return out;
}

}  // namespace vellory::platform
