// Cache names, the crop-fit plan and the conversion of a downloaded picture.
#include "ui/url_sprite_files.h"

#include <filesystem>
#include <fstream>

#include <pugixml.hpp>

#include <gtest/gtest.h>

#include "platform/resources.h"
#include "tests/support/expect_error.h"
#include "tests/support/temp_dir.h"

namespace vellory::ui {
namespace {

// The documented fits: scaled down never up, equal cuts at both ends, power-of-two textures.
TEST(UrlSpriteFiles, CropFitTable) {
    struct Case { int W, H, pw, ph; CropFit fit; double ux, uy; };
    const Case cases[] = {
        {400, 400, 100, 50, {100, 100, 100, 50, 0, 25, 128, 64}, 0.78125, 0.78125},
        {50, 100, 200, 200, {50, 100, 50, 50, 0, 25, 64, 64}, 0.78125, 0.78125},
        {64, 64, 64, 64, {64, 64, 64, 64, 0, 0, 64, 64}, 1, 1},
        {300, 100, 50, 50, {150, 50, 50, 50, 50, 0, 64, 64}, 0.78125, 0.78125},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H));
        const CropFit f = PlanCropFit(c.W, c.H, c.pw, c.ph);
        EXPECT_EQ(std::tie(f.rw, f.rh, f.sw, f.sh, f.x0, f.y0, f.tw, f.th),
                  std::tie(c.fit.rw, c.fit.rh, c.fit.sw, c.fit.sh, c.fit.x0, c.fit.y0, c.fit.tw, c.fit.th));
        EXPECT_DOUBLE_EQ(f.used_x(), c.ux);
        EXPECT_DOUBLE_EQ(f.used_y(), c.uy);
    }
}

// Names: the size tag has a separator, long URLs with one tail differ, unsupported and non-http
// URLs give nothing, and no URL names a file outside the cache folder.
TEST(UrlSpriteFiles, NamesStayInTheCacheAndDoNotCollide) {
    const std::string cache = "/system/temp/cache/";
    EXPECT_NE(UrlSpriteFilesFor(cache, "http://h/a.png", 11, 11)->material,
              UrlSpriteFilesFor(cache, "http://h/a.png", 111, 1)->material);
    const std::string tail(300, 'x');
    const auto one = UrlSpriteFilesFor(cache, "http://one/" + tail + ".png", 8, 8);
    const auto two = UrlSpriteFilesFor(cache, "http://two/" + tail + ".png", 8, 8);
    EXPECT_NE(one->download_path, two->download_path);
    for (const char* url : {"http://h/a.PNG", "http://h/a", "file:///etc/passwd.png", "ftp://h/a.png", ""})
        EXPECT_FALSE(UrlSpriteFilesFor(cache, url, 8, 8)) << url;
    for (const char* url : {"http://h/../../../etc/x.png", "https://h/%2e%2e/x\"<>.png", "http://h/..\\..\\x.png"}) {
        const auto f = UrlSpriteFilesFor(cache, url, 8, 8);
        ASSERT_TRUE(f) << url;
        for (const std::string& p : {f->download_path, f->image_file_path, f->texture_desc_file_path,
                                     f->material_file_path}) {
            EXPECT_EQ(p.rfind(cache, 0), 0u) << p;
            EXPECT_EQ(p.find('/', cache.size()), std::string::npos) << p;
        }
    }
}

// A picture becomes its texture, description and material; the material's image path is escaped
// XML whatever the URL held; a picture that cannot be read writes nothing.
TEST(UrlSpriteFiles, ConvertWritesThreeFilesOrNone) {
    testing::TempDir dir;
    const auto files = *UrlSpriteFilesFor("/c/", "http://h/a\"b<c>.tga", 100, 50);
    platform::Image pic = platform::Image::Blank(400, 400);
    const std::string img = dir.path().string() + "/i.tga", desc = dir.path().string() + "/d.xml", mat = dir.path().string() + "/m.xmtl";
    const TextureUse use = ConvertUrlPicture(platform::EncodeTga(pic), files, 100, 50, img, desc, mat);
    EXPECT_DOUBLE_EQ(use.size_x, 0.78125);
    const TextureUse read = ReadTextureUse(desc);
    EXPECT_DOUBLE_EQ(read.size_y, 0.78125);
    std::ifstream in(mat);
    const std::string xml((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(xml.find("<c>"), std::string::npos) << xml;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml.c_str()));
    const pugi::xml_node written = doc.child("material_library").child("materials").child("material");
    EXPECT_EQ(std::string(written.attribute("program").value()) + "/" + written.attribute("tags").value() + "/" +
                  written.child("texmap").attribute("semantic").value() + "/" +
                  written.child("texmap").attribute("sampler").value(),
              "flat/transparent/image/default");
    // What the material loader makes of it: the one material, over the texture written.
    const platform::MaterialLibrary library = platform::ParseMaterialLibrary(xml, mat);
    ASSERT_EQ(library.materials.size(), 1u);
    const platform::Material* material = library.Find(files.material);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->texture, files.image_file_path);
    EXPECT_EQ(material->blend, platform::BlendMode::Alpha);
    std::ifstream tga_in(img, std::ios::binary);
    const platform::Image texture = platform::DecodeImage(
        std::string((std::istreambuf_iterator<char>(tga_in)), {}), img);
    EXPECT_EQ(texture.width, 128);

    std::filesystem::remove(mat);
    testing::ExpectErrorMessage([&] { ConvertUrlPicture("not a picture", files, 8, 8, img, desc, mat); },
                                "Can't read image '/c/http___h_a\"b<c>.tga.tga' (unknown image type)");
    EXPECT_FALSE(std::filesystem::exists(mat));
    // A picture of a few bytes claiming more pixels than a sprite shows is refused from its header.
    std::string header(18, '\0');
    header[2] = 2;                                                   // uncompressed true colour
    header[12] = header[14] = static_cast<char>(3000 & 0xff);        // 3000 x 3000
    header[13] = header[15] = static_cast<char>(3000 >> 8);
    header[16] = 32;
    header[17] = 8;
    testing::ExpectErrorMessage([&] { ConvertUrlPicture(header + "abcd", files, 8, 8, img, desc, mat); },
                                "Can't read image '/c/http___h_a\"b<c>.tga.tga' (too large)");
    EXPECT_FALSE(std::filesystem::exists(mat));
    testing::ExpectErrorMessage([&] { ReadTextureUse(dir.path().string() + "/none.xml"); },
                                "Can't read texture description '" + dir.path().string() + "/none.xml'");
}

}  // namespace
}  // namespace vellory::ui
