// tests/core/screen_eval_test.cpp: the per-update evaluation of a screen and of its sprites,
// groups and text lines (core/screen/screen_eval.h), over one fixture screen on the manual clock.
#include "core/screen/screen_eval.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/screen/cameras.h"
#include "core/screen/fsm_runtime.h"
#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/screen/screen_control.h"
#include "core/screen/screen_start.h"
#include "core/screen/sprites.h"
#include "core/screen/text_lines.h"
#include "platform/error.h"
#include "platform/node.h"
#include "script/callback.h"
#include "script/errors.h"
#include "tests/support/core_world.h"

namespace vellory {
namespace {

using script::Value;
using script::Values;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

class ScreenEvalTest : public testing::CoreWorld {
protected:
    ScreenEvalTest() {
        Build(HostOptions("core/screen_eval"));
        app->shell().Main();
        log.Clear();
        Run("trace = {}");
        screen = LoadScreen("eval.xml");
        game().current_screen = screen;
        events.emplace(engine);
        control.emplace(game(), engine, services);
        fsm.emplace(game(), *control, *events);
        eval.emplace(game(), engine, *control, &*fsm);
        eval->InstallScreenHooks(services.hooks);
        services.hooks.events = [this] { return events->LuaValue(); };
        InitScreenObjects(*control, *screen);
        eval->SetScreenCurrentTimes(*screen);
        Run("game.scripts.ticker.trace = trace");
    }
    ~ScreenEvalTest() override {
        if (HasGame()) game().current_screen.reset();
        screen.reset();
    }

    bool HasGame() { return app && app->shell().HasGame(); }
    Game& game() { return app->shell().game(); }
    AnimationScreenPtr LoadScreen(const std::string& file) {
        platform::NodePtr root = platform::LoadXmlFile(host->fs(), file);
        return LoadAnimationScreen(app->LoadContext(), root->Child("AnimationScreen"), "", game().main_timer, file);
    }
    Values Run(const std::string& code) { return engine.RunString(code, "=test"); }
    // The trace since the last call.
    std::vector<std::string> Trace() {
        std::vector<std::string> lines;
        const Value list = Run("local t = {} for i, v in ipairs(trace) do t[i] = v end"
                               " for i = #trace, 1, -1 do trace[i] = nil end return t")
                               .at(0);
        for (const Value& line : list.AsTable()->array) lines.push_back(line.AsText());
        return lines;
    }
    // One update as the main loop runs it: time passes, main_timer ticks, the screen is evaluated.
    void Update(double dt) {
        clock.Advance(dt);
        game().main_timer->Update();
        eval->EvalAnimationScreenState(game().current_screen);
    }
    Sprite& S(const std::string& name) { return *screen->sprites.Find(name); }
    TextLine& T(const std::string& name) { return *screen->text_lines.Find(name); }
    SpriteGroup& G(const std::string& name) { return *screen->sprite_groups.Find(name); }
    std::vector<std::string> ListNames() {
        std::vector<std::string> names;
        for (const SpritePtr& sprite : screen->update_sprite_list) names.push_back(sprite->name);
        return names;
    }
    bool InList(const std::string& name) {
        for (const std::string& listed : ListNames())
            if (listed == name) return true;
        return false;
    }

