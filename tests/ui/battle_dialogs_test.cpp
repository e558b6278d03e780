// The battle dialogs on a recording screen whose "ui", "default" and main timers run on a manual
// clock ("default" stops while the game is paused), with the session and connection in the test's hand.
#include "ui/player_dialogs/battle_dialogs.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/settings/application_data.h"
#include "core/timers/timers.h"
#include "platform/clock.h"
#include "script/callback.h"
#include "tests/support/log_oracle.h"
#include "tests/ui/timed_screen.h"
#include "tests/ui/timer_actions.h"
#include "ui/url_sprite.h"

namespace vellory::ui {
namespace {

using Names = std::vector<std::string>;

// The shared recording screen with the main timer, the text lines shown and the sounds played.
class BattleScreen : public TimedScreen {
public:
    // The member initializers below run before this body, so the main timer already exists when it
    // is started. Without the start, actions placed on it would have to wait, as the start counter
    // test shows by stopping it.
    BattleScreen() { main->Start(); }
    // Keeps the set of text lines that are on at the moment: switching a line off removes it.
    // Tests can therefore tell a hidden line from one that merely had text written earlier.
    void SetTextLine(const std::string& line, const std::string& text, bool on) override {
        if (on) lines.insert(line);
        else lines.erase(line);
        // The base class must still get the call, because the tests read the written text from the
        // inherited texts map, which nothing in this class fills.
        TimedScreen::SetTextLine(line, text, on);
    }
    void PlaySound(const std::string& s) override { sounds.push_back(s); }

    // Whole seconds in steps of a tenth, each step one update of every timer and the next-update queue.
    void Run(double seconds) {
        // The added half rounds to the nearest step, so a product that lands just under a whole
        // number does not lose one. 3.5 seconds gives 35 steps and 0.2 gives 2.
        for (int i = 0; i < static_cast<int>(seconds * 10 + 0.5); ++i) {
            // The clock moves before any timer is updated, so an action due at this tenth runs in
            // this step and not in the next.
            clock.Advance(0.1);
            main->Update();
            Step(0);
        }
    }

    TimerPtr main = Timer::Create(clock, false, true);
    std::set<std::string> lines;
    std::vector<std::string> sounds;
};

// Test double for the countdown's digit pair. It logs each shown pair of animation names as one
// string, tens first, and counts live instances, so a test can see that a finished countdown has
// dropped its digits and not just stopped writing to them.
struct Digits : CountdownDigits {
    Digits(std::vector<std::string>& shown, int& alive) : shown(shown), alive(alive) { ++alive; }
    ~Digits() override { --alive; }
    void Show(const std::string& tens, const std::string& units) override { shown.push_back(tens + " " + units); }
    // Both references point at the fixture's members, so every pair made during a test adds to the
    // same log and the same count.
    std::vector<std::string>& shown;
    int& alive;
};

// Builds the window description straight from the layout's own lists, with no material file read.
// The layout's field becomes the window name, which is what TopName compares with constants such
// as BATTLE_SEARCH_WINDOW.
WindowDesc DescOf(const WindowLayout& l) {
    WindowDesc d;
    d.name = l.field;
    d.resource = "data/res/materials/" + l.stem + "_layers.xmtl";
    d.sprites = l.sprites;
    d.all_sprites = l.all_sprites;
    d.text_lines = l.text_lines;
    d.all_text_lines = l.all_text_lines;
    return d;
}

// Fixture that replaces each service of the dialogs with a lambda over its own members. The
// lambdas read those members when called, so a test can change the money, timeout, screen name or
// phone flag after the dialogs are built and the next call sees it. Outgoing effects such as
// messages, screen switches and launches are logged for comparison.
class BattleDialogsTest : public ::testing::Test {
protected:
    BattleDialogsTest() { Make(); }

