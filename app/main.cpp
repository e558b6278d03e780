// app/main.cpp: the vellory executable: builds the host on the real clock, calls Main, pumps
// until exit, an interrupt or the end of --seconds; --press NAME@SECONDS presses a sprite then.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app/client.h"
#include "app/command_line.h"
#include "app/scripted_presses.h"

#include "core/application.h"
#include "online/connection.h"
#include "online/social_manager.h"
#include "platform/native/tcp_connection.h"
#include "platform/host.h"
#include "platform/log.h"
#include "script/engine.h"

#ifndef VELLORY_DEFAULT_DATA
#define VELLORY_DEFAULT_DATA "data"
#endif

namespace {

std::atomic<bool> g_interrupted{false};

void OnSignal(int) { g_interrupted = true; }

std::filesystem::path DefaultHome() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "vellory";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "vellory";
    return std::filesystem::current_path() / ".vellory";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vellory;
    CommandLine defaults;
    defaults.home = DefaultHome();
    defaults.data = VELLORY_DEFAULT_DATA;
    CommandLineResult parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), defaults);
    if (!parsed.options) {
        (parsed.exit_code == 0 ? std::cout : std::cerr) << parsed.message;
        return parsed.exit_code;
    }
    const CommandLine& o = *parsed.options;
    if (o.debug) platform::SetDebugLogging(true);
    // Checked before the host makes the user folders: a wrong --data leaves the home untouched.
    std::error_code ec;
    if (!std::filesystem::is_directory(o.data, ec)) {
        std::cerr << "vellory: the data folder '" << std::filesystem::absolute(o.data).string()
                  << "' does not exist (--data DIR names the shipped data)\n";
        return 2;
    }
    const double seconds = o.seconds;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    try {
        script::Engine engine;   // first made, last gone: no Lua reference outlives it
        platform::Host::Options options;
        options.roots = {std::filesystem::absolute(o.home), std::filesystem::absolute(o.data)};
        // Headless: the window's size and density are settings.
        options.window_width = o.window_width;
        options.window_height = o.window_height;
        options.dpi_x = options.dpi_y = o.dpi;
        platform::Host host(options);
        platform::native::InstallTcpGameConnection(host);
        Application app(host, engine);
        Client client(app);
        client.UseResourceServer(o.resources);
        // Lua closes, running the finalizers that scripts left, while everything they reach lives.
        struct CloseLuaFirst {
            script::Engine& engine;
            ~CloseLuaFirst() {
                engine.SetInterrupt(nullptr);
                engine.Close();
            }
        } close_lua_first{engine};

        // A signal or the end of the run also stops a script that is running then.
        const double end = seconds >= 0 ? host.clock().Now() + seconds : -1;
        auto over = [&] { return g_interrupted || (end >= 0 && host.clock().Now() >= end); };
        engine.SetInterrupt(over);
        if (!o.environment.empty()) client.online().connection().SetVornPort(o.environment);
        app.shell().Main();
        if (!o.server.empty()) client.online().social().SetServers(o.server, o.server, o.server);
        // After Main, so each frame's press follows that frame's update.
        ScriptedPresses scripted_presses(app, o.presses);

        while (!host.ExitRequested() && !over()) {
            host.Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        // The exit handlers run to their end.
        engine.SetInterrupt(nullptr);
        if (!host.ExitRequested()) {
            host.PostLifecycleEvent(platform::LifecycleEvent::Exit);
            host.Pump();
        }
        Log(client.RunStatus());
        Log("Exit");
        return host.ExitRequested() ? host.ExitCode() : 0;
    } catch (const std::exception& e) {
        Log("Fatal: ", e.what());
        return 1;
    }
}
