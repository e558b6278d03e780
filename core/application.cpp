// core/application.cpp
#include "core/application.h"

#include "core/screen/cameras.h"
#include "core/settings/constants.h"
#include "core/screen/fsm.h"
#include "core/screen/sprites.h"
#include "core/screen/text_lines.h"
#include "core/screen/tracks.h"
#include "platform/host.h"
#include "platform/log.h"
#include "script/binder.h"
#include "script/engine.h"

namespace vellory {
namespace {

// The hooks this core can serve itself; a hook the caller gives wins.
ShellHooks WithCoreHooks(ShellHooks hooks, Application& app) {
    // Only empty hooks are filled. This runs while the Application is still being constructed, so
    // the lambdas keep just a reference to it and look up its parts when called; some of those
    // parts, such as the screen switch, are made later in the constructor body.
    if (!hooks.LoadLocalization)
        hooks.LoadLocalization = [&app](const std::optional<std::string>& language) {
            app.localization().LoadLocalization(language);
        };
    // This hook and FlushUnusedResources below both end in ReleaseUnused.
    if (!hooks.PerformUnloadUnusedResources)
        hooks.PerformUnloadUnusedResources = [&app] { app.resource_helpers().ReleaseUnused(); };
    if (!hooks.FlushUnusedResources) hooks.FlushUnusedResources = [&app] { app.resource_helpers().ReleaseUnused(); };
    // Each Main makes its render screen anew, so a script reload does not keep the old one.
    if (!hooks.InitRender) hooks.InitRender = [&app] { app.screen_services().render_state = InitRender(); };
    if (!hooks.InitInput) hooks.InitInput = [&app] { app.input_manager().SetTouchSize(Shell::TOUCH_SIZE); };
    if (!hooks.DrainTouchQueue) hooks.DrainTouchQueue = [&app] { app.touch_queue().DrainTouchQueue(); };
    // Asks for the runtime on every call instead of keeping it, since a new game object brings a
    // new runtime. Without a game or a current screen the call does nothing.
    if (!hooks.EvalAnimationScreenState)
        hooks.EvalAnimationScreenState = [&app] {
            ScreenRuntime* runtime = app.runtime();
            if (runtime && runtime->game().current_screen) runtime->eval().EvalAnimationScreenState(runtime->game().current_screen);
        };
    if (!hooks.HasCurrentScreen) hooks.HasCurrentScreen = [&app] { return app.screen_switch().HasCurrentScreen(); };
    if (!hooks.SwitchScreen)
        hooks.SwitchScreen = [&app](const ScreenRequest& request) {
            app.runtime();   // the new screen's objects are evaluated through it from the start
            app.screen_switch().SwitchScreen(request);
        };
    if (!hooks.LoseCurrentScreen) hooks.LoseCurrentScreen = [&app] { app.screen_switch().LoseCurrentScreen(); };
    if (!hooks.NeedsDownloadLobby) hooks.NeedsDownloadLobby = [&app] { return NeedsDownloadLobby(app.app_data()); };
    if (!hooks.OnApplicationActivate) hooks.OnApplicationActivate = [&app] { app.activation().OnApplicationActivate(); };
    if (!hooks.OnApplicationDeactivate)
        hooks.OnApplicationDeactivate = [&app] { app.activation().OnApplicationDeactivate(); };
    if (!hooks.OnSystemAlertButtonClicked)
        hooks.OnSystemAlertButtonClicked = [&app](const std::string& text) { app.activation().OnSystemAlertButtonClicked(text); };
    if (!hooks.OnOpenUrl) hooks.OnOpenUrl = [&app](const std::string& text) { app.activation().OnOpenUrl(text); };
    if (!hooks.InitSoundPlayer) hooks.InitSoundPlayer = [&app] { app.sound().InitSoundPlayer(); };
    if (!hooks.ReplayMusic) hooks.ReplayMusic = [&app] { app.sound().ReplayMusic(); };
    if (!hooks.ReplaySoundGroupsSilently) hooks.ReplaySoundGroupsSilently = [&app] { app.sound().ReplaySoundGroupsSilently(); };
    if (!hooks.SetSoundGroupsGainFactor)
        hooks.SetSoundGroupsGainFactor = [&app](double factor) { app.sound().SetSoundGroupsGainFactor(factor); };
    if (!hooks.OnGooglePlusClicked)
        hooks.OnGooglePlusClicked = [&app](const std::string& text) { app.activation().OnGooglePlusClickedClicked(text); };
    return hooks;
}

// What localization reaches of the shell, the profile, the application data and the dialogs; the
// packs come later and keep their defaults, the connection module fills its own.
LocalizationHooks LocalizationHooksFor(Application& app) {
    // Called from the member initializers before shell_ is constructed, as shell_ is declared
    // after localization_. The lambdas may therefore capture only the application and must not
    // reach for the shell until they run.
    LocalizationHooks hooks;
    hooks.AddResolutionSearchPathes = [&app](const std::string& prefix) { app.shell().AddResolutionSearchPathes(prefix); };
    hooks.StoreLanguage = [&app](const std::string& locale) { app.config().SetProfileProperty("Language", locale); };
    // The language can change before there is a game; then there are no screens to load again.
    hooks.LoadGameScreens = [&app] {
        if (app.shell().HasGame()) app.shell().LoadGameScreens(app.shell().game());
    };
    // An empty name stands for both no game and no current screen.
    hooks.CurrentScreenName = [&app] {
        Shell& shell = app.shell();
        return shell.HasGame() && shell.game().current_screen ? shell.game().current_screen->name : std::string();
    };
    hooks.SetCurrentScreen = [&app](const std::string& name) { app.shell().SetCurrentScreen(name, false, {}); };
    // A value that is missing or not text becomes an empty string.
    hooks.OsType = [&app] {
        script::Value os = app.app_data().Get(OS_TYPE);
        return os.IsText() ? os.AsText() : std::string();
    };
    hooks.IsBattleActive = [&app] { return app.app_data().Get(IS_BATTLE_ACTIVE).Truthy(); };
    // The question goes through the dialogs of the current screen; a screen without them has
    // nobody to ask, so the switch the caller asked for goes ahead.
    hooks.ShowInfoChangeLanguageWindow = [&app](std::function<void()> on_confirm) {
        Shell& shell = app.shell();
        ScreenScript* windows = shell.HasGame() && shell.game().scripts ? shell.game().scripts->Find("ui_windows") : nullptr;
        if (!windows || !windows->Has("ShowInfoChangeLanguageWindow")) {
            on_confirm();
            return;
        }
        // The script receives the confirmation as a callback, so the language switch goes on only
        // if the window calls it. The callback holds its own copy of on_confirm and can outlive
        // this call.
        windows->Call("ShowInfoChangeLanguageWindow",
                      {script::Value(script::Callback::Make([on_confirm](const script::Values&) {
                           on_confirm();
                           return script::Value();
                       }))});
    };
    // The packs: the previous slot pack goes with the current one, so that the switch's re-mount
    // leaves no pack of before mounted.
    hooks.IsLobbyMounted = [&app] { return app.pack_mount().IsLobbyMounted(); };
    // The pack mount answers with a script value here, and None means that no slot is mounted.
    hooks.IsSlotMounted = [&app] { return !app.pack_mount().IsSlotMounted().IsNone(); };
    hooks.UnmountLobby = [&app] { app.pack_mount().UnmountLobby(); };
    hooks.UnmountCurrentSlot = [&app] { app.pack_mount().UnmountForLocaleSwitch(); };
    hooks.UnmountBuyChipsWindow = [&app] { app.pack_mount().UnmountBuyChipsWindow(); };
    hooks.MountCurrentSlot = [&app] { app.pack_mount().MountCurrentSlot(); };
    // MountLobby expects a script callback, so the plain function is wrapped in one that ignores
    // its arguments and returns an empty value.
    hooks.MountLobby = [&app](std::function<void()> on_done) {
        app.pack_mount().MountLobby(script::Callback::Make([on_done = std::move(on_done)](const script::Values&) {
            on_done();
            return script::Value();
        }));
    };
    return hooks;
}

}  // namespace

// Members are initialized in the order the header declares them, and later ones take references to
// earlier ones: the resource manager needs the fonts and scenes, the shell needs the config,
// application data and timers. Lambdas that mention shell_ before it exists are only stored at
// that point. The parts that need a finished shell are optionals, emplaced in the body in
// dependency order.
Application::Application(platform::Host& host, script::Engine& engine, ShellHooks hooks)
    : host_(host),
      engine_(engine),
      config_(host.fs(), host.secrets()),
      app_data_(engine),
      fonts_(host.fs()),
      scenes_(host.fs()),
      resources_(host.fs(), fonts_, scenes_),
      resource_helpers_(resources_, engine, [this] { return shell_.HasGame() ? &shell_.game() : nullptr; }),
      localization_(std::in_place, host.fs(), LocalizationHooksFor(*this)),
      events_(std::in_place, engine),
      sound_system_(host.clock()),
      shell_(host, engine, config_, app_data_, timers_, WithCoreHooks(std::move(hooks), *this)) {
    activation_.emplace(host, engine, shell_, config_, app_data_, *localization_);
    pack_mount_.emplace(*this);
    // Both hooks dereference screen_switch_, which is emplaced further down, so the player must
    // not ask for the scene or the fade action before the constructor gets there.
    sound_.emplace(shell_, config_, sound_system_, host.fs(),
                   SoundHooks{[this] { return screen_switch_->scene(); },
                              [this] { return screen_switch_->music_fade_action(); }});
    // Joins two parts that do not know each other: activation decides when sounds pause and
    // resume, and the sound player does it.
    activation_->hooks().PauseSounds = [this](bool dont_pause_music, bool force_pause) {
        sound_->PauseSounds(dont_pause_music, force_pause);
    };
    activation_->hooks().ResumeSounds = [this] { sound_->ResumeSounds(); };
    // A bar's height: the script learns the window's size first, then tells its height.
    camera_fit_.SetBarHeightHook([this](const std::string& id, int width, int height) -> double {
        // The height falls back to 0 when there is no game, no script with this id, no GetHeight,
        // or an answer that is not a number, so a screen without bars needs no special case.
        if (!shell_.HasGame() || !shell_.game().scripts) return 0;
        ScreenScript* bar = shell_.game().scripts->Find(id);
        if (!bar) return 0;
        if (bar->Has("OnSizeChanged")) bar->Call("OnSizeChanged", {script::Value(width), script::Value(height)});
        if (!bar->Has("GetHeight")) return 0;
        const script::Value bar_height = bar->Call("GetHeight");
        return bar_height.IsNumber() ? bar_height.AsNumber() : 0;
    });
    // The render screen is fetched through a function because the InitRender hook replaces
    // render_state; a pointer taken once would go on naming the old screen.
    input_manager_.emplace(input_zones_, [this] {
        return std::shared_ptr<const platform::RenderScreen>(screen_services_->render_state.screen);
    });
    // Touches pass from the queue to the input manager, which was given the zones above. The
    // manager must exist before the queue hands on its first event.
    touch_queue_.hooks().hand_on = [this](const platform::InputEvent& event) { input_manager_->ProcessEvent(event); };
    // The shell takes script callbacks for deferred work, so the queue's plain function is wrapped
    // before it is passed on.
    touch_queue_.hooks().execute_on_next_update = [this](std::function<void()> action) {
        shell_.ExecuteOnNextUpdate(script::Callback::Make([action = std::move(action)](const script::Values&) {
                                       action();
                                       return script::Value();
                                   }),
                                   false);
    };
    // Before the bindings, which give packs their own versions of the compile routes.
    environments_.emplace(engine);
    AllowPackGlobals(*environments_);
    // Must follow the creation of environments_: LoadContext passes a pointer to them and would
    // pass null if called earlier.
    screen_switch_.emplace(shell_, engine_, LoadContext(), resources_, *screen_services_, app_data_, SwitchHooks());
    // Timers are looked up by name in whatever screen is current at the time of the call. The
    // result is a bare pointer that owns nothing, so callers must not keep it beyond the life of
    // the screen's timer.
    timers_.SetLookup([this](const std::string& name) -> Timer* {
        if (!shell_.HasGame() || !shell_.game().current_screen) return nullptr;
        return shell_.game().current_screen->FindTimer(name).get();
    });
    // Needs environments_ in place, because it registers the packs' version of `game` there.
    BindCore(engine, *this);
    resolver_.emplace(engine, host.fs(), *environments_);

    RegisterWayLoader(loaders_);
    RegisterCameraLoaders(loaders_);
    // A sprite's touch snippets see the sprite, the event flags and the viewport touched.
    RegisterSpriteLoaders(loaders_, [this](const SpritePtr& sprite) {
        // Sprites without touch or input handlers get no zone bindings at all.
        if (sprite->touch_handlers.empty() && sprite->input_handlers.empty()) return;   // most sprites
        // The handler is stored with the input zones, so it holds the sprite weakly: a strong
        // pointer there would keep the sprite alive. If the sprite has gone by the time of a
        // touch, the snippet gets no arguments.
        std::weak_ptr<Sprite> weak = sprite;
        BindSpriteTouchHandlers(input_zones_, *sprite, [this, weak](const platform::ViewportPtr&) {
            SpritePtr live = weak.lock();
            if (!live) return script::Values{};
            return script::Values{ScreenRecordValue(engine_, *live), events_->LuaValue(), script::Value()};
        });
    });
    RegisterTextLineLoaders(loaders_, TextLineFonts{&fonts_, {}});
    RegisterFsmLoaders(loaders_);
    // One declaration is shared by two lists: the screen's scripts, found by name, and its start
    // scripts, which keep the order in which the elements were loaded.
    loaders_.Register("GameScript", [this](PartLoad& load, const platform::NodePtr& element) {
        auto declaration = std::make_shared<ScriptDeclaration>(resolver_->Load(element));
        load.screen.scripts.Add(declaration->name, declaration);
        load.screen.start_scripts.push_back(declaration);
    });

    // Asynchronous loads advance once per host turn, before the main loop's update.
    resource_step_ = host.ConnectIdle([this] { resources_.Step(); });
    // Turns each host argument, whatever type its variant holds, into a script value in the same
    // order, then calls the Lua global of that name.
    host.SetGlobalCaller([this](const std::string& name, const std::vector<platform::HostArg>& args) {
        script::Values values;
        for (const auto& arg : args)
            std::visit([&](const auto& v) { values.emplace_back(v); }, arg);
        engine_.CallGlobal(name, values);
    });
}

Application::~Application() {
    // Both registrations capture this and the host outlives the application, so without these two
    // calls the host would call into a destroyed object on its next turn.
    host_.DisconnectIdle(resource_step_);
    host_.SetGlobalCaller(nullptr);
}

// What the switch reaches of the runtime, the localization and the resource helpers.
ScreenSwitchHooks Application::SwitchHooks() {
    // Called while screen_switch_ is being built; the lambdas find the other parts only when the
    // switch uses them.
    ScreenSwitchHooks hooks;
    // Goes through the shell's hook instead of straight to the runtime, so an evaluation hook
    // supplied by the caller is used here too.
    hooks.eval_animation_screen_state = [this] { shell_.hooks().EvalAnimationScreenState(); };
    hooks.reset_events = [this] { events_->Reset(); };
    hooks.screen_unloadable = [this](const std::string& name) { return pack_mount().OnScreenUnloadable(name); };
    // Without a game there is no runtime, and so no machines to exit.
    hooks.exit_all_fsms = [this](const NamedCollection<Fsm>& fsms) {
        if (ScreenRuntime* r = runtime()) r->fsm().ExitAllFsms(fsms);
    };
    // The sound teardown stands outside the condition: it runs even when there is no runtime whose
    // animations could be stopped.
    hooks.stop_animations = [this](const AnimationScreenPtr& screen) {
        if (ScreenRuntime* r = runtime()) r->animations().StopAll(screen);
        sound_->OnScreenTeardown(*screen);
    };
    hooks.update_sound_volumes = [this] { sound_->UpdateSoundsVolume(); };
    hooks.get_music_volume_correction = [this] { return sound_->music().music_volume_correction; };
    hooks.set_music_volume_correction = [this](double correction) {
        sound_->music().music_volume_correction = correction;
    };
    hooks.update_music_volume = [this] { sound_->UpdateMusicVolume(); };
    hooks.load_localization = [this](const std::string& file) { localization_->LoadLocalizationResource(file, false); };
    hooks.unload_localization = [this](const std::string& file) { localization_->UnloadLocalizationResource(file); };
    hooks.perform_unload_unused_resources = [this] { resource_helpers_.PerformUnloadUnusedResources(); };
    hooks.flush_unused_resources = [this] { resource_helpers_.ReleaseUnused(); };
    // The lock takes effect at the touch queue, the first stop of a touch, ahead of the input
    // manager.
    hooks.input_lock_changed = [this](bool locked) { touch_queue_.SetInputLocked(locked); };
    hooks.clear_url_sprites_cache = [this] {
        // The cache clearer is optional; until SetClearUrlSpritesCache supplies one, a teardown
        // skips this step.
        if (clear_url_sprites_cache_) clear_url_sprites_cache_();
    };
    return hooks;
}

// Returns the runtime for the present game, building it on first use. The shell's generation
// number shows when the game has been replaced: if the runtime was made at generation 3 and the
// shell is now at 4, it is made anew. Callers should ask again each time, because a later call may
// destroy the one they hold.
ScreenRuntime* Application::runtime() {
    if (!shell_.HasGame()) {
        runtime_.reset();
        return nullptr;
    }
    if (!runtime_ || runtime_generation_ != shell_.game_generation()) {
        // The old runtime is destroyed before the new one is built. Assignment alone would
        // construct the new one first, and both would exist at once.
        runtime_.reset();
        runtime_ = std::make_unique<ScreenRuntime>(shell_.game(), engine_, *screen_services_, *events_, scenes_);
        runtime_generation_ = shell_.game_generation();
    }
    return runtime_.get();
}

// The environments pointer is null until the constructor has made them, so the result depends on
// when this is called.
ScreenLoadContext Application::LoadContext() {
    return ScreenLoadContext{engine_, host_.fs(), host_.clock(), loaders_, nullptr,
                             environments_ ? &*environments_ : nullptr};
}

namespace {

using script::Value;
using script::Values;

// The application data, the timed actions' OnStop and the game object as scripts see it, in the
// one chunk every room's bindings rely on.
const char* kCoreLua = R"lua(
local store = ...
function ApplicationDataSet(key, value) store[key] = value end
function ApplicationDataGet(key) return store[key] end

local wrap_mt = {
  __metatable = false,
  __newindex = function(t, k, v)
    if k == "OnStop" then rawget(t, "__set_on_stop")(v); rawset(t, "__on_stop", v) else rawset(t, k, v) end
  end,
  __index = function(t, k) if k == "OnStop" then return rawget(t, "__on_stop") end end,
}
function __VelloryWrapTimerAction(t) setmetatable(t, wrap_mt) end

-- The game object as scripts see it reads its fields from the shell.
return function(_, k)
  if k == "main_timer" then return __GetMainTimer() end
  if k == "scripts" then return __GetGameScripts() end
  if k == "current_screen" then return __GetCurrentScreen() end
  if k == "events" then return __GetGameEvents() end
end
)lua";


// A pack's `game`: the scripts of other packs and of the system, and the current screen, are
// read-only views (one per table, so a view compares equal to itself); a pack's own scripts stay
// its to write.
const char* kPackGameLua = R"lua(
local game_index, pack_of = ...
local setmetatable, type, error = setmetatable, type, error
-- No rawset reaches packs: a proxy's writes all end in its __newindex.
local function read_only(index, name)
  return setmetatable({}, {
    __index = index,
    __newindex = function() error("'" .. name .. "' is read-only", 2) end,
    __metatable = false,
  })
end
return function(pack)
  local views = setmetatable({}, { __mode = "k" })
  local function view(t, name)
    if type(t) ~= "table" and type(t) ~= "userdata" then return t end
    local v = views[t]
    if v == nil then v = read_only(t, name); views[t] = v end
    return v
  end
  local scripts = read_only(function(_, key)
    if type(key) ~= "string" then return nil end
    local all = game_index(nil, "scripts")
    local t = all and all[key]
    if t == nil or pack_of(key) == pack then return t end
    return view(t, "game.scripts." .. key)
  end, "game.scripts")
  return read_only(function(_, key)
    if key == "scripts" then return scripts end
    if key == "current_screen" then return view(game_index(nil, key), "game.current_screen") end
    return game_index(nil, key)
  end, "game")
end
)lua";
}  // namespace

