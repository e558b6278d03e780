// The win-line cycle on the manual clock over a fake slot field: what each pass shows, how long it
// lasts, and what its end hands over to, one scenario per rule.
#include "slot_machine/win_line_cycle.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/clock.h"
#include "platform/error.h"
#include "script/engine.h"
#include "slot_machine/controls_bindings.h"
#include "tests/support/log_oracle.h"

namespace vellory {
namespace {

WinLine Line(int line, std::vector<int> cells, WinType type = WinType::Line) {
    WinLine w;
    w.type = type;
    w.line = line;
    w.payline = line;
    w.symbols = std::move(cells);
    return w;
}

class WinLineCycleTest : public ::testing::Test {
protected:
    WinLineCycleTest() { Rebuild(); }
    // A fresh cycle on a fresh timer, whose time starts at 0.
    void Rebuild(bool battle = false) {
        cycle.reset();
        timer = Timer::Create(clock, false, true);
        script::FunctionRef make = engine.Load(R"(
            hooks = {}
            return function(name, ...)
              local hook = rawget(hooks, name)
              if hook == nil then return false end
              return true, hook(...)
            end)", "=hooks");
        WinLineCycleEnvironment env;
        env.timer = timer;
        env.battle = battle;
        env.free_spins_auto_play_delay = 0.5;
        env.hooks = SlotHooks(engine.Call(make).at(0).AsFunction());
        env.wins = [this]() -> const SpinWins& { return wins; };
        env.state = [this] { return state; };
        env.set_free_spins_started = [this] {
            state.free_spins_started = true;
            Note("started");
        };
        env.win_animations_node_bound = [this] { return node_bound; };
        env.bind_payline_bars = [this](int) { Note("all", true); };
        env.set_payline_alpha = [this](int line, double a) { payline_alpha[line] = a; };
        env.set_line_markers = [this](int line, bool disabled) { markers_disabled[line] = disabled; };
        env.bind_win_line_sprites = [this](int i) { Note("single " + std::to_string(i)); };
        env.set_win_line_alpha = [this](int i, double a) { win_alpha[i] = a; };
        env.has_row = [](int) { return true; };
        env.set_row_look = [this](int i, bool selected) { row_selected[i] = selected; };
        env.symbol = [this](int, int cell) { return symbols[cell]; };
        env.start_flipbook = [this](int, int cell) -> std::optional<double> {
            auto it = flipbooks.find(cell);
            if (it == flipbooks.end()) return std::nullopt;
            ++flipbooks_shown;
            return it->second;
        };
        env.stop_flipbooks = [this] { flipbooks_shown = 0; };
        env.update_lines_buttons_state = [this] { ++marker_redraws; };
        env.play_stored_sound = [this](const std::string& s) { Note("sound " + s); };
        env.stop_stored_sound = [this](const std::string& s) { stopped_sounds.push_back(s); };
        env.show_free_spins_results = [this] { Note("results"); };
        env.enter_bonus = [this] { Note("bonus"); };
        env.dim_symbols = [this](const std::vector<int>& cells) { Note("dim " + std::to_string(cells.size())); };
        env.remove_win_table = [this] { Note("no table"); };
        env.show_choose_free_spins = [this](const std::vector<int>& cells) {
            Note("choose " + std::to_string(cells.size()));
        };
        env.update_free_spins_label = [this] { Note("label"); };
        env.play_next_spin = [this] { Note("play"); };
        env.set_ui_state = [this](bool on) { Note(on ? "ui on" : "ui off"); };
        env.has_win_table = [] { return true; };
        env.win_table_open = [this] { return table_open; };
        env.bind_win_table = [this](bool on) { Note(on ? "table bound" : "table unbound"); };
        env.show_win_table_button = [this](bool close, bool shown) {
            Note(std::string(shown ? "show " : "hide ") + (close ? "close" : "open"));
        };
        env.bind_reels = [this](bool on) { Note(on ? "reels bound" : "reels unbound"); };
        env.hide_all_markers = [this] { Note("markers hidden"); };
        env.bind_win_animations_node = [this](bool on) { node_bound = on; };
        cycle = std::make_unique<WinLineCycle>(std::move(env));
    }
    // `once`: consecutive equal notes count once (one per payline of an all-lines pass).
    void Note(const std::string& what, bool once = false) {
        const std::string entry = Format("%.2f %s", timer->GetTime(), what.c_str());
        if (once && !trace.empty() && trace.back() == entry) return;
        trace.push_back(entry);
    }
    void Run(double seconds) {
        const int steps = static_cast<int>(seconds * 60 + 0.5);
        for (int i = 0; i < steps; ++i) {
            clock.Advance(1.0 / 60);
            timer->Update();
        }
    }
    // The cycle as a spin's end starts it.
    std::vector<std::string> Cycle(double seconds) {
        cycle->ResetResultsCount();
        cycle->AnimateAllWinLines();
        Run(seconds);
        return trace;
    }
    using Trace = std::vector<std::string>;

