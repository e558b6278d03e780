// slot_machine/win_line_cycle.h: the win-line cycle of a slot screen. Once the reels of a spin have
// stopped, the win lines of the answer blink in timed passes on the screen's "default" timer: an
// all-lines pass, then one pass per win line with its symbols' flip-books and one symbol sound; the
// end of each pass decides what follows (the bonus screen, the free-spins results, the next spin,
// or the cycle again). Also the stop of the win display and the slot field's visibility. The
// template owns one and reaches the screen and itself through WinLineCycleEnvironment. Lua side:
// slot_machine/controls_bindings.cpp.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/timers/timers.h"
#include "slot_machine/slot_hooks.h"
#include "slot_machine/spin_answer.h"

namespace vellory {

inline constexpr double LINE_ANIMATION_DURATION = 2;              // seconds of a pass
inline constexpr double FREE_SPINS_LINE_ANIMATION_DURATION = 1;   // a pass while free spins run
inline constexpr double LINE_ANIMATION_PERIOD = 0.5;              // one blink
inline constexpr int SYMBOL_SOUND_CYCLES = 3;                     // symbol sounds while fewer cycles began

// The symbol shown in one cell of a win line.
struct WinSymbol {
    std::string sound;   // empty: none
    bool wild = false;
};

// The free-spins and auto-spins state the cycle reads at each decision.
struct CycleState {
    bool series_total_pending = false;   // a finished free-spins series waits to be shown
    bool free_spins_started = false;
    bool double_occured = false;
    bool current_has_more_autospins = false;
    bool autospin_paused = false;
};

struct WinLineCycleEnvironment {
    TimerPtr timer;                       // the screen's "default" timer
    bool battle = false;
    double free_spins_auto_play_delay = 0;   // FreeSpinsAutoPlayDelay of the description
    SlotHooks hooks;                      // IsFreeSpinsAllowed
    std::function<const SpinWins&()> wins;   // the last answer's
    std::function<CycleState()> state;
    std::function<void()> set_free_spins_started;

    // The win display. Win lines are counted from 1, paylines from 1, cells 0..14.
    std::function<bool()> win_animations_node_bound;
    std::function<void(int line)> bind_payline_bars;
    std::function<void(int line, double alpha)> set_payline_alpha;
    std::function<void(int line, bool disabled_look)> set_line_markers;
    std::function<void(int win_line)> bind_win_line_sprites;
    std::function<void(int win_line, double alpha)> set_win_line_alpha;
    std::function<bool(int win_line)> has_row;
    std::function<void(int win_line, bool selected)> set_row_look;
    std::function<WinSymbol(int win_line, int cell)> symbol;
    // Starts the symbol's flip-book over its sprite ("animate", then "stay" restoring the sprite);
    // the length of "animate", none when the symbol has no flip-book.
    std::function<std::optional<double>(int win_line, int cell)> start_flipbook;
    std::function<void()> stop_flipbooks;   // hidden, their symbols' sprites back at alpha 1
    std::function<void()> update_lines_buttons_state;
    std::function<void()> hide_lines;
    std::function<void(const std::string& sound)> play_stored_sound;
    std::function<void(const std::string& sound)> stop_stored_sound;

    // What the passes hand over to.
    std::function<void()> show_free_spins_results;
    std::function<void()> enter_bonus;        // "bonus.init" stored and sent, the bonus screen entered
    std::function<void(const std::vector<int>& cells)> dim_symbols;
    std::function<void()> remove_win_table;
    std::function<void(const std::vector<int>& cells)> show_choose_free_spins;
    std::function<void()> update_free_spins_label;
    std::function<void()> play_next_spin;     // Play with no held reels and without the start sound
    std::function<void(bool state)> set_ui_state;

    // The slot field: the win table (with its open and close buttons), the reels, the markers.
    std::function<bool()> has_win_table;
    std::function<bool()> win_table_open;      // its close button is shown
    std::function<void(bool bound)> bind_win_table;
    std::function<void(bool close_button, bool shown)> show_win_table_button;
    std::function<void(bool bound)> bind_reels;
    std::function<void()> hide_all_markers;
    std::function<void(bool bound)> bind_win_animations_node;
};

class WinLineCycle {
public:
    explicit WinLineCycle(WinLineCycleEnvironment env) : env_(std::move(env)) {}
    ~WinLineCycle();
    WinLineCycle(const WinLineCycle&) = delete;
    WinLineCycle& operator=(const WinLineCycle&) = delete;

    // Begins a cycle with the all-lines pass.
    void AnimateAllWinLines();
    // The single-win pass of win line `index`, from 1; an index outside the win lines does nothing.
    void AnimateWinLine(int index);
    // True when it handed over (bonus screen, free-spins results, the next spin set up).
    bool OnLinesAnimationEnded();
    void UpdateLineAnimation(int index, double phase, bool full);
    void StopWinAnimation();
    void ClearWinLines();
    void SetSlotVisible(bool state);

    // A spin ended: symbol sounds play again for the next two cycles.
    void ResetResultsCount() { animate_results_count_ = 0; }
    // Auto spins paused: the next spin set up by the continuation is dropped.
    void StopPendingPlay();

    int animate_results_count() const { return animate_results_count_; }
    bool pass_running() const { return animate_win_action_ != nullptr; }
    bool play_pending() const { return lines_animation_ended_play_action_ != nullptr; }

private:
    void RunPass(double duration, std::function<void(double phase)> blink, std::function<void()> end);
    void AllLinesEnded();
    void WinLineEnded(int index);
    int FirstOfType(WinType type) const;
    bool FreeSpinsAllowed() const { return env_.hooks.Ask("IsFreeSpinsAllowed", true); }
    CycleState State() const { return env_.state ? env_.state() : CycleState{}; }

    WinLineCycleEnvironment env_;
    TimerActionPtr animate_win_action_;
    std::optional<std::string> current_symbol_sound_;
    int animate_results_count_ = 0;
    TimerActionPtr lines_animation_ended_play_action_;
    bool win_table_opened_ = false;
};

}  // namespace vellory
