// tests/online/events_test.cpp: the login, lobby, player and slot events against the session data
// and recording fakes of the screen scripts.
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/screen/screen_scripts.h"
#include "online/analytics.h"
#include "online/event_reader.h"
#include "online/events_lobby.h"
#include "online/events_slot.h"
#include "online/online.h"
#include "online/session_data.h"
#include "platform/vfs.h"
#include "script/binder.h"
#include "tests/support/core_world.h"
#include "tests/online/events_world.h"
#include "tests/support/expect_error.h"

namespace vellory::testing {
namespace {

using events::EventsWorld;
using events::RecordingScript;

// Stands in for the analytics sink and keeps each logged event as text for the test to compare.
// The inherited constructor takes the online object, and the slot test hands the recorder to
// nothing else, so constructing it is enough for later deliveries to reach it. It must therefore
// exist before the first delivery that is to be counted.
class RecordingAnalytics : public online::Analytics {
public:
    using Analytics::Analytics;
    // An event becomes its name plus a suffix for each condition that holds: "SlotSpin" with the
    // network flag and no parameters is kept as "SlotSpin with network", and with parameters it
    // would end in " and params". The contents of the parameters are not kept, so a test can tell
    // only whether there were some.
    void LogFlurryEvent(std::string_view event, online::FlurryParams& params, bool add_social_network_info) override {
        events.push_back(std::string(event) + (add_social_network_info ? " with network" : "") +
                         (params.empty() ? "" : " and params"));
    }
    std::vector<std::string> events;
};

// The session fields that the parsers write, as one line: a parser that changed anything shows.
std::string Snapshot(online::Session& f, Application& app) {
    // Bars separate the fields so that neighbouring numbers cannot run together, and an absent
    // level or login server is written as -1 or "-" to differ from a stored value. Levels, lobby
    // bonuses and tutorials go in by count alone: an added or dropped entry shows, a changed one
    // does not.
    std::ostringstream o;
    o << f.user_id << '|' << f.user_money << '|' << f.user_diamonds << '|' << f.user_wagering << '|'
      << (f.user_level ? f.user_level->id : -1) << '|' << f.user_levels.size() << '|';
    for (const auto& bet : f.bets) o << bet->id << ':' << bet->money << ' ';
    o << '|' << f.grant_period << '|' << f.login_server.value_or("-") << '|' << f.lobby_bonuses.size() << '|'
      << f.tutorials.size() << '|';
    for (const auto& slot : f.slots) o << slot->id << ' ';
    // A missing wheel record and one without coins both read as 0, so a test that wants to see the
    // wheel being lost or replaced has to store some coins first.
    o << '|' << (f.wheel_data ? f.wheel_data->coins.size() : 0) << '|'
      << RecordingScript::Describe({app.app_data().Get(BONUS_GAME_MONEY)});
    return o.str();
}

// Builds a whole "user.level" message. The level text is joined in twice before formatting, so the
// four arguments fill two id and wagering pairs: LevelEvent(3) gives level 3 at 3000 and next
// level 4 at 4000. A placeholder added to the level text needs an argument for both halves.
std::string LevelEvent(int id) {
    const std::string level = R"({"id": %d, "wagering": %d, "maxBetId": 1, "bonus": {}, "megaBonus": {}, "superBonus": {}})";
    return Format(("[{\"event\": \"user.level\", \"levels\": {\"currentLevel\": " + level + ", \"nextLevel\": " + level +
                   "}}]")
                      .c_str(),
                  id, id * 1000, id + 1, (id + 1) * 1000);
}

// A whole lobby set-up lands in the getters, read the same from C++ and from Lua.
TEST_F(EventsWorld, LobbySetUpReadableThroughGetters) {
    // Starts empty, so a hook that is never called fails the comparison below instead of passing
    // unnoticed. Both hooks have to be set before the fixture is delivered, because they run
    // during the delivery.
    std::optional<std::string> payment_url;
    int authenticated = 0;
    session->hooks.on_payment_url_updated = [&](const std::optional<std::string>& url) { payment_url = url; };
    session->hooks.on_authenticated = [&](const platform::Node& event) {
        EXPECT_EQ(session->GetUserId(), 7001);   // the session fields come first
        EXPECT_EQ(online::EventName(event), "user.authenticate");
        ++authenticated;
    };
    DeliverFixture("lobby_setup.json");

    EXPECT_EQ(authenticated, 1);
    EXPECT_EQ(payment_url, "https://pay.vellory.invalid/api/v2/check");
    // The hook was given the address with its path, while the session keeps only scheme and host.
    // The platform depositor flag two lines down is unset, which is a third state beside true and
    // false.
    EXPECT_EQ(fields().login_server, "https://pay.vellory.invalid");
    EXPECT_EQ(session->IsDepositor(), true);
    EXPECT_EQ(session->IsPlatformDepositor(), std::nullopt);

    struct Read {
        const char* lua;
        script::Value expected;
    };
    // Lua lists count from 1, so GetSlots()[2] is slots[1] in C++. An absent value is expected as
    // an empty script::Value, and tutorial steps stay strings, "4" and not 4. The rawequal rows
    // require a getter to return the same Lua object on each call, so that scripts can compare
    // entries by identity.
    const Read reads[] = {
        {"GetUserId()", 7001},
        {"GetUserMoney()", 1234500},
        {"GetUserDiamonds()", 17},
        {"GetUserWagering()", 150000},
        {"IsDepositor()", true},
        {"IsPlatformDepositor()", script::Value()},
        {"GetUserLevel().id", 3},
        {"GetUserLevel().max_bet_id", 2},
        {"GetUserLevel().mega_bonus.diamonds", 2},
        {"GetUserLevel().super_bonus.coins", 0},
        {"GetNextUserLevel().wagering", 300000},
        {"GetNextUserLevel().super_bonus.diamonds", 5},
        {"#GetBets()", 3},
        {"GetBets()[3].money", 2500},
        {"GetGrantPeriod()", 14400},
        {"GetInstallBonus()", 2000},
        {"GetWelcomeBonus().coins", 50000},
        {"GetWelcomeBonus().diamonds", 0},
        {"#GetLobbyBonuses()", 1},   // the type-3 bonus needs the Google Play services
        {"GetTutorials()[2]", "4"},
        {"#GetSlots()", 2},
        {"GetSlots()[1].game_name", "Fruits"},
        {"GetSlots()[1].features[SLOT_FEATURE_BONUS_SPINS] and GetSlots()[1].features[1]", true},
        {"GetSlots()[1].features[2]", script::Value()},
        {"GetSlots()[1].voted", true},   // no isVote: voted
        {"GetSlots()[2].voted", false},
        {"GetSlots()[2].data_node ~= nil", true},
        {"rawequal(GetSlots()[2], GetSlots()[2])", true},
        {"rawequal(GetUserLevel(), GetUserLevel())", true},
    };
    for (const Read& read : reads) {
        SCOPED_TRACE(read.lua);
        EXPECT_EQ(Lua(read.lua), read.expected) << RecordingScript::Describe({Lua(read.lua)});
    }

    EXPECT_EQ(online::EventReader(fields().slots[1]->data_node, "slot").Integer("gameLevel"), 5);

    // A reader's mark is on the entry itself.
    engine.RunString("GetSlots()[2].voted = true", "=test");
    EXPECT_TRUE(fields().slots[1]->voted);

    // Regression: "lobby.init" appended its bets, so the login re-send doubled every step.
    Deliver(R"([{"event": "lobby.init", "loginServerUrl": "https://pay.vellory.invalid/c", "grantTime": 60,
                 "bets": [{"id": 1, "money": 100}, {"id": 2, "money": 500}, {"id": 3, "money": 2500}]}])");
    // The fixture already stored three bets, so appending the re-sent ones would give 6 here. The
    // new address ends in another path, yet the stored login server comes out the same because the
    // path is cut off.
    EXPECT_EQ(Lua("#GetBets()"), 3);
    EXPECT_EQ(fields().login_server, "https://pay.vellory.invalid");
    // A host off the payment allow-list never becomes the photo host.
    log.Expect("Login server address refused");
    Deliver(R"([{"event": "lobby.init", "loginServerUrl": "https://evil.example/c", "grantTime": 60, "bets": []}])");
    EXPECT_EQ(fields().login_server, "https://pay.vellory.invalid");
    // The two optional parts behave differently when absent: a missing bonus leaves the stored
    // one, while missing tutorials leave an empty list.
    EXPECT_EQ(Lua("GetWelcomeBonus().coins"), 50000);   // no `bonus` leaves it
    EXPECT_EQ(Lua("#GetTutorials()"), 0);
}

// The type-3 lobby bonus is kept only while the Google Play services report true.
TEST_F(EventsWorld, GooglePlusBonusNeedsPlayServices) {
    // The type-1 bonus is the control: it has to survive in each round, which shows that the
    // type-3 entry is filtered out by itself and the list is not simply dropped. It also has no
    // coins, so that field may be absent.
    const std::string lobby = R"([{"event": "lobby.init", "loginServerUrl": "", "grantTime": 1, "bets": [],
        "bonuses": [{"type": 3, "coins": 300}, {"type": 1}]}])";
    // Only the boolean true counts; the string "true" is refused like false. Starting with true
    // also checks that the list is rebuilt on each delivery, since it has to shrink from {3, 1} to
    // {1} in the second round.
    for (const script::Value& status : {script::Value(true), script::Value(false), script::Value("true")}) {
        app->app_data().Set(GOOGLE_PLAY_SERVICES_STATUS, status);
        Deliver(lobby);
        std::vector<std::int64_t> types;
        for (const auto& bonus : fields().lobby_bonuses) types.push_back(bonus->type);
        const std::vector<std::int64_t> expected =
            status == script::Value(true) ? std::vector<std::int64_t>{3, 1} : std::vector<std::int64_t>{1};
        EXPECT_EQ(types, expected)
            << RecordingScript::Describe({status});
    }
    EXPECT_EQ(fields().login_server, std::nullopt);   // a null address is none
}

