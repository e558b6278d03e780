// The whole round of the sample slot against the stand-in over loopback: a bonus win entered and
// left through the sample bonus pack, a series of free spins played out, and auto spins paused
// and resumed, asserted on the headless scene and on what the stand-in received.
#include <nlohmann/json.hpp>

#include "tests/slot_machine/slot_stand_in_world.h"

namespace vellory::testing {
namespace {

class SlotRound : public SlotStandIn {
protected:
    SlotRound() { record_ui_states = false; }
    // Every sound a round plays is declared in the shipped library (the reel-stop, wild-stop and
    // win sounds are the reel block's, declared with it).
    ~SlotRound() override {
        for (const std::string& line : log.Lines())
            if (line.find("is not declared") != std::string::npos && line.find("'gr_reel_stop'") == std::string::npos &&
                line.find("'gr_wild_stop'") == std::string::npos && line.find("'gr_win'") == std::string::npos)
                ADD_FAILURE() << line;
    }
    bool LineActive(const std::string& line) {
        TextLine* record = app->shell().game().current_screen->text_lines.Find(line);
        return record && record->is_active;
    }
    SlotTemplate* Spin(const std::vector<int>& stops) {
        SlotTemplate* slot = slots->current();
        if (!slot) return nullptr;
        server->ForceNextStops(stops);
        EXPECT_TRUE(slot->Play());
        Until([&] { return !slot->spin_started(); }, "the spin's end");
        return slot;
    }
};

// Top-row stops of the strips in data/slots/gold_rush/slot.json.
const std::vector<int> kBonusOnReels123 = {21, 21, 21, 0, 0};
const std::vector<int> kScattersOnReels123 = {11, 27, 11, 0, 0};

TEST_F(SlotRound, ABonusWinEntersTheBonusGameAndComesBackToLiveControls) {
    LogInAndEnterSlot();
    server->ClearReceived();
    SlotTemplate* slot = Spin(kBonusOnReels123);
    ASSERT_TRUE(slot);
    EXPECT_TRUE(slot->wins().bonus_occured);
    EXPECT_FALSE(Active("play_button")) << "nothing to press while the bonus win is shown";
    // The all-lines pass, the bonus win alone, then the hand-over.
    Until([&] { return ScreenName() == "gold_rush_bonus"; }, "the bonus screen", 1000);
    EXPECT_EQ(Received("bonus.init"), 1u);
    const std::vector<std::string> ids = StoredIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), "bonus.init"), ids.end()) << "kept for a reconnect";

    // The intro fades in through the bonus window functions, with the blocker up once shown.
    Wait(0.3);
    EXPECT_TRUE(Active("grb_intro"));
    EXPECT_TRUE(Active("blocker"));
    // A hide naming a sprite the screen lacks fails before it locks input or fades anything.
    log.Expect("BonusHideWindowByAlpha:");
    EXPECT_EQ(Lua("return (pcall(BonusHideWindowByAlpha, {'grb_intro', 'no_such_sprite'}, {}, 0.1))"), Value(false));
    Wait(0.2);
    EXPECT_TRUE(Active("grb_intro"));
    Press("grb_intro_ok");
    Wait(0.3);
    EXPECT_FALSE(Active("grb_intro"));
    EXPECT_FALSE(Active("blocker"));
    for (const char* cart : {"grb_cart_1", "grb_cart_2", "grb_cart_3"}) {
        Press(cart);
        Wait(0.1);
    }
    EXPECT_EQ(Received("bonus.pick"), 3u);
    Wait(0.3);
    EXPECT_TRUE(Active("grb_result"));
    Press("grb_result_ok");
    Until([&] { return ScreenName() == "gold_rush" && slots->current(); }, "back on the slot", 1000);
    EXPECT_EQ(Received("bonus.exit"), 1u);
    Until([&] { return Active("play_button"); }, "the play button live again");
    EXPECT_EQ(Text("gr_top_balance"), Money(module->session().GetUserMoney()));

    // The slot says what the bonus game was, with the bonus symbol's picture, and pauses behind it.
    EXPECT_TRUE(Active("info_window_share_bonus_overlay1"));
    EXPECT_NE(Text("info_window_share_bonus_title_line_2").find(
                  app->localization().GetLocalizedString("BONUS_GAME_NAME.gold_rush_bonus")),
              std::string::npos);
    EXPECT_EQ(FindSprite("info_window_share_bonus_icon")->node->Material(), "gr_bonus");
    EXPECT_TRUE(app->app_data().Get(BONUS_GAME_COMPLETED).IsNone()) << "used up";
    EXPECT_TRUE(app->shell().IsGamePaused());
    Press("info_window_one_button");
    Until([&] { return !Active("info_window_share_bonus_overlay1"); }, "the window closed", 200);
    Until([&] { return !app->shell().IsGamePaused(); }, "the game resumed", 200);
    EXPECT_TRUE(Active("play_button"));
}

