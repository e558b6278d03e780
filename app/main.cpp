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
#include "app/scripted_presses.h"

#include "core/application.h"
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

int Usage() {
    std::cerr << "usage: vellory [--seconds N] [--home DIR] [--data DIR] [--window WxH] [--dpi N] [--debug]"
                 " [--server HOST:PORT] [--press NAME@SECONDS]...\n"
                 "       [--resources URL]   the resource server and settings service (a stand-in's address)\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vellory;
    double seconds = -1;
    std::filesystem::path home = DefaultHome();
    std::filesystem::path data = VELLORY_DEFAULT_DATA;
    int window_width = 1024, window_height = 768;
    double dpi = 96;
    std::string server;   // the game server of every network, until the settings service names them
    std::vector<ScriptedPress> presses;
    std::string resources;   // the resource server and settings service; empty: the deployment's
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--seconds") {
            const char* v = value();
            if (!v) return Usage();
            char* end = nullptr;
            seconds = std::strtod(v, &end);
            if (end == v || *end || seconds < 0) return Usage();
        } else if (arg == "--home") {
            const char* v = value();
            if (!v) return Usage();
            home = v;
        } else if (arg == "--data") {
            const char* v = value();
            if (!v) return Usage();
            data = v;
        } else if (arg == "--window") {
            const char* v = value();
            if (!v || std::sscanf(v, "%dx%d", &window_width, &window_height) != 2 || window_width <= 0 ||
                window_height <= 0)
                return Usage();
        } else if (arg == "--dpi") {
            const char* v = value();
            char* end = nullptr;
            if (!v || (dpi = std::strtod(v, &end)) <= 0 || *end) return Usage();
        } else if (arg == "--server") {
            const char* v = value();
            if (!v) return Usage();
            server = v;
        } else if (arg == "--press") {
            const char* v = value();
            auto press = v ? ParseScriptedPress(v) : std::nullopt;
            if (!press) return Usage();
            presses.push_back(*press);
        } else if (arg == "--resources") {
            const char* v = value();
            if (!v || !*v) return Usage();
            resources = v;
        } else if (arg == "--debug") {
            platform::SetDebugLogging(true);
        } else {
            return Usage();
        }
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    try {
        script::Engine engine;   // first made, last gone: no Lua reference outlives it
        platform::Host::Options options;
        options.roots = {std::filesystem::absolute(home), std::filesystem::absolute(data)};
        // Headless: the window's size and density are settings.
        options.window_width = window_width;
        options.window_height = window_height;
        options.dpi_x = options.dpi_y = dpi;
        platform::Host host(options);
        platform::native::InstallTcpGameConnection(host);
        Application app(host, engine);
        Client client(app);
        client.UseResourceServer(resources);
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
        app.shell().Main();
        if (!server.empty()) client.online().social().SetServers(server, server, server);
        // After Main, so each frame's press follows that frame's update.
        ScriptedPresses scripted_presses(app, std::move(presses));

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
        Log("Exit");
        return host.ExitRequested() ? host.ExitCode() : 0;
    } catch (const std::exception& e) {
        Log("Fatal: ", e.what());
        return 1;
    }
}