// Pairs a fixture under the malformed/ directory with the message its parser has to raise.
struct MalformedCase {
    const char* file;
    const char* message;
};
// The path in a message starts at the event name and counts list entries from 1, so
// 'slots.update.slots[2]' is the second slot. The rows cover a missing field, a value of the wrong
// kind, which is quoted, and a container of the wrong shape. A change to the reader's wording has
// to be carried over here.
const MalformedCase kMalformed[] = {
    {"auth_without_user_id.json", "Field 'userId' not found in 'user.authenticate'"},
    {"auth_user_id_not_number.json", "Field 'userId' of 'user.authenticate' is not a number: 'seven'"},
    {"lobby_bonus_without_type.json", "Field 'type' not found in 'lobby.init.bonuses[1]'"},
    {"lobby_grant_time_not_number.json", "Field 'grantTime' of 'lobby.init' is not a number: 'soon'"},
    {"lobby_bets_object.json", "Field 'bets' of 'lobby.init' is not an array of objects"},
    {"lobby_bet_money_fraction.json", "Field 'money' of 'lobby.init.bets[1]' is not a whole number: '1.5'"},
    {"level_without_next.json", "Field 'nextLevel' not found in 'user.level.levels'"},
    {"level_bonus_scalar.json", "Field 'bonus' of 'user.level.levels.currentLevel' is not an object"},
    {"update_diamonds_not_number.json", "Field 'diamonds' of 'user.update' is not a number: 'lots'"},
    {"slots_without_game_name.json", "Field 'gameName' not found in 'slots.update.slots[2]'"},
    {"slots_feature_not_number.json", "Field 'feature' of 'slots.update.slots[1]' is not a number: 'wild'"},
    {"wheel_coin_not_number.json", "Field 'coins' of 'wheel.update' holds a value that is not a number: 'x'"},
    {"wheel_coins_objects.json", "Field 'coins' of 'wheel.update' is not an array of values"},
    {"timebonus_without_data.json", "Field 'data' not found in 'timebonus.update'"},
    {"bonus_money_without_money.json", "Field 'money' not found in 'bonus.money'"},
};