    testing::LogOracle log;
    script::Engine engine;
    platform::ManualClockSource clock;
    TimerPtr timer;
    SpinWins wins;
    CycleState state;
    bool node_bound = true;
    bool table_open = false;
    int marker_redraws = 0;
    int flipbooks_shown = 0;
    std::map<int, double> payline_alpha, win_alpha, flipbooks;
    std::map<int, bool> markers_disabled, row_selected;
    std::map<int, WinSymbol> symbols;
    std::vector<std::string> stopped_sounds;
    Trace trace;
    std::unique_ptr<WinLineCycle> cycle;
};

// Three line wins: a 2 s all-lines pass, single passes 1 to 3, again; sounds in two cycles only.
TEST_F(WinLineCycleTest, LineWinsCycleWithSoundsInTheFirstTwoCycles) {
    wins.win_lines = {Line(1, {0, 1, 2}), Line(2, {5, 6, 7}), Line(3, {10, 11, 12})};
    symbols[0] = {"cherry", false};
    EXPECT_EQ(Cycle(24.5), (Trace{"0.00 all", "2.00 single 1", "2.00 sound cherry", "4.00 single 2", "6.00 single 3",
                                  "8.00 all", "10.00 single 1", "10.00 sound cherry", "12.00 single 2",
                                  "14.00 single 3", "16.00 all", "18.00 single 1", "20.00 single 2",
                                  "22.00 single 3", "24.00 all"}));
    EXPECT_EQ(cycle->animate_results_count(), 4);
    // A row clicked in a later cycle starts its pass silently.
    trace.clear();
    cycle->AnimateWinLine(1);
    EXPECT_EQ(trace, (Trace{"24.50 single 1"}));
}

// The end of the all-lines pass, in the order its rules are tried.
TEST_F(WinLineCycleTest, AllLinesPassDecidesWhatFollows) {
    struct Case {
        const char* name;
        std::function<void(SpinWins&, CycleState&)> set;
        bool battle_only;
        double run;
        Trace expected;
    };
    const Case cases[] = {
        {"series total pending: results after a 1 s pass",
         [](SpinWins&, CycleState& s) { s.series_total_pending = true; }, false, 3, {"0.00 all", "1.00 results"}},
        {"bonus: the bonus win's pass, then the bonus screen",
         [](SpinWins& w, CycleState&) {
             w.bonus_occured = true;
             w.win_lines.push_back(Line(0, {3, 8, 13}, WinType::Bonus));
         },
         false, 5, {"0.00 all", "2.00 single 2", "4.00 bonus"}},
        {"free spins added: a 2 s pass, the scatter's 1 s pass, the next spin at once",
         [](SpinWins& w, CycleState&) {
             w.new_free_spins_added = true;
             w.free_spins = 5;
             w.win_lines.push_back(Line(0, {4, 9}, WinType::Scatter));
         },
         false, 5, {"0.00 all", "2.00 single 2", "3.00 label", "3.00 play"}},
        {"free spins choice: the scatter's pass, the choice and no further pass",
         [](SpinWins& w, CycleState&) {
             w.choose_free_spins = std::vector<int>{4, 9};
             w.win_lines.push_back(Line(0, {4, 9}, WinType::Scatter));
         },
         false, 8, {"0.00 all", "2.00 single 2", "4.00 dim 13", "4.00 no table", "4.00 choose 2"}},
        {"a running free-spins series: a 1 s pass, the next spin at once",
         [](SpinWins& w, CycleState& s) {
             w.free_spins = 3;
             s.free_spins_started = true;
         },
         false, 3, {"0.00 all", "1.00 play"}},
        {"auto spins: the next spin at once", [](SpinWins&, CycleState& s) { s.current_has_more_autospins = true; },
         false, 3, {"0.00 all", "2.00 play"}},
        {"auto spins paused: the single passes", [](SpinWins&, CycleState& s) {
             s.current_has_more_autospins = true;
             s.autospin_paused = true;
         },
         false, 3, {"0.00 all", "2.00 single 1"}},
        {"battle: all-lines passes only", [](SpinWins&, CycleState&) {}, true, 6.5,
         {"0.00 all", "2.00 all", "4.00 all", "6.00 all"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wins = SpinWins{};
        state = CycleState{};
        trace.clear();
        wins.win_lines = {Line(1, {0, 1, 2})};
        c.set(wins, state);
        Rebuild(c.battle_only);
        EXPECT_EQ(Cycle(c.run), c.expected);
    }
}

// Without win lines the continuation decides at once; a next spin waits FreeSpinsAutoPlayDelay.
TEST_F(WinLineCycleTest, AnswerWithoutWinsContinuesAtOnce) {
    struct Case {
        const char* name;
        std::function<void(SpinWins&, CycleState&)> set;
        Trace expected;
    };
    const Case cases[] = {
        {"nothing follows", [](SpinWins&, CycleState&) {}, {}},
        {"auto spins", [](SpinWins&, CycleState& s) { s.current_has_more_autospins = true; },
         {"0.00 ui off", "0.50 play"}},
        {"free spins", [](SpinWins& w, CycleState&) { w.free_spins = 2; },
         {"0.00 started", "0.00 ui off", "0.50 play"}},
        {"free spins under a double game", [](SpinWins& w, CycleState& s) {
             w.free_spins = 2;
             s.double_occured = true;
         },
         {}},
        {"bonus entered at once", [](SpinWins& w, CycleState&) { w.bonus_occured = true; }, {"0.00 bonus"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wins = SpinWins{};
        state = CycleState{};
        trace.clear();
        marker_redraws = 0;
        Rebuild();
        c.set(wins, state);
        EXPECT_EQ(Cycle(2), c.expected);
        EXPECT_EQ(marker_redraws, 1);   // the markers show the active lines
        EXPECT_FALSE(cycle->pass_running());
    }
    // A pack that forbids free spins now keeps them from starting.
    engine.RunString("hooks.IsFreeSpinsAllowed = function() return false end", "=h");
    wins = SpinWins{};
    wins.free_spins = 2;
    state = CycleState{};
    EXPECT_FALSE(cycle->OnLinesAnimationEnded());
}

// Every 0.5 s period fades in and out over its first and last tenth; the markers look disabled
// in its last fifth; an all-lines pass blinks the paylines, a single pass the win line's sprites.
TEST_F(WinLineCycleTest, BlinkStepFadesAndFlipsMarkers) {
    wins.win_lines = {Line(2, {0, 1, 2})};
    const struct {
        double phase;
        double alpha;
        bool disabled;
    } steps[] = {{0, 0, false}, {0.05, 0.5, false}, {0.5, 1, false}, {0.8, 1, false}, {0.85, 1, true}, {0.95, 0.5, true}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.phase);
        cycle->UpdateLineAnimation(1, s.phase, false);
        EXPECT_NEAR(payline_alpha[2], s.alpha, 1e-9);
        EXPECT_EQ(markers_disabled[2], s.disabled);
        cycle->UpdateLineAnimation(1, s.phase, true);
        EXPECT_NEAR(win_alpha[1], s.alpha, 1e-9);
    }
    // An unbound field leaves the markers alone.
    node_bound = false;
    markers_disabled.clear();
    cycle->UpdateLineAnimation(1, 0.9, false);
    EXPECT_TRUE(markers_disabled.empty());
}

// A 2.2 s flip-book stretches its pass to 2.5 s, whole periods; the win line starts invisible.
TEST_F(WinLineCycleTest, LongFlipBookRoundsThePassUpToWholePeriods) {
    wins.win_lines = {Line(1, {0, 1, 2}), Line(2, {5, 6, 7})};
    flipbooks[1] = 2.2;
    cycle->AnimateWinLine(1);
    EXPECT_EQ(win_alpha[1], 0);
    EXPECT_EQ(flipbooks_shown, 1);
    EXPECT_TRUE(row_selected[1]);
    EXPECT_FALSE(row_selected[2]);
    Run(2.49);
    EXPECT_EQ(trace, (Trace{"0.00 single 1"}));
    Run(0.02);
    EXPECT_EQ(trace, (Trace{"0.00 single 1", "2.50 single 2"}));
    EXPECT_EQ(flipbooks_shown, 0);   // the next pass stopped the flip-books
}

// A single-win pass lasts 1 s while free spins run and the pack allows them, else 2 s, stretched
// by a longer flip-book to whole periods; its end comes at exactly that time (steps of 1/64 s).
TEST_F(WinLineCycleTest, SingleWinPassEndsAtItsLengthToTheTick) {
    const struct {
        const char* name;
        int free_spins;
        bool series_pending, allowed;
        double flipbook, length;
    } cases[] = {
        {"a paid spin", 0, false, true, 0, 2},
        {"free spins left", 3, false, true, 0, 1},
        {"a series total pending", 0, true, true, 0, 1},
        {"free spins the pack holds back", 3, false, false, 0, 2},
        {"a 2.2 s flip-book", 0, false, true, 2.2, 2.5},
        {"a 0.75 s flip-book during free spins", 3, false, true, 0.75, 1},
        {"a 1.2 s flip-book during free spins", 3, false, true, 1.2, 1.5},
    };
    auto run_exact = [this](double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 64); ++i) {
            clock.Advance(1.0 / 64);
            timer->Update();
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rebuild();
        wins = SpinWins{};
        wins.win_lines = {Line(1, {0, 1, 2}), Line(2, {5, 6, 7})};
        wins.free_spins = c.free_spins;
        state = CycleState{};
        state.series_total_pending = c.series_pending;
        if (!c.allowed) engine.RunString("hooks.IsFreeSpinsAllowed = function() return false end", "=h");
        flipbooks.clear();
        if (c.flipbook > 0) flipbooks[1] = c.flipbook;
        trace.clear();
        cycle->AnimateWinLine(1);
        run_exact(c.length - 1.0 / 64);
        EXPECT_EQ(trace, (Trace{"0.00 single 1"}));
        run_exact(1.0 / 64);
        EXPECT_EQ(trace, (Trace{"0.00 single 1", Format("%.2f single 2", c.length)}));
    }
}

// The pass's sound: the last non-wild symbol with one, or the first when all of them are wild.
TEST_F(WinLineCycleTest, SymbolSoundPrefersTheLastNonWild) {
    const struct {
        const char* name;
        std::vector<WinSymbol> cells;
        const char* sound;
    } cases[] = {
        {"non-wild then wild", {{"bell", false}, {"wild", true}}, "bell"},
        {"wilds only", {{"wild1", true}, {"wild2", true}}, "wild1"},
        {"two non-wild", {{"bell", false}, {"seven", false}}, "seven"},
    };
    wins.win_lines = {Line(1, {0, 1})};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        trace.clear();
        symbols[0] = c.cells[0];
        symbols[1] = c.cells[1];
        cycle->AnimateWinLine(1);
        EXPECT_EQ(trace.back(), std::string("0.00 sound ") + c.sound);
    }
}

// A stop mid-pass: flip-books go, the sound stops, and no end decision follows.
TEST_F(WinLineCycleTest, StopDuringASinglePassTakesNoDecision) {
    wins.win_lines = {Line(1, {0, 1, 2}), Line(2, {5, 6, 7})};
    symbols[0] = {"bell", false};
    flipbooks[0] = 1;
    cycle->AnimateWinLine(1);
    Run(1);
    cycle->StopWinAnimation();
    EXPECT_EQ(flipbooks_shown, 0);
    EXPECT_EQ(stopped_sounds, std::vector<std::string>{"bell"});
    Run(5);
    EXPECT_EQ(trace, (Trace{"0.00 single 1", "0.00 sound bell"}));
    EXPECT_FALSE(cycle->pass_running());
}

// A next spin waiting on the delay can be dropped (auto spins paused).
TEST_F(WinLineCycleTest, PendingNextSpinCanBeDropped) {
    state.current_has_more_autospins = true;
    EXPECT_TRUE(cycle->OnLinesAnimationEnded());
    EXPECT_TRUE(cycle->play_pending());
    cycle->StopPendingPlay();
    Run(1);
    EXPECT_EQ(trace, (Trace{"0.00 ui off"}));
}

// The delayed spin kept in the one pending slot: asking again (a second gift-window close) moves
// it, and one spin follows; a pause drops it whoever scheduled it.
TEST_F(WinLineCycleTest, ASecondScheduledSpinReplacesThePendingOne) {
    cycle->SchedulePlay();
    Run(0.25);
    cycle->SchedulePlay();
    Run(1);
    EXPECT_EQ(trace, (Trace{"0.75 play"}));
    cycle->SchedulePlay();
    cycle->StopPendingPlay();
    Run(1);
    EXPECT_EQ(trace.size(), 1u);
}

// Hiding the field with the win table open and showing it again brings the table back open.
TEST_F(WinLineCycleTest, SlotFieldComesBackWithTheTableAsItWas) {
    table_open = true;
    cycle->SetSlotVisible(false);
    EXPECT_FALSE(node_bound);
    table_open = false;   // its buttons were hidden with it
    cycle->SetSlotVisible(true);
    EXPECT_TRUE(node_bound);
    EXPECT_EQ(trace, (Trace{"0.00 table unbound", "0.00 hide close", "0.00 hide open", "0.00 reels unbound",
                            "0.00 markers hidden", "0.00 table bound", "0.00 show close", "0.00 reels bound"}));
    EXPECT_EQ(marker_redraws, 1);
}

// The display's operations reach Lua through the level table.
TEST_F(WinLineCycleTest, OperationsAreCallableFromLua) {
    struct Level : NativeScript {
        WinLineCycle* cycle;
        void DeclareOperations(Operations& ops) override { DeclareWinLineCycleOperations(*cycle, ops); }
    };
    auto level = std::make_shared<Level>();
    level->cycle = cycle.get();
    ScreenScript script(engine, "level", level);
    engine.SetGlobal("level", script.LuaValue());
    wins.win_lines = {Line(1, {0, 1, 2})};
    cycle->AnimateAllWinLines();
    engine.RunString("level.StopWinAnimation()", "=stop");
    EXPECT_FALSE(cycle->pass_running());
    engine.RunString("level.SetSlotVisible(false)", "=hide");
    EXPECT_FALSE(node_bound);
    engine.RunString("level.ClearWinLines()", "=clear");
    EXPECT_EQ(trace.back(), "0.00 no table");
}

}  // namespace
}  // namespace vellory
