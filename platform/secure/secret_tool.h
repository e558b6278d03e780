// platform/secure/secret_tool.h: the desktop secret service reached through the `secret-tool`
// command. The factory in platform/secure/secure_storage.cpp decides whether to use it.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/secure_storage.h"

namespace vellory::platform::detail {

struct ProcessResult {
    bool finished = false;   // false: could not start, or killed at the time limit
    int exit_code = -1;
    std::string out;
};

// Runs `argv[0]` (a path) with `argv`, no shell, feeding `input` on stdin and collecting stdout;
// stderr is dropped. The child is killed once `limit` has passed.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input,
                         std::chrono::milliseconds limit);

// The first executable called `program` on PATH, or nullopt.
std::optional<std::filesystem::path> FindOnPath(const std::string& program);

// Secrets under the attributes application=vellory, key=<key>. The value travels on stdin only.
// Returns nullptr unless the service stores, returns and clears a probe value.
std::unique_ptr<SecureStorage> CreateSecretToolStorage(const std::filesystem::path& program);

}  // namespace vellory::platform::detail
