// core/shell/shell.cpp: start-up, the main loop and the rest of the application shell.
#include "core/shell/shell.h"

#include <cctype>
#include <charconv>
#include <span>

#include "core/settings/application_data.h"
#include "core/settings/constants.h"
#include "core/settings/player_config.h"
#include "core/screen/screen.h"
#include "core/timers/timers.h"
#include "core/helpers/utilities.h"
#include "platform/error.h"
#include "platform/host.h"
#include "platform/log.h"
#include "platform/node.h"
#include "script/engine.h"

namespace vellory {
namespace {

using script::Callback;
using script::Value;

// "GlDevice", two digits, ".Extensions".
bool IsGlExtensionsProperty(const std::string& name) {
    // The length test comes first and so keeps the two digit lookups in range.
    // "GlDevice00.Extensions" passes with 8 + 2 + 11 = 21 characters; one digit or three fail on
    // length alone.
    static const std::string prefix = "GlDevice", suffix = ".Extensions";
    return name.size() == prefix.size() + 2 + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           std::isdigit(static_cast<unsigned char>(name[prefix.size()])) &&
           std::isdigit(static_cast<unsigned char>(name[prefix.size() + 1])) &&
           name.compare(prefix.size() + 2, suffix.size(), suffix) == 0;
}

// The separator is written only once `out` holds text, so empty items at the front leave no
// separator behind: {"", "a"} gives "a".
std::string Join(const std::vector<std::string>& items, const char* separator) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += separator;
        out += item;
    }
    return out;
}

// Fills a hook only when it is empty, so a hook passed in by the application is kept. The generic
// lambda takes whatever arguments the hook has but returns nothing, so hooks that must answer get
// their own default in the constructor. `name` is kept as a bare pointer and must outlive the
// hook, as a string literal does.
template <typename F>
void StandIn(F& hook, const char* name) {
    if (!hook) hook = [name](auto&&...) { Log("Stand-in: ", name); };
}

}  // namespace

// Once the constructor is done, the hooks used by the methods below can be called without testing
// them for empty. A new hook needs a default here too, because calling an empty std::function
// throws.
Shell::Shell(platform::Host& host, script::Engine& engine, PlayerConfig& config, ApplicationData& app_data,
             TimerRegistry& timers, ShellHooks hooks)
    : host_(host), engine_(engine), config_(config), app_data_(app_data), timers_(timers),
      hooks_(std::move(hooks)), device_(host) {
    if (!hooks_.LoadLocalization)
        hooks_.LoadLocalization = [](const std::optional<std::string>& language) {
            Log("Stand-in: LoadLocalization, language ", language.value_or("en-US"));
        };
    StandIn(hooks_.InitRender, "InitRender");
    StandIn(hooks_.InitInput, "InitInput");
    StandIn(hooks_.InitSoundPlayer, "InitSoundPlayer");
    StandIn(hooks_.OpenFacebookSession, "OpenFacebookSession");
    StandIn(hooks_.GetStoreManager, "GetStoreManager");
    if (!hooks_.GetVornPort) hooks_.GetVornPort = [] { return std::string("Live"); };
    StandIn(hooks_.SetVornPort, "SetVornPort");
    StandIn(hooks_.InitFlurry, "InitFlurry");
    if (!hooks_.HasCurrentScreen) hooks_.HasCurrentScreen = [] { return false; };
    StandIn(hooks_.EvalAnimationScreenState, "EvalAnimationScreenState");
    if (!hooks_.SwitchScreen)
        hooks_.SwitchScreen = [](const ScreenRequest& r) { Log("Stand-in: SwitchScreen '", r.name, "'"); };
    StandIn(hooks_.PerformUnloadUnusedResources, "PerformUnloadUnusedResources");
    if (!hooks_.DrainTouchQueue) hooks_.DrainTouchQueue = [] {};
    StandIn(hooks_.LoseCurrentScreen, "LoseCurrentScreen");
    if (!hooks_.SocialLogin)
        hooks_.SocialLogin = [](const std::string& network, std::function<void()>, std::function<void()> on_failure) {
            Log("Stand-in: SocialLogin ", network);
            // Failing at once lets OpenFirstScreen take its failure path to the start screen; a
            // default that never answered would leave the player on the loader.
            on_failure();
        };
    StandIn(hooks_.CancelLogin, "CancelLogin");
    StandIn(hooks_.VornConnectToServer, "VornConnectToServer");
    if (!hooks_.NeedsDownloadLobby) hooks_.NeedsDownloadLobby = [] { return false; };
    StandIn(hooks_.OnSystemAlertButtonClicked, "OnSystemAlertButtonClicked");
    StandIn(hooks_.OnOpenUrl, "OnOpenUrl");
    StandIn(hooks_.OnGooglePlusClicked, "OnGooglePlusClicked");
    StandIn(hooks_.ReplayMusic, "ReplayMusic");
    StandIn(hooks_.ReplaySoundGroupsSilently, "ReplaySoundGroupsSilently");
    if (!hooks_.SetSoundGroupsGainFactor) hooks_.SetSoundGroupsGainFactor = [](double) {};
    StandIn(hooks_.FlushUnusedResources, "FlushUnusedResources");

    // Activation is its own component (core/shell/activation.h); the application wires it in.
    StandIn(hooks_.OnApplicationActivate, "OnApplicationActivate");
    StandIn(hooks_.OnApplicationDeactivate, "OnApplicationDeactivate");
    // The lambda holds a bare `this`, so it may be called only while the shell lives.
    config_.reload_all = [this] { ReloadAll(); };
}

