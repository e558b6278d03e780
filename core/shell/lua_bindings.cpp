// core/shell/lua_bindings.cpp: the shell in Lua: start-up and the main loop, screen switching,
// pause and the window events, the game object's getters and the frame-rate line.
#include "core/application.h"

#include "core/screen/sprites.h"
#include "core/screen/touch_queue.h"
#include "core/timers/timer_tables.h"
#include "platform/host.h"
#include "platform/log.h"
#include "script/binder.h"
#include "script/engine.h"

namespace vellory {

using script::Binder;
using script::CallbackPtr;
using script::Value;
using script::Values;

// Publishes the shell to scripts as global functions and constants. Most functions are thin
// lambdas: they fill in defaults for omitted arguments and hand the call to the shell, the screen
// switch or the activation object, which are captured by reference and so must outlive the script
// globals. The game object is looked up anew inside each call that needs it, because a reload
// replaces it, and those calls check HasGame first. Constants work differently: their values are
// copied once, when this runs. The last step goes the other way and gives the shell a function
// that writes into a script variable.
void BindShell(Binder& bind, Application& app) {
    script::Engine& engine = bind.engine();
    // A pointer, so that lambdas stored beyond this call can copy it instead of referring to a
    // local.
    script::Engine* e = &engine;
    Shell& shell = app.shell();

    // Shell.
    bind.Global("Main", [&shell] { shell.Main(); });
    bind.Global("Update", [&shell] { shell.Update(); });
    // `keep` defaults to false, which lets a screen switch cancel the queued action; with true it
    // is carried over to the next screen.
    bind.Global("ExecuteOnNextUpdate", [&shell](std::optional<CallbackPtr> func, std::optional<bool> keep) {
        shell.ExecuteOnNextUpdate(func.value_or(nullptr), keep.value_or(false));
    });
    // Without `really_set` the call leaves a request with the shell and the switch comes later.
    // `finish_load` stays a raw script value because its truthiness is read by the switch itself.
    bind.Global("SetCurrentScreen", [&app](const std::string& name, std::optional<bool> skip, Value finish_load,
                                           std::optional<bool> really_set) {
        app.screen_switch().SetCurrentScreen(name, skip.value_or(false), finish_load, really_set.value_or(false));
    });
    bind.Global("SetInputState", [&shell](bool state) {
        // The screen passed on is null both without a game and between two screens.
        SetInputState(shell.HasGame() ? shell.game().current_screen.get() : nullptr, state);
    });
    bind.Global("IsPointInsideSprite", [](Sprite& sprite, double x, double y) { return IsPointInsideSprite(sprite, x, y); });
    bind.Global("IsRectIntersectSprite", [](Sprite& sprite, double min_x2, double min_y2, double max_x2, double max_y2) {
        return IsRectIntersectSprite(sprite, min_x2, min_y2, max_x2, max_y2);
    });
    bind.Global("OnWindowResize", [&app] { app.screen_switch().OnWindowResize(); });
    bind.Global("UnloadUnnededResources", [&app](Value names) {
        // Anything but a table leaves this list empty, and an empty list means that no group is
        // needed: every loaded group goes except those of the shared set.
        std::vector<ResourceGroupEntry> groups;
        if (names.IsTable())
            for (const Value& name : names.AsTable()->array) groups.push_back(LoadResourceGroup(name.AsText()));
        app.screen_switch().UnloadUnnededResources(groups);
    });
    bind.Global("AddResolutionSearchPathes", [&shell](std::optional<std::string> prefix) {
        shell.AddResolutionSearchPathes(prefix.value_or(""));
    });
    bind.Global("OnApplicationExit", [&shell] { shell.OnApplicationExit(); });
    bind.Global("OnWindowClose", [&shell] { shell.OnWindowClose(); });
    bind.Global("UpdateGameOptions", [&shell] { shell.UpdateGameOptions(); });
    bind.Global("ReloadScripts", [&shell] { shell.ReloadScripts(); });
    bind.Global("ReloadAll", [&shell] { shell.ReloadAll(); });
    bind.Global("StartProfiler", [&shell] { shell.StartProfiler(); });
    bind.Global("PrintStatCounters", [&shell] { shell.PrintStatCounters(); });
    bind.Global("OnApplicationActivate", [&shell] { shell.hooks().OnApplicationActivate(); });
    bind.Global("OnApplicationDeactivate", [&shell] { shell.hooks().OnApplicationDeactivate(); });
    bind.Global("GetPlatform", [&shell] { return shell.device().GetPlatform(); });
    bind.Global("IsGamePaused", [&shell] { return shell.IsGamePaused(); });
    // Pause, resume and the window events (core/shell/activation.h).
    Activation& activation = app.activation();
    bind.Global("PauseGame", [&activation](std::optional<bool> dont_pause_music) {
        activation.PauseGame(dont_pause_music.value_or(false));
    });
    bind.Global("ResumeGame", [&activation] { activation.ResumeGame(); });
    // A handle that is not a number (the platform's own object) counts as present and not 0.
    bind.Global("OnWindowChangedHandle", [&activation](Value handle) {
        // Stays empty when the script passes nothing, so a missing handle and a handle of 0 reach
        // the activation as different values.
        std::optional<std::int64_t> number;
        if (handle.IsNumber())
            number = static_cast<std::int64_t>(handle.AsNumber());
        else if (!handle.IsNone())
            number = 1;
        activation.OnWindowChangedHandle(number);
    });
    bind.Global("OnWindowShown", [&activation] { activation.OnWindowShown(); });
    bind.Global("OnWindowHidden", [&activation] { activation.OnWindowHidden(); });
    bind.Set("GAME_DESC", Value(Shell::GAME_DESC));
    bind.Set("SCREEN_WIDTH", Value(Shell::SCREEN_WIDTH));
    bind.Set("SCREEN_HEIGHT", Value(Shell::SCREEN_HEIGHT));
    bind.Set("TOUCH_SIZE", Value(Shell::TOUCH_SIZE));
    // Without a game a script gets an empty value, not an error, so it can call this before the
    // game is loaded.
    bind.Global("__GetGameScripts", [&shell] { return shell.HasGame() ? shell.game().scripts->LuaValue() : Value(); });
    bind.Global("__GetMainTimer", [e, &shell, &app] {
        return shell.HasGame() ? TimerTable(*e, shell.game().main_timer, app.host().clock()) : Value();
    });


    // The shell's game object and its frame-rate meter. LoadGame builds the game anew (what a
    // reload does); LoadGameScreens reads "game.xml" into the current one again.
    bind.Global("LoadGame", [&shell] { shell.ReloadScripts(); });
    bind.Global("LoadGameScreens", [&shell] {
        if (shell.HasGame()) shell.LoadGameScreens(shell.game());
    });
    // A snapshot: a rate or profiler setting the shell takes on later does not show in these two
    // globals by itself.
    bind.Set("GAME_FPS", Value(shell.GameFps()));
    bind.Set("PROFILER_ENABLED", Value(shell.ProfilerEnabled()));
    // FPS_LINE is a text line a script sets; the shell writes each measured rate into it.
    auto write_fps = std::make_shared<script::FunctionRef>(e->Load(
        "local fps = ...; local line = rawget(_G, 'FPS_LINE'); if line ~= nil then line.text = fps end", "=FPS_LINE"));
    // The chunk is compiled once and shared, so each measured rate costs one call and no parsing.
    // It looks the line up again every time, so a script may set, replace or clear FPS_LINE at any
    // moment.
    shell.SetFpsLine([e, write_fps](const std::string& fps) {
        try {
            e->Call(*write_fps, {Value(fps)});
        } catch (const script::ScriptError& error) {
            // A script error ends here, so a bad text line can't throw into the shell's frame-rate
            // code.
            Log("FPS_LINE: ", error.what());
        }
    });
}

}  // namespace vellory
