// tests/online/server_errors_test.cpp: the "error" event, the login status and "user.ping".
#include "online/server_errors.h"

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

class ServerErrorsTest : public testing::ConnectionWorld {
protected:
    ServerErrorsTest() {
        // The login parser's session part is not under test: it hands the event on as documented.
        online->parsers["user.authenticate"] = [this](const platform::Node& event) {
            session->hooks.on_authenticated(event);
        };
        ConnectAndLogIn();
    }
    void Receive(const std::string& json) {
        NativeMessage(1, json);
        Step();
    }
};

// 109, 115 and 138 forget the slot, pop to the login and open the lobby; no alert is even started.
TEST_F(ServerErrorsTest, BackToTheLobby) {
    connection->SetAuthenticating(false);   // the login was answered: there is a lobby to go back to
    for (const char* id : {"109", "115", "138"}) {
        SCOPED_TRACE(id);
        session->fields().current_slot_id = 4;
        connection->SendStoredMessage("slot.init", 1, online::NewRequest("slot.init"));
        switches.clear();
        // The screen of the error keeps its timer: nothing may wait on it.
        const TimerPtr ui = game().current_screen->FindTimer("ui");
        NativeMessage(1, std::string(R"([{"event":"error","errorId":)") + id + "}]");
        Step();
        EXPECT_FALSE(session->fields().current_slot_id);
        EXPECT_EQ(connection->stored().LastId(), "user.authenticate");
        EXPECT_TRUE(ui->actions().empty());
        EXPECT_THAT(switches, ElementsAre("lobby"));
        Step(1.5);
        EXPECT_THAT(ui_calls, IsEmpty());
    }
}

// Any other error: 1 s later the RECONNECT alert (more than one stored entry) or the CANCEL alert
// (a single entry), whose OK leaves for "main_menu" with the connection closed.
TEST_F(ServerErrorsTest, ErrorAlerts) {
    Receive(R"([{"event":"error","errorId":500}])");
    EXPECT_THAT(ui_calls, IsEmpty());
    Step(1);
    EXPECT_THAT(ui_calls, ElementsAre("ShowAlertWindow error|fn||RECONNECT|[CONNECTION_ERROR/500]|false"));
    EXPECT_THAT(analytics, ElementsAre("ReconnectPopupShown Reason=Server error 500"));

    ui_calls.clear();
    connection->PopStoredMessages("lobby.init");
    Receive(R"([{"event":"error"}])");
    Step(1);
    EXPECT_THAT(ui_calls, ElementsAre("ShowAlertWindow error|fn||CANCEL|[CONNECTION_ERROR]|false"));
    wire.clear();
    windows->PressOk();
    Step();
    EXPECT_EQ(input.back(), false);
    EXPECT_THAT(wire, ElementsAre("Disconnect"));
    EXPECT_TRUE(connection->stored().empty());
    EXPECT_EQ(switches.back(), "main_menu");
}

// An ignored id is swallowed once.
TEST_F(ServerErrorsTest, IgnoredErrorIsSwallowedOnce) {
    // The swallowed error is logged with the request it stood for (else an unrelated 145 shows).
    session->fields().ignored_errors.insert("145");
    session->fields().ignored_error_requests["145"] = R"({"event":"slot.init","slotId":3})";
    log.Expect(R"(ERROR 145 ignored; pending request: {"event":"slot.init","slotId":3})");
    Receive(R"([{"event":"error","errorId":"145"}])");
    Step(1);
    EXPECT_THAT(ui_calls, IsEmpty());
    Receive(R"([{"event":"error","errorId":"145"}])");
    Step(1);
    EXPECT_THAT(ui_calls, ElementsAre("ShowAlertWindow error|fn||RECONNECT|[CONNECTION_ERROR/145]|false"));
}

