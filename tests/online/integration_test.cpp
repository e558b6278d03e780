// tests/online/integration_test.cpp: the client against the stand-in game server through a real
// loopback socket: the shipped start screen's guest login, the lobby set-up through the getters,
// slot entry, spins and a free-spin series, reconnect with replay, server errors and a refused
// login. The client runs on the manual clock; sockets move in real time, so every wait turns the
// client and the server in one loop with a bound.
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/application.h"
#include "core/screen.h"
#include "core/screen_scripts.h"
#include "core/shell.h"
#include "devserver/game_server.h"
#include "online/connection.h"
#include "online/module.h"
#include "online/session_data.h"
#include "online/social_manager.h"
#include "platform/host.h"
#include "platform/native/tcp_connection.h"
#include "script/engine.h"
#include "tests/online/connection_world.h"
#include "tests/online/stand_in_world.h"
#include "tests/support/log_oracle.h"
#include "tests/support/temp_dir.h"

namespace vellory::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using json = nlohmann::json;

const std::string& kData = kStandInData;

// A recording `level`: every call with the event node it was given.
class RecordingLevel final : public NativeScript {
public:
    struct Call {
        std::string op;
        platform::NodePtr event;
    };
    explicit RecordingLevel(std::vector<Call>& calls) : calls_(calls) {}
    void DeclareOperations(Operations& ops) override {
        for (const char* op : {"OnSlotSpinResponse", "OnFreeSpinsGain", "OnAllStoredMessagesReceived",
                               "OnBonusPickResponse", "OnBonusMoneyResponse", "ResetAutoSpins"}) {
            ops.Add(op, [this, op](const script::Values& args) {
                const bool has_event = !args.empty() && args[0].kind() == script::Value::Kind::Node;
                calls_.push_back({op, has_event ? args[0].AsNode() : nullptr});
                return script::Value();
            });
        }
    }

private:
    std::vector<Call>& calls_;
};

double Num(const script::Value& v) {
    if (v.kind() == script::Value::Kind::Integer) return static_cast<double>(v.AsInteger());
    if (v.kind() == script::Value::Kind::Number) return v.AsNumber();
    ADD_FAILURE() << "a number expected, got " << v.KindName();
    return -1;
}

// Readers of an event node in the JSON mapping of the node trees.
std::string Field(const platform::NodePtr& event, const std::string& key) {
    platform::NodePtr child = event ? event->Child(key) : nullptr;
    if (!child || child->Attributes().empty()) return "<none>";
    return child->Attributes().front().second;
}
std::vector<std::string> Scalars(const platform::NodePtr& event, const std::string& key) {
    std::vector<std::string> out;
    platform::NodePtr child = event ? event->Child(key) : nullptr;
    if (!child || child->Children().empty()) return out;
    for (const auto& [name, value] : child->Children().front()->Attributes()) out.push_back(value);
    return out;
}
std::vector<platform::NodePtr> Objects(const platform::NodePtr& event, const std::string& key) {
    platform::NodePtr child = event ? event->Child(key) : nullptr;
    if (!child || child->Children().empty()) return {};
    return child->Children().front()->Children();
}

// A copy of the shipped data whose screens each have a recording `ui_windows`, plus a slot screen
// with a recording `level` and the loader that a reconnect passes through.
void CopyDataWithTestScreens(const std::string& folder) {
    std::filesystem::copy(kData, folder, std::filesystem::copy_options::recursive);
    const std::string file = folder + "/data/animations/screens.xml";
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    std::string screens = text.str();
    const std::string windows = "<GameScript Name=\"ui_windows\" Source=\"integration/ui_windows\"/>";
    for (std::size_t at = screens.find("</AnimationScreen>"); at != std::string::npos;
         at = screens.find("</AnimationScreen>", at + windows.size() + 1)) {
        screens.insert(at, windows);
    }
    const std::string extra =
        "<AnimationScreen Name=\"slot_1\" ResourceGroups=\"lobby\">" + windows +
        "<GameScript Name=\"level\" Source=\"integration/level\"/></AnimationScreen>"
        "<AnimationScreen Name=\"loader\" ResourceGroups=\"loading\">" + windows + "</AnimationScreen>";
    screens.insert(screens.find("</Screens>"), extra);
    in.close();
    std::ofstream(file, std::ios::trunc) << screens;
}

class OnlineIntegration : public StandInWorld {
protected:
    OnlineIntegration() {
        CopyDataWithTestScreens(data.path());
        StartClient([this] {
            using Element = const platform::NodePtr&;
            app->resolver().RegisterNative("integration/ui_windows", [this](Element, const script::Value&) {
                auto windows = std::make_shared<RecordingScript>(ui_calls);
                this->windows = windows;
                return windows;
            });
            app->resolver().RegisterNative("integration/level", [this](Element, const script::Value&) {
                return std::make_shared<RecordingLevel>(level_calls);
            });
        });
    }
    ~OnlineIntegration() override { StopClient(); }

