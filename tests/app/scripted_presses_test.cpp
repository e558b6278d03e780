// tests/app/scripted_presses_test.cpp: presses of named sprites at set times, through the touch
// queue, the input manager and the zones of a running screen on the manual clock.
#include "app/scripted_presses.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/application.h"
#include "platform/log.h"
#include "script/engine.h"
#include "tests/support/core_world.h"

namespace vellory {
namespace {

TEST(ScriptedPressText, NameAtSeconds) {
    struct Case {
        const char* text;
        std::optional<ScriptedPress> press;
    };
    const Case cases[] = {
        {"play_button@12.5", ScriptedPress{"play_button", 12.5}},
        {"a@b@0", ScriptedPress{"a@b", 0}},   // the time follows the last "@"
        {"play_button", std::nullopt},
        {"@3", std::nullopt},
        {"play_button@", std::nullopt},
        {"play_button@-1", std::nullopt},
        {"play_button@3s", std::nullopt},
        {"play_button@nan", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto press = ParseScriptedPress(c.text);
        ASSERT_EQ(press.has_value(), c.press.has_value());
        if (press) {
            EXPECT_EQ(press->sprite, c.press->sprite);
            EXPECT_EQ(press->at, c.press->at);
        }
    }
}

// The fixture screen: "open_button" sits in a parent panel, "covered_button" under a screen lock
// drawn in front of it, and the camera's viewport covers only the right half of the window.
class ScriptedPressRun : public testing::CoreWorld {
protected:
    void SetUp() override {
        Build(HostOptions("app/press"));
        app->shell().Main();
    }
    void TearDown() override {
        presses.reset();
        TearDownWorld();
    }
    void Press(std::vector<ScriptedPress> list) { presses.emplace(*app, std::move(list)); }
    void Run(double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += kFrame) Step(kFrame);
    }
    std::string Global(const char* name) {
        const script::Value v = engine.GetGlobal(name);
        return v.IsNone() ? "" : v.IsNumber() ? std::to_string(v.AsInteger()) : v.AsText();
    }

    static constexpr double kFrame = 1.0 / 64;
    std::optional<ScriptedPresses> presses;
};

// A press goes down at its time and up a frame later at the centre of the sprite's world
// rectangle, so the button's click snippet runs then and not before; the touch is closed after.
TEST_F(ScriptedPressRun, PressAtItsTimeRunsTheClickSnippet) {
    Press({{"open_button", 1.0}});
    Run(0.95);
    EXPECT_EQ(Global("clicks"), "");
    Run(0.2);
    EXPECT_EQ(Global("clicks"), "open ");
    EXPECT_EQ(presses->Pending(), 0u);
    EXPECT_EQ(app->input_manager().OpenTouches(), 0u);
    EXPECT_EQ(app->touch_queue().State(), TouchCycle::NoTouch);
    EXPECT_TRUE(log.Contains("Press 'open_button' on 'board' at 1"));
}

// The lock in front takes the press meant for the button below it, and the button hears
// nothing; an unknown name is logged and skipped, and the presses after it still go.
TEST_F(ScriptedPressRun, ModalZoneTakesThePressAndUnknownNamesAreSkipped) {
    log.Expect("Press 'no_such_sprite' at 1.5 s skipped: no sprite 'no_such_sprite' on screen 'board'");
    Press({{"open_button", 2.0}, {"covered_button", 1.0}, {"no_such_sprite", 1.5}, {"open_button", 2.5}});
    Run(3.0);
    EXPECT_EQ(Global("clicks"), "open open ");
    EXPECT_EQ(Global("lock_presses"), "1");
    EXPECT_EQ(presses->Pending(), 0u);
}

// Under --debug the screen names, once, the sprites a press can tap.
TEST_F(ScriptedPressRun, DebugNamesThePressableSpritesOnceAScreen) {
    platform::SetDebugLogging(true);
    Press({});
    Run(0.5);
    platform::SetDebugLogging(false);
    std::size_t lines = 0;
    for (const std::string& line : log.Lines()) {
        if (line.rfind("Screen 'board' sprites --press can tap: ", 0) != 0) continue;
        ++lines;
        EXPECT_NE(line.find("open_button"), std::string::npos) << line;
        EXPECT_NE(line.find("covered_button"), std::string::npos) << line;
    }
    EXPECT_EQ(lines, 1u) << log.Joined();
}

}  // namespace
}  // namespace vellory
