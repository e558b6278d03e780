// tests/online/stored_messages_test.cpp: the replay log, reconnect with replay at its delays,
// connection errors, activation and the invited-friends report, on the manual clock.
#include "online/stored_messages.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/settings/application_data.h"
#include "tests/online/connection_world.h"

namespace vellory {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using online::StoredMessage;
using online::StoredMessages;

platform::NodePtr Answer() { return platform::Node::Create(""); }

// Popping to the login keeps the first two entries with their answers and forgets the later ones
// (a removed "bonus.init" takes "bonus.money" with it); an unknown id changes nothing.
TEST(StoredMessagesList, PopToKeepsTheHeadWithItsAnswers) {
    testing::LogOracle log;
    StoredMessages list;
    for (const char* id : {"lobby.init", "user.authenticate", "slot.init", "bonus.init"}) {
        list.Append(StoredMessage{id, 1, nullptr, nullptr});
        list.Record(id, Answer());
    }
    list.Record("bonus.money", Answer());

    list.PopTo("no.such");
    EXPECT_EQ(list.entries().size(), 4u);
    EXPECT_TRUE(list.AllLoaded());

    list.PopTo("user.authenticate");
    ASSERT_EQ(list.entries().size(), 2u);
    EXPECT_EQ(list.LastId(), "user.authenticate");
    EXPECT_TRUE(list.Response("lobby.init"));
    EXPECT_TRUE(list.Response("user.authenticate"));
    for (const char* gone : {"slot.init", "bonus.init", "bonus.money"}) EXPECT_FALSE(list.Response(gone)) << gone;

    // Appending an id forgets its old answer; the first entry without one is logged.
    list.Append(StoredMessage{"lobby.init", 0, nullptr, nullptr});
    EXPECT_FALSE(list.AllLoaded());
    EXPECT_TRUE(log.Contains("message lobby.init not loaded"));

    list.Clear();
    EXPECT_TRUE(list.AllLoaded());
    EXPECT_FALSE(list.LastId());
}

class ReconnectTest : public testing::ConnectionWorld {
protected:
    ReconnectTest() {
        for (const char* event : {"user.authenticate", "lobby.init", "slot.init"})
            online->parsers[event] = [](const platform::Node&) {};
    }
    // In a slot: placeholder, login and the slot entry, all answered.
    void EnterSlot() {
        ConnectAndLogIn();
        NativeMessage(0, R"([{"event":"user.authenticate"},{"event":"lobby.init"}])");
        online::Request entry = online::NewRequest("slot.init");
        (*entry)["slotId"] = 4;
        connection->SendStoredMessage("slot.init", 1, entry, script::Callback::Make([this](const script::Values&) {
                                          handler_runs++;
                                          return script::Value();
                                      }));
        NativeMessage(1, R"([{"event":"slot.init"}])");
        Step();
        wire.clear();
        ui_calls.clear();
        level_calls.clear();
        switches.clear();
    }
    // The sends on the wire since the last call, as "time event" lines.
    void Tick(double seconds, std::vector<std::string>& timeline) {
        Step(seconds);
        for (const auto& event : SentEvents()) timeline.push_back(std::to_string(int(elapsed + seconds)) + " " + event);
        elapsed += seconds;
        auto is_send = [](const std::string& c) { return c.rfind("Send", 0) == 0; };
        wire.erase(std::remove_if(wire.begin(), wire.end(), is_send), wire.end());
    }
    int handler_runs = 0;
    double elapsed = 0;
};

// The link drops in a slot: the client reconnects without an alert, re-sends the login 2 s and the
// slot entry 3 s after the reconnect command through the hooks again, and once every stored
// request is answered runs the slot entry's handler and tells the `level` script.
TEST_F(ReconnectTest, SilentReconnectReplaysAtTheDocumentedDelays) {
    log.Expect("Connection error code Generic error closed by peer");
    EnterSlot();
    NativeError(0, "closed by peer");
    Step();   // the error arrives; the silent reconnect waits for the next update
    Step();
    EXPECT_THAT(analytics, ElementsAre("AutoReconnect"));
    EXPECT_THAT(wire, ElementsAre("Reconnect"));
    EXPECT_THAT(ui_calls, IsEmpty()) << "no alert";
    EXPECT_TRUE(connection->IsReconnecting());
    Step(0.01);
    EXPECT_THAT(switches, ElementsAre("loader"));
    wire.clear();

    std::vector<std::string> timeline;
    for (int i = 0; i < 4; ++i) Tick(1, timeline);
    EXPECT_THAT(timeline, ElementsAre("2 user.authenticate", "3 user.ping", "3 tutorial.complete", "3 slot.init"));
    EXPECT_EQ(handler_runs, 0);

    NativeState(2);
    NativeMessage(0, R"([{"event":"user.authenticate"},{"event":"lobby.init"}])");
    Step();
    EXPECT_EQ(handler_runs, 0);
    NativeMessage(1, R"([{"event":"slot.init"}])");
    Step();
    EXPECT_EQ(handler_runs, 1);
    EXPECT_FALSE(connection->IsReconnecting());
    Step();
    EXPECT_THAT(level_calls, ElementsAre("OnAllStoredMessagesReceived"));
}

// A second error before any connection came back shows the RECONNECT alert; its OK pops to the
// login and reconnects behind the buttonless RECONNECTING alert, re-sending after 1 s.
TEST_F(ReconnectTest, SecondErrorBeforeConnectingShowsTheAlert) {
    log.Expect("Connection error code Timeout error no answer");
    log.Expect("Connection error code Generic error refused");
    EnterSlot();
    NativeError(2, "no answer");
    Step();
    Step();
    Step(0.01);
    ui_calls.clear();
    wire.clear();
    NativeError(0, "refused");
    Step();
    EXPECT_THAT(ui_calls, ElementsAre("ShowAlertWindow error|fn||RECONNECT|[CONNECTION_ERROR]|false"));
    EXPECT_THAT(analytics,
                ElementsAre("AutoReconnect", "ReconnectPopupShown Reason=Connection error code Generic error refused"));
    EXPECT_THAT(wire, ElementsAre("Disconnect"));

    ui_calls.clear();
    wire.clear();
    windows->PressOk();
    EXPECT_EQ(analytics.back(), "ReconnectPopupClick Reason=Connection error code Generic error refused");
    EXPECT_EQ(input.back(), false);
    EXPECT_EQ(connection->stored().LastId(), "user.authenticate");
    EXPECT_THAT(ui_calls, ElementsAre("ShowAlertWindow error||||[RECONNECTING]|true"));
    EXPECT_TRUE(connection->ReconnectWindowShown());
    Step(0.5);
    EXPECT_THAT(wire, IsEmpty());
    Step(0.5);
    EXPECT_THAT(wire, ElementsAre("Reconnect"));

    // Connected again: the RECONNECTING alert is hidden.
    NativeState(2);
    Step();
    EXPECT_EQ(ui_calls.back(), "HideWindow");
}

// A reconnect whose answers never come swaps the buttonless alert for the RECONNECT alert.
TEST_F(ReconnectTest, StalledReconnectGetsAButton) {
    EnterSlot();
    connection->Reconnect();
    Step(online::RECONNECT_TIMEOUT - 1);
    EXPECT_THAT(ui_calls, ElementsAre("ShowAlertWindow error||||[RECONNECTING]|true"));
    Step(1.5);
    EXPECT_EQ(ui_calls.back(), "ShowAlertWindow error|fn||RECONNECT|[CONNECTION_ERROR]|false");
    EXPECT_FALSE(connection->IsReconnecting());
}

// A disconnect (a logout, a cancelled mount) while a reconnect runs ends it, wherever it stands:
// before its re-send steps, during its re-sends, or before a never-connected fresh connect.
// Nothing of it switches screens, reconnects or alerts afterwards.
TEST_F(ReconnectTest, DisconnectEndsARunningReconnect) {
    struct Row {
        const char* name;
        double run_before_disconnect;   // how far the reconnect got
        bool ever_connected;
    };
    const Row rows[] = {{"in the wait before the re-sends", 0.5, true},
                        {"during the re-sends", 2.5, true},
                        {"before a fresh connect", 0.5, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.ever_connected) {
            EnterSlot();
        } else {
            connection->Disconnect();
            connection->OnActivate();
            connection->ConnectToServer();
        }
        connection->Reconnect();
        Step(row.run_before_disconnect);
        connection->Disconnect();
        EXPECT_FALSE(connection->IsReconnecting());
        EXPECT_FALSE(connection->ReconnectWindowShown());
        wire.clear();
        switches.clear();
        ui_calls.clear();
        Step(online::RECONNECT_TIMEOUT + 5);
        EXPECT_THAT(wire, IsEmpty());
        EXPECT_THAT(switches, IsEmpty());
        EXPECT_THAT(ui_calls, IsEmpty());
        EXPECT_TRUE(game().main_timer->actions().empty());
    }
}

// A silent reconnect queued by an error for the next update does not run after a disconnect.
TEST_F(ReconnectTest, DisconnectBeforeTheSilentReconnectCancelsIt) {
    log.Expect("Connection error code Generic error closed");
    EnterSlot();
    NativeError(0, "closed");
    Step();
    connection->Disconnect();
    wire.clear();
    Step();
    Step(5);
    EXPECT_THAT(wire, IsEmpty());
    EXPECT_FALSE(connection->IgnoresConnectionErrors());
}

// An error while the RECONNECTING alert waits for its re-send steps stops them: the RECONNECT
// alert it brings is not switched away to the loader a moment later.
TEST_F(ReconnectTest, ErrorDuringTheWaitStopsTheResendSteps) {
    log.Expect("Connection error code Generic error refused");
    EnterSlot();
    app->app_data().Set(IS_BATTLE_ACTIVE, script::Value(true));   // no silent reconnect in a battle
    connection->Reconnect();
    ui_calls.clear();
    Step(0.5);
    NativeError(0, "refused");
    Step();
    EXPECT_THAT(ui_calls, ElementsAre("ShowAlertWindow error|fn||RECONNECT|[CONNECTION_ERROR]|false"));
    switches.clear();
    wire.clear();
    Step(5);
    EXPECT_THAT(switches, IsEmpty());
    EXPECT_THAT(wire, IsEmpty());
}

// The RECONNECT alert shows at the error, also with a switch under way; the switch that takes it
// brings it back on the next screen. Once pressed, or closed on its screen, it stays gone.
TEST_F(ReconnectTest, AnAlertTakenByASwitchComesBackOnTheNextScreen) {
    log.Expect("Connection error code Generic error refused");
    EnterSlot();
    app->app_data().Set(IS_BATTLE_ACTIVE, script::Value(true));   // no silent reconnect in a battle
    game().loading_screen_name = "slot_1";   // the current screen counts as the loading screen
    NativeError(0, "refused");
    Step();
    const std::string alert = "ShowAlertWindow error|fn||RECONNECT|[CONNECTION_ERROR]|false";
    EXPECT_THAT(ui_calls, ElementsAre(alert));
    connection->RequestScreen("lobby");
    Step();
    Step();
    EXPECT_THAT(ui_calls, ElementsAre(alert, alert));
    EXPECT_TRUE(log.Contains("Alert shown again on screen 'lobby': CONNECTION_ERROR"));

    windows->alert_shown = false;   // the back key closed it
    Step();
    connection->RequestScreen("slot_1");
    Step(1);
    EXPECT_THAT(ui_calls, ElementsAre(alert, alert));

    NativeError(0, "refused");
    Step();
    ui_calls.clear();
    windows->PressOk();
    Step(3);
    EXPECT_THAT(ui_calls, ElementsAre("ShowAlertWindow error||||[RECONNECTING]|true")) << "only the reconnect's own";
}

// A login whose answers never all come (here the "lobby.init" behind the login) takes the
// reconnect path with its alert a bound after the send; the missing answer is logged once
// however often it is asked for.
TEST_F(ReconnectTest, LoginNeverCompleteTakesTheReconnectPath) {
    log.Expect("No answer to 'lobby.init' within 30 s of its send");
    ConnectAndLogIn();
    EXPECT_TRUE(connection->IsWaitingForAnswers());
    NativeMessage(0, R"([{"event":"user.authenticate"}])");
    Step();
    log.Clear();
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(connection->IsAllStoredMessagesLoaded());
    EXPECT_EQ(std::count_if(log.Lines().begin(), log.Lines().end(),
                            [](const std::string& l) { return l == "message lobby.init not loaded"; }),
              1);
    Step(online::STORED_ANSWER_TIMEOUT - 1);
    EXPECT_THAT(ui_calls, IsEmpty());
    Step(1.5);
    EXPECT_THAT(wire, ElementsAre("Disconnect"));
    EXPECT_THAT(ui_calls, ElementsAre("ShowAlertWindow error|fn||RECONNECT|[CONNECTION_ERROR]|false"));
    EXPECT_EQ(analytics.back(), "ReconnectPopupShown Reason=Answer to lobby.init missing");

    // A complete answer in time stops the wait.
    windows->PressOk();
    Step(1);
    NativeState(2);
    Step(1);
    NativeMessage(0, R"([{"event":"user.authenticate"},{"event":"lobby.init"}])");
    Step();
    EXPECT_FALSE(connection->IsWaitingForAnswers());
}

// Before any connection succeeded, a reconnect starts afresh 1 s later on the main timer, with or
// without a current screen, and across a screen switch.
TEST_F(ReconnectTest, ReconnectBeforeAnyConnectionConnectsAgain) {
    for (bool with_screen : {true, false}) {
        SCOPED_TRACE(with_screen);
        connection->Disconnect();
        connection->ConnectToServer();
        Step();
        wire.clear();
        if (!with_screen) {
            game().current_screen = nullptr;
            game().scripts = std::make_shared<ScriptTable>(engine);
        }
        connection->Reconnect();
        EXPECT_FALSE(connection->IsConnectInitiated());
        EXPECT_TRUE(connection->stored().empty());
        if (with_screen) connection->RequestScreen("lobby");
        Step(0.5);
        EXPECT_THAT(wire, ElementsAre("Disconnect"));
        Step(0.6);
        ASSERT_EQ(wire.size(), 3u);
        EXPECT_EQ(wire[1], "Connect 127.0.0.1 7001");
        EXPECT_TRUE(connection->IsConnectInitiated());
        SetScreen("slot_1", true);
    }
}

// While inactive an error only disconnects; a deactivation starts one 600 s disconnect, which an
// activation in time stops.
TEST_F(ReconnectTest, Activation) {
    log.Expect("Connection error code Timeout error late");
    EnterSlot();
    connection->OnDeactivate();
    connection->OnDeactivate();
    EXPECT_EQ(game().main_timer->actions().size(), 1u);
    NativeError(2, "late");
    Step();
    EXPECT_THAT(wire, ElementsAre("Disconnect"));
    EXPECT_THAT(ui_calls, IsEmpty());
    EXPECT_FALSE(connection->TriedReconnectAfterError());

    wire.clear();
    Step(599);
    connection->OnActivate();
    Step(2);
    EXPECT_THAT(wire, IsEmpty());

    connection->OnDeactivate();
    Step(600.5);
    EXPECT_THAT(wire, ElementsAre("Disconnect"));
}

// The invited friends as "A_R,B_R"; an id holding "," or "_" is left out and logged.
TEST_F(ReconnectTest, FriendsInvitedReport) {
    struct Row {
        std::vector<std::string> ids;
        const char* referrer;   // "" for nothing sent
    };
    const Row rows[] = {{{"A", "B"}, "A_R,B_R"}, {{}, ""}, {{"x,y", "C"}, "C_R"}, {{"a_b"}, ""}};
    log.Expect("holds ',' or '_'");
    for (const Row& row : rows) {
        wire.clear();
        connection->ReportFriendsInvited("R", row.ids);
        Step();
        if (*row.referrer) {
            ASSERT_EQ(SentEvents(), std::vector<std::string>{"user.invite"});
            EXPECT_EQ(LastSent()["referrer_id"], row.referrer);
        } else {
            EXPECT_THAT(wire, IsEmpty());
        }
    }
}

}  // namespace
}  // namespace vellory
