// core/shell/screen_switch.h: carrying out screen switches: the teardown of the old screen, the direct
// build of the new one, the switch through the loading screen with asynchronous resource loading,
// the input lock and the sound fade-in, and the resize of the current screen.
// Other half: core/shell/screen_switch.cpp.
//
// Lifetimes. A switch may be made from inside a callback of the very screen it tears down (its
// timer action, a snippet, a touch handler, a native script's operation). The old screen's record,
// its sprites, machines and scripts are therefore not destroyed by the teardown but parked; they
// are freed at the next safe point: the next switch taken by the main loop, or a queued action
// (one that survives switches) at the main loop's next run of queued actions. Every callback this
// class leaves behind (load progress and completion, the input unlock, the fades) carries the
// switch generation and does nothing once a later switch has happened.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/screen/screen_start.h"
#include "platform/resources.h"
#include "platform/scene.h"
#include "script/value.h"

namespace vellory {

class ApplicationData;
class Shell;
struct ScreenServices;
struct Fsm;

// The loading screen of the first switch after a battle began.
inline constexpr const char* BATTLE_LOADING_SCREEN = "loader_battles";

// An entry of `loaded_resources`: the binding keeps the group loaded while the entry exists.
struct LoadedResource {
    std::string name;
    platform::ResourceBindingPtr binding;
};

// What the switch calls in components built beside it. Each default does the least.
struct ScreenSwitchHooks {
    // EvalAnimationScreenState of the new screen, once, at the end of a direct switch. Default: nothing.
    std::function<void()> eval_animation_screen_state;
    // The error of a step of a screen's start (its OnSetCurrent, its first update), which the start
    // carries on past. Default: Shell::ReportError.
    std::function<void(const std::string& message)> report_error;
    // Empties `events` of game. Default: nothing.
    std::function<void()> reset_events;
    // The exit actions of every machine's current state (FsmRuntime::ExitAllFsms). Default: nothing.
    std::function<void(const NamedCollection<Fsm>& fsms)> exit_all_fsms;
    // Stops the screen's playing animations (SceneAnimations::StopAll). Default: nothing.
    std::function<void(const AnimationScreenPtr& screen)> stop_animations;
    // Disconnects the screen's own input handlers and zones (not the sprites'). Default: nothing.
    std::function<void(AnimationScreen& screen)> disconnect_screen_input;
    // The screen's string file, loaded when it becomes current and unloaded at its teardown.
    std::function<void(const std::string& file)> load_localization;
    std::function<void(const std::string& file)> unload_localization;
    // ClearUrlSpritesCache of the image-from-URL sprites. Default: nothing.
    std::function<void()> clear_url_sprites_cache;
    // Applies the current screen's sound_volume_correction to its emitters. Default: nothing.
    std::function<void()> update_sound_volumes;
    // Music fade: the music correction (absent reads 0), its setter and the volume update.
    // Default: kept here, no volume update.
    std::function<std::optional<double>()> get_music_volume_correction;
    std::function<void(double correction)> set_music_volume_correction;
    std::function<void()> update_music_volume;
    // Told each time the input lock changes. Default: nothing (input_locked() answers).
    std::function<void(bool locked)> input_lock_changed;
    // Releases unused resources when a release was requested. Default: when
    // game.needs_unload_unused_resources is set, clear it and flush_unused_resources.
    std::function<void()> perform_unload_unused_resources;
    // Frees what no binding holds. Default: the resource manager's FlushUnused.
    std::function<void()> flush_unused_resources;
    // `scene` of game, to which the current screen's node is bound. Default: a scene with one spot
    // light, owned here.
    std::function<platform::SceneNodePtr()> scene;
    // A screen that could not be loaded, before the switch falls back on the start screen; true
    // when the player was sent on elsewhere (no fallback then). Default: false.
    std::function<bool(const std::string& name)> screen_unloadable;
    // The screen as scripts see it. Default: DefaultScreenValue.
    ScreenValueFn screen_value;
};

// The switch. Holds references only (all must outlive it) and reads `game` from the shell at every
// call, so a rebuilt game object is followed (its resource lists start empty).
class ScreenSwitch {
public:
    ScreenSwitch(Shell& shell, script::Engine& engine, const ScreenLoadContext& context,
                 platform::ResourceManager& resources, ScreenServices& services, ApplicationData& app_data,
                 ScreenSwitchHooks hooks = {});
    ~ScreenSwitch();
    ScreenSwitch(const ScreenSwitch&) = delete;
    ScreenSwitch& operator=(const ScreenSwitch&) = delete;

