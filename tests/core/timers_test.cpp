// tests/core/timers_test.cpp: timers and timed actions (core/timers/timers.h), on the manual clock.
#include "core/timers/timers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/error.h"

namespace vellory {
namespace {

using script::Callback;
using script::CallbackPtr;
using script::Value;
using script::Values;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// A function that runs `body` and returns none.
CallbackPtr Fn(std::function<void(const Values&)> body) {
    return Callback::Make([body = std::move(body)](const Values& args) {
        body(args);
        return Value();
    });
}

class Timers : public ::testing::Test {
protected:
    // Sets the source to `seconds` and updates the timer once.
    void TickTo(double seconds, const TimerPtr& timer = nullptr) {
        source_.Set(seconds);
        (timer ? timer : timer_)->Update();
    }
    // A function that counts its calls.
    CallbackPtr Counter(int& calls) {
        return Fn([&calls](const Values&) { ++calls; });
    }

    platform::ManualClockSource source_;
    TimerPtr timer_ = Timer::Create(source_, false, true);
};

// After a stall that spans several delays the action fires once, then waits for the count to grow.
TEST_F(Timers, StallFiresOnceWithoutCatchUp) {
    int calls = 0;
    auto action = timer_->StartPeriodicCall(0.5, Counter(calls));
    TickTo(0.4);
    EXPECT_EQ(calls, 0);
    TickTo(1.7);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(action->fired_count(), 3);
    TickTo(1.9);
    EXPECT_EQ(calls, 1);
    TickTo(2.0);   // the summed clock reads 1.9999999999999998 here
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(action->fired_count(), 4);
}

TEST_F(Timers, PeriodicCallGetsItsArgumentsAndStopsOnFalse) {
    Values seen;
    int calls = 0;
    auto keeps = timer_->StartPeriodicCall(1, Fn([&](const Values& args) { seen = args; }), {Value("a"), Value(2)});
    // Only the boolean false stops: nil, 0 and "" let it run on.
    Value results[] = {Value(0), Value(""), Value(), Value(false), Value(true)};
    auto stops = timer_->StartPeriodicCall(1, Callback::Make([&](const Values&) { return results[calls++]; }));
    for (int second = 1; second <= 4; ++second) TickTo(second);
    EXPECT_EQ(calls, 4);
    EXPECT_TRUE(stops->IsStopped());
    EXPECT_FALSE(keeps->IsStopped());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].AsText(), "a");
    EXPECT_EQ(seen[1].AsInteger(), 2);
    EXPECT_THAT(timer_->actions(), ElementsAre(keeps));   // the stopped one has left the list
    TickTo(10);
    EXPECT_EQ(calls, 4);
}

TEST_F(Timers, SlowActionRisesTowardsOneAndEndsWithExactlyOne) {
    std::vector<double> progress;
    auto action = timer_->SlowAction(1.0, Fn([&](const Values& args) { progress.push_back(args.at(0).AsNumber()); }));
    ASSERT_TRUE(action);
    EXPECT_EQ(action->delay(), DEFAULT_CALL_DELAY);
    for (int frame = 1; frame <= 70; ++frame) TickTo(frame / 60.0);
    ASSERT_GE(progress.size(), 59u);
    EXPECT_GT(progress.front(), 0);
    for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_LT(progress[i - 1], progress[i]);
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_LT(progress[progress.size() - 2], 1.0);
    EXPECT_TRUE(action->IsStopped());
}

TEST_F(Timers, SlowActionOfNoTimeAndWithoutDuration) {
    std::vector<double> progress;
    auto record = Fn([&](const Values& args) { progress.push_back(args.at(0).AsNumber()); });
    auto instant = timer_->SlowAction(0.0, record, 0.25);
    TickTo(0.2);
    EXPECT_THAT(progress, IsEmpty());   // not before one step has passed
    TickTo(0.25);
    EXPECT_THAT(progress, ElementsAre(1.0));
    EXPECT_TRUE(instant->IsStopped());

    EXPECT_EQ(timer_->SlowAction(std::nullopt, record), nullptr);
    EXPECT_THAT(timer_->actions(), IsEmpty());   // nothing was added
}

