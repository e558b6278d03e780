// slot_machine/slot_controls.cpp: the slot's controls (slot_machine/slot_controls.h).
#include "slot_machine/slot_controls.h"

#include <algorithm>
#include <string>

#include "core/helpers/money.h"
#include "platform/error.h"
#include "script/callback.h"

namespace vellory {

// One long press. The swallow flag it sets is meant for the click that ends this very touch, so it
// is set only while that touch is still down on the button, and the touch's end or its leaving the
// button clears it: a flag whose click never comes must not eat a later, unrelated press.
struct SlotControls::LongPress {
    std::string name;
    // Replaceable after registration: the timer callback looks it up when it fires, which
    // SetUpLongPresses relies on.
    std::function<void()> handler;
    std::vector<TimerActionPtr> pending;   // a second press before the click starts a second one
    bool held = false;                     // the touch that pressed is still down on the button
    // Empty for a press without a swallow flag, so it is tested before the call.
    std::function<void()> clear_swallow;
};

// One entry per line, all off at first, because UpdateLinesButtonsState indexes this list by line.
SlotControls::SlotControls(SlotControlsEnvironment env) : env_(std::move(env)) {
    line_active_.resize(env_.lines.size());
}

// The handlers set by SetUpLongPresses capture this object, so timers still running are stopped
// before it goes.
SlotControls::~SlotControls() {
    for (const auto& press : long_presses_)
        for (const TimerActionPtr& action : press->pending)
            if (action && !action->IsStopped()) action->Stop();
}

namespace {

// The 1-based position of `id` in the bet list; Error "Can't find <what> bet index for id <id>".
std::size_t BetPosition(const std::function<std::vector<SlotBet>()>& list, long long id, const char* what) {
    // An absent list counts as empty and so ends in the error below. Positions start at 1: with
    // ids 10, 20, 30, id 20 gives 2.
    const std::vector<SlotBet> bets = list ? list() : std::vector<SlotBet>{};
    for (std::size_t i = 0; i < bets.size(); ++i)
        if (bets[i].id == id) return i + 1;
    Fail("Can't find %s bet index for id %lld", what, id);
}

// Runs of spaces produce no empty words: "a  b " gives "a" and "b".
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = text.find_first_not_of(' ', i);
        if (start == std::string::npos) break;
        // For the last word find returns npos, which min turns into the end of the text.
        const std::size_t end = std::min(text.find(' ', start), text.size());
        words.push_back(text.substr(start, end - start));
        i = end;
    }
    return words;
}

}  // namespace

SlotControlNames ReadSlotControlNames(const platform::Node& level, bool phone_ui,
                                      std::optional<int> total_bet_max_symbols) {
    SlotControlNames names;
    // A level without the node for this device leaves all looks empty, and ApplyLook skips empty
    // names.
    if (platform::NodePtr ui = level.Child(phone_ui ? "PhoneUI" : "PadUI")) {
        auto look = [&ui](const std::string& control) {
            ControlLook l;
            l.enabled = ui->AttributeOr(control + ".Enabled", "");
            l.disabled = ui->AttributeOr(control + ".Disabled", "");
            l.texts_enabled = Words(ui->AttributeOr(control + ".TextEnabled", ""));
            l.texts_disabled = Words(ui->AttributeOr(control + ".TextDisabled", ""));
            return l;
        };
        names.play = look("PlayButton");
        names.bet_more = look("BetMoreButton");
        names.lines_more = look("LinesMoreButton");
        names.paytable = look("PaymentTableButton");
        names.all_lines = look("AllLinesButton");
        // On a phone the two "less" looks stay empty, so neither their sprites nor their long
        // presses are set up.
        if (!phone_ui) {
            names.bet_less = look("BetLessButton");
            names.lines_less = look("LinesLessButton");
        }
    }
    names.bet_text = level.AttributeOr("BetTextLine", "");
    names.total_bet_text = level.AttributeOr("TotalBetTextLine", "");
    names.lines_text = level.AttributeOr("LinesTextLine", "");
    names.total_bet_max_symbols_count = total_bet_max_symbols;
    // An absent attribute means on; a value other than exactly "true", such as "1", means off.
    names.swipe_sound_enabled = level.AttributeOr("SwipeSoundEnabled", "true") == "true";
    names.spin_start_sound = level.AttributeOr("SpinStartSound", "");
    return names;
}

