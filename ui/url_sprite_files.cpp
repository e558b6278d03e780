// ui/url_sprite_files.cpp: cache names, crop-fit and conversion of URL pictures.
#include "ui/url_sprite_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include <pugixml.hpp>

#include "core/helpers/url_helpers.h"
#include "platform/error.h"

namespace vellory::ui {
namespace {

// Turns a picture URL and a sprite's pixel size into a set of cache paths, and the downloaded
// bytes into a texture, a description and a material. UrlSpriteFilesFor yields the names first;
// ConvertUrlPicture then decodes the picture, takes its geometry from PlanCropFit and writes the
// results. ReadTextureUse later gets the used fractions back from the description without decoding
// again. No state is kept between calls: everything travels through the files and the returned
// structs.
constexpr std::size_t MAX_NAME_LENGTH = 200;

std::string ShortHash(const std::string& text) {
    std::uint64_t h = 1469598103934665603ULL;   // FNV-1a
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ULL;
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    // Zero padding makes 16 digits certain; the first 8 kept are the upper 32 bits of the hash.
    return std::string(out, 8);
}

int CeilWhole(double value) { return static_cast<int>(std::ceil(std::max(1.0, value))); }

int PowerOfTwoAtLeast(int value) {
    // 300 gives 512, 256 stays 256, and zero or less gives 1.
    int p = 1;
    while (p < value) p *= 2;
    return p;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) Fail("Can't write file '%s'", path.c_str());
}

void SaveXml(const pugi::xml_document& doc, const std::string& path) {
    if (!doc.save_file(path.c_str(), "  ", pugi::format_default, pugi::encoding_utf8))
        Fail("Can't write file '%s'", path.c_str());
}

pugi::xml_document WithDeclaration() {
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    return doc;
}

std::string Fixed6(double v) {
    char out[32];
    std::snprintf(out, sizeof out, "%.6f", v);
    return out;
}

}  // namespace

bool IsSupportedImageExtension(const std::string& ext) {
    for (const char* e : {"png", "jpg", "bmp", "tga", "tif"})
        if (ext == e) return true;
    return false;
}