TEST_F(SlotRound, FreeSpinsPlayOutWithoutAStakeAndEndOnTheResultsPanel) {
    LogInAndEnterSlot();
    SlotTemplate* slot = Spin(kScattersOnReels123);
    ASSERT_TRUE(slot);
    ASSERT_EQ(slot->wins().free_spins, 10);
    const long long balance_after_win = slot->balance();
    server->ClearReceived();
    // The scatter's own pass, then the counter and the first free spin.
    Until([&] { return slot->free_spins_label_shown(); }, "the free-spins counter");
    Until([&] { return Received("slot.spin") >= 1; }, "the first free spin");
    EXPECT_EQ(Text("gr_fs_counter"), "10");
    EXPECT_TRUE(LineActive("gr_fs_counter"));
    // Every free spin is requested by the slot itself; none lowers the shown balance.
    Until([&] { return Active("gr_fs_results"); }, "the results panel", 40000);
    EXPECT_EQ(Received("slot.spin"), 10u);
    EXPECT_GE(slot->balance(), balance_after_win);
    EXPECT_FALSE(slot->free_spins_label_shown());
    EXPECT_TRUE(LineActive("gr_fs_count"));
    EXPECT_TRUE(LineActive("gr_fs_payout"));
    EXPECT_FALSE(LineActive("gr_fs_counter"));
    EXPECT_FALSE(Active("play_button"));
    Press("gr_fs_results");
    EXPECT_FALSE(Active("gr_fs_results"));
    EXPECT_TRUE(Active("play_button"));
    EXPECT_EQ(slot->balance(), static_cast<long long>(module->session().GetUserMoney()));
    EXPECT_TRUE(app->app_data().Get(FREE_SPINS_GAIN).IsNone()) << "the series is over";
}

TEST_F(SlotRound, AutoSpinsFromThePanelPauseBetweenSpinsResumeAtOnceAndRunOut) {
    LogInAndEnterSlot();
    SlotTemplate* slot = slots->current();
    ASSERT_TRUE(slot && slot->win_line_cycle());
    Until([&] { return Active("play_button"); }, "live controls");
    server->ClearReceived();
    Press("gr_auto_start");
    EXPECT_EQ(Received("slot.spin"), 1u);
    EXPECT_TRUE(Active("gr_auto_pause"));
    // Between two spins, with the next one waiting out its delay: the pause drops it.
    Until([&] { return Received("slot.spin") >= 2; }, "the second automatic spin", 4000);
    Until([&] { return !slot->spin_started() && slot->win_line_cycle()->play_pending(); }, "a spin waiting", 4000);
    Press("gr_auto_pause");
    EXPECT_FALSE(slot->win_line_cycle()->play_pending()) << "the delayed spin is cancelled";
    EXPECT_TRUE(slot->autospin_paused());
    Wait(5);
    EXPECT_EQ(Received("slot.spin"), 2u);
    EXPECT_TRUE(Active("play_button")) << "paused: the player has the controls";
    EXPECT_TRUE(Active("gr_auto_resume"));
    // Resumed: a spin at once, then the rest of the ten.
    Press("gr_auto_resume");
    EXPECT_EQ(Received("slot.spin"), 3u);
    Until([&] { return Active("gr_auto_start") && !slot->spin_started(); }, "the ten spins played", 40000);
    Wait(3);
    EXPECT_EQ(Received("slot.spin"), 10u) << "exactly the panel's ten";
    EXPECT_TRUE(Active("play_button"));
    EXPECT_FALSE(Active("gr_auto_stop"));
}

