// ui/player_dialogs/battle_countdown.cpp: the battle countdown (ui/player_dialogs/battle_countdown.h).
#include "ui/player_dialogs/battle_countdown.h"

#include <algorithm>

#include "ui/shop_dialogs.h"

namespace vellory::ui {

namespace {

// The roll that leaves `from` for the digit below it, as its frame template.
std::string RollTemplate(const std::string& prefix, int from) {
    // Adding 9 modulo 10 steps down one digit without going negative: from 5 gives "5_4_%d.png",
    // from 0 wraps to "0_9_%d.png".
    return prefix + std::to_string(from) + "_" + std::to_string((from + 9) % 10) + "_%d.png";
}

// The cap keeps the tens to one digit, so 125 seconds shows 9 and 5.
int Tens(int t) { return std::min(9, std::max(0, t) / 10); }

}  // namespace

std::pair<std::string, std::string> CountdownAnimations(int time_left, bool animate) {
    const int t = std::max(0, time_left);
    const int tens = Tens(t), units = t % 10;
    // t + 1 is what the previous tick showed. At 29 the tens go from 3 to 2 and roll; at 28 they
    // stay at 2. At 99 the capped 100 also gives 9, so they rest.
    const bool tens_changed = Tens(t + 1) != tens;
    const std::string tens_kind = animate && tens_changed ? "animate_" : "stay_";
    return {tens_kind + std::to_string(tens), (animate ? "animate_" : "stay_") + std::to_string(units)};
}

CountdownFrames BuildCountdownFrames(const std::string& prefix) {
    CountdownFrames f;
    f.base_frame = CreateFramesNames(RollTemplate(prefix, 0), 1, 1).front();
    for (int d = 0; d <= 9; ++d)
        f.animations.push_back({"stay_" + std::to_string(d), CreateFramesNames(RollTemplate(prefix, d), 1, 1)});
    // The name holds the digit the roll arrives at, the template the one it leaves: animate_9
    // plays the 0_9 frames.
    for (int d = 0; d <= 9; ++d)
        f.animations.push_back(
            {"animate_" + std::to_string(d), CreateFramesNames(RollTemplate(prefix, (d + 1) % 10), 1, COUNTDOWN_ROLL_FRAMES)});
    return f;
}

BattleCountdown::~BattleCountdown() {
    *alive_ = false;
    Stop();
}

void BattleCountdown::Reset(WindowServices::ActionPtr& action) {
    if (action) action->Stop();
    action.reset();
}

void BattleCountdown::Start(int seconds, std::function<void()> on_end) {
    Stop();
    on_end_ = std::move(on_end);
    time_left_ = std::max(0, seconds);
    Draw(false);
    if (time_left_ > 0) return ScheduleTick();
    // Nothing to count: the search ends as one whose time ran out.
    ScheduleEnd();
}

void BattleCountdown::ScheduleTick() {
    std::weak_ptr<bool> alive = alive_;
    tick_ = s_.tick_timer(1, [this, alive] {
        if (!alive.expired() && *alive.lock()) Tick();
    });
}

void BattleCountdown::Tick() {
    tick_.reset();
    --time_left_;
    Reset(sound_);
    // The lambda copies play_sound and does not touch this object, so it needs no liveness check.
    sound_ = s_.sound_timer(COUNTDOWN_SOUND_DELAY, [play = s_.play_sound] { play("battle_opponent_waiting"); });
    Draw(true);
    if (time_left_ > 0) return ScheduleTick();
    time_left_ = 0;
    ScheduleEnd();
}

void BattleCountdown::ScheduleEnd() {
    std::weak_ptr<bool> alive = alive_;
    end_wait_ = s_.tick_timer(COUNTDOWN_END_WAIT, [this, alive] {
        if (alive.expired() || !*alive.lock()) return;
        end_wait_.reset();
        // The handler is copied first because it may call Start, which replaces on_end_, or
        // destroy this object.
        if (auto end = on_end_) end();
    });
}

void BattleCountdown::Draw(bool animate) {
    // Digits are made on the first draw after a Stop. If that yields null the count goes on
    // unseen, and the next draw tries again.
    if (!digits_ && s_.make_digits) digits_ = s_.make_digits();
    if (!digits_) return;
    const auto [tens, units] = CountdownAnimations(time_left_, animate);
    digits_->Show(tens, units);
}

void BattleCountdown::DeleteCounter() {
    Reset(tick_);
    digits_.reset();
}

void BattleCountdown::Stop() {
    Reset(tick_);
    Reset(sound_);
    Reset(end_wait_);
    digits_.reset();
}

}  // namespace vellory::ui
