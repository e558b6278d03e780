// core/screen/fsm_runtime.cpp: state machines at run time and the event flags (core/screen/fsm_runtime.h).
#include "core/screen/fsm_runtime.h"

#include <algorithm>

#include "core/screen/game.h"
#include "core/screen/screen_control.h"
#include "platform/error.h"

namespace vellory {

// Drives the state machines of a screen and holds the event flags that their conditions read. An
// update either enters a machine's start state or takes at most one junction: the old state is
// left, the junction's action runs and the target is entered. The update handler of the state that
// is then current follows. StartFsm puts a machine back to having no state, which makes the next
// update enter its start state. The flags live in one Lua table shared with the snippets, so a
// flag written by a handler is seen by C++ at once.
EventFlags::EventFlags(script::Engine& engine)
    : engine_(&engine), table_(std::make_shared<script::Ref>(engine.NewTable())) {}

void EventFlags::Set(const std::string& name, const script::Value& value) { engine_->SetField(*table_, name, value); }

script::Value EventFlags::Get(const std::string& name) const { return engine_->GetField(*table_, name); }

void EventFlags::Reset() { table_ = std::make_shared<script::Ref>(engine_->NewTable()); }

void InitFsmState(FsmState& state) { state.events.clear(); }

void StartFsm(Fsm& fsm) {
    fsm.current_state = nullptr;
    for (auto& [name, state] : fsm.states) InitFsmState(*state);
}

FsmRuntime::FsmRuntime(Game& game, ScreenControl& control, EventFlags& events, FsmHooks hooks)
    : game_(game), control_(control), events_(events), hooks_(std::move(hooks)) {}

double FsmRuntime::TimeOf(const Fsm& fsm) const { return fsm.timer ? fsm.timer->GetTime() : 0.0; }

script::Value FsmRuntime::StateValue(FsmState& state) const {
    return hooks_.state_value ? hooks_.state_value(state) : script::Value();
}

void FsmRuntime::ProcessFsms(const NamedCollection<Fsm>& fsms) {
    // A copy of the entries: a handler may tear the screen (and the map) down.
    const auto entries = fsms.entries();
    for (const auto& entry : entries) ProcessFsm(*entry.record);
}

void FsmRuntime::ProcessFsm(Fsm& fsm) {
    if (!fsm.current_state) {
        auto it = fsm.states.find(fsm.start_state);
        if (it == fsm.states.end())
            Fail("Start state '%s' not found in FSM '%s'", fsm.start_state.c_str(), fsm.name.c_str());
        const FsmStatePtr start = it->second;
        // Set before the enter handler runs, so the handler already finds this state current. If
        // it throws, the machine stays in the state, and the next update tests junctions instead
        // of entering again.
        fsm.current_state = start;
        ProcessFsmOnEnter(*start);
        return;
    }

    const FsmStatePtr current = fsm.current_state;
    // The conditions and the junction's action share this one reading. Enter, exit and update
    // handlers read the timer anew.
    const double time = TimeOf(fsm);
    const script::Value events = events_.LuaValue();
    const script::Value state_value = StateValue(*current);
    for (const FsmJunction& junction : current->junctions) {
        bool holds;
        // A next_state junction is decided by NextStateJunction from the state alone. Any other
        // runs its Lua condition, whose fourth argument is a small table with the target's name in
        // `state`.
        if (junction.next_state) {
            holds = NextStateJunction(*current);
        } else {
            script::Value junction_value = script::Value::NewTable();
            junction_value.Set(script::Value("state"), script::Value(junction.state));
            holds = junction.condition_fn.CallFirst({script::Value(time), events, state_value, junction_value}).Truthy();
        }
        if (holds) {
            ProcessFsmJunction(fsm, current, junction, time);
            // One junction per update: with A to B and B to C both true, the machine needs two
            // updates to reach C.
            break;
        }
    }

    // Read again because the junction or a handler may have changed or cleared it. After a move
    // from A to B it is B's update handler that runs, in the same update as B's enter handler.
    const FsmStatePtr now = fsm.current_state;
    if (now && !now->on_update.Empty())
        now->on_update.Call({script::Value(TimeOf(fsm)), StateValue(*now), events_.LuaValue()});
}

void FsmRuntime::ProcessFsmJunction(Fsm& fsm, const FsmStatePtr& current, const FsmJunction& junction,
                                    double time) {
    // `junction` lives in `current`, which the caller holds, so it outlives the handlers below.
    const std::string& target = junction.state;
    // A junction back to its own state runs only its action: no exit or enter handler, and
    // start_time and the state's events stay as they are.
    const bool moves = target != current->name;

    if (moves) ProcessFsmOnExit(*current);
    // Runs between exit and enter, while current_state is still the old state. It gets none where
    // other handlers get a state value.
    if (!junction.action.Empty()) junction.action.Call({script::Value(time), script::Value(), events_.LuaValue()});
    if (!moves) return;

    auto it = fsm.states.find(target);
    if (it == fsm.states.end()) {
        fsm.current_state = nullptr;
        Fail("State '%s' not found in FSM '%s'", target.c_str(), fsm.name.c_str());
    }
    const FsmStatePtr next = it->second;
    fsm.current_state = next;
    ProcessFsmOnEnter(*next);
}

void FsmRuntime::ProcessFsmOnEnter(FsmState& state) {
    const FsmPtr fsm = state.fsm.lock();
    if (state.animation_sprite) {
        AnimationScreen* screen = control_.screen();
        if (screen && screen->sprite_groups.Contains(*state.animation_sprite))
            control_.ShowSpriteGroup(*state.animation_sprite);
        else
            control_.ActivateSprite(*state.animation_sprite);
    } else if (state.animation) {
        if (hooks_.play_animation) hooks_.play_animation(*state.animation);
    }
    if (!state.on_enter.Empty())
        state.on_enter.Call({script::Value(fsm ? TimeOf(*fsm) : 0.0), StateValue(state), events_.LuaValue()});
    // Taken after on_enter, so during that handler start_time still has its earlier value.
    state.start_time = fsm ? TimeOf(*fsm) : 0.0;
}

void FsmRuntime::ProcessFsmOnExit(FsmState& state) {
    const FsmPtr fsm = state.fsm.lock();
    // Emptied before the exit handler, so an animation-end mark from this visit does not carry
    // over into the next one.
    state.events.clear();
    if (state.animation_sprite) {
        AnimationScreen* screen = control_.screen();
        if (screen && screen->sprite_groups.Contains(*state.animation_sprite))
            control_.HideSpriteGroup(*state.animation_sprite);
        else
            control_.DeactivateSprite(*state.animation_sprite);
    }
    if (state.on_exit_process || state.on_exit.Empty()) return;
    // Cleared on the way out, an error of the handler included, so a later exit runs it again.
    struct ExitMark {
        FsmState& state;
        ~ExitMark() { state.on_exit_process = false; }
    } mark{state};
    state.on_exit_process = true;
    state.on_exit.Call({script::Value(fsm ? TimeOf(*fsm) : 0.0), StateValue(state), events_.LuaValue()});
}

void FsmRuntime::DoFsmAction(const script::Snippet& action, FsmState* state, Fsm& fsm) {
    if (action.Empty()) return;
    action.Call({script::Value(TimeOf(fsm)), state ? StateValue(*state) : script::Value(), events_.LuaValue()});
}

void FsmRuntime::ExitAllFsms(const NamedCollection<Fsm>& fsms) {
    const auto entries = fsms.entries();
    for (const auto& entry : entries)
        if (const FsmStatePtr current = entry.record->current_state) ProcessFsmOnExit(*current);
}

void FsmRuntime::SetManualEvent(const std::string& name, const script::Value& value) { events_.Set(name, value); }

void FsmRuntime::SetAutoEvent(const std::string& name) {
    events_.Set(name, script::Value(true));
    events_.auto_reset_events().push_back({game_.main_timer ? game_.main_timer->GetTime() : 0.0, name});
}

void FsmRuntime::ClearAutoResetEvents() {
    const double now = game_.main_timer ? game_.main_timer->GetTime() : 0.0;
    std::vector<AutoResetEvent>& pending = events_.auto_reset_events();
    std::vector<std::string> due;
    std::erase_if(pending, [&](const AutoResetEvent& entry) {
        // With now at 2.0, an entry set at 1.5 goes and one set at 2.0 stays, so a flag is still
        // readable for the rest of the moment in which it was raised.
        if (entry.time >= now) return false;
        due.push_back(entry.name);
        return true;
    });
    for (const std::string& name : due) events_.Set(name, script::Value());
}

void FsmRuntime::OnAnimationEnd(const std::string& name) {
    const std::shared_ptr<AnimationScreen> screen = game_.current_screen;
    if (!screen) return;
    for (const auto& entry : screen->fsms.entries()) {
        const FsmStatePtr& state = entry.record->current_state;
        if (!state) continue;
        if (!state->animation_sprite && !state->animation) continue;
        if (state->animation_sprite && *state->animation_sprite != name) continue;
        // A state with both a sprite and a scene animation gets this far only if both carry
        // `name`.
        if (state->animation && *state->animation != name) continue;
        state->events[FSM_ON_END_ANIMATION] = true;
    }
}

}  // namespace vellory
