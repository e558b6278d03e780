// core/shell/screen_switch.cpp: teardown, direct switch, loading switch, resource loads and release,
// resize. Contracts: core/shell/screen_switch.h.
#include "core/shell/screen_switch.h"

#include <algorithm>
#include <utility>

#include "core/settings/application_data.h"
#include "core/screen/cameras.h"
#include "core/screen/fsm.h"
#include "core/screen/input_zones.h"
#include "core/screen/screen_control.h"
#include "core/screen/screen_scripts.h"
#include "core/shell/shell.h"
#include "core/screen/sprites.h"
#include "core/screen/text_lines.h"
#include "platform/error.h"
#include "platform/log.h"
#include "platform/node.h"
#include "platform/system/window.h"
#include "platform/vfs.h"
#include "script/callback.h"

namespace vellory {
namespace {

using script::Callback;
using script::Value;

// How long RunOnUiTimer waits on the screen's "ui" timer before it runs a load's completion. That
// timer goes on while the game is paused, so a pause does not hold up a finished load.
constexpr double kLoadCompletionDelay = 0.2;

// Groups are matched by name alone; two entries with one name count as the same group whatever
// they hold.
bool Named(const std::vector<ResourceGroupEntry>& groups, const std::string& name) {
    return std::any_of(groups.begin(), groups.end(), [&](const ResourceGroupEntry& g) { return g.name == name; });
}

// A native callback that does nothing once its owner is gone.
script::CallbackPtr Guarded(const std::shared_ptr<bool>& alive, std::function<void(const script::Values&)> body) {
    // The shell's queue and the timers may hold this callback longer than the owner lives. The
    // token is captured weakly: a strong copy would keep it from ever expiring, and the body would
    // run on a destroyed object.
    return Callback::Make([weak = std::weak_ptr<bool>(alive), body = std::move(body)](const script::Values& args) {
        if (!weak.expired()) body(args);
        return Value();
    });
}

}  // namespace

// What a teardown keeps alive until a safe point: the record and what the teardown empties.
struct ScreenSwitch::Retired {
    AnimationScreenPtr screen;
    std::vector<SpritePtr> sprite_list;
    NamedCollection<Sprite> sprites;
    NamedCollection<Fsm> fsms;
    std::map<std::string, std::shared_ptr<platform::Scene>> scenes;
    // Members are destroyed in reverse order, so the scripts go first and the screen record last.
    std::vector<ScreenScriptPtr> scripts;
};

// One LoadResources call: the groups it started and those done, for its one completion.
struct ScreenSwitch::LoadRun {
    std::size_t count = 0;     // every group of the call, started or skipped
    // Groups not loaded before the call. With A, B and C asked for and A loaded already, `count`
    // is 3 and `started` is 2; completion compares `done` with `started`, progress divides by
    // `count`.
    std::size_t started = 0;
    std::size_t done = 0;
    bool starting = true;      // still appending: a completion waits until every group is started
    // The value of `generation_` when the call began. Once it differs, the screen that asked is
    // gone, and the run no longer shows progress or completes.
    std::uint64_t generation = 0;
    std::function<void()> callback;
};

// Gives a body to every hook that is later called without a check. The `scene`, `screen_value` and
// `screen_unloadable` hooks stay empty if not supplied and are tested where they are used.
ScreenSwitch::ScreenSwitch(Shell& shell, script::Engine& engine, const ScreenLoadContext& context,
                           platform::ResourceManager& resources, ScreenServices& services, ApplicationData& app_data,
                           ScreenSwitchHooks hooks)
    : shell_(shell), engine_(engine), context_(context), resources_(resources), services_(services),
      app_data_(app_data), hooks_(std::move(hooks)) {
    auto nothing = [](auto& hook) {
        if (!hook) hook = [](auto&&...) {};
    };
    nothing(hooks_.eval_animation_screen_state);
    nothing(hooks_.reset_events);
    nothing(hooks_.exit_all_fsms);
    nothing(hooks_.stop_animations);
    nothing(hooks_.disconnect_screen_input);
    nothing(hooks_.load_localization);
    nothing(hooks_.unload_localization);
    nothing(hooks_.clear_url_sprites_cache);
    nothing(hooks_.update_sound_volumes);
    nothing(hooks_.update_music_volume);
    nothing(hooks_.input_lock_changed);
    if (!hooks_.report_error) hooks_.report_error = [this](const std::string& message) { shell_.ReportError(message); };
    // This getter and the setter below share one member. Supplying just one of the pair would send
    // reads and writes to different places.
    if (!hooks_.get_music_volume_correction)
        hooks_.get_music_volume_correction = [this] { return music_volume_correction_; };
    if (!hooks_.set_music_volume_correction)
        hooks_.set_music_volume_correction = [this](double correction) { music_volume_correction_ = correction; };
    if (!hooks_.flush_unused_resources) hooks_.flush_unused_resources = [this] { resources_.FlushUnused(); };
    if (!hooks_.perform_unload_unused_resources)
        hooks_.perform_unload_unused_resources = [this] {
            // The flag is a one-time request: it is cleared before the flush, so later calls do
            // nothing until it is set again.
            if (!shell_.HasGame() || !shell_.game().needs_unload_unused_resources) return;
            shell_.game().needs_unload_unused_resources = false;
            hooks_.flush_unused_resources();
        };
}

// Defined here because `retired_` owns Retired objects through unique_ptr, whose deletion needs
// the complete type.
ScreenSwitch::~ScreenSwitch() = default;

// Besides returning the game, this notices that it was rebuilt and drops the state that belonged
// to the old one. Methods that use the resource lists or `generation_` must go through here first,
// or they would work with groups the new game never loaded.
Game& ScreenSwitch::game() {
    Game& current = shell_.game();
    if (shell_.game_generation() != seen_game_) {
        // A rebuilt game object starts without loaded groups.
        seen_game_ = shell_.game_generation();
        loaded_resources_.clear();
        shared_resources_.clear();
        input_locked_ = false;
        // The queued release went with the old game's queue. Left true, this flag would keep
        // QueueRelease from ever queuing another.
        release_queued_ = false;
        // Makes callbacks that remember the old number stale, such as a load completion from
        // before the reload.
        ++generation_;
    }
    return current;
}

platform::SceneNodePtr ScreenSwitch::scene() {
    if (hooks_.scene) return hooks_.scene();
    // Created on first use and then kept, so successive screens attach to the same scene.
    if (!own_scene_) own_scene_ = platform::Scene::CreateWithSpotLight("scene");
    return own_scene_;
}

Value ScreenSwitch::ScreenValue(AnimationScreen& screen) const {
    return hooks_.screen_value ? hooks_.screen_value(screen) : DefaultScreenValue(engine_, screen);
}

bool ScreenSwitch::HasCurrentScreen() const { return shell_.HasGame() && shell_.game().current_screen != nullptr; }

// --- requests and the switch ---

void ScreenSwitch::SetCurrentScreen(const std::string& name, bool skip_loading_screen, const Value& finish_load,
                                    bool really_set) {
    // The ordinary path only records the request; SwitchScreen later takes such a request and does
    // the work.
    if (!really_set) {
        shell_.SetCurrentScreen(name, skip_loading_screen, finish_load);
        return;
    }
    if (!shell_.HasGame()) return;
    // The earlier request wins. This matters when a load completes just after a script asked for
    // another screen: the completion's own switch must not override that wish.
    if (const auto& pending = shell_.PendingScreenRequest()) {
        Log("SetCurrentScreen '", name, "' dropped: '", pending->name, "' was requested first");
        return;
    }
    Switch(name, skip_loading_screen, finish_load.Truthy());
}

void ScreenSwitch::SwitchScreen(const ScreenRequest& request) {
    // No handler of a torn-down screen should be running at this point, so the records kept for
    // them are freed before the next screen is built.
    ReleaseRetiredScreens();
    if (!shell_.HasGame()) return;
    Switch(request.name, request.skip_loading_screen, request.finish_load.Truthy());
}

// Looks among the game's declarations first, then in a file named after the screen: "menu" leads
// to data/animations/menu.xml, where an AnimationScreen with exactly that Name must exist. It does
// not return null; a missing screen throws.
platform::NodePtr ScreenSwitch::FindDescription(const std::string& name) {
    Game& g = game();
    if (auto it = g.screen_decls.find(name); it != g.screen_decls.end()) return it->second;
    const std::string path = "data/animations/" + name + ".xml";
    if (context_.fs.Exists(path))
        for (const platform::NodePtr& child : platform::LoadXmlFile(context_.fs, path)->ChildrenNamed("AnimationScreen"))
            if (child->AttributeOr("Name", "") == name) return child;
    Fail("Can't load animation screen %s", name.c_str());
}

// The common path of all switches. It finds the target, tears the old screen down and then either
// builds the target at once or puts the loading screen up and loads the target's groups behind it.
void ScreenSwitch::Switch(const std::string& name, bool skip_loading_screen, bool finish_load) {
    Game& g = game();
    Log("SetCurrentScreen(", name, ")");
    g.default_startup_screen.reset();
    // A game without a loading screen switches directly whatever the caller asked for.
    const bool direct = skip_loading_screen || g.loading_screen_name.empty();

    // Everything that can be known about the target is checked while the old screen still stands.
    platform::NodePtr description;
    // Filled only when the loading screen will have to load them. A direct switch learns its
    // groups from the built screen instead.
    std::vector<ResourceGroupEntry> groups;
    try {
        description = FindDescription(name);
        if (!direct && !finish_load) {
            groups = LoadAnimationScreenResourceGroups(description);
            if (groups.empty()) Fail("Screen %s has no resources", name.c_str());
        }
    } catch (const std::exception& e) {
        // Teardown has not run yet, so if there is no start screen to fall back on, the old screen
        // simply stays.
        OpenStartScreenAfter(name, e.what());
        return;
    }

    Teardown();
    // False while the loading screen stands in for the target.
    shows_target_ = direct;
    if (direct)
        ShowDirect(name, description);
    else
        ShowThroughLoading(name, std::move(groups), finish_load);
}

// Handles a screen that can't be built, by the first case that applies: the hook takes care of it,
// the start screen itself failed and the shell stops, there is no start screen or a fallback is
// already under way and nothing more happens, or the start screen is opened.
void ScreenSwitch::OpenStartScreenAfter(const std::string& name, const std::string& message) {
    Log("SetCurrentScreen(", name, ") failed: ", message);
    if (hooks_.screen_unloadable && !in_fallback_ && hooks_.screen_unloadable(name)) return;
    const std::string start = game().start_screen_name;
    // Nothing is left to fall back on: running on would show nothing, for good.
    if (!start.empty() && start == name) {
        shell_.Fatal("start screen '" + start + "' can't be built: " + message);
        return;
    }
    if (start.empty() || in_fallback_) return;
    in_fallback_ = true;
    // Clears the flag on every way out, exceptions included; otherwise one failed fallback would
    // block all later ones.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{in_fallback_};
    // Goes direct, because the screen that failed may be the loading screen itself.
    Switch(start, true, true);
}

// --- teardown ---

void ScreenSwitch::LoseCurrentScreen() {
    if (!HasCurrentScreen()) return;
    AnimationScreenPtr screen = shell_.game().current_screen;   // held: a handler may switch
    const Value value = ScreenValue(*screen);
    if (!screen->on_lost_current.Empty()) screen->on_lost_current.Call({value});
    // Read from the shell again, since the handler before it may have switched screens or changed
    // the scripts.
    if (shell_.game().scripts) shell_.game().scripts->CallOnLostScreen(value);
}

// Works in a fixed order: handlers hear of the loss while the screen is still whole, then its
// cameras, nodes, input and localization are cut off, then its contents move to a Retired record,
// and only then does the game stop having a current screen. Nothing is destroyed here, because the
// switch may have been called from a script or handler of this very screen.
void ScreenSwitch::Teardown() {
    Game& g = game();
    AnimationScreenPtr screen = g.current_screen;
    if (!screen) return;
    LoseCurrentScreen();
    if (g.current_screen != screen) return;   // a handler switched already: that teardown is done

    ScreenControl control(g, engine_, services_);
    screen->cameras.ForEach([&](const std::string&, Camera& camera) { control.SetCameraState(&camera, false); });
    if (screen->node) {
        // A copy of the list, since detaching a child changes the node's own list.
        const std::vector<platform::SceneNodePtr> children = screen->node->Children();
        for (const auto& child : children) child->Detach();
        screen->node->Detach();
    }
    // Comes before the containers are moved out, so the state machines leave their states with the
    // screen's sprites still in place.
    hooks_.exit_all_fsms(screen->fsms);
    for (auto& [timer_name, timer] : screen->timers) timer->Reset();
    hooks_.stop_animations(screen);
    hooks_.disconnect_screen_input(*screen);
    screen->text_lines.ForEach([](const std::string&, TextLine& line) {
        line.stroked_text_line_update_connection.Disconnect();
        line.shadow_text_line_update_connection.Disconnect();
    });
    // Nodes and scenes of the records stay until the records go: a handler still running may
    // reach them, and unbound they show nothing.
    for (const SpritePtr& sprite : screen->sprite_list) {
        DisconnectInputHandlers(sprite->input_handlers);
        sprite->input_zone.reset();
    }
    if (screen->localization) hooks_.unload_localization(*screen->localization);
    hooks_.clear_url_sprites_cache();

    auto retired = std::make_unique<Retired>();
    retired->screen = screen;
    retired->sprite_list = std::move(screen->sprite_list);
    retired->sprites = std::move(screen->sprites);
    retired->fsms = std::move(screen->fsms);
    retired->scenes = std::move(screen->scenes);
    // A moved-from container is valid but its content is unspecified; clearing makes sure that
    // late lookups find nothing.
    screen->sprite_list.clear();
    screen->sprites.Clear();
    screen->fsms.Clear();
    screen->scenes.clear();
    if (g.scripts) {
        // Taken before Clear, so that a script which is running right now stays alive until the
        // release.
        retired->scripts = g.scripts->InOrder();
        g.scripts->Clear();
    }
    retired_.push_back(std::move(retired));
    g.current_screen.reset();
    // From here on unlocks, progress and completions that remember the old number are ignored.
    ++generation_;
    QueueRelease();
}

void ScreenSwitch::QueueRelease() {
    // Several teardowns before the next update share one release, which frees all their records.
    if (release_queued_) return;
    release_queued_ = true;
    // Survives switches: it must run even when the next run of queued actions follows a switch.
    shell_.ExecuteOnNextUpdate(Guarded(alive_,
                                       [this](const script::Values&) {
                                           release_queued_ = false;
                                           ReleaseRetiredScreens();
                                       }),
                               true);
}

void ScreenSwitch::ReleaseRetiredScreens() {
    // Moved out first, so that a destructor reaching back here finds an empty list.
    std::vector<std::unique_ptr<Retired>> retired = std::move(retired_);
    retired_.clear();
    // The records are destroyed here, after the member list has been emptied.
    retired.clear();
}

// --- direct switch ---

std::string ScreenSwitch::DescriptionPack(const std::string& name) {
    // Follows the order of FindDescription, so the pack belongs to the description really in use.
    // A declared screen without a recorded pack gives an empty name.
    const Game& g = game();
    if (g.screen_decls.count(name)) {
        auto it = g.screen_decl_packs.find(name);
        return it == g.screen_decl_packs.end() ? std::string() : it->second;
    }
    return ScriptEnvironments::PackOfFile(context_.fs, "data/animations/" + name + ".xml");
}

// Builds the screen and makes it current. True means that it is still current at the end; false
// means that it could not be built or that one of its handlers switched away. ShowThroughLoading
// depends on this to know whether to go on with its load.
bool ScreenSwitch::ShowDirect(const std::string& name, const platform::NodePtr& description) {
    Game& g = game();
    AnimationScreenPtr screen;
    try {
        // A description from a pack's mount compiles its snippets in that pack's environment.
        std::optional<ScriptEnvironments::PackScope> scope;
        // Lives in the try block, so the pack's environment is left as soon as the description is
        // read and before any handler runs.
        if (context_.environments) scope.emplace(*context_.environments, DescriptionPack(name));
        screen = LoadAnimationScreen(context_, description, "", g.main_timer);
        if (!screen) Fail("Screen '%s' not found!", name.c_str());
        if (screen->resource_groups.empty()) Fail("Screen %s has no resources", screen->name.c_str());
    } catch (const std::exception& e) {
        // The old screen is already torn down here, so without the fallback nothing would be
        // shown.
        OpenStartScreenAfter(name, e.what());
        return false;
    }

    // An ordinary screen keeps just what it needs: with A and B loaded and B and C required, A
    // goes, B stays and C is loaded. A screen with shared resources unloads nothing, and its own
    // groups are protected from later unloads until an ordinary screen clears that list.
    if (!screen->shared_resources) {
        shared_resources_.clear();
        UnloadUnnededResources(screen->resource_groups);
    } else {
        shared_resources_ = screen->resource_groups;
    }
    LoadResources(screen->resource_groups, nullptr);
    resources_.Finish();

    hooks_.reset_events();
    std::vector<NextUpdateAction> kept;
    for (auto& action : g.next_update_actions)
        if (action.dont_cancel_on_set_screen) kept.push_back(std::move(action));
    g.next_update_actions = std::move(kept);
    // Must follow the filtering above: the unlocking action is queued as cancellable and would be
    // thrown away with the rest, leaving the input locked.
    LockInput();

    g.current_screen = screen;
    ++generation_;
    // Compared after each step that can run script code; a difference means that another switch
    // has taken over and this one must stop touching the game.
    const std::uint64_t generation = generation_;
    if (screen->localization) hooks_.load_localization(*screen->localization);

    screen->node->AttachTo(scene());
    g.main_timer->Update();
    for (auto& [timer_name, timer] : screen->timers) {
        timer->Reset();
        // The timers stand still during set-up and start once the objects and the first handler
        // are done, so that time is not counted as screen time.
        timer->Stop();
    }
    if (g.scripts) g.scripts->Clear();

    // A creator or handler may switch again; the rest then belongs to that switch.
    ScreenControl control(g, engine_, services_);
    InitScreenObjects(control, *screen, hooks_.screen_value);
    if (generation != generation_) return false;
    // A failing handler or first evaluation must not leave the screen current yet frozen, nor
    // stop a switch through the loading screen half-way: it is logged and the start goes on.
    auto step = [this](auto&& run) {
        try {
            run();
        } catch (const std::exception& e) {
            hooks_.report_error(e.what());
        }
    };
    step([&] {
        if (!screen->on_set_current.Empty()) screen->on_set_current.Call({ScreenValue(*screen)});
    });
    if (generation != generation_) return false;

    hooks_.flush_unused_resources();
    for (auto& [timer_name, timer] : screen->timers) timer->Start();
    // Taken right after the start, so the first update measures from here.
    screen->last_update_time = screen->GetTimer("default").GetTime();
    screen->ui_last_update_time = screen->GetTimer("ui").GetTime();

    // The window need not have changed: this gives the new cameras their viewports and tells the
    // new scripts the current size.
    OnWindowResize();
    if (generation != generation_) return false;
    step([&] { hooks_.eval_animation_screen_state(); });
    if (generation != generation_) return false;
    // Starts last, when it is certain that this screen stays.
    StartSoundFadeIn(screen);
    hooks_.perform_unload_unused_resources();
    return true;
}

// Closes input until the new screen has been through an update, so touches meant for the old one
// don't reach it. The caller must raise `generation_` exactly once afterwards: at 7 this remembers
// 8, the number the new screen then gets.
void ScreenSwitch::LockInput() {
    input_locked_ = true;
    hooks_.input_lock_changed(true);
    const std::uint64_t generation = generation_ + 1;   // the generation of the screen about to be current
    // The first action queues the one that unlocks: input opens at the second run after the switch.
    shell_.ExecuteOnNextUpdate(Guarded(alive_,
                                       [this, generation](const script::Values&) {
                                           shell_.ExecuteOnNextUpdate(
                                               Guarded(alive_,
                                                       [this, generation](const script::Values&) {
                                                           // Another switch has happened since; its own pair of
                                                           // actions will open the input, and this one must not
                                                           // do so early.
                                                           if (generation != generation_) return;
                                                           input_locked_ = false;
                                                           hooks_.input_lock_changed(false);
                                                       }),
                                               false);
                                       }),
                               false);
}

// Fades the sounds in from 0 and the music from wherever it stands now. Both run on the "default"
// timer, so pausing the game also pauses the fade.
void ScreenSwitch::StartSoundFadeIn(const AnimationScreenPtr& screen) {
    Timer& timer = screen->GetTimer("default");
    const double fade = screen->sound_fade_in_time;
    screen->sound_volume_correction = 0;
    hooks_.update_sound_volumes();
    // Weak, because the screen owns the timer that holds the callback; a strong pointer would
    // close a circle and keep the screen alive.
    std::weak_ptr<AnimationScreen> weak = screen;
    timer.SlowAction(fade, Guarded(alive_, [this, weak](const script::Values& args) {
                         auto shown = weak.lock();
                         if (!shown || shown != shell_.game().current_screen) return;
                         // A call without arguments counts as the end of the fade, at full volume.
                         shown->sound_volume_correction = args.empty() ? 1 : args[0].AsNumber();
                         hooks_.update_sound_volumes();
                     }));

    const double start = hooks_.get_music_volume_correction().value_or(0);
    // Music already partly up gets a proportionally shorter fade, so its speed stays the same.
    // With a fade of 2 and a start of 0.25 the action lasts 1.5, and halfway through the
    // correction is 0.25 + 0.75 * 0.5 = 0.625.
    music_fade_action_ = timer.SlowAction(fade * (1 - start), Guarded(alive_, [this, weak, start](const script::Values& args) {
                                              auto shown = weak.lock();
                                              // Without this test the fade of a replaced screen
                                              // would still change the music of the one after it.
                                              if (!shown || shown != shell_.game().current_screen) return;
                                              const double t = args.empty() ? 1 : args[0].AsNumber();
                                              hooks_.set_music_volume_correction(start + (1 - start) * t);
                                              hooks_.update_music_volume();
                                          }));
}

// --- loading switch ---

void ScreenSwitch::ShowThroughLoading(const std::string& name, std::vector<ResourceGroupEntry> groups,
                                      bool finish_load) {
    Game& g = game();
    std::string loading = g.loading_screen_name;
    // The first loading switch of an active battle gets the battle's own loading screen. The flag
    // set here sends later switches back to the ordinary one.
    if (app_data_.Get(IS_BATTLE_ACTIVE).Truthy() && !app_data_.Get(IS_BATTLE_LOADING_STARTED).Truthy()) {
        app_data_.Set(IS_BATTLE_LOADING_STARTED, Value(true));
        loading = BATTLE_LOADING_SCREEN;
    }
    platform::NodePtr description;
    try {
        description = FindDescription(loading);
    } catch (const std::exception& e) {
        OpenStartScreenAfter(loading, e.what());
        return;
    }
    // Either the loading screen failed or a handler switched elsewhere; in both cases the target
    // must not be loaded any more.
    if (!ShowDirect(loading, description)) return;
    resources_.Finish();
    // With `finish_load` the loading screen stays up and no load of the target is started here.
    if (finish_load) return;

    const std::uint64_t generation = generation_;
    shell_.ExecuteOnNextUpdate(Guarded(alive_,
                                       [this, generation, name, groups](const script::Values&) {
                                           if (generation != generation_) return;
                                           // Unloading comes first, so old and new groups need not
                                           // be in memory together. A loading screen marked as
                                           // shared keeps its groups through this, since they are
                                           // in `shared_resources_`.
                                           UnloadUnnededResources(groups);
                                           LoadResources(groups, [this, name] { CompleteLoad(name); });
                                       }),
                               false);
}

// Runs after the target's groups are loaded. A "level" script with OnResourcesLoaded takes over
// completely and has to make the switch itself; otherwise the target is shown directly.
void ScreenSwitch::CompleteLoad(const std::string& name) {
    Game& g = game();
    ScreenScript* level = g.scripts ? g.scripts->Find("level") : nullptr;
    if (level && level->Has("OnResourcesLoaded")) {
        level->Call("OnResourcesLoaded", {Value(name)});
        return;
    }
    try {
        SetCurrentScreen(name, true, Value(true), true);
    } catch (const std::exception& e) {
        // This runs from a timer callback, so the error is logged instead of being thrown into the
        // timer's update.
        Log("SetCurrentScreen(", name, ") failed: ", e.what());
    }
}

// --- resources ---

void ScreenSwitch::LoadResources(const std::vector<ResourceGroupEntry>& groups, std::function<void()> callback) {
    // Shared by all the binding callbacks of this call, which outlive the call when loads finish
    // later.
    auto run = std::make_shared<LoadRun>();
    run->count = groups.size();
    run->generation = generation_;
    run->callback = std::move(callback);
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const ResourceGroupEntry& group = groups[i];
        const bool loaded = std::any_of(loaded_resources_.begin(), loaded_resources_.end(),
                                        [&](const LoadedResource& entry) { return entry.name == group.name; });
        if (loaded) continue;
        platform::ResourceBindingPtr binding = resources_.CreateBinding({group.group});
        // Recorded before the load starts, so a name listed twice in `groups` is started once.
        loaded_resources_.push_back({group.name, binding});
        // Counted before Load, which may report back before it returns.
        ++run->started;
        std::weak_ptr<bool> alive = alive_;
        binding->Load([this, alive, run, i](const platform::LoadReport& report) {
            if (!alive.expired()) OnLoadReport(run, i, report);
        });
    }
    run->starting = false;
    if (run->started == 0) {
        // Even with nothing to load the callback comes later through the timer and not from inside
        // this call, so callers see one order of events.
        if (run->callback) RunOnUiTimer(run->callback);
    } else if (run->done == run->started) {
        // Reached when every load finished during the loop; OnLoadReport held the completion back
        // then because `starting` was still true.
        Log("Load complete");
        if (run->callback) RunOnUiTimer(run->callback);
    }
}

