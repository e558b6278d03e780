// tests/core/scene_animation_test.cpp: scene animations on the current screen
// (core/screen/scene_animation.h), over fixture assets on the manual clock.
#include "core/screen/scene_animation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/screen/screen_control.h"
#include "core/screen/sprites.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/node.h"
#include "platform/resources.h"
#include "platform/vfs.h"
#include "tests/support/log_oracle.h"
#include "tests/support/temp_dir.h"

namespace vellory {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

constexpr const char* kSlide = "anims/slide.xscene";

class SceneAnim : public ::testing::Test {
protected:
    SceneAnim()
        : fs({home.path(), std::string(VELLORY_FIXTURES) + "/core/scene_animation"}),
          scenes(fs),
          control(game, engine, services),
          player(game, scenes, control) {
        fs.AddSearchPath(".");
        game.main_timer = Timer::Create(clock, false, true);
        screen = MakeScreen();
        game.current_screen = screen;
        player.hooks().on_animation_end = [this](const std::string& name) { ended.push_back(name); };
        finish = script::Callback::Make([this](const script::Values&) {
            ++finished;
            return script::Value();
        });
    }

    std::shared_ptr<AnimationScreen> MakeScreen() {
        auto s = std::make_shared<AnimationScreen>(engine);
        s->node = platform::SceneNode::Create("screen");
        for (const char* name : {"screen", "default", "ui"}) s->timers[name] = Timer::Create(clock, true, true);
        auto sprite = std::make_shared<Sprite>(engine, "coin_layout");
        sprite->z = -3;
        sprite->node = platform::Sprite::Create("coin_layout");
        sprite->node->SetMaterial("layout_coin");
        sprite->layout = platform::Node::Create("Layout");
        const std::pair<const char*, const char*> attrs[] = {
            {"Width", "4"}, {"Height", "6"}, {"TexSize", "0.5;0.25"}, {"TexOffset", "0.5;0.75"}};
        for (auto [child, value] : attrs) sprite->layout->AddChild(child)->SetAttribute("Value", value);
        s->sprites.Add("coin_layout", sprite);
        return s;
    }
    Timer& Default() { return *screen->timers.at("default"); }
    // One screen update as the evaluation runs it: timers, then the node tree at "default"'s time.
    void Frame(double dt) {
        clock.Advance(dt);
        game.main_timer->Update();
        Default().Update();
        screen->node->Update(Default().GetTime());
    }
    static platform::SceneNodePtr Coin(const PlayingAnimationPtr& a) { return a->GetRootNode()->FindDescendant("coin"); }
    int Count(const std::string& fragment) const {
        int n = 0;
        for (const auto& line : log.Lines()) n += line.find(fragment) != std::string::npos;
        return n;
    }