Shell::~Shell() {
    // The idle callback captures `this`; left connected, the host would call Update on a destroyed
    // shell.
    if (game_) host_.DisconnectIdle(game_->idle_connection);
}

// Runs at first start and again from PerformReload, so each step must bear repetition. The order
// matters: texture formats before the search paths built from them, profiles before the language
// is read from them, and the game object before the idle callback and the settings stored in it.
void Shell::Main() {
    // The script engine outlives a reload, so an existing `global` table is kept together with
    // what scripts stored in it.
    if (engine_.GetGlobal("global").IsNone()) engine_.SetGlobal("global", Value::NewTable());

    PrepareCache();

    Log("System properties: ");
    auto& properties = host_.properties();
    properties.Set("ApplicationIconBadgeNumber", "0");
    const std::string os = properties.Get("Operating System").value_or("");
    if (os == "Android") hooks_.OpenFacebookSession();
    app_data_.Set(OS_TYPE, Value(os));

    // Stays empty when no property matches, which leaves "png" as the sole format; when several
    // match, the last one listed wins.
    std::string extensions;
    for (std::size_t i = 0; i < properties.Count(); ++i) {
        const std::string& name = properties.Name(i);
        const std::string& value = properties.Value(i);
        Log(Format("Property '%s' = '%s'", name.c_str(), IsDeviceIdProperty(name) ? "***" : value.c_str()));
        if (IsGlExtensionsProperty(name)) extensions = value;
    }
    ChooseTextureFormats(extensions);

    AddResolutionSearchPathes("");

    host_.SetLifecycleHandler(platform::LifecycleEvent::Exit, "OnApplicationExit");
    host_.SetLifecycleHandler(platform::LifecycleEvent::Pause, "OnApplicationDeactivate");
    host_.SetLifecycleHandler(platform::LifecycleEvent::Resume, "OnApplicationActivate");
    host_.SetLifecycleHandler(platform::LifecycleEvent::Stop, "OnApplicationDeactivate");
    host_.SetLifecycleHandler(platform::LifecycleEvent::Start, "OnApplicationActivate");

    config_.LoadPlayersProfiles();
    config_.DeleteProfileProperties("inventory");

    // The system language is only the fallback, as a language chosen in the profile replaces it.
    // With neither, the hook receives an empty optional and picks the default itself.
    std::optional<std::string> language = properties.Get("Language");
    if (auto chosen = config_.GetProfileProperty("Language")) language = chosen;
    hooks_.LoadLocalization(language);

    game_ = LoadGame();
    // The number rises here and also in PerformReload when the old object goes, so code that
    // compares generations notices both changes. A reload therefore raises it by two.
    ++game_generation_;

    hooks_.InitRender();
    // This flag is not cleared by ResetModuleState, so input is set up once per shell, while the
    // render and sound hooks run again at every reload.
    if (!input_initialized_) {
        hooks_.InitInput();
        input_initialized_ = true;
    }
    hooks_.InitSoundPlayer();

    // The connection is stored in the game object, so it must be disconnected before that object
    // is destroyed, as PerformReload and the destructor do.
    game_->idle_connection = host_.ConnectIdle([this] { Update(); });

    RegisterNotificationHandlers(os);

    game_->is_full_screen = config_.GetGameProperty("Fullscreen") == "1";
    // While this is set and no screen is current, Update calls OpenFirstScreen. CarryOutSwitch
    // clears it at the first switch, so the opening happens once per game object.
    game_->default_startup_screen = game_->start_screen_name;

    if (platform::DebugLogging()) host_.native().PostNativeCommand("DebugMode#1");

    app_data_.Set(PUSH_NOTIFICATIONS_SERVER_URL, Value(std::string(PUSH_NOTIFICATIONS_SERVER_DEFAULT)));
    hooks_.GetStoreManager();
    if (hooks_.GetVornPort() != "Live")
        if (auto port = config_.GetProfileProperty("OverridePort")) hooks_.SetVornPort(*port);
    hooks_.InitFlurry();
    host_.native().PostNativeCommand("LocalNotifications RemoveAll|Bonus");

    game_->main_timer->Update();
    hooks_.OnApplicationActivate();
}

