// slot_machine/spin_round.cpp: what happens around a spin besides the reels and the money: free
// spins and auto spins, the bonus anticipation and entry, and the notices a spin holds back until
// it has ended. The decision of what follows each pass is the win-line cycle's, fed by RoundState.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "core/helpers/money.h"
#include "core/screen/text_helpers.h"
#include "online/event_reader.h"
#include "platform/error.h"
#include "platform/log.h"
#include "slot_machine/slot_controls.h"
#include "slot_machine/slot_template.h"
#include "slot_machine/win_line_cycle.h"

namespace vellory {
namespace {

constexpr double HIGHLIGHT_PERIOD = 0.5;
constexpr double HIGHLIGHT_HALF_PERIOD = HIGHLIGHT_PERIOD / 2;
constexpr double SCREEN_SAVER_DELAY = 5;   // after the results panel

// Splits at any run of white space, so an absent or blank attribute gives an empty list and the
// loops over it do nothing.
std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

}  // namespace

// A triangle wave: alpha climbs from 0 to 1 in the first quarter second and falls back to 0 in the
// next. At 0.1 s it is 0.1 / 0.25 = 0.4, at 0.4 s it is (0.5 - 0.4) / 0.25 = 0.4 again. Times
// before the spin start count as 0.
double HighlightAlpha(double since_spin_start) {
    const double p = std::fmod(std::max(0.0, since_spin_start), HIGHLIGHT_PERIOD);
    return p <= HIGHLIGHT_HALF_PERIOD ? p / HIGHLIGHT_HALF_PERIOD : (HIGHLIGHT_PERIOD - p) / HIGHLIGHT_HALF_PERIOD;
}

// Runs an action after a delay on the same timer that drives the reels. The action may capture a
// bare `this`: the weak reference to alive_ expires with the template, and the action is then
// skipped. Without a timer the action is dropped, not run at once.
void SlotTemplate::Later(double seconds, std::function<void()> action) {
    const TimerPtr& timer = env_.engine_env.timer;
    if (!timer) return;
    timer->DelayedAction(seconds, script::Callback::Make([alive = std::weak_ptr<bool>(alive_), action](const script::Values&) {
        if (!alive.expired()) action();
        return script::Value();
    }));
}

void SlotTemplate::ReadRoundLook(const platform::Node& desc, bool phone_ui) {
    spinning_sounds_ = Words(desc.AttributeOr("SpinningSound", ""));
    free_spins_spinning_sounds_ = Words(desc.AttributeOr("FreeSpinsSpinningSound", ""));
    const std::vector<std::string> directions = Words(desc.AttributeOr("FreeSpinsSpinningDirections", ""));
    // Directions are taken over just when there is one word per reel; with any other number the
    // list stays as it was. Words other than "true" count as false. Entries are appended, so this
    // function is meant to run once per template.
    if (directions.size() == SLOT_REELS_COUNT)
        for (const std::string& d : directions) free_spins_directions_.push_back(d == "true");
    RoundLook& l = look_;
    l.count_line = desc.AttributeOr("FreeSpinsCountTextLine", "");
    l.win_count_line = desc.AttributeOr("FreeSpinsWinCountTextLine", "");
    l.win_payout_line = desc.AttributeOr("FreeSpinsWinPayoutTextLine", "");
    l.end_sound = desc.AttributeOr("FreeSpinsEndSound", "");
    l.results_sprites = Words(desc.AttributeOr("FreeSpinsResultsSprites", ""));
    l.win_sprites = Words(desc.AttributeOr("FreeSpinsWinSprites", ""));
    l.loose_sprites = Words(desc.AttributeOr("FreeSpinsLooseSprites", ""));
    l.win_lines = Words(desc.AttributeOr("FreeSpinsWinTextLines", ""));
    l.loose_lines = Words(desc.AttributeOr("FreeSpinsLooseTextLines", ""));
    l.bonus_yes = desc.AttributeOr("BonusYesSound", "");
    l.bonus_no = desc.AttributeOr("BonusNoSound", "");
    // strtod yields 0 for text that is no number, and negative, infinite or NaN values are turned
    // into 0 as well, so the durations are finite and not negative.
    auto seconds = [&desc](const char* name) {
        const double v = std::strtod(desc.AttributeOr(name, "0").c_str(), nullptr);
        return std::isfinite(v) && v > 0 ? v : 0.0;
    };
    l.bonus_yes_duration = seconds("BonusYesSoundDuration");
    l.bonus_no_duration = seconds("BonusNoSoundDuration");
    // The digit limit keeps its default unless the layout in use names one. Phone and pad layouts
    // are separate children, and just the one matching phone_ui is read.
    if (platform::NodePtr layout = desc.Child(phone_ui ? "PhoneUI" : "PadUI")) {
        const std::string digits = layout->AttributeOr("FreeSpinsPayoutMaxDigitsCount", "");
        if (!digits.empty()) l.payout_digits = std::atoi(digits.c_str());
    }
    if (platform::NodePtr table = desc.Child("WinTable")) {
        l.open_button = table->AttributeOr("OpenButtonSprite", "");
        l.close_button = table->AttributeOr("CloseButtonSprite", "");
    }
}

// A snapshot for the win-line cycle, which decides from it what follows. A series total counts as
// pending only while both count and payout are held; OnFreeSpinsGain sets the two together and
// ShowFreeSpinsResults clears them together.
CycleState SlotTemplate::RoundState() const {
    CycleState state;
    state.series_total_pending = total_free_spins_count_.has_value() && total_free_spins_payout_.has_value();
    state.free_spins_started = free_spins_started_;
    state.double_occured = double_occured_;
    state.current_has_more_autospins = current_has_more_autospins_;
    state.autospin_paused = autospin_paused_;
    return state;
}

// ---- free spins ----

void SlotTemplate::OnFreeSpinsGain(const platform::NodePtr& event) {
    if (!event) return;
    // The event is stored before the slot is checked, so a gain for another slot is kept as well.
    // This is why DoubleOfferAllowed compares the slot id again when it reads the stored event.
    if (env_.set_free_spins_gain) env_.set_free_spins_gain(event);
    const online::EventReader in = online::EventReader::ForEvent(*event);
    // An event without a slot id is read as slot -1 and so is turned away like one for a different
    // slot.
    if (in.OptionalInteger("slotId").value_or(-1) != env_.slot_id) {
        Log("received free spins gain event for other slot!!!!!");
        return;
    }
    // The totals are set before the scene is tested, so RoundState reports a pending series even
    // when there is nothing to draw on. A missing count or payout becomes 0 but still counts as
    // present.
    total_free_spins_count_ = in.OptionalInteger("count").value_or(0);
    total_free_spins_payout_ = in.OptionalInteger("payout").value_or(0);
    if (!scene_) return;
    scene_->SetText(look_.win_count_line, std::to_string(*total_free_spins_count_));
    const long long payout = *total_free_spins_payout_;
    scene_->SetText(look_.win_payout_line,
                    FormatMoneyString(MoneyAmount(payout), look_.payout_digits, payout % 100 != 0, true));
}

// Does work just on a change of state, so callers may repeat it freely without firing the script
// hook again. Each change also puts the free spin sounds back to the first of their list.
void SlotTemplate::ShowFreeSpinsLabel(bool state) {
    if (free_spins_label_shown_ == state) return;
    current_free_spins_spinning_sound_ = 0;
    if (scene_) {
        if (!look_.count_line.empty()) scene_->SetTextLineActive(look_.count_line, state);
        if (scene_->phone_ui()) {
            scene_->SetSpriteActive("free_games_background", state);
            scene_->SetTextLineActive("free_spins_legend", state);
        } else {
            // The pay table buttons go the opposite way to the label: they are switched off while
            // it is shown and on again when it is hidden. Phone layouts use a background and a
            // legend instead.
            for (const std::string* button : {&look_.open_button, &look_.close_button})
                if (!button->empty() && scene_->HasScript("buttons", "SetButtonActive"))
                    scene_->CallScript("buttons", "SetButtonActive",
                                       {script::Value(*button), script::Value(!state), script::Value(true)});
        }
    }
    hooks_.Call("OnShowFreeSpinsLabel", {script::Value(scene_ && scene_->phone_ui()), script::Value(state)});
    free_spins_label_shown_ = state;
}

// Brings label and text in line with wins_.free_spins; call it after any change of that count or
// of double_occured_. The label is hidden while a double is open even if spins are left. The count
// hook fires on each call, also when the number is the same.
void SlotTemplate::UpdateFreeSpinsLabel() {
    const bool shown = wins_.free_spins > 0 && !double_occured_ && FreeSpinsAllowed();
    ShowFreeSpinsLabel(shown);
    if (shown && scene_ && !look_.count_line.empty()) scene_->SetText(look_.count_line, std::to_string(wins_.free_spins));
    hooks_.Call("OnFreeSpinsCountChanged", {script::Value(scene_ && scene_->phone_ui()),
                                            script::Value(static_cast<double>(wins_.free_spins))});
}

// Shows or hides one of the two result panels. Hiding does more than showing: it stops the end
// sound, clears the stored gain event and ends the free spin series by resetting
// free_spins_started_. The count label goes off in both cases, since the panel takes its place.
void SlotTemplate::ShowFreeSpinsPanel(bool win, bool state) {
    if (scene_) {
        for (const std::string& sprite : look_.results_sprites) scene_->SetSpriteActive(sprite, state);
        for (const std::string& sprite : win ? look_.win_sprites : look_.loose_sprites) scene_->SetSpriteActive(sprite, state);
        for (const std::string& line : win ? look_.win_lines : look_.loose_lines) scene_->SetTextLineActive(line, state);
        if (win) {
            if (!look_.win_count_line.empty()) scene_->SetTextLineActive(look_.win_count_line, state);
            if (!look_.win_payout_line.empty()) scene_->SetTextLineActive(look_.win_payout_line, state);
        }
    }
    hooks_.Call(win ? "OnShowFreeSpinsWin" : "OnShowFreeSpinsLoose", {script::Value(state)});
    if (!look_.end_sound.empty()) {
        if (state && env_.engine_env.play_stored_sound) env_.engine_env.play_stored_sound(look_.end_sound);
        if (!state && env_.engine_env.stop_stored_sound) env_.engine_env.stop_stored_sound(look_.end_sound);
    }
    if (!state) {
        if (env_.set_free_spins_gain) env_.set_free_spins_gain(nullptr);
        free_spins_started_ = false;
    }
    ShowFreeSpinsLabel(false);
}

// The payout picks the panel, so it has to be read before the totals are reset at the end. After
// the reset RoundState no longer reports a pending series, which keeps the same results from being
// asked for again.
void SlotTemplate::ShowFreeSpinsResults() {
    // The active line count may stand above what the slot's shape holds; it is brought back to
    // that limit here, and the bet texts are redrawn because the total bet depends on it.
    if (active_lines_ > static_cast<int>(shape_.lines_count)) {
        active_lines_ = static_cast<int>(shape_.lines_count);
        RefreshBetTexts();
    }
    ShowFreeSpinsPanel(total_free_spins_payout_.value_or(0) > 0, true);
    SetUiState(false);
    if (scene_) scene_->CallScript("boosters_overlay", "SetState", {script::Value(false)});
    Later(SCREEN_SAVER_DELAY, [this] {
        if (env_.set_screen_saver_enabled) env_.set_screen_saver_enabled(true);
    });
    total_free_spins_count_.reset();
    total_free_spins_payout_.reset();
}

// Closes both panels, because which of them was open is not recorded and the payout that chose it
// has been reset already. Scripts therefore get both hide hooks, each with false.
void SlotTemplate::HideFreeSpinsResults() {
    if (scene_) scene_->CallScript("boosters_overlay", "SetState", {script::Value(true)});
    ShowFreeSpinsPanel(true, false);
    ShowFreeSpinsPanel(false, false);
    // The controls stay off while a bonus or a choice of free spins is waiting, as the player has
    // to go there first.
    if (!BonusOrChoicePending()) SetUiState(true);
    hooks_.Call("OnFreeSpinsResultsHide", {script::Value(wins_.bonus_occured), script::Value(wins_.choose_free_spins.has_value())});
    if (env_.call_ui_windows && !env_.call_ui_windows("ShowFreeSpinsEndedWindow", {}))
        Log("No dialog script for the free-spins-ended window");
    if (controls_.AnimateAllWinLines) controls_.AnimateAllWinLines();
}

void SlotTemplate::ScheduleAutomaticSpin() {
    if (win_cycle_) win_cycle_->SchedulePlay();
}

// Starts or continues a series when spins are left and nothing else claims the player.
// free_spins_started_ is set before the spin is scheduled, so that the win-line cycle finds it in
// RoundState.
void SlotTemplate::ResumeFreeSpins() {
    if (wins_.free_spins <= 0 || BonusOrChoicePending() || !FreeSpinsAllowed()) return;
    SetUiState(false);
    UpdateFreeSpinsLabel();
    free_spins_started_ = true;
    ScheduleAutomaticSpin();
}

// Applies the same conditions as ResumeFreeSpins but leaves the controls as they are and turns the
// screen saver off, which ShowFreeSpinsResults may have turned on.
void SlotTemplate::OnGiftsSent() {
    if (wins_.free_spins <= 0 || BonusOrChoicePending() || !FreeSpinsAllowed()) return;
    free_spins_started_ = true;
    // Kept in the one pending-spin slot: a second call replaces the first, never stacks a spin.
    ScheduleAutomaticSpin();
    if (env_.set_screen_saver_enabled) env_.set_screen_saver_enabled(false);
    UpdateFreeSpinsLabel();
}

// The count itself changes at once and just its text is animated, so a spin started meanwhile uses
// the new number. A negative value lowers the count, down to 0 at the least.
void SlotTemplate::AddFreeSpinsWithAnimation(long long add_value) {
    const long long old = wins_.free_spins;
    wins_.free_spins = std::max(0LL, old + add_value);
    UpdateFreeSpinsLabel();
    if (wins_.free_spins <= 0 || !FreeSpinsAllowed() || !scene_ || look_.count_line.empty()) return;
    // UpdateFreeSpinsLabel has just written the new number; the old one is put back so that the
    // count visibly runs up from it.
    scene_->SetText(look_.count_line, std::to_string(old));
    if (env_.ui_timer) {
        const long long from = old, to = wins_.free_spins;
        // The text is a straight blend by the progress t, rounded to a whole number: from 5 to 15
        // at t = 0.5 it shows 10. A call without a usable progress counts as 1 and writes the
        // final number.
        auto step = script::Callback::Make([this, alive = std::weak_ptr<bool>(alive_), from, to](const script::Values& args) {
            if (alive.expired() || !scene_) return script::Value();
            const double t = args.empty() || !args[0].IsNumber() ? 1 : args[0].AsNumber();
            scene_->SetText(look_.count_line, std::to_string(static_cast<long long>(std::llround(from + (to - from) * t))));
            return script::Value();
        });
        env_.ui_timer->SlowAction(0.5, step);
    } else {
        scene_->SetText(look_.count_line, std::to_string(wins_.free_spins));
    }
}

// The flag has to fall first: the win-line cycle reads it through RoundState when told that the
// lines have ended, and UpdateFreeSpinsLabel keeps the label hidden as long as it is set.
void SlotTemplate::OnDoubleWindowClosed() {
    double_occured_ = false;
    if (win_cycle_) win_cycle_->OnLinesAnimationEnded();
    UpdateFreeSpinsLabel();
}

// A double is offered just for a plain win: something was paid, and no bonus, free spins, choice
// of free spins or gain for this slot is waiting. An event without a slot id is read as slot -1.
bool SlotTemplate::DoubleOfferAllowed() const {
    // A gain event stored for another slot says nothing about this one.
    const platform::NodePtr gain = env_.free_spins_gain ? env_.free_spins_gain() : nullptr;
    const bool gain_here =
        gain && online::EventReader::ForEvent(*gain).OptionalInteger("slotId").value_or(-1) == env_.slot_id;
    return game_started_ && wins_.total_payout > 0 && !wins_.bonus_occured && wins_.free_spins == 0 && !gain_here &&
           !wins_.choose_free_spins;
}

// Pausing during a spin merely records the flag, which reaches the win-line cycle through
// RoundState. Pausing between spins also offers the double and may return the controls. Lifting
// the pause starts a spin at once, unless one is running or no_spin asks for the flag alone.
void SlotTemplate::SetAutoSpinPaused(bool state, bool no_spin) {
    autospin_paused_ = state;
    if (state) {
        if (spin_started_) return;
        if (DoubleOfferAllowed()) hooks_.Call("OnDoubleAvailable");
        // The controls come back only if nothing further is due: no free spins, no bonus or
        // choice, and no series total still to be shown. The pending automatic spin is cancelled
        // first, or it would start after the player has the controls again.
        if (wins_.free_spins == 0 && !BonusOrChoicePending() && !total_free_spins_count_) {
            if (win_cycle_) win_cycle_->StopPendingPlay();
            SetUiState(true);
        }
        return;
    }
    if (!no_spin && !spin_started_) Play({}, SpinParams{}, true);
}

// Clears the flag for the current spin and the one for those to come, then tells the overlay, so
// that template and display agree that the series is over.
void SlotTemplate::ResetAutoSpins() {
    current_has_more_autospins_ = false;
    has_more_autospins_ = false;
    if (scene_) scene_->CallScript("boosters_overlay", "ResetAutoSpins", {});
}

// ---- bonus ----

std::optional<int> SlotTemplate::FindBonusSymbolRow(int reel) const {
    // Reels count from 1 and rows from 0, with cells numbered row by row, five to a row: row 1 on
    // reel 3 is cell 1 * 5 + 3 - 1 = 7. Symbol index 0 is the bonus symbol. The topmost match by
    // row number is returned, none for a reel outside the range.
    if (!scene_ || reel < 1 || reel > static_cast<int>(SLOT_REELS_COUNT)) return std::nullopt;
    const std::vector<int> positions = StopPositions();
    for (int row = 0; row < SLOT_ROWS_COUNT; ++row) {
        const SymbolDesc* symbol = scene_->CellSymbol(row * 5 + reel - 1, positions);
        if (symbol && symbol->index == 0) return row;
    }
    return std::nullopt;
}

namespace {
// After reel r of five with n bonus symbols, three can still come.
bool BonusPossible(int reel, int count) { return static_cast<int>(SLOT_REELS_COUNT) - reel + count >= 3; }
}  // namespace

void SlotTemplate::OnReelStopInitiated(int reel) {
    // Runs as a reel begins to stop. The stop positions are known by then, so bonus symbols are
    // counted here ahead of their landing; OnReelSpinStopped keeps a second count of those that
    // have landed.
    if (init_.bonus_mode != 1 || !FindBonusSymbolRow(reel)) return;
    ++bonus_icons_count_;
    // One bonus symbol after reel 4 gives 5 - 4 + 1 = 2, too few, while two give 3 and the chance
    // stays open. The last reel is left out because no reel follows that could be slowed for
    // suspense.
    if (!BonusPossible(reel, bonus_icons_count_) || reel == static_cast<int>(SLOT_REELS_COUNT)) return;
    // From the second bonus symbol on the engine is prepared for turbo mode; the mode is switched
    // on in OnReelSpinStopped, once a bonus symbol has landed.
    if (bonus_icons_count_ > 1) {
        needs_play_bonus_yes_no_sound_ = true;
        if (env_.engine) env_.engine->PrepareForBonusTurboMode();
    }
}

void SlotTemplate::OnReelSpinStopped(int reel) {
    hooks_.Call("OnReelSpinStopped", {script::Value(static_cast<double>(reel))});
    // The script hook above fires for every stopped reel; the bonus handling below applies just to
    // slots with bonus mode 1.
    if (init_.bonus_mode != 1) return;
    const std::optional<int> row = FindBonusSymbolRow(reel);
    if (row) ++stopped_bonus_icons_count_;
    // Once three bonus symbols are out of reach, the highlights of the earlier ones go. With none
    // on the first three reels, reel 3 gives 5 - 3 + 0 = 2 and the chance is gone. On the last
    // reel the test simply asks whether three have landed.
    if (!BonusPossible(reel, stopped_bonus_icons_count_)) {
        RemoveBonusIconsHighlight();
        return;
    }
    const int last = static_cast<int>(SLOT_REELS_COUNT);
    // Announces the next reel, hence reel + 1, and does so even when the reel that stopped holds
    // no bonus symbol itself. It uses the count from the start of stopping, which may be ahead of
    // the landed count.
    if (bonus_icons_count_ > 1 && reel != 1 && reel != last)
        hooks_.Call("OnReelStopStartedWithPossibleBonus", {script::Value(static_cast<double>(reel + 1))});
    if (!row) return;
    // The sound name carries the number of bonus symbols landed so far, so the first plays
    // bonus_highlight_1 and the second bonus_highlight_2.
    if (env_.play_sound) env_.play_sound("bonus_highlight_" + std::to_string(stopped_bonus_icons_count_));
    if (reel == last) return;
    const SymbolDesc* symbol = scene_ ? scene_->CellSymbol(*row * 5 + reel - 1, StopPositions()) : nullptr;
    if (symbol && symbol->highlighted && env_.engine) {
        const ReelPtr& r = env_.engine->reels()[static_cast<std::size_t>(reel - 1)];
        if (!r->items.empty()) {
            // stop_position counts from 1 and names the strip item in row 0; further rows follow
            // it and wrap at the end of the strip. With 20 items, stop position 20 and row 2, the
            // index is (20 - 1 + 2) % 20 = 1.
            const StripItem& item = r->items[static_cast<std::size_t>(r->stop_position - 1 + *row) % r->items.size()];
            auto lit = platform::Sprite::Create();
            lit->SetMaterial(symbol->highlighted->material);
            lit->SetTextureSize(symbol->highlighted->tex_size);
            lit->SetTextureOffset(symbol->highlighted->tex_offset);
            // The highlight is created invisible and gets a tiny shift in depth, so that it does
            // not share the plane of the symbol it covers.
            lit->SetAlpha(0);
            lit->SetPosition({0, 0, -10 * SLOT_EPS});
            // highlighted_ and highlight_sprites_ are parallel lists: the same index means the
            // same reel. Add to and erase from both together, or a later removal would detach the
            // wrong sprite.
            const auto at = std::find(highlighted_.begin(), highlighted_.end(), reel);
            if (at != highlighted_.end()) {
                Log("ERROR: symbol already has highlighted sprite");
                // The old one comes off the symbol, or it would stay bound and visible.
                const std::size_t i = static_cast<std::size_t>(at - highlighted_.begin());
                highlight_sprites_[i]->Detach();
                highlighted_.erase(at);
                highlight_sprites_.erase(highlight_sprites_.begin() + static_cast<std::ptrdiff_t>(i));
            }
            // As a child of the symbol's sprite the highlight follows it when the reel moves, with
            // no position updates of its own.
            if (item.sprite) lit->AttachTo(item.sprite);
            highlighted_.push_back(reel);
            highlight_sprites_.push_back(lit);
        }
    }
    // Reached when a bonus symbol has landed on any reel but the last and at least two are
    // counted, so the reels still to come get the turbo suspense.
    if (bonus_icons_count_ > 1 && env_.engine) env_.engine->ActivateBonusTurboMode();
}

// Detaching takes the sprites off their symbols; clearing the lists alone would leave them
// attached to the scene. Harmless when nothing is highlighted.
void SlotTemplate::RemoveBonusIconsHighlight() {
    for (const auto& sprite : highlight_sprites_) sprite->Detach();
    highlight_sprites_.clear();
    highlighted_.clear();
}

void SlotTemplate::EnterBonus() {
    if (env_.enter_bonus) {
        env_.enter_bonus();
        return;
    }
    // Nowhere to go: the player keeps the slot rather than a field of dead controls.
    Log("Bonus won but no bonus screen to enter");
    SetUiState(true);
}

// ---- notices ----

bool SlotTemplate::OnUserLevelUp() {
    // During a spin the window is only noted in a flag, so it does not cover the reels; otherwise
    // it opens at once. The shown balance is refreshed in both cases, with a negative server
    // balance shown as 0.
    if (spin_started_)
        show_level_up_window_ = true;
    else
        ShowLevelUpWindow();
    if (env_.server_money) SetShownBalance(std::max(0LL, env_.server_money()), true);
    return true;
}

std::optional<bool> SlotTemplate::OnAchievementComplete(const script::Value& data) {
    // Once the battle result is known the event is declined with none, which reaches the script as
    // no value. Otherwise it goes through the queue even when no spin runs, so both cases share
    // one way of showing it.
    if (battle_result_known_) return std::nullopt;
    achievement_complete_queue_.push_back({data, false});
    if (!spin_started_) ShowQueuedAchievements();
    return true;
}

std::optional<bool> SlotTemplate::OnAchievementGroupComplete(const script::Value& data) {
    if (battle_result_known_) return std::nullopt;
    // Shares the queue with single achievements, so the order of arrival is kept; the flag true
    // marks it as a group for ShowQueuedAchievements.
    achievement_complete_queue_.push_back({data, true});
    if (!spin_started_) ShowQueuedAchievements();
    return true;
}

std::optional<bool> SlotTemplate::OnTopNotification(const script::Value& info) {
    if (battle_result_known_) return std::nullopt;
    // The answer has three forms: none when declined, true when fully dealt with here, false when
    // the notice was taken but others should still get it.
    top_notifications_queue_.push_back(info);
    if (!spin_started_) ShowQueuedTopNotifications();
    // A leaderboard place of type 1 is shown here and parked for later screens too.
    const script::Value type = info.IsTable() ? info.AsTable()->Get(script::Value("top_type")) : script::Value();
    return !(type.IsNumber() && type.AsNumber() == 1);
}

namespace {
// Reads a field with a fallback for a missing entry or a value that is no table. A present entry
// of the wrong type is returned as it is, so callers test the type themselves.
script::Value Field(const script::Value& table, const char* name, double fallback = 0) {
    const script::Value v = table.IsTable() ? table.AsTable()->Get(script::Value(name)) : script::Value();
    return v.IsNone() ? script::Value(fallback) : v;
}
}  // namespace

// Each key is localized first and its {tokens} replaced afterwards, since the tokens stand in the
// translated text. Without a localizer the key itself is shown; without a window function nothing
// happens.
void SlotTemplate::ShowBattleNotice(const script::Value& icon, const std::string& title_key,
                                    const std::vector<std::string>& line_keys, const Replacements& replacements) {
    std::vector<Replacement> tokens;
    for (const auto& [token, replacement] : replacements) tokens.push_back({token, replacement, std::nullopt});
    auto text = [&](const std::string& key) {
        return ProcessStringWithReplacements(env_.localize ? env_.localize(key) : key, tokens);
    };
    script::Values lines;
    for (const std::string& key : line_keys) lines.push_back(script::Value(text(key)));
    if (env_.call_ui_windows)
        env_.call_ui_windows("ShowBattleInfoWindow", {icon, script::Value(text(title_key)), script::Value::List(lines)});
}

namespace {
// Gives the keys of a three-line notice. The stem "TOP_LINE_" with the tail "_2" becomes
// TOP_LINE_1_2, TOP_LINE_2_2 and TOP_LINE_3_2.
std::vector<std::string> NumberedKeys(const std::string& stem, const std::string& tail = "") {
    return {stem + "1" + tail, stem + "2" + tail, stem + "3" + tail};
}
std::string Whole(long long value) { return std::to_string(value); }
bool SameNumber(const script::Value& v, long long n) { return v.IsNumber() && v.AsNumber() == static_cast<double>(n); }
}  // namespace

void SlotTemplate::ShowLevelUpWindow() {
    if (env_.battle) {
        ShowBattleLevelNotices();
        return;
    }
    if (env_.call_ui_windows) env_.call_ui_windows("ShowLevelUpWindow", {});
}

// Sends up to three kinds of notice in order: the new level with its rewards, one game opened by
// that level, and each battle mode opened by it. Without level information nothing is shown.
void SlotTemplate::ShowBattleLevelNotices() {
    const std::optional<SlotTemplateEnvironment::LevelInfo> level = env_.user_level ? env_.user_level() : std::nullopt;
    if (!level) return;
    const std::string coins = env_.format_money ? env_.format_money(level->coins, 6) : Whole(level->coins);
    ShowBattleNotice(script::Value("battle_info_window_level_up"), "BATTLE_INFO_WINDOW.LEVEL_UP_TITLE",
                     NumberedKeys("BATTLE_INFO_WINDOW.LEVEL_UP_LINE_"),
                     {{"{level}", Whole(level->id)}, {"{coins}", coins}, {"{diamonds}", Whole(level->diamonds)}});
    const script::Value descs = env_.slots_descs ? env_.slots_descs() : script::Value();
    const std::vector<script::Value> entries =
        descs.IsTable() ? descs.AsTable()->array : std::vector<script::Value>{};
    for (const script::Value& entry : entries) {
        if (!entry.IsTable() || !entry["id"].IsNumber()) continue;
        // A game matches when its required level equals the new level exactly, so games opened by
        // earlier levels are not announced again. Those marked as coming soon are passed over. The
        // break further down ends the search after the first match.
        if (!entry["level"].IsNumber() || !SameNumber(entry["level"], level->id) || entry["coming_soon"].Truthy()) continue;
        script::Value icon = script::Value::NewTable();
        icon.Set(script::Value("material"), entry["icon_material"]);
        icon.Set(script::Value("scale"), script::Value(script::Vec{{1, 1, 1, 0}, 3}));
        if (entry["xmtl_path"].IsText())
            icon.Set(script::Value("additional_resources"), script::Value::List({entry["xmtl_path"]}));
        icon.Set(script::Value("force_scale_multiplier"), script::Value(script::Vec{{1.5, 1.5, 1, 0}, 3}));
        ShowBattleNotice(icon, "BATTLE_INFO_WINDOW.NEW_GAME_TITLE", NumberedKeys("BATTLE_INFO_WINDOW.NEW_GAME_LINE_"),
                         {{"{game}", entry["game_name"].IsText() ? entry["game_name"].AsText() : std::string()}});
        break;
    }
    if (!env_.battles) return;
    // The battle list carries just slot ids, so the game's name is looked up among the slot
    // descriptions. If the slot is not listed there, the name stays empty and the notice is still
    // shown.
    for (const auto& [slot_id, mode_levels] : env_.battles()) {
        std::string game;
        for (const script::Value& entry : entries)
            if (entry.IsTable() && SameNumber(entry["id"], slot_id)) {
                if (entry["game_name"].IsText()) game = entry["game_name"].AsText();
                break;
            }
        // One notice per mode whose level equals the new one. Modes are stored from 0 but their
        // text keys count from 1, so index 0 uses BATTLES_WINDOW.BATTLE_1_TITLE.
        for (std::size_t j = 0; j < mode_levels.size(); ++j) {
            if (mode_levels[j] != level->id) continue;
            const std::string type_key = "BATTLES_WINDOW.BATTLE_" + Whole(static_cast<long long>(j + 1)) + "_TITLE";
            ShowBattleNotice(script::Value("battle_info_window_new_battle"), "BATTLE_INFO_WINDOW.NEW_BATTLE_TITLE",
                             NumberedKeys("BATTLE_INFO_WINDOW.NEW_BATTLE_LINE_"),
                             {{"{battle}", game}, {"{type}", env_.localize ? env_.localize(type_key) : type_key}});
        }
    }
}

void SlotTemplate::ShowFiveInRowWindow(int symbol) {
    // Symbols count from 1 here, and a number outside the scene's list is ignored. The window
    // function further down gets the number from 0, hence its symbol - 1.
    if (!scene_ || symbol < 1 || symbol > static_cast<int>(scene_->items().size())) return;
    const SymbolLook& look = *scene_->items()[static_cast<std::size_t>(symbol - 1)].look;
    auto vec = [](platform::Vec2 v) { return script::Value(script::Vec{{v.x, v.y, 0, 0}, 2}); };
    // In a battle the win becomes a small notice with the symbol as its icon; the full window with
    // payout and share picture is kept for normal play.
    if (env_.battle) {
        script::Value icon = script::Value::NewTable();
        icon.Set(script::Value("material"), script::Value(look.material));
        icon.Set(script::Value("scale"), script::Value(script::Vec{{look.scale.x, look.scale.y, 1, 0}, 3}));
        ShowBattleNotice(icon, "INFO_WINDOW.SHARE_FIVE_IN_ROW_TITLE_LINE1", {"INFO_WINDOW.SHARE_FIVE_IN_ROW_TEXT_LINE1"});
        return;
    }
    if (env_.call_ui_windows)
        env_.call_ui_windows("ShowFiveInRowWindow",
                             {script::Value(look.material), vec(look.tex_size), vec(look.tex_offset), vec(look.scale),
                              script::Value(static_cast<double>(wins_.five_in_row_payout)),
                              script::Value(env_.share_picture_path ? env_.share_picture_path() : std::string()),
                              script::Value(static_cast<double>(symbol - 1))});
}

void SlotTemplate::ShowQueuedTopNotifications() {
    // The queue is moved out before the loop, so a notice that arrives while a window is being
    // opened lands in the emptied member and cannot upset the iteration.
    std::vector<script::Value> queue = std::move(top_notifications_queue_);
    top_notifications_queue_.clear();
    for (const script::Value& info : queue) {
        if (!env_.battle) {
            if (env_.call_ui_windows) env_.call_ui_windows("ShowTopNotificationWindow", {info});
            continue;
        }
        const double at = Field(info, "place", 100).IsNumber() ? Field(info, "place", 100).AsNumber() : 100;
        // A missing or unusable place counts as 100. The clamp comes before the cast because
        // converting a double beyond the integer's range is undefined.
        const long long place = std::isfinite(at) ? static_cast<long long>(std::clamp(at, -1e9, 1e9)) : 100;
        // The place selects the wording: 2 gives text group 1, 7 gives group 2 and 50 gives group
        // 3. The icon is finer at the top: place 2 has its own top_2 picture, 7 uses top_10 and 50
        // uses top_100.
        const std::string kind = place <= 3 ? "1" : place <= 10 ? "2" : "3";
        const std::string icon = place >= 1 && place <= 3 ? "battle_info_window_top_" + Whole(place)
                                 : place >= 4 && place <= 10 ? "battle_info_window_top_10"
                                                             : "battle_info_window_top_100";
        const script::Value type = Field(info, "top_type");
        const std::string rating_key =
            "WINNER_OF_BEST_PLAYER.RATING_NAME_" + (type.IsNumber() && std::isfinite(type.AsNumber())
                                                        ? Whole(static_cast<long long>(std::clamp(type.AsNumber(), -1e9, 1e9)))
                                                        : std::string("0"));
        // The text group forms the end of the keys, so place 7 reads its lines from
        // BATTLE_INFO_WINDOW.TOP_LINE_1_2 to TOP_LINE_3_2.
        ShowBattleNotice(script::Value(icon), "BATTLE_INFO_WINDOW.TOP_TITLE_" + kind,
                         NumberedKeys("BATTLE_INFO_WINDOW.TOP_LINE_", "_" + kind),
                         {{"{place}", Whole(place)}, {"{rating_name}", env_.localize ? env_.localize(rating_key) : rating_key}});
    }
}

void SlotTemplate::ShowQueuedAchievements() {
    // Taken out as a whole before showing, as in ShowQueuedTopNotifications. Without a window
    // function the entries are dropped, not kept for later.
    std::vector<QueuedAchievement> queue = std::move(achievement_complete_queue_);
    achievement_complete_queue_.clear();
    for (const QueuedAchievement& a : queue) {
        if (!env_.call_ui_windows) continue;
        // Four cases: in a battle both kinds become short notices, and just the group one names
        // its subject; outside a battle each kind opens its own window with the fields that window
        // takes.
        if (env_.battle && a.group) {
            const script::Value id = Field(a.data, "id");
            const std::string group_key =
                "ACHIEVEMENTS_WINDOW.ACHIEVEMENT_TITLE_" +
                (id.IsNumber() && std::isfinite(id.AsNumber()) ? Whole(static_cast<long long>(std::clamp(id.AsNumber(), -1e9, 1e9)))
                                                               : std::string("0"));
            ShowBattleNotice(script::Value("battle_info_window_achievement_group"),
                             "BATTLE_INFO_WINDOW.ACHIEVEMENT_GROUP_TITLE",
                             NumberedKeys("BATTLE_INFO_WINDOW.ACHIEVEMENT_GROUP_LINE_"),
                             {{"{group}", env_.localize ? env_.localize(group_key) : group_key}});
        } else if (env_.battle) {
            ShowBattleNotice(script::Value("battle_info_window_achievement"), "BATTLE_INFO_WINDOW.ACHIEVEMENT_TITLE",
                             NumberedKeys("BATTLE_INFO_WINDOW.ACHIEVEMENT_LINE_"));
        } else if (a.group)
            env_.call_ui_windows("ShowAchievementsGroupComplete",
                                 {Field(a.data, "id"), Field(a.data, "prize"), Field(a.data, "prize_type")});
        else
            env_.call_ui_windows("ShowAchievementsCompleteWindow", {Field(a.data, "id"), Field(a.data, "group_id"),
                                                                    Field(a.data, "current"), Field(a.data, "prize_type")});
    }
}

// ---- operations ----

void SlotTemplate::DeclareRoundOperations(Operations& ops) {
    using script::Value;
    // Missing, non-numeric, infinite and NaN arguments all become none, so each operation decides
    // for itself whether to ignore them or to fail.
    auto number = [](const script::Values& args, std::size_t i) -> std::optional<double> {
        if (args.size() <= i || !args[i].IsNumber() || !std::isfinite(args[i].AsNumber())) return std::nullopt;
        return args[i].AsNumber();
    };
    // Just a real boolean true counts; a missing argument, a number or a text is read as false.
    auto flag = [](const script::Values& args, std::size_t i) {
        return args.size() > i && args[i].kind() == Value::Kind::Boolean && args[i].AsBool();
    };
    ops.Add("OnFreeSpinsGain", [this](const script::Values& args) {
        if (!args.empty() && args[0].kind() == Value::Kind::Node) OnFreeSpinsGain(args[0].AsNode());
        return Value();
    });
    ops.AddAction("HideFreeSpinsResults", [this] { HideFreeSpinsResults(); });
    ops.AddAction("ResumeFreeSpins", [this] { ResumeFreeSpins(); });
    ops.Add("AddFreeSpinsWithAnimation", [this, number](const script::Values& args) {
        // Bounded so that a pack's huge number stays a count.
        const double add = number(args, 0).value_or(0);
        // A number out of bounds is ignored altogether, not cut to the limit. A fraction is cut
        // toward zero, so 2.7 adds 2.
        if (add >= -1e6 && add <= 1e6) AddFreeSpinsWithAnimation(static_cast<long long>(add));
        return Value();
    });
    ops.AddAction("OnGiftsSent", [this] { OnGiftsSent(); });
    ops.AddAction("OnDoubleWindowClosed", [this] { OnDoubleWindowClosed(); });
    // Missing arguments read as false, so a call without any lifts the pause and starts a spin if
    // none is running.
    ops.Add("SetAutoSpinPaused", [this, flag](const script::Values& args) {
        SetAutoSpinPaused(flag(args, 0), flag(args, 1));
        return Value();
    });
    ops.Add("SetHasMoreAutoSpins", [this, flag](const script::Values& args) {
        SetHasMoreAutoSpins(flag(args, 0));
        return Value();
    });
    ops.AddAction("ResetAutoSpins", [this] { ResetAutoSpins(); });
    ops.Add("ShowWinTable", [this, flag](const script::Values& args) {
        ShowWinTable(flag(args, 0));
        return Value();
    });
    ops.Add("OpenWinTable", [this, flag](const script::Values& args) {
        OpenWinTable(flag(args, 0), nullptr, true);
        return Value();
    });
    // The bet and the shown money, as pack scripts read and set them.
    ops.Add("GetActiveBetIndex", [this](const script::Values&) {
        // Scripts get the index counted from 1. A current bet that is not in the list raises an
        // error, unlike CurrentBetIndex in the money rules, which falls back to the first bet.
        const std::vector<SlotBet> bets = env_.bets ? env_.bets() : std::vector<SlotBet>{};
        for (std::size_t i = 0; i < bets.size(); ++i)
            if (bets[i].id == bet_id_) return Value(static_cast<double>(i + 1));
        Fail("Can't find current bet index for id %lld", bet_id_);
    });
    ops.Add("GetActiveLinesCount", [this](const script::Values&) { return Value(static_cast<double>(active_lines_)); });
    ops.Add("GetBet", [this](const script::Values&) {
        const std::optional<SlotBet> bet = CurrentBet();
        return Value(static_cast<double>(bet ? bet->money : 0));
    });
    // Bet per line times active lines, 0 without a bet. The double bet is not included, so this
    // can be half of what SpinStake takes off the balance.
    ops.Add("GetTotalBet", [this](const script::Values&) {
        const std::optional<SlotBet> bet = CurrentBet();
        return Value(static_cast<double>(bet ? bet->money * active_lines_ : 0));
    });
    ops.Add("IsAllLines", [this](const script::Values&) {
        // Compared with >= because the active count can exceed the lines of the slot's shape, the
        // case that ShowFreeSpinsResults corrects.
        return Value(active_lines_ >= static_cast<int>(shape_.lines_count));
    });
    ops.Add("IsMaxBet", [this](const script::Values&) {
        return Value(env_.max_bet_id && env_.max_bet_id() == bet_id_);
    });
    ops.Add("HasSpinStartSound", [this](const script::Values&) { return Value(!spin_start_sound_.empty()); });
    // Row id 0 is the bonus row, matching symbol index 0 in FindBonusSymbolRow. The first pay with
    // a maximum wins; without one the script gets no value.
    ops.Add("GetBonusMaxWin", [this](const script::Values&) {
        for (const PaytableRow& row : init_.paytable)
            if (row.id == 0)
                for (const PaytablePay& pay : row.pays)
                    if (pay.max_win) return Value(*pay.max_win);
        return Value();
    });
    // The symbol rows as copies: a pack that edits its list changes nothing of the slot's.
    ops.Add("GetPayTable", [this](const script::Values&) {
        script::Values rows;
        for (const PaytableRow& row : init_.paytable) {
            // The bonus row is left out, so the list holds ordinary symbols in paytable order and
            // a script's index into it is a position, not a symbol id.
            if (row.id == 0) continue;
            script::Values pays;
            for (const PaytablePay& pay : row.pays) {
                Value p = Value::NewTable();
                p.Set(Value("count"), Value(static_cast<double>(pay.count)));
                p.Set(Value("win"), Value(pay.win));
                if (pay.max_win) p.Set(Value("max_win"), Value(*pay.max_win));
                pays.push_back(std::move(p));
            }
            rows.push_back(Value::List(std::move(pays)));
        }
        return Value::List(std::move(rows));
    });
    ops.Add("OnUnsupportedEventReceived", [](const script::Values&) { return Value(); });
    auto money = [number](const script::Values& args, std::size_t i) -> std::optional<long long> {
        // Amounts a pack gives stay within what the money texts can hold.
        const std::optional<double> v = number(args, i);
        // Within these bounds a whole number is held exactly by a double, so the cast loses
        // nothing but a fraction. Larger amounts become none, and the callers turn that into an
        // error.
        if (!v || *v < -1e15 || *v > 1e15) return std::nullopt;
        return static_cast<long long>(*v);
    };
    ops.Add("SetWinValue", [this, money, flag](const script::Values& args) {
        const std::optional<long long> value = money(args, 0);
        if (!value) Fail("SetWinValue: an amount expected");
        if (scene_) scene_->SetWinValue(*value, flag(args, 1));
        return Value();
    });
    // Without an argument the shown balance returns to the server's, with 0 as its floor. An
    // amount given by the script is shown as it is, negative ones included.
    ops.Add("UpdateBalanceText", [this, money](const script::Values& args) {
        if (args.empty() || args[0].IsNone()) {
            if (env_.server_money) SetShownBalance(std::max(0LL, env_.server_money()), true);
            return Value();
        }
        const std::optional<long long> value = money(args, 0);
        if (!value) Fail("UpdateBalanceText: an amount expected");
        SetShownBalance(*value, true);
        return Value();
    });
    ops.AddAction("PaymentTable", [this] { PaymentTable(); });
    ops.AddAction("PaymentTableForward", [this] { PaymentTableForward(); });
    ops.AddAction("PaymentTableBack", [this] { PaymentTableBack(); });
    // A call without arguments passes the none value on to SpinParamsFromValue, so the script may
    // leave the parameters out.
    ops.Add("SetNextSpinParams", [this](const script::Values& args) {
        SetNextSpinParams(SpinParamsFromValue(args.empty() ? Value() : args[0]));
        return Value();
    });
    ops.Add("OnUserLevelUp", [this](const script::Values&) { return Value(OnUserLevelUp()); });
    // Carries the three-way answer of the notice handlers to the script: true or false as a
    // boolean, none as no value, by which a script can tell a declined event from one answered
    // with false.
    auto taken = [](std::optional<bool> r) { return r ? Value(*r) : Value(); };
    ops.Add("OnAchievementComplete", [this, taken](const script::Values& args) {
        return taken(OnAchievementComplete(args.empty() ? Value() : args[0]));
    });
    ops.Add("OnAchievementGroupComplete", [this, taken](const script::Values& args) {
        return taken(OnAchievementGroupComplete(args.empty() ? Value() : args[0]));
    });
    ops.Add("OnTopNotification", [this, taken](const script::Values& args) {
        return taken(OnTopNotification(args.empty() ? Value() : args[0]));
    });
}

}  // namespace vellory