// A malformed event raises a message naming the field and where it sits; its parser changed
// nothing and told no script, however far its reads got.
TEST_F(EventsWorld, MalformedEventsRaiseAndChangeNothing) {
    int authenticated = 0;
    session->hooks.on_authenticated = [&](const platform::Node&) { ++authenticated; };
    DeliverFixture("lobby_setup.json");
    // Gives the snapshot two wheel coins, so that a malformed wheel event which cleared or
    // replaced the record would change the line.
    Deliver(R"([{"event": "wheel.update", "coins": [5, 10]}])");
    // The fakes offer the operations these events could reach, because a script lacking an
    // operation is not asked and a wrong call would go unseen. The screen comes after the valid
    // deliveries, so those leave nothing in `calls`, which is not cleared before the loop.
    ShowScreen("slot", {{"level", {"ResetAutoSpins", "OnTimeBonusUpdate", "OnBonusMoneyResponse", "OnUserMoneyUpdated"}},
                        {"top_ui", {"OnUserLevelUpdated", "OnUserMoneyUpdated", "OnUserDiamondsUpdated"}},
                        {"lobby", {"OnSlotsUpdated", "OnUserDiamondsUpdated"}}});
    // Taken once, after the valid set-up, and compared after each case: no case may change
    // anything, so they can share it. The counter goes back to 0 because the set-up fixture
    // contains a login that already ran the hook.
    const std::string before = Snapshot(fields(), *app);
    authenticated = 0;

    for (const MalformedCase& c : kMalformed) {
        SCOPED_TRACE(c.file);
        // The event is parsed and handed straight to Parse, so that the error it raises reaches
        // the check on the next line.
        platform::NodePtr message = platform::ParseJson(Fixture(std::string("malformed/") + c.file), c.file);
        ExpectErrorMessage([&] { Parse(*message); }, c.message);
        EXPECT_EQ(Snapshot(fields(), *app), before);
        // The message after << is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(calls.empty()) << calls.front();
        EXPECT_EQ(authenticated, 0);
    }
}