    ScreenServices services;
    std::optional<EventFlags> events;
    std::optional<ScreenControl> control;
    std::optional<FsmRuntime> fsm;
    std::optional<ScreenEval> eval;
    AnimationScreenPtr screen;
};

// Position, alpha, angle, scale and colour tracks reach the node with the values at each exact
// sprite time; a size component of 0 or of -0.00005 becomes +0.0001; a scale track without a
// size track or a way has no effect; an alpha below the invisible alpha shows as 0.
TEST_F(ScreenEvalTest, TransformTracksAtExactTimes) {
    struct Row {
        double step;
        double x, y, alpha, angle, r, b;
    };
    const Row rows[] = {
        {0.5, 2.5, 5, 0.75, 45, 0.5, 0.5},
        {0.5, 5, 10, 0.5, 90, 0, 1},
        {2, 10, 20, 0.5, 90, 0, 1},
    };
    double time = 0;
    for (const Row& row : rows) {
        Update(row.step);
        time += row.step;
        SCOPED_TRACE(time);
        const Sprite& mover = S("mover");
        const platform::Sprite& node = *mover.node;
        EXPECT_DOUBLE_EQ(node.WorldPosition().x, row.x);
        EXPECT_DOUBLE_EQ(node.WorldPosition().y, row.y);
        EXPECT_DOUBLE_EQ(mover.position.x, row.x);
        EXPECT_DOUBLE_EQ(mover.position.y, row.y);
        EXPECT_DOUBLE_EQ(node.Alpha(), row.alpha);
        EXPECT_DOUBLE_EQ(node.Angle(), row.angle);
        EXPECT_EQ(node.Scale(), (platform::Vec2{6, 12}));
        EXPECT_DOUBLE_EQ(node.GetColor().r, row.r);
        EXPECT_DOUBLE_EQ(node.GetColor().g, 0);
        EXPECT_DOUBLE_EQ(node.GetColor().b, row.b);
    }
    EXPECT_EQ(S("tiny").node->Scale(), (platform::Vec2{EPS, EPS}));
    EXPECT_EQ(S("tiny").size, (platform::Vec2{EPS, EPS}));
    EXPECT_EQ(S("scaled").node->Scale(), (platform::Vec2{1, 1}));
    EXPECT_DOUBLE_EQ(S("faint").alpha, 0.05);
    EXPECT_EQ(S("faint").node->Alpha(), 0);
}

// A way set while the sprite runs starts from its first point at the sprite's next evaluation,
// then follows the way's time; the finished way keeps its last point and its final heading.
TEST_F(ScreenEvalTest, WayStartsAtFirstEvaluationThatUsesIt) {
    Update(0.25);
    control->ActivateSprite("walker");
    Sprite& walker = S("walker");
    EXPECT_THAT([this] { eval->SetSpriteWay("nobody", "road"); },
                ThrowsMessage<Error>(StrEq("GetSprite (nobody) - sprite not found")));
    eval->SetSpriteWay("walker", "road");
    EXPECT_FALSE(walker.start_way_time.has_value());
    struct Row {
        double step;
        double start_way_time, x, angle;
    };
    const Row rows[] = {{0.25, 0.25, 0, -90}, {0.5, 0.25, 5, -90}, {1, 0.25, 10, -90}};
    for (const Row& row : rows) {
        Update(row.step);
        ASSERT_TRUE(walker.start_way_time.has_value());
        EXPECT_DOUBLE_EQ(*walker.start_way_time, row.start_way_time);
        EXPECT_DOUBLE_EQ(walker.node->WorldPosition().x, row.x);
        EXPECT_DOUBLE_EQ(walker.node->WorldPosition().y, 0);
        EXPECT_DOUBLE_EQ(walker.node->Angle(), row.angle);
        EXPECT_TRUE(InList("walker")) << "a static sprite on a way keeps being walked";
    }
}

// A four-frame material series at 10 frames per second in every repeat mode; "mirror_once" is
// not a sprite mode and holds the last frame.
TEST_F(ScreenEvalTest, FrameAnimationInEachMode) {
    struct Row {
        const char* mode;
        double t;
        const char* material;
    };
    const Row rows[] = {
        {"loop", 0, "m01"},           {"loop", 0.35, "m04"},          {"loop", 0.4, "m01"},
        {"mirror", 0.35, "m04"},      {"mirror", 0.45, "m04"},        {"mirror", 0.55, "m03"},
        {"mirror", 0.75, "m01"},      {"mirror", 0.85, "m01"},        {"clamp_to_end", 0.3, "m04"},
        {"clamp_to_end", 7, "m04"},   {"clamp_to_start", 0.3, "m04"}, {"clamp_to_start", 0.4, "m01"},
        {"mirror_once", 0.9, "m04"},  {"loop", -1, "m01"},
    };
    Sprite& flip = S("flip");
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.mode) + " " + std::to_string(row.t));
        flip.repeat_mode = row.mode;
        eval->EvalSpriteState(flip, &screen->vars, flip.start_time + row.t, false);
        EXPECT_EQ(flip.node->Material(), row.material);
    }
    // A frame the series has no name for empties the material.
    log.Expect("Bad frame 4 (frames=5)");
    flip.frames_count = 5;
    flip.repeat_mode = "clamp_to_end";
    eval->EvalSpriteState(flip, &screen->vars, flip.start_time + 0.45, false);
    EXPECT_EQ(flip.node->Material(), "");
}