TEST_F(SlotRound, TheWinTextGoesToZeroAQuarterSecondIntoTheNextSpin) {
    LogInAndEnterSlot();
    SlotTemplate* slot = Spin({0, 0, 0, 0, 0});
    ASSERT_TRUE(slot);
    Wait(1.2);   // the count is over
    ASSERT_NE(Text("gr_win_text"), "0");
    const std::string won = Text("gr_win_text");
    server->ForceNextStops({1, 1, 1, 1, 1});
    ASSERT_TRUE(slot->Play());
    const struct {
        double after;
        bool zero;
    } cases[] = {{0.2, false}, {0.1, true}};
    for (const auto& c : cases) {
        Wait(c.after);
        EXPECT_EQ(Text("gr_win_text") == "0", c.zero) << "after " << c.after << " more seconds: " << Text("gr_win_text");
    }
    // To the tick of the "default" timer, on the next win.
    Until([&] { return !slot->spin_started(); }, "the spin's end");
    ASSERT_TRUE(Spin({0, 0, 0, 0, 0}));
    Wait(1.2);
    ASSERT_NE(Text("gr_win_text"), "0");
    server->ForceNextStops({1, 1, 1, 1, 1});
    ASSERT_TRUE(slot->Play());
    constexpr double tick = 1.0 / 1024;
    const struct {
        double step;
        bool zero;
    } ticks[] = {{0.125, false}, {0.125 - tick, false}, {2 * tick, true}};
    double at = 0;
    for (const auto& c : ticks) {
        Turn(c.step);
        at += c.step;
        EXPECT_EQ(Text("gr_win_text") == "0", c.zero) << at << " s into the spin: " << Text("gr_win_text");
    }
}

TEST_F(SlotRound, BonusSymbolsOnTheSecondAndThirdReelsBuildSuspenseUntilTheLastReel) {
    LogInAndEnterSlot();
    SlotTemplate* slot = slots->current();
    ASSERT_TRUE(slot && slot->engine());
    server->ForceNextStops({0, 21, 21, 0, 0});
    const double spin_start = app->shell().game().current_screen->FindTimer("default")->GetTime();
    ASSERT_TRUE(slot->Play());
    Until([&] { return std::find(landed.begin(), landed.end(), 3) != landed.end(); }, "the third reel's landing");
    EXPECT_EQ(slot->highlighted_count(), 2u) << "both landed bonus symbols lit";
    for (const auto& lit : slot->highlight_sprites()) {
        ASSERT_TRUE(lit->Parent());
        EXPECT_NEAR(lit->Position().z, -0.001, 1e-12);
    }
    ScreenSounds* sounds = app->sound().current();
    ASSERT_TRUE(sounds);
    auto played = [&](const char* sound) { return sounds->sound_groups[DEFAULT_SOUND_GROUP_NAME].emitters.count(sound) > 0; };
    EXPECT_TRUE(played("bonus_highlight_1"));
    EXPECT_TRUE(played("bonus_highlight_2"));
    // The highlights pulse on the spin's clock, every half second: out at its start, full halfway.
    const TimerPtr timer = app->shell().game().current_screen->FindTimer("default");
    ASSERT_TRUE(timer);
    const double since = timer->GetTime() - spin_start;
    Turn(std::ceil(since / 0.5) * 0.5 - since + 1.0 / 1024);   // just past a period's start
    const struct {
        double step, alpha;
    } pulse[] = {{0, 1.0 / 1024 / 0.25}, {0.125, 0.5 + 1.0 / 1024 / 0.25}, {0.125, 1 - 1.0 / 1024 / 0.25},
                 {0.125, 0.5 - 1.0 / 1024 / 0.25}, {0.125 - 1.0 / 1024, 0}};
    for (const auto& p : pulse) {
        if (p.step > 0) Turn(p.step);
        const double at = timer->GetTime() - spin_start;
        ASSERT_EQ(slot->highlighted_count(), 2u) << at << " s into the spin";
        for (const auto& lit : slot->highlight_sprites()) EXPECT_NEAR(lit->Alpha(), p.alpha, 1e-6) << at << " s into the spin";
    }
    EXPECT_TRUE(slot->engine()->IsSpinning()) << "the last reels wait out the stretched gap";
    Until([&] { return !slot->spin_started(); }, "the spin's end");
    EXPECT_EQ(slot->highlighted_count(), 0u) << "no third symbol: the highlights go";
    EXPECT_FALSE(slot->wins().bonus_occured);
    EXPECT_TRUE(played("gr_bonus_no"));
}

