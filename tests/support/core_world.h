// tests/support/core_world.h: the minimal world of core tests: a host on the manual clock over a
// fresh home folder and a fixture data folder, one engine, and the application core.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/application.h"
#include "platform/host.h"
#include "script/engine.h"
#include "tests/support/log_oracle.h"
#include "tests/support/temp_dir.h"

namespace vellory::testing {

class CoreWorld : public ::testing::Test {
protected:
    // A world still standing closes Lua first, so finalizers scripts left run while it lives.
    ~CoreWorld() override {
        if (app) engine.Close();
    }
    // Options for a host over `fixture` (below tests/fixtures) with secrets kept in memory.
    platform::Host::Options HostOptions(const std::string& fixture = "core/shell") {
        platform::Host::Options options;
        options.roots = {home.path(), std::string(VELLORY_FIXTURES) + "/" + fixture};
        options.clock = &clock;
        options.secrets = platform::Host::SecretsChoice::Memory;
        return options;
    }
    // Options for a host over the data the client ships with.
    platform::Host::Options ShippedDataOptions() {
        platform::Host::Options options = HostOptions();
        options.roots = {home.path(), VELLORY_SOURCE_DATA};
        return options;
    }
    void Build(const platform::Host::Options& options, ShellHooks hooks = {}) {
        app.reset();
        host = std::make_unique<platform::Host>(options);
        app = std::make_unique<Application>(*host, engine, std::move(hooks));
    }
    void TearDownWorld() {
        app.reset();
        host.reset();
    }
    // Time passes, then one turn of the host.
    void Step(double seconds = 0.1) {
        clock.Advance(seconds);
        host->Pump();
    }
    // The current screen's name; "" without one.
    std::string CurrentScreenName() {
        const auto& screen = app->shell().game().current_screen;
        return screen ? screen->name : "";
    }
    // Asks scripts for the screen `name` and gives the switch up to three seconds.
    void SwitchToScreen(const std::string& name) {
        engine.RunString("SetCurrentScreen('" + name + "')", "=to " + name);
        for (int i = 0; i < 60 && CurrentScreenName() != name; ++i) Step(0.05);
    }
    // The built world started, on the shipped lobby (the caller asserts it got there).
    void StartOnLobby() {
        app->shell().Main();
        SwitchToScreen("lobby");
    }

    LogOracle log;
    TempDir home;
    platform::ManualClockSource clock;
    script::Engine engine;
    std::unique_ptr<platform::Host> host;
    std::unique_ptr<Application> app;
};

}  // namespace vellory::testing
