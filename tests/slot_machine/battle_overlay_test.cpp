// The battle overlay on a recording screen: one manual clock drives the "ui" and main timers.
#include "slot_machine/battle_overlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "core/timers/timers.h"
#include "platform/clock.h"
#include "script/callback.h"

namespace vellory {
namespace {

using Names = std::vector<std::string>;

// Type 0 splits one bar by share of the total, so 300 against 100 gives 0.75 and 0.25, and 0
// against 0 gives half each. Type 1 measures each score against the target by itself: 250 of 1000
// is 0.25, 3000 of 1000 stops at 1, and a target of 0 leaves both bars empty.
TEST(BattleBarFills, SplitTheBarsWithoutDividingByZero) {
    struct Case { std::int64_t u, o; int type; std::int64_t target; double fu, fo; };
    const Case cases[] = {
        {0, 0, 0, 0, 0.5, 0.5},      {300, 100, 0, 0, 0.75, 0.25}, {0, 100, 0, 0, 0, 1},
        {0, 0, 1, 0, 0, 0},          {500, 0, 1, 0, 0, 0},         {250, 1000, 1, 1000, 0.25, 1},
        {3000, 10, 1, 1000, 1, 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.u) + " " + std::to_string(c.o) + " type " + std::to_string(c.type));
        const auto [fu, fo] = BattleBarFills(c.u, c.o, c.type, c.target);
        EXPECT_DOUBLE_EQ(fu, c.fu);
        EXPECT_DOUBLE_EQ(fo, c.fo);
    }
}

// Seconds drop their fraction, and a negative time reads 0. The alpha repeats every half second:
// 5.0 and 4.5 are opaque while 4.75, midway between them, is at 0.2. Past zero the text stays
// opaque.
TEST(BattleClock, SecondsStopAtZeroAndTheTextBlinksTwiceASecond) {
    EXPECT_EQ(BattleClockSeconds(62.9), 62);
    EXPECT_EQ(BattleClockSeconds(-1.5), 0);
    EXPECT_DOUBLE_EQ(BattleClockAlpha(5.0), 1);
    EXPECT_DOUBLE_EQ(BattleClockAlpha(4.75), 0.2);
    EXPECT_DOUBLE_EQ(BattleClockAlpha(4.5), 1);
    EXPECT_DOUBLE_EQ(BattleClockAlpha(-3), 1);
    const Names frames = BattleClockFrames();
    // The numbering starts at 0, so 59 frames end at 58 and there is no timer_59.png.
    ASSERT_EQ(frames.size(), 59u);
    EXPECT_EQ(frames.front(), "timer_0.png");
    EXPECT_EQ(frames.back(), "timer_58.png");
}

// Runs a real overlay with recorders in place of the screen, sound and windows: each output
// service writes to a member that the tests read back. A test calls Make first, because Run and
// the overlay calls use the pointer that Make fills.
class BattleOverlayTest : public ::testing::Test {
protected:
    BattleOverlayTest() {
        ui->Start();
        main->Start();
    }
    BattleOverlayServices::Action On(const TimerPtr& timer, double delay, std::function<void()> a) {
        TimerActionPtr action = timer->DelayedAction(delay, script::Callback::Make([a](const script::Values&) {
            a();
            return script::Value();
        }));
        // The handle points at nothing, yet its deleter still runs when the last copy goes, and
        // that stops the action. Dropping the handle is therefore how the overlay cancels. As
        // get() is null, a handle tests false even while its action is pending.
        return std::shared_ptr<void>(nullptr, [action](void*) { action->Stop(); });
    }
    void Make(BattleSetup setup) {
        // These values override whatever the test passed. User 1 is the player, so score entries
        // with id 2 belong to the opponent, and the clip numbers expected below follow from these
        // edges and widths.
        setup.user_id = 1;
        setup.player_left = 100;
        setup.player_width = 200;
        setup.opponent_left = 400;
        setup.opponent_width = 200;
        BattleOverlayServices s;
        s.set_sprite_active = [this](const std::string& n, bool on) {
            if (on) active.insert(n);
            else active.erase(n);
        };
        s.set_line_active = [this](const std::string& n, bool on) {
            if (on) lines.insert(n);
            else lines.erase(n);
        };
        s.set_text = [this](const std::string& n, const std::string& t) { texts[n] = t; };
        s.set_text_color = [this](const std::string& n, double r, double g, double b, double a) {
            colours[n] = {r, g, b, a};
        };
        // Records the final number straight away with no counting up, so tests read a score's end
        // value as soon as the count begins.
        s.count_score = [this](const std::string& n, std::int64_t, std::int64_t to) { texts[n] = std::to_string(to); };
        s.set_scissor = [this](const std::string& n, double left, double width) { clips[n] = {left, width}; };
        s.ui_slow = [this](double d, std::function<void(double)> step) {
            TimerActionPtr action = ui->SlowAction(d, script::Callback::Make([step](const script::Values& a) {
                step(a[0].AsNumber());
                return script::Value();
            }));
            return std::shared_ptr<void>(nullptr, [action](void*) { action->Stop(); });
        };
        s.ui_delayed = [this](double d, std::function<void()> a) { return On(ui, d, std::move(a)); };
        s.main_time = [this] { return main->GetTime(); };
        s.main_delayed = [this](double d, std::function<void()> a) { return On(main, d, std::move(a)); };
        s.play_sound = [this](const std::string& n) { sounds.push_back(n); };
        // The prefixes put stored sounds in the same list as the one-shot ones, so a single
        // comparison checks the order of starts, stops and plain sounds.
        s.play_stored_sound = [this](const std::string& n) { sounds.push_back("start " + n); };
        s.stop_stored_sound = [this](const std::string& n) { sounds.push_back("stop " + n); };
        s.set_controls = [this](bool on) { controls = on; };
        s.set_back_to_lobby = [this](bool on) { back_to_lobby = on; };
        s.run_clock_dial = [this] { ++dial_runs; };
        // Nothing is shown here: the callback is kept, and the test closes the counter itself by
        // calling counter_hide.
        s.show_start_counter = [this](std::function<void()> on_hide) { counter_hide = std::move(on_hide); };
        s.show_result_window = [this](int status, std::int64_t money, std::int64_t, bool) {
            results.push_back(std::to_string(status) + " " + std::to_string(money));
        };
        s.show_opponent_left = [this] { ++left_alerts; };
        s.show_notice = [this](const std::string& icon, const std::string&, const Names& l) {
            // Only the icon and the first line are recorded, so the list of lines must not be
            // empty.
            notices.push_back(icon + ": " + l[0]);
        };
        // Every other key comes back as itself. The one template has placeholders, which lets the
        // prize test see what the overlay fills in.
        s.localize = [](const std::string& key) {
            return key == "BATTLE_INFO_WINDOW.PRIZE_LINE_1" ? std::string("place {place} in {rating_name}") : key;
        };
        // The symbol limit is written after the amount, so an expected "100000/7" checks both
        // arguments.
        s.format_money = [](std::int64_t m, int symbols, bool) { return std::to_string(m) + "/" + std::to_string(symbols); };
        s.refresh_balance = [this] { ++balance_refreshes; };
        overlay = std::make_unique<BattleOverlay>(setup, std::move(s));
    }
    void Run(double seconds) {
        // Adding 0.5 rounds to the nearest step, so a product that lands just under a whole number
        // does not lose one. Time moves in steps of 0.1 s, and the timers run before the overlay
        // so that its update sees the actions that have just fired.
        for (int i = 0; i < static_cast<int>(seconds * 10 + 0.5); ++i) {
            clock.Advance(0.1);
            main->Update();
            ui->Update();
            overlay->Update();
        }
    }

