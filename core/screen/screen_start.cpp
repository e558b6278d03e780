// core/screen/screen_start.cpp: InitScreenObjects and PrepareAnimationScreenPart.
// Contracts: core/screen/screen_start.h.
#include "core/screen/screen_start.h"

#include <memory>
#include <vector>

#include "core/screen/cameras.h"
#include "core/screen/fsm.h"
#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/screen/screen_control.h"
#include "core/screen/screen_scripts.h"
#include "core/screen/sprites.h"
#include "core/screen/text_lines.h"
#include "platform/error.h"
#include "script/callback.h"

namespace vellory {

// Puts the loaded objects of a screen into their start state through ScreenControl, then lets
// scripts and handlers run. Each object carries a flag that is set before the work on it, so a
// nested or later start passes over it. A part loaded at run time adds its objects to the same
// screen and goes through the same start, where the flags pick out the new ones. The value that
// script creators receive comes from the caller's function or, without one, from
// DefaultScreenValue.
script::Value DefaultScreenValue(script::Engine& engine, AnimationScreen& screen) {
    // Looked up on each call, so the function may be set after the engine is made. Anything but a
    // Lua function, nil included, falls through to the table below.
    const script::Value make = engine.GetGlobal("__VelloryScreenTable");
    if (make.IsFunction() && make.AsFunction()->lua())
        return engine.CallKeepingTables(*make.AsFunction()->lua(), {script::Value(screen.name), screen.vars.LuaValue()})
            .at(0);
    script::Value table = script::Value::NewTable();
    table.Set("name", screen.name);
    table.Set("vars", screen.vars.LuaValue());
    return table;
}

void InitScreenObjects(ScreenControl& control, AnimationScreen& screen, const ScreenValueFn& screen_value) {
    // Compares addresses: another screen object of the same name is refused too.
    if (control.screen() != &screen) Fail("InitScreenObjects: screen '%s' is not current", screen.name.c_str());
    // Copies: handlers and creators may load parts, which grow these lists.
    const std::vector<SpritePtr> sprites = screen.sprite_list;

    for (const SpritePtr& sprite : sprites) {
        if (sprite->initialized) continue;
        sprite->initialized = true;
        sprite->position = {0, 0};
        sprite->size = {1, 1};
        if (sprite->is_static) sprite->static_initialized = false;
        if (sprite->start_is_active)
            control.ActivateSprite(sprite->name, true);
        else
            control.DeactivateSprite(sprite->name);
        // The loader lets a sprite start visible only if it starts active, so Active="false" with
        // Visible="true" is deactivated above and hidden here.
        if (sprite->start_is_visible)
            control.ShowSprite(sprite.get());
        else
            control.HideSprite(sprite.get());
    }
    screen.sprite_groups.ForEach([&](const std::string&, SpriteGroup& group) {
        if (group.initialized) return;
        group.initialized = true;
        if (group.start_visible)
            control.ShowSpriteGroup(&group);
        else
            control.HideSpriteGroup(&group);
        // Taken after the show or hide call, so the group's time counts from here whatever that
        // call stored.
        group.start_time = group.timer ? group.timer->GetTime() : 0;
    });
    screen.text_lines.ForEach([&](const std::string& name, TextLine& line) {
        if (line.initialized) return;
        line.initialized = true;
        // There is no else branch: a line that starts hidden or inactive stays as it was loaded.
        if (line.start_is_visible) control.ShowTextLine(name);
        if (line.start_is_active) control.ActivateTextLine(name);
    });
    screen.cameras.ForEach([&](const std::string& name, Camera& camera) {
        if (camera.initialized) return;
        camera.initialized = true;
        control.SetCameraState(name, camera.start_is_active);
    });
    screen.fsms.ForEach([&](const std::string&, Fsm& fsm) {
        if (fsm.initialized) return;
        fsm.initialized = true;
        fsm.current_state = nullptr;   // StartFsm
        for (auto& [state_name, state] : fsm.states) state->events.clear();   // InitFsmState
    });

    Game& game = control.game();
    if (!game.scripts) game.scripts = std::make_shared<ScriptTable>(control.engine());
    // Made once per call, so all creators of one start receive the same value.
    const script::Value value = screen_value ? screen_value(screen) : DefaultScreenValue(control.engine(), screen);
    InitScripts(control.engine(), screen.start_scripts, value, *game.scripts);

    // CallSpritesOnActivate, over the same sprites as the first step.
    const ScreenHooks& hooks = control.services().hooks;
    for (const SpritePtr& sprite : sprites) {
        if (sprite->on_activate_initialized) continue;
        // A creator that loads a part runs this function nested, and that pass also fires the
        // handlers of these sprites. This second flag keeps the outer loop from firing them again.
        sprite->on_activate_initialized = true;
        if (!sprite->start_is_active || sprite->on_activate.Empty()) continue;
        sprite->on_activate.Call(
            {ScreenRecordValue(control.engine(), *sprite), hooks.events ? hooks.events() : script::Value()});
    }
}

void PrepareAnimationScreenPart(ScreenControl& control, const ScreenLoadContext& context, const std::string& file_name,
                                const std::optional<std::string>& scene, const std::function<void()>& perform_unload,
                                const ScreenValueFn& screen_value) {
    // Held for the whole call: a handler may switch screens while the part starts.
    std::shared_ptr<AnimationScreen> screen = control.game().current_screen;
    if (!screen) Fail("PrepareAnimationScreenPart (%s) - no current screen", file_name.c_str());
    LoadAnimationScreenPartFile(context, *screen, file_name, scene);
    InitScreenObjects(control, *screen, screen_value);
    // Reached only when the load and the start succeed; an error in either leaves the release
    // undone.
    if (perform_unload) perform_unload();
}

}  // namespace vellory