// The highest bet allowed, as a position in the list, which need not be the last one. Throws when
// the id is not in the list.
std::size_t SlotControls::GetMaxBetIndex() const {
    return BetPosition(env_.bets, env_.max_bet_id ? env_.max_bet_id() : 0, "max");
}

std::size_t SlotControls::GetCurrentBetIndex() const {
    return BetPosition(env_.bets, env_.bet_id ? env_.bet_id() : 0, "current");
}

// The index counts from 1; 0 or one past the list makes at() throw. The bet is set first because
// UpdateBetText reads the current id back from the environment.
void SlotControls::SetBetIndex(std::size_t index) {
    const std::vector<SlotBet> bets = env_.bets();
    env_.set_bet(bets.at(index - 1).id, env_.active_lines());
    UpdateBetText();
}

// Reads and clears in one go, so a flag swallows one click and the next one counts again.
bool SlotControls::TakeSwallow(Swallow which) {
    bool& flag = swallow_[static_cast<int>(which)];
    const bool was = flag;
    flag = false;
    return was;
}

// Steps up one bet and wraps at the allowed maximum: with a maximum of 5, bet 5 goes to 1. The
// swallow check comes first so that the click ending a long press does not step past the bet just
// chosen.
void SlotControls::BetMore() {
    if (TakeSwallow(Swallow::BetMore)) return;
    const std::size_t max_index = GetMaxBetIndex();
    std::size_t next = GetCurrentBetIndex() + 1;
    if (next > max_index) next = 1;
    SetBetIndex(next);
}

void SlotControls::BetLess() {
    if (TakeSwallow(Swallow::BetLess)) return;
    const std::size_t max_index = GetMaxBetIndex();
    const std::size_t current = GetCurrentBetIndex();
    // The wrap the other way: from the first bet down to the allowed maximum, not to the end of
    // the list.
    SetBetIndex(current <= 1 ? max_index : current - 1);
}

void SlotControls::LinesMore() {
    if (TakeSwallow(Swallow::LinesMore)) return;
    int lines = env_.active_lines() + 1;
    // Wraps from the full count to one line: of 20 lines, 20 goes to 1. LinesLess goes from 1 back
    // to 20.
    if (lines > env_.lines_count) lines = 1;
    env_.set_bet(env_.bet_id(), lines);
    ActivateLines(lines, true, "");
}

void SlotControls::LinesLess() {
    if (TakeSwallow(Swallow::LinesLess)) return;
    int lines = env_.active_lines() - 1;
    if (lines < 1) lines = env_.lines_count;
    env_.set_bet(env_.bet_id(), lines);
    ActivateLines(lines, true, "");
}

void SlotControls::AllLinesPlay() {
    // Passing false for show leaves out the payline display and also passes the battle check, so
    // the lines are set in a battle too.
    ActivateLines(env_.lines_count, false, "");
    if (env_.play) env_.play(SpinParams{}, false);
}

// This overload obeys the state of the controls. The line buttons, AllLinesPlay and the long
// presses call the three-argument one, which does not look at ui_state_.
void SlotControls::ActivateLines(int count, const std::string& sound_name) {
    if (!ui_state_) return;
    ActivateLines(count, true, sound_name);
}

// Does nothing while a spin runs, and in a battle does nothing when the lines are to be shown. The
// sound and the stopped win animation come after both checks, so a refused call has no effect.
void SlotControls::ActivateLines(int count, bool show, const std::string& sound_name) {
    if (env_.spin_started && env_.spin_started()) return;
    if (show && env_.battle) return;
    if (!sound_name.empty() && env_.play_sound) env_.play_sound(sound_name);
    if (env_.stop_win_animation) env_.stop_win_animation();
    // Must precede the refresh below, which reads the line count back from the environment instead
    // of taking it as an argument.
    env_.set_bet(env_.bet_id(), count);
    UpdateLinesButtonsState();
    if (show) {
        if (env_.hide_lines) env_.hide_lines();
        if (env_.show_paylines) env_.show_paylines(count);
    }
    env_.hooks.Call("OnLinesChanged");
}