// "101" while authenticating waits for the latest version; with an update due, the update prompt
// shows and the RECONNECT alert is queued behind it instead of replacing it.
TEST_F(ServerErrorsTest, ProtocolRefusedWhileAuthenticating) {
    struct Row {
        int latest;
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {2000014,
         {"ShowUpdateApplicationWindow", "ShowAlertWindow error|fn||RECONNECT|[CONNECTION_ERROR/101]|false||||true"}},
        {2000013, {"ShowAlertWindow error|fn||RECONNECT|[CONNECTION_ERROR/101]|false"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.latest);
        ui_calls.clear();
        app->app_data().Set(LATEST_PROTOCOL_ENGINE_VERSION, script::Value());
        connection->SetAuthenticating(true);
        Receive(R"([{"event":"error","errorId":"101"}])");
        Step(2.5);
        EXPECT_THAT(ui_calls, IsEmpty()) << "waits for the latest version";
        app->app_data().Set(LATEST_PROTOCOL_ENGINE_VERSION, script::Value(row.latest));
        Step(1);
        Step(1);
        EXPECT_EQ(ui_calls, row.calls);
    }
    // After the login "101" is an error like any other.
    ui_calls.clear();
    Receive(R"([{"event":"user.authenticate"}])");
    Receive(R"([{"event":"error","errorId":"101"}])");
    Step(1);
    EXPECT_THAT(ui_calls, ElementsAre("ShowAlertWindow error|fn||RECONNECT|[CONNECTION_ERROR/101]|false"));
}

// Without the latest version in time, "101" still shows its alert, without the update prompt.
TEST_F(ServerErrorsTest, ProtocolRefusedWithoutTheLatestVersionStillAlerts) {
    log.Expect("Latest engine version unknown after 10 s");
    connection->SetAuthenticating(true);
    Receive(R"([{"event":"error","errorId":"101"}])");
    for (int i = 0; i < online::LATEST_VERSION_WAIT - 1; ++i) Step(1);
    EXPECT_THAT(ui_calls, IsEmpty());
    Step(1);
    Step(1);
    Step(1);
    EXPECT_THAT(ui_calls, ElementsAre("ShowAlertWindow error|fn||RECONNECT|[CONNECTION_ERROR/101]|false"));
}

// The login's outcome is logged, the user id without any token; a refused status even without a
// dialog script.
TEST_F(ServerErrorsTest, LoginOutcomeIsLogged) {
    session->fields().user_id = 77;
    Receive(R"([{"event":"user.authenticate","status":0,"token":"secret-abc"}])");
    EXPECT_TRUE(log.Contains("Logged in to the game server: network none, user id 77"));
    EXPECT_FALSE(log.Contains("secret-abc"));
    SetScreen("main_menu", false);
    Receive(R"([{"event":"user.authenticate","status":3}])");
    EXPECT_TRUE(log.Contains("Login refused by the game server: status 3"));
}

// A refused login: a plain alert with the status lines; 5 s later the stored requests leave again
// even with the alert up; its OK reconnects. Status 0 changes nothing but `authenticating`.
TEST_F(ServerErrorsTest, LoginStatus) {
    struct Row {
        int status;
        const char* alert;   // "" for none
    };
    const Row rows[] = {
        {1, "ShowAlertWindow |fn||RECONNECT|[SERVER_UPDATING_ERROR_LINE1/SERVER_UPDATING_ERROR_LINE2/"
            "SERVER_UPDATING_ERROR_LINE3/SERVER_UPDATING_ERROR_LINE4/SERVER_UPDATING_ERROR_LINE5]|false"},
        {2, "ShowAlertWindow |fn||RECONNECT|[CONNECTION_ERROR//Login status 2]|false"},
        {0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        ui_calls.clear();
        analytics.clear();
        connection->SetAuthenticating(true);
        Receive(R"([{"event":"user.authenticate","status":)" + std::to_string(row.status) + "}]");
        EXPECT_FALSE(connection->IsAuthenticating());
        EXPECT_TRUE(connection->GetStoredResponse("user.authenticate")) << "recorded whatever the status";
        wire.clear();
        Step(4.5);
        EXPECT_THAT(wire, IsEmpty());
        Step(0.6);
        if (!*row.alert) {
            EXPECT_THAT(ui_calls, IsEmpty());
            EXPECT_THAT(wire, IsEmpty());
            continue;
        }
        EXPECT_THAT(ui_calls, ElementsAre(row.alert));
        EXPECT_THAT(analytics, ElementsAre("ReconnectPopupShown Reason=Login status " + std::to_string(row.status)));
        EXPECT_THAT(SentEvents(), ElementsAre("user.authenticate"));
    }
}

// On the loader a refused login is followed by the switch to the lobby's loader: the alert comes
// back on the new screen and the stored requests still leave 5 s later; its RECONNECT then stops
// that re-send, which the reconnect makes itself.
TEST_F(ServerErrorsTest, RefusedLoginSurvivesASwitch) {
    connection->SetAuthenticating(true);
    Receive(R"([{"event":"user.authenticate","status":2}])");
    ASSERT_EQ(ui_calls.size(), 1u);
    connection->RequestScreen("loader");
    Step();
    Step();
    EXPECT_THAT(ui_calls, ElementsAre(ui_calls[0], ui_calls[0]));
    wire.clear();
    Step(5);
    EXPECT_THAT(SentEvents(), ElementsAre("user.authenticate"));

    Receive(R"([{"event":"user.authenticate","status":2}])");
    windows->PressOk();
    wire.clear();
    Step(4.5);
    Step(1);
    EXPECT_THAT(SentEvents(), IsEmpty()) << "the reconnect re-sends on its own schedule";
}

// An error in the answer to the login has no lobby to fall back on: 109 takes the alert's road as
// 200 does, and a switch in the second before it does not drop that alert.
TEST_F(ServerErrorsTest, ErrorsAtLoginEndInTheirAlert) {
    for (const char* id : {"109", "200"}) {
        SCOPED_TRACE(id);
        connection->Disconnect();
        ConnectAndLogIn();
        ui_calls.clear();
        switches.clear();
        connection->SetAuthenticating(true);
        NativeMessage(1, std::string(R"([{"event":"error","errorId":)") + id + "}]");
        Step();
        EXPECT_THAT(switches, IsEmpty());
        connection->RequestScreen("loader");
        Step();
        Step(1);
        ASSERT_EQ(ui_calls.size(), 1u);
        EXPECT_EQ(ui_calls[0], std::string("ShowAlertWindow error|fn||RECONNECT|[CONNECTION_ERROR/") + id + "]|false");
    }
}

// "user.ping" is answered by nothing; a status that is not a number is a malformed event.
TEST_F(ServerErrorsTest, PingAndMalformedStatus) {
    Receive(R"([{"event":"user.ping"}])");
    log.Expect("status");
    Receive(R"([{"event":"user.authenticate","status":"bad"}])");
    EXPECT_FALSE(connection->GetStoredResponse("user.authenticate"));
    EXPECT_THAT(ui_calls, IsEmpty());
}

}  // namespace
}  // namespace vellory