// Compares the version recorded in the cache folder with DOWNLOADS_VERSION and empties the folder
// when the record is older. A missing file counts as version 0; an equal or higher number keeps
// the cache.
void Shell::PrepareCache() {
    auto& fs = host_.fs();
    const std::string cache(CACHE_PATH);
    const std::string version_file = cache + "cache_version.txt";
    int version = 0;
    if (auto text = fs.TryReadFile(version_file)) {
        // Text that is not a number counts as no version: the cache is emptied as for a missing file.
        const char* begin = text->data();
        const char* end = begin + text->size();
        while (begin < end && std::isspace(static_cast<unsigned char>(*begin))) ++begin;
        while (end > begin && std::isspace(static_cast<unsigned char>(end[-1]))) --end;
        // from_chars skips no white space, hence the trimming above, and it stops quietly at the
        // first character it can't use. Testing `ptr` against `end` catches that: "7\n" is trimmed
        // and reads 7, while "7a" parses as 7 but is rejected. Empty text and numbers too large
        // for an int fail through `ec`.
        auto [ptr, ec] = std::from_chars(begin, end, version);
        if (ec != std::errc() || ptr != end) {
            Log("Unreadable cache version in '", version_file, "', emptying the cache");
            version = 0;
        }
    }
    if (version >= DOWNLOADS_VERSION) return;
    // A full disk must not keep the client from starting: without the record the cache is
    // emptied again at the next start, which costs downloads, not the player's way in.
    try {
        if (fs.Exists(cache)) fs.Remove(cache);
        fs.CreateFolder(cache);
        // Written last, so a failure while removing or creating the folder leaves no new record
        // that would vouch for a half-emptied cache.
        fs.WriteFile(version_file, std::to_string(DOWNLOADS_VERSION));
    } catch (const std::exception& e) {
        Log("The cache could not be prepared, going on without it: ", e.what());
    }
}

