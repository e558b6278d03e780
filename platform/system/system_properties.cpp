// platform/system/system_properties.cpp: property list, machine defaults, stable ids.
#include "platform/system/system_properties.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/error.h"
#include "platform/log.h"
#include "platform/system/environment.h"
#include "platform/vfs.h"
#include "platform/vfs/safe_write.h"

namespace vellory::platform {
namespace {

// Fills the property list with the machine's defaults and keeps ids that must survive a restart.
// FillDefaultSystemProperties draws on the kernel, the locale, the firmware files and
// ReadOrCreateSecretId. Both id functions trim what they read and take a blank file for a missing
// one. They store an id with a newline, which the trimming takes off at the next read.
std::string Trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    // For " ab\n" the first kept index is 1 and the last is 2, so the length is 2 - 1 + 1 = 2.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The firmware's description of the machine, where the kernel exposes it.
std::string ReadDmi(const char* field, const std::string& fallback) {
    std::ifstream in(std::string("/sys/class/dmi/id/") + field);
    std::string line;
    // A missing file, a failed read and a blank first line all end in the fallback.
    if (in && std::getline(in, line) && !Trim(line).empty()) return Trim(line);
    return fallback;
}

}  // namespace

std::optional<std::string> SystemProperties::Get(const std::string& name) const {
    for (const auto& [n, v] : entries_)
        if (n == name) return v;
    return std::nullopt;
}

void SystemProperties::Set(const std::string& name, const std::string& value) {
    for (auto& entry : entries_)
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    entries_.emplace_back(name, value);
}

bool SystemProperties::Remove(const std::string& name) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->first == name) {
            // Erasing invalidates the iterator, so the loop must end here; Set keeps names unique,
            // so one removal is enough.
            entries_.erase(it);
            return true;
        }
    return false;
}

std::string ReadOrCreateStableId(FileSystem& fs, const std::string& name) {
    if (auto stored = fs.TryReadFile(name)) {
        std::string id = Trim(*stored);
        if (!id.empty()) return id;
    }
    std::string id = RandomId();
    // A failed write throws, so the caller never gets an id that wasn't stored.
    fs.WriteFileSafely(name, id + "\n");
    return id;
}

std::string ReadOrCreateSecretId(const std::filesystem::path& file, FileSystem& fs, const std::string& old_name) {
    constexpr mode_t kFileMode = 0600;
    const std::string display = file.string();
    detail::SafeWriteOptions options;
    options.mode = kFileMode;
    options.folder_mode = 0700;
    if (std::ifstream in{file, std::ios::binary}) {
        std::ostringstream text;
        text << in.rdbuf();
        if (std::string id = Trim(text.str()); !id.empty()) {
            struct stat st {};
            // A file found with mode 0644, say, is narrowed to 0600 before its id is returned; if
            // chmod fails, the call ends in an error instead.
            if (::stat(file.c_str(), &st) == 0 && (st.st_mode & 0777) != kFileMode && ::chmod(file.c_str(), kFileMode) != 0)
                Fail("Can't protect file '%s'", display.c_str());
            return id;
        }
    }
    // An id kept by an older version where packs could name it moves here, and the old file goes.
    std::string id;
    if (auto stored = fs.TryReadFile(old_name)) id = Trim(*stored);
    if (id.empty()) id = RandomId();
    // The new file must be complete before the old one goes: a stop between the two steps leaves
    // the id in both, and the next call finds it here. The reverse order could lose it.
    detail::WriteFileAtomically(file, id + "\n", display, options);
    fs.Remove(old_name);
    return id;
}

void FillDefaultSystemProperties(SystemProperties& properties, FileSystem& fs, const std::filesystem::path& secret_folder) {
    properties.Set("Operating System", SystemName());
    // No room to keep a new id must not stop the start: without "UUID" the login looks for its id
    // where it can and says so when it has none.
    try {
        // Set runs only once the id has been returned, so a failure adds no "UUID" entry at all
        // rather than an empty one.
        properties.Set("UUID", ReadOrCreateSecretId(secret_folder / "device_uuid.txt", fs, "/system/appdata/device_uuid.txt"));
    } catch (const std::exception& e) {
        Log("The device id can't be kept, going on without it: ", e.what());
    }
    properties.Set("Language", SystemLanguage());
    properties.Set("Manufacturer", ReadDmi("sys_vendor", "Unknown"));
    properties.Set("Device", ReadDmi("product_name", "Unknown"));
    properties.Set("CellularOnlyInternet", "false");
    properties.Set("ApplicationIconBadgeNumber", "0");
    // An empty value still counts as present: Has returns true for this name.
    properties.Set("GlDevice00.Extensions", "");
}

}  // namespace vellory::platform
