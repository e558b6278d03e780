// tests/screens/delivery_world.h: the running core with the screens module over a shipped-data
// copy the test may add files to, beside the stand-in resource server on a loopback port. Real
// sockets need real waiting: PumpUntil turns the host until a condition holds, within a bound.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "core/settings/application_data.h"
#include "core/settings/constants.h"
#include "devserver/resource_server.h"
#include "platform/vfs.h"
#include "screens/module.h"
#include "tests/support/core_world.h"
#include "tests/support/zip_folder.h"

namespace vellory::testing {

class DeliveryWorld : public CoreWorld {
protected:
    void SetUp() override {
        std::filesystem::copy(std::string(VELLORY_FIXTURES) + "/core/shell", shipped.path(),
                              std::filesystem::copy_options::recursive);
        devserver::ResourceServerOptions options;
        options.root = served.path();
        options.slow_piece = 2000;
        options.slow_pause_ms = 5;
        server = std::make_unique<devserver::ResourceServer>(options);
        Start();
    }
    void TearDown() override {
        module.reset();
        TearDownWorld();
    }

    // A fresh run over the same home: host, core, Main and the screens module.
    void Start() {
        module.reset();
        platform::Host::Options options = HostOptions();
        options.roots = {home.path(), shipped.path()};
        Build(options);
        app->shell().Main();
        Step();
        log.Clear();
        app->app_data().Set(OS_TYPE, script::Value("Android"));
        module = std::make_unique<screens::ScreensModule>(*app);
        screens::ResourceServers servers;
        servers.dev = servers.qa = servers.live = server->BaseUrl();
        servers.settings_host = server->BaseUrl().substr(0, server->BaseUrl().size() - 1);
        module->SetResourceServers(servers);
    }

    // A fixture pack folder (below tests/fixtures/packs) zipped to a file of the served folder.
    void ServePack(const std::string& fixture, const std::string& name) {
        ZipFolder(std::string(VELLORY_FIXTURES) + "/packs/" + fixture, served.path() / name);
    }
    void Serve(const std::string& name, const std::string& content) {
        std::filesystem::create_directories((served.path() / name).parent_path());
        std::ofstream(served.path() / name, std::ios::binary | std::ios::trunc) << content;
    }
    static std::string ReadReal(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    bool PumpUntil(const std::function<bool()>& done, double step = 0.02, double bound_seconds = 20) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(bound_seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Step(step);
            if (!done()) host->http().Wait(10);
        }
        return true;
    }

    screens::DownloadsManager& downloads() { return module->GetDownloadsManager(); }
    platform::FileSystem& fs() { return host->fs(); }
    std::string Platform() { return app->shell().device().GetPlatform(); }
    std::string Format() { return app->shell().TextureFormats().front(); }

    TempDir shipped, served;
    std::unique_ptr<devserver::ResourceServer> server;
    std::unique_ptr<screens::ScreensModule> module;
};

}  // namespace vellory::testing