void SlotControls::UpdateLinesButtonsState() {
    const int active = env_.active_lines();
    auto set = [this](const std::string& sprite, bool state) {
        if (!sprite.empty() && env_.set_sprite_active) env_.set_sprite_active(sprite, state);
    };
    for (std::size_t i = 0; i < env_.lines.size(); ++i) {
        const LineMarkers& m = env_.lines[i];
        // Lines go on from the first: with 3 active, indices 0, 1 and 2 are on and the rest off.
        const bool on = static_cast<int>(i) < active;
        set(m.left_disabled, !on);
        set(m.right_disabled, !on);
        set(m.left_enabled, on);
        set(m.right_enabled, on);
        // Markers are set on each call, but the hook hears about a line just when its recorded
        // state differs, under a number that starts at 1.
        if (line_active_[i] != on) {
            // Only a pack that gave the hook has its lines' state recorded.
            if (env_.hooks.Call("OnLineActivate", {script::Value(static_cast<double>(i + 1)), script::Value(on)}))
                line_active_[i] = on;
        }
    }
    if (!env_.names.lines_text.empty() && env_.set_text) env_.set_text(env_.names.lines_text, std::to_string(active));
    UpdateBetText();
}

// Shows the bet per line and the total. An id missing from the list leaves the bet at 0 rather
// than raising an error, unlike GetCurrentBetIndex.
void SlotControls::UpdateBetText() {
    long long b = 0;
    const std::vector<SlotBet> bets = env_.bets ? env_.bets() : std::vector<SlotBet>{};
    const long long id = env_.bet_id ? env_.bet_id() : 0;
    for (const SlotBet& bet : bets)
        if (bet.id == id) b = bet.money;
    // Doubled before both texts, so a bet of 50 on 20 lines reads 100 and 2000.
    if (env_.double_bet_active && env_.double_bet_active()) b *= 2;
    // The level's own limit wins over the device default. It applies to the total bet text, not to
    // the bet text.
    const int limit = env_.names.total_bet_max_symbols_count.value_or(env_.phone_ui ? 7 : 10);
    if (env_.set_text) {
        if (!env_.names.bet_text.empty()) env_.set_text(env_.names.bet_text, FormatMoneyString(MoneyAmount(b)));
        if (!env_.names.total_bet_text.empty())
            env_.set_text(env_.names.total_bet_text,
                          FormatMoneyString(MoneyAmount(b * env_.active_lines()), limit));
    }
    // Compares the bet per line after doubling, so switching the double bet fires the hook while
    // changing the number of lines does not.
    if (b != previous_bet_) env_.hooks.Call("OnBetChanged");
    previous_bet_ = b;
}

// Switches the two halves of a control to opposite states. The enabled half is set last, so a name
// used in both ends up in the enabled state.
void SlotControls::ApplyLook(const ControlLook& look, bool state, bool with_texts) {
    if (env_.set_sprite_active) {
        if (!look.disabled.empty()) env_.set_sprite_active(look.disabled, !state);
        if (!look.enabled.empty()) env_.set_sprite_active(look.enabled, state);
    }
    if (!with_texts || !env_.set_text_line_active) return;
    for (const std::string& t : look.texts_disabled) env_.set_text_line_active(t, !state);
    for (const std::string& t : look.texts_enabled) env_.set_text_line_active(t, state);
}

void SlotControls::ApplyPlayLook() { ApplyLook(env_.names.play, ui_state_, !env_.phone_ui); }

void SlotControls::SetUiState(bool state) {
    ui_state_ = state;
    // A hidden play button stays hidden, but ui_state_ has been stored, so
    // SetPlayButtonHidden(false) brings it back with the current look.
    if (!play_button_hidden_) ApplyPlayLook();
    // In a battle the bet, line and paytable controls are left as they are; the play button and
    // the boosters still follow the state.
    if (!env_.battle) {
        const SlotControlNames& n = env_.names;
        for (const ControlLook* look : {&n.bet_less, &n.bet_more, &n.lines_less, &n.lines_more})
            ApplyLook(*look, state, false);
        // A copy, because on a phone the text names are replaced by fixed ones and the names read
        // from the level must stay unchanged.
        ControlLook paytable = n.paytable;
        if (env_.phone_ui) {
            paytable.texts_enabled = {"paytable_button"};
            paytable.texts_disabled = {"paytable_button_d"};
        }
        ApplyLook(paytable, state, true);
        ApplyLook(n.all_lines, state, !env_.phone_ui);
    }
    if (env_.boosters_set_state) env_.boosters_set_state(state);
}

