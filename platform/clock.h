// platform/clock.h: time sources and the clocks that timers are built on.
#pragma once

#include <chrono>
#include <memory>

namespace vellory::platform {

// Seconds since an arbitrary start. Real in the program, manual in tests.
class ClockSource {
public:
    virtual ~ClockSource() = default;
    virtual double Now() const = 0;
};

class RealClockSource final : public ClockSource {
public:
    RealClockSource();
    double Now() const override;
private:
    std::chrono::steady_clock::time_point start_;
};

// Time moves only when a test says so.
class ManualClockSource final : public ClockSource {
public:
    double Now() const override { return now_; }
    void Advance(double seconds) { now_ += seconds; }
    void Set(double seconds) { now_ = seconds; }
private:
    double now_ = 0;
};

// A clock measures the time that passes on its parent (on the source for a root) while started.
// With auto-update off its time moves only in Update(); with auto-update on every read
// brings it up to date first. Children keep their parent alive.
class Clock : public std::enable_shared_from_this<Clock> {
public:
    static std::shared_ptr<Clock> CreateRoot(const ClockSource& source, bool auto_update, bool started);
    std::shared_ptr<Clock> CreateChild(bool auto_update, bool started);

    void Update();
    double Time();          // seconds; current when auto-update is on
    void Start();
    void Stop();
    // Time back to 0. Children go on measuring from where they were: they count what passes on
    // this clock, which a reset does not undo, so their time never goes down.
    void Reset();
    bool IsStarted() const { return started_; }
    // Started, and so is every ancestor: only then can time pass on it.
    bool IsRunning() const { return started_ && (!parent_ || parent_->IsRunning()); }
    bool AutoUpdate() const { return auto_update_; }

private:
    Clock(const ClockSource* source, std::shared_ptr<Clock> parent, bool auto_update, bool started);
    double ParentNow();
    double Measured();      // time plus what resets took away: never goes down

    const ClockSource* source_;
    std::shared_ptr<Clock> parent_;
    bool auto_update_;
    bool started_;
    double time_ = 0;
    double last_parent_time_ = 0;
    double reset_away_ = 0;
};

}  // namespace vellory::platform
