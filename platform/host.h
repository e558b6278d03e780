// platform/host.h: the host. One thread; it owns every platform service and pumps their answers
// to the upper layer, which reaches it by global function names.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/clock.h"
#include "platform/http/http.h"
#include "platform/input/keyboard.h"
#include "platform/native/channel.h"
#include "platform/native/native_part.h"
#include "platform/secure_storage.h"
#include "platform/system/system_properties.h"
#include "platform/system/window.h"
#include "platform/vfs.h"

namespace vellory::platform {

enum class LifecycleEvent { Start, Stop, Pause, Resume, Exit };

// Calls the global function `name` of the upper layer (the script engine, or a test).
using GlobalCaller = std::function<void(const std::string& name, const std::vector<HostArg>& args)>;

class Host {
public:
    enum class SecretsChoice {
        System,   // the platform's secret service when it answers, else a file under <home>/secure/
        File,     // the file under <home>/secure/ alone
        Memory,   // nothing kept (tests)
    };

    struct Options {
        FileSystemRoots roots;
        const ClockSource* clock = nullptr;   // not owned, must outlive the host; null: real time
        int window_width = 1024;
        int window_height = 768;
        double dpi_x = 96;
        double dpi_y = 96;
        int screen_width = 0;    // the screen holding the window; 0: the window's size
        int screen_height = 0;
        // Set over the machine's defaults, in order ("Operating System" = "iOS", ...).
        std::vector<std::pair<std::string, std::string>> properties;
        SecretsChoice secrets = SecretsChoice::System;
        std::string quenvar_token;          // the answer of "GetQuenvarToken#<id>"
        native::WallClock wall_clock;       // due times of local notifications; empty: system clock
        HttpOptions http;
    };

    // Throws Error when a user folder cannot be made.
    explicit Host(Options options);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    FileSystem& fs() { return *fs_; }
    const ClockSource& clock() const { return *clock_; }
    SystemProperties& properties() { return properties_; }
    Window& window() { return window_; }
    WindowRenderer& renderer() { return renderer_; }
    native::NativePart& native() { return *native_; }
    SecureStorage& secrets() { return *secrets_; }
    Http& http() { return *http_; }
    // The screen keyboard: headless unless a back end replaces it.
    Keyboards& keyboards() { return *keyboards_; }
    void SetKeyboards(std::unique_ptr<Keyboards> keyboards) { keyboards_ = std::move(keyboards); }

    // The screen-saver lock: off while something must keep the device awake.
    void SetScreenSaverEnabled(bool enabled) { screen_saver_enabled_ = enabled; }
    bool ScreenSaverEnabled() const { return screen_saver_enabled_; }

    // Idle handlers run at the end of every Pump, in the order connected. One disconnected while
    // the handlers run is not called afterwards; one connected then first runs on the next Pump.
    int ConnectIdle(std::function<void()> handler);
    void DisconnectIdle(int id);

    // Without a caller, a global call is logged (its name only) and dropped.
    void SetGlobalCaller(GlobalCaller caller);
    // Queues a call of the global `name` for the next Pump (window events, the native part).
    void PostGlobalCall(std::string name, std::vector<HostArg> args = {});

    // The global function that an event calls; an empty name unregisters it.
    void SetLifecycleHandler(LifecycleEvent event, std::string global_name);
    void PostLifecycleEvent(LifecycleEvent event);

    // One turn: the game connection reads what arrived, HTTP transfers report; then the answers, notifications, global
    // calls and lifecycle events queued before this turn are delivered in arrival order (what they
    // queue waits for the next turn); then the idle handlers run. An exception escaping a handler
    // is logged and the turn goes on.
    void Pump();

    // Real time: sleeps. Manual time: counts the request and returns at once.
    void Sleep(int milliseconds);
    int SleepCount() const { return sleep_count_; }
    std::int64_t SleptMilliseconds() const { return slept_ms_; }

    // The application loop stops once an exit is requested.
    void Exit(int code);
    bool ExitRequested() const { return exit_requested_; }
    int ExitCode() const { return exit_code_; }

    // Headless: the URL is logged and recorded.
    void OpenUrl(const std::string& url);
    const std::vector<std::string>& OpenedUrls() const { return opened_urls_; }

    std::optional<std::string> Getenv(const std::string& name) const;

private:
    struct Notification {
        std::string text;
    };
    struct GlobalCall {
        std::string name;
        std::vector<HostArg> args;
    };
    using Event = std::variant<Notification, GlobalCall, LifecycleEvent>;

    class Answers;   // the native part's way into the queue

    void Deliver(const Event& event);
    void CallGlobal(const std::string& name, const std::vector<HostArg>& args);

    std::unique_ptr<ClockSource> own_clock_;
    const ClockSource* clock_;
    std::unique_ptr<FileSystem> fs_;
    std::unique_ptr<SecureStorage> secrets_;
    SystemProperties properties_;
    Window window_;
    WindowRenderer renderer_;
    std::deque<Event> queue_;
    std::unique_ptr<Answers> answers_;
    std::unique_ptr<native::NativePart> native_;
    std::unique_ptr<Http> http_;
    std::unique_ptr<Keyboards> keyboards_ = std::make_unique<HeadlessKeyboards>();
    bool screen_saver_enabled_ = true;

    GlobalCaller caller_;
    std::map<LifecycleEvent, std::string> lifecycle_handlers_;
    std::map<int, std::function<void()>> idle_;
    int next_idle_id_ = 1;

    int sleep_count_ = 0;
    std::int64_t slept_ms_ = 0;
    bool exit_requested_ = false;
    int exit_code_ = 0;
    std::vector<std::string> opened_urls_;
};

}  // namespace vellory::platform