// Hiding turns off both halves of the button, which ApplyLook cannot do since it always leaves one
// of them on.
void SlotControls::SetPlayButtonHidden(bool state) {
    play_button_hidden_ = state;
    if (!state) {
        ApplyPlayLook();
        return;
    }
    ControlLook off = env_.names.play;
    // Collects the texts of both halves in one list, so a single loop can turn them all off. This
    // works on a copy of the look.
    off.texts_disabled.insert(off.texts_disabled.end(), off.texts_enabled.begin(), off.texts_enabled.end());
    off.texts_enabled.clear();
    if (env_.set_sprite_active) {
        if (!off.enabled.empty()) env_.set_sprite_active(off.enabled, false);
        if (!off.disabled.empty()) env_.set_sprite_active(off.disabled, false);
    }
    if (!env_.phone_ui && env_.set_text_line_active)
        for (const std::string& t : off.texts_disabled) env_.set_text_line_active(t, false);
}

// One-shot: the caller that takes the flag also resets it.
bool SlotControls::TakeTurboForce() {
    const bool was = turbo_force_activated_;
    turbo_force_activated_ = false;
    return was;
}

SpinParams SlotControls::SpinParamsFromHook() const {
    SpinParams params;
    std::optional<script::Value> answer = env_.hooks.Call("GetSpinParams");
    // Without the hook, or with an answer that is not a table, the spin has default parameters. In
    // a table, a missing key reads as false.
    if (!answer || !answer->IsTable()) return params;
    auto flag = [&](const char* name) { return answer->AsTable()->Get(script::Value(name)).Truthy(); };
    params.bonus_spin = flag("bonus_spin");
    params.dont_update_balance = flag("dont_update_balance");
    params.mega_lines = flag("mega_lines");
    params.no_spin_sound = flag("no_spin_sound");
    params.turbo_force_activated = flag("turbo_force_activated");
    return params;
}

// The stored height also marks that a drag is under way: OnDragSlots ignores moves until it is
// set, and OnDragSlotsEnded clears it.
void SlotControls::OnDragSlotsStarted(double y) {
    drag_y_ = y;
    drag_played_ = false;
}

void SlotControls::OnDragSlotsEnded() {
    drag_y_.reset();
    drag_played_ = false;
}

void SlotControls::OnDragSlots(double y) {
    if (!drag_y_) return;
    // Measured from the previous move, not from the start of the drag. Small steps do not add up,
    // so a slow swipe never passes the threshold; a single quick step of more than DRAG_THRESHOLD
    // towards lower y does.
    const double dy = y - *drag_y_;
    drag_y_ = y;
    const std::string& play_enabled = env_.names.play.enabled;
    // The play button's enabled sprite stands for "a spin is possible now". The hook can allow a
    // drag even while that sprite is off.
    const bool allowed = (!play_enabled.empty() && env_.is_sprite_active && env_.is_sprite_active(play_enabled)) ||
                         env_.hooks.Ask("IsDragForceEnabled", false);
    const SpinParams params = SpinParamsFromHook();
    // One Play per gesture: a spin refused for money leaves the play button enabled, and every
    // further step would ask again (and open the money dialog again).
    if (dy >= -DRAG_THRESHOLD || !allowed || drag_played_) return;
    drag_played_ = true;
    // The turbo sound comes first and ignores swipe_sound_enabled, which silences just the
    // ordinary swipe sound.
    const long long turbo = env_.turbo_spins_left ? env_.turbo_spins_left() : 0;
    if (env_.play_sound) {
        if (turbo > 0)
            env_.play_sound("battle_turbo_spin_click");
        else if (env_.names.swipe_sound_enabled)
            env_.play_sound(env_.names.spin_start_sound.empty() ? "spin_click" : env_.names.spin_start_sound);
    }
    if (env_.play) env_.play(params, true);
}