    // Without a game object the calls below do nothing.
    // SetCurrentScreen(name, skip_loading_screen, finish_load, really_set). Without really_set it
    // records a request through the shell (first request wins). With it the switch is carried out
    // now, unless a request is pending: then the call is logged ("SetCurrentScreen '%s' dropped:
    // '%s' was requested first") and dropped.
    // An unknown screen ("Can't load animation screen <name>"), a loading switch to a screen
    // without `ResourceGroups` ("Screen <name> has no resources"), and a description that cannot
    // be built are logged as "SetCurrentScreen(<name>) failed: <message>" and the start screen is
    // opened directly instead; the checks run before the old screen is torn down. Errors raised
    // later (by creators, handlers, the new screen's first evaluation) pass through.
    void SetCurrentScreen(const std::string& name, bool skip_loading_screen, const script::Value& finish_load,
                          bool really_set);
    // ShellHooks::SwitchScreen: the main loop's switch, a safe point that first frees parked screens.
    void SwitchScreen(const ScreenRequest& request);

    // ShellHooks::LoseCurrentScreen: the current screen's on-lost-current handler, then OnLostScreen
    // of every script that has it, in reverse. Nothing without a current screen; errors pass through.
    void LoseCurrentScreen();
    bool HasCurrentScreen() const;

    // Releases every loaded group that is neither in `needed_groups` nor shared, last loaded first,
    // then flushes unused resources and waits for all resource work.
    void UnloadUnnededResources(const std::vector<ResourceGroupEntry>& needed_groups);
    // OnWindowResize: refits the viewports of the current screen's active cameras; then, when the
    // window's client size is above 0 both ways, OnSizeChanged(width, height) of every script
    // that has it. Script errors pass through.
    void OnWindowResize();

    // True from each direct switch until the second run of queued actions after it.
    bool input_locked() const { return input_locked_; }
    // True when the current screen was shown as the target of a switch, false while it stands in
    // as the loading screen (the loading screen may itself be a target, as the loader is).
    bool shows_target() const { return shows_target_; }
    const std::vector<LoadedResource>& loaded_resources() const { return loaded_resources_; }
    const std::vector<ResourceGroupEntry>& shared_resources() const { return shared_resources_; }
    // Grows at every teardown and every new current screen.
    std::uint64_t generation() const { return generation_; }
    const TimerActionPtr& music_fade_action() const { return music_fade_action_; }
    platform::SceneNodePtr scene();

    // Frees the parked screens. Call only where no callback of theirs can be running.
    void ReleaseRetiredScreens();
    std::size_t RetiredCount() const { return retired_.size(); }

private:
    struct Retired;
    struct LoadRun;

    Game& game();
    script::Value ScreenValue(AnimationScreen& screen) const;
    // The description of `name`: its declaration, else the first root child `AnimationScreen`
    // named so in "data/animations/<name>.xml". Throws "Can't load animation screen <name>".
    platform::NodePtr FindDescription(const std::string& name);
    // The pack whose mount supplied the description of `name` ("" for the shipped data).
    std::string DescriptionPack(const std::string& name);
    void Switch(const std::string& name, bool skip_loading_screen, bool finish_load);
    void OpenStartScreenAfter(const std::string& name, const std::string& message);
    void Teardown();
    // False when the build failed (then handled) or a nested switch took over.
    bool ShowDirect(const std::string& name, const platform::NodePtr& description);
    void ShowThroughLoading(const std::string& name, std::vector<ResourceGroupEntry> groups, bool finish_load);
    void LoadResources(const std::vector<ResourceGroupEntry>& groups, std::function<void()> callback);
    void OnLoadReport(const std::shared_ptr<LoadRun>& run, std::size_t index, const platform::LoadReport& report);
    void ShowProgress(double progress);
    void RunOnUiTimer(std::function<void()> callback);
    void CompleteLoad(const std::string& name);
    void LockInput();
    void StartSoundFadeIn(const AnimationScreenPtr& screen);
    void QueueRelease();

    Shell& shell_;
    script::Engine& engine_;
    ScreenLoadContext context_;
    platform::ResourceManager& resources_;
    ScreenServices& services_;
    ApplicationData& app_data_;
    ScreenSwitchHooks hooks_;

    int seen_game_ = -1;   // the shell's game generation these lists belong to
    std::vector<LoadedResource> loaded_resources_;
    std::vector<ResourceGroupEntry> shared_resources_;
    std::uint64_t generation_ = 0;
    bool input_locked_ = false;
    std::optional<double> music_volume_correction_;
    TimerActionPtr music_fade_action_;
    std::shared_ptr<platform::Scene> own_scene_;
    std::vector<std::unique_ptr<Retired>> retired_;
    bool release_queued_ = false;
    bool in_fallback_ = false;
    bool shows_target_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);   // weakly held by callbacks
};

}  // namespace vellory
