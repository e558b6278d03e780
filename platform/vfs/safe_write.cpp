// platform/vfs/safe_write.cpp: temporary file, fsync, rename. Header: platform/vfs/safe_write.h.
#include "platform/vfs/safe_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/log.h"

namespace vellory::platform::detail {
namespace {

namespace fs = std::filesystem;

// TempFile spells this mark out again when it builds a name, so the two must change together or
// the sweep stops recognising what a dead process left.
constexpr std::string_view kTempMark = ".tmp-";
constexpr std::size_t kSuffixLength = 12;

// "." + target name + ".tmp-" + the suffix: the only names TempFile makes.
bool IsTemporaryName(const std::string& name) {
    // The shortest name is 19 characters: the dot, one character of target name, five of mark and
    // twelve of suffix. Refusing shorter ones here also keeps the unsigned subtraction below from
    // wrapping.
    if (name.size() < 1 + 1 + kTempMark.size() + kSuffixLength || name[0] != '.') return false;
    // Counted from the end, since the target name may hold the mark itself. For
    // ".a.tmp-0123456789ab" the size is 19, so the mark is looked for at 19 - 12 - 5 = 2.
    const std::size_t mark = name.size() - kSuffixLength - kTempMark.size();
    if (name.compare(mark, kTempMark.size(), kTempMark) != 0) return false;
    return name.find_first_not_of("0123456789abcdef", mark + kTempMark.size()) == std::string::npos;
}

// Takes the low four bits of one 64-bit draw per character, lowest first, so twelve characters use
// 48 bits. The generator is seeded once, at the first call.
std::string RandomSuffix() {
    static std::mt19937_64 rng{std::random_device{}()};
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    auto v = rng();
    for (std::size_t i = 0; i < kSuffixLength; ++i, v >>= 4) out.push_back(kHex[v & 15]);
    return out;
}

// Owns the temporary file until the rename commits it; removes it on every other way out,
// including an exception from the test hook.
class TempFile {
public:
    TempFile(const fs::path& target, mode_t mode, std::string_view display_name) {
        for (int attempt = 0; attempt < 16; ++attempt) {
            // The temporary file sits in the target's own folder because rename can't move a file
            // to another file system.
            path_ = target.parent_path() / ("." + target.filename().string() + ".tmp-" + RandomSuffix());
            // O_EXCL turns a name already in use into EEXIST instead of opening that file, and
            // EEXIST alone earns another suffix. Other errors end the loop at once.
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd_ >= 0 || errno != EEXIST) break;
        }
        if (fd_ < 0) Fail("Can't write file '%.*s': %s", int(display_name.size()), display_name.data(), std::strerror(errno));
    }
    // An open descriptor here means the write was given up before Close. Without Commit the name
    // is unlinked too, which covers a failed rename.
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!committed_) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }
    const fs::path& path() const { return path_; }
    // Closes the descriptor, reporting a late write error.
    int Close() {
        int rc = ::close(fd_);
        // Forgotten even when close reports an error, so the destructor can't close a number the
        // system may have handed out again.
        fd_ = -1;
        return rc;
    }
    void Commit() { committed_ = true; }

private:
    fs::path path_;
    int fd_ = -1;
    bool committed_ = false;
};

[[noreturn]] void FailWrite(std::string_view name, const char* reason) {
    Fail("Can't write file '%.*s': %s", int(name.size()), name.data(), reason);
}

}  // namespace

int SweepStaleTemporaryFiles(const fs::path& folder) {
    int removed = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
    // An error from the walk ends the sweep with the count so far, and a folder that can't be
    // opened at the start gives 0. A file that can't be removed is passed over and not counted.
    for (; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec) || !IsTemporaryName(it->path().filename().string())) continue;
        std::error_code remove_ec;
        if (fs::remove(it->path(), remove_ec)) {
            ++removed;
            Log("Removed stale temporary file '", it->path().string(), "'");
        }
    }
    return removed;
}

void CreateFolders(const fs::path& folder, mode_t mode, std::string_view display_name) {
    if (folder.empty()) return;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return;
        Fail("Can't create folder '%.*s': a file is in the way", int(display_name.size()), display_name.data());
    }
    // Parents come first: for "a/b/c" with just "a" present, the calls go up to "a", then make
    // "a/b" and "a/b/c" on the way back. An empty parent, as "a" has, ends the climb as well.
    CreateFolders(folder.parent_path(), mode, display_name);
    // EEXIST is accepted because another process may have made the folder since the stat.
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST)
        Fail("Can't create folder '%.*s': %s", int(display_name.size()), display_name.data(), std::strerror(errno));
}

void WriteFileAtomically(const fs::path& target, std::string_view content, std::string_view display_name,
                         const SafeWriteOptions& options) {
    CreateFolders(target.parent_path(), options.folder_mode, display_name);

    mode_t mode = options.mode.value_or(0666);
    TempFile temp(target, mode, display_name);
    // The bits are settled on the descriptor before any content is written. A requested mode that
    // can't be set fails the write, while copying the bits of an existing target is best effort.
    if (options.mode) {
        // The umask may only narrow the bits; set them exactly so a secret file is never wider.
        if (::fchmod(temp.fd(), *options.mode) != 0) FailWrite(display_name, std::strerror(errno));
    } else if (struct stat st {}; ::stat(target.c_str(), &st) == 0) {
        ::fchmod(temp.fd(), st.st_mode & 07777);
    }

    const char* p = content.data();
    size_t left = content.size();
    // One write may take less than it was given: of 10 bytes it may take 4, and the next round
    // offers the other 6. Empty content skips the loop and leaves an empty file.
    while (left > 0) {
        ssize_t n = ::write(temp.fd(), p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            FailWrite(display_name, std::strerror(errno));
        }
        p += n;
        left -= size_t(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // a file with missing content.
    if (::fsync(temp.fd()) != 0) FailWrite(display_name, std::strerror(errno));
    // Closed before the rename because some file systems report a failed write just at close, and
    // at this point the old target can still be kept.
    if (temp.Close() != 0) FailWrite(display_name, std::strerror(errno));

    if (options.before_rename) options.before_rename();

    if (::rename(temp.path().c_str(), target.c_str()) != 0) FailWrite(display_name, std::strerror(errno));
    // Must follow the successful rename: earlier, a failure would leave the temporary file behind.
    temp.Commit();

    // The rename itself is durable only once the folder is synced; the data is safe either way.
    int dir = ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failing to open or sync the folder isn't reported, since the target already holds the new
    // content.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace vellory::platform::detail
