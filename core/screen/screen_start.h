// core/screen/screen_start.h: the one-time start of a screen's objects, and loading a part into the
// current screen at run time. Other half: core/screen/screen_start.cpp; Lua side: core/lua_bindings.cpp.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "script/engine.h"
#include "script/value.h"

namespace vellory {

struct AnimationScreen;
struct ScreenLoadContext;
class ScreenControl;

// The screen as scripts see it (`screen` of creators, `game.current_screen`): a table with `name`
// and `vars` (the screen's own variables table), one per screen once the core's bindings are in
// `engine` (so identity holds), else a fresh one.
using ScreenValueFn = std::function<script::Value(AnimationScreen& screen)>;
script::Value DefaultScreenValue(script::Engine& engine, AnimationScreen& screen);

// InitScreenObjects: starts every object of `screen` not started yet, in this order: sprites
// (activated by name without OnActivate, or deactivated; then shown or hidden), sprite groups,
// text lines (shown by name, then activated by name), cameras (switched by name), state
// machines (no current state, empty state events), scripts (InitScripts into game.scripts),
// then each sprite that starts active gets its OnActivate. So a creator finds every object in
// its start state and OnActivate handlers find every script. Each object is handled once, so a
// later call touches only what was added since. `screen` must be the control's current screen
// (the by-name steps act on it): Error "InitScreenObjects: screen '%s' is not current".
// Errors of handlers and creators ("Can't create script '%s'") stop the start and pass through.
void InitScreenObjects(ScreenControl& control, AnimationScreen& screen, const ScreenValueFn& screen_value = {});

// PrepareAnimationScreenPart: loads the part file into the current screen (into the extra scene
// `scene` when named, made on first use), starts its new objects, then carries out a pending
// release of unused resources (`perform_unload`, when given). Throws Error
// "PrepareAnimationScreenPart (%s) - no current screen", and the errors of the load and the start.
void PrepareAnimationScreenPart(ScreenControl& control, const ScreenLoadContext& context, const std::string& file_name,
                                const std::optional<std::string>& scene,
                                const std::function<void()>& perform_unload = {},
                                const ScreenValueFn& screen_value = {});

}  // namespace vellory