    std::size_t Alerts() const {
        std::size_t n = 0;
        for (const auto& call : ui_calls) n += call.rfind("ShowAlertWindow", 0) == 0;
        return n;
    }
    std::string Localized(const std::string& key) { return app->localization().GetLocalizedString(key); }
    std::size_t LevelCalls(const std::string& op) const {
        std::size_t n = 0;
        for (const auto& call : level_calls) n += call.op == op;
        return n;
    }
    const RecordingLevel::Call* LastLevelCall(const std::string& op) const {
        for (auto it = level_calls.rbegin(); it != level_calls.rend(); ++it)
            if (it->op == op) return &*it;
        return nullptr;
    }
    platform::NodePtr LastEvent(const std::string& op) const {
        const RecordingLevel::Call* call = LastLevelCall(op);
        return call ? call->event : nullptr;
    }
    devserver::Player* Guest() {
        for (const auto& request : server->received())
            if (request.event == "user.authenticate")
                return server->FindPlayer(json::parse(request.json).value("loginId", ""));
        return nullptr;
    }

    // The start screen's guest login, up to the lobby.
    void LogIn() {
        Until([&] { return ScreenName() == "lobby"; }, "the lobby after the guest login");
    }
    void Spin(std::vector<int> stops) {
        const std::size_t before = LevelCalls("OnSlotSpinResponse");
        server->ForceNextStops(std::move(stops));
        Lua(R"(VornConnectionSendMessage(1, {event = "slot.spin", slotId = 1, betId = 1, lines = 20}))");
        Until([&] { return LevelCalls("OnSlotSpinResponse") > before; }, "the spin answer at the level script");
    }

    // What the recording scripts saw; they write here while the application lives.
    std::vector<std::string> ui_calls;
    std::vector<RecordingLevel::Call> level_calls;
    std::weak_ptr<RecordingScript> windows;   // the `ui_windows` of the latest screen
};

// The guest login through the socket authenticates, answers every stored request and leaves the
// lobby set-up readable through the getters; slot entry, a line win and a free-spin series follow.
TEST_F(OnlineIntegration, GuestLoginSlotEntryAndSpins) {
    LogIn();
    EXPECT_TRUE(connection().IsConnected());
    EXPECT_FALSE(connection().IsAuthenticating());
    EXPECT_TRUE(connection().IsAllStoredMessagesLoaded());
    EXPECT_THAT(StoredIds(), ElementsAre("lobby.init", "user.authenticate"));
    devserver::Player* guest = Guest();
    ASSERT_NE(guest, nullptr) << "the server saw no login";

    script::Values setup = engine.RunString(R"(
        local bets, slots = GetBets(), GetSlots()
        return GetUserLevel().id, GetUserMoney(), #bets, bets[1].id, bets[1].money, #slots, slots[1].id, GetUserId()
    )", "=getters");
    ASSERT_EQ(setup.size(), 8u);
    EXPECT_EQ(Num(setup[0]), guest->level);
    EXPECT_EQ(Num(setup[1]), static_cast<double>(guest->money));
    const auto& bets = server->slots().front().bets;
    EXPECT_EQ(Num(setup[2]), static_cast<double>(bets.size()));
    EXPECT_EQ(Num(setup[3]), bets.front().id);
    EXPECT_EQ(Num(setup[4]), static_cast<double>(bets.front().money));
    EXPECT_EQ(Num(setup[5]), 1);
    EXPECT_EQ(Num(setup[6]), server->slots().front().id);
    EXPECT_EQ(Num(setup[7]), guest->user_id);

    // A new player has no tutorial step: the slot entry's hooks put a ping and the step first.
    server->ClearReceived();
    EnterSlot();
    EXPECT_THAT(server->ReceivedEvents(), ElementsAre("user.ping", "tutorial.complete", "slot.init"));
    EXPECT_THAT(StoredIds(), ElementsAre("lobby.init", "user.authenticate", "slot.init"));
    EXPECT_EQ(Field(connection().GetStoredResponse("slot.init"), "event"), "slot.init");
    EXPECT_TRUE(Lua("return VornConnectionGetStoredResponse('slot.init') ~= nil").AsBool());
    EXPECT_TRUE(guest->current_slot == 1);

    // Payline 1 with five gold bars.
    Spin({0, 0, 0, 0, 0});
    const platform::NodePtr line_win = LastEvent("OnSlotSpinResponse");
    EXPECT_THAT(Scalars(line_win, "reels"), ElementsAre("0", "0", "0", "0", "0"));
    EXPECT_EQ(Field(line_win, "totalPayout"), "25000");
    ASSERT_EQ(Objects(line_win, "wins").size(), 1u);
    EXPECT_EQ(Field(Objects(line_win, "wins")[0], "line"), "1");
    EXPECT_EQ(Field(Objects(line_win, "wins")[0], "payout"), "25000");

    // Three scatters start ten free spins; each later spin counts down, the last is followed by
    // the series' count and payout (forced to pay nothing; the starting spin's win is not in it).
    Spin({10, 0, 10, 0, 10});
    const platform::NodePtr scatter = LastEvent("OnSlotSpinResponse");
    EXPECT_EQ(Field(scatter, "freeSpins"), "10");
    EXPECT_EQ(Field(scatter, "totalPayout"), "4000");
    std::vector<std::string> countdown;
    for (int i = 0; i < 10 && !HasFailure(); ++i) {
        EXPECT_EQ(LevelCalls("OnFreeSpinsGain"), 0u) << "the series ended after " << i << " free spins";
        Spin({3, 3, 3, 3, 3});
        countdown.push_back(Field(LastEvent("OnSlotSpinResponse"), "freeSpins"));
    }
    EXPECT_THAT(countdown, ElementsAre("9", "8", "7", "6", "5", "4", "3", "2", "1", "0"));
    Until([&] { return LevelCalls("OnFreeSpinsGain") == 1; }, "slot.fsgain at the level script");
    if (const RecordingLevel::Call* gain = LastLevelCall("OnFreeSpinsGain")) {
        EXPECT_EQ(Field(gain->event, "count"), "10");
        EXPECT_EQ(Field(gain->event, "payout"), "0");
    }
}