// The group clamp over positions in frames: "mirror_once" runs 0, 1, 2, 2, 1, 0 and stays on 0;
// "mirror" repeats with each end frame held for two frame times.
TEST(ClampFrameTest, RepeatModes) {
    struct Row {
        const char* mode;
        std::vector<double> positions;
        std::vector<double> frames;
    };
    const Row rows[] = {
        {"mirror_once", {0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 40}, {0.5, 1.5, 2.5, 2, 1, 0, 0, 0}},
        {"mirror", {2.5, 3.5, 5.5, 6.5}, {2.5, 2, 0, 0.5}},
        {"loop", {3.5, -1}, {0.5, 0}},
        {"clamp_to_start", {3}, {0}},
        {"clamp_to_end", {3, 1e9}, {2, 2}},
    };
    for (const Row& row : rows)
        for (std::size_t i = 0; i < row.positions.size(); ++i) {
            SCOPED_TRACE(std::string(row.mode) + " " + std::to_string(row.positions[i]));
            EXPECT_DOUBLE_EQ(ClampFrame(row.positions[i], 3, row.mode), row.frames[i]);
        }
}

// A blending "pairs" group shows the frame and the next one with complementary factors, which
// reach the nodes in the same update; a hidden group deactivates its members.
TEST_F(ScreenEvalTest, GroupsShowBlendAndHide) {
    Update(0.25);
    auto shown = [this](const std::vector<std::string>& names) {
        std::string out;
        for (const std::string& name : names) out += S(name).is_shown ? "1" : "0";
        return out;
    };
    EXPECT_EQ(shown({"p_1", "p_2", "p_3", "p_4"}), "1100");
    EXPECT_DOUBLE_EQ(S("p_1").alpha_factor, 0.5);
    EXPECT_DOUBLE_EQ(S("p_2").alpha_factor, 0.5);
    EXPECT_DOUBLE_EQ(S("p_1").node->Alpha(), 0.5);
    EXPECT_DOUBLE_EQ(S("p_2").node->Alpha(), 0.5);
    EXPECT_EQ(shown({"o_1", "o_2", "o_3"}), "001");   // frame 2 at 2.5 frame times

    Update(0.5);   // 0.75 s: frame 1 at three quarters towards frame 2
    EXPECT_EQ(shown({"p_1", "p_2", "p_3", "p_4"}), "0110");
    EXPECT_DOUBLE_EQ(S("p_2").node->Alpha(), 0.5);
    EXPECT_DOUBLE_EQ(S("p_3").node->Alpha(), 0.5);
    EXPECT_EQ(shown({"o_1", "o_2", "o_3"}), "100");   // 7.5 frame times: back on frame 0

    control->HideSpriteGroup("pairs");
    Update(0.125);
    EXPECT_FALSE(G("pairs").visible);
    for (const char* name : {"p_1", "p_2", "p_3", "p_4"}) {
        EXPECT_FALSE(S(name).is_active) << name;
        EXPECT_FALSE(S(name).node->IsAttached()) << name;
    }
}

// Text lines: position plus offset at the line's own depth, an alpha track draws white; a static
// line is evaluated once, so a change made to its node afterwards stays.
TEST_F(ScreenEvalTest, TextLines) {
    Update(0.5);
    const platform::TextLine& caption = *T("caption").node;
    EXPECT_EQ(caption.WorldPosition(), (platform::Vec3{6, 2, 7}));
    EXPECT_EQ(caption.GetColor(), (platform::Color{1, 1, 1, 0.5}));
    EXPECT_DOUBLE_EQ(T("caption").position.v[0], 6);

    TextLine& fixed = T("fixed");
    EXPECT_EQ(fixed.node->WorldPosition(), (platform::Vec3{3, 4, 8}));
    EXPECT_TRUE(fixed.static_initialized);
    fixed.node->SetWorldPosition({9, 9, 8});
    Update(0.5);
    EXPECT_EQ(fixed.node->WorldPosition(), (platform::Vec3{9, 9, 8}));
    EXPECT_EQ(caption.WorldPosition(), (platform::Vec3{11, 2, 7}));
}

