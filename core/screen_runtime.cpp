// core/screen_runtime.cpp
#include "core/screen_runtime.h"

namespace vellory {

// Wires the state machine and the animations to each other through hooks once both exist: a state
// starts an animation by name, and its end is reported back.
ScreenRuntime::ScreenRuntime(Game& game, script::Engine& engine, ScreenServices& services, EventFlags& events,
                             platform::SceneLibrary& scenes)
    : game_(game),
      control_(game, engine, services),
      fsm_(game, engine, control_, events),
      animations_(game, scenes, control_) {
    script::Engine* e = &engine;
    // This hook and the animation-end one capture this, so the object must stay at one address
    // while they can run.
    fsm_.hooks().play_animation = [this](const std::string& name) { animations_.PlayAnimation(name); };
    fsm_.hooks().state_value = [e](FsmState& state) { return ScreenRecordValue(*e, state); };
    animations_.hooks().on_animation_end = [this](const std::string& name) { fsm_.OnAnimationEnd(name); };
}

}  // namespace vellory
