// tests/core/fsm_runtime_test.cpp: state machines at run time and the event flags
// (core/screen/fsm_runtime.h), over fixture machines on the manual clock.
#include "core/screen/fsm_runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/screen/screen_control.h"
#include "core/screen/sprites.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/vfs.h"
#include "script/errors.h"
#include "tests/support/log_oracle.h"
#include "tests/support/temp_dir.h"

namespace vellory {
namespace {

using script::Value;
using ::testing::ElementsAre;
using ::testing::ThrowsMessage;
using ::testing::HasSubstr;
using ::testing::StrEq;

class FsmRun : public ::testing::Test {
protected:
    FsmRun()
        : fs({home.path(), std::string(VELLORY_FIXTURES) + "/core/fsm_runtime"}),
          screen(std::make_shared<AnimationScreen>(engine)),
          control(game, engine, services),
          events(engine),
          run(game, control, events) {
        fs.AddSearchPath(".");
        RegisterFsmLoaders(loaders);
        game.main_timer = Timer::Create(clock, false, true);
        for (const char* name : {"screen", "default", "ui"}) screen->timers[name] = Timer::Create(clock, true, true);
        game.current_screen = screen;
        run.hooks().play_animation = [this](const std::string& name) { played.push_back(name); };
        run.hooks().state_value = [](FsmState& state) { return Value(state.name); };
        engine.RunString("trace = {} seen = 0 function T(s) trace[#trace + 1] = s end", "=setup");
    }
    void LoadPart(const std::string& file) {
        ScreenLoadContext context{engine, fs, clock, loaders, nullptr};
        LoadAnimationScreenPart(context, *screen, platform::LoadXmlFile(fs, file), nullptr, file);
        screen->fsms.ForEach([](const std::string&, Fsm& fsm) { StartFsm(fsm); });
    }
    Fsm& Machine(const char* name) { return *screen->fsms.Find(name); }
    std::string State(const char* name) {
        const FsmStatePtr& state = Machine(name).current_state;
        return state ? state->name : "(none)";
    }
    // The handler trace since the last call.
    std::vector<std::string> Trace() {
        std::vector<std::string> lines;
        Value list = engine.RunString("local t = trace trace = {} return t", "=trace").at(0);
        for (const Value& line : list.AsTable()->array) lines.push_back(line.AsText());
        return lines;
    }
    // One screen update as the evaluation runs it: main_timer ticks, machines, then the clearing.
    void Update(double dt) {
        clock.Advance(dt);
        game.main_timer->Update();
        run.ProcessFsms(screen->fsms);
        run.ClearAutoResetEvents();
    }
    double Seen() { return engine.GetGlobal("seen").AsNumber(); }

