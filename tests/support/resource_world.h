// tests/support/resource_world.h: a host on the manual clock beside the stand-in resource server,
// which serves a fresh folder on a loopback port. Real sockets still need real waiting: PumpUntil
// turns the host's pump until a condition holds, within a generous bound, never a fixed sleep.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "devserver/resource_server.h"
#include "platform/host.h"
#include "tests/support/log_oracle.h"
#include "tests/support/temp_dir.h"

namespace vellory::testing {

class ResourceWorld : public ::testing::Test {
protected:
    ResourceWorld() {
        std::filesystem::create_directories(data.path());
        server = std::make_unique<devserver::ResourceServer>(ServerOptions());
        Build();
    }

    // The served folder on an ephemeral loopback port; slow bodies come in `piece` bytes after a
    // pause of `pause_ms` each.
    devserver::ResourceServerOptions ServerOptions(std::size_t piece = 1000, int pause_ms = 20) const {
        devserver::ResourceServerOptions options;
        options.root = served.path();
        options.slow_piece = piece;
        options.slow_pause_ms = pause_ms;
        return options;
    }

    // A new host (the old one goes first), on the same folders.
    void Build(platform::HttpOptions http = {2000, 2, {}}) {
        host.reset();
        platform::Host::Options options;
        options.roots = {home.path(), data.path()};
        options.clock = &clock;
        options.secrets = platform::Host::SecretsChoice::Memory;
        options.http = http;
        host = std::make_unique<platform::Host>(options);
    }

    // A file of the served folder; `name` may hold folders ("slots/a/slot.zip").
    static void WriteFile(const std::filesystem::path& path, const std::string& content) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    void Serve(const std::string& name, const std::string& content) { WriteFile(served.path() / name, content); }
    std::string Url(const std::string& name) const { return server->BaseUrl() + name; }
    // The real file behind a virtual name of a writable root.
    std::filesystem::path Real(const std::string& name) const { return host->fs().RealPath(name); }
    static std::string Read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // `n` bytes that differ from place to place, so a shifted or cut copy shows.
    static std::string Pattern(std::size_t n) {
        std::string out(n, '\0');
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
        return out;
    }

    // Time passes, then one turn of the host.
    void Step(double seconds) {
        clock.Advance(seconds);
        host->Pump();
    }

    // Pumps (the manual clock moves by `step` each turn) until `done` holds; false after
    // `bound_seconds` of real time.
    bool PumpUntil(const std::function<bool()>& done, double step = 0, double bound_seconds = 20) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(bound_seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            clock.Advance(step);
            host->Pump();
            if (!done()) host->http().Wait(10);
        }
        return true;
    }

    LogOracle log;
    TempDir home, data, served;
    platform::ManualClockSource clock;
    std::unique_ptr<devserver::ResourceServer> server;
    std::unique_ptr<platform::Host> host;
};

}  // namespace vellory::testing
