// The symbols' win flip-books on a screen of plain layout sprites, on the manual clock: what a
// description may ask of one, and how a pass's flip-books cover and give back their symbols.
#include "slot_machine/flip_books.h"

#include <gtest/gtest.h>

#include "tests/support/expect_error.h"
#include "tests/support/layout_sprite_screen.h"

namespace vellory {
namespace {

class FlipBooks : public ::testing::Test, protected testing::LayoutSpriteScreen {
protected:
    FlipBooks() {
        for (int i = 1; i <= 4; ++i) AddLayoutSprite("gold_" + std::to_string(i), 0, 10.0 * i, 10, "gold");
        parent->AttachTo(screen->node);
        symbol->SetPosition({40, -25, 0});
        symbol->AttachTo(screen->node);
    }
    AnimationSpriteClassPtr Make(const std::string& attributes) {
        platform::NodePtr item = platform::ParseXml("<Item Id=\"gold\" " + attributes + "/>", "test");
        return MakeSymbolFlipBook(*item, [this] { return &control; });
    }

    platform::SceneNodePtr parent = platform::SceneNode::Create("win_animations");
    std::shared_ptr<platform::Sprite> symbol = platform::Sprite::Create("gold");
};

TEST_F(FlipBooks, TheDescriptionNamesItsFramesThroughTheFormatWithinBounds) {
    EXPECT_FALSE(Make("")) << "no format, no flip-book";
    const AnimationSpriteClassPtr made =
        Make(R"(AnimationFormat="gold_%d" AnimationFirstFrame="1" AnimationLastFrame="4" AnimationFps="8")");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->Get("animate").frames.size(), 4u);
    EXPECT_EQ(made->Get("animate").fps, 8);
    ASSERT_EQ(made->Get("stay").frames.size(), 1u);
    EXPECT_EQ(made->Get("stay").frames[0].size.x, 10) << "the first frame";

    const struct {
        const char* attributes;
        const char* error;
    } cases[] = {
        {R"(AnimationFormat="gold_%d" AnimationFirstFrame="3" AnimationLastFrame="2" AnimationFps="8")",
         "AnimationFirstFrame 3 is greater than AnimationLastFrame 2"},
        {R"(AnimationFormat="gold_%d" AnimationFirstFrame="1.5" AnimationLastFrame="2" AnimationFps="8")",
         "Attribute 'AnimationFirstFrame' is not a whole number: '1.5'"},
        {R"(AnimationFormat="gold_%d" AnimationFirstFrame="1" AnimationLastFrame="1e999" AnimationFps="8")",
         "Attribute 'AnimationLastFrame' is not a whole number: '1e999'"},
        {R"(AnimationFormat="gold_%d" AnimationFirstFrame="1" AnimationLastFrame="4" AnimationFps="0")",
         "Attribute 'AnimationFps' is not a positive number: '0'"},
        {R"(AnimationFormat="gold_%d" AnimationFirstFrame="1" AnimationLastFrame="4" AnimationFps="nan")",
         "Attribute 'AnimationFps' is not a positive number: 'nan'"},
        {R"(AnimationFormat="gold_%d" AnimationFirstFrame="1" AnimationLastFrame="4" AnimationFps="0.1")",
         "Animation 'gold_%d' lasts longer than 10 s"},
        // Without a conversion every frame is the same sprite: the count still bounds the work.
        {R"(AnimationFormat="gold_1" AnimationFirstFrame="1" AnimationLastFrame="1000000000" AnimationFps="8")",
         "Animation 'gold_1' has 1000000000 frames, at most 600 are allowed"},
        {R"(AnimationFormat="gold_%d" AnimationFirstFrame="1" AnimationLastFrame="5" AnimationFps="8")",
         "GetSprite (gold_5) - sprite not found"},
        // A pack's format never reaches printf: what the formatter does not know stays as written.
        {R"(AnimationFormat="%n%s%x" AnimationFirstFrame="1" AnimationLastFrame="1" AnimationFps="8")",
         "GetSprite (%n1%x) - sprite not found"},
    };
    for (const auto& c : cases) testing::ExpectErrorMessage([&] { Make(c.attributes); }, c.error);
}

// Over its symbol for "animate" (4 frames at 8 fps: 0.5 s), then on "stay" with the symbol back.
TEST_F(FlipBooks, APassCoversItsSymbolUntilStayAndTheStopEndsEveryFlipBook) {
    const AnimationSpriteClassPtr gold =
        Make(R"(AnimationFormat="gold_%d" AnimationFirstFrame="1" AnimationLastFrame="4" AnimationFps="8")");
    ASSERT_TRUE(gold);
    WinFlipBooks books;
    EXPECT_DOUBLE_EQ(books.Start(gold, symbol, parent, -0.5), 0.5);
    EXPECT_DOUBLE_EQ(books.Start(gold, symbol, parent, -0.5), 0.5);
    ASSERT_EQ(parent->Children().size(), 2u);
    const platform::Vec3 at = parent->Children()[0]->Position();
    EXPECT_EQ(at.x, 40);
    EXPECT_EQ(at.y, -25);
    EXPECT_EQ(at.z, -0.5);
    const struct {
        double after;
        double symbol_alpha;
        double width;   // the frame shown
    } steps[] = {{0.125, 0, 20}, {0.25, 0, 40}, {0.125, 1, 10}, {1, 1, 10}};
    for (const auto& s : steps) {
        Elapse(s.after);
        SCOPED_TRACE(clock.Now());
        EXPECT_EQ(symbol->Alpha(), s.symbol_alpha);
        ASSERT_EQ(parent->Children().size(), 2u);
        EXPECT_EQ(std::static_pointer_cast<platform::Sprite>(parent->Children()[0])->Scale().x, s.width);
    }
    // Stopped mid-"animate": nothing stays on the scene, the symbol shows again.
    books.Stop();
    books.Start(gold, symbol, parent, -0.5);
    Elapse(0.125);
    EXPECT_EQ(symbol->Alpha(), 0);
    books.Stop();
    EXPECT_EQ(symbol->Alpha(), 1);
    EXPECT_TRUE(parent->Children().empty());
    EXPECT_EQ(books.size(), 0u);
    Elapse(1);
    EXPECT_TRUE(parent->Children().empty()) << "no step of a stopped flip-book comes back";
}

}  // namespace
}  // namespace vellory
