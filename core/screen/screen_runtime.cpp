// core/screen/screen_runtime.cpp
#include "core/screen/screen_runtime.h"

namespace vellory {

ScreenRuntime::ScreenRuntime(Game& game, script::Engine& engine, ScreenServices& services, EventFlags& events,
                             platform::SceneLibrary& scenes)
    : game_(game),
      control_(game, engine, services),
      fsm_(game, control_, events),
      animations_(game, scenes, control_),
      eval_(game, engine, control_, &fsm_),
      services_(services),
      previous_hooks_(services.hooks) {
    // The member initialiser has already copied the earlier hooks into previous_hooks_; installing
    // sooner would lose them.
    eval_.InstallScreenHooks(services.hooks);
    script::Engine* e = &engine;
    // These lambdas capture this and join machines and playback in both directions, so starting an
    // animation and hearing of its end both pass through the runtime.
    fsm_.hooks().play_animation = [this](const std::string& name) { animations_.PlayAnimation(name); };
    fsm_.hooks().state_value = [e](FsmState& state) { return ScreenRecordValue(*e, state); };
    animations_.hooks().on_animation_end = [this](const std::string& name) { fsm_.OnAnimationEnd(name); };
}

// Runs before eval_ is destroyed, so services_ is not left with hooks into it.
ScreenRuntime::~ScreenRuntime() { services_.hooks = previous_hooks_; }

}  // namespace vellory