// The action is stopped, with its OnStop run, before its function is called; it fires once.
TEST_F(Timers, DelayedActionIsStoppedInsideItsFunction) {
    std::vector<std::string> events;
    TimerActionPtr action;
    action = timer_->DelayedAction(
        1, Fn([&](const Values& args) {
            events.push_back("func " + args.at(0).AsText() + (action->IsStopped() ? " stopped" : " running"));
        }),
        {Value("x")});
    action->OnStop = Fn([&](const Values&) { events.push_back("on_stop"); });
    TickTo(0.5);
    EXPECT_THAT(events, IsEmpty());
    TickTo(1);
    TickTo(5);
    EXPECT_THAT(events, ElementsAre("on_stop", "func x stopped"));
}

TEST_F(Timers, ZeroDelayFiresAtFirstUpdateNegativeNever) {
    int zero = 0, negative = 0;
    timer_->DelayedAction(0, Counter(zero));
    auto never = timer_->StartPeriodicCall(-1, Counter(negative));
    timer_->Update();   // no time has passed
    EXPECT_EQ(zero, 1);
    for (int second = 1; second <= 5; ++second) TickTo(second);
    EXPECT_EQ(zero, 1);
    EXPECT_EQ(negative, 0);
    EXPECT_THAT(timer_->actions(), ElementsAre(never));
}

// A stopped timer freezes even the actions that need no time: a delay of 0, a slow action of 0 s.
TEST_F(Timers, ZeroTimeActionsWaitForAStoppedTimer) {
    auto def = Timer::Create(source_, false, false, timer_);
    int delayed = 0;
    std::vector<double> instant;
    def->DelayedAction(0, Counter(delayed));
    def->SlowAction(0.0, Fn([&](const Values& args) { instant.push_back(args.at(0).AsNumber()); }), 0.0);
    TickTo(1);
    def->Update();
    EXPECT_EQ(delayed, 0);
    EXPECT_THAT(instant, IsEmpty());
    def->Start();
    def->Update();
    EXPECT_EQ(delayed, 1);
    EXPECT_THAT(instant, ElementsAre(1.0));
}

// Without a step the slow action follows every evaluation that saw time pass: never 0, last 1.
TEST_F(Timers, SlowActionWithoutStep) {
    std::vector<double> progress;
    auto action = timer_->SlowAction(1.0, Fn([&](const Values& args) { progress.push_back(args.at(0).AsNumber()); }), 0.0);
    timer_->Update();   // no time has passed yet
    for (double t : {0.25, 0.25, 0.5, 1.5, 2.0}) TickTo(t);
    EXPECT_THAT(progress, ElementsAre(0.25, 0.5, 1.0));
    EXPECT_TRUE(action->IsStopped());
}

// Paused from inside another action's call, an action still reports the time of its last
// evaluation, and the time before the pause still counts once it resumes.
TEST_F(Timers, PauseFromAnotherActionKeepsTheLastEvaluatedTime) {
    TimerActionPtr later;
    int later_calls = 0;
    timer_->DelayedAction(1, Fn([&](const Values&) { later->Pause(); }));
    later = timer_->StartPeriodicCall(3, Counter(later_calls));
    TickTo(0.5);
    TickTo(1.0);   // the delayed action runs first in the pass: `later` is paused before its evaluation
    EXPECT_EQ(later->GetTime(), 0.5);
    TickTo(2.0);
    EXPECT_EQ(later->GetTime(), 0.5);
    later->Resume();
    TickTo(4.0);
    EXPECT_EQ(later->GetTime(), 3.0);
    EXPECT_EQ(later_calls, 1);
}

// A child measures what passes on its parent: the parent's Reset never sends it backwards.
TEST_F(Timers, ParentResetLeavesChildTimeRising) {
    auto child = Timer::Create(source_, false, true, timer_);
    int calls = 0;
    child->StartPeriodicCall(1, Counter(calls));
    auto tick = [&](double t) {
        TickTo(t);
        child->Update();
    };
    for (double t : {1.0, 2.0, 3.0, 4.0, 5.0}) tick(t);
    EXPECT_EQ(child->GetTime(), 5.0);
    timer_->Reset();
    tick(5.5);
    EXPECT_EQ(timer_->GetTime(), 0.5);
    EXPECT_EQ(child->GetTime(), 5.5);
    tick(6.0);
    EXPECT_EQ(calls, 6);
    // Also for an auto-updating child, and through a second level.
    auto grandchild = Timer::Create(source_, true, true, child);
    child->Reset();
    tick(7.0);
    EXPECT_EQ(grandchild->GetTime(), 1.0);
}