TEST_F(SlotRound, TheWinTableSlidesUpWithARowPerLineWinAndGoesAtTheNextSpin) {
    LogInAndEnterSlot();
    SlotTemplate* slot = Spin({0, 0, 0, 0, 0});
    ASSERT_TRUE(slot && slot->has_win_table());
    std::size_t line_wins = 0;
    for (const WinLine& win : slot->GetWinLines()) line_wins += win.type == WinType::Line;
    ASSERT_GT(line_wins, 0u);
    // Header 40, rows of 32 + 2, footer 12, and 4 more for the slide.
    EXPECT_DOUBLE_EQ(slot->win_table_height(), 40 + 34.0 * static_cast<double>(line_wins) + 12 + 4);
    const double rest = -250;
    // The slide waits while the five-of-a-kind notice pauses the game.
    Until([&] { return std::abs(slot->win_table_node()->Position().y - (rest + slot->win_table_height())) < 1e-9; },
          "the win table open", 100);
    EXPECT_TRUE(Active("gr_wt_close"));
    EXPECT_FALSE(Active("gr_wt_open"));
    // The player closes and reopens it.
    Lua("game.scripts.level.OpenWinTable(false)");
    Wait(0.3);
    EXPECT_NEAR(slot->win_table_node()->Position().y, rest, 1e-9);
    EXPECT_TRUE(Active("gr_wt_open"));
    Lua("game.scripts.level.OpenWinTable(true)");
    Wait(0.3);
    EXPECT_TRUE(Active("gr_wt_close"));

    // A row's click starts its own win's pass at once.
    slot->OnWinTableRowClick(1);
    EXPECT_TRUE(slot->win_line_cycle()->pass_running());
    // The next spin: the table slides down and goes; a late click names nothing.
    server->ForceNextStops({1, 1, 1, 1, 1});
    ASSERT_TRUE(slot->Play());
    EXPECT_TRUE(slot->has_win_table()) << "still sliding away";
    slot->OnWinTableRowClick(1);
    EXPECT_FALSE(slot->win_line_cycle()->pass_running()) << "the click of a gone win line starts nothing";
    Wait(0.5);
    EXPECT_FALSE(slot->has_win_table());
    EXPECT_FALSE(Active("gr_wt_close") || Active("gr_wt_open"));

    // Tables built again and again leave no click zone of their rows behind.
    Until([&] { return !slot->spin_started(); }, "the spin's end");
    const ScreenInputZones& zones = app->shell().game().current_screen->script_objects.input;
    const std::size_t handlers = zones.input_handlers.size(), zone_count = zones.input_zones.size();
    for (int i = 0; i < 3; ++i) {
        Spin({0, 0, 0, 0, 0});
        ASSERT_TRUE(slot->has_win_table());
        Spin({1, 1, 1, 1, 1});
        Wait(0.5);
    }
    EXPECT_EQ(zones.input_handlers.size(), handlers);
    EXPECT_EQ(zones.input_zones.size(), zone_count);
}

