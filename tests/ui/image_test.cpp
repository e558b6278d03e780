// Decoding, resizing, region copies and TGA files.
#include "platform/image.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/expect_error.h"

namespace vellory::platform {
namespace {

// A TGA written and read back keeps its pixels; a copied region lands where it is asked to.
TEST(Image, TgaRoundTripAndRegionCopy) {
    Image src = Image::Blank(4, 2);
    for (std::size_t i = 0; i < src.rgba.size(); ++i) src.rgba[i] = static_cast<std::uint8_t>(i);
    Image dst = Image::Blank(8, 4);
    CopyRegion(src, 1, 1, 2, 1, dst, 0, 0);
    const Image back = DecodeImage(EncodeTga(dst), "mem.tga");
    ASSERT_EQ(back.width, 8);
    ASSERT_EQ(back.height, 4);
    EXPECT_EQ(back.rgba, dst.rgba);
    EXPECT_EQ(dst.rgba[0], src.rgba[(1 * 4 + 1) * 4]);
    EXPECT_EQ(dst.rgba[8 * 4], 0);
    const Image small = ResizeImage(src, 2, 1);
    EXPECT_EQ(small.rgba.size(), 8u);
}

// Outside bytes that are not a picture, and rectangles outside an image, give clear errors.
// The 18-byte header of an uncompressed 32-bit TGA of the given size, and a few bytes after it.
std::string TgaHeader(int width, int height) {
    std::string h(18, '\0');
    h[2] = 2;
    h[12] = static_cast<char>(width & 0xff);
    h[13] = static_cast<char>(width >> 8);
    h[14] = static_cast<char>(height & 0xff);
    h[15] = static_cast<char>(height >> 8);
    h[16] = 32;
    h[17] = 8;
    return h + "abcd";
}

TEST(Image, BadInputFails) {
    struct Case { std::function<void()> run; const char* message; };
    Image img = Image::Blank(2, 2);
    const std::string claims_9_megapixels = TgaHeader(3000, 3000);
    const Case cases[] = {
        {[] { DecodeImage("", "a.png"); }, "Can't read image 'a.png' (no data)"},
        {[] { DecodeImage("II*garbage", "b.tif"); }, "Can't read image 'b.tif' (unknown image type)"},
        {[&] { CopyRegion(img, 1, 1, 2, 2, img, 0, 0); }, "Image region 2x2 at 1,1 is outside the image"},
        {[] { Image::Blank(0, 5); }, "Bad image size 0x5"},
        // A header claiming more than the caller shows is refused before anything is decoded.
        {[&] { DecodeImage(claims_9_megapixels, "c.tga", 2048LL * 2048); }, "Can't read image 'c.tga' (too large)"},
        {[] { DecodeImage(TgaHeader(5000, 5000), "d.tga"); }, "Can't read image 'd.tga' (too large)"},
    };
    for (const Case& c : cases) testing::ExpectErrorMessage(c.run, c.message);
}

}  // namespace
}  // namespace vellory::platform
