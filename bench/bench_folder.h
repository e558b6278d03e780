// bench/bench_folder.h: the data folder a benchmark runs in, and a quiet host over it.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "platform/clock.h"
#include "platform/host.h"
#include "platform/log.h"

namespace vellory::bench {

// A fresh folder under the system's temporary one with "home" and "data" below it, removed at the end.
class BenchFolder {
public:
    explicit BenchFolder(const std::string& prefix) {
        std::random_device entropy;
        root_ = std::filesystem::temp_directory_path() / (prefix + std::to_string(entropy()));
        std::filesystem::create_directories(root_ / "home");
        std::filesystem::create_directories(root_ / "data");
    }
    ~BenchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    const std::filesystem::path& root() const { return root_; }

    // A file of the data folder.
    void Write(const std::string& name, const std::string& text) const {
        const std::filesystem::path path = root_ / "data" / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    // A host's options over the folder on `clock`, secrets in memory. The log goes silent: the
    // measured loops would log on every turn.
    platform::Host::Options QuietHostOptions(platform::ManualClockSource& clock) const {
        platform::SetLogSink([](const std::string&) {});
        platform::Host::Options options;
        options.roots = {root_ / "home", root_ / "data"};
        options.clock = &clock;
        options.secrets = platform::Host::SecretsChoice::Memory;
        return options;
    }

private:
    std::filesystem::path root_;
};

}  // namespace vellory::bench