void BindCore(script::Engine& engine, Application& app) {
    // The core chunk runs first: it receives the application data table, defines the functions
    // that read and write it, and returns the index function behind `game`. That function calls
    // globals such as __GetMainTimer only when a field is read, so they may be bound after it.
    script::Binder bind(engine);

    // Application data: the store is a Lua table, so Lua gets back the very values it stored.
    Values game_index =
        engine.Call(engine.Load(kCoreLua, "=core"), {Value(std::make_shared<script::Ref>(app.app_data().table().Clone()))});
    // Every script shares `game` and the JSON writer: views that no script can write, rawset included.
    bind.Set("game", script::ReadOnlyView(engine, game_index.at(0), "game"));
    {
        Shell& shell = app.shell();
        script::Engine* e = &engine;
        auto pack_of = script::Callback::Make([&shell](const Values& a) -> Value {
            // Answers nil when there is no game, no script table, no text argument or no script of
            // that name. In the Lua chunk nil equals no pack name, so such a script is handed out
            // as a read-only view.
            if (!shell.HasGame() || !shell.game().scripts || a.empty() || !a[0].IsText()) return Value();
            const ScreenScript* script = shell.game().scripts->Find(a[0].AsText());
            return script ? Value(script->pack()) : Value();
        });
        // The chunk runs once and returns a maker, which is then called per pack. For pack "a",
        // game.scripts.x is the script's own table if x belongs to "a" and a read-only view if it
        // belongs to "b". Views are cached under weak keys, so reading the same script twice gives
        // the same view.
        const Value make = engine.Call(engine.Load(kPackGameLua, "=pack game"),
                                       {game_index.at(0), Value(pack_of)}).at(0);
        // The callback holds its own copy of the maker, since the local one ends with this block,
        // and a plain pointer to the engine, which must outlive the application.
        app.environments().SetPackVersion("game", [e, make](const std::string& pack, const script::Ref&) {
            return e->CallKeepingTables(*make.AsFunction()->lua(), {Value(pack)}).at(0);
        });
    }
    // Each key becomes a global string constant, so scripts pass the constant to
    // ApplicationDataGet and ApplicationDataSet instead of spelling out its text.
    for (const auto& key : APPLICATION_DATA_KEYS) bind.Set(std::string(key.name), Value(std::string(key.text)));

    BindHelpers(bind);
    BindTimers(bind, app);
    BindSettings(bind, app);
    BindScreen(bind, app);
    BindShell(bind, app);
    BindContent(bind, app);
}

}  // namespace vellory