// Builds the list of texture folders this device can use, best first, and publishes it to the
// application data. Which extensions count depends on the operating system, so an Android device
// that reports S3TC still gets no "dxt".
void Shell::ChooseTextureFormats(const std::string& extensions) {
    struct Row { const char* extension; const char* folder; };
    static constexpr Row kIos[] = {{"GL_IMG_texture_compression_pvrtc", "pvr"}};
    static constexpr Row kAndroid[] = {{"GL_OES_compressed_ETC1_RGB8_texture", "etc"}};
    static constexpr Row kOther[] = {{"GL_OES_compressed_ETC1_RGB8_texture", "etc"},
                                     {"GL_EXT_texture_compression_s3tc", "dxt"},
                                     {"GL_IMG_texture_compression_pvrtc", "pvr"}};
    const std::string os = host_.properties().Get("Operating System").value_or("");
    std::span<const Row> rows = os == "iOS" ? std::span<const Row>(kIos)
                                : os == "Android" ? std::span<const Row>(kAndroid)
                                                  : std::span<const Row>(kOther);
    texture_formats_.clear();
    // The result follows the order of the extension string, not of the table. On a desktop,
    // "GL_EXT_texture_compression_s3tc GL_OES_compressed_ETC1_RGB8_texture" gives dxt, etc, png.
    // Whole words are compared, so a longer extension name that merely begins like a row does not
    // match.
    for (const auto& extension : SplitString(extensions, " "))
        for (const auto& row : rows)
            if (extension == row.extension) texture_formats_.push_back(row.folder);
    // Added without a condition, so the list has at least one entry and the uncompressed images
    // come last.
    texture_formats_.push_back("png");
    Log("Texture formats: ", Join(texture_formats_, ", "));

    std::vector<Value> list(texture_formats_.begin(), texture_formats_.end());
    app_data_.Set(TEXTURE_FORMATS, Value::List(std::move(list)));
}

// Only the first texture format shapes the folders, so ChooseTextureFormats must have run; before
// that "png" is assumed. `prefix` is joined as it stands and must bring its own trailing slash if
// it names a folder.
void Shell::AddResolutionSearchPathes(const std::string& prefix) {
    auto& window = host_.window();
    const std::string format = texture_formats_.empty() ? "png" : texture_formats_.front();
    for (const auto& folder :
         ResolutionFolders(window.ClientWidth(), window.ClientHeight(), device_.GetPlatform(), format)) {
        host_.fs().AddSearchPath(prefix + folder);
        Log("Add search path ", prefix + folder);
    }
}

// Each handler is registered before the command that asks for its answer is posted, so a quick
// reply finds its receiver. Handlers get the whole notification text, name included, and capture
// `this`.
void Shell::RegisterNotificationHandlers(const std::string& os) {
    auto& native = host_.native();
    native.RegisterNotificationHandler("SystemAlertButtonClicked *",
                                       [this](const std::string& text) { hooks_.OnSystemAlertButtonClicked(text); });
    native.RegisterNotificationHandler("ApplicationOpenURL *", [this](const std::string& text) { hooks_.OnOpenUrl(text); });
    native.RegisterNotificationHandler("GooglePlusClicked",
                                       [this](const std::string& text) { hooks_.OnGooglePlusClicked(text); });
    native.RegisterNotificationHandler("AdvertisingIdRecieved *", [this](const std::string& text) {
        // Cuts off the name and the space after it: "AdvertisingIdRecieved abc" stores "abc". The
        // spelling must match the registered pattern, since both describe the same native message.
        app_data_.Set(ADVERTISING_IDENTIFIER, Value(text.substr(std::string("AdvertisingIdRecieved ").size())));
    });
    native.PostNativeCommand("GetAdvertisingId");
    if (os == "Android") {
        native.RegisterNotificationHandler("GooglePlayServicesStatus *", [this](const std::string& text) {
            app_data_.Set(GOOGLE_PLAY_SERVICES_STATUS,
                          Value(text.substr(std::string("GooglePlayServicesStatus ").size()) == "1"));
        });
        native.PostNativeCommand("GetGooglePlayServicesStatus");
    }
}

// The new object is complete before Main assigns it to `game_`, so an exception while reading the
// description leaves no half-built game behind. The timer must exist before the screens are
// loaded, because their declarations are given it.
std::unique_ptr<Game> Shell::LoadGame() {
    auto game = std::make_unique<Game>();
    game->main_timer = Timer::Create(host_.clock(), false, true);
    game->scripts = std::make_shared<ScriptTable>(engine_);
    LoadGameScreens(*game);
    return game;
}

