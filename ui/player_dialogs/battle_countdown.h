// ui/player_dialogs/battle_countdown.h: the two-digit rolling countdown of the battle search and
// invitation windows: one tick a second on "ui", a waiting sound after each tick, the rolls of the
// tens and units digits, and a one-second wait once the time is up. Other half:
// ui/player_dialogs/battle_countdown.cpp.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/window_manager.h"

namespace vellory::ui {

inline constexpr int COUNTDOWN_ROLL_FRAMES = 30;
inline constexpr double COUNTDOWN_SOUND_DELAY = 0.3;
inline constexpr double COUNTDOWN_END_WAIT = 1;

// The animations the tens and units digits show for `time_left` seconds: "stay_<d>" at rest,
// "animate_<d>" for the roll that arrives at d. Below 0 counts as 0; above 99 the tens stay at 9.
std::pair<std::string, std::string> CountdownAnimations(int time_left, bool animate);

// The frame lists of the digit class, with `prefix` ("" or "invite_") before every frame name:
// the base frame first, then stay_0..9 and animate_0..9.
struct CountdownFrames {
    std::string base_frame;
    std::vector<std::pair<std::string, std::vector<std::string>>> animations;
};
CountdownFrames BuildCountdownFrames(const std::string& prefix);

// The two digit instances on the screen: hidden and released with the object.
class CountdownDigits {
public:
    virtual ~CountdownDigits() = default;
    virtual void Show(const std::string& tens, const std::string& units) = 0;
};

struct CountdownServices {
    std::function<WindowServices::ActionPtr(double delay, std::function<void()> action)> tick_timer;
    std::function<WindowServices::ActionPtr(double delay, std::function<void()> action)> sound_timer;
    std::function<void(const std::string& sound)> play_sound;
    std::function<std::unique_ptr<CountdownDigits>()> make_digits;
};

class BattleCountdown {
public:
    explicit BattleCountdown(CountdownServices services) : s_(std::move(services)) {}
    ~BattleCountdown();
    BattleCountdown(const BattleCountdown&) = delete;
    BattleCountdown& operator=(const BattleCountdown&) = delete;

    // Draws `seconds` at rest and ticks down; one second after the tick that reaches 0, `on_end`
    // runs. A time of 0 or less shows 00 and goes straight to that wait: no digit goes negative.
    void Start(int seconds, std::function<void()> on_end);
    // Stops the tick, the pending end and the delayed sound, and removes the digits.
    void Stop();
    // Drops the pending end only.
    void CancelEnd() { Reset(end_wait_); }
    // Stops the tick and removes the digits; a pending end stays.
    void DeleteCounter();

    int time_left() const { return time_left_; }
    bool ticking() const { return tick_ != nullptr; }
    bool ending() const { return end_wait_ != nullptr; }

private:
    void Tick();
    void Draw(bool animate);
    void ScheduleTick();
    void ScheduleEnd();
    void Reset(WindowServices::ActionPtr& action);

    CountdownServices s_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    int time_left_ = 0;
    std::function<void()> on_end_;
    WindowServices::ActionPtr tick_, sound_, end_wait_;
    std::unique_ptr<CountdownDigits> digits_;
};

}  // namespace vellory::ui