    void Make() {
        // Any earlier dialogs go before new ones are built, so two sets never work on the same
        // manager, screen and result state at once.
        dialogs.reset();
        BattleServices s;
        s.modes = [this] { return modes; };
        // The only slot has id 5. A mode that names another slot id finds no title here, which the
        // battle name test relies on.
        s.slots = [] { return std::vector<BattleSlotDesc>{{5, "fruits", "Fruits", "fruits_icon", ""}}; };
        s.battles_timeout = [this] { return timeout; };
        s.user_money = [this] { return money; };
        // Bets are multiplied by 100, so the shown amount differs from the raw one: mode 8 has bet
        // 3 and its invitation reads "$300".
        s.bet_money = [](std::int64_t bet) { return bet * 100; };
        s.turbo_spins_count = [] { return std::int64_t{3}; };
        // Flattens a message into one line, the event followed by its fields as key=value, for
        // example "battle.search modeId=7 userId=42". Whole conversations can then be compared as
        // lists of strings.
        s.send = [this](const std::string& event, const BattleServices::Fields& fields) {
            std::string text = event;
            for (const auto& [k, v] : fields) text += " " + k + "=" + std::to_string(v);
            sent.push_back(text);
        };
        s.connected = [this] { return connected; };
        s.screen_name = [this] { return screen_name; };
        s.set_current_screen = [this](const std::string& n) { switches.push_back(n); };
        s.show_lobby_battles = [this] { ++battles_panel; };
        s.lobby_battles_panel_open = [] { return false; };
        s.show_no_money_window = [this] { ++no_money; };
        // The key is looked up with count first because operator[] would insert a missing one, and
        // later checks for an absent key would then fail.
        s.app_data_get = [this](std::string_view k) { return data.count(std::string(k)) ? data[std::string(k)] : script::Value(); };
        // Storing none erases the key, so a test can check that a value was cleared by asking
        // whether the key is still there.
        s.app_data_set = [this](std::string_view k, script::Value v) {
            if (v.IsNone()) data.erase(std::string(k));
            else data[std::string(k)] = v;
        };
        s.launch_slot = [this](const std::string& path, std::int64_t id) { launches.push_back(path + " " + std::to_string(id)); };
        s.localize = [](const std::string& key) { return "<" + key + ">"; };
        // The symbol limit is appended after a slash when one is given. "$2500/5" therefore shows
        // that the caller asked for a shortened amount, while "$300" shows that it did not.
        s.format_money = [](std::int64_t m, std::optional<int> symbols) {
            return "$" + std::to_string(m) + (symbols ? "/" + std::to_string(*symbols) : "");
        };
        s.phone_ui = [this] { return phone; };
        s.file_exists = [](const std::string&) { return false; };
        s.screen_number = [](const std::string&) { return std::optional<double>(); };
        s.set_screen_vector = [](const std::string&, double, double) {};
        s.call_ui_windows = [this](const std::string& op) { ui_calls.push_back(op); };
        // These actions go on the screen's game timer and those of main_timer below on the main
        // one. Keeping the two apart lets a test stop one clock and see which of them a dialog
        // depends on.
        s.default_timer = [this](double d, std::function<void()> a) { return screen.On(screen.game, d, std::move(a)); };
        s.main_timer = [this](double d, std::function<void()> a) { return screen.On(screen.main, d, std::move(a)); };
        // Remembers the frame prefix joined to the first pivot's name for the pair made last. A
        // search has an empty prefix, while an invitation gives
        // "invite_battle_invite_window_counter_pivot_1".
        s.make_digits = [this](const std::string& prefix, const std::string& p1, const std::string&) {
            digit_owner = prefix + p1;
            return std::make_unique<Digits>(digits, digits_alive);
        };
        s.make_avatar = [this](const std::string& photo, const std::string&) {
            avatars.push_back(photo);
            return std::make_shared<int>(0);
        };
        // The layout is captured by copy because the manager receives a factory, which may run
        // after the reference passed in here is gone.
        s.load_window = [this](const WindowLayout& l) { return manager.LoadWindow(l.field, [l] { return DescOf(l); }); };
        dialogs = std::make_unique<BattleDialogs>(manager, screen, result, std::move(s));
    }

    std::string TopName() { return manager.Top() ? manager.Top()->name : ""; }
    std::string LastDigits() { return digits.empty() ? "" : digits.back(); }
    // Starts a search in mode 7 on slot 5. Without an opponent it is a search for anyone, and the
    // message then carries no userId.
    void Search(std::optional<std::int64_t> opponent = std::nullopt) { dialogs->ShowBattleSearchWindow(7, 5, "fruits", opponent); }