TEST_F(SlotRound, ThePaytablePagesBothWaysStopAtEitherEndAndCloseBackToTheReels) {
    LogInAndEnterSlot();
    SlotTemplate* slot = slots->current();
    ASSERT_TRUE(slot && slot->engine());
    Until([&] { return Active("play_button"); }, "live controls");
    const auto& reel = slot->engine()->reels()[0];
    Press("gr_paytable");
    ASSERT_EQ(slot->active_paytable_page(), 1);
    EXPECT_TRUE(Active("gr_paytable_page"));
    EXPECT_FALSE(reel->node->IsAttached()) << "the reels leave with the slot field";
    EXPECT_FALSE(slot->scene()->win_animations_node()->IsAttached());
    EXPECT_FALSE(Active("play_button"));
    EXPECT_TRUE(Active("gr_paytable")) << "the one control left on";
    const struct {
        const char* press;
        int page;
        const char* shown;
    } steps[] = {
        {"gr_paytable_back", 1, "gr_paytable_page"},      {"gr_paytable_forward", 2, "gr_paytable_page2"},
        {"gr_paytable_forward", 3, "gr_paytable_page3"},  {"gr_paytable_forward", 3, "gr_paytable_page3"},
        {"gr_paytable_back", 2, "gr_paytable_page2"},
    };
    for (const auto& step : steps) {
        Press(step.press);
        EXPECT_EQ(slot->active_paytable_page(), step.page) << step.press;
        for (const char* page : {"gr_paytable_page", "gr_paytable_page2", "gr_paytable_page3"})
            EXPECT_EQ(Active(page), std::string(page) == step.shown) << step.press << ": " << page;
    }
    Press("gr_paytable");
    EXPECT_FALSE(slot->active_paytable_page());
    EXPECT_FALSE(Active("gr_paytable_page2"));
    EXPECT_FALSE(Active("gr_paytable_back"));
    EXPECT_TRUE(reel->node->IsAttached());
    EXPECT_TRUE(slot->scene()->win_animations_node()->IsAttached());
    EXPECT_TRUE(Active("play_button"));
    ExpectReelsShow(*slot, slot->stops());
}

// At exact clock values: the free-spins counter counts up over 0.5 s of the "ui" timer, and the
// screen saver is allowed again 5 s of the "default" timer after the results panel shows.
TEST_F(SlotRound, TheFreeSpinsCountAndTheScreenSaverKeepTheirTimesToTheTick) {
    LogInAndEnterSlot();
    SlotTemplate* slot = slots->current();
    ASSERT_TRUE(slot);
    Until([&] { return Active("play_button"); }, "live controls");
    constexpr double tick = 1.0 / 1024;
    slot->AddFreeSpinsWithAnimation(4);
    const struct {
        double step;
        const char* shown;
    } count[] = {{0, "0"}, {0.125, "1"}, {0.125, "2"}, {0.125, "3"}, {0.125, "4"}, {0.5, "4"}};
    double at = 0;
    for (const auto& c : count) {
        if (c.step > 0) Turn(c.step);
        at += c.step;
        EXPECT_EQ(Text("gr_fs_counter"), c.shown) << at << " s into the count";
    }

    app->host().SetScreenSaverEnabled(false);
    slot->ShowFreeSpinsResults();
    EXPECT_TRUE(Active("gr_fs_results"));
    const struct {
        double step;
        bool allowed;
    } saver[] = {{0, false}, {2.5, false}, {2.5 - tick, false}, {2 * tick, true}};
    at = 0;
    for (const auto& c : saver) {
        if (c.step > 0) Turn(c.step);
        at += c.step;
        EXPECT_EQ(app->host().ScreenSaverEnabled(), c.allowed) << at << " s after the results";
    }
}