    testing::LogOracle log;
    testing::TempDir home;
    platform::ManualClockSource clock;
    script::Engine engine;
    platform::FileSystem fs;
    platform::SceneLibrary scenes;
    Game game;
    std::shared_ptr<AnimationScreen> screen;
    ScreenServices services;
    ScreenControl control;
    SceneAnimations player;
    std::vector<std::string> ended;
    script::CallbackPtr finish;
    int finished = 0;
};

// A node naming a sprite takes its depth, layout scale, node material and texture region; its
// x and y and the nodes without Layout keep the asset's values.
TEST_F(SceneAnim, LayoutBindingTakesTheSpritesLook) {
    auto a = player.PlayAnimation(kSlide);
    auto coin = std::dynamic_pointer_cast<platform::Sprite>(Coin(a));
    ASSERT_TRUE(coin);
    EXPECT_EQ(coin->Position(), (platform::Vec3{0, 0, -3}));
    EXPECT_EQ(coin->Scale(), (platform::Vec2{4, 6}));
    EXPECT_EQ(coin->Material(), "layout_coin");
    EXPECT_EQ(coin->TextureSize(), (platform::Vec2{0.5, 0.25}));
    EXPECT_EQ(coin->TextureOffset(), (platform::Vec2{0.5, 0.75}));
    auto spark = std::dynamic_pointer_cast<platform::Sprite>(a->GetRootNode()->FindDescendant("spark"));
    EXPECT_EQ(spark->Position(), (platform::Vec3{1, 1, 3}));
    EXPECT_EQ(spark->Material(), "asset_spark");
    EXPECT_EQ(a->GetRootNode()->Parent(), screen->node);
    EXPECT_TRUE(log.Contains("play 'anims/slide.xscene' false"));
}

// A Layout naming no sprite raises GetSprite's error and leaves nothing on the screen.
TEST_F(SceneAnim, UnknownLayoutSpriteRaisesAndLeavesNothing) {
    EXPECT_THAT([&] { player.PlayAnimation("anims/bad_layout.xscene"); },
                ThrowsMessage<Error>(StrEq("GetSprite (missing) - sprite not found")));
    EXPECT_THAT(screen->node->Children(), IsEmpty());
    EXPECT_THAT(player.playing_animations(*screen), IsEmpty());
    EXPECT_EQ(player.playing_animations_index(*screen), 0);
}

// A non-looping end: OnAnimationEnd at once, the stop 0.001 s of "default" later with on_finish,
// the nodes taken off the screen.
TEST_F(SceneAnim, NonLoopingEndStopsOneMillisecondLater) {
    auto a = player.PlayAnimation(kSlide, false, finish);
    auto root = a->GetRootNode();
    Frame(1);
    EXPECT_EQ(Coin(a)->Position(), (platform::Vec3{50, 25, -3}));
    Frame(1);
    EXPECT_THAT(ended, ElementsAre(kSlide));
    EXPECT_EQ(Coin(a)->Position(), (platform::Vec3{100, 50, -3}));
    EXPECT_TRUE(a->IsPlaying());
    Frame(0.0005);
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(a->IsPlaying());
    Frame(0.0005);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(a->IsPlaying());
    EXPECT_EQ(a->GetRootNode(), nullptr);
    EXPECT_FALSE(root->IsAttached());
    EXPECT_THAT(player.playing_animations(*screen), IsEmpty());
    EXPECT_EQ(Count("stop 'anims/slide.xscene'"), 1);
    EXPECT_THAT(ended, ElementsAre(kSlide));
}

// With dont_unbind the last frame stays on the screen after the stop.
TEST_F(SceneAnim, DontUnbindKeepsTheLastFrame) {
    auto a = player.PlayAnimation(kSlide, false, nullptr, true);
    auto root = a->GetRootNode();
    Frame(2);
    Frame(0.001);
    EXPECT_FALSE(a->IsPlaying());
    EXPECT_EQ(root->Parent(), screen->node);
    EXPECT_EQ(root->FindDescendant("coin")->Position(), (platform::Vec3{100, 50, -3}));
    Frame(1);
    EXPECT_EQ(root->FindDescendant("coin")->Position(), (platform::Vec3{100, 50, -3}));
}

// A looping animation reports every wrap and never stops by itself; Stop twice calls on_finish
// twice and logs once; Play again starts from the beginning under a new index.
TEST_F(SceneAnim, LoopingReportsEachWrapAndStopsOnlyWhenAsked) {
    auto a = player.PlayAnimation(kSlide, true, finish);
    Frame(2.5);
    Frame(2);
    Frame(0.01);
    EXPECT_THAT(ended, ElementsAre(kSlide, kSlide));
    EXPECT_TRUE(a->IsPlaying());
    EXPECT_NEAR(Coin(a)->Position().x, 25.5, 1e-9);   // 0.51 s into the loop
    EXPECT_NEAR(Coin(a)->Position().y, 12.75, 1e-9);
    a->Stop();
    a->Stop();
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(Count("stop '"), 1);
    EXPECT_EQ(a->GetRootNode(), nullptr);
    EXPECT_THAT(screen->node->Children(), IsEmpty());
    a->Play();
    EXPECT_EQ(a->index(), 1);
    EXPECT_EQ(Coin(a)->Position(), (platform::Vec3{0, 0, -3}));
    EXPECT_EQ(screen->node->Children().size(), 1u);
}

// Play on a playing handle does nothing and logs nothing.
TEST_F(SceneAnim, PlayWhilePlayingDoesNothing) {
    auto a = player.PlayAnimation(kSlide);
    auto root = a->GetRootNode();
    Frame(1);
    a->Play();
    EXPECT_EQ(a->GetRootNode(), root);
    EXPECT_EQ(Count("play '"), 1);
    EXPECT_EQ(player.playing_animations_index(*screen), 1);
    EXPECT_EQ(Coin(a)->Position(), (platform::Vec3{50, 25, -3}));
}

// Pause, Resume and Seek tick main_timer and "default" first (their due actions run), then act;
// a paused game (stopped "default") freezes the animation too.
TEST_F(SceneAnim, PauseResumeSeekAndPausedGame) {
    auto a = player.PlayAnimation(kSlide);
    EXPECT_DOUBLE_EQ(a->GetDuration(), 2);
    Frame(0.5);
    int due = 0;
    game.main_timer->DelayedAction(0.25, script::Callback::Make([&](const script::Values&) {
        ++due;
        return script::Value();
    }));
    clock.Advance(0.5);
    a->Pause();   // ticks the root to 1.0 before pausing
    EXPECT_EQ(due, 1);
    EXPECT_EQ(Coin(a)->Position(), (platform::Vec3{50, 25, -3}));
    Frame(0.5);
    EXPECT_EQ(Coin(a)->Position(), (platform::Vec3{50, 25, -3}));
    a->Resume();
    Frame(0.5);
    EXPECT_EQ(Coin(a)->Position(), (platform::Vec3{75, 37.5, -3}));
    a->Seek(0.5);
    EXPECT_EQ(Coin(a)->Position(), (platform::Vec3{25, 12.5, -3}));
    Default().Stop();
    Frame(1);
    EXPECT_EQ(Coin(a)->Position(), (platform::Vec3{25, 12.5, -3}));
    Default().Start();
    Frame(0.5);
    EXPECT_EQ(Coin(a)->Position(), (platform::Vec3{50, 25, -3}));
}

// A stopped handle ignores Pause, Resume and Seek.
TEST_F(SceneAnim, ControlsOfAStoppedHandleDoNothing) {
    auto a = player.PlayAnimation(kSlide);
    a->Stop();
    a->Pause();
    a->Resume();
    a->Seek(1);
    EXPECT_FALSE(a->IsPlaying());
    EXPECT_DOUBLE_EQ(a->GetDuration(), 2);
}

// Indexes count per screen; the switch stops every handle with its on_finish and releases it,
// and the next screen starts again at 0. A handle kept past its screen does nothing harmful.
TEST_F(SceneAnim, SwitchStopsEveryHandleAndIndexesRestart) {
    auto a = player.PlayAnimation(kSlide, false, finish);
    auto b = player.PlayAnimation(kSlide, true, finish);
    EXPECT_EQ(a->index(), 0);
    EXPECT_EQ(b->index(), 1);
    EXPECT_EQ(player.playing_animations(*screen).size(), 2u);
    // The screen keeps its handles for scripts until the switch lets them go.
    std::weak_ptr<PlayingAnimation> weak_b = b;
    b.reset();
    EXPECT_FALSE(weak_b.expired());
    player.StopAll(screen);
    EXPECT_EQ(finished, 2);
    EXPECT_TRUE(weak_b.expired());
    EXPECT_THAT(screen->node->Children(), IsEmpty());

    auto next = MakeScreen();
    game.current_screen = next;
    screen.reset();
    auto c = player.PlayAnimation(kSlide);
    EXPECT_EQ(c->index(), 0);
    EXPECT_EQ(c->GetRootNode()->Parent(), next->node);

    // The old screen is gone: its handle's Stop and Play act on nothing of it.
    a->Stop();
    EXPECT_EQ(finished, 3);
    EXPECT_EQ(player.playing_animations_index(*next), 1);
}

// Stopping a handle of an older screen leaves the current screen's entry of the same index.
TEST_F(SceneAnim, StopOfAnOldScreensHandleLeavesTheCurrentScreen) {
    auto a = player.PlayAnimation(kSlide);
    auto next = MakeScreen();
    game.current_screen = next;
    auto c = player.PlayAnimation(kSlide);
    ASSERT_EQ(a->index(), c->index());
    a->Stop();
    EXPECT_EQ(player.playing_animations(*next).count(0), 1u);
    EXPECT_THAT(player.playing_animations(*screen), IsEmpty());
    EXPECT_EQ(c->GetRootNode()->Parent(), next->node);
}

}  // namespace
}  // namespace vellory