bool IsFetchableUrl(const std::string& url) {
    // rfind from position 0 tests the start alone, without searching the rest; upper-case schemes
    // are refused.
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

std::optional<UrlSpriteFiles> UrlSpriteFilesFor(const std::string& cache_folder, const std::string& url, int pixel_width,
                                                int pixel_height) {
    const std::string ext = GetPathExtension(url);
    if (!IsFetchableUrl(url) || !IsSupportedImageExtension(ext)) return std::nullopt;
    std::string name = UrlToFileName(url);
    // A name at the limit may have been cut, so the hash is taken over the whole URL, not over the
    // name.
    if (name.size() >= MAX_NAME_LENGTH) name = ShortHash(url) + "_" + name;
    const std::string base = cache_folder + name;
    const std::string tag = std::to_string(pixel_width) + "x" + std::to_string(pixel_height);
    UrlSpriteFiles files;
    // The download path carries no size tag, so sprites of different sizes share one download.
    files.download_path = base + "." + ext;
    files.image_file_path = base + tag + "." + ext + ".tga";
    files.texture_desc_file_path = base + tag + ".xml";
    files.material_file_path = base + tag + ".xmtl";
    files.material = name + tag;
    return files;
}

CropFit PlanCropFit(int W, int H, int pw, int ph) {
    const double a = static_cast<double>(W) / H;
    const double s = static_cast<double>(pw) / ph;
    double rw, rh, sw, sh;
    // A sprite wider in proportion than the picture fits the width and cuts the height: 800x600
    // into 200x100 resizes to 200x150, cuts 200x100 at y0 = 25 and uses a 256x128 texture. None of
    // the four sizes may be zero or less.
    if (s > a) {
        rw = std::min<double>(W, pw);
        rh = rw / a;
        sw = rw;
        sh = sw / s;
    } else {
        // Here the width is cut: 800x600 into 100x100 resizes to 134x100 and cuts 100x100 at x0 =
        // 17.
        rh = std::min<double>(H, ph);
        rw = rh * a;
        sh = rh;
        sw = sh * s;
    }
    CropFit fit;
    fit.rw = CeilWhole(rw);
    fit.rh = CeilWhole(rh);
    fit.sw = CeilWhole(sw);
    fit.sh = CeilWhole(sh);
    // Rounding up may make the cut a pixel larger than the resized picture.
    fit.sw = std::min(fit.sw, fit.rw);
    fit.sh = std::min(fit.sh, fit.rh);
    fit.tw = PowerOfTwoAtLeast(fit.sw);
    fit.th = PowerOfTwoAtLeast(fit.sh);
    if (s > a)
        fit.y0 = (fit.rh - fit.sh) / 2;
    else
        fit.x0 = (fit.rw - fit.sw) / 2;
    return fit;
}

TextureUse ConvertUrlPicture(const std::string& picture_bytes, const UrlSpriteFiles& files, int pixel_width,
                             int pixel_height, const std::string& image_real_path, const std::string& desc_real_path,
                             const std::string& material_real_path) {
    if (picture_bytes.size() > MAX_URL_PICTURE_BYTES)
        Fail("Can't read image '%s' (%s)", files.download_path.c_str(), "too large");
    TextureUse use;
    {
        const platform::Image picture = platform::DecodeImage(picture_bytes, files.download_path, MAX_URL_PICTURE_PIXELS);
        const CropFit fit = PlanCropFit(picture.width, picture.height, pixel_width, pixel_height);
        const platform::Image resized = platform::ResizeImage(picture, fit.rw, fit.rh);
        // The cut goes to the texture's origin, so two fractions are enough to describe the used
        // part.
        platform::Image texture = platform::Image::Blank(fit.tw, fit.th);
        platform::CopyRegion(resized, fit.x0, fit.y0, fit.sw, fit.sh, texture, 0, 0);
        WriteFile(image_real_path, platform::EncodeTga(texture));
        use = {fit.used_x(), fit.used_y()};
    }   // both images go before the XML files are written
    pugi::xml_document desc = WithDeclaration();
    pugi::xml_node td = desc.append_child("texture_desc");
    // pugixml copies the text, so the temporary string may end with the statement.
    td.append_attribute("size_x") = Fixed6(use.size_x).c_str();
    td.append_attribute("size_y") = Fixed6(use.size_y).c_str();
    SaveXml(desc, desc_real_path);
    // Through the XML library: the path holds text of the URL, whose quotes and brackets it escapes.
    pugi::xml_document mat = WithDeclaration();
    pugi::xml_node m = mat.append_child("material_library").append_child("materials").append_child("material");
    m.append_attribute("id") = files.material.c_str();
    m.append_attribute("program") = "flat";
    m.append_attribute("tags") = "transparent";
    pugi::xml_node map = m.append_child("texmap");
    map.append_attribute("semantic") = "image";
    map.append_attribute("sampler") = "default";
    // The material refers to the virtual name; image_real_path only says where the bytes were
    // written.
    map.append_attribute("image") = files.image_file_path.c_str();
    SaveXml(mat, material_real_path);
    return use;
}

TextureUse ReadTextureUse(const std::string& desc_real_path) {
    pugi::xml_document doc;
    pugi::xml_node td;
    // The order counts: td is assigned only after a good load, and its attributes are looked up
    // only once it exists.
    if (!doc.load_file(desc_real_path.c_str()) || !(td = doc.child("texture_desc")) || !td.attribute("size_x") ||
        !td.attribute("size_y"))
        Fail("Can't read texture description '%s'", desc_real_path.c_str());
    return {td.attribute("size_x").as_double(), td.attribute("size_y").as_double()};
}

}  // namespace vellory::ui