// Five gold bars across the middle row: their win's pass lays a flip-book over each bar, hiding the
// bar until the flip-book settles on its first frame, and every later pass starts afresh.
TEST_F(SlotRound, WinningGoldBarsPlayTheirFlipBooksOverTheBarsAndNoPassLeavesOneBehind) {
    LogInAndEnterSlot();
    SlotTemplate* slot = Spin({0, 0, 0, 0, 0});
    ASSERT_TRUE(slot);
    const platform::SceneNodePtr& node = slot->scene()->win_animations_node();
    auto flip_books = [&] {
        std::vector<std::shared_ptr<platform::Sprite>> found;
        for (const auto& child : node->Children())
            if (auto sprite = std::dynamic_pointer_cast<platform::Sprite>(child); sprite && sprite->Material() == "gr_gold_bar")
                found.push_back(sprite);
        return found;
    };
    auto bar = [&](std::size_t reel) { return slot->engine()->reels()[reel]->items[1].sprite; };
    EXPECT_TRUE(flip_books().empty()) << "the all-lines pass plays none";
    Until([&] { return !flip_books().empty(); }, "a pass of the gold bars' win", 300);
    const std::vector<std::shared_ptr<platform::Sprite>> first = flip_books();
    std::vector<bool> covered(5, false);
    for (const auto& book : first) {
        EXPECT_NEAR(book->Position().y, kRowY[1], 1e-6);
        EXPECT_LT(book->Position().z, slot->scene()->lines_z());
        for (std::size_t r = 0; r < 5; ++r)
            if (std::abs(book->Position().x - kReelX[r]) < 1e-6) covered[r] = true;
        EXPECT_GT(book->Scale().x, 150) << "a swollen frame";
    }
    for (std::size_t r = 0; r < 5; ++r) {
        if (!covered[r]) continue;
        EXPECT_EQ(bar(r)->Alpha(), 0) << "the bar under the flip-book on reel " << r + 1;
    }
    // Six frames at 8 a second: after 0.75 s each settles on its first frame and the bar is back.
    Wait(0.8);
    ASSERT_EQ(flip_books().size(), first.size());
    for (const auto& book : flip_books()) EXPECT_EQ(book->Scale().x, 158) << "the first frame";
    for (std::size_t r = 0; r < 5; ++r) EXPECT_EQ(bar(r)->Alpha(), 1) << "reel " << r + 1;
    // The pass ends them; the next cycle's pass of the same win makes as many again, not more.
    Until([&] { return flip_books().empty(); }, "the next pass", 300);
    const std::size_t children = node->Children().size();
    Until([&] { return !flip_books().empty(); }, "the next cycle's pass of the gold bars", 2000);
    EXPECT_EQ(flip_books().size(), first.size());
    Until([&] { return flip_books().empty(); }, "the pass after it", 300);
    EXPECT_EQ(node->Children().size(), children) << "nothing of the flip-books stays on the scene";
    // A spin stops the display at once.
    Until([&] { return !flip_books().empty(); }, "the gold bars' pass again", 2000);
    server->ForceNextStops({1, 1, 1, 1, 1});
    ASSERT_TRUE(slot->Play());
    EXPECT_TRUE(flip_books().empty());
    for (std::size_t r = 0; r < 5; ++r) EXPECT_EQ(bar(r)->Alpha(), 1) << "reel " << r + 1;
}

// Off "Live", the debug all-lines answer shows every payline of the sample slot (twenty, fewer
// than the table's 99) as a win, each with its row in the win table.
TEST_F(SlotRound, TheDebugAllLinesShowEveryPaylineWithItsWinTableRow) {
    connection().SetVornPort(online::VORN_DEV_PORT);
    LogInAndEnterSlot();
    SlotTemplate* slot = slots->current();
    ASSERT_TRUE(slot && slot->win_line_cycle());
    Lua("game.scripts.level.DebugShowAllLines()");
    const std::vector<WinLine>& wins = slot->GetWinLines();
    ASSERT_EQ(wins.size(), 20u);
    for (std::size_t k = 0; k < wins.size(); ++k) {
        EXPECT_EQ(wins[k].type, WinType::Line);
        EXPECT_EQ(wins[k].line, static_cast<int>(k) + 1);
        EXPECT_EQ(wins[k].payout, 100);
    }
    EXPECT_EQ(wins[3].symbols, (std::vector<int>{0, 6, 12, 8, 4})) << "top, middle, bottom, middle, top";
    EXPECT_TRUE(slot->win_line_cycle()->pass_running());
    ASSERT_TRUE(slot->has_win_table());
    EXPECT_DOUBLE_EQ(slot->win_table_height(), 40 + 34.0 * 20 + 12 + 4);
}