TEST_F(Timers, ActionCreatedDuringPassWaitsForNextUpdate) {
    int inner = 0;
    timer_->DelayedAction(0, Fn([&](const Values&) { timer_->DelayedAction(0, Counter(inner)); }));
    timer_->Update();
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(timer_->actions().size(), 1u);
    timer_->Update();
    EXPECT_EQ(inner, 1);
}

// Stopping "default" freezes its actions where they were; "ui" goes on; Start resumes them.
TEST_F(Timers, StoppedParentFreezesItsActions) {
    auto main_timer = timer_;
    auto def = Timer::Create(source_, false, true, main_timer);
    auto ui = Timer::Create(source_, false, true, main_timer);
    int def_calls = 0, ui_calls = 0;
    auto on_def = def->StartPeriodicCall(1, Counter(def_calls));
    ui->StartPeriodicCall(1, Counter(ui_calls));
    auto tick = [&](double t) {
        TickTo(t, main_timer);
        def->Update();
        ui->Update();
    };
    tick(0.5);
    def->Stop();
    EXPECT_FALSE(def->IsStarted());
    tick(1.5);
    EXPECT_EQ(ui_calls, 1);
    EXPECT_EQ(def_calls, 0);
    EXPECT_EQ(on_def->GetTime(), 0.5);
    def->Start();
    tick(1.75);
    EXPECT_EQ(def_calls, 0);
    tick(2.0);
    EXPECT_EQ(def_calls, 1);
    EXPECT_EQ(on_def->GetTime(), 1.0);
}

TEST_F(Timers, PauseAndResumeShiftTheNextFiring) {
    int calls = 0;
    auto action = timer_->StartPeriodicCall(1, Counter(calls));
    TickTo(0.5);
    action->Pause();
    EXPECT_FALSE(action->IsActive());
    TickTo(1.5);
    EXPECT_EQ(calls, 0);
    EXPECT_THAT(timer_->actions(), ElementsAre(action));   // a paused action stays listed
    action->Resume();
    TickTo(1.75);
    EXPECT_EQ(calls, 0);
    TickTo(2.0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(action->GetTime(), 1.0);

    // Once stopped, Pause and Resume change nothing; Stop runs OnStop on every call.
    int on_stop = 0;
    action->OnStop = Counter(on_stop);
    action->Stop();
    action->Resume();
    EXPECT_FALSE(action->IsActive());
    action->Stop();
    EXPECT_EQ(on_stop, 2);
    TickTo(5);
    EXPECT_EQ(calls, 1);
}

TEST_F(Timers, ResetDiscardsWithoutStopping) {
    int calls = 0, on_stop = 0;
    auto action = timer_->StartPeriodicCall(1, Counter(calls));
    action->OnStop = Counter(on_stop);
    TickTo(0.5);
    timer_->Reset();
    EXPECT_EQ(timer_->GetTime(), 0);
    EXPECT_THAT(timer_->actions(), IsEmpty());
    EXPECT_FALSE(action->IsStopped());
    EXPECT_EQ(on_stop, 0);
    for (int second = 1; second <= 3; ++second) TickTo(second);
    action->Update();   // even evaluated directly, it never fires again
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(timer_->GetTime(), 2.5);
}

// An action that resets its own timer ends the pass: the actions after it are discarded too, and
// an action it creates after the reset is the timer's only one.
TEST_F(Timers, ActionThatResetsItsOwnTimer) {
    std::vector<std::string> fired;
    auto note = [&](std::string name) { return Fn([&fired, name](const Values&) { fired.push_back(name); }); };
    TimerActionPtr created;
    timer_->StartPeriodicCall(1, Fn([&](const Values&) {
                                  fired.push_back("a");
                                  timer_->StartPeriodicCall(1, note("before reset"));
                                  timer_->Reset();
                                  created = timer_->StartPeriodicCall(1, note("after reset"));
                              }));
    auto b = timer_->StartPeriodicCall(1, note("b"));
    TickTo(1);
    EXPECT_THAT(fired, ElementsAre("a"));
    EXPECT_THAT(timer_->actions(), ElementsAre(created));
    EXPECT_FALSE(b->IsStopped());
    TickTo(2);
    TickTo(3);
    EXPECT_THAT(fired, ElementsAre("a", "after reset", "after reset"));
}

TEST_F(Timers, ActionThatStopsItselfOrALaterOne) {
    int own_calls = 0, later_calls = 0, on_stop = 0;
    TimerActionPtr own, later;
    own = timer_->StartPeriodicCall(1, Fn([&](const Values&) {
                                        ++own_calls;
                                        own->Stop();
                                        later->Stop();
                                    }));
    own->OnStop = Counter(on_stop);
    later = timer_->StartPeriodicCall(1, Counter(later_calls));
    TickTo(1);
    EXPECT_EQ(on_stop, 1);
    EXPECT_TRUE(own->IsStopped());
    EXPECT_TRUE(later->IsStopped());
    EXPECT_EQ(later_calls, 0);   // stopped before its turn in the same pass
    EXPECT_THAT(timer_->actions(), IsEmpty());
    TickTo(2);
    EXPECT_EQ(own_calls, 1);
}

// The error leaves Update; the action that raised and the ones not reached stay listed.
TEST_F(Timers, ErrorInAnActionKeepsTheUnevaluatedOnes) {
    int first = 0, raising = 0, last = 0;
    auto a = timer_->StartPeriodicCall(1, Counter(first));
    auto b = timer_->StartPeriodicCall(1, Fn([&](const Values&) {
                                           ++raising;
                                           Fail("boom");
                                       }));
    auto c = timer_->StartPeriodicCall(1, Counter(last));
    source_.Set(1);
    EXPECT_THAT([&] { timer_->Update(); }, ThrowsMessage<Error>(StrEq("boom")));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 0);
    EXPECT_THAT(timer_->actions(), ElementsAre(a, b, c));
    // c fires on the next update; b fired for count 1 already and waits for count 2.
    EXPECT_NO_THROW(TickTo(1.5));
    EXPECT_EQ(last, 1);
    EXPECT_EQ(raising, 1);
}

