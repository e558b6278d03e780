// slot_machine/slot_controls.h: the player's controls on a slot screen: the bet and lines steps,
// the texts and line markers they show, the controls enabled and disabled as one group, the swipe
// over the reels and the long presses of the bet and lines buttons. The template owns one and
// reaches the screen, the reels and itself through SlotControlsEnvironment. Lua side:
// slot_machine/controls_bindings.cpp.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/timers/timers.h"
#include "platform/node.h"
#include "slot_machine/slot_hooks.h"
#include "slot_machine/slot_template.h"

namespace vellory {

inline constexpr double DRAG_THRESHOLD = 10;        // world units of the slot screen
inline constexpr double LONG_PRESS_DURATION = 2;    // seconds on the "default" timer

// The markers beside the reels of one described payline; an empty name is a marker left out.
struct LineMarkers {
    std::string left_enabled, right_enabled, left_disabled, right_disabled;
};

// One control's enabled and disabled looks; empty names and lists are parts left out.
struct ControlLook {
    std::string enabled, disabled;
    std::vector<std::string> texts_enabled, texts_disabled;
};

// What the description's PhoneUI or PadUI element names.
struct SlotControlNames {
    ControlLook play, bet_more, bet_less, lines_more, lines_less, paytable, all_lines;
    std::string bet_text, total_bet_text, lines_text;
    std::optional<int> total_bet_max_symbols_count;   // the screen variable; else 7 on phones, 10 on tablets
    bool swipe_sound_enabled = true;
    std::string spin_start_sound;                     // empty: "spin_click"
};

// The touches a long-press button reports: press, click (press and release on it), the touch
// leaving it, and any touch-up on the screen (which comes after the click of the same touch).
struct LongPressTouches {
    std::function<void()> on_press, on_click, on_leave, on_touch_up;
};

struct SlotControlsEnvironment {
    bool phone_ui = false;
    bool battle = false;
    int lines_count = 1;
    std::vector<LineMarkers> lines;   // the described paylines, line 1 first
    SlotControlNames names;
    SlotHooks hooks;
    TimerPtr timer;                   // the screen's "default" timer

    std::function<std::vector<SlotBet>()> bets;
    std::function<long long()> max_bet_id;               // `max_bet_id` of GetUserLevel
    std::function<long long()> bet_id;
    std::function<int()> active_lines;
    std::function<void(long long bet_id, int active_lines)> set_bet;
    std::function<bool()> double_bet_active;
    std::function<bool()> spin_started;
    std::function<bool(const SpinParams& params, bool no_spin_start_sound)> play;
    std::function<void()> stop_win_animation;
    std::function<void(int count)> show_paylines;       // the payline sprites of lines 1..count, until hide_lines
    std::function<void()> hide_lines;
    std::function<void(const std::string& sprite, bool active)> set_sprite_active;
    std::function<bool(const std::string& sprite)> is_sprite_active;
    std::function<void(const std::string& text_line, bool active)> set_text_line_active;
    std::function<void(const std::string& text_line, const std::string& text)> set_text;
    std::function<void(const std::string& sound)> play_sound;
    std::function<long long()> turbo_spins_left;         // the turbo power-up's `spins_left`
    std::function<void(bool state)> boosters_set_state;  // empty: no boosters_overlay on the screen
    // Wires the touches of a sprite to a long press; empty: the screen has no touches to give.
    std::function<void(const std::string& sprite, LongPressTouches touches)> attach_touches;
};

// The names of the level element's PhoneUI or PadUI child and its text-line attributes; text
// lists are separated by spaces. `total_bet_max_symbols` is the screen's limit, if it set one.
SlotControlNames ReadSlotControlNames(const platform::Node& level, bool phone_ui,
                                      std::optional<int> total_bet_max_symbols);

class SlotControls {
public:
    explicit SlotControls(SlotControlsEnvironment env);
    SlotControls(const SlotControls&) = delete;
    SlotControls& operator=(const SlotControls&) = delete;
    ~SlotControls();

    // Throw Error "Can't find max bet index for id <id>" when the level's maximum is not in the
    // bet list, and "Can't find current bet index for id <id>" when the current bet is not.
    void BetLess();
    void BetMore();
    void LinesLess();
    void LinesMore();
    void AllLinesPlay();
    // The public form: ignored while the controls are disabled.
    void ActivateLines(int count, const std::string& sound_name = "");
    // The inner form: ignored during a spin, and in a battle when it would show paylines.
    void ActivateLines(int count, bool show, const std::string& sound_name);
    void SetUiState(bool state);
    void SetPlayButtonHidden(bool state);
    void ForceActivateTurbo() { turbo_force_activated_ = true; }
    // Play clears it once the reels have started.
    bool TakeTurboForce();

    void OnDragSlotsStarted(double y);
    void OnDragSlots(double y);
    void OnDragSlotsEnded();

    void UpdateBetText();
    void UpdateLinesButtonsState();
    // 1-based; throws the error of BetLess for a maximum missing from the list.
    std::size_t GetMaxBetIndex() const;
    std::size_t GetCurrentBetIndex() const;

    // A long press on `sprite` runs `handler` LONG_PRESS_DURATION after the press unless the
    // click came first. `name` labels it in the log.
    void AddLongPressHandler(const std::string& sprite, const std::string& name, std::function<void()> handler);
    // The four long presses of the bet and lines buttons (the less ones on tablets only).
    void SetUpLongPresses();

    bool ui_state() const { return ui_state_; }
    bool play_button_hidden() const { return play_button_hidden_; }
    bool turbo_force_activated() const { return turbo_force_activated_; }

private:
    struct LongPress;
    enum class Swallow { BetLess, BetMore, LinesLess, LinesMore };
    bool TakeSwallow(Swallow which);
    void SetBetIndex(std::size_t index);
    void ApplyLook(const ControlLook& look, bool state, bool with_texts);
    void ApplyPlayLook();
    SpinParams SpinParamsFromHook() const;

    SlotControlsEnvironment env_;
    bool ui_state_ = false;
    bool play_button_hidden_ = false;
    bool turbo_force_activated_ = false;
    long long previous_bet_ = 0;
    std::optional<double> drag_y_;
    bool drag_played_ = false;   // this gesture called Play already
    bool swallow_[4] = {false, false, false, false};
    std::vector<std::optional<bool>> line_active_;   // last reported to OnLineActivate
    std::vector<std::shared_ptr<LongPress>> long_presses_;
};

}  // namespace vellory
