// platform/secure_storage.h: protected storage for credentials, keyed by text.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vellory::platform {

// The platform's secret service where one answers, else a file that only its user can read
// (mode 0600, outside the profile folder). Values never reach the log.
class SecureStorage {
public:
    virtual ~SecureStorage() = default;
    virtual std::optional<std::string> Get(const std::string& key) = 0;
    virtual void Set(const std::string& key, const std::string& value) = 0;
    virtual void Remove(const std::string& key) = 0;
};

// Picks the secret service when it answers, else the file `fallback_file`.
std::unique_ptr<SecureStorage> CreateSecureStorage(const std::filesystem::path& fallback_file);
// The file store alone (tests, headless runs).
std::unique_ptr<SecureStorage> CreateFileSecureStorage(const std::filesystem::path& file);
// In memory only (tests).
std::unique_ptr<SecureStorage> CreateMemorySecureStorage();

}  // namespace vellory::platform