TEST(LoginServerOf, KeepsSchemeAndHost) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://pay.example.test/api/v2", "https://pay.example.test"},
        {"http://x/y/z", "http://x"},          // the slash at the 9th character counts
        {"http://a/", "http://a/"},            // 9 characters: the whole text
        {"https://nohostslash", "https://nohostslash"},
        {"", ""},
    };
    for (const auto& [url, host] : cases) EXPECT_EQ(online::LoginServerOf(url), host) << url;
}

// A level change off the lobby shows the level-up notice through the level script or else the
// dialogs; the first level after a reset, the same level and the lobby show none.
TEST_F(EventsWorld, LevelChangeShowsLevelUpOffTheLobby) {
    // `level_ops` are the operations the level script offers, and `taken` is what its
    // OnUserLevelUp answers: true ends the notice there, false passes it on to the dialogs. `from`
    // is the first level delivered after the reset and `to` the one that follows.
    struct Case {
        const char* name;
        const char* screen;
        std::vector<std::string> level_ops;
        script::Value taken;
        int from, to;
        std::vector<std::string> expected;
    };
    const std::string updated = "top_ui.OnUserLevelUpdated(userdata)";
    // A changed level id is what counts, not a rise: the drop from 4 to 2 is announced too, while
    // 3 to 3 gives just the top bar update. That update comes first in each row, so the bar is
    // told before a level-up notice appears.
    const Case cases[] = {
        {"rise taken by the slot machine", "slot", {"OnUserLevelUp"}, true, 3, 4, {updated, "level.OnUserLevelUp()"}},
        {"drop not taken goes to the dialogs", "slot", {"OnUserLevelUp"}, false, 4, 2,
         {updated, "level.OnUserLevelUp()", "ui_windows.ShowLevelUpWindow()"}},
        {"level script without the operation", "bonus", {}, script::Value(), 3, 4,
         {updated, "ui_windows.ShowLevelUpWindow()"}},
        {"lobby only updates", "lobby", {"OnUserLevelUp"}, true, 3, 4, {updated}},
        {"same level again", "slot", {"OnUserLevelUp"}, true, 3, 3, {updated}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reset the level left by the previous case would make the first delivery look
        // like a change. The player's id and the friends are then set up again for this case.
        session->Clear();
        fields().user_id = 55;
        // Entry 55 is the player and 56 somebody else. Both start at level 1, so the checks at the
        // end show that a level event updates only the entry whose id matches the player's.
        for (std::int64_t id : {55, 56}) {
            auto friend_entry = session->Make<online::Person>();
            friend_entry->user_id = id;
            friend_entry->level = 1;
            fields().friends.push_back(friend_entry);
        }
        ShowScreen(c.screen, {{"level", c.level_ops}, {"top_ui", {"OnUserLevelUpdated"}}, {"ui_windows", {"ShowLevelUpWindow"}}},
                   {{"OnUserLevelUp", c.taken}});
        calls.clear();
        Deliver(LevelEvent(c.from));
        EXPECT_EQ(calls, std::vector<std::string>{updated});   // never a level-up after a reset
        calls.clear();
        Deliver(LevelEvent(c.to));
        EXPECT_EQ(calls, c.expected);
        EXPECT_EQ(session->GetUserLevel()->id, c.to);
        // An assertion rather than an expectation, because the next line dereferences the pointer.
        // For `to` = 4 that line expects (4 + 1) * 1000 = 5000, the wagering LevelEvent writes for
        // the next level.
        ASSERT_NE(session->GetNextUserLevel(), nullptr);
        EXPECT_EQ(session->GetNextUserLevel()->wagering, (c.to + 1) * 1000);
        EXPECT_EQ(fields().friends[0]->level, c.to);   // the player's own entry
        EXPECT_EQ(fields().friends[1]->level, 1);
    }
}

// After "info.achievements" the next balance update skips the top bar once; the lobby and a
// pack's level script hear it all the same.
TEST_F(EventsWorld, BalanceUpdateSkipsTopBarOnceWhenAsked) {
    // The top bar offers both balance operations, so their absence from the first list of calls
    // proves the skip and not a missing operation.
    ShowScreen("slot", {{"level", {"OnUserMoneyUpdated"}},
                        {"top_ui", {"OnUserDiamondsUpdated", "OnUserMoneyUpdated", "OnUserLevelUpdated"}},
                        {"lobby", {"OnUserDiamondsUpdated"}}});
    fields().ignore_next_balance_update = true;
    Deliver(R"([{"event": "user.update", "money": 500, "diamonds": 3}])");
    // The skip holds back only the two balance calls of the top bar. Its level update is still
    // made, with nil because no level has been delivered in this test. Afterwards the flag is
    // unset, not false.
    EXPECT_EQ(calls, (std::vector<std::string>{"lobby.OnUserDiamondsUpdated(3)", "level.OnUserMoneyUpdated(500)",
                                               "top_ui.OnUserLevelUpdated(nil)"}));
    EXPECT_EQ(fields().ignore_next_balance_update, std::nullopt);

    calls.clear();
    // Fields missing from the event keep their values and are not announced: money stays 500 and
    // no script hears of it. The next event then shows that money reaches the top bar again.
    Deliver(R"([{"event": "user.update", "wagering": 900}])");
    EXPECT_EQ(calls, std::vector<std::string>{"top_ui.OnUserLevelUpdated(nil)"});
    EXPECT_EQ(session->GetUserWagering(), 900);
    EXPECT_EQ(session->GetUserMoney(), 500);

    calls.clear();
    Deliver(R"([{"event": "user.update", "money": 700}])");
    EXPECT_EQ(calls, (std::vector<std::string>{"level.OnUserMoneyUpdated(700)", "top_ui.OnUserMoneyUpdated(700)",
                                               "top_ui.OnUserLevelUpdated(nil)"}));
}

// The slot, bonus and double-game answers reach the operations the level script has, and only those.
TEST_F(EventsWorld, SlotEventsReachTheLevelScript) {
    struct Case {
        const char* event;
        std::vector<std::string> level_ops;
        std::vector<std::string> expected;
    };
    // In the "timebonus.update" rows `isNew` decides: "true" resets the auto spins before the
    // update is passed on, and does so even if the script has no OnTimeBonusUpdate. "false" resets
    // nothing and hands the event, with its name, to OnUnsupportedEventReceived. The last two rows
    // expect no call although the script offers a matching operation.
    const Case cases[] = {
        {R"({"event": "slot.spin", "stops": [3, 7, 1, 0, 12], "win": 2500})", {"OnSlotSpinResponse"},
         {"level.OnSlotSpinResponse(node slot.spin)"}},
        {R"({"event": "slot.spin"})", {}, {}},
        {R"({"event": "slot.fsgain", "slotId": 11, "count": 10, "payout": 5000})", {"OnFreeSpinsGain"},
         {"level.OnFreeSpinsGain(node slot.fsgain)"}},
        {R"({"event": "select.spins"})", {"OnSelectFreeSpins"}, {"level.OnSelectFreeSpins(node select.spins)"}},
        {R"({"event": "double.init"})", {"OnDoubleInitResponse"}, {"level.OnDoubleInitResponse(node double.init)"}},
        {R"({"event": "double.try"})", {"OnDoubleTryResponse"}, {"level.OnDoubleTryResponse(node double.try)"}},
        {R"({"event": "double.exit"})", {"OnDoubleExitResponse"}, {"level.OnDoubleExitResponse(node double.exit)"}},
        {R"({"event": "bonus.money", "money": "12345"})", {"OnBonusMoneyResponse"},
         {"level.OnBonusMoneyResponse(node bonus.money)"}},
        {R"({"event": "timebonus.update", "data": {"isNew": "true"}})",
         {"ResetAutoSpins", "OnTimeBonusUpdate", "OnUnsupportedEventReceived"},
         {"level.ResetAutoSpins()", "level.OnTimeBonusUpdate(node timebonus.update)"}},
        {R"({"event": "timebonus.update", "data": {"isNew": "false"}})", {"ResetAutoSpins", "OnUnsupportedEventReceived"},
         {"level.OnUnsupportedEventReceived(\"timebonus.update\", node timebonus.update)"}},
        {R"({"event": "timebonus.update", "data": {"isNew": "true"}})", {"ResetAutoSpins"}, {"level.ResetAutoSpins()"}},
        {R"({"event": "bonus.init"})", {"OnBonusInitResponse"}, {}},
        {R"({"event": "slot.init"})", {"OnSlotInitResponse"}, {}},
    };
    RecordingAnalytics analytics(*online);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        ShowScreen("slot", {{"level", c.level_ops}});
        calls.clear();
        Deliver(std::string("[") + c.event + "]");
        EXPECT_EQ(calls, c.expected);
    }
    // The amount is kept as the string that was received, not turned into a number, and the later
    // events in the table leave it alone.
    EXPECT_EQ(app->app_data().Get(BONUS_GAME_MONEY), "12345");

    // The script reads the answer as received.
    ShowScreen("slot", {{"level", {"OnSlotSpinResponse"}}});
    Deliver(R"([{"event": "slot.spin", "stops": [3, 7, 1], "win": 2500}])");
    const platform::NodePtr spin = recorders["level"]->last_args["OnSlotSpinResponse"].at(0).AsNode();
    EXPECT_EQ(online::EventReader(spin, "spin").Numbers("stops"), (std::vector<double>{3, 7, 1}));

    // Without a current screen the parsers only change the session.
    game().scripts.reset();
    game().current_screen.reset();
    fields().waiting_for_slot_init_response = true;
    // Two codes are stored so that the check can tell the removal of one from the clearing of the
    // set: "145" goes and "200" has to remain.
    fields().ignored_errors = {"145", "200"};
    Deliver(R"([{"event": "slot.spin"}, {"event": "slot.init"}, {"event": "bonus.exit"}])");
    EXPECT_EQ(fields().waiting_for_slot_init_response, false);
    EXPECT_EQ(fields().ignored_errors, (std::set<std::string>{"200"}));
    // Four spins were delivered: two in the table, one for reading the stops and one without a
    // screen. Logging therefore depends neither on the level script having the operation nor on a
    // screen being there.
    EXPECT_EQ(analytics.events, std::vector<std::string>(4, "SlotSpin with network"));
}

