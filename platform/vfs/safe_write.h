// platform/vfs/safe_write.h: replacing a real file whole or not at all. Used by FileSystem and
// the secure-storage file; the virtual names live in platform/vfs.h.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace vellory::platform::detail {

struct SafeWriteOptions {
    // Permission bits of the new file. Without them an existing target keeps its bits and a new
    // one gets 0666 less the umask.
    std::optional<mode_t> mode;
    // Mode of folders created on the way (less the umask).
    mode_t folder_mode = 0777;
    // Runs after the temporary file is written and synced, before the rename; may throw.
    std::function<void()> before_rename;
};

// Writes `content` to a temporary file beside `target`, syncs it, renames it over `target` and
// syncs the folder. On any failure the old file is untouched, the temporary file is gone, and
// Error "Can't write file '<display_name>': <reason>" is thrown (an exception from
// before_rename passes through unchanged).
void WriteFileAtomically(const std::filesystem::path& target, std::string_view content,
                         std::string_view display_name, const SafeWriteOptions& options = {});

// Removes the temporary files that safe writes below `folder` left behind when the process died
// between writing and renaming; the files they were to replace are whole. Returns how many went.
// Call it at start, before anything writes: a write in progress has a temporary file too.
int SweepStaleTemporaryFiles(const std::filesystem::path& folder);

// Creates `folder` and its missing parents with `mode` (less the umask). Throws Error naming
// display_name.
void CreateFolders(const std::filesystem::path& folder, mode_t mode, std::string_view display_name);

}  // namespace vellory::platform::detail
