// The shared widgets: the activity indicator on a manual-clock timer, and the button looks as
// touches come, over a screen that records what is switched on and off.
#include "ui/buttons.h"

#include <gtest/gtest.h>

#include "core/application.h"
#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/shell/shell.h"
#include "core/screen/sprites.h"
#include "platform/clock.h"
#include "script/engine.h"
#include "tests/support/core_world.h"
#include "tests/support/expect_error.h"

namespace vellory {
namespace {

using script::Value;

class ActivityIndicatorTest : public ::testing::Test {
protected:
    void Step(double seconds) {
        clock.Advance(seconds);
        timer->Update();
    }
    platform::ManualClockSource clock;
    TimerPtr timer = Timer::Create(clock, false, true);
};

// -45 degrees per 0.1 s, at most one step per update; Stop keeps the angle and Start goes on.
TEST_F(ActivityIndicatorTest, TurnsByStepsOnItsTimer) {
    ui::ActivityIndicator indicator(timer, "ui", 0.5, false);
    EXPECT_EQ(indicator.GetSprite()->Material(), "activity_indicator");
    EXPECT_EQ(indicator.GetSprite()->Scale().x, 0.5);
    EXPECT_FALSE(indicator.GetSprite()->IsAttached());
    for (int i = 0; i < 21; ++i) Step(1.0 / 60);   // 0.35 s
    EXPECT_DOUBLE_EQ(indicator.GetSprite()->Angle(), -135);
    indicator.Start();   // already turning: no second call
    indicator.Stop();
    indicator.Stop();
    Step(0.3);
    EXPECT_DOUBLE_EQ(indicator.GetSprite()->Angle(), -135);
    indicator.Start();
    Step(0.25);          // one long update, one step
    EXPECT_DOUBLE_EQ(indicator.GetSprite()->Angle(), -180);
    timer->Stop();       // a paused timer freezes it
    Step(1);
    EXPECT_DOUBLE_EQ(indicator.GetSprite()->Angle(), -180);
}

TEST_F(ActivityIndicatorTest, AMissingTimerFailsAtCreation) {
    testing::ExpectErrorMessage([] { ui::ActivityIndicator(nullptr, "spin", 1, false); }, "Timer 'spin' not found");
}

class ButtonsTest : public ::testing::Test {
protected:
    ButtonsTest() {
        ui::ButtonScreen screen;
        auto record = [this](const char* mark) {
            return [this, mark](const std::vector<std::string>& names) {
                for (const std::string& n : names) events.push_back(mark + n);
            };
        };
        screen.activate_sprites = record("+");
        screen.deactivate_sprites = record("-");
        screen.activate_text_lines = record("+t:");
        screen.deactivate_text_lines = record("-t:");
        buttons = std::make_unique<ui::Buttons>(std::move(screen));
    }
    void Add(const std::string& name) { buttons->AddButton(name, {name + "_l"}, {name + "_t"}, {name + "_p"}, {}); }
    // The last look shown: its activated sprite.
    std::string Look() {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if ((*it)[0] == '+' && (*it)[1] != 't') return it->substr(1);
        return "";
    }
    std::vector<std::string> events;
    std::unique_ptr<ui::Buttons> buttons;
};

// Press, leave, enter and click show pressed, normal, pressed and normal, each applied again.
TEST_F(ButtonsTest, LooksFollowTheTouch) {
    Add("ok");
    EXPECT_EQ(events, (std::vector<std::string>{"-ok_p", "+ok_l", "+t:ok_t"}));
    const struct {
        void (ui::Buttons::*touch)(const std::string&);
        const char* look;
    } steps[] = {{&ui::Buttons::OnPressed, "ok_p"},
                 {&ui::Buttons::OnLeaveTouch, "ok_l"},
                 {&ui::Buttons::OnEnterTouch, "ok_p"},
                 {&ui::Buttons::OnClick, "ok_l"},
                 {&ui::Buttons::OnClick, "ok_l"}};
    for (const auto& s : steps) {
        events.clear();
        ((*buttons).*s.touch)("ok");
        EXPECT_EQ(Look(), s.look);
    }
    // Enter without a press shows nothing.
    events.clear();
    buttons->OnEnterTouch("ok");
    buttons->OnPressed("never_added");
    EXPECT_TRUE(events.empty());
}

// A touch-up anywhere lets every held button go, so a later enter no longer presses it.
TEST_F(ButtonsTest, ScreenTouchUpReleasesHeldButtons) {
    Add("a");
    Add("b");
    buttons->OnPressed("a");
    events.clear();
    buttons->OnScreenTouchUp();
    EXPECT_EQ(events, (std::vector<std::string>{"-a_p", "+a_l", "+t:a_t"}));
    events.clear();
    buttons->OnEnterTouch("a");
    EXPECT_TRUE(events.empty());
}

// Disabled names ignore touches, also before they are added; hiding the elements freezes the
// button until it is added again, which keeps the first lists.
TEST_F(ButtonsTest, DisabledButtonsIgnoreTouchesAndStayHidden) {
    buttons->SetButtonActive("late", false);
    Add("late");
    events.clear();
    buttons->OnPressed("late");
    EXPECT_TRUE(events.empty());

    Add("win_table");
    buttons->SetButtonActive("win_table", false, true);
    EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
              (std::vector<std::string>{"-win_table_l", "-t:win_table_t", "-win_table_p"}));
    buttons->SetButtonActive("win_table", true);
    events.clear();
    buttons->OnPressed("win_table");
    buttons->OnClick("win_table");
    EXPECT_TRUE(events.empty());
    buttons->AddButton("win_table", {"other_l"}, {}, {"other_p"}, {});
    EXPECT_EQ(Look(), "win_table_l");
}

// The widgets as a screen's scripts and packs see them.
class WidgetsOnLobby : public testing::CoreWorld {
protected:
    void SetUp() override {
        Build(ShippedDataOptions());
        ui::RegisterButtons(*app);
        StartOnLobby();
        ASSERT_EQ(CurrentScreenName(), "lobby");
    }
    void TearDown() override { TearDownWorld(); }
};

TEST_F(WidgetsOnLobby, IndicatorTurnsOnTheNamedTimerAndButtonsScriptIsNative) {
    engine.RunString(R"(
        spinner = CreateActivityIndicator(0.4, "ui")
        node = spinner.GetSprite()
    )", "=spinner");
    for (int i = 0; i < 3; ++i) Step(0.1);
    EXPECT_FALSE(engine.RunString("return node.is_attached", "=a").at(0).Truthy());
    engine.RunString("spinner.Stop()", "=stop");
    testing::ExpectErrorMessage([&] { engine.RunString("CreateActivityIndicator(1, 'nope')", "=bad"); },
                                "Timer 'nope' not found");
    EXPECT_TRUE(app->resolver().HasNative("buttons"));
}

// A touch that ends anywhere on the screen reaches the script through its transparent sprite.
TEST_F(WidgetsOnLobby, ScreenTouchUpReachesTheButtonsScript) {
    ScriptCreator creator = app->resolver().Resolve("buttons");
    ASSERT_TRUE(creator.native);
    auto buttons = std::dynamic_pointer_cast<ui::Buttons>(creator.native(nullptr, Value()));
    ASSERT_TRUE(buttons);
    auto active = [this](const char* name) { return app->shell().game().current_screen->sprites.Find(name)->is_active; };
    buttons->AddButton("tile", {"lobby_tile"}, {}, {"lobby_backdrop"}, {});
    buttons->OnPressed("tile");
    EXPECT_TRUE(active("lobby_backdrop"));
    EXPECT_FALSE(active("lobby_tile"));
    app->input_manager().ProcessEvent(platform::InputEvent::Touch("began", 9000, 9000));
    app->input_manager().ProcessEvent(platform::InputEvent::Touch("ended", 9000, 9000));
    EXPECT_FALSE(active("lobby_backdrop"));
    EXPECT_TRUE(active("lobby_tile"));
}

// What a pack can do with the indicator: timer names are only looked up, never paths.
TEST_F(WidgetsOnLobby, PackCallsFailCleanly) {
    const script::Ref& env = app->environments().For("/pack");
    const struct {
        const char* code;
        const char* error;
    } attacks[] = {
        {"CreateActivityIndicator(1, '../../profile')", "Timer '../../profile' not found"},
        {"CreateActivityIndicator('big')", "bad argument #1 to 'CreateActivityIndicator'"},
        {"CreateActivityIndicator(1, {})", "bad argument #2 to 'CreateActivityIndicator'"},
    };
    for (const auto& a : attacks) {
        SCOPED_TRACE(a.code);
        try {
            engine.RunChunk(a.code, "=pack", &env);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(a.error), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(engine.RunChunk("return CreateActivityIndicator(1, 'ui').GetSprite() ~= nil", "=pack", &env)
                    .at(0)
                    .Truthy());
}

}  // namespace
}  // namespace vellory