void Shell::LoadGameScreens(Game& game) {
    game.screen_decls.clear();
    game.screen_decl_packs.clear();
    auto root = platform::LoadXmlFile(host_.fs(), GAME_DESC);
    // With a wrong root the method returns after the lists were cleared, so the game has no
    // declared screens and the screen names keep their earlier values.
    if (root->Name() != "Game") {
        Log(Format("No 'Game' root node in file '%s'", GAME_DESC));
        return;
    }
    game.start_screen_name = root->AttributeOr("StartScreen", "");
    game.loading_screen_name = root->AttributeOr("LoadingScreen", "");
    for (const auto& child : root->ChildrenNamed("AnimationScreens"))
        LoadAnimationScreens(host_.fs(), game.screen_decls, child->AttributeOr("Source", ""), game.main_timer,
                             &game.screen_decl_packs);
}

// Keeps one failing step of Update from taking the later ones with it: the error is reported and
// the turn goes on. Only exceptions derived from std::exception are caught.
template <typename Step>
void Shell::Guarded(Step&& step) {
    try {
        step();
    } catch (const std::exception& e) {
        ReportError(e.what());
    }
}

void Shell::ReportError(const std::string& message) {
    const AnimationScreenPtr screen = game_ ? game_->current_screen : nullptr;
    // Repeats are counted per screen, so a new current screen first writes out the old counts. A
    // destroyed screen locks to null and so compares equal to having no screen.
    if (errors_screen_.lock() != screen) {
        LogRepeatedErrors();
        errors_screen_ = screen;
    }
    // A snippet failing at every update would otherwise write sixty lines a second.
    auto [it, first] = repeated_errors_.try_emplace(message, 0);
    // A message raised five times on one screen is logged once now, and the four repeats appear as
    // a single line when LogRepeatedErrors runs.
    if (first)
        Log("Error in Update: ", message);
    else
        ++it->second;
}

void Shell::LogRepeatedErrors() {
    for (const auto& [message, repeats] : repeated_errors_)
        if (repeats > 0) Log("Error in Update repeated ", repeats, " more times: ", message);
    repeated_errors_.clear();
}

// One turn of the main loop, in a fixed order: timers, the current screen's evaluation, a
// requested switch, the release of resources, queued actions, touches. A switch requested by a
// timer or by the evaluation is thus carried out in the same turn, one requested by a queued
// action in the next.
void Shell::Update() {
    if (!game_) return;
    // While this is set, ReloadScripts only records the reload. Carried out at once, it would
    // destroy the game object that the steps below still use.
    in_update_ = true;
    Guarded([&] { game_->main_timer->Update(); });
    // An inactive application keeps its timers running but evaluates nothing; pending switches and
    // queued actions wait until it is active again.
    if (!game_->application_active) {
        host_.Sleep(100);
    } else {
        MeasureFrameRate();
        Guarded([&] {
            if (hooks_.HasCurrentScreen())
                hooks_.EvalAnimationScreenState();
            else if (game_->default_startup_screen)
                OpenFirstScreen();
        });
        if (pending_request_) {
            // The request is taken out before it is carried out, so a SetCurrentScreen made during
            // the switch finds the slot free and is kept for the next turn.
            ScreenRequest request = std::move(*pending_request_);
            pending_request_.reset();
            Guarded([&] { CarryOutSwitch(request); });
        }
        Guarded([&] {
            if (game_->needs_unload_unused_resources) {
                // Cleared before the call, so a release that throws is not tried again at every
                // turn.
                game_->needs_unload_unused_resources = false;
                hooks_.PerformUnloadUnusedResources();
            }
        });
        // A failed action ends the turn; the rest of its batch runs at the next idle.
        if (RunNextUpdateActions()) Guarded([&] { hooks_.DrainTouchQueue(); });
    }
    in_update_ = false;
    if (reload_ != Reload::None) PerformReload();
}

