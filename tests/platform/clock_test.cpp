// tests/platform/clock_test.cpp: clocks under the manual source, in exact steps.
#include <gtest/gtest.h>

#include "platform/clock.h"

namespace vellory::platform {
namespace {

class ClockTest : public ::testing::Test {
protected:
    ClockTest() { source.Set(100); }   // clocks count from their creation, not from the source's 0
    ManualClockSource source;
};

// Without auto-update the time moves only in Update, by what passed since creation or last update.
TEST_F(ClockTest, ManualUpdateMovesByElapsedSourceTime) {
    auto clock = Clock::CreateRoot(source, false, true);
    source.Advance(2);
    EXPECT_EQ(clock->Time(), 0);
    clock->Update();
    EXPECT_EQ(clock->Time(), 2);
    source.Advance(0.5);
    clock->Update();
    clock->Update();
    EXPECT_EQ(clock->Time(), 2.5);
}

TEST_F(ClockTest, AutoUpdateIsCurrentOnEveryRead) {
    auto clock = Clock::CreateRoot(source, true, true);
    source.Advance(1.25);
    EXPECT_EQ(clock->Time(), 1.25);
    source.Advance(0.75);
    EXPECT_EQ(clock->Time(), 2);
}

// Stop freezes at the moment of the stop (even without an update since), Start skips the stopped span.
TEST_F(ClockTest, StopFreezesAndStartSkipsTheStoppedSpan) {
    for (bool auto_update : {false, true}) {
        SCOPED_TRACE(auto_update ? "auto-update" : "manual update");
        auto clock = Clock::CreateRoot(source, auto_update, true);
        source.Advance(1);
        clock->Stop();
        EXPECT_FALSE(clock->IsStarted());
        source.Advance(5);
        clock->Start();
        source.Advance(2);
        clock->Update();
        EXPECT_EQ(clock->Time(), 3);

        source.Advance(1);
        clock->Stop();
        source.Advance(4);
        clock->Update();
        EXPECT_EQ(clock->Time(), 4);
        clock->Start();
        clock->Start();   // starting a started clock changes nothing
        source.Advance(1);
        clock->Update();
        EXPECT_EQ(clock->Time(), 5);
    }
}

TEST_F(ClockTest, CreatedStoppedCountsFromItsStart) {
    auto clock = Clock::CreateRoot(source, true, false);
    source.Advance(3);
    EXPECT_EQ(clock->Time(), 0);
    clock->Start();
    source.Advance(1);
    EXPECT_EQ(clock->Time(), 1);
}

TEST_F(ClockTest, ResetCountsFromTheResetMoment) {
    auto clock = Clock::CreateRoot(source, false, true);
    source.Advance(4);
    clock->Update();
    source.Advance(1);   // not yet taken in by an update: the reset drops it too
    clock->Reset();
    EXPECT_EQ(clock->Time(), 0);
    source.Advance(2);
    clock->Update();
    EXPECT_EQ(clock->Time(), 2);
}

// A child measures its parent's time: a parent without auto-update moves the child only after the
// parent's own update, and a stopped parent freezes the child.
TEST_F(ClockTest, ChildFollowsItsParentsTime) {
    auto root = Clock::CreateRoot(source, false, true);
    auto child = root->CreateChild(true, true);
    auto grandchild = child->CreateChild(false, true);

    source.Advance(1);
    EXPECT_EQ(child->Time(), 0);
    root->Update();
    EXPECT_EQ(child->Time(), 1);
    grandchild->Update();
    EXPECT_EQ(grandchild->Time(), 1);

    root->Stop();
    source.Advance(10);
    root->Update();
    grandchild->Update();
    EXPECT_EQ(child->Time(), 1);
    EXPECT_EQ(grandchild->Time(), 1);

    root->Start();
    child->Stop();
    source.Advance(2);
    root->Update();
    grandchild->Update();
    EXPECT_EQ(root->Time(), 3);
    EXPECT_EQ(child->Time(), 1);
    EXPECT_EQ(grandchild->Time(), 1);

    child->Start();
    source.Advance(0.5);
    root->Update();
    grandchild->Update();
    EXPECT_EQ(child->Time(), 1.5);
    EXPECT_EQ(grandchild->Time(), 1.5);
}

// A child created late counts from its creation, not from its parent's 0.
TEST_F(ClockTest, ChildCreatedLateStartsAtZero) {
    auto root = Clock::CreateRoot(source, true, true);
    source.Advance(7);
    auto child = root->CreateChild(true, true);
    EXPECT_EQ(child->Time(), 0);
    source.Advance(1);
    EXPECT_EQ(child->Time(), 1);
}

TEST_F(ClockTest, ChildKeepsItsParentAlive) {
    auto root = Clock::CreateRoot(source, true, true);
    auto child = root->CreateChild(true, true);
    root.reset();
    source.Advance(2);
    EXPECT_EQ(child->Time(), 2);
}

TEST(RealClockSource, NeverGoesBack) {
    RealClockSource source;
    double first = source.Now();
    EXPECT_GE(first, 0);
    EXPECT_GE(source.Now(), first);
}

}  // namespace
}  // namespace vellory::platform