// Re-entered from an action's function, Update works on the list of that moment; no action is
// evaluated twice in one pass or lost.
TEST_F(Timers, ReenteredUpdateLosesAndDoublesNothing) {
    int counted_calls = 0, reenter_calls = 0;
    auto counted = timer_->StartPeriodicCall(1, Counter(counted_calls));
    auto reenter = timer_->StartPeriodicCall(1, Fn([&](const Values&) {
                                                 if (++reenter_calls == 1) timer_->Update();
                                             }));
    // The inner pass sees `counted`, already kept by the outer one, and finds it not due again.
    TickTo(1);
    EXPECT_EQ(counted_calls, 1);
    EXPECT_EQ(reenter_calls, 1);
    EXPECT_THAT(timer_->actions(), ElementsAre(counted, reenter));
    TickTo(2);
    EXPECT_EQ(counted_calls, 2);
}

TEST_F(Timers, CreationFlags) {
    auto stopped = Timer::Create(source_, false, false, timer_);
    auto automatic = Timer::Create(source_, true, true, timer_);
    TickTo(1);
    stopped->Update();
    EXPECT_FALSE(stopped->IsStarted());
    EXPECT_EQ(stopped->GetTime(), 0);
    EXPECT_EQ(automatic->GetTime(), 1);   // no Update of its own needed
    stopped->Start();
    TickTo(3);
    stopped->Update();
    EXPECT_EQ(stopped->GetTime(), 2);
}

TEST(TimerRegistry, NamesOfTheCurrentScreen) {
    platform::ManualClockSource source;
    TimerPtr ui = Timer::Create(source, false, true);
    TimerRegistry registry;
    auto func = Fn([](const Values&) {});
    // No lookup installed yet (no screen): every name is missing.
    EXPECT_THAT([&] { registry.DelayedAction("ui", 1, func); },
                ThrowsMessage<Error>(StrEq("Timer 'ui' not found")));

    registry.SetLookup([&](const std::string& name) { return name == "ui" ? ui.get() : nullptr; });
    EXPECT_THAT([&] { registry.StartPeriodicCall("spin", 1, func); },
                ThrowsMessage<Error>(StrEq("Timer 'spin' not found")));
    EXPECT_THAT([&] { registry.SlowAction("spin", 1.0, func); },
                ThrowsMessage<Error>(StrEq("Timer 'spin' not found")));
    EXPECT_THAT([&] { registry.DelayedAction("spin", 1, func); },
                ThrowsMessage<Error>(StrEq("Timer 'spin' not found")));

    auto periodic = registry.StartPeriodicCall("ui", 1, func);
    auto slow = registry.SlowAction("ui", 1.0, func);
    auto delayed = registry.DelayedAction("ui", 1, func);
    EXPECT_THAT(ui->actions(), ElementsAre(periodic, slow, delayed));
    EXPECT_EQ(registry.SlowAction("ui", std::nullopt, func), nullptr);
}

}  // namespace
}  // namespace vellory
