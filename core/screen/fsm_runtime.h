// core/screen/fsm_runtime.h: state machines of the current screen at run time, and the event flags they
// read. Records and loaders: core/screen/fsm.h. Other half: core/screen/fsm_runtime.cpp.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/screen/fsm.h"
#include "core/screen/screen.h"
#include "script/engine.h"
#include "script/snippet.h"
#include "script/value.h"

namespace vellory {

class ScreenControl;
struct Game;

// An auto event waiting to be cleared: `time` is main_timer's time when it was set.
struct AutoResetEvent {
    double time = 0;
    std::string name;
};

// `events` of game: a Lua table (snippets read and write it as `event.name`) that C++ reaches
// through this accessor, plus `auto_reset_events`. Reset() gives a fresh empty table for a screen
// switch; the pending auto entries survive it, as they clear by name whatever the table holds.
class EventFlags {
public:
    explicit EventFlags(script::Engine& engine);
    EventFlags(const EventFlags&) = delete;
    EventFlags& operator=(const EventFlags&) = delete;

    // A none value removes the flag.
    void Set(const std::string& name, const script::Value& value);
    script::Value Get(const std::string& name) const;   // none when absent
    bool Has(const std::string& name) const { return !Get(name).IsNone(); }
    // The screen switch: every flag gone (a new table; snippets holding the old one keep it).
    void Reset();

    // The table as a Value that pushes back as the very same Lua table.
    script::Value LuaValue() const { return script::Value(table_); }
    const script::Ref& table() const { return *table_; }

    std::vector<AutoResetEvent>& auto_reset_events() { return auto_reset_events_; }
    const std::vector<AutoResetEvent>& auto_reset_events() const { return auto_reset_events_; }

private:
    script::Engine* engine_;
    script::OpaquePtr table_;
    std::vector<AutoResetEvent> auto_reset_events_;
};

// What the machines call in subsystems built beside them. Defaults do the least.
struct FsmHooks {
    // PlayAnimation of a scene animation, once; default: nothing.
    std::function<void(const std::string& name)> play_animation;
    // The Lua value of a state for its handlers (the bound FsmState); default: none.
    std::function<script::Value(FsmState& state)> state_value;
};

// StartFsm: no current state, every state initialised (InitFsmState: an empty `events` map).
// The screen's initialisation calls it for each machine.
void InitFsmState(FsmState& state);
void StartFsm(Fsm& fsm);

// The machines of `game.current_screen` and the event setters. Holds references only, which must
// outlive it. Errors of conditions, actions and handlers pass through uncaught.
//
// A handler may switch state or tear its screen down: every step holds its own shared_ptr to the
// machine and the state it works on, so neither is freed under the running snippet.
class FsmRuntime {
public:
    FsmRuntime(Game& game, ScreenControl& control, EventFlags& events, FsmHooks hooks = {});

    // ProcessFsms: one update of every machine of the map, in load order.
    void ProcessFsms(const NamedCollection<Fsm>& fsms);
    // ProcessFsm: without a current state, enters the start state and stops there (Error "Start
    // state '%s' not found in FSM '%s'" when it has none of that name). Otherwise the first
    // junction whose condition holds is taken; then the current state's update handler runs.
    // A missing target: the old state was left and the action ran; the machine has no current
    // state and Error "State '<target>' not found in FSM '<machine>'" is raised.
    void ProcessFsm(Fsm& fsm);
    void ProcessFsmOnEnter(FsmState& state);
    // A nested exit of the same state (from its own exit handler) skips the handler.
    void ProcessFsmOnExit(FsmState& state);
    // Runs `action` (when present) with the machine timer's time, `state` and the event flags.
    void DoFsmAction(const script::Snippet& action, FsmState* state, Fsm& fsm);
    // The teardown of a screen: every machine's current state is left, exit handlers included.
    void ExitAllFsms(const NamedCollection<Fsm>& fsms);

    // SetManualEvent: none removes the flag.
    void SetManualEvent(const std::string& name, const script::Value& value);
    // SetAutoEvent: true now, cleared by the first ClearAutoResetEvents after main_timer moved on.
    void SetAutoEvent(const std::string& name);
    // Step 13 of the screen evaluation: every entry set before main_timer's time now goes, its
    // flag removed whatever it holds.
    void ClearAutoResetEvents();

    // OnAnimationEnd: marks "on_end_animation" on every current state of the current screen's
    // machines whose animation sprite or scene animation is `name`. Without a screen: nothing.
    void OnAnimationEnd(const std::string& name);

    EventFlags& events() const { return events_; }
    FsmHooks& hooks() { return hooks_; }

private:
    double TimeOf(const Fsm& fsm) const;
    script::Value StateValue(FsmState& state) const;
    void ProcessFsmJunction(Fsm& fsm, const FsmStatePtr& current, const FsmJunction& junction, double time);

    Game& game_;
    ScreenControl& control_;
    EventFlags& events_;
    FsmHooks hooks_;
};

}  // namespace vellory
