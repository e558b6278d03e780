// platform/vfs/zip_pack.h: one zip pack opened read-only, its entry table checked at open.
// FileSystem (platform/vfs/file_system.cpp) mounts these.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

typedef struct zip zip_t;

namespace vellory::platform::detail {

class ZipPack {
public:
    // The largest entry a pack may hold; a larger declared size fails before anything is read.
    static constexpr unsigned long long kMaxEntryBytes = 256ull << 20;

    // Throws Error "Can't mount pack '<display_name>': ..." for a missing or broken zip, or one
    // with an entry whose name is absolute or has a ".." segment.
    ZipPack(const std::filesystem::path& file, const std::string& display_name);
    ~ZipPack();
    ZipPack(const ZipPack&) = delete;
    ZipPack& operator=(const ZipPack&) = delete;

    // Entry paths are normalised: "a/b.xml", folders without the trailing "/"; "" is the pack root.
    bool HasFile(const std::string& entry) const { return files_.count(entry) != 0; }
    bool HasFolder(const std::string& entry) const { return entry.empty() || folders_.count(entry) != 0; }
    // Throws Error "Can't open file '<display_name>'" (display_name is the virtual name), and
    // "Can't read file ..." for a broken entry: too large, shorter or longer than it says, or a
    // bad checksum.
    std::string Read(const std::string& entry, const std::string& display_name) const;
    // Names directly inside a folder, sorted.
    std::vector<std::string> List(const std::string& folder) const;

private:
    zip_t* zip_ = nullptr;
    std::map<std::string, unsigned long long> files_;   // entry -> index
    std::set<std::string> folders_;                      // every folder, implied or stored
};

}  // namespace vellory::platform::detail