    testing::LogOracle log;
    // Declared ahead of the manager and the dialogs, since members are built in this order and
    // both are constructed on the screen.
    BattleScreen screen;
    WindowManager manager{screen};
    BattleResultState result;
    std::unique_ptr<BattleDialogs> dialogs;
    // Each offer starts with its mode id, slot id and bet, followed by the entry fee, the length
    // in seconds and the number used in the title key. Mode 7 thus costs 500 to enter, and mode 8
    // lasts 90 seconds and is titled BATTLE_2_TITLE.
    std::vector<BattleModeOffer> modes{{7, 5, 2, 500, 60, 1}, {8, 5, 3, 1000, 90, 2}};
    // Seconds on the countdown. A search that nobody answers ends one second after it reaches 0,
    // so at 4 seconds with this value.
    double timeout = 3;
    std::int64_t money = 10000;
    bool connected = true, phone = false;
    std::string screen_name = "fruits";
    std::vector<std::string> sent, switches, launches, digits, ui_calls, avatars;
    std::string digit_owner;
    int battles_panel = 0, no_money = 0, digits_alive = 0;
    std::map<std::string, script::Value> data;
};

// The tens digit rolls only when it really changes, which is when the units arrive at 9: 29 rolls
// both digits, 28 only the units. At 99 the tens stay, because 100 was already drawn with a 9.
// Above 99 only the tens are capped, so 125 reads 9 and 5, and a negative time reads as 0.
TEST(BattleCountdown, DigitsRollAsTheTimeFalls) {
    struct Case { int t; bool animate; const char* tens; const char* units; };
    const Case cases[] = {
        {30, false, "stay_3", "stay_0"},    {29, true, "animate_2", "animate_9"}, {28, true, "stay_2", "animate_8"},
        {19, true, "animate_1", "animate_9"}, {9, true, "animate_0", "animate_9"}, {0, true, "stay_0", "animate_0"},
        {125, false, "stay_9", "stay_5"},   {99, true, "stay_9", "animate_9"},  {-4, true, "stay_0", "animate_0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(CountdownAnimations(c.t, c.animate), std::make_pair(std::string(c.tens), std::string(c.units)));
    }
}

TEST(BattleCountdown, FramesRestOnTheRollThatLeavesADigit) {
    // Frame names hold the digit rolled from, the digit rolled to and the frame number. A digit at
    // rest is frame 1 of the roll that leaves it, so stay_1 is 1_0_1. The roll that arrives at 9
    // starts from 0, so animate_9 begins with 0_9_1.
    const CountdownFrames f = BuildCountdownFrames("invite_");
    EXPECT_EQ(f.base_frame, "invite_0_9_1.png");
    // Ten digits with a resting and a rolling animation each.
    ASSERT_EQ(f.animations.size(), 20u);
    std::map<std::string, Names> by_name(f.animations.begin(), f.animations.end());
    EXPECT_EQ(by_name["stay_0"], Names{"invite_0_9_1.png"});
    EXPECT_EQ(by_name["stay_1"], Names{"invite_1_0_1.png"});
    // This has to be an ASSERT, because front() on an empty list in the next check would be
    // undefined.
    ASSERT_EQ(by_name["animate_9"].size(), 30u);
    EXPECT_EQ(by_name["animate_9"].front(), "invite_0_9_1.png");
    EXPECT_EQ(by_name["animate_0"].back(), "invite_1_0_30.png");
}

// A search for anyone counts down, sends "battle.interrupt" a second after 0 and offers to search again.
TEST_F(BattleDialogsTest, SearchRunsOutThenSearchesAgain) {
    Search();
    EXPECT_EQ(TopName(), BATTLE_SEARCH_WINDOW);
    EXPECT_TRUE(dialogs->battle_search_window_shown());
    EXPECT_EQ(sent, Names{"battle.search modeId=7"});
    EXPECT_EQ(digit_owner, "battle_search_window_counter_pivot_1");
    EXPECT_EQ(LastDigits(), "stay_0 stay_3");
    EXPECT_EQ(screen.texts["battle_search_window_power_ups_3_text_2"], "<BATTLE_SEARCH.POWER_UPS_3_1>");
    // Three seconds bring the digits to 0, yet only the search message has been sent. The extra
    // second below lets the last digit finish before the search is given up.
    screen.Run(3);
    EXPECT_EQ(LastDigits(), "stay_0 animate_0");
    EXPECT_EQ(sent.size(), 1u);
    screen.Run(1);
    EXPECT_EQ(sent.back(), "battle.interrupt");
    // The countdown has released its digits, and the search started again below has to make a new
    // pair.
    EXPECT_EQ(digits_alive, 0);
    EXPECT_TRUE(screen.lines.count("battle_search_window_not_found"));
    EXPECT_TRUE(screen.active.count("battle_search_window_again_l"));
    EXPECT_FALSE(screen.lines.count("battle_search_window_title"));
    EXPECT_EQ(screen.sounds.back(), "battle_wait_opponent_repeat_button_show");

    dialogs->BattleSearchWindowSearchAgain();
    EXPECT_EQ(sent.back(), "battle.search modeId=7");
    EXPECT_FALSE(screen.lines.count("battle_search_window_not_found"));
    EXPECT_TRUE(screen.lines.count("battle_search_window_title"));
    EXPECT_EQ(LastDigits(), "stay_0 stay_3");
    EXPECT_EQ(dialogs->search_countdown()->time_left(), 3);
}

// No timeout (before the battle offers, after a reset): 00 at rest, then the search's own end.
TEST_F(BattleDialogsTest, ZeroTimeoutEndsTheSearchWithoutANegativeDigit) {
    // A negative timeout behaves like 0: one resting 00, then the usual one-second end wait. The
    // digit log is compared again after that second to show that no further tick wrote to it.
    for (double t : {0.0, -5.0}) {
        timeout = t;
        digits.clear();
        sent.clear();
        Search(42);
        EXPECT_EQ(digits, Names{"stay_0 stay_0"});
        screen.Run(1);
        EXPECT_EQ(sent, (Names{"battle.search modeId=7 userId=42", "battle.interrupt"}));
        EXPECT_TRUE(screen.lines.count("battle_search_window_dont_respond"));
        EXPECT_EQ(digits, Names{"stay_0 stay_0"});
    }
}

// A found rival during the end wait: no "battle.interrupt"; the battle is recorded, a stale leave is
// cleared, and the slot launches.
TEST_F(BattleDialogsTest, FoundRivalRecordsTheBattleAndClearsAStaleLeave) {
    // Leftovers of an earlier battle. If they survived into the new one, it would start out as
    // already interrupted or already loading.
    data[std::string(BATTLE_INTERRUPTED)] = script::Value(true);
    data[std::string(IS_BATTLE_LOADING_STARTED)] = script::Value(true);
    data[std::string(BATTLE_OPPONENT_LOADING_PROGRESS)] = script::Value(50);
    Search();
    dialogs->OnBattleSearchSucceeded();
    EXPECT_TRUE(launches.empty()) << "no players stored: nothing was found";
    // The stored players are what marks a rival as found. The call above came without them and
    // launched nothing.
    data[std::string(BATTLE_PLAYERS_INFO)] = script::Value::NewTable();
    EXPECT_FALSE(data.count(std::string(BATTLE_OPPONENT_LOADING_PROGRESS)));
    // Half a second into the end wait, which lasts from 3 to 4 seconds. The two seconds run after
    // the success pass the point where "battle.interrupt" would have gone out.
    screen.Run(3.5);
    dialogs->OnBattleSearchSucceeded();
    screen.Run(2);
    EXPECT_EQ(sent, Names{"battle.search modeId=7"});
    EXPECT_EQ(launches, Names{"fruits 5"});
    EXPECT_TRUE(data[std::string(IS_BATTLE_ACTIVE)].Truthy());
    EXPECT_FALSE(data.count(std::string(BATTLE_INTERRUPTED)));
    EXPECT_FALSE(data.count(std::string(IS_BATTLE_LOADING_STARTED)));
    const script::Value init = data[std::string(BATTLE_INIT_DATA)];
    EXPECT_EQ(init["mode_id"].AsNumber(), 7);
    EXPECT_EQ(init["slot_path"].AsText(), "fruits");
}

// Only the awaited rival's decline while the countdown runs shows the rejection.
TEST_F(BattleDialogsTest, DeclineCountsOnlyFromTheAwaitedRivalWhileCounting) {
    Search(42);
    dialogs->OnBattleInviteCanceled(41);
    EXPECT_TRUE(dialogs->search_countdown()->ticking());
    dialogs->OnBattleInviteCanceled(42);
    EXPECT_TRUE(screen.lines.count("battle_search_window_rejected"));
    EXPECT_FALSE(dialogs->search_countdown()->ticking());
    EXPECT_EQ(digits_alive, 0);
    // Long enough for a countdown that was still alive to run out and send "battle.interrupt", so
    // the single message proves that the decline stopped it.
    screen.Run(5);
    EXPECT_EQ(sent, Names{"battle.search modeId=7 userId=42"});

    // During the end wait the decline is too late: the wait ends as no answer.
    screen.lines.clear();
    // The recorded lines were cleared first because the rejection from the first half would
    // otherwise still be in the set and fail the check below.
    Search(42);
    screen.Run(3.5);
    dialogs->OnBattleInviteCanceled(42);
    EXPECT_FALSE(screen.lines.count("battle_search_window_rejected"));
    screen.Run(1);
    EXPECT_TRUE(screen.lines.count("battle_search_window_dont_respond"));

    // A search for anyone ignores declines.
    Search();
    dialogs->OnBattleInviteCanceled(42);
    EXPECT_TRUE(dialogs->search_countdown()->ticking());
}

TEST_F(BattleDialogsTest, CloseInterruptsAndGoesBackToTheBattles) {
    struct Case { const char* screen; bool connected; int panels; Names switches; };
    // Where the close leads depends on the screen and the connection. In the lobby the battles
    // panel opens, elsewhere the game switches to the lobby, and without a connection it stays
    // where it is.
    const Case cases[] = {{"lobby", true, 1, {}}, {"fruits", true, 0, {"lobby"}}, {"fruits", false, 0, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        screen_name = c.screen;
        connected = c.connected;
        battles_panel = 0;
        switches.clear();
        sent.clear();
        Search();
        EXPECT_TRUE(manager.OnBackPressed());
        EXPECT_EQ(sent.back(), "battle.interrupt");
        EXPECT_EQ(TopName(), "");
        EXPECT_FALSE(dialogs->battle_search_window_shown());
        EXPECT_EQ(battles_panel, c.panels);
        EXPECT_EQ(switches, c.switches);
        screen.Run(5);
        // The two messages are the search and its interrupt. Five seconds would have covered the
        // rest of the countdown and its end wait, so a timer left running would have added a
        // third.
        EXPECT_EQ(sent.size(), 2u) << "nothing ticks after the close";
    }
}

TEST_F(BattleDialogsTest, FeeAboveTheBalanceShowsNoMoneyAndSendsNothing) {
    // One below mode 7's fee of 500. The check comes before the window is shown and before the
    // search is sent.
    money = 499;
    Search();
    EXPECT_EQ(no_money, 1);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(TopName(), "");
}

// ---- invitations ----

BattleInviter Inviter(std::int64_t id, const char* photo) {
    BattleInviter u;
    u.user_id = id;
    u.first_name = "Ann";
    u.last_name = "Lee";
    u.photo = photo;
    u.level = 12;
    u.wins = 3;
    u.loses = 4;
    u.rating = 120;
    return u;
}

TEST_F(BattleDialogsTest, InvitationShowsTheOfferAndAcceptSearchesForTheInviter) {
    dialogs->ShowBattleInviteWindow(8, Inviter(42, "http://p/42.png"), false);
    EXPECT_EQ(TopName(), BATTLE_INVITE_WINDOW);
    EXPECT_TRUE(dialogs->battle_invite_window_shown());
    EXPECT_EQ(screen.texts["battle_invite_window_name"], "Ann");
    EXPECT_EQ(screen.texts["battle_invite_window_surname"], "Lee");
    // The name joins the slot's title with the mode's title key. The prize expected below is twice
    // mode 8's fee of 1000.
    EXPECT_EQ(screen.texts["battle_invite_window_name_battle"], "Fruits <BATTLES_WINDOW.BATTLE_2_TITLE>");
    EXPECT_EQ(screen.texts["battle_invite_window_time_value"], "90 <BATTLE_INVITE.TIME_SUFFIX>");
    EXPECT_EQ(screen.texts["battle_invite_window_bet_value"], "$300");
    EXPECT_EQ(screen.texts["battle_invite_window_prize_coin"], "$2000");
    EXPECT_EQ(avatars, Names{"http://p/42.png"});
    EXPECT_EQ(digit_owner, "invite_battle_invite_window_counter_pivot_1");

    dialogs->BattleInviteAccept();
    // The first accept has used up the invitation, so a second press and a late cancel add neither
    // another search nor a "battle.cancelinvite".
    dialogs->BattleInviteAccept();
    dialogs->BattleInviteCancel();
    EXPECT_EQ(TopName(), BATTLE_SEARCH_WINDOW);
    EXPECT_EQ(sent, Names{"battle.search modeId=8 userId=42"});
    EXPECT_FALSE(dialogs->battle_invite_window_shown());
}

TEST_F(BattleDialogsTest, DeclineAndLapseDismissTheInvitation) {
    struct Case { bool decline; const char* screen; bool stay; Names sent, switches; int panels; };
    // A decline names the inviter in "battle.cancelinvite", while a lapse sends a plain
    // "battle.interrupt". The stay flag suppresses the return to the lobby, as the third case
    // shows against the second.
    const Case cases[] = {
        {true, "lobby", false, {"battle.cancelinvite userId=42"}, {}, 1},
        {true, "fruits", false, {"battle.cancelinvite userId=42"}, {"lobby"}, 0},
        {true, "fruits", true, {"battle.cancelinvite userId=42"}, {}, 0},
        {false, "fruits", false, {"battle.interrupt"}, {"lobby"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + (c.decline ? " decline" : " lapse"));
        screen_name = c.screen;
        sent.clear();
        switches.clear();
        battles_panel = 0;
        dialogs->ShowBattleInviteWindow(7, Inviter(42, ""), c.stay);
        if (c.decline) dialogs->BattleInviteCancel();
        else screen.Run(4);
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(switches, c.switches);
        EXPECT_EQ(battles_panel, c.panels);
        EXPECT_EQ(TopName(), "");
        EXPECT_EQ(digits_alive, 0);
    }
}

// A second invitation waits in the queue and leaves the shown one's ids and countdown alone; it
// shows with its own once the first is answered.
TEST_F(BattleDialogsTest, OverlappingInvitationsKeepTheirOwnRecords) {
    timeout = 10;
    dialogs->ShowBattleInviteWindow(7, Inviter(41, "http://p/41.png"), false);
    screen.Run(2);
    dialogs->ShowBattleInviteWindow(8, Inviter(42, "http://p/42.png"), false);
    EXPECT_EQ(manager.QueueSize(), 1u);
    EXPECT_EQ(dialogs->shown_invitation(), std::make_pair(std::int64_t{7}, std::int64_t{41}));
    // Two of the first invitation's ten seconds are gone. Had the queued one replaced its
    // countdown, this would read 10 again.
    EXPECT_EQ(dialogs->invite_countdown()->time_left(), 8);
    EXPECT_EQ(avatars, Names{"http://p/41.png"});

    dialogs->BattleInviteCancel();
    EXPECT_EQ(sent, Names{"battle.cancelinvite userId=41"});
    EXPECT_EQ(TopName(), BATTLE_INVITE_WINDOW);
    EXPECT_EQ(dialogs->shown_invitation(), std::make_pair(std::int64_t{8}, std::int64_t{42}));
    EXPECT_EQ(dialogs->invite_countdown()->time_left(), 10);
    // The second avatar is made only when its invitation comes on screen, not when it is queued.
    EXPECT_EQ(avatars, (Names{"http://p/41.png", "http://p/42.png"}));
    EXPECT_TRUE(switches.empty()) << "the second invitation is on screen";
    dialogs->BattleInviteCancel();
    EXPECT_EQ(sent.back(), "battle.cancelinvite userId=42");
}

TEST_F(BattleDialogsTest, InvitationDuringARunningSearchIsDropped) {
    Search();
    dialogs->ShowBattleInviteWindow(7, Inviter(42, ""), true);
    EXPECT_EQ(TopName(), BATTLE_SEARCH_WINDOW);
    EXPECT_EQ(manager.QueueSize(), 0u);
    EXPECT_TRUE(result.dont_return_to_lobby) << "the flag is stored also when the invitation is ignored";
}

// Declining an invitation that replaced the win window brings the same win back.
TEST_F(BattleDialogsTest, DeclinedInvitationOverTheResultShowsItAgain) {
    manager.LoadWindow(BATTLE_RESULT_WINDOW, [] {
        WindowDesc d;
        d.name = BATTLE_RESULT_WINDOW;
        return d;
    });
    dialogs->ShowBattleWinWindow(2500, 14, true, true);
    dialogs->ShowBattleInviteWindow(7, Inviter(42, ""), true);
    EXPECT_EQ(TopName(), BATTLE_INVITE_WINDOW);
    EXPECT_EQ(manager.StackSize(), 1u);
    // Emptied so that the texts checked below can only come from the win being written again after
    // the decline.
    screen.texts.clear();
    dialogs->BattleInviteCancel();
    EXPECT_EQ(TopName(), BATTLE_RESULT_WINDOW);
    EXPECT_EQ(screen.texts["battle_result_win_coins_count"], "$2500/5");
    EXPECT_EQ(screen.texts["battle_result_win_rating"], "+14");
    EXPECT_EQ(screen.texts["battle_result_win_title_interrupted"], "<BATTLE_RESULT.WIN_TITLE_INTERRUPTED>");
    EXPECT_FALSE(result.dont_return_to_lobby);
    EXPECT_TRUE(switches.empty());
}

// ---- results, counter, leave ----

class BattleResultsTest : public BattleDialogsTest {
protected:
    BattleResultsTest() {
        manager.LoadWindow(BATTLE_RESULT_WINDOW, [] {
            WindowDesc d;
            d.name = BATTLE_RESULT_WINDOW;
            d.sprites = {"battle_result_window_bg"};
            return d;
        });
        // The recorded battle is mode 8. Result windows take their battle name from it, since the
        // show calls are given no mode.
        data[std::string(BATTLE_INIT_DATA)] = [] {
            script::Value v = script::Value::NewTable();
            v.Set(script::Value("mode_id"), script::Value(8));
            return v;
        }();
    }
};

TEST_F(BattleResultsTest, EachResultShowsItsVariantAndStoresItsFlags) {
    phone = true;
    dialogs->ShowBattleWinWindow(2500, 14, true, true);
    EXPECT_EQ(TopName(), BATTLE_RESULT_WINDOW);
    EXPECT_EQ(screen.sounds.back(), "battle_win_window");
    EXPECT_TRUE(result.battle_result_win_check);
    EXPECT_TRUE(result.dont_return_to_lobby);
    EXPECT_TRUE(screen.active.count("battle_result_win_overlay_1"));
    EXPECT_EQ(screen.texts["battle_result_win_title_interrupted"], "<BATTLE_RESULT.WIN_TITLE_INTERRUPTED_PHONE>");
    EXPECT_FALSE(screen.texts.count("battle_result_win_title"));
    EXPECT_EQ(screen.texts["battle_result_win_text_2"], "Fruits <BATTLES_WINDOW.BATTLE_2_TITLE>");
    // Taken out by hand so that its return can only come from the delayed activation, which two
    // updates of 0.1 seconds are enough to reach.
    screen.active.erase("battle_result_win_check_zone");
    screen.Run(0.2);
    EXPECT_TRUE(screen.active.count("battle_result_win_check_zone")) << "activated again two updates later";

    dialogs->BattleWinWindowShare();
    EXPECT_FALSE(result.battle_result_win_check);
    EXPECT_FALSE(screen.active.count("battle_result_win_check"));
    dialogs->ShowBattleWinWindow(100, 1, false, false);
    EXPECT_TRUE(result.battle_result_win_check) << "a win always comes up ticked";
    EXPECT_FALSE(result.dont_return_to_lobby);

    dialogs->ShowBattleDrawWindow(700, false);
    EXPECT_FALSE(result.battle_result_win_check);
    EXPECT_EQ(screen.texts["battle_result_draw_coins_count"], "$700/5");
    EXPECT_EQ(result.battle_result_window_data->type, "draw");
    // Each result takes the place of the one before it, so after two wins and a draw there is
    // still one window on the stack.
    EXPECT_EQ(manager.StackSize(), 1u);

    dialogs->ShowBattleLoseWindow(true);
    EXPECT_EQ(screen.sounds.back(), "battle_lose_window");
    EXPECT_EQ(result.battle_result_window_data->type, "lose");
    EXPECT_TRUE(result.dont_return_to_lobby);
    EXPECT_TRUE(manager.OnBackPressed());
    // The back key does not simply hide a result. It passes the request on to the ui_windows
    // script, which runs the actual closing.
    EXPECT_EQ(ui_calls, Names{"CloseBattleResultWindow"});
}

TEST_F(BattleResultsTest, BattleNameReadsTheModeOrTheRecordedBattle) {
    EXPECT_EQ(dialogs->GetBattleGameName(7), "Fruits <BATTLES_WINDOW.BATTLE_1_TITLE>");
    // Without a mode id the name comes from the recorded battle, here mode 8. An unknown mode, or
    // no recorded battle, gives an empty name.
    EXPECT_EQ(dialogs->GetBattleGameName(std::nullopt), "Fruits <BATTLES_WINDOW.BATTLE_2_TITLE>");
    EXPECT_EQ(dialogs->GetBattleGameName(99), "");
    // Slot 77 is not in the list, so the slot's title is empty but the separating space stays in
    // front of the battle title.
    modes.push_back({9, 77, 1, 1, 30, 3});
    EXPECT_EQ(dialogs->GetBattleGameName(9), " <BATTLES_WINDOW.BATTLE_3_TITLE>");
    data.clear();
    EXPECT_EQ(dialogs->GetBattleGameName(std::nullopt), "");
}

// Each show runs its own handler when its counter hides, after 3 s on the main timer.
TEST_F(BattleResultsTest, StartCounterRunsTheHandlerOfItsOwnShow) {
    Names hidden;
    dialogs->ShowBattleStartCounter([&] { hidden.push_back("first"); });
    EXPECT_EQ(TopName(), BATTLE_START_COUNTER);
    EXPECT_TRUE(screen.active.count("battle_start_counter_count_go"));
    dialogs->ShowBattleStartCounter([&] { hidden.push_back("second"); });
    // The second show hides the first counter, so the first handler runs at once, without waiting
    // for its 3 seconds.
    EXPECT_EQ(hidden, Names{"first"});
    screen.main->Stop();   // the main timer alone times the counter
    screen.Run(3.1);
    EXPECT_EQ(TopName(), BATTLE_START_COUNTER);
    screen.main->Start();
    screen.Run(3.1);
    EXPECT_EQ(hidden, (Names{"first", "second"}));
    EXPECT_EQ(TopName(), "");
}

// An alert over the counter when the 3 s run out keeps its place; the counter goes once it is on top again.
TEST_F(BattleResultsTest, StartCounterUnderAnAlertHidesOnceItIsOnTop) {
    int hidden = 0;
    dialogs->ShowBattleStartCounter([&] { ++hidden; });
    AlertRequest alert;
    alert.type = &ALERT_TYPE_ERROR;
    alert.on_cancel_handler = [] {};
    manager.ShowAlertWindow(alert);
    screen.Run(4);
    EXPECT_EQ(hidden, 0);
    EXPECT_EQ(manager.Top(), manager.alert_window());
    // The counter is still under the alert after its time has run out. Hiding the top window at
    // that moment would have closed the alert instead.
    EXPECT_EQ(manager.StackSize(), 2u);
    manager.OnCancelPressed();
    screen.Run(0.2);
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(manager.StackSize(), 0u);
}

// Dialogs that are gone (their screen switched away) leave the counter's main-timer action inert.
TEST_F(BattleResultsTest, StartCounterActionOutlivesNoScreen) {
    int hidden = 0;
    dialogs->ShowBattleStartCounter([&] { ++hidden; });
    // The action is already on the main timer, which outlives the dialogs. When it fires after 3
    // seconds it must neither reach the destroyed object nor run the handler.
    dialogs.reset();
    screen.Run(4);
    EXPECT_EQ(hidden, 0);
}

TEST_F(BattleResultsTest, LeaveWindowRunsItsHandlerOnlyOnConfirm) {
    int left = 0;
    dialogs->ShowBattleLeaveWindow([&] { ++left; });
    EXPECT_EQ(TopName(), BATTLE_LEAVE_WINDOW);
    // The back key counts as a refusal: the window closes and the leave handler is dropped, so the
    // count reaches 1 only through the second show and its OK.
    EXPECT_TRUE(manager.OnBackPressed());
    EXPECT_EQ(left, 0);
    dialogs->ShowBattleLeaveWindow([&] { ++left; });
    manager.OnOkPressed();
    EXPECT_EQ(left, 1);
    EXPECT_EQ(TopName(), "");
}

}  // namespace
}  // namespace vellory::ui