// What the stand-in reports while the reels turn waits for their end, then comes in its order:
// the level-up (which drops the spin's own five of a kind), else the five of a kind, then the
// leaderboard place, then the achievement; each window follows the close of the one before.
TEST_F(SlotRound, NoticesArrivingDuringASpinShowAfterItOneByOneInTheirOrder) {
    close_five_in_row_notice = false;
    LogInAndEnterSlot();
    SlotTemplate* slot = slots->current();
    ASSERT_TRUE(slot);
    auto top_window = [&]() -> std::string {
        ScreenScript* s = app->shell().game().scripts->Find("ui_windows");
        auto* windows = s ? s->As<ui::UiWindows>() : nullptr;
        const ui::WindowDesc* top = windows ? windows->manager().Top() : nullptr;
        return top ? top->name : "";
    };
    auto close_top = [&] {
        if (ScreenScript* windows = app->shell().game().scripts->Find("ui_windows")) windows->Call("HideWindow", {});
        Turn();
        Turn();
    };
    const struct {
        const char* what;
        bool level_up;
        std::vector<std::string> shown;   // marker sprite of each window, in order
    } rounds[] = {
        {"five of a kind", false,
         {"info_window_share_five_in_row_overlay1", "top_notification_background", "achievements_complete_window_bg"}},
        {"level-up", true, {"new_level_window_background", "top_notification_background", "achievements_complete_window_bg"}},
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.what);
        server->ForceNextStops({0, 0, 0, 0, 0});   // five gold bars across the middle row
        ASSERT_TRUE(slot->Play());
        if (round.level_up) server->ReachNextLevel();
        server->ReachPlace(5, 0);
        server->CompleteAchievement(3, 1);
        Wait(0.5);
        ASSERT_TRUE(slot->spin_started()) << "the news came before the reels stopped";
        EXPECT_EQ(top_window(), "") << "nothing interrupts the spin";
        Until([&] { return !slot->spin_started(); }, "the spin's end");
        for (std::size_t k = 0; k < round.shown.size(); ++k) {
            Until([&] { return Active(round.shown[k]); }, round.shown[k], 100);
            for (std::size_t other = k + 1; other < round.shown.size(); ++other)
                EXPECT_FALSE(Active(round.shown[other])) << round.shown[other] << " before " << round.shown[k];
            close_top();
            EXPECT_FALSE(Active(round.shown[k]));
        }
        EXPECT_FALSE(Active("info_window_share_five_in_row_overlay1"));
        // A guest may be asked to connect after a level-up; its close gives the slot back.
        while (!top_window().empty()) close_top();
        Until([&] { return !app->shell().IsGamePaused(); }, "the game running again", 100);
        EXPECT_TRUE(Active("play_button"));
    }
}