// The link drops mid-spin in the slot: the client reconnects without an alert, sends the stored
// login 2 s and "slot.init" 3 s after the reconnect through their hooks, and once both are
// answered runs the slot entry's handler, which re-enters the slot.
TEST_F(OnlineIntegration, LinkDroppedInTheSlotReconnectsAndReplays) {
    LogIn();
    EnterSlot();
    ui_calls.clear();
    server->DropLinkOnNextSpin();
    Lua(R"(VornConnectionSendMessage(1, {event = "slot.spin", slotId = 1, betId = 1, lines = 20}))");
    log.Expect("VornConnection error 0: Connection closed by peer");
    log.Expect("Connection error code Generic");

    Until([&] { return server->link_count() == 0; }, "the server closing the link");
    const std::size_t logins = Received("user.authenticate"), entries = Received("slot.init");
    Until([&] { return server->link_count() == 1; }, "the client connecting again");
    const double reconnected_at = clock.Now();
    EXPECT_TRUE(connection().IsReconnecting());
    EXPECT_FALSE(module->session().fields().current_slot_id) << "the reconnect clears the session";

    double login_at = -1, entry_at = -1;
    Until([&] {
        if (login_at < 0 && Received("user.authenticate") > logins) login_at = clock.Now();
        if (entry_at < 0 && Received("slot.init") > entries) entry_at = clock.Now();
        return entry_at >= 0;
    }, "the stored slot.init sent again");
    EXPECT_NEAR(login_at - reconnected_at, 2.0, 0.1);
    EXPECT_NEAR(entry_at - reconnected_at, 3.0, 0.1);
    // The slot entry's hook ran again: it is what sets the current slot.
    EXPECT_EQ(module->session().fields().current_slot_id, std::optional<std::int64_t>(1));

    Until([&] { return !connection().IsReconnecting() && ScreenName() == "slot_1"; }, "back in the slot");
    EXPECT_EQ(Num(Lua("return slot_handler_runs or 0")), 1);
    EXPECT_TRUE(AllAnswered());
    EXPECT_THAT(StoredIds(), ElementsAre("lobby.init", "user.authenticate", "slot.init"));
    EXPECT_EQ(Alerts(), 0u) << ::testing::PrintToString(ui_calls);
    // The client plays on with the new link.
    Spin({0, 0, 0, 0, 0});
    EXPECT_EQ(Field(LastEvent("OnSlotSpinResponse"), "totalPayout"), "25000");
}