    platform::ManualClockSource clock;
    TimerPtr ui = Timer::Create(clock, false, true), main = Timer::Create(clock, false, true);
    std::set<std::string> active, lines;
    std::map<std::string, std::string> texts;
    std::map<std::string, std::array<double, 4>> colours;
    std::map<std::string, std::pair<double, double>> clips;
    Names sounds, results, notices;
    // Both start true, so a false in a test shows that the overlay itself turned them off.
    bool controls = true, back_to_lobby = true;
    int dial_runs = 0, left_alerts = 0, balance_refreshes = 0;
    std::function<void()> counter_hide;
    // Declared last and so destroyed first, while the timers and the members its services write to
    // still exist.
    std::unique_ptr<BattleOverlay> overlay;
};

TEST_F(BattleOverlayTest, SetUpLocksTheControlsAndNamesThePlayers) {
    BattleSetup setup;
    setup.phone_ui = true;
    setup.win_type = 1;
    setup.win_money = 100000;
    setup.player_name = "Ann";
    setup.opponent_name = "Bo";
    Make(setup);
    EXPECT_FALSE(controls);
    EXPECT_FALSE(back_to_lobby);
    EXPECT_TRUE(active.count("battle_overlay_background_ex"));
    EXPECT_EQ(texts["battle_overlay_player_name_ex"], "Ann");
    EXPECT_EQ(texts["battle_overlay_score_value"], "100000/7") << "the target elements never take the suffix";
    EXPECT_FALSE(active.count("battle_overlay_timer_background"));
    EXPECT_EQ(sounds, Names{"battle_slot_shown"});
}

// Scores move the bars and leader marks: the leader's first bar and the other's second, clipped
// from the player's right-hand side and the opponent's left-hand side.
TEST_F(BattleOverlayTest, ScoresMoveTheBarsAndTheLeaderMarks) {
    Make({});
    overlay->OnBattleInfoUpdated({{1, 300}, {2, 100}});
    // Only the player's score is applied here; the opponent's 100 waits on its delay, so the first
    // split is 300 against 0.
    overlay->ApplyUserScore();
    Run(1);
    EXPECT_TRUE(active.count("battle_overlay_player_leader_stroke"));
    EXPECT_TRUE(active.count("battle_overlay_player_first_progress_bar"));
    EXPECT_TRUE(active.count("battle_overlay_opponent_second_progress_bar"));
    EXPECT_FALSE(active.count("battle_overlay_opponent_leader_stroke"));
    EXPECT_EQ(overlay->fills(), std::make_pair(1.0, 0.0)) << "the opponent's score is still 5 s away";
    EXPECT_EQ(clips["battle_overlay_player_first_progress_bar"], std::make_pair(100.0, 200.0));
    EXPECT_EQ(colours["battle_overlay_player_score"][1], 218 / 255.0);
    EXPECT_EQ(texts["battle_overlay_player_score"], "300");

    Run(5);
    EXPECT_EQ(overlay->fills(), std::make_pair(0.75, 0.25));
    // The right edge stays at 100 + 200 = 300. A fill of 0.75 gives a width of 150, so the left
    // edge moves to 150. The opponent's bar keeps its left edge at 400 and only its width changes,
    // to 200 * 0.25 = 50.
    EXPECT_EQ(clips["battle_overlay_player_first_progress_bar"], std::make_pair(150.0, 150.0));
    EXPECT_EQ(clips["battle_overlay_opponent_second_progress_bar"], std::make_pair(400.0, 50.0));

    // A tie hides every mark and greys both scores.
    overlay->OnBattleInfoUpdated({{2, 300}});
    Run(6);
    for (const char* s : {"battle_overlay_player_leader_stroke", "battle_overlay_opponent_leader_stroke",
                          "battle_overlay_player_first_progress_bar", "battle_overlay_player_second_progress_bar",
                          "battle_overlay_opponent_first_progress_bar", "battle_overlay_opponent_second_progress_bar"})
        EXPECT_FALSE(active.count(s)) << s;
    EXPECT_EQ(colours["battle_overlay_opponent_score"], (std::array<double, 4>{0.569, 0.525, 0.596, 1}));
    EXPECT_EQ(overlay->fills(), std::make_pair(0.5, 0.5));
}

// The counter opens the controls; the clock holds the duration until then, then counts down with
// its warning from 5 s and the final sound at 0.
TEST_F(BattleOverlayTest, StartCounterThenTheClockAndItsEndingSounds) {
    BattleSetup setup;
    setup.duration = 8;
    Make(setup);
    overlay->OnBattleStart();
    EXPECT_EQ(balance_refreshes, 1);
    Run(0.1);
    // Asserted rather than expected, because calling an empty std::function further down would
    // throw.
    ASSERT_TRUE(counter_hide);
    EXPECT_FALSE(controls);
    Run(2.9);
    EXPECT_EQ(texts["battle_overlay_timer"], "8");
    counter_hide();
    EXPECT_TRUE(controls);
    EXPECT_TRUE(back_to_lobby);
    EXPECT_EQ(dial_runs, 1);
    // 8 - 2.5 leaves 5.5 s, which reads as 5 and is already inside the warning.
    Run(2.5);
    EXPECT_EQ(texts["battle_overlay_timer"], "5");
    EXPECT_EQ(sounds.back(), "start battle_time_ending");
    EXPECT_EQ(colours["battle_overlay_timer"][0], 1);
    // The clock is now 0.5 s past its end: the text holds at 0 and the blinking has stopped at
    // full alpha.
    Run(6);
    EXPECT_EQ(texts["battle_overlay_timer"], "0");
    EXPECT_EQ(sounds, (Names{"battle_slot_shown", "start battle_time_ending", "stop battle_time_ending",
                             "battle_time_ending_started"}));
    EXPECT_DOUBLE_EQ(colours["battle_overlay_timer"][3], 1);
}

// The result cancels the opponent's pending updates and shows the last score at once; during a
// spin it waits for the spin's end.
TEST_F(BattleOverlayTest, ResultShowsTheLastScoresThenItsWindow) {
    Make({});
    overlay->OnBattleInfoUpdated({{2, 100}});
    Run(2);
    // With the 5 s delay the two updates fall due at 5 s and 7 s, so both are still pending here
    // at 2 s.
    overlay->OnBattleInfoUpdated({{2, 200}});
    EXPECT_EQ(overlay->pending_opponent_updates(), 2u);
    overlay->OnBattleResult(1, 0, 0, false, true);
    // This reaches only 4 s, before either update is due. The window stays away because the spin
    // has not been reported as over, which ShowBattleResult does next.
    Run(2);
    EXPECT_TRUE(results.empty());
    overlay->ShowBattleResult();
    EXPECT_EQ(overlay->shown_scores().second, 200);
    EXPECT_EQ(overlay->pending_opponent_updates(), 0u);
    EXPECT_FALSE(controls);
    // The window follows one second after the scores: not yet at 0.9 s, there by 1.1 s.
    Run(0.9);
    EXPECT_TRUE(results.empty());
    Run(0.2);
    EXPECT_EQ(results, Names{"1 0"});
    Run(10);
    EXPECT_EQ(overlay->shown_scores().second, 200) << "no stale update after the result";
}

TEST_F(BattleOverlayTest, PrizesShowOnceAndOnlyForTheTopThreeOfKnownRatings) {
    Make({});
    // The second number is the place and the third the rating. Place 4 is too low, rating 3 has no
    // name to show, and the fourth prize comes with its flag already set, which leaves the first
    // and the last.
    std::vector<BattlePrize> prizes = {{1, 2, 1}, {2, 4, 0}, {3, 1, 3}, {4, 1, 0, true}, {5, 3, 2}};
    overlay->ShowPendingPrizesInBattle(prizes);
    // The first call marks the prizes in the caller's own vector, so passing the same vector again
    // adds no notice.
    overlay->ShowPendingPrizesInBattle(prizes);
    EXPECT_EQ(notices, (Names{"battle_info_window_prize_2: place 2 in WINNER_OF_BEST_PLAYER.RATING_NAME_1",
                              "battle_info_window_prize_3: place 3 in WINNER_OF_BEST_PLAYER.RATING_NAME_2"}));
    EXPECT_TRUE(prizes[0].shown_in_battle);
    EXPECT_FALSE(prizes[0].shown);
}

TEST_F(BattleOverlayTest, RivalLeavingOpensTheWayBack) {
    Make({});
    // No time is run afterwards: the alert and the unlocking both happen inside the call.
    overlay->OnBattleInterrupt();
    EXPECT_EQ(left_alerts, 1);
    EXPECT_TRUE(back_to_lobby);
}

}  // namespace
}  // namespace vellory