// The list long_presses_ owns the press, and the touch callbacks hold it weakly, so callbacks that
// outlive the controls find nothing and return. The press is stored even when touches cannot be
// attached.
void SlotControls::AddLongPressHandler(const std::string& sprite, const std::string& name,
                                       std::function<void()> handler) {
    auto press = std::make_shared<LongPress>();
    press->name = name;
    press->handler = std::move(handler);
    long_presses_.push_back(press);
    if (!env_.attach_touches) return;
    std::weak_ptr<LongPress> weak = press;
    TimerPtr timer = env_.timer;
    LongPressTouches touches;
    touches.on_press = [weak, timer] {
        auto p = weak.lock();
        if (!p || !timer) return;
        p->held = true;
        // The handler is fetched when the timer fires, not copied here, so one assigned after this
        // call is the one that runs.
        auto fire = script::Callback::Make([weak](const script::Values&) {
            if (auto live = weak.lock()) live->handler();
            return script::Value();
        });
        p->pending.push_back(timer->DelayedAction(LONG_PRESS_DURATION, fire));
    };
    // A click before LONG_PRESS_DURATION has passed cancels the timers, which leaves it an
    // ordinary short press.
    touches.on_click = [weak] {
        auto p = weak.lock();
        if (!p) return;
        for (const TimerActionPtr& action : p->pending)
            if (action && !action->IsStopped()) action->Stop();
        p->pending.clear();
    };
    // Shared by leaving the button and lifting the finger; the held check makes the second of the
    // two do nothing. Timers are not stopped here: a jump that fires later still runs, but no
    // longer sets the swallow flag.
    auto release = [weak] {
        auto p = weak.lock();
        if (!p || !p->held) return;
        p->held = false;
        if (p->clear_swallow) p->clear_swallow();
    };
    touches.on_leave = release;
    touches.on_touch_up = release;
    env_.attach_touches(sprite, std::move(touches));
}

// Gives each "more" or "less" button a long press that jumps to the end of its range. The bet
// jumps stop one short and take the last step through BetMore or BetLess.
void SlotControls::SetUpLongPresses() {
    struct Setup {
        const ControlLook* look;
        const char* name;
        Swallow swallow;
        bool tablet_only;
        std::function<void()> jump;
    };
    const SlotControlNames& n = env_.names;
    const Setup setups[] = {
        {&n.bet_more, "bet_more", Swallow::BetMore, false,
         [this] {
             // Just below the maximum, so that BetMore lands on it.
             const std::size_t max_index = GetMaxBetIndex();
             // With a maximum of 5 this sets 4 and BetMore goes to 5. With a maximum of 1 it sets
             // 1, and BetMore wraps back to 1.
             SetBetIndex(max_index > 1 ? max_index - 1 : 1);
             BetMore();
         }},
        {&n.lines_more, "lines_more", Swallow::LinesMore, false,
         [this] {
             env_.set_bet(env_.bet_id(), env_.lines_count);
             ActivateLines(env_.lines_count, true, "");
         }},
        {&n.bet_less, "bet_less", Swallow::BetLess, true,
         [this] {
             const std::vector<SlotBet> bets = env_.bets();
             // From bet 2 BetLess goes down to 1. With a single bet it starts at 1 and wraps to
             // the maximum, which is that same bet.
             SetBetIndex(bets.size() > 1 ? 2 : 1);
             BetLess();
         }},
        {&n.lines_less, "lines_less", Swallow::LinesLess, true,
         [this] {
             // Lines need no approach from one short: the count is set directly, then shown.
             env_.set_bet(env_.bet_id(), 1);
             ActivateLines(1, true, "");
         }},
    };
    for (const Setup& s : setups) {
        if (s.look->enabled.empty() || (s.tablet_only && env_.phone_ui)) continue;
        // Copied out of the setup because that array is local, while the handler below runs long
        // after this method has returned.
        const Swallow swallow = s.swallow;
        std::function<void()> jump = s.jump;
        // Registered with an empty handler because the real one needs a pointer to the press,
        // which exists once this call has added it.
        AddLongPressHandler(s.look->enabled, s.name, [] {});
        // Held weakly, since a press whose own handler owned it would never be freed.
        std::weak_ptr<LongPress> weak = long_presses_.back();
        long_presses_.back()->clear_swallow = [this, swallow] { swallow_[static_cast<int>(swallow)] = false; };
        long_presses_.back()->handler = [this, weak, swallow, jump] {
            if (env_.play_sound) env_.play_sound("slots_click");
            jump();
            // The flag is set after the jump because BetMore and BetLess would otherwise take it
            // themselves and skip their step. It is set just while the finger is down, when a
            // click can still follow.
            auto p = weak.lock();
            if (p && p->held) swallow_[static_cast<int>(swallow)] = true;
        };
    }
}

}  // namespace vellory
