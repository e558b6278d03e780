// core/application.h: the application core put together: settings and profiles, application
// data, timers and the shell, bound to one host and one script engine.
#pragma once

#include "core/application_data.h"
#include "core/player_config.h"
#include "core/shell.h"
#include "core/timers.h"

namespace vellory {
namespace platform { class Host; }
namespace script { class Engine; }

class Application {
public:
    // Binds the core's globals into the engine and routes the host's calls of global functions
    // (lifecycle handlers, native answers) to them. The engine and host must outlive it.
    Application(platform::Host& host, script::Engine& engine, ShellHooks hooks = {});
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    PlayerConfig& config() { return config_; }
    ApplicationData& app_data() { return app_data_; }
    TimerRegistry& timers() { return timers_; }
    Shell& shell() { return shell_; }
    platform::Host& host() { return host_; }
    script::Engine& engine() { return engine_; }

private:
    platform::Host& host_;
    script::Engine& engine_;
    PlayerConfig config_;
    ApplicationData app_data_;
    TimerRegistry timers_;
    Shell shell_;
};

// Every global of core/ that Lua sees (core/lua_bindings.cpp).
void BindCore(script::Engine& engine, Application& app);

}  // namespace vellory
