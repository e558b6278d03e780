// core/shell/shell.h: the application shell: start-up (Main), the main loop (Update), deferred actions,
// exit, window close, the full-screen option and the reload of the shell. Lua side:
// core/lua_bindings.cpp.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/screen/game.h"
#include "core/settings/platform_helpers.h"
#include "script/callback.h"

namespace vellory {
namespace platform { class Host; }
namespace script { class Engine; }
class PlayerConfig;
class ApplicationData;
class TimerRegistry;

// What the shell calls in subsystems that come later. Each default is a stand-in that logs the
// call ("Stand-in: InitFlurry"), replaced by the component that builds the real operation.
struct ShellHooks {
    std::function<void(const std::optional<std::string>& language)> LoadLocalization;
    std::function<void()> InitRender;
    std::function<void()> InitInput;            // once per process
    std::function<void()> InitSoundPlayer;
    std::function<void()> OpenFacebookSession;  // on "Android", at start
    std::function<void()> GetStoreManager;
    std::function<std::string()> GetVornPort;
    std::function<void(const std::string& environment)> SetVornPort;
    std::function<void()> InitFlurry;
    std::function<void()> OnApplicationActivate;
    std::function<void()> OnApplicationDeactivate;

    std::function<bool()> HasCurrentScreen;
    std::function<void()> EvalAnimationScreenState;
    // Carries out a switch: tear down, build, show. The shell has already cleared
    // default_startup_screen and dropped the queued actions that do not survive a switch.
    std::function<void(const ScreenRequest& request)> SwitchScreen;
    std::function<void()> PerformUnloadUnusedResources;
    std::function<void()> DrainTouchQueue;
    // The current screen's on-lost handler and every script's OnLostScreen, in reverse.
    std::function<void()> LoseCurrentScreen;

    // Social login of the first update: select the engine and log in.
    std::function<void(const std::string& network, std::function<void()> on_success,
                       std::function<void()> on_failure)> SocialLogin;
    std::function<void()> CancelLogin;
    std::function<void()> VornConnectToServer;
    std::function<bool()> NeedsDownloadLobby;

    // Native notifications registered at start.
    std::function<void(const std::string& text)> OnSystemAlertButtonClicked;
    std::function<void(const std::string& text)> OnOpenUrl;
    std::function<void(const std::string& text)> OnGooglePlusClicked;

    // Full-screen toggle: the music and the current screen's sound-group emitters.
    std::function<void()> ReplayMusic;
    std::function<void()> ReplaySoundGroupsSilently;            // every emitter again, gain 0
    std::function<void(double factor)> SetSoundGroupsGainFactor;  // group gain x own gain x factor
    std::function<void()> FlushUnusedResources;
};

// The stand-ins: every hook logs its call and does the least the loop needs.
ShellHooks StandInShellHooks();

class Shell {
public:
    static constexpr const char* GAME_DESC = "game.xml";
    static constexpr int SCREEN_WIDTH = 10000;
    static constexpr int SCREEN_HEIGHT = 10000;
    static constexpr int TOUCH_SIZE = SCREEN_WIDTH / 10;
    // Deployment setting; the token report goes out only over https to an allowed host.
    static constexpr const char* PUSH_NOTIFICATIONS_SERVER_DEFAULT = "https://push.vellory.invalid/";

    Shell(platform::Host& host, script::Engine& engine, PlayerConfig& config, ApplicationData& app_data,
          TimerRegistry& timers, ShellHooks hooks);
    ~Shell();

    // Main: prepares the process and builds `game` (steps in shell.cpp). Registers Update on idle.
    void Main();
    // One turn of the main loop. An error of the main timer, the evaluation or the switch is
    // reported and the turn goes on (a pending switch still happens, so a screen whose snippet
    // fails at every update can still be left); an error of a queued action ends the turn, the
    // un-run actions stay queued for the next idle.
    void Update();
    // Logs "Error in Update: " and the message the first time the current screen raises it;
    // repeats are counted and their number logged when the screen goes.
    void ReportError(const std::string& message);

    // A new game object with `main_timer`, reading "game.xml" into it.
    std::unique_ptr<Game> LoadGame();
    // Reads "game.xml": start and loading screen, declaration files. A root other than `Game`
    // is logged "No 'Game' root node in file 'game.xml'" and leaves no declarations.
    void LoadGameScreens(Game& game);

    // Without a function: logs "Null func at ExecuteOnNextUpdate" and queues nothing.
    void ExecuteOnNextUpdate(script::CallbackPtr func, bool dont_cancel_on_set_screen);
    // Records a switch; the first request of an update wins, a later one is logged and dropped.
    void SetCurrentScreen(const std::string& name, bool skip_loading_screen, script::Value finish_load);
    const std::optional<ScreenRequest>& PendingScreenRequest() const { return pending_request_; }

    void AddResolutionSearchPathes(const std::string& prefix);
    void OnApplicationExit();
    void OnWindowClose();
    // Logs "FATAL: " and the reason, and ends the application with code 1.
    void Fatal(const std::string& reason);
    void UpdateGameOptions();
    // Rebuild the shell. Inside Update they run once the turn is over.
    void ReloadScripts();
    void ReloadAll();
    void StartProfiler();
    void PrintStatCounters();

    bool IsGamePaused() const { return paused_; }
    void SetGamePaused(bool paused) { paused_ = paused; }
    const std::string& GameFps() const { return game_fps_; }
    bool ProfilerEnabled() const { return profiler_enabled_; }
    // Writes each new rate into the frame-rate line (the bindings' writer reads FPS_LINE).
    void SetFpsLine(std::function<void(const std::string&)> line) { fps_line_ = std::move(line); }

    Game& game() { return *game_; }
    bool HasGame() const { return game_ != nullptr; }
    // Changes whenever the game object is made or dropped: what is made per game checks it.
    int game_generation() const { return game_generation_; }
    ShellHooks& hooks() { return hooks_; }
    DevicePlatform& device() { return device_; }
    std::vector<std::string> TextureFormats() const { return texture_formats_; }

private:
    void PrepareCache();
    void LogSystemProperties();
    void ChooseTextureFormats(const std::string& extensions);
    void RegisterNotificationHandlers(const std::string& os);
    void OpenFirstScreen();
    void CarryOutSwitch(const ScreenRequest& request);
    bool RunNextUpdateActions();   // false when an action failed: the turn ends
    void MeasureFrameRate();
    void PerformReload();
    void ResetModuleState();
    void LogRepeatedErrors();
    template <typename Step>
    void Guarded(Step&& step);

    platform::Host& host_;
    script::Engine& engine_;
    PlayerConfig& config_;
    ApplicationData& app_data_;
    TimerRegistry& timers_;
    ShellHooks hooks_;
    DevicePlatform device_;

    std::unique_ptr<Game> game_;
    int game_generation_ = 0;
    std::optional<ScreenRequest> pending_request_;
    bool paused_ = false;
    bool input_initialized_ = false;
    std::vector<std::string> texture_formats_;

    double fps_last_time_ = -1;   // no measure yet
    int fps_updates_ = 0;
    std::string game_fps_ = "FPS: ";
    std::function<void(const std::string&)> fps_line_;
    bool profiler_enabled_ = false;

    std::weak_ptr<AnimationScreen> errors_screen_;   // whose errors repeated_errors_ counts
    std::map<std::string, int> repeated_errors_;      // message -> repeats not logged
    bool in_update_ = false;
    enum class Reload { None, Scripts, All } reload_ = Reload::None;
};

}  // namespace vellory
