// platform/secure/secure_storage.cpp: the memory store, the file store and the choice between
// them and the secret service. Header: platform/secure_storage.h.
//
// The file store keeps one JSON object of text values. It is read on every call and rewritten
// whole through the safe write, so a crash leaves either the old or the new file, and two
// stores on the same file never lose each other's keys. Values never reach the log, nor do
// parser messages about the file (they can quote its text).
#include "platform/secure_storage.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/error.h"
#include "platform/log.h"
#include "platform/secure/secret_tool.h"
#include "platform/vfs/safe_write.h"

namespace vellory::platform {
namespace {

namespace fs = std::filesystem;
constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

class MemoryStorage : public SecureStorage {
public:
    std::optional<std::string> Get(const std::string& key) override {
        auto it = values_.find(key);
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }
    void Set(const std::string& key, const std::string& value) override { values_[key] = value; }
    void Remove(const std::string& key) override { values_.erase(key); }

private:
    std::map<std::string, std::string> values_;
};

class FileStorage : public SecureStorage {
public:
    explicit FileStorage(fs::path file) : file_(std::move(file)) {}

    std::optional<std::string> Get(const std::string& key) override {
        auto values = Load();
        auto it = values.find(key);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }

    void Set(const std::string& key, const std::string& value) override {
        auto values = Load();
        values[key] = value;
        Save(values);
    }

    void Remove(const std::string& key) override {
        auto values = Load();
        if (values.erase(key) > 0) Save(values);
    }

private:
    std::map<std::string, std::string> Load() {
        std::map<std::string, std::string> values;
        std::ifstream in(file_, std::ios::binary);
        if (!in) return values;
        TightenMode();
        std::ostringstream text;
        text << in.rdbuf();
        auto json = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
        if (!json.is_object()) {
            // Unreadable: start empty, and the next Set replaces the file.
            Log("Can't read secure storage file '", file_.string(), "'; starting empty");
            return values;
        }
        for (const auto& [key, value] : json.items())
            if (value.is_string()) values[key] = value.get<std::string>();
        return values;
    }

    void Save(const std::map<std::string, std::string>& values) {
        nlohmann::json json = nlohmann::json::object();
        for (const auto& [key, value] : values) json[key] = value;
        std::string text;
        try {
            text = json.dump(1, '\t');
        } catch (const nlohmann::json::type_error&) {
            Fail("Can't write secure storage file '%s': a value is not UTF-8 text", file_.c_str());
        }
        detail::SafeWriteOptions options;
        options.mode = kFileMode;
        options.folder_mode = kFolderMode;
        detail::WriteFileAtomically(file_, text, file_.string(), options);
        TightenMode();
    }

    // The file must stay readable by its user alone, whoever touched it in between.
    void TightenMode() {
        struct stat st {};
        if (::stat(file_.c_str(), &st) != 0 || (st.st_mode & 0777) == kFileMode) return;
        if (::chmod(file_.c_str(), kFileMode) != 0)
            Fail("Can't protect secure storage file '%s'", file_.c_str());
    }

    fs::path file_;
};

}  // namespace

std::unique_ptr<SecureStorage> CreateMemorySecureStorage() { return std::make_unique<MemoryStorage>(); }

std::unique_ptr<SecureStorage> CreateFileSecureStorage(const fs::path& file) { return std::make_unique<FileStorage>(file); }

std::unique_ptr<SecureStorage> CreateSecureStorage(const fs::path& fallback_file) {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus && *bus) {
        if (auto program = detail::FindOnPath("secret-tool")) {
            if (auto storage = detail::CreateSecretToolStorage(*program)) {
                Log("Secure storage: secret service");
                return storage;
            }
        }
    }
    Log("Secure storage: file '", fallback_file.string(), "'");
    return CreateFileSecureStorage(fallback_file);
}

}  // namespace vellory::platform
