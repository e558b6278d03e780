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

#include "app/scripted_presses.h"
#include "core/application.h"
#include "core/screen/screen.h"
#include "core/screen/screen_scripts.h"
#include "core/shell/shell.h"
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
        script::Values args;
    };
    explicit RecordingLevel(std::vector<Call>& calls) : calls_(calls) {}
    void DeclareOperations(Operations& ops) override {
        for (const char* op : {"OnSlotSpinResponse", "OnFreeSpinsGain", "OnAllStoredMessagesReceived",
                               "OnBonusPickResponse", "OnBonusMoneyResponse", "ResetAutoSpins",
                               "SetOpponentLoadingProgress", "OnBattleStart", "OnBattleInfoUpdated", "OnBattleResult",
                               "OnBattleInterrupt", "OnBattleInvite"}) {
            ops.Add(op, [this, op](const script::Values& args) {
                const bool has_event = !args.empty() && args[0].kind() == script::Value::Kind::Node;
                calls_.push_back({op, has_event ? args[0].AsNode() : nullptr, args});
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
        "<AnimationScreen Name=\"loader\" ResourceGroups=\"loading\">" + windows + "</AnimationScreen>"
        "<AnimationScreen Name=\"loader_battles\" ResourceGroups=\"loading\">" + windows + "</AnimationScreen>";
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
        // The player taps the start button once its intro has played.
        start_press.emplace(*app, std::vector<ScriptedPress>{{"start_button", 1.5}});
    }
    ~OnlineIntegration() override {
        start_press.reset();
        StopClient();
    }
    std::optional<ScriptedPresses> start_press;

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
// the dead link and raise one more alert). The alert shows at the error; a switch that takes it
// brings the same alert back on the next screen, and only that.
TEST_F(OnlineIntegration, SecondErrorBeforeAnyConnectionShowsOneAlert) {
    LogIn();
    EnterSlot();
    ui_calls.clear();
    server->Stop();
    log.Expect("VornConnection error 0");
    log.Expect("Connection error code Generic");
    Wait(5);
    ASSERT_GE(Alerts(), 1u);
    std::size_t again = 0;
    for (const std::string& line : log.Lines()) again += line.rfind("Alert shown again on screen", 0) == 0;
    EXPECT_EQ(Alerts(), 1u + again) << ::testing::PrintToString(ui_calls);
    for (const std::string& call : ui_calls)
        if (call.rfind("ShowAlertWindow", 0) == 0) EXPECT_EQ(call, ui_calls.back());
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

// The battle-level calls in order, each as "Op(arg, ...)" with its positional arguments.
std::vector<std::string> BattleCalls(const std::vector<RecordingLevel::Call>& calls) {
    std::vector<std::string> out;
    for (const auto& call : calls) {
        if (call.op.find("Battle") == std::string::npos && call.op != "SetOpponentLoadingProgress") continue;
        std::string line = call.op + "(";
        for (std::size_t i = 0; i < call.args.size(); ++i) {
            const script::Value& v = call.args[i];
            line += i ? ", " : "";
            if (v.kind() == script::Value::Kind::Node) line += "node " + Field(v.AsNode(), "event");
            else if (v.kind() == script::Value::Kind::Boolean) line += v.AsBool() ? "true" : "false";
            else if (v.IsNumber()) line += std::to_string(static_cast<long long>(Num(v)));
            else line += v.KindName();
        }
        out.push_back(line + ")");
    }
    return out;
}

// A battle from the search to the result against the rival the stand-in plays: the dialogs hear
// of the found opponent, the level script of the opponent's loading, the start, each score and
// the result, in this order and with their documented arguments.
TEST_F(OnlineIntegration, BattleFromSearchToResult) {
    connection().SetVornPort("Dev");   // a development build takes the stand-in's loopback address
    LogIn();
    ui_calls.clear();
    Lua(R"(VornConnectionSendMessage(1, {event = "battle.search", modeId = 1, slotId = 1}))");
    Until([&] { return !ui_calls.empty(); }, "the found opponent at the dialogs");
    EXPECT_THAT(ui_calls, ElementsAre(HasSubstr("OnBattleSearchSucceeded")));
    EXPECT_FALSE(connection().pre_send_hooks().active_battle_search_id());
    EXPECT_THAT(server->ReceivedEvents(), ::testing::IsSupersetOf({"user.ping", "battle.search"}));
    // The rival's relative photo is joined to the payment host with one slash.
    EXPECT_EQ(Lua("return ApplicationDataGet('BattlePlayersInfo').opponent.photo"),
              script::Value("http://127.0.0.1:" + std::to_string(server->port()) + "/avatars/rita.png"));
    EXPECT_EQ(Num(Lua("return ApplicationDataGet('BattlePlayersInfo').you.user_id")), Guest()->user_id);

    // What the search dialog and the battle loader do next: the battle is active, the slot entered.
    Lua("ApplicationDataSet('IsBattleActive', true)");
    EnterSlot();
    EXPECT_EQ(json::parse(server->received().back().json).value("gameType", 0), 2);
    Lua(R"(VornConnectionSendMessage(1, {event = "battle.loading", progress = 90}))");
    Until([&] { return LevelCalls("SetOpponentLoadingProgress") == 1; }, "the rival's loading progress");
    Lua(R"(VornConnectionSendMessage(1, {event = "battle.ready"}))");
    Until([&] { return LevelCalls("OnBattleStart") == 1; }, "the battle start");
    Spin({0, 0, 0, 0, 0});   // 25,000 won: more than the rival can make in three spins
    Spin({3, 3, 3, 3, 3});
    Spin({3, 3, 3, 3, 3});
    Until([&] { return LevelCalls("OnBattleResult") == 1; }, "the battle result");
    EXPECT_THAT(BattleCalls(level_calls),
                ElementsAre("SetOpponentLoadingProgress(1)", "OnBattleStart()", "OnBattleInfoUpdated(node battle.info)",
                            "OnBattleInfoUpdated(node battle.info)", "OnBattleInfoUpdated(node battle.info)",
                            "OnBattleResult(0, 20000, 10, false)"));   // 0: won
    EXPECT_EQ(Field(LastEvent("OnBattleInfoUpdated"), "event"), "battle.info");
    EXPECT_EQ(Objects(LastEvent("OnBattleInfoUpdated"), "users").size(), 2u);
    EXPECT_THAT(ui_calls, ElementsAre(HasSubstr("OnBattleSearchSucceeded")));
}

// An invitation in a battle reaches the level script and its withdrawal the dialogs; the rival
// leaving while the battle's machine is being entered drops that entry and swallows the server's
// error about it once, logged with the entry it stood for.
TEST_F(OnlineIntegration, InviteCancelAndInterrupt) {
    LogIn();
    Lua("ApplicationDataSet('IsBattleActive', true)");
    EnterSlot();
    ui_calls.clear();
    server->SendInvite(2);
    server->CancelInvite();
    Until([&] { return LevelCalls("OnBattleInvite") == 1 && !ui_calls.empty(); }, "the invitation and its withdrawal");
    EXPECT_THAT(ui_calls, ElementsAre("OnBattleInviteCanceled 900001"));
    EXPECT_EQ(Num(LastLevelCall("OnBattleInvite")->args.at(0)[script::Value("mode_id")]), 2);

    server->HoldAnswers(true);
    const std::size_t entries = Received("slot.init");
    Lua(R"(VornConnectionSendStoredMessage("slot.init", 1, {event = "slot.init", slotId = 1}, nil))");
    Until([&] { return Received("slot.init") > entries; }, "the held slot entry at the server");
    server->HoldAnswers(false);
    server->InterruptBattle();
    Until([&] { return LevelCalls("OnBattleInterrupt") == 1; }, "the interrupt at the level script");
    EXPECT_THAT(StoredIds(), ElementsAre("lobby.init", "user.authenticate", "slot.init"));
    EXPECT_FALSE(module->session().fields().current_slot_id);
    EXPECT_EQ(module->session().fields().ignored_errors, std::set<std::string>{"145"});
    EXPECT_EQ(Lua("return ApplicationDataGet('BattleInterrupted')"), script::Value(true));

    // The request's fields come in the order of its Lua table.
    log.Expect(R"(ERROR 145 ignored; pending request: {)");
    server->Push(json::array({json{{"event", "error"}, {"errorId", "145"}}}));
    Wait(1.5);
    EXPECT_TRUE(module->session().fields().ignored_errors.empty());
    EXPECT_TRUE(log.Contains(R"("event":"slot.init")") && log.Contains(R"("gameType":2)"));
    EXPECT_EQ(Alerts(), 0u) << ::testing::PrintToString(ui_calls);
}

// Every request the client sends is answered in time: none runs into the receive time-out (only
// "battle.search", "battle.interrupt" and "tutorial.complete" go unanswered, each behind a ping).
TEST_F(OnlineIntegration, EveryRequestIsAnsweredInTime) {
    LogIn();
    EnterSlot();
    const char* requests[] = {
        R"({event = "slot.spin", slotId = 1, betId = 1, lines = 20})",
        R"({event = "double.init", slotId = 1})", R"({event = "double.try", slotId = 1})",
        R"({event = "double.exit", slotId = 1})", R"({event = "debug.freeSpin", slotId = 1, freeSpinsCount = 0})",
        R"({event = "battle.search", modeId = 1, slotId = 1})", R"({event = "battle.loading", progress = 50})",
        R"({event = "battle.ready"})", R"({event = "battle.cancelinvite", userId = 900001})",
        R"({event = "battle.interrupt"})", R"({event = "tutorial.complete", step = 2})",
        R"({event = "powerup.buy", id = 1, count = 1})", R"({event = "achievement.select", id = 2, checked = true})",
        R"({event = "payment.check"})", R"({event = "promo.check", id = 1})", R"({event = "share.post", type = 1})",
        R"({event = "user.invite", request_id = "r", referrer_id = "a_R"})", R"({event = "user.details", userId = 1})",
        R"({event = "user.profile", userId = 1})", R"({event = "user.achievements", userId = 1})",
        R"({event = "gifts.sent", friendsId = {"f1"}, giftType = 1})", R"({event = "gifts.take", giftId = "g"})",
        R"({event = "prize.collect", id = 1})", R"({event = "slots.vote", slotId = 1, stars = 5})",
        R"({event = "bonus.collect", type = 3, isCollect = true})", R"({event = "migration.complete"})",
        R"({event = "slot.exit", slotId = 1})", R"({event = "bonus.init", slotId = 1})",
        R"({event = "bonus.pick", slotId = 1})", R"({event = "bonus.money", slotId = 1})",
        R"({event = "bonus.exit", slotId = 1})",
    };
    for (const char* request : requests) {
        SCOPED_TRACE(request);
        const std::size_t before = server->received().size();
        Lua(std::string("VornConnectionSendMessage(1, ") + request + ")");
        Until([&] { return server->received().size() > before; }, "the request at the server");
        Wait(0.2);
        Turn(31);   // past the receive time-out
        Turn();
        EXPECT_TRUE(connection().IsConnected());
        if (HasFailure()) break;
    }
    EXPECT_FALSE(log.Contains("Receive timed out"));
}

// What the stand-in sends at login and on its own reaches the session and the application data:
// offers, friends, the daily top, the grant with its time, a promotion added and removed, a happy
// time, prizes, an achievement and a place parked for a later screen, a received gift.
TEST_F(OnlineIntegration, ServerPushedEventsReachTheSession) {
    LogIn();
    EXPECT_EQ(Num(Lua("return #GetBattles()")), 1);
    EXPECT_EQ(Num(Lua("return #GetBattles()[1].modes")), 3);
    EXPECT_EQ(Num(Lua("return GetFriends()[2].user_id")), devserver::kRivalUserId);
    EXPECT_EQ(Num(Lua("return GetTopDailyPlayers()[1].level")), Guest()->level);
    EXPECT_EQ(Num(Lua("return GetGrantLevel()")), 1);
    EXPECT_NEAR(Num(Lua("return GetGrantTime() - game.main_timer.GetTime()")), 3600, 60);
    EXPECT_EQ(Num(Lua("return #GetPowerupsStore()")), 1);

    server->PushPromotion(7, 28, 600, 1);
    server->PushPromotion(8, 26, 300);
    Until([&] { return module->session().fields().promo_actions.size() == 2; }, "two promotions");
    EXPECT_EQ(Num(Lua("return #GetHappyTimePromoActions()")), 1);
    server->RemovePromotion(8);
    server->GivePrize(0, 3, 50000, 0);
    server->CompleteAchievement(4, 1);
    server->ReachPlace(2, 1);
    server->ReceiveGift();
    Until([&] { return module->session().fields().prizes.size() == 1 && !app->app_data().Get(GIFTS_EVENT).IsNone() &&
                       module->session().fields().promo_actions.size() == 1; },
          "the prize, the gift and the removal");
    Until([&] { return app->app_data().Get(PENDING_TOP_NOTIFICATIONS_EVENTS).IsTable(); }, "the parked place");
    EXPECT_EQ(Num(Lua("return GetPrizes()[1].place")), 3);
    EXPECT_EQ(Lua("return ApplicationDataGet('PendingAchievementsCompleteEvents')[1].data.group_id"), script::Value(1));
    EXPECT_EQ(Lua("return ApplicationDataGet('PendingTopNotificationsEvents')[1].place"), script::Value(2));
}

}  // namespace
}  // namespace vellory::testing