void Shell::MeasureFrameRate() {
    const double now = game_->main_timer->GetTime();
    // A negative time marks a fresh start, set by ResetModuleState because a reload brings a new
    // main timer.
    if (fps_last_time_ < 0) {
        fps_last_time_ = now;
        fps_updates_ = 0;
    }
    ++fps_updates_;
    // The rate is averaged over slightly more than a second: 61 updates in 1.02 seconds show as
    // 59.8. While paused, updates are still counted and the period grows, so the first figure
    // afterwards covers the whole pause.
    if (paused_ || now - fps_last_time_ <= 1) return;
    game_fps_ = Format(" FPS: %.1f", fps_updates_ / (now - fps_last_time_));
    engine_.SetGlobal("GAME_FPS", script::Value(game_fps_));
    if (fps_line_) fps_line_(game_fps_);
    if (profiler_enabled_) Log("Profiler: no platform profiler on this host");
    fps_last_time_ = now;
    fps_updates_ = 0;
}

void Shell::OpenFirstScreen() {
    auto network = config_.GetProfileProperty("LastLoggedInNetwork");
    if (!network) {
        SetCurrentScreen(*game_->default_startup_screen, true, {});
        return;
    }
    Log("Logging in to network ", *network);
    SetCurrentScreen("loader", false, {});
    std::string name = *network;
    // The login is queued so that it starts after the switch to the loader. The final `true` is
    // essential: CarryOutSwitch drops actions without it, and that switch happens before the queue
    // is run.
    ExecuteOnNextUpdate(Callback::Make([this, name](const script::Values&) {
                            hooks_.SocialLogin(
                                name,
                                [this] {
                                    hooks_.VornConnectToServer();
                                    if (!hooks_.NeedsDownloadLobby()) SetCurrentScreen("lobby", false, {});
                                },
                                [this] {
                                    hooks_.CancelLogin();
                                    SetCurrentScreen(game_->start_screen_name, true, {});
                                });
                            return Value();
                        }),
                        true);
}

void Shell::SetCurrentScreen(const std::string& name, bool skip_loading_screen, Value finish_load) {
    if (pending_request_) {
        Log("SetCurrentScreen '", name, "' dropped: '", pending_request_->name, "' was requested first");
        return;
    }
    // Nothing is switched here; Update picks the request up, so callers go on running with the old
    // screen still current.
    pending_request_ = ScreenRequest{name, skip_loading_screen, std::move(finish_load)};
}

void Shell::CarryOutSwitch(const ScreenRequest& request) {
    LogRepeatedErrors();
    game_->default_startup_screen.reset();
    // The queue is filtered before SwitchScreen runs, so actions queued by the new screen during
    // the switch are not cancelled with those of the old one. The order of the kept actions is
    // unchanged.
    std::vector<NextUpdateAction> kept;
    for (auto& action : game_->next_update_actions)
        if (action.dont_cancel_on_set_screen) kept.push_back(std::move(action));
    game_->next_update_actions = std::move(kept);
    hooks_.SwitchScreen(request);
}

void Shell::ExecuteOnNextUpdate(script::CallbackPtr func, bool dont_cancel_on_set_screen) {
    if (!func) {
        Log("Null func at ExecuteOnNextUpdate");
        return;
    }
    // Each queued action holds its function outside the script memory limit: a script that keeps
    // doubling its actions is stopped here.
    if (game_->next_update_actions.size() >= MAX_NEXT_UPDATE_ACTIONS)
        Fail("ExecuteOnNextUpdate: %zu actions are queued already", game_->next_update_actions.size());
    game_->next_update_actions.push_back({std::move(func), dont_cancel_on_set_screen});
}

bool Shell::RunNextUpdateActions() {
    // The batch is moved out first, so an action queued by a running action waits for the next
    // run. Otherwise an action that requeues itself would never let the loop end, and growing the
    // vector would disturb the iteration.
    std::vector<NextUpdateAction> taken = std::move(game_->next_update_actions);
    game_->next_update_actions.clear();
    for (std::size_t i = 0; i < taken.size(); ++i) {
        try {
            taken[i].func->Call();
        } catch (const std::exception& e) {
            // The rest of the batch goes back in front of what its actions queued, for the next idle.
            Log("Error in a next-update action: ", e.what());
            // The failed action itself is not retried. If A queues D and then B fails in the batch
            // A, B, C, the queue becomes C, D.
            std::vector<NextUpdateAction> rest(std::make_move_iterator(taken.begin() + static_cast<long>(i) + 1),
                                               std::make_move_iterator(taken.end()));
            for (auto& queued : game_->next_update_actions) rest.push_back(std::move(queued));
            game_->next_update_actions = std::move(rest);
            return false;
        }
    }
    return true;
}

