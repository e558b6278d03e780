// tests/online/events_battle_test.cpp: the battle events against the session data, the
// application data and recording fakes of the screen scripts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/application.h"
#include "online/events_battle.h"
#include "tests/online/connection_world.h"
#include "tests/online/events_world.h"
#include "tests/support/expect_error.h"

namespace vellory::testing {
namespace {

using events::EventsWorld;

std::string Modes(int count) {
    std::string modes;
    for (int i = 1; i <= count; ++i)
        modes += Format(R"(%s{"id": %d, "time": 60, "betId": %d, "coinsFee": 500, "level": %d, "winType": %d, "winMoney": 9000})",
                        i > 1 ? "," : "", i, i, i * 2, i % 2);
    return "[" + modes + "]";
}

// The battle state that the parsers write, as one line.
std::string BattleSnapshot(online::Session& f, Application& app) {
    std::ostringstream o;
    o << f.battles_timeout << '|';
    for (const auto& b : f.battles) o << b->slot_id << ':' << b->modes.size() << ' ';
    o << '|' << f.ignored_errors.size() << '|' << f.current_slot_id.value_or(-1) << '|';
    for (auto key : {BATTLE_PLAYERS_INFO, BATTLE_INVITE_DATA, BATTLE_OPPONENT_LOADING_PROGRESS, BATTLE_INTERRUPTED})
        o << app.app_data().Get(key).KindName() << ' ';
    return o.str();
}

// Offers with fewer than three modes are left out with their log line; a fourth mode is not read.
TEST_F(EventsWorld, BattleOffersKeepThreeModes) {
    log.Expect("Battle with modes count 2 ignored");
    Deliver("[{\"event\": \"battle.init\", \"timeout\": 45, \"battles\": [{\"slotId\": 1, \"modes\": " + Modes(2) +
            "}, {\"slotId\": 2, \"modes\": " + Modes(4) + "}]}]");
    EXPECT_EQ(Lua("#GetBattles()"), 1);
    EXPECT_EQ(Lua("GetBattles()[1].slot_id"), 2);
    EXPECT_EQ(Lua("#GetBattles()[1].modes"), 3);
    EXPECT_EQ(Lua("GetBattles()[1].modes[3].level"), 6);
    EXPECT_EQ(Lua("GetBattles()[1].modes[2].win_type"), 0);
    EXPECT_EQ(Lua("GetBattles()[1].modes[1].coins_fee + GetBattles()[1].modes[1].win_money"), 9500);
    EXPECT_EQ(Lua("GetBattlesTimeout()"), 45);

    // A second offer list replaces the first; a missing timeout is 0.
    Deliver("[{\"event\": \"battle.init\", \"battles\": []}]");
    EXPECT_EQ(Lua("#GetBattles()"), 0);
    EXPECT_EQ(Lua("GetBattlesTimeout()"), 0);
}

const events::Malformed kMalformedBattle[] = {
    {R"({"event": "battle.init", "timeout": 5})", "Field 'battles' not found in 'battle.init'"},
    {R"({"event": "battle.init", "timeout": "soon", "battles": []})", "Field 'timeout' of 'battle.init' is not a number: 'soon'"},
    {R"({"event": "battle.init", "battles": [{"slotId": 1, "modes": [{"id": 1, "betId": 1, "level": 1, "winType": 0},
        {"id": 2, "betId": 1, "level": 1, "winType": 0}, {"id": 3, "betId": 1, "level": 1}]}]})",
     "Field 'winType' not found in 'battle.init.battles[1].modes[3]'"},
    {R"({"event": "battle.invite", "opponent": {"userId": 5}})", "Field 'modeId' not found in 'battle.invite'"},
    {R"({"event": "battle.invite", "modeId": 2, "opponent": {"level": 3}})", "Field 'userId' not found in 'battle.invite.opponent'"},
    {R"({"event": "battle.loading", "progress": "half"})", "Field 'progress' of 'battle.loading' is not a number: 'half'"},
    {R"({"event": "battle.result", "status": 1, "money": "lots"})", "Field 'money' of 'battle.result' is not a number: 'lots'"},
    {R"({"event": "battle.cancelinvite", "userId": 1.5})", "Field 'userId' of 'battle.cancelinvite' is not a whole number: '1.5'"},
};

