// core/timers/timers.h: timers and their timed actions (periodic calls, slow actions, delayed actions).
// Lua side: core/lua_bindings.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "script/callback.h"
#include "script/value.h"

namespace vellory {

// The step of a slow action whose creator gives none.
inline constexpr double DEFAULT_CALL_DELAY = 1.0 / 60.0;

class Timer;
class TimerAction;
using TimerPtr = std::shared_ptr<Timer>;
using TimerActionPtr = std::shared_ptr<TimerAction>;

// One timed action on a timer. Its clock is a child of the timer's clock, so a stopped timer
// freezes it. It fires when floor(time / delay) grows past the count of its last firing, at most
// once per evaluation: after a stall of several delays it fires once, with no catch-up. (A time
// within a billionth of a step short of it counts as reached: clocks sum decimal steps inexactly.)
// A delay of 0 fires at the first evaluation while its clock runs (even with no time passed) and
// never again: a stopped timer freezes it like every other action. A negative delay never fires.
// A slow action with a step of 0 is called at every evaluation in which time has passed.
//
// Records are shared (the creator and the timer's list hold them) and never move: Lua sees them
// through handles, so they live behind shared_ptr only.
class TimerAction {
public:
    enum class Kind { Periodic, Slow, Delayed };

    // Set by the holder; called without arguments by every Stop(), also on a stopped action.
    script::CallbackPtr OnStop;

    TimerAction(const TimerAction&) = delete;
    TimerAction& operator=(const TimerAction&) = delete;

    bool IsStopped() const { return stopped_; }
    // Runs OnStop (errors let through), then marks the action inactive and stopped, for good.
    void Stop();
    // Unless stopped: freezes the action's clock / lets it run again. The time paused does not
    // count, so a pause delays the next firing by its length.
    void Pause();
    void Resume();
    bool IsActive() const { return active_; }
    // Seconds since creation, less the time paused or on a stopped timer, as of the last evaluation.
    double GetTime() const;
    // One evaluation; the timer calls it. Errors of the function are let through.
    void Update();

    Kind kind() const { return kind_; }
    double delay() const { return delay_; }
    double fired_count() const { return fired_count_; }
    // True once the timer's Reset discarded the action: it never fires again, yet is not stopped.
    bool IsDiscarded() const { return discarded_; }

private:
    friend class Timer;
    struct Key {};

public:
    TimerAction(Key, Kind kind, std::shared_ptr<platform::Clock> clock, double delay, script::CallbackPtr func,
                script::Values args, double action_time);

private:
    void Fire();

    Kind kind_;
    std::shared_ptr<platform::Clock> clock_;
    double delay_;
    script::CallbackPtr func_;
    script::Values args_;
    double action_time_;   // slow actions only
    double fired_count_ = 0;
    double evaluated_time_ = 0;   // clock time at the last evaluation: what GetTime answers
    bool active_ = true;
    bool stopped_ = false;
    bool discarded_ = false;
};

// A clock that carries timed actions. Update() ticks the clock, then evaluates every action once.
//
// The list is swapped out for the pass: the pass evaluates the actions of the list it took and
// appends each one not stopped afterwards to the (new) list, after which it stays for the next
// update. So an action created during a pass (by an action's function or anyone else) is first
// evaluated on the next update; a stopped one leaves the list at the next update; a paused one
// stays. Re-entered Update works on the list of that moment.
// An error raised by an action's function leaves Update; the action that raised and every action
// the pass had not reached yet stay in the list, in their order, after what it holds by then (the
// actions kept so far and those created during the pass).
// Reset discards the actions of the list and of every running pass, so an action that resets its
// own timer ends that pass.
class Timer : public std::enable_shared_from_this<Timer> {
    struct Key {};

public:
    // CreateTimer: a root timer on `source` (which must outlive it), or a child of `parent`'s
    // clock when `parent` is given (the parent's clock stays alive with it).
    static TimerPtr Create(const platform::ClockSource& source, bool auto_update, bool started,
                           const TimerPtr& parent = nullptr);

    Timer(Key, std::shared_ptr<platform::Clock> clock);
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // StartPeriodicCall: `func (args...)` every `delay` seconds; a result of false stops it.
    TimerActionPtr StartPeriodicCall(double delay, script::CallbackPtr func, script::Values args = {});
    // SlowAction: `func (progress)` every `delay` over `action_time` seconds; progress rises
    // towards 1 and is never 0; the last call is with exactly 1, after which the action is stopped.
    // Null (and nothing created) when `action_time` is absent.
    TimerActionPtr SlowAction(std::optional<double> action_time, script::CallbackPtr func,
                              std::optional<double> delay = std::nullopt);
    // DelayedAction: `func (args...)` once, `delay` seconds later; the action is stopped (its
    // OnStop run) before `func` is called.
    TimerActionPtr DelayedAction(double delay, script::CallbackPtr func, script::Values args = {});

    void Update();
    // CreateChildTimer: a new clock that runs on this timer's clock.
    std::shared_ptr<platform::Clock> CreateChildTimer(bool auto_update = false, bool started = true);
    void Stop() { clock_->Stop(); }
    void Start() { clock_->Start(); }
    // Discards every action without stopping it (no OnStop, IsStopped stays false, never fires
    // again) and sets the clock's time back to 0.
    void Reset();
    bool IsStarted() const { return clock_->IsStarted(); }
    double GetTime() const { return clock_->Time(); }

    const std::vector<TimerActionPtr>& actions() const { return actions_; }
    const std::shared_ptr<platform::Clock>& clock() const { return clock_; }

private:
    TimerActionPtr Add(TimerAction::Kind kind, double delay, script::CallbackPtr func, script::Values args,
                       double action_time);

    std::shared_ptr<platform::Clock> clock_;
    std::vector<TimerActionPtr> actions_;
    std::uint64_t resets_ = 0;   // a pass that sees it change stops, its rest discarded
};

// The global StartPeriodicCall, SlowAction and DelayedAction name a timer of the current screen.
// The screen framework installs the lookup; until then (and while it answers null) every name
// fails with Error "Timer '%s' not found".
class TimerRegistry {
public:
    using Lookup = std::function<Timer*(const std::string& name)>;

    void SetLookup(Lookup lookup) { lookup_ = std::move(lookup); }
    Timer& Find(const std::string& timer_name) const;

    TimerActionPtr StartPeriodicCall(const std::string& timer_name, double delay, script::CallbackPtr func,
                                     script::Values args = {}) const;
    TimerActionPtr SlowAction(const std::string& timer_name, std::optional<double> action_time,
                              script::CallbackPtr func, std::optional<double> delay = std::nullopt) const;
    // The global DelayedAction also takes a Timer object: that form is Timer::DelayedAction.
    TimerActionPtr DelayedAction(const std::string& timer_name, double delay, script::CallbackPtr func,
                                 script::Values args = {}) const;

private:
    Lookup lookup_;
};

}  // namespace vellory
