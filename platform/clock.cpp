// platform/clock.cpp: clock sources and nested clocks. Contract: platform/clock.h.
#include "platform/clock.h"

namespace vellory::platform {

RealClockSource::RealClockSource() : start_(std::chrono::steady_clock::now()) {}

double RealClockSource::Now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::shared_ptr<Clock> Clock::CreateRoot(const ClockSource& source, bool auto_update, bool started) {
    return std::shared_ptr<Clock>(new Clock(&source, nullptr, auto_update, started));
}

std::shared_ptr<Clock> Clock::CreateChild(bool auto_update, bool started) {
    return std::shared_ptr<Clock>(new Clock(nullptr, shared_from_this(), auto_update, started));
}

Clock::Clock(const ClockSource* source, std::shared_ptr<Clock> parent, bool auto_update, bool started)
    : source_(source), parent_(std::move(parent)), auto_update_(auto_update), started_(started) {
    last_parent_time_ = ParentNow();
}

// A parent with auto-update on brings itself current here; one without gives the time of its
// last update, so a child never runs ahead of its parent.
double Clock::ParentNow() { return parent_ ? parent_->Measured() : source_->Now(); }

double Clock::Measured() { return Time() + reset_away_; }

void Clock::Update() {
    double now = ParentNow();
    if (started_) time_ += now - last_parent_time_;
    last_parent_time_ = now;
}

double Clock::Time() {
    if (auto_update_) Update();
    return time_;
}

void Clock::Start() {
    if (started_) return;
    // The stopped span is not counted: measuring restarts from the parent's present.
    last_parent_time_ = ParentNow();
    started_ = true;
}

void Clock::Stop() {
    if (!started_) return;
    Update();
    started_ = false;
}

void Clock::Reset() {
    reset_away_ += time_;
    time_ = 0;
    last_parent_time_ = ParentNow();
}

}  // namespace vellory::platform