// "slots.update" replaces the whole list: the marks on old entries go with them, and entries a
// reader kept read as gone.
TEST_F(EventsWorld, SlotsUpdateReplacesTheListAndItsMarks) {
    ShowScreen("lobby", {{"lobby", {"OnSlotsUpdated", "OnUserDiamondsUpdated"}}});
    DeliverFixture("lobby_setup.json");
    EXPECT_EQ(calls, (std::vector<std::string>{"lobby.OnUserDiamondsUpdated(17)", "lobby.OnSlotsUpdated()"}));
    engine.RunString("kept = GetSlots()[2]; kept.voted = true", "=test");

    Deliver(R"([{"event": "slots.update", "slots": [{"id": 12, "path": "pharaoh", "gameName": "Pharaoh",
                 "level": 5, "lines": 25, "isVote": "false", "feature": 6}]}])");
    EXPECT_EQ(Lua("GetSlots()[1].voted"), false);
    // The number is split into its powers of two: 6 = 2 + 4, so the set holds 2 and 4 and not 6
    // itself.
    EXPECT_EQ(fields().slots[0]->features, (std::set<int>{2, 4}));
    // pcall returns false and the error text, and select(2, ...) takes the text. The script's
    // handle does not keep the old entry usable: once the list is replaced, reading it raises an
    // error instead of giving stale data.
    EXPECT_EQ(Lua("select(2, pcall(function() return kept.voted end))"), "slot_entry 'pharaoh' is gone");

    // A lobby without the operation is not asked.
    ShowScreen("lobby", {{"lobby", {"OnUserDiamondsUpdated"}}});
    calls.clear();
    Deliver(R"([{"event": "slots.update", "slots": []}])");
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(Lua("#GetSlots()"), 0);
}