void Shell::OnApplicationExit() {
    if (game_ && hooks_.HasCurrentScreen()) hooks_.LoseCurrentScreen();
}

void Shell::OnWindowClose() {
    Log("OnWindowClose");
    host_.Exit(0);
}

void Shell::Fatal(const std::string& reason) {
    Log("FATAL: ", reason);
    host_.Exit(1);
}

void Shell::UpdateGameOptions() {
    if (!game_) return;
    const bool wanted = config_.GetGameProperty("Fullscreen") == "1";
    if (wanted == game_->is_full_screen) return;
    Log("Restart subsystems '*Render* Window* *Input* ScenePlayer' from 'config.xml'");
    hooks_.ReplayMusic();
    if (hooks_.HasCurrentScreen()) {
        hooks_.ReplaySoundGroupsSilently();
        // Muted effects stay muted: the fade ends at the volume PlaySound would use.
        timers_.DelayedAction("ui", 2, Callback::Make([this](const script::Values&) {
            double volume = 1;
            if (auto text = config_.GetGameProperty("SfxVolume")) {
                try {
                    volume = std::stod(*text);
                } catch (const std::exception&) {
                    volume = 1;
                }
            }
            const double enabled = config_.GetGameProperty("SoundEnabled") == "true" ? 1 : 0;
            timers_.SlowAction("ui", 0.5, Callback::Make([this, volume, enabled](const script::Values& args) {
                // With SfxVolume at 0.4 and sound enabled, an argument of 0.5 sets the gain to 0.5
                // * 0.4 * 1 = 0.2.
                hooks_.SetSoundGroupsGainFactor(args.empty() ? 1 : args[0].AsNumber() * volume * enabled);
                return Value();
            }));
            return Value();
        }));
    }
    game_->is_full_screen = wanted;
}

void Shell::ReloadScripts() {
    Log("Reload scripts...");
    if (reload_ != Reload::All) reload_ = Reload::Scripts;
    // Outside an update the reload happens before this returns, so the caller must not hold on to
    // anything from the old game object.
    if (!in_update_) PerformReload();
}

void Shell::ReloadAll() {
    Log("Reload resources...");
    // The bindings go before the flush, since a resource still bound would not be released by it.
    // The type test covers a call made before Main created the table.
    engine_.RunString("if type(global) == 'table' then global.bindings = {} end", "=ReloadAll");
    hooks_.FlushUnusedResources();
    ReloadScripts();
}

// The order is strict: the idle connection is read from the game object and must be cut before the
// reset, and the old state must be gone before Main builds its successor.
void Shell::PerformReload() {
    reload_ = Reload::None;
    if (game_) host_.DisconnectIdle(game_->idle_connection);
    game_.reset();
    ++game_generation_;
    ResetModuleState();
    Main();
}

void Shell::ResetModuleState() {
    // A switch still waiting was asked for by the old game, so it must not be carried out in the
    // new one.
    pending_request_.reset();
    paused_ = false;
    profiler_enabled_ = false;
    game_fps_ = "FPS: ";
    // What scripts read and set: the line itself is the script's FPS_LINE, which goes too.
    engine_.SetGlobal("PROFILER_ENABLED", script::Value(false));
    engine_.SetGlobal("GAME_FPS", script::Value(game_fps_));
    engine_.SetGlobal("FPS_LINE", script::Value());
    fps_last_time_ = -1;
    fps_updates_ = 0;
}

// Only raises the flag; the profiler line itself comes from MeasureFrameRate each time it renews
// the rate. A reload turns the flag off again.
void Shell::StartProfiler() {
    profiler_enabled_ = true;
    engine_.SetGlobal("PROFILER_ENABLED", script::Value(true));
    Log("Profiler started");
}

void Shell::PrintStatCounters() { Log("Stat counters:"); }

}  // namespace vellory
