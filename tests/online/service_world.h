// tests/online/service_world.h: a host on the manual clock over fresh folders, for the tests of
// the outside services (store, push, VK, Facebook) whose stand-ins answer over loopback HTTP.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "platform/host.h"
#include "tests/support/log_oracle.h"
#include "tests/support/temp_dir.h"

namespace vellory::testing {

class ServiceWorld : public ::testing::Test {
protected:
    ServiceWorld() {
        std::filesystem::create_directories(data.path());
        BuildHost();
    }
    // A new host on the same folders (the old one goes first).
    void BuildHost() {
        host.reset();
        platform::Host::Options options;
        options.roots = {home.path(), data.path()};
        options.clock = &clock;
        options.secrets = platform::Host::SecretsChoice::Memory;
        options.http = {2000, 2, {}};
        host = std::make_unique<platform::Host>(options);
    }
    // Pumps the host until no HTTP transfer runs (bounded in real time).
    void PumpHttp() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            host->Pump();
            host->http().Wait(5);
            host->Pump();
        } while (host->http().Running() > 0 && std::chrono::steady_clock::now() < end);
    }

    LogOracle log;
    TempDir home, data;
    platform::ManualClockSource clock;
    std::unique_ptr<platform::Host> host;
};

}  // namespace vellory::testing