// A camera's parameter follows its track at the camera's time and reaches the node only when it
// changes; its event keys fire with the camera record.
TEST_F(ScreenEvalTest, CameraParametersFollowTracks) {
    const platform::Camera& node = *screen->cameras.Find("cam")->node;
    Update(0.5);
    EXPECT_DOUBLE_EQ(node.Param(platform::CameraParam::Left), -150);
    const int writes = node.ParamWrites(platform::CameraParam::Left);
    Update(0);
    EXPECT_EQ(node.ParamWrites(platform::CameraParam::Left), writes);
    Update(0.25);
    EXPECT_DOUBLE_EQ(node.Param(platform::CameraParam::Left), -175);
    EXPECT_EQ(Run("return camera_keys").at(0), Value("cam"));
}

// The steps run in order: timer actions, scripts (with dt and ui_dt), sprite event keys, then
// the machines. While the game is paused ("default" stopped) scripts get dt 0 and ui_dt goes on.
TEST_F(ScreenEvalTest, StepsRunInOrder) {
    screen->GetTimer("default").DelayedAction(0, script::Callback::Make([this](const Values&) {
        Run("trace[#trace + 1] = 'timer'");
        return Value();
    }));
    Update(0.125);
    EXPECT_THAT(Trace(), ElementsAre("timer", "update 0.125 0.125", "event pinger", "enter idle"));
    Update(0.125);
    EXPECT_THAT(Trace(), ElementsAre("update 0.125 0.125", "fsm"));

    screen->GetTimer("default").Stop();
    Update(0.25);
    EXPECT_THAT(Trace(), ElementsAre("update 0 0.25", "fsm"));
    EXPECT_DOUBLE_EQ(screen->last_update_time, 0.25);
    EXPECT_DOUBLE_EQ(screen->ui_last_update_time, 0.5);
}

// A snippet that raises ends the evaluation where it is raised: the error comes out with its
// text, and the machines and text lines are not reached.
TEST_F(ScreenEvalTest, SnippetErrorEndsEvaluation) {
    control->ActivateSprite("bomb");
    const platform::Vec3 caption_before = T("caption").node->WorldPosition();
    EXPECT_THAT([this] { Update(0.125); }, ThrowsMessage<script::ScriptError>(HasSubstr("boom")));
    EXPECT_THAT(Trace(), ElementsAre("update 0.125 0.125", "event pinger"));
    EXPECT_EQ(T("caption").node->WorldPosition(), caption_before);
    EXPECT_FALSE(game().current_screen == nullptr);
    // The next update goes on from there: the key fired once and does not raise again.
    Update(0.125);
    EXPECT_THAT(Trace(), ElementsAre("update 0.125 0.125", "enter idle"));
}

