// tests/support/temp_dir.h: a fresh folder per test, removed afterwards.
#pragma once

#include <filesystem>
#include <random>
#include <string>

namespace vellory::testing {

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        // Two random draws keep the folders of tests running side by side apart;
        // create_directories would accept an existing folder without complaint.
        path_ = std::filesystem::temp_directory_path() / ("vellory-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace vellory::testing
