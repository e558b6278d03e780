// platform/vfs.h: the virtual file system: roots mapped to real folders, search paths, zip mounts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vellory::platform {

// Virtual names:
//   "/profile/..."          -> <home>/profile/...
//   "/system/appdata/..."   -> <home>/appdata/...
//   "/system/temp/..."      -> <home>/temp/...
//   a mount point ("/lobby/...") -> the entries of the zip mounted there (read only)
//   any other relative name ("data/game.xml", "game.xml") -> the first search path that holds it,
//   where "." (always first by default) is the shipped data folder.
// A name that leaves its root ("..", an absolute name inside a pack) is refused with Error.
struct FileSystemRoots {
    std::filesystem::path home;   // user folders live below it
    std::filesystem::path data;   // the shipped data folder
};

class FileSystem {
public:
    explicit FileSystem(FileSystemRoots roots);
    ~FileSystem();
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    // Search paths, in order. A path is a virtual folder ("." is the shipped data,
    // "/lobby" a mount point, "locales/de-DE" a folder below the shipped data or a mount).
    void AddSearchPath(const std::string& path);
    void RemoveSearchPath(const std::string& path);
    void RemoveAllSearchPaths();
    const std::vector<std::string>& SearchPaths() const;

    bool Exists(const std::string& name) const;          // file or folder
    bool IsFolder(const std::string& name) const;
    // Whole-file text reads and writes. ReadFile throws Error "Can't open file '%s'".
    // `found_as`, when given, receives the virtual name the file was read under (as Resolve names it).
    std::string ReadFile(const std::string& name, std::string* found_as = nullptr) const;
    std::optional<std::string> TryReadFile(const std::string& name, std::string* found_as = nullptr) const;
    // Writes go to the writable roots only; parents are created. Throws Error on failure.
    void WriteFile(const std::string& name, const std::string& content);
    // Write a temporary file beside the target, flush, rename over the target.
    void WriteFileSafely(const std::string& name, const std::string& content);
    bool Remove(const std::string& name);                // file or folder, recursive
    void CreateFolder(const std::string& name);          // with parents
    std::uint64_t FreeSpace(const std::string& folder) const;
    // A named text attribute on a writable file or folder, kept by the host's file system
    // (backup exclusion marks and the like). Throws Error where the host refuses it.
    void SetAttribute(const std::string& name, const std::string& attribute, const std::string& value);
    std::optional<std::string> GetAttribute(const std::string& name, const std::string& attribute) const;
    std::vector<std::string> List(const std::string& folder) const;

    // The real path of a name in a writable root or the shipped data (no packs). Throws Error.
    std::filesystem::path RealPath(const std::string& name) const;
    // Which search path or root supplies a name: the virtual name found, or nullopt.
    std::optional<std::string> Resolve(const std::string& name) const;

    // Mounting a zip pack read-only at a mount point ("/lobby"). Throws Error for a missing
    // or broken zip, or one whose entry names leave the pack.
    void Mount(const std::string& zip_name, const std::string& mount_point);
    bool Unmount(const std::string& mount_point);
    bool IsMounted(const std::string& mount_point) const;

    // Hook for tests: called between writing the temporary file and the rename.
    void SetBeforeRenameHookForTesting(std::function<void(const std::string& name)> hook);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vellory::platform