// A screen torn down by its own timer action, script Update or event key (its last owner
// dropped inside the call) stays alive until the evaluation returns, which ends at the next
// current-screen test; then it is freed. Run under ASan this catches a use after free.
TEST_F(ScreenEvalTest, ScreenTornDownInsideItsOwnEvaluation) {
    struct Case {
        const char* name;
        const char* arm;   // Lua that makes the tear-down happen
        bool by_timer;
        std::vector<std::string> trace;
    };
    const Case cases[] = {
        {"timer action", "", true, {}},
        {"script Update", "game.scripts.ticker.tear_down = tear_down", false, {"update 0.125 0.125"}},
        {"event key", "tear_in_event = true", false, {"update 0.125 0.125", "event pinger", "enter idle"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!screen) {
            screen = LoadScreen("eval.xml");
            game().current_screen = screen;
            InitScreenObjects(*control, *screen);
            eval->SetScreenCurrentTimes(*screen);
            Run("game.scripts.ticker.trace = trace");
        }
        auto tear_down = script::Callback::Make([this](const Values&) {
            game().current_screen.reset();
            screen.reset();
            return Value();
        });
        engine.SetGlobal("tear_down", Value(tear_down));
        Run("tear_in_event = false");
        Run(c.arm);
        if (c.by_timer) screen->GetTimer("default").DelayedAction(0, tear_down);
        std::weak_ptr<AnimationScreen> watched = screen;
        Update(0.125);
        EXPECT_EQ(game().current_screen, nullptr);
        EXPECT_TRUE(watched.expired()) << "the screen outlived its evaluation";
        EXPECT_EQ(Trace(), c.trace);
        game().scripts->Clear();
    }
}

// A switch asked for from inside the evaluation is only recorded: the screen stays current and
// every step of this update still runs; the shell carries the switch out afterwards.
TEST_F(ScreenEvalTest, SwitchRequestedInsideEvaluationWaitsForTheShell) {
    Run("request_in_event = true");
    Update(0.125);
    EXPECT_EQ(game().current_screen, screen);
    ASSERT_TRUE(app->shell().PendingScreenRequest().has_value());
    EXPECT_EQ(app->shell().PendingScreenRequest()->name, "start");
    EXPECT_THAT(Trace(), ElementsAre("update 0.125 0.125", "event pinger", "enter idle"));
}

// A static sprite without a parent is evaluated at activation, read back once and dropped from
// the list: a change made to its node afterwards stays. A static child stays to follow its
// parent and shows its own alpha times its parent's, even after its own cut below its invisible
// alpha.
TEST_F(ScreenEvalTest, SettledSpritesLeaveTheListChildrenInheritAlpha) {
    EXPECT_TRUE(InList("still"));
    Update(0.125);
    EXPECT_FALSE(InList("still"));
    EXPECT_FALSE(S("still").is_in_update_sprite_list);
    EXPECT_FALSE(InList("boss"));
    EXPECT_TRUE(InList("kid"));
    EXPECT_TRUE(InList("mover"));

    S("still").node->SetPosition({7, 7, S("still").node->Position().z});
    Update(0.125);
    EXPECT_EQ(S("still").node->Position().x, 7);

    EXPECT_DOUBLE_EQ(S("boss").node->Alpha(), 0.4);
    EXPECT_DOUBLE_EQ(S("kid").alpha, 0.2);
    EXPECT_DOUBLE_EQ(S("kid").node->Alpha(), 0.2 * 0.4);

    // Every listed sprite once, each marked.
    const std::vector<std::string> names = ListNames();
    for (const SpritePtr& sprite : screen->update_sprite_list) EXPECT_TRUE(sprite->is_in_update_sprite_list);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

// A sprite that a state machine activates (after the sprite walk) joins the list, so it is walked
// from the next update on and its frames advance.
TEST_F(ScreenEvalTest, SpriteActivatedByMachineIsWalkedNextUpdate) {
    Update(0.125);
    Sprite& late = S("late");
    ASSERT_TRUE(late.is_active);
    EXPECT_TRUE(InList("late"));
    EXPECT_EQ(late.node->Material(), "n1");
    Update(0.25);   // 0.25 s after its activation
    EXPECT_EQ(late.node->Material(), "n3");
    Update(1);
    EXPECT_EQ(late.node->Material(), "n4");
}

// A track without spans (a one-key one) keeps the shortcut off: the frames show from the start.
TEST_F(ScreenEvalTest, TrackWithoutSpansKeepsFramesAnimating) {
    Sprite& blinker = S("blinker");
    EXPECT_EQ(blinker.node->Material(), "b1");
    Update(0.25);
    EXPECT_EQ(blinker.node->Material(), "b3");
}

// While every animated track of a sprite lies in a static span its event keys wait; they fire
// at the first evaluation after the spans.
TEST_F(ScreenEvalTest, EventKeysWaitOutStaticSpans) {
    auto keys = [this] { return Run("local k = keys or '' keys = nil return k").at(0).AsText(); };
    Update(0.125);
    EXPECT_EQ(keys(), "");
    Update(0.25);   // 0.375: inside both spans
    EXPECT_EQ(keys(), "");
    Update(0.25);   // 0.625: out of the event span
    EXPECT_EQ(keys(), "0.625 0.625 ");
    Update(0.25);
    EXPECT_EQ(keys(), "");
}

}  // namespace
}  // namespace vellory
