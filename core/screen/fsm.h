// core/screen/fsm.h: state machines of a screen: the records and their loaders from `FSM` elements.
// Other half: core/screen/fsm.cpp. Stepping the machines at run time is not here.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/timers/timers.h"
#include "platform/node.h"
#include "script/engine.h"
#include "script/handle.h"
#include "script/snippet.h"
#include "script/value.h"

namespace vellory {

struct AnimationScreen;
class ElementLoaders;
struct Fsm;

// The state event the run time sets when a state's animation ends.
inline constexpr const char* FSM_ON_END_ANIMATION = "on_end_animation";

// One way out of a state. Tried in the order the state lists them.
struct FsmJunction {
    // The compiled condition (parameters time, event, state, junction). Empty only for the
    // next-state junction, whose condition is NextStateJunction.
    script::Snippet condition_fn;
    std::string state;          // the target state's name
    script::Snippet action;     // parameters time, state, event; empty when none
    bool next_state = false;    // made for `NextState`, not read from a `Junction` element
};

// `state`: held by its machine (shared_ptr, never moved: Lua sees it through `exposed`, as the
// `state` of its snippets).
struct FsmState {
    FsmState(script::Engine& engine, const std::string& state_name) : name(state_name), exposed(engine, *this, state_name) {}
    FsmState(const FsmState&) = delete;
    FsmState& operator=(const FsmState&) = delete;

    std::weak_ptr<Fsm> fsm;   // the owning machine (it owns this state)
    std::string name;
    script::Snippet on_enter;   // parameters time, state, event; empty when none
    script::Snippet on_exit;
    script::Snippet on_update;
    std::optional<std::string> animation_sprite;   // a sprite group's or a sprite's name
    std::optional<std::string> animation;          // a scene animation (when no animation_sprite)
    // The element's junctions in document order, then the next-state junction when `NextState`
    // was given, so the element's own are tried first.
    std::vector<FsmJunction> junctions;

    // Run time.
    std::map<std::string, bool, std::less<>> events;   // this state's flags; emptied when left
    double start_time = 0;                             // the machine's timer time at entry
    bool on_exit_process = false;                      // the exit snippet is running
    script::Table fields;   // fields scripts add of their own (the binding's Extra)

    script::Exposed<FsmState> exposed;
};
using FsmStatePtr = std::shared_ptr<FsmState>;

// `fsm`: held by the screen (shared_ptr, never moved: Lua sees it through `exposed`).
struct Fsm {
    Fsm(script::Engine& engine, const std::string& fsm_name) : name(fsm_name), exposed(engine, *this, fsm_name) {}
    Fsm(const Fsm&) = delete;
    Fsm& operator=(const Fsm&) = delete;

    std::string name;
    std::string start_state;
    std::string timer_name;   // what `Timer` named ("default" when absent)
    TimerPtr timer;
    std::map<std::string, FsmStatePtr, std::less<>> states;

    // Run time.
    FsmStatePtr current_state;   // none until the first step
    bool initialized = false;
    script::Table fields;   // fields scripts add of their own (the binding's Extra)

    script::Exposed<Fsm> exposed;

    // nullptr when the machine has no state of that name.
    FsmState* FindState(const std::string& state_name) const;
};
using FsmPtr = std::shared_ptr<Fsm>;

// GetStateHandler: none (an empty snippet) for empty code; else `code` compiled once as the body
// of a function of time, state, event. Throws ScriptError with the compiler's message.
script::Snippet GetStateHandler(script::Engine& engine, std::string_view code, const std::string& chunk_name);

// The condition of the next-state junction: the state's "on_end_animation" event is set.
bool NextStateJunction(const FsmState& state);

// Loaders. `origin` names the description in chunk names ("=<origin> <FSM 'm' State 's' OnEnter>").
// Errors stop the load: Error for a missing required attribute ("Attribute 'State' not found in
// 'Junction' of state '%s' of FSM '%s'", "Attribute 'Name' not found in 'State' of FSM '%s'",
// "Attribute 'StartState' not found in FSM '%s'"), ScriptError with the compiler's message for a
// snippet or condition that does not compile.

// LoadFsmJunction: a `Junction` element of the state `state_name` of the machine `fsm_name`.
// `Condition` defaults to "true" (an empty one too).
FsmJunction LoadFsmJunction(script::Engine& engine, const platform::Node& xml_node, const std::string& fsm_name,
                            const std::string& state_name, const std::string& origin);

// LoadFsmState: a `State` element, a state of `fsm` (not stored in it here).
FsmStatePtr LoadFsmState(script::Engine& engine, const platform::Node& xml_node, const FsmPtr& fsm,
                         const std::string& origin);

// LoadFsm: an `FSM` element, bound to the screen timer its `Timer` names (Error "Timer '%s' not
// found"). A later state of a name already loaded replaces the earlier one.
FsmPtr LoadFsm(script::Engine& engine, const platform::Node& xml_node, const AnimationScreen& screen,
               const std::string& origin);

// Registers the element loader of "FSM": the machine is stored in the screen's `fsms` under its
// name (unnamed machines in load order; a later one of the same name replaces it).
void RegisterFsmLoaders(ElementLoaders& loaders);

}  // namespace vellory
