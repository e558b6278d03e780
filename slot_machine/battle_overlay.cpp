// slot_machine/battle_overlay.cpp: the battle on a slot screen (slot_machine/battle_overlay.h).
#include "slot_machine/battle_overlay.h"

#include <algorithm>
#include <cmath>

namespace vellory {

namespace {

double Unit(double v) { return std::clamp(v, 0.0, 1.0); }

// Replaces every "{name}" in `text` by `value`.
std::string Replace(std::string text, const std::string& name, const std::string& value) {
    const std::string key = "{" + name + "}";
    // The search resumes after the inserted value, so a value that itself contains "{name}" is
    // left as it is and the loop ends.
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

}  // namespace

// Negative scores count as 0, and the sums are made in double, so two huge scores can't overflow.
// Against the clock, 300 and 100 give 0.75 and 0.25. Towards a target of 1000, 250 gives 0.25 and
// 1200 is cut to 1, so these two fills need not add up to 1.
std::pair<double, double> BattleBarFills(std::int64_t user, std::int64_t opponent, int win_type, std::int64_t win_money) {
    const double u = static_cast<double>(std::max<std::int64_t>(user, 0));
    const double o = static_cast<double>(std::max<std::int64_t>(opponent, 0));
    if (win_type == 1) {
        if (win_money <= 0) return {0, 0};
        return {Unit(u / static_cast<double>(win_money)), Unit(o / static_cast<double>(win_money))};
    }
    if (u + o <= 0) return {0.5, 0.5};
    return {Unit(u / (u + o)), Unit(o / (u + o))};
}

// Rounds down, so 4.9 s shows as 4 and the clock already reads 0 during the last 0.9 s. Update
// relies on this 0 to end the last-seconds sound.
int BattleClockSeconds(double remaining) { return std::max(0, static_cast<int>(std::floor(remaining))); }

// A triangle wave with a period of 0.5 s: at 5.0 s the remainder is 0, giving 0.2 + 0.8 * 0.25 * 4
// = 1; at 4.875 s it is 0.375, giving 0.6; at 4.75 s it is 0.25, giving 0.2. Negative time is
// raised to 0, which holds the text at full alpha.
double BattleClockAlpha(double remaining) {
    const double r = std::max(remaining, 0.0);
    return 0.2 + 0.8 * std::fabs(std::fmod(r, 0.5) - 0.25) * 4;
}

std::vector<std::string> BattleClockFrames() {
    std::vector<std::string> out;
    for (int i = 0; i < BATTLE_CLOCK_FRAMES; ++i) out.push_back("timer_" + std::to_string(i) + ".png");
    return out;
}

BattleOverlay::BattleOverlay(BattleSetup setup, BattleOverlayServices services)
    : setup_(std::move(setup)), s_(std::move(services)) {
    // The suffix has to be set before the first Element call below. The timer and target score
    // elements are addressed by their bare names, so they exist without the suffix in either
    // layout.
    suffix_ = setup_.phone_ui && setup_.win_type == 1 ? "_ex" : "";
    // Leaving and playing stay locked until the start counter hides (OnBattleStart);
    // OnBattleInterrupt unlocks leaving alone.
    s_.set_back_to_lobby(false);
    s_.set_controls(false);
    s_.set_sprite_active(Element("battle_overlay_background"), true);
    for (const char* who : {"player", "opponent"})
        for (const char* part : {"_name", "_score", "_level"})
            s_.set_line_active(Element(std::string("battle_overlay_") + who + part), true);
    s_.set_text(Element("battle_overlay_player_name"), setup_.player_name);
    s_.set_text(Element("battle_overlay_opponent_name"), setup_.opponent_name);
    s_.set_text(Element("battle_overlay_player_level"), std::to_string(setup_.player_level));
    s_.set_text(Element("battle_overlay_opponent_level"), std::to_string(setup_.opponent_level));
    if (setup_.win_type == 0) {
        s_.set_sprite_active("battle_overlay_timer_background", true);
        s_.set_line_active("battle_overlay_timer", true);
        s_.set_text("battle_overlay_timer", std::to_string(static_cast<long long>(setup_.duration)));
    } else {
        s_.set_sprite_active("battle_overlay_score_background", true);
        s_.set_line_active("battle_overlay_score_title", true);
        s_.set_line_active("battle_overlay_score_value", true);
        // The cents flag is set when the target is not a multiple of 100: 12345 sets it, 12300
        // does not.
        s_.set_text("battle_overlay_score_value",
                    s_.format_money(setup_.win_money,
                                    setup_.phone_ui ? BATTLE_OVERLAY_SCORE_VALUE_PHONE_SYMBOLS_COUNT
                                                    : BATTLE_OVERLAY_SCORE_VALUE_PAD_SYMBOLS_COUNT,
                                    setup_.win_money % 100 != 0));
    }
    s_.play_sound("battle_slot_shown");
}

// The flag is cleared before any member is destroyed, so a callback that fires while the action
// handles are being dropped does nothing.
BattleOverlay::~BattleOverlay() { *alive_ = false; }

// Wraps a callback that uses `this`, so that it turns into a no-op once the overlay is gone. The
// weak pointer doesn't prolong the flag's life: an expired pointer means the overlay is destroyed,
// a false flag that its destructor has begun.
std::function<void()> BattleOverlay::Alive(std::function<void()> action) const {
    return [alive = std::weak_ptr<bool>(alive_), action = std::move(action)] {
        if (!alive.expired() && *alive.lock()) action();
    };
}

// Takes an entry with any id other than the player's as the opponent's. The player's score is just
// stored here and reaches the overlay through ApplyUserScore, so it doesn't run ahead of the spin
// on screen.
void BattleOverlay::OnBattleInfoUpdated(const std::vector<std::pair<std::int64_t, std::int64_t>>& users) {
    std::int64_t opponent = opponent_money_;
    for (const auto& [user_id, money] : users) {
        if (user_id == setup_.user_id) user_new_money_ = money;
        else opponent = money;
    }
    // Kept without the delay, so that ShowBattleResult can jump straight to the latest score.
    new_opponent_money_ = opponent;
    if (opponent == last_opponent_money_) return;
    // Each update carries its own score and its own delay. The handle must be kept, because
    // dropping it would cancel the update; ShowBattleResult uses that to discard the waiting ones.
    opponent_updates_.push_back(s_.ui_delayed(BATTLE_OPPONENT_UPDATE_DELAY, Alive([this, opponent] {
        opponent_money_ = opponent;
        UpdateBattleInfoOverlay();
    })));
}

void BattleOverlay::ApplyUserScore() {
    user_money_ = user_new_money_;
    if (user_money_ != last_user_money_) UpdateBattleInfoOverlay();
}

// Redraws everything from user_money_ and opponent_money_. The leader gets the stroke and the
// "first" bar, the other player the "second" bar; on a tie both flags are false and all six
// sprites go off.
void BattleOverlay::UpdateBattleInfoOverlay() {
    const std::int64_t u = user_money_, o = opponent_money_;
    const bool user_leads = u > o, opponent_leads = u < o;
    s_.set_sprite_active(Element("battle_overlay_player_leader_stroke"), user_leads);
    s_.set_sprite_active(Element("battle_overlay_player_first_progress_bar"), user_leads);
    s_.set_sprite_active(Element("battle_overlay_opponent_second_progress_bar"), user_leads);
    s_.set_sprite_active(Element("battle_overlay_opponent_leader_stroke"), opponent_leads);
    s_.set_sprite_active(Element("battle_overlay_opponent_first_progress_bar"), opponent_leads);
    s_.set_sprite_active(Element("battle_overlay_player_second_progress_bar"), opponent_leads);
    const std::string player_score = Element("battle_overlay_player_score");
    const std::string opponent_score = Element("battle_overlay_opponent_score");
    if (u == o) {
        s_.set_text_color(player_score, 0.569, 0.525, 0.596, 1);
        s_.set_text_color(opponent_score, 0.569, 0.525, 0.596, 1);
    } else {
        const std::string& leader = user_leads ? player_score : opponent_score;
        const std::string& other = user_leads ? opponent_score : player_score;
        s_.set_text_color(leader, 60 / 255.0, 218 / 255.0, 37 / 255.0, 1);
        s_.set_text_color(other, 1, 0, 0, 1);
    }
    // The running animation is stopped before the fills are read, so the new one starts where the
    // bars stand now and two animations never move them together.
    bar_action_.reset();
    const double from_player = player_fill_, from_opponent = opponent_fill_;
    const auto [to_player, to_opponent] = BattleBarFills(u, o, setup_.win_type, setup_.win_money);
    std::weak_ptr<bool> alive = alive_;
    bar_action_ = s_.ui_slow(BATTLE_PROGRESS_UPDATE_DURATION, [this, alive, from_player, from_opponent, to_player = to_player,
                                                               to_opponent = to_opponent, user_leads](double t) {
        if (alive.expired() || !*alive.lock()) return;
        // Linear in the progress t: from 0.5 to 0.75, halfway gives 0.625.
        ApplyFills(from_player + (to_player - from_player) * t, from_opponent + (to_opponent - from_opponent) * t,
                   user_leads);
    });
    // The counting starts from the scores drawn last time, so the last_ fields may be overwritten
    // only after these calls.
    s_.count_score(player_score, last_user_money_, u);
    s_.count_score(opponent_score, last_opponent_money_, o);
    last_user_money_ = u;
    last_opponent_money_ = o;
}

// Stores the fills first, as the starting point for the next animation. On a tie user_leads is
// false, so the clips go to the bars used when the opponent leads, though these are switched off.
void BattleOverlay::ApplyFills(double player, double opponent, bool user_leads) {
    player_fill_ = player;
    opponent_fill_ = opponent;
    const std::string player_bar =
        Element(user_leads ? "battle_overlay_player_first_progress_bar" : "battle_overlay_player_second_progress_bar");
    const std::string opponent_bar = Element(user_leads ? "battle_overlay_opponent_second_progress_bar"
                                                        : "battle_overlay_opponent_first_progress_bar");
    // The player's bar is anchored at its right edge and grows to the left: with left 100, width
    // 200 and fill 0.25 the clip starts at 250 and is 50 wide. The opponent's bar is anchored at
    // its left edge.
    s_.set_scissor(player_bar, setup_.player_left + (1 - player) * setup_.player_width, player * setup_.player_width);
    s_.set_scissor(opponent_bar, setup_.opponent_left, opponent * setup_.opponent_width);
}

void BattleOverlay::OnBattleStart() {
    // The start lies in the future, so until then Update computes more than the full duration: a
    // 60 s battle begins at 63. The clock runs from this moment, not from the hiding of the
    // counter.
    start_time_ = s_.main_time() + BATTLE_START_DELAY;
    counter_action_ = s_.main_delayed(BATTLE_START_COUNTER_DELAY, Alive([this] {
        s_.show_start_counter(Alive([this] {
            battle_started_ = true;   // first: the controls open only in a started battle
            s_.set_back_to_lobby(true);
            s_.set_controls(true);
            if (setup_.win_type == 0) s_.run_clock_dial();
        }));
    }));
    s_.refresh_balance();
}

void BattleOverlay::Update() {
    if (!start_time_) return;
    const double remaining = setup_.duration - (s_.main_time() - *start_time_);
    const int shown = BattleClockSeconds(remaining);
    // Covers remaining times from 1 up to just under 6 s. The flag keeps the sound from restarting
    // each frame and lets the block below run once; if the time jumps from above 5 straight to 0,
    // neither sound is played.
    if (shown >= 1 && shown <= 5 && !ending_sound_playing_) {
        s_.play_stored_sound("battle_time_ending");
        ending_sound_playing_ = true;
    }
    if (shown == 0 && ending_sound_playing_) {
        s_.stop_stored_sound("battle_time_ending");
        s_.play_sound("battle_time_ending_started");
        ending_sound_playing_ = false;
    }
    // The sounds above run for both win types; the clock text is for battles against the clock and
    // waits until the counter has hidden.
    if (setup_.win_type != 0 || !battle_started_) return;
    s_.set_text("battle_overlay_timer", std::to_string(shown));
    if (shown <= 5) s_.set_text_color("battle_overlay_timer", 1, 0, 0, BattleClockAlpha(remaining));
}

void BattleOverlay::OnBattleInterrupt() {
    s_.set_back_to_lobby(true);
    s_.show_opponent_left();
}

void BattleOverlay::OnBattleResult(int status, std::int64_t money, std::int64_t rating, bool interrupted,
                                   bool spin_running) {
    // Stored even while a spin runs, so that a later ShowBattleResult call can present it. From
    // here on has_result() is true and no more prize notices appear.
    result_ = Result{status, money, rating, interrupted};
    if (!spin_running) ShowBattleResult();
}

void BattleOverlay::ShowBattleResult() {
    if (!result_) return;
    s_.set_controls(false);
    // Cancels the delayed opponent scores and draws the newest one at once, so the overlay is
    // current before the result window opens.
    if (new_opponent_money_) {
        opponent_money_ = *new_opponent_money_;
        opponent_updates_.clear();
        UpdateBattleInfoOverlay();
    }
    const Result r = *result_;
    // The result is copied into the action. A second call within the delay replaces the handle,
    // which cancels the first window and starts the delay again.
    result_action_ = s_.ui_delayed(SHOW_BATTLE_RESULTS_DELAY, Alive([this, r] {
        s_.show_result_window(r.status, r.money, r.rating, r.interrupted);
    }));
}

void BattleOverlay::ShowPendingPrizesInBattle(std::vector<BattlePrize>& prizes) {
    if (result_) return;
    for (BattlePrize& p : prizes) {
        // The id is remembered before the checks below, so a prize they reject is not examined
        // again by this overlay either.
        if (!shown_prizes_.insert(p.id).second) continue;
        // The place and type become parts of the icon name and the text keys, so values outside
        // 1..3 and 0..2 are skipped.
        if (p.shown || p.shown_in_battle || p.place < 1 || p.place > 3 || p.type < 0 || p.type > 2) continue;
        p.shown_in_battle = true;
        const std::string place = std::to_string(p.place);
        const std::string rating = s_.localize("WINNER_OF_BEST_PLAYER.RATING_NAME_" + std::to_string(p.type));
        std::vector<std::string> lines;
        for (int i = 1; i <= 3; ++i)
            lines.push_back(Replace(Replace(s_.localize("BATTLE_INFO_WINDOW.PRIZE_LINE_" + std::to_string(i)), "place", place),
                                    "rating_name", rating));
        s_.show_notice("battle_info_window_prize_" + place, s_.localize("BATTLE_INFO_WINDOW.PRIZE_TITLE"), lines);
    }
}

void BattleOverlay::ShowPendingPrizesInBattle() {
    if (!s_.prizes) return;
    // The marks set by the call below land in this local list, so they are passed back by id
    // through mark_shown_in_battle.
    std::vector<BattlePrize> prizes = s_.prizes();
    ShowPendingPrizesInBattle(prizes);
    for (const BattlePrize& p : prizes)
        if (p.shown_in_battle && s_.mark_shown_in_battle) s_.mark_shown_in_battle(p.id);
}

}  // namespace vellory