// A malformed battle event raises its message, leaves the battle state as it was and tells no script.
TEST_F(EventsWorld, MalformedBattleEventsChangeNothing) {
    Deliver("[{\"event\": \"battle.init\", \"timeout\": 30, \"battles\": [{\"slotId\": 7, \"modes\": " + Modes(3) + "}]}]");
    ShowScreen("lobby", {{"level", {"OnBattleInvite", "SetOpponentLoadingProgress", "OnBattleResult"}},
                         {"lobby", {"OnBattleInvite"}},
                         {"ui_windows", {"OnBattleInviteCanceled"}}});
    ExpectEachMalformed(kMalformedBattle, [&] { return BattleSnapshot(fields(), *app); });
}

// An invitation goes to the first of the level script, the lobby, the loader's parking place;
// off the lobby outside a battle it is dropped unread.
TEST_F(EventsWorld, BattleInviteGoesToTheFirstThatCanShowIt) {
    const std::string invite = R"([{"event": "battle.invite", "modeId": 2,
        "opponent": {"userId": 77, "firstName": "Ann", "photo": "http://x/a.png", "rating": 12}}])";
    struct Case {
        const char* name;
        const char* screen;
        bool battle_active;
        std::map<std::string, std::vector<std::string>> scripts;
        std::vector<std::string> expected;
        bool parked;
    };
    const Case cases[] = {
        {"lobby screen, lobby script", "lobby", false, {{"lobby", {"OnBattleInvite"}}}, {"lobby.OnBattleInvite(table)"}, false},
        {"level script first", "lobby", false, {{"level", {"OnBattleInvite"}}, {"lobby", {"OnBattleInvite"}}},
         {"level.OnBattleInvite(table)"}, false},
        {"slot machine outside a battle", "slot", false, {{"level", {"OnBattleInvite"}}}, {}, false},
        {"slot screen in a battle without takers", "slot", true, {{"level", {}}}, {}, false},
        {"loader during a battle", "loader", true, {{"level", {"SetProgress"}}}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app->app_data().Set(IS_BATTLE_ACTIVE, c.battle_active ? script::Value(true) : script::Value());
        app->app_data().Set(BATTLE_INVITE_DATA, script::Value());
        ShowScreen(c.screen, c.scripts);
        calls.clear();
        Deliver(invite);
        EXPECT_EQ(calls, c.expected);
        EXPECT_EQ(app->app_data().Get(BATTLE_INVITE_DATA).IsTable(), c.parked);
    }
    // The record as documented, opponent fields with their defaults.
    engine.RunString("invite = ApplicationDataGet('BattleInviteData')", "=t");
    EXPECT_EQ(Lua("invite.mode_id"), 2);
    EXPECT_EQ(Lua("invite.opponent.user_id"), 77);
    EXPECT_EQ(Lua("invite.opponent.level"), 1);
    EXPECT_EQ(Lua("invite.opponent.rating"), 12);
    EXPECT_EQ(Lua("invite.opponent.last_name"), "");
}

// The opponent's progress, the start, the scores, the result and a refused invitation reach the
// scripts with their documented arguments; without the operations only the data changes.
TEST_F(EventsWorld, BattleRunReachesTheLevelScript) {
    ShowScreen("slot_1", {{"level", {"SetOpponentLoadingProgress", "OnBattleStart", "OnBattleInfoUpdated", "OnBattleResult",
                                     "OnBattleInterrupt"}},
                          {"ui_windows", {"OnBattleInviteCanceled"}}});
    Deliver(R"([{"event": "battle.loading", "progress": 40}, {"event": "battle.start"},
                {"event": "battle.info", "users": [{"userId": 1, "money": 500}]},
                {"event": "battle.result", "status": 1, "money": 20000, "rating": 3, "interrupted": "true"},
                {"event": "battle.result"}, {"event": "battle.cancelinvite", "userId": 9}, {"event": "battle.cancelinvite"},
                {"event": "battle.interrupt"}])");
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "level.SetOpponentLoadingProgress(0.4)", "level.OnBattleStart()",
                         "level.OnBattleInfoUpdated(node battle.info)", "level.OnBattleResult(1, 20000, 3, boolean)",
                         "level.OnBattleResult(0, 0, 0, boolean)", "ui_windows.OnBattleInviteCanceled(9)",
                         "ui_windows.OnBattleInviteCanceled(0)", "level.OnBattleInterrupt()"}));
    EXPECT_EQ(recorders["level"]->last_args["OnBattleResult"].at(3), false);
    EXPECT_EQ(app->app_data().Get(BATTLE_OPPONENT_LOADING_PROGRESS), 0.4);
    EXPECT_EQ(app->app_data().Get(BATTLE_INTERRUPTED), true);
    // No machine was being entered: the ignored errors stay as they were.
    EXPECT_TRUE(fields().ignored_errors.empty());

    ShowScreen("slot_1", {{"level", {}}});
    calls.clear();
    Deliver(R"([{"event": "battle.loading"}, {"event": "battle.start"}, {"event": "battle.result", "status": 2}])");
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(app->app_data().Get(BATTLE_OPPONENT_LOADING_PROGRESS), 0);
}