// Off "Live", the debug methods set the stand-in's free spins of this slot: none, or five, of
// which the next spin plays the first without a stake.
TEST_F(SlotRound, TheDebugFreeSpinsRequestsSetTheSeriesTheNextSpinPlays) {
    connection().SetVornPort(online::VORN_DEV_PORT);
    LogInAndEnterSlot();
    SlotTemplate* slot = slots->current();
    ASSERT_TRUE(slot);
    const struct {
        const char* method;
        int count;
    } cases[] = {{"DebugResetFreeSpins", 0}, {"DebugRequestFreeSpins", 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        server->ClearReceived();
        Lua(std::string("game.scripts.level.") + c.method + "()");
        Until([&] { return Received("debug.freeSpin") == 1; }, "the debug request");
        const nlohmann::json sent = nlohmann::json::parse(server->received().back().json);
        EXPECT_EQ(server->received().back().plugin, 1);
        EXPECT_EQ(sent["slotId"], 1);
        EXPECT_EQ(sent["freeSpinsCount"], c.count);
    }
    Wait(0.2);
    const double money = module->session().GetUserMoney();
    server->ForceNextStops({3, 3, 3, 3, 3});
    ASSERT_TRUE(slot->Play());
    Until([&] { return !slot->spin_started(); }, "the spin's end");
    EXPECT_EQ(slot->wins().free_spins, 4);
    EXPECT_EQ(module->session().GetUserMoney(), money) << "no stake for a free spin";
}

// Every paytable row the stand-in sends has its text lines on the sample slot's pages, the
// scatter's own row among them.
TEST_F(SlotRound, ThePaytableShowsEveryRowTheServerSendsTheScattersToo) {
    LogInAndEnterSlot();
    EXPECT_FALSE(log.Contains("No line for symbol"));
    const struct {
        const char* line;
        const char* text;
    } cases[] = {{"gr_pay_1_3", "2"}, {"gr_pay_1_5", "50"}, {"gr_pay_3_4", "50"}};
    for (const auto& c : cases) EXPECT_EQ(Text(c.line), c.text) << c.line;
}

// The gift window's hide calls OnGiftsSent twice per send: each call restarts the one delayed free
// spin (the series' own pending one too), so the spin comes once, its delay after the last call.
TEST_F(SlotRound, GiftsSentTwiceKeepOneDelayedFreeSpinFromTheLastCall) {
    LogInAndEnterSlot();
    SlotTemplate* slot = Spin(kScattersOnReels123);
    ASSERT_TRUE(slot && slot->win_line_cycle());
    ASSERT_EQ(slot->wins().free_spins, 10);
    // The first free spin starts at once; the second waits out its delay.
    Until([&] { return slot->win_line_cycle()->play_pending(); }, "the second free spin's delay");
    server->ClearReceived();
    Lua("game.scripts.level.OnGiftsSent()");
    Wait(0.3);
    Lua("game.scripts.level.OnGiftsSent()");
    const struct {
        double wait;   // then: seconds since the second call
        bool spinning;
    } cases[] = {{0.46, false}, {0.08, true}};
    for (const auto& c : cases) {
        Wait(c.wait);
        EXPECT_EQ(slot->spin_started(), c.spinning) << c.wait;
    }
    EXPECT_FALSE(slot->win_line_cycle()->play_pending());
    Until([&] { return !slot->spin_started(); }, "the free spin's end");
    EXPECT_EQ(Received("slot.spin"), 1u);
}

// A symbol lit twice keeps one highlight: the first comes off its symbol, and the log says so.
TEST_F(SlotRound, ASecondHighlightOnASymbolTakesTheFirstOffIt) {
    LogInAndEnterSlot();
    SlotTemplate* slot = slots->current();
    ASSERT_TRUE(slot && slot->engine());
    server->ForceNextStops({0, 21, 21, 0, 0});
    ASSERT_TRUE(slot->Play());
    Until([&] { return std::find(landed.begin(), landed.end(), 3) != landed.end(); }, "the third reel's landing");
    ASSERT_EQ(slot->highlighted_count(), 2u);
    const std::shared_ptr<platform::Sprite> first = slot->highlight_sprites().front();   // the second reel's
    ASSERT_TRUE(first->Parent());
    log.Expect("ERROR: symbol already has highlighted sprite");
    slot->OnReelSpinStopped(2);
    EXPECT_TRUE(log.Contains("ERROR: symbol already has highlighted sprite"));
    ASSERT_EQ(slot->highlighted_count(), 2u);
    EXPECT_FALSE(first->Parent()) << "unbound, not left visible over the symbol";
    for (const auto& lit : slot->highlight_sprites()) {
        EXPECT_NE(lit, first);
        EXPECT_TRUE(lit->Parent());
    }
    Until([&] { return !slot->spin_started(); }, "the spin's end");
    EXPECT_EQ(slot->highlighted_count(), 0u);
}

// The paytable over an open win table: the table leaves with the slot field and comes back open,
// where it was, with its close button.
TEST_F(SlotRound, AWinTableOpenBeforeThePaytableIsOpenAgainAfterIt) {
    LogInAndEnterSlot();
    SlotTemplate* slot = Spin({0, 0, 0, 0, 0});
    ASSERT_TRUE(slot && slot->has_win_table());
    const double open_y = -250 + slot->win_table_height();
    Until([&] { return std::abs(slot->win_table_node()->Position().y - open_y) < 1e-9; }, "the win table open", 100);
    Until([&] { return Active("gr_paytable"); }, "the paytable button");
    Press("gr_paytable");
    ASSERT_EQ(slot->active_paytable_page(), 1);
    EXPECT_FALSE(slot->win_table_node()->IsAttached());
    EXPECT_FALSE(Active("gr_wt_close") || Active("gr_wt_open"));
    Press("gr_paytable");
    ASSERT_TRUE(slot->has_win_table());
    EXPECT_TRUE(slot->win_table_node()->IsAttached());
    EXPECT_NEAR(slot->win_table_node()->Position().y, open_y, 1e-9);
    EXPECT_TRUE(Active("gr_wt_close"));
    EXPECT_FALSE(Active("gr_wt_open"));
}

}  // namespace
}  // namespace vellory::testing