// Regression: every bonus pick asked again for the promotion-ended dialogs, queueing one more
// open-doors notice per pick. Each notice is asked once per screen; the level script hears every pick.
TEST_F(EventsWorld, BonusPickAsksForEachPromotionEndedNoticeOnce) {
    int lobby_opened = 0;
    // The hooks capture these by reference, so changing or emptying them between deliveries
    // changes what the next pick is told.
    std::optional<int> happy_time = 2, open_doors = 7;
    session->hooks.needs_show_promo_ended_action = [&] { return happy_time; };
    session->hooks.needs_show_open_doors_promo_ended_action = [&] { return open_doors; };
    session->hooks.open_lobby = [&] { ++lobby_opened; };
    const std::map<std::string, std::vector<std::string>> scripts = {
        {"ui_windows", {"ShowHappyTimeActionEndedWindow", "ShowOpenDoorsActionIsOver"}},
        {"level", {"OnBonusPickResponse"}}};
    const std::string pick = R"([{"event": "bonus.pick", "pick": 1}])";
    const std::string both_asked[] = {"ui_windows.ShowHappyTimeActionEndedWindow(2, function)",
                                      "ui_windows.ShowOpenDoorsActionIsOver(7)", "level.OnBonusPickResponse(node bonus.pick)"};
    const std::string level_only = "level.OnBonusPickResponse(node bonus.pick)";

    ShowScreen("bonus", scripts);
    for (int i = 0; i < 3; ++i) Deliver(pick);
    // Three picks give five calls: the first asks for both notices and then tells the level
    // script, the other two reach the level script alone.
    EXPECT_EQ(calls, (std::vector<std::string>{both_asked[0], both_asked[1], both_asked[2], level_only, level_only}));

    // The happy-time window's close handler leads to the lobby.
    recorders["ui_windows"]->last_args["ShowHappyTimeActionEndedWindow"].at(1).AsFunction()->Call();
    EXPECT_EQ(lobby_opened, 1);

    // A new screen has fresh dialogs: asked again; a changed value is asked on the same screen.
    ShowScreen("bonus", scripts);
    // The values are still 2 and 7, so it is the new screen that makes both notices due again. The
    // second pick then finds 2 already asked and only 9 new, which means each notice is remembered
    // by its own value.
    calls.clear();
    Deliver(pick);
    open_doors = 9;
    Deliver(pick);
    EXPECT_EQ(calls, (std::vector<std::string>{both_asked[0], both_asked[1], both_asked[2],
                                               "ui_windows.ShowOpenDoorsActionIsOver(9)", level_only}));

    // Without the dialog script the pick still reaches the level script; without flags no dialog.
    ShowScreen("bonus", {{"level", {"OnBonusPickResponse"}}});
    calls.clear();
    Deliver(pick);
    ShowScreen("bonus", scripts);
    happy_time.reset();
    open_doors.reset();
    Deliver(pick);
    EXPECT_EQ(calls, (std::vector<std::string>{level_only, level_only}));
}