// Receives the progress, failure and end reports of one group and completes the run with the last
// group's end.
void ScreenSwitch::OnLoadReport(const std::shared_ptr<LoadRun>& run, std::size_t index,
                                const platform::LoadReport& report) {
    const bool current = run->generation == generation_;
    if (report.kind == platform::LoadReport::Kind::Failed)
        Log(Format("Failed to load resource '%s'", report.resource.c_str()));
    // Each group has an equal share by its place in the list, and skipped groups count as passed.
    // With 4 groups, the third (index 2) half loaded gives (2 + 0.5) / 4 = 0.625.
    if (current) ShowProgress((static_cast<double>(index) + report.progress) / static_cast<double>(run->count));
    // A failed group is done all the same: the binding still finishes, and the switch goes on.
    if (report.kind != platform::LoadReport::Kind::Done) return;
    // The increment must stay first in the condition, so the group is counted even while others
    // are being started. If A ends inside its own Load, `done` and `started` are both 1, and only
    // `starting` prevents a completion before B has begun.
    if (++run->done != run->started || run->starting) return;
    Log("Load complete");
    if (run->callback && run->generation == generation_) RunOnUiTimer(run->callback);
}

void ScreenSwitch::ShowProgress(double progress) {
    Game& g = game();
    AnimationScreenPtr screen = g.current_screen;
    if (!screen) return;
    // Reports arrive inside the resource manager's step: a script error there is logged, so that
    // the load itself goes on.
    try {
        if (ScreenScript* level = g.scripts ? g.scripts->Find("level") : nullptr; level && level->Has("SetProgress"))
            level->Call("SetProgress", {Value(progress)});
    } catch (const std::exception& e) {
        Log("Error in SetProgress: ", e.what());
    }
    // The cast cuts off the fraction: 0.625 is shown as 62%.
    if (TextLine* line = screen->text_lines.Find("progress_text"); line && line->node)
        line->node->SetText(Format("%d%%", static_cast<int>(progress * 100)));
}