// When the silent reconnect cannot connect either, the second error shows the RECONNECT alert;
// its OK pops the stored list to the login and reconnects with it once the server is back.
TEST_F(OnlineIntegration, SecondErrorBeforeAnyConnectionShowsTheReconnectAlert) {
    LogIn();
    EnterSlot();
    ui_calls.clear();
    const int port = server->port();
    server->Stop();
    log.Expect("VornConnection error 0");
    log.Expect("Connection error code Generic");

    std::shared_ptr<RecordingScript> shown;
    Until([&] {
        shown = windows.lock();
        return shown && shown->alert_shown && shown->on_ok && ScreenName() == "loader";
    }, "a RECONNECT alert on the loader");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->alert_type, script::Value("error"));
    EXPECT_THAT(ui_calls.back(), HasSubstr(Localized("RECONNECT")));
    EXPECT_THAT(ui_calls.back(), HasSubstr(Localized("CONNECTION_ERROR")));
    EXPECT_FALSE(connection().IsReconnecting());

    devserver::DevServerOptions options;
    options.port = port;
    options.slots.push_back(devserver::LoadSlotData(kData + "/slots/gold_rush/slot.json"));
    server = std::make_unique<devserver::DevServer>(std::move(options));
    server->Start();
    shown->PressOk();
    Until([&] { return AllAnswered() && !connection().IsReconnecting(); }, "the login answered after RECONNECT");
    EXPECT_THAT(StoredIds(), ElementsAre("lobby.init", "user.authenticate"));
    EXPECT_EQ(Received("user.authenticate"), 1u);
    EXPECT_EQ(Received("slot.init"), 0u) << "the slot entry was popped by the RECONNECT";
}

// A second error before any connection puts up exactly one RECONNECT alert, on the screen the
// failed reconnect switched to: the re-sends of the dead reconnect are stopped (each would fail into
// the dead link and raise one more alert), and the alert waits until the switch is done.
TEST_F(OnlineIntegration, SecondErrorBeforeAnyConnectionShowsOneAlert) {
    LogIn();
    EnterSlot();
    ui_calls.clear();
    server->Stop();
    log.Expect("VornConnection error 0");
    log.Expect("Connection error code Generic");
    Wait(5);
    EXPECT_EQ(Alerts(), 1u) << ::testing::PrintToString(ui_calls);
    auto shown = windows.lock();
    EXPECT_TRUE(shown && shown->alert_shown) << "the alert is up on the current screen";
}

// The server errors 109, 115 and 138 forget the slot and lead back to the lobby without an alert.
TEST_F(OnlineIntegration, ServerErrorsLeadBackToTheLobby) {
    struct Case {
        int error_id;
        const char* request;
        const char* send;   // Lua, from the slot screen
    };
    const Case cases[] = {
        {devserver::kErrorSlotNotEntered, "slot.spin",
         R"(VornConnectionSendMessage(1, {event = "slot.spin", slotId = 1, betId = 1, lines = 20}))"},
        {devserver::kErrorBonusNotActive, "bonus.pick",
         R"(VornConnectionSendMessage(1, {event = "bonus.pick", slotId = 1}))"},
        {devserver::kErrorSlotLevelTooHigh, "slot.init",
         R"(VornConnectionSendStoredMessage("slot.init", 1, {event = "slot.init", slotId = 1}, nil))"},
    };
    LogIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error_id);
        EnterSlot();
        ui_calls.clear();
        server->FailNextRequest(c.error_id, c.request);
        Lua(c.send);
        Until([&] { return ScreenName() == "lobby"; }, "the lobby after the error");
        Wait(1.5);   // past the moment another error's alert would show
        EXPECT_EQ(ScreenName(), "lobby");
        EXPECT_EQ(Alerts(), 0u) << ::testing::PrintToString(ui_calls);
        EXPECT_FALSE(module->session().fields().current_slot_id);
        EXPECT_THAT(StoredIds(), ElementsAre("lobby.init", "user.authenticate"));
        EXPECT_TRUE(connection().IsConnected());
    }
}

// A login refused while the server is being updated shows the five update lines in a plain alert;
// 5 s later the stored login leaves again, and its answer lets the start screen open the lobby.
TEST_F(OnlineIntegration, RefusedLoginShowsItsAlertAndSendsTheLoginAgain) {
    server->RefuseNextLogin(1);
    Until([&] { return Alerts() == 1; }, "the alert of the refused login");
    auto windows_now = windows.lock();
    ASSERT_TRUE(windows_now);
    EXPECT_TRUE(windows_now->alert_type.IsNone()) << "a plain alert, not an error alert";
    std::string lines;
    for (int i = 1; i <= 5; ++i)
        lines += (i > 1 ? "/" : "") + Localized("SERVER_UPDATING_ERROR_LINE" + std::to_string(i));
    EXPECT_THAT(ui_calls.back(), HasSubstr("[" + lines + "]"));
    EXPECT_EQ(ScreenName(), "main_menu");
    EXPECT_EQ(Received("user.authenticate"), 1u);

    const double refused_at = clock.Now();
    Until([&] { return Received("user.authenticate") == 2; }, "the login sent again");
    EXPECT_NEAR(clock.Now() - refused_at, 5.0, 0.1);
    LogIn();
    EXPECT_TRUE(AllAnswered());
}

}  // namespace
}  // namespace vellory::testing