// "migration.details" fills the one record; a failed migration ends the migration in progress,
// as does "migration.complete".
TEST_F(EventsWorld, MigrationEventsAndTheProfileProperty) {
    const std::string property(online::ACCOUNT_MIGRATION_IN_PROGRESS_ATTRIBUTE);
    // The script takes the record before any migration event has arrived, so the getter has one to
    // give from the start, and the events must fill that same object for the checks at the end to
    // hold.
    engine.RunString("migration = GetMigrationDetails()", "=test");
    struct Case {
        const char* event;
        bool property_stays;
    };
    // The second event has no `success` and so counts as failed: it ends the migration, yet its
    // money is still written to the record.
    const Case cases[] = {
        {R"({"event": "migration.details", "money": 900, "level": 4, "diamonds": 2, "merged": "true", "success": "true"})", true},
        {R"({"event": "migration.details", "money": 100})", false},
        {R"({"event": "migration.complete"})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        // Set again for each case because an earlier one may have removed it. The assertion after
        // it makes sure the property was there, or its absence after the event would prove
        // nothing.
        app->config().SetProfileProperty(property, "true");
        ASSERT_EQ(app->config().GetProfileProperty(property), "true");
        Deliver(std::string("[") + c.event + "]");
        EXPECT_EQ(app->config().GetProfileProperty(property).has_value(), c.property_stays);
    }
    // The second event wrote the defaults into the same record the script kept.
    EXPECT_EQ(Lua("rawequal(migration, GetMigrationDetails())"), true);
    EXPECT_EQ(Lua("migration.money"), 100);
    // The first event had set level 4 and merged true. Finding 0 and false shows that absent
    // fields are overwritten with defaults and not left over from the event before.
    EXPECT_EQ(Lua("migration.level"), 0);
    EXPECT_EQ(Lua("migration.merged"), false);
}

// "tutorial.update" replaces the steps and tells the lobby; "wheel.update" makes a new record.
TEST_F(EventsWorld, TutorialsAndWheelAreReplaced) {
    ShowScreen("lobby", {{"lobby", {"OnTutorialUpdate"}}});
    Deliver(R"([{"event": "tutorial.update", "tutorials": ["2", "5"]}, {"event": "wheel.update", "coins": [100, 2.5]}])");
    EXPECT_EQ(fields().tutorials, (std::vector<script::Value>{"2", "5"}));
    EXPECT_EQ(calls, std::vector<std::string>{"lobby.OnTutorialUpdate()"});
    // Wheel coins may be fractions, unlike the money of a bet, where a fraction is refused.
    EXPECT_EQ(Lua("GetWheelData().coins[2]"), 2.5);
    // An event without the list is valid and empties the stored steps.
    Deliver(R"([{"event": "tutorial.update"}])");
    EXPECT_TRUE(fields().tutorials.empty());
}

// The player-detail answers go whole to the dialogs, when they are there.
TEST_F(EventsWorld, PlayerDetailsGoToTheDialogs) {
    ShowScreen("lobby", {{"ui_windows", {"OnUserDetailsLoaded", "OnUserProfileLoaded", "OnUserAchievementsLoaded"}}});
    Deliver(R"([{"event": "user.details", "userId": 3}, {"event": "user.profile"}, {"event": "user.achievements"}])");
    EXPECT_EQ(calls, (std::vector<std::string>{"ui_windows.OnUserDetailsLoaded(node user.details)",
                                               "ui_windows.OnUserProfileLoaded(node user.profile)",
                                               "ui_windows.OnUserAchievementsLoaded(node user.achievements)"}));
    game().scripts.reset();
    // With no screen scripts the answer has nobody to go to. There is no expectation after it: the
    // test passes if the delivery raises nothing.
    Deliver(R"([{"event": "user.details"}])");
}

}  // namespace
}  // namespace vellory::testing