// Regression: a relative photo was glued to the host without a separator.
TEST(BattlePhoto, JoinsRelativePathsWithOneSlash) {
    const std::optional<std::string> host = "https://host";
    struct Case {
        const char* photo;
        std::optional<std::string> server;
        const char* shown;
    };
    const Case cases[] = {
        {"a.png", host, "https://host/a.png"},
        {"/img/a.png", host, "https://host/img/a.png"},
        {"a.png", std::string("http://a/"), "http://a/a.png"},
        {"/a.png", std::string("http://a/"), "http://a/a.png"},
        {"http://cdn/a.png", host, "http://cdn/a.png"},
        {"https://cdn/a.png", host, "https://cdn/a.png"},
        {"", host, ""},
        {"a.png", std::nullopt, "a.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(online::BattlePhoto(c.photo, c.server), c.shown) << c.photo;
}

class BattleSearchTest : public ConnectionWorld {
protected:
    BattleSearchTest() {
        online::RegisterBattleEvents(*online);
        ConnectAndLogIn();
    }
    int Search() {
        connection->SendMessage(1, online::NewRequest("battle.search"));
        return *connection->pre_send_hooks().active_battle_search_id();
    }
    void Answer(const std::string& fields) {
        NativeMessage(1, "[{\"event\": \"battle.search\"" + fields + "}]");
        Step();
    }
};

// Only the answer that carries the pending search's guid is shown; every answer ends the search.
TEST_F(BattleSearchTest, OnlyThePendingSearchIsAnswered) {
    const int guid = Search();
    Answer(", \"guid\": " + std::to_string(guid % 10000 + 1) + ", \"status\": 2");
    EXPECT_FALSE(connection->pre_send_hooks().active_battle_search_id());
    Search();
    Answer(", \"status\": 2");   // no guid never matches
    Answer(", \"guid\": " + std::to_string(guid) + ", \"status\": 2");   // the search was given up
    EXPECT_TRUE(ui_calls.empty()) << ui_calls.front();

    const int pending = Search();
    Answer(", \"guid\": " + std::to_string(pending) + ", \"status\": 2");
    EXPECT_THAT(ui_calls, ::testing::ElementsAre("HideWindow",
                                                 "ShowAlertWindow ||fn||[BATTLES_LOCKED_ERROR_LINE1/BATTLES_LOCKED_ERROR_LINE2/"
                                                 "BATTLES_LOCKED_ERROR_LINE3/BATTLES_LOCKED_ERROR_LINE4/BATTLES_LOCKED_ERROR_LINE5]"));
    EXPECT_TRUE(app->app_data().Get(BATTLE_PLAYERS_INFO).IsNone());
}

// The opponent leaving while the battle's machine is being entered drops that stored entry with
// its answer and skips the server's next 145 once.
TEST_F(BattleSearchTest, InterruptDuringTheSlotEntryDropsIt) {
    auto entry = online::NewRequest("slot.init");
    (*entry)["slotId"] = 4;
    connection->SendStoredMessage("slot.init", 1, entry);
    ASSERT_EQ(session->fields().waiting_for_slot_init_response, true);
    NativeMessage(1, R"([{"event": "battle.interrupt"}])");
    Step();
    std::vector<std::string> ids;
    for (const auto& stored : connection->stored().entries()) ids.push_back(stored.message_id);
    EXPECT_THAT(ids, ::testing::Not(::testing::Contains("slot.init")));
    EXPECT_EQ(session->fields().ignored_errors, std::set<std::string>{"145"});
    EXPECT_FALSE(session->fields().current_slot_id);
    log.Expect(R"(ERROR 145 ignored; pending request: {"event":"slot.init","slotId":4)");
    NativeMessage(1, R"([{"event": "error", "errorId": "145"}])");
    Step(1.5);
    EXPECT_TRUE(ui_calls.empty());
}

}  // namespace
}  // namespace vellory::testing