// Runs the callback a short while after the load, unless the screen changes first. Without a
// current screen or its "ui" timer the callback is dropped.
void ScreenSwitch::RunOnUiTimer(std::function<void()> callback) {
    AnimationScreenPtr screen = game().current_screen;
    if (!screen) return;
    TimerPtr ui = screen->FindTimer("ui");
    if (!ui) return;
    // Loads end between updates, when the clocks still read the last update's time: brought up
    // to now, so the wait counts from the end of the load and not from the last update.
    if (Game& g = game(); g.main_timer) g.main_timer->clock()->Update();
    ui->clock()->Update();
    const std::uint64_t generation = generation_;
    ui->DelayedAction(kLoadCompletionDelay,
                      Guarded(alive_, [this, generation, callback = std::move(callback)](const script::Values&) {
                          if (generation == generation_) callback();
                      }));
}

// Drops the bindings of groups that are neither in the given list nor shared, then lets the
// resource manager release what nothing uses any more.
void ScreenSwitch::UnloadUnnededResources(const std::vector<ResourceGroupEntry>& needed_groups) {
    // Called for its side effect: it forgets the groups of a replaced game before the list is
    // walked.
    if (shell_.HasGame()) game();
    // Walks from the back, so an erase doesn't move entries still to be visited. Testing before
    // the decrement keeps the unsigned index from wrapping: three entries give 2, 1, 0.
    for (std::size_t i = loaded_resources_.size(); i-- > 0;) {
        const std::string& name = loaded_resources_[i].name;
        if (Named(needed_groups, name) || Named(shared_resources_, name)) continue;
        loaded_resources_.erase(loaded_resources_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // Has to follow the erasing, as a group still bound would count as used.
    hooks_.flush_unused_resources();
    resources_.Finish();
}

// --- resize ---

void ScreenSwitch::OnWindowResize() {
    if (!shell_.HasGame()) return;
    Game& g = game();
    if (AnimationScreenPtr screen = g.current_screen) {
        ScreenControl control(g, engine_, services_);
        screen->cameras.ForEach([&](const std::string&, Camera& camera) {
            if (camera.is_active) control.UpdateCameraViewports(camera);
        });
    }
    const platform::Window* window = services_.window;
    // A window without a client area, such as a minimised one, is not reported to scripts; they
    // can rely on both sizes being above 0.
    if (!window || window->ClientWidth() <= 0 || window->ClientHeight() <= 0 || !g.scripts) return;
    // A copy, because a script's OnSizeChanged may switch the screen and so clear the collection
    // during the loop.
    const std::vector<ScreenScriptPtr> scripts = g.scripts->InOrder();
    for (const ScreenScriptPtr& script : scripts)
        if (script->Has("OnSizeChanged"))
            script->Call("OnSizeChanged", {Value(window->ClientWidth()), Value(window->ClientHeight())});
}

}  // namespace vellory
