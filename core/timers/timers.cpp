// core/timers/timers.cpp: timers and their timed actions (core/timers/timers.h).
#include "core/timers/timers.h"

#include <cmath>
#include <limits>

#include "platform/error.h"

namespace vellory {
namespace {
// Clocks sum their steps, so decimal steps land a hair short (0.4 + 1.3 + 0.3 is
// 1.9999999999999998); a time within a billionth of a step counts as having reached it.
constexpr double kStepTolerance = 1e-9;
}  // namespace

TimerAction::TimerAction(Key, Kind kind, std::shared_ptr<platform::Clock> clock, double delay,
                         script::CallbackPtr func, script::Values args, double action_time)
    : kind_(kind),
      clock_(std::move(clock)),
      delay_(delay),
      func_(std::move(func)),
      args_(std::move(args)),
      action_time_(action_time) {}

void TimerAction::Stop() {
    if (OnStop) {
        // A copy: the hook may replace OnStop while it runs.
        script::CallbackPtr hook = OnStop;
        hook->Call();
    }
    active_ = false;
    stopped_ = true;
}

void TimerAction::Pause() {
    if (stopped_) return;
    clock_->Stop();
    active_ = false;
}

void TimerAction::Resume() {
    if (stopped_) return;
    clock_->Start();
    active_ = true;
}

double TimerAction::GetTime() const { return evaluated_time_; }

void TimerAction::Update() {
    if (!active_ || discarded_) return;
    clock_->Update();
    evaluated_time_ = clock_->Time();
    double count;
    if (delay_ != 0) {
        count = std::floor(evaluated_time_ / delay_ + kStepTolerance);
    } else if (kind_ == Kind::Slow) {
        // No step: each evaluation that saw time pass (the count is the time itself), and none
        // before, so progress is never 0. A zero-length action still ends at its first one.
        count = action_time_ > 0 ? evaluated_time_ : std::numeric_limits<double>::infinity();
        if (action_time_ <= 0 && !clock_->IsRunning()) return;
    } else {
        // floor(0 / 0) would be NaN and never fire: once, as soon as the clock runs.
        if (!clock_->IsRunning()) return;
        count = std::numeric_limits<double>::infinity();
    }
    if (!(count > fired_count_)) return;
    fired_count_ = count;
    Fire();
}

void TimerAction::Fire() {
    switch (kind_) {
    case Kind::Periodic: {
        script::Value result = func_->Call(args_);
        if (result.kind() == script::Value::Kind::Boolean && !result.AsBool()) Stop();
        return;
    }
    case Kind::Slow: {
        const double progress = evaluated_time_ / action_time_;
        if (progress + kStepTolerance < 1) {
            func_->Call({progress});
        } else {
            func_->Call({1.0});
            Stop();
        }
        return;
    }
    case Kind::Delayed:
        Stop();
        func_->Call(args_);
        return;
    }
}

TimerPtr Timer::Create(const platform::ClockSource& source, bool auto_update, bool started, const TimerPtr& parent) {
    auto clock = parent ? parent->CreateChildTimer(auto_update, started)
                        : platform::Clock::CreateRoot(source, auto_update, started);
    return std::make_shared<Timer>(Key{}, std::move(clock));
}

Timer::Timer(Key, std::shared_ptr<platform::Clock> clock) : clock_(std::move(clock)) {}

std::shared_ptr<platform::Clock> Timer::CreateChildTimer(bool auto_update, bool started) {
    return clock_->CreateChild(auto_update, started);
}

TimerActionPtr Timer::Add(TimerAction::Kind kind, double delay, script::CallbackPtr func, script::Values args,
                          double action_time) {
    if (!func) Fail("Timer action without a function");
    auto action = std::make_shared<TimerAction>(TimerAction::Key{}, kind, clock_->CreateChild(false, true), delay,
                                                std::move(func), std::move(args), action_time);
    actions_.push_back(action);
    return action;
}

TimerActionPtr Timer::StartPeriodicCall(double delay, script::CallbackPtr func, script::Values args) {
    return Add(TimerAction::Kind::Periodic, delay, std::move(func), std::move(args), 0);
}

TimerActionPtr Timer::SlowAction(std::optional<double> action_time, script::CallbackPtr func,
                                 std::optional<double> delay) {
    if (!action_time) return nullptr;
    return Add(TimerAction::Kind::Slow, delay.value_or(DEFAULT_CALL_DELAY), std::move(func), {}, *action_time);
}

TimerActionPtr Timer::DelayedAction(double delay, script::CallbackPtr func, script::Values args) {
    return Add(TimerAction::Kind::Delayed, delay, std::move(func), std::move(args), 0);
}

void Timer::Reset() {
    for (const auto& action : actions_) action->discarded_ = true;
    actions_.clear();
    ++resets_;
    clock_->Reset();
}

void Timer::Update() {
    // An action's function may drop the last outside reference to this timer.
    TimerPtr self = shared_from_this();
    clock_->Update();

    std::vector<TimerActionPtr> taken;
    taken.swap(actions_);
    const std::uint64_t resets = resets_;

    // Whatever leaves the loop, the actions not yet dealt with go back to the list, unless a
    // Reset discarded them. A guard rather than a catch: Lua errors cross this frame.
    struct Rest {
        Timer& timer;
        std::vector<TimerActionPtr>& taken;
        std::size_t next = 0;
        std::uint64_t resets;
        ~Rest() {
            for (std::size_t i = next; i < taken.size(); ++i) {
                if (timer.resets_ != resets)
                    taken[i]->discarded_ = true;
                else if (!taken[i]->IsStopped())
                    timer.actions_.push_back(taken[i]);
            }
        }
    } rest{*this, taken, 0, resets};

    while (rest.next < taken.size()) {
        TimerAction& action = *taken[rest.next];
        action.Update();
        ++rest.next;
        if (resets_ != resets) {
            // This one was taken before the Reset, so it is discarded as well.
            action.discarded_ = true;
            break;
        }
        if (!action.IsStopped()) actions_.push_back(taken[rest.next - 1]);
    }
}

Timer& TimerRegistry::Find(const std::string& timer_name) const {
    Timer* timer = lookup_ ? lookup_(timer_name) : nullptr;
    if (!timer) Fail("Timer '%s' not found", timer_name.c_str());
    return *timer;
}

TimerActionPtr TimerRegistry::StartPeriodicCall(const std::string& timer_name, double delay, script::CallbackPtr func,
                                                script::Values args) const {
    return Find(timer_name).StartPeriodicCall(delay, std::move(func), std::move(args));
}

TimerActionPtr TimerRegistry::SlowAction(const std::string& timer_name, std::optional<double> action_time,
                                         script::CallbackPtr func, std::optional<double> delay) const {
    return Find(timer_name).SlowAction(action_time, std::move(func), delay);
}

TimerActionPtr TimerRegistry::DelayedAction(const std::string& timer_name, double delay, script::CallbackPtr func,
                                            script::Values args) const {
    return Find(timer_name).DelayedAction(delay, std::move(func), std::move(args));
}

}  // namespace vellory
