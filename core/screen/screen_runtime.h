// core/screen/screen_runtime.h: what the current screen runs on, made once per game object: the screen
// operations, the state machines and scene-animation playback, joined so each reaches the other.
#pragma once

#include <memory>

#include "core/screen/fsm_runtime.h"
#include "core/screen/scene_animation.h"
#include "core/screen/screen_eval.h"
#include "core/screen/screen_control.h"

namespace vellory {

namespace platform { class SceneLibrary; }
struct Game;

class ScreenRuntime {
public:
    // The references must outlive the runtime; the game must outlive it too (the application
    // makes a new runtime when the shell builds a new game).
    ScreenRuntime(Game& game, script::Engine& engine, ScreenServices& services, EventFlags& events,
                  platform::SceneLibrary& scenes);
    ~ScreenRuntime();
    ScreenRuntime(const ScreenRuntime&) = delete;
    ScreenRuntime& operator=(const ScreenRuntime&) = delete;

    Game& game() const { return game_; }
    ScreenControl& control() { return control_; }
    FsmRuntime& fsm() { return fsm_; }
    SceneAnimations& animations() { return animations_; }
    ScreenEval& eval() { return eval_; }

private:
    Game& game_;
    ScreenControl control_;
    FsmRuntime fsm_;
    SceneAnimations animations_;
    ScreenEval eval_;
    ScreenServices& services_;
    ScreenHooks previous_hooks_;   // given back when this runtime goes
};

// The Lua value of a state, for the machines' handlers (core/lua_bindings.cpp binds the type).
script::Value ScreenRecordValue(script::Engine& engine, FsmState& record);

}  // namespace vellory
