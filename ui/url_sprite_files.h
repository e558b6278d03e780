// ui/url_sprite_files.h: the cache files of the image-from-URL sprite: their names for a URL and a
// pixel size, the crop-fit of a picture into a power-of-two texture, and the conversion of a
// downloaded picture into the texture, its description and its material. Other half:
// ui/url_sprite_files.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/image.h"

namespace vellory::ui {

inline constexpr int URL_SPRITE_MODE_CACHE_FILE = 0;
inline constexpr int URL_SPRITES_CACHE_SIZE = 20;
// Pictures are players' photos from the server: anything larger is refused before decoding.
inline constexpr std::uintmax_t MAX_URL_PICTURE_BYTES = 4 * 1024 * 1024;
// A few bytes of header can claim a huge picture: what a sprite shows is a few megapixels at most,
// and a picture claiming more is refused from its header, before it is decoded.
inline constexpr long long MAX_URL_PICTURE_PIXELS = 2048LL * 2048;
// The widest and tallest a picture sprite is on screen, in pixels.
inline constexpr int MAX_URL_SPRITE_PIXELS = 4096;

// True for the extensions that are loaded: "png", "jpg", "bmp", "tga", "tif" (case matters).
bool IsSupportedImageExtension(const std::string& ext);
// Only http and https URLs are fetched; any other scheme shows the placeholder.
bool IsFetchableUrl(const std::string& url);

// The cache files of one URL at one pixel size. Every name is a single component under the
// cache folder: the URL's text is mapped by UrlToFileName, and a name cut to its last 200
// characters gets a short hash of the whole URL, so two long URLs with the same tail differ.
struct UrlSpriteFiles {
    std::string download_path;           // base + "." + ext
    std::string image_file_path;         // base + tag + "." + ext + ".tga"
    std::string texture_desc_file_path;  // base + tag + ".xml"
    std::string material_file_path;      // base + tag + ".xmtl"
    std::string material;                // last component of base + tag
};
// Null for a URL that is not fetched (unsupported extension or scheme). `cache_folder` ends in "/".
// The tag is "<w>x<h>": 11x11 and 111x1 differ.
std::optional<UrlSpriteFiles> UrlSpriteFilesFor(const std::string& cache_folder, const std::string& url, int pixel_width,
                                                int pixel_height);

// The crop-fit plan of a W x H picture into a sprite of pixel size pw x ph: scaled down (never
// up) to rw x rh, the sw x sh region at (x0, y0) copied into a tw x th texture.
struct CropFit {
    int rw = 0, rh = 0, sw = 0, sh = 0, x0 = 0, y0 = 0, tw = 0, th = 0;
    double used_x() const { return static_cast<double>(sw) / tw; }
    double used_y() const { return static_cast<double>(sh) / th; }
};
CropFit PlanCropFit(int picture_width, int picture_height, int pixel_width, int pixel_height);

// Used fraction of the texture, as the description file holds it.
struct TextureUse {
    double size_x = 1;
    double size_y = 1;
};

// Turns the downloaded picture into the image, description and material files, in that order, so
// that an existing material file means a finished conversion. `read`/`write` map virtual names to
// real files. Throws Error "Can't read image '%s' (%s)" for a picture that cannot be read or
// holds more than MAX_URL_PICTURE_BYTES or MAX_URL_PICTURE_PIXELS; nothing is written then.
TextureUse ConvertUrlPicture(const std::string& picture_bytes, const UrlSpriteFiles& files, int pixel_width,
                             int pixel_height, const std::string& image_real_path, const std::string& desc_real_path,
                             const std::string& material_real_path);
// Reads `size_x` and `size_y` of a description file. Throws Error "Can't read texture description '%s'".
TextureUse ReadTextureUse(const std::string& desc_real_path);

}  // namespace vellory::ui
