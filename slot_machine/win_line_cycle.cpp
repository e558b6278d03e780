// slot_machine/win_line_cycle.cpp: the win-line cycle (slot_machine/win_line_cycle.h).
#include "slot_machine/win_line_cycle.h"

#include <algorithm>
#include <cmath>

#include "script/callback.h"

namespace vellory {
namespace {

// Blinks the win lines of the last answer in timed passes and picks the follow-up when a pass
// ends. AnimateAllWinLines and AnimateWinLine clear the old display, then hand RunPass a blink
// function and an end function; the end functions lead to AllLinesEnded and WinLineEnded, so the
// cycle advances from the timer and not in a loop. The handle of the running pass is the shared
// state: while it is empty, no pass may take its end decision. Wins and state are read afresh at
// each decision, since both belong to the screen.
constexpr double EPS = 0.0001;          // tolerance of the rounding to whole blink periods
constexpr double FADE_SHARE = 0.1;      // of a period, fading in at its start and out at its end
constexpr double MARKER_SHARE = 0.8;    // of a period; past it the markers look disabled

// An unset hook is skipped, so a screen can leave out the display callbacks it has no use for.
template <typename F, typename... A>
void Do(const F& f, A&&... args) {
    if (f) f(std::forward<A>(args)...);
}

const SpinWins& NoWins() {
    static const SpinWins none;
    return none;
}

}  // namespace

// Both timer callbacks capture this, so neither may fire once the cycle is gone.
WinLineCycle::~WinLineCycle() {
    if (animate_win_action_) animate_win_action_->Stop();
    if (lines_animation_ended_play_action_) lines_animation_ended_play_action_->Stop();
}

void WinLineCycle::RunPass(double duration, std::function<void(double phase)> blink, std::function<void()> end) {
    if (!env_.timer) return;
    auto step = script::Callback::Make([this, duration, blink, end](const script::Values& args) {
        // The argument is the share of the pass done; a missing one counts as the last step. In a
        // pass of 2 seconds, 0.3 gives 1.2 periods and phase 0.2, while 1 gives 4 periods and
        // phase 0, which leaves the line faded out.
        const double t = args.empty() ? 1 : args[0].AsNumber();
        const double periods = t * duration / LINE_ANIMATION_PERIOD;
        blink(periods - std::floor(periods));
        if (t < 1) return script::Value();
        // The pass is over: it takes its end decision unless something stopped it in the blink.
        if (!animate_win_action_) return script::Value();
        // Emptied before the end function runs, because that may start the next pass and store its
        // handle here.
        animate_win_action_.reset();
        end();
        return script::Value();
    });
    animate_win_action_ = env_.timer->SlowAction(duration, step);
}

void WinLineCycle::UpdateLineAnimation(int index, double phase, bool full) {
    const SpinWins& wins = env_.wins ? env_.wins() : NoWins();
    // The answer is read again at each step, so an index from the start of the pass may no longer
    // fit.
    if (index < 1 || index > static_cast<int>(wins.win_lines.size())) return;
    const WinLine& win = wins.win_lines[index - 1];
    double alpha = 1;
    // Phase 0.05 gives alpha 0.5, the middle of the period gives 1, and 0.95 gives 0.5 again.
    if (phase < FADE_SHARE) alpha = phase / FADE_SHARE;
    else if (phase > 1 - FADE_SHARE) alpha = (1 - phase) / FADE_SHARE;
    if (win.line > 0 && env_.win_animations_node_bound && env_.win_animations_node_bound())
        Do(env_.set_line_markers, win.line, phase > MARKER_SHARE);
    if (full)
        Do(env_.set_win_line_alpha, index, alpha);
    else if (win.line > 0)
        Do(env_.set_payline_alpha, win.line, alpha);
}

void WinLineCycle::AnimateAllWinLines() {
    const SpinWins& wins = env_.wins ? env_.wins() : NoWins();
    // No pass runs without wins, yet free spins or auto spins must still go on, so the hand-over
    // is tried at once.
    if (wins.win_lines.empty()) {
        Do(env_.update_lines_buttons_state);
        OnLinesAnimationEnded();
        return;
    }
    // Counted before the single passes compare it with SYMBOL_SOUND_CYCLES: after a reset, cycles
    // 1 and 2 have symbol sounds and the third is silent.
    ++animate_results_count_;
    StopWinAnimation();
    const int count = static_cast<int>(wins.win_lines.size());
    for (const WinLine& win : wins.win_lines)
        if (win.line > 0) Do(env_.bind_payline_bars, win.line);
    for (int i = 1; i <= count; ++i)
        if (env_.has_row && env_.has_row(i)) Do(env_.set_row_look, i, true);
    // A running series gets 1 second, two blinks; newly added free spins keep the 2 seconds, four
    // blinks.
    const bool free_spins_run = State().series_total_pending || wins.free_spins > 0;
    const double duration =
        free_spins_run && !wins.new_free_spins_added ? FREE_SPINS_LINE_ANIMATION_DURATION : LINE_ANIMATION_DURATION;
    RunPass(
        duration,
        [this, count](double phase) {
            for (int i = 1; i <= count; ++i) UpdateLineAnimation(i, phase, false);
        },
        [this] { AllLinesEnded(); });
}

int WinLineCycle::FirstOfType(WinType type) const {
    const SpinWins& wins = env_.wins();
    for (std::size_t i = 0; i < wins.win_lines.size(); ++i)
        if (wins.win_lines[i].type == type) return static_cast<int>(i) + 1;
    return 1;
}

// The order of the branches is the priority: a pending series total outranks a bonus, which
// outranks free spins won. Bonus and scatter wins get one single pass first, whose end does the
// handing over; automatic spins skip the single passes, and a battle repeats the all-lines pass.
void WinLineCycle::AllLinesEnded() {
    const SpinWins& wins = env_.wins();
    const CycleState state = State();
    if (state.series_total_pending) {
        Do(env_.show_free_spins_results);
    } else if (wins.bonus_occured) {
        AnimateWinLine(FirstOfType(WinType::Bonus));
    } else if (wins.new_free_spins_added || wins.choose_free_spins) {
        AnimateWinLine(FirstOfType(WinType::Scatter));
    } else if ((wins.free_spins > 0 && state.free_spins_started && FreeSpinsAllowed()) ||
               (state.current_has_more_autospins && !state.autospin_paused)) {
        Do(env_.play_next_spin);
    } else if (env_.battle) {
        AnimateAllWinLines();
    } else {
        AnimateWinLine(1);
    }
}

void WinLineCycle::AnimateWinLine(int index) {
    const SpinWins& wins = env_.wins ? env_.wins() : NoWins();
    const int count = static_cast<int>(wins.win_lines.size());
    if (index < 1 || index > count) return;
    StopWinAnimation();
    Do(env_.bind_win_line_sprites, index);
    for (int i = 1; i <= count; ++i)
        if (env_.has_row && env_.has_row(i)) Do(env_.set_row_look, i, false);
    if (env_.has_row && env_.has_row(index)) Do(env_.set_row_look, index, true);

    double longest = 0;
    std::optional<std::string> sound;
    for (int cell : wins.win_lines[index - 1].symbols) {
        if (env_.start_flipbook)
            if (std::optional<double> animate = env_.start_flipbook(index, cell)) longest = std::max(longest, *animate);
        if (animate_results_count_ >= SYMBOL_SOUND_CYCLES || !env_.symbol) continue;
        const WinSymbol symbol = env_.symbol(index, cell);
        // The last non-wild symbol's sound, or the first one's when every symbol with a sound is wild.
        if (!symbol.sound.empty() && !(sound && symbol.wild)) sound = symbol.sound;
    }
    if (sound) {
        Do(env_.play_stored_sound, *sound);
        // Kept so that StopWinAnimation can silence it when the next pass starts or the display is
        // cleared.
        current_symbol_sound_ = sound;
    }

    const bool free_spins_run = State().series_total_pending || wins.free_spins > 0;
    double duration =
        free_spins_run && FreeSpinsAllowed() ? FREE_SPINS_LINE_ANIMATION_DURATION : LINE_ANIMATION_DURATION;
    duration = std::max(duration, longest);
    // Rounded up so that the pass ends between blinks: a flip-book of 2.2 seconds makes 4.4
    // periods, hence 5 periods and 2.5 seconds. A remainder within EPS is taken as rounding noise
    // and adds no blink.
    const double periods = duration / LINE_ANIMATION_PERIOD;
    if ((periods - std::floor(periods)) * LINE_ANIMATION_PERIOD > EPS)
        duration = std::ceil(periods) * LINE_ANIMATION_PERIOD;
    RunPass(
        duration, [this, index](double phase) { UpdateLineAnimation(index, phase, true); },
        [this, index] { WinLineEnded(index); });
    UpdateLineAnimation(index, 0, true);   // the win line starts invisible
}

// With three plain wins the passes run all, 1, 2, 3 and then all again, unless
// OnLinesAnimationEnded takes over after the third.
void WinLineCycle::WinLineEnded(int index) {
    const SpinWins& wins = env_.wins();
    if (wins.bonus_occured) {
        OnLinesAnimationEnded();
    } else if (wins.choose_free_spins) {
        const std::vector<int>& choice = *wins.choose_free_spins;
        std::vector<int> others;
        for (int cell = 0; cell < SLOT_CELLS_COUNT; ++cell)
            if (std::find(choice.begin(), choice.end(), cell) == choice.end()) others.push_back(cell);
        Do(env_.dim_symbols, others);
        Do(env_.remove_win_table);
        Do(env_.show_choose_free_spins, choice);
    } else if (wins.new_free_spins_added) {
        Do(env_.update_free_spins_label);
        Do(env_.play_next_spin);
    } else if (index < static_cast<int>(wins.win_lines.size())) {
        AnimateWinLine(index + 1);
    } else if (!OnLinesAnimationEnded()) {
        AnimateAllWinLines();
    }
}

bool WinLineCycle::OnLinesAnimationEnded() {
    const SpinWins& wins = env_.wins ? env_.wins() : NoWins();
    const CycleState state = State();
    const bool free_spins_may_start =
        wins.free_spins > 0 && !state.double_occured && !wins.choose_free_spins && FreeSpinsAllowed();
    if (wins.bonus_occured) {
        Do(env_.enter_bonus);
        return true;
    }
    if (state.series_total_pending) {
        Do(env_.show_free_spins_results);
        return true;
    }
    if (!free_spins_may_start && !(state.current_has_more_autospins && !state.autospin_paused)) return false;
    if (free_spins_may_start) Do(env_.set_free_spins_started);
    Do(env_.set_ui_state, false);
    SchedulePlay();
    return true;
}

void WinLineCycle::SchedulePlay() {
    if (!env_.timer) return;
    // Replaces a spin already waiting, so that at most one is pending.
    StopPendingPlay();
    lines_animation_ended_play_action_ =
        env_.timer->DelayedAction(env_.free_spins_auto_play_delay, script::Callback::Make([this](const script::Values&) {
                                      // Cleared first, so play_pending is false during the spin
                                      // call and a play scheduled from within it keeps its handle.
                                      lines_animation_ended_play_action_.reset();
                                      Do(env_.play_next_spin);
                                      return script::Value();
                                  }));
}

void WinLineCycle::StopPendingPlay() {
    if (!lines_animation_ended_play_action_) return;
    lines_animation_ended_play_action_->Stop();
    lines_animation_ended_play_action_.reset();
}

void WinLineCycle::StopWinAnimation() {
    if (current_symbol_sound_) {
        Do(env_.stop_stored_sound, *current_symbol_sound_);
        current_symbol_sound_.reset();
    }
    if (animate_win_action_) {
        // Forgotten first: a pass stopped from inside its own last step takes no end decision.
        TimerActionPtr running = std::move(animate_win_action_);
        animate_win_action_.reset();
        running->Stop();
    }
    if (env_.win_animations_node_bound && env_.win_animations_node_bound()) Do(env_.update_lines_buttons_state);
    Do(env_.stop_flipbooks);
    Do(env_.hide_lines);
}

void WinLineCycle::ClearWinLines() {
    StopWinAnimation();
    Do(env_.remove_win_table);
}

void WinLineCycle::SetSlotVisible(bool state) {
    const bool table = env_.has_win_table && env_.has_win_table();
    if (!state) {
        if (table) {
            Do(env_.bind_win_table, false);
            // Must be read before the close button is hidden below, because that button's
            // visibility is what tells an open table.
            win_table_opened_ = env_.win_table_open && env_.win_table_open();
            Do(env_.show_win_table_button, true, false);
            Do(env_.show_win_table_button, false, false);
        }
        Do(env_.bind_reels, false);
        Do(env_.hide_all_markers);
        Do(env_.bind_win_animations_node, false);
        return;
    }
    if (table) {
        Do(env_.bind_win_table, true);
        // Brings back one button: the close button for a table that was open, otherwise the open
        // button.
        Do(env_.show_win_table_button, win_table_opened_, true);
    }
    Do(env_.bind_reels, true);
    Do(env_.bind_win_animations_node, true);
    Do(env_.update_lines_buttons_state);
}

}  // namespace vellory
