// tests/online/activation_scenario_test.cpp: the application paused and resumed by the platform
// while logged in to the stand-in game server over loopback: a long stay in the background loses
// the link and the activation replays the stored requests back into the same screen; a short one
// keeps the link; a dialog's pause outlives an activation. The client runs on the manual clock;
// the sockets move in real time, so every wait turns client and server in one bounded loop.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/online/connection_world.h"
#include "tests/online/stand_in_world.h"

namespace vellory::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Every screen of these tests carries the recording `ui_windows`; the slot also a recording `level`.
const char* kScreens = R"(<?xml version="1.0" encoding="utf-8"?>
<Screens>
  <AnimationScreen Name="main_menu" ResourceGroups="lobby"><GameScript Name="ui_windows" Source="scenario/ui_windows"/></AnimationScreen>
  <AnimationScreen Name="loading" ResourceGroups="loading"/>
  <AnimationScreen Name="lobby" ResourceGroups="lobby"><GameScript Name="ui_windows" Source="scenario/ui_windows"/></AnimationScreen>
  <AnimationScreen Name="loader" ResourceGroups="loading"><GameScript Name="ui_windows" Source="scenario/ui_windows"/></AnimationScreen>
  <AnimationScreen Name="slot_1" ResourceGroups="lobby"><GameScript Name="ui_windows" Source="scenario/ui_windows"/>
    <GameScript Name="level" Source="scenario/level"/></AnimationScreen>
</Screens>
)";

class ActivationScenario : public StandInWorld {
protected:
    ActivationScenario() {
        std::filesystem::copy(kStandInData, data.path(), std::filesystem::copy_options::recursive);
        std::ofstream(data.path() / "data/animations/screens.xml", std::ios::trunc) << kScreens;
        StartClient([this] {
            app->resolver().RegisterNative("scenario/ui_windows", [this](const platform::NodePtr&, const script::Value&) {
                auto made = std::make_shared<RecordingScript>(ui_calls);
                windows = made;
                return made;
            });
            app->resolver().RegisterNative("scenario/level", [this](const platform::NodePtr&, const script::Value&) {
                return std::make_shared<RecordingScript>(level_calls);
            });
        });
    }
    ~ActivationScenario() override { StopClient(); }

    Game& game() { return app->shell().game(); }
    // Each new current screen noted once.
    void OnTurn() override {
        const std::string name = ScreenName();
        if (!name.empty() && (screens.empty() || screens.back() != name)) screens.push_back(name);
    }
    double TimerTime(const char* name) { return game().current_screen->GetTimer(name).GetTime(); }

    // A guest login, then the slot as the slot launch enters it.
    void LogInAndEnterSlot() {
        GuestLogIn();
        EnterSlot();
        Until([&] { return AllAnswered(); }, "the slot entry answered");
        ui_calls.clear();
        screens = {"slot_1"};
    }
    // The platform's pause, a stay of `seconds` in the background, and its resume.
    void Background(double seconds) {
        host->PostLifecycleEvent(platform::LifecycleEvent::Pause);
        Turn();
        ASSERT_FALSE(game().application_active);
        clock.Advance(seconds);
        Turn();
        host->PostLifecycleEvent(platform::LifecycleEvent::Resume);
        Turn();
    }

    std::vector<std::string> ui_calls;
    std::vector<std::string> level_calls;
    std::vector<std::string> screens;   // the current screens, each change once
    std::weak_ptr<RecordingScript> windows;
};

// Ten minutes in the background close the link while nothing else is sent; the activation
// reconnects, replays the login and the slot entry and ends in the slot the player left.
TEST_F(ActivationScenario, LongStayInBackgroundReconnectsIntoTheSameScreen) {
    LogInAndEnterSlot();
    server->ClearReceived();
    host->PostLifecycleEvent(platform::LifecycleEvent::Pause);
    Turn();
    clock.Advance(599.9);
    Turn();
    EXPECT_TRUE(connection().IsConnected()) << "the link closes only after 600 s";
    clock.Advance(0.2);
    Until([&] { return !connection().IsConnected() && server->link_count() == 0; }, "the link closed after 600 s");
    EXPECT_TRUE(server->ReceivedEvents().empty());
    EXPECT_THAT(StoredIds(), ElementsAre("lobby.init", "user.authenticate", "slot.init"));

    host->PostLifecycleEvent(platform::LifecycleEvent::Resume);
    Until([&] { return server->link_count() == 1; }, "the client connecting again");
    Until([&] { return !connection().IsReconnecting() && AllAnswered() && ScreenName() == "slot_1"; },
          "back in the slot with every stored request answered");
    EXPECT_THAT(server->ReceivedEvents(), ElementsAre("user.authenticate", "slot.init"));
    EXPECT_EQ(Received("user.authenticate"), 1u);
    EXPECT_EQ(Received("slot.init"), 1u);
    EXPECT_THAT(StoredIds(), ElementsAre("lobby.init", "user.authenticate", "slot.init"));
    EXPECT_THAT(screens, ElementsAre("slot_1", "loader", "slot_1"));
    EXPECT_TRUE(Lua("return slot_handler_runs == 1").AsBool()) << "the slot entry's handler re-entered the slot";
    ASSERT_FALSE(ui_calls.empty());
    EXPECT_THAT(ui_calls.front(), HasSubstr(app->localization().GetLocalizedString("RECONNECTING")));
    EXPECT_FALSE(app->shell().IsGamePaused());
}

// A short stay in the background keeps the link: nothing is sent again and the slot stays.
TEST_F(ActivationScenario, ShortStayInBackgroundKeepsTheLink) {
    LogInAndEnterSlot();
    server->ClearReceived();
    Background(599);
    Wait(5);
    EXPECT_TRUE(connection().IsConnected());
    EXPECT_FALSE(connection().IsReconnecting());
    EXPECT_EQ(server->link_count(), 1u);
    EXPECT_TRUE(server->ReceivedEvents().empty()) << ::testing::PrintToString(server->ReceivedEvents());
    EXPECT_THAT(screens, ElementsAre("slot_1"));
    EXPECT_TRUE(ui_calls.empty()) << ::testing::PrintToString(ui_calls);
    EXPECT_FALSE(app->shell().IsGamePaused());
}

// A dialog's pause keeps "ui" running, and the activation leaves the game paused under it until
// the dialog itself resumes the game.
TEST_F(ActivationScenario, DialogPauseOutlivesActivation) {
    LogInAndEnterSlot();
    std::shared_ptr<RecordingScript> dialog = windows.lock();
    ASSERT_TRUE(dialog);
    dialog->window_paused = true;
    Lua("PauseGame()");
    Background(30);
    const double ui = TimerTime("ui"), game_time = TimerTime("default"), screen_time = TimerTime("screen");
    Wait(1);
    EXPECT_TRUE(app->shell().IsGamePaused());
    EXPECT_NEAR(TimerTime("ui") - ui, 1.0, 0.05) << "dialogs keep animating";
    EXPECT_DOUBLE_EQ(TimerTime("default"), game_time);
    EXPECT_DOUBLE_EQ(TimerTime("screen"), screen_time);
    EXPECT_TRUE(connection().IsConnected());

    dialog->window_paused = false;
    Lua("ResumeGame()");
    Wait(1);
    EXPECT_FALSE(app->shell().IsGamePaused());
    EXPECT_NEAR(TimerTime("default") - game_time, 1.0, 0.05);
    EXPECT_NEAR(TimerTime("screen") - screen_time, 1.0, 0.05);
}

}  // namespace
}  // namespace vellory::testing
