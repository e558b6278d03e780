// platform/system/system_properties.h: the host's system properties and the main window.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vellory::platform {

class FileSystem;

// An ordered list of (name, value): the shell walks it by index and logs it in that order.
// Setting a new name appends it; setting a known name keeps its place.
class SystemProperties {
public:
    std::size_t Count() const { return entries_.size(); }
    const std::string& Name(std::size_t index) const { return entries_.at(index).first; }
    const std::string& Value(std::size_t index) const { return entries_.at(index).second; }

    std::optional<std::string> Get(const std::string& name) const;
    bool Has(const std::string& name) const { return Get(name).has_value(); }
    void Set(const std::string& name, const std::string& value);
    bool Remove(const std::string& name);

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

// The defaults of this machine, in their walking order: "Operating System", "UUID", "Language",
// "Manufacturer", "Device", "CellularOnlyInternet", "ApplicationIconBadgeNumber",
// "GlDevice00.Extensions" (empty: headless has no GL). The UUID, the guest account's credential on
// a desktop, is made once and kept in "device_uuid.txt" of `secret_folder` (beside the secrets
// file, outside every root of the file system).
void FillDefaultSystemProperties(SystemProperties& properties, FileSystem& fs, const std::filesystem::path& secret_folder);

// An id made once and kept in the file `name` of the file system (a writable root); the file is
// made anew when it is missing or empty.
std::string ReadOrCreateStableId(FileSystem& fs, const std::string& name);

// An id kept in the real file `file`, readable by its user alone (mode 0600, folders 0700). When
// the file is missing or empty, the id of the virtual file `old_name` moves into it (the old file
// is removed), else a new one is made.
std::string ReadOrCreateSecretId(const std::filesystem::path& file, FileSystem& fs, const std::string& old_name);

}  // namespace vellory::platform