    testing::LogOracle log;
    testing::TempDir home;
    platform::ManualClockSource clock;
    script::Engine engine;
    platform::FileSystem fs;
    ElementLoaders loaders;
    Game game;
    std::shared_ptr<AnimationScreen> screen;
    ScreenServices services;
    ScreenControl control;
    EventFlags events;
    FsmRuntime run;
    std::vector<std::string> played;
};

// The first update only enters the start state; junctions and update handlers wait for the next.
TEST_F(FsmRun, FirstUpdateEntersStartStateOnly) {
    LoadPart("machines.xml");
    run.SetManualEvent("open", Value(true));
    clock.Advance(0.5);
    run.ProcessFsm(Machine("door"));
    EXPECT_EQ(State("door"), "closed");
    EXPECT_THAT(Trace(), ElementsAre("enter closed 0.5"));
    EXPECT_DOUBLE_EQ(Machine("door").current_state->start_time, 0.5);
}

// Of two junctions that hold only the first is taken: exit, action (without a state), entry,
// then the new state's update handler, all at the machine timer's time.
TEST_F(FsmRun, FirstHoldingJunctionIsTakenInOrder) {
    LoadPart("machines.xml");
    run.ProcessFsm(Machine("door"));
    Trace();
    run.SetManualEvent("open", Value(true));
    clock.Advance(1.25);
    run.ProcessFsm(Machine("door"));
    EXPECT_EQ(State("door"), "open");
    EXPECT_THAT(Trace(), ElementsAre("exit closed 1.25", "act open 1.25 nil", "enter open 1.25", "update open"));
    EXPECT_DOUBLE_EQ(Machine("door").current_state->start_time, 1.25);
}

// A junction back to the current state runs its action in every update it holds, never re-entering.
TEST_F(FsmRun, SelfJunctionRunsActionOnly) {
    LoadPart("machines.xml");
    run.ProcessFsm(Machine("door"));
    Trace();
    run.SetManualEvent("knock", Value(1));
    for (int i = 0; i < 2; ++i) {
        clock.Advance(1);
        run.ProcessFsm(Machine("door"));
    }
    EXPECT_THAT(Trace(), ElementsAre("act knock", "update closed 1.0", "act knock", "update closed 2.0"));
    EXPECT_DOUBLE_EQ(Machine("door").current_state->start_time, 0);
    run.SetManualEvent("knock", Value());   // none removes it
    EXPECT_FALSE(events.Has("knock"));
}

// A missing target: the old state was left and the action ran, the machine has no state, and the
// next update enters the start state again.
TEST_F(FsmRun, MissingTargetRaisesAndRestarts) {
    LoadPart("machines.xml");
    run.SetManualEvent("open", Value(true));
    run.ProcessFsm(Machine("door"));
    run.ProcessFsm(Machine("door"));
    run.SetManualEvent("open", Value());
    run.SetManualEvent("lost", Value(true));
    Trace();
    EXPECT_THAT([&] { run.ProcessFsm(Machine("door")); },
                ThrowsMessage<Error>(StrEq("State 'nowhere' not found in FSM 'door'")));
    EXPECT_THAT(Trace(), ElementsAre("act lost"));
    EXPECT_EQ(State("door"), "(none)");
    run.ProcessFsm(Machine("door"));
    EXPECT_EQ(State("door"), "closed");
}

TEST_F(FsmRun, MissingStartStateRaises) {
    LoadPart("no_start.xml");
    EXPECT_THAT([&] { run.ProcessFsm(Machine("lost")); },
                ThrowsMessage<Error>(StrEq("Start state 'missing' not found in FSM 'lost'")));
}

// The end of the state's own animation marks it; the next update follows NextState and the mark
// is gone with the state. Another animation's end leaves the machine alone.
TEST_F(FsmRun, AnimationEndDrivesNextState) {
    LoadPart("machines.xml");
    run.ProcessFsm(Machine("anim"));
    EXPECT_THAT(played, ElementsAre("win.xscene"));
    FsmState& play = *Machine("anim").current_state;

    run.OnAnimationEnd("other.xscene");
    run.ProcessFsm(Machine("anim"));
    EXPECT_EQ(State("anim"), "play");
    EXPECT_TRUE(play.events.empty());

    run.OnAnimationEnd("win.xscene");
    EXPECT_TRUE(play.events.at(FSM_ON_END_ANIMATION));
    EXPECT_EQ(State("anim"), "play");   // only marked; the move waits for the update
    run.ProcessFsm(Machine("anim"));
    EXPECT_EQ(State("anim"), "done");
    EXPECT_THAT(Trace(), ElementsAre("exit play", "enter done"));
    EXPECT_TRUE(play.events.empty());

    game.current_screen = nullptr;
    run.OnAnimationEnd("win.xscene");   // without a screen: nothing
}

// An action that tears the screen down (its machines gone with it) finishes the step on records
// the step still holds, not on freed ones (ASan).
TEST_F(FsmRun, ActionTearingScreenDownFinishesTheStep) {
    LoadPart("machines.xml");
    engine.SetGlobal("TearDown", Value(script::Callback::Make([this](const script::Values&) {
        screen->fsms.Clear();
        game.current_screen = nullptr;
        screen.reset();
        return Value();
    })));
    Update(0.1);
    Trace();
    run.SetManualEvent("quit", Value(true));
    std::weak_ptr<AnimationScreen> gone = screen;
    run.ProcessFsms(screen->fsms);
    EXPECT_TRUE(gone.expired());
    EXPECT_THAT(Trace(), ElementsAre("update closed 0.1", "exit here", "torn down", "enter after after",
                                     "update after"));
}

// An exit handler that fails leaves the re-entry mark clear, so the next exit runs it again.
TEST_F(FsmRun, FailedExitHandlerRunsAgainNextTime) {
    LoadPart("machines.xml");
    Update(0.1);
    FsmState& here = *Machine("quit").current_state;
    here.on_exit = script::Snippet::Compile(engine, "error('no way out', 0)", "=exit", {"time", "state", "event"});
    for (int i = 0; i < 2; ++i)
        EXPECT_THAT([&] { run.ProcessFsmOnExit(here); }, ThrowsMessage<script::ScriptError>(StrEq("no way out")));
    EXPECT_FALSE(here.on_exit_process);
}

// A state whose animation sprite is a group of the screen shows the group on entry, hides it on
// the way out, and its end moves the machine on.
TEST_F(FsmRun, AnimationSpriteGroupShownWhileCurrent) {
    LoadPart("machines.xml");
    SpriteGroup& blink = screen->sprite_groups.Add("blink", std::make_shared<SpriteGroup>(engine, "blink"));
    run.ProcessFsm(Machine("lamp"));
    EXPECT_TRUE(blink.need_visible);
    EXPECT_TRUE(blink.need_change_visibility);
    blink.need_change_visibility = false;
    run.OnAnimationEnd("blink");
    run.ProcessFsm(Machine("lamp"));
    EXPECT_EQ(State("lamp"), "dark");
    EXPECT_FALSE(blink.need_visible);
    EXPECT_TRUE(blink.need_change_visibility);
}

// An auto event set before the machines is seen in that update and the next; one set between
// updates (a touch handler) in exactly one.
TEST_F(FsmRun, AutoEventLastsTheDocumentedUpdates) {
    LoadPart("machines.xml");
    Update(0.1);   // start states entered
    struct Case { const char* name; bool before_machines; double seen; };
    const Case cases[] = {{"set in the update", true, 2}, {"set between updates", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.RunString("seen = 0", "=reset");
        if (c.before_machines) {
            clock.Advance(0.1);
            game.main_timer->Update();
            run.SetAutoEvent("go");
            run.ProcessFsms(screen->fsms);
            run.ClearAutoResetEvents();
        } else {
            run.SetAutoEvent("go");
        }
        for (int i = 0; i < 3; ++i) Update(0.1);
        EXPECT_EQ(Seen(), c.seen);
        EXPECT_FALSE(events.Has("go"));
        EXPECT_TRUE(events.auto_reset_events().empty());
    }
}

// Due entries all go in one pass, and the flag goes whatever it holds by then.
TEST_F(FsmRun, ClearingRemovesEveryDueFlag) {
    run.SetAutoEvent("a");
    run.SetAutoEvent("b");
    run.SetManualEvent("b", Value("manual"));
    run.SetManualEvent("keep", Value(3));
    run.ClearAutoResetEvents();   // same time: not due yet
    EXPECT_EQ(events.Get("b"), Value("manual"));
    clock.Advance(0.01);
    game.main_timer->Update();
    run.ClearAutoResetEvents();
    EXPECT_FALSE(events.Has("a"));
    EXPECT_FALSE(events.Has("b"));
    EXPECT_EQ(events.Get("keep"), Value(3));
    EXPECT_TRUE(events.auto_reset_events().empty());
}

// Snippets see the very table C++ reads; a screen switch's reset gives a fresh one.
TEST_F(FsmRun, EventFlagsAreOneLuaTable) {
    engine.SetGlobal("events", events.LuaValue());
    engine.RunString("events.win = 5", "=set");
    EXPECT_EQ(events.Get("win"), Value(5));
    run.SetAutoEvent("x");
    events.Reset();
    EXPECT_FALSE(events.Has("win"));
    EXPECT_EQ(events.auto_reset_events().size(), 1u);   // the pending list survives a switch
}

// The teardown leaves every current state, exit handlers included; a re-entrant exit (from the
// state's own exit handler) skips the handler.
TEST_F(FsmRun, TeardownLeavesCurrentStates) {
    LoadPart("machines.xml");
    Update(0.1);
    Trace();
    run.ExitAllFsms(screen->fsms);
    EXPECT_THAT(Trace(), ElementsAre("exit closed 0.1", "exit play", "exit here"));
    EXPECT_FALSE(Machine("door").current_state->on_exit_process);

    FsmState& closed = *Machine("door").current_state;
    closed.on_exit_process = true;
    run.ProcessFsmOnExit(closed);
    EXPECT_TRUE(Trace().empty());
}

}  // namespace
}  // namespace vellory
