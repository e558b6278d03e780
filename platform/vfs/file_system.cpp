// platform/vfs/file_system.cpp: virtual names to real folders and zip packs. Header: platform/vfs.h.
//
// A name is split into segments once ("." and empty segments dropped, ".." refused) and then
// located in one of three places: a writable root under home, the shipped data folder, or a
// mounted pack. Relative names go through the search paths; "./x" names the shipped data
// directly (that is what Resolve returns for it, so a resolved name reads back the same file).
#include "platform/vfs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/error.h"
#include "platform/vfs/safe_write.h"
#include "platform/vfs/zip_pack.h"

namespace vellory::platform {
namespace {

namespace fs = std::filesystem;
using Segments = std::vector<std::string>;

struct ParsedName {
    bool absolute = false;
    Segments segments;
};

ParsedName ParseName(const std::string& name) {
    ParsedName out;
    out.absolute = !name.empty() && name[0] == '/';
    if (name.find('\0') != std::string::npos) Fail("File name '%s' is not valid", name.c_str());
    size_t i = 0;
    while (i <= name.size()) {
        size_t j = name.find('/', i);
        if (j == std::string::npos) j = name.size();
        std::string segment = name.substr(i, j - i);
        if (segment == "..") Fail("File name '%s' leaves its root", name.c_str());
        if (!segment.empty() && segment != ".") out.segments.push_back(std::move(segment));
        i = j + 1;
    }
    return out;
}

std::string JoinSegments(const Segments& segments, size_t from = 0) {
    std::string out;
    for (size_t i = from; i < segments.size(); ++i) {
        if (i > from) out.push_back('/');
        out += segments[i];
    }
    return out;
}

fs::path RealUnder(const fs::path& base, const Segments& segments, size_t from) {
    fs::path out = base;
    for (size_t i = from; i < segments.size(); ++i) out /= segments[i];
    return out;
}

bool StartsWith(const Segments& segments, const Segments& prefix) {
    return segments.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), segments.begin());
}

// The canonical text of a search path or mount point.
std::string Canonical(const ParsedName& parsed) {
    if (parsed.absolute) return "/" + JoinSegments(parsed.segments);
    return parsed.segments.empty() ? "." : JoinSegments(parsed.segments);
}

enum class Area { None, Writable, Data, Pack };

// Where a name lives. For Writable and Data, `real` is the file on disk (it may not exist);
// for Pack, `pack` and `entry`. A relative name that no search path holds has area None and
// `real` in the shipped data.
struct Location {
    Area area = Area::None;
    fs::path real;
    const detail::ZipPack* pack = nullptr;
    std::string entry;
    std::string virtual_name;
};

bool DiskExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

}  // namespace

struct FileSystem::Impl {
    FileSystemRoots roots;
    std::vector<std::string> search_paths{"."};
    struct Mounted {
        Segments point;
        std::unique_ptr<detail::ZipPack> pack;
    };
    std::map<std::string, Mounted> mounts;   // canonical mount point -> pack
    std::function<void(const std::string&)> before_rename;

    // A writable root for an absolute name, or None.
    Location LocateWritable(const Segments& s, const std::string& virtual_name) const {
        Location loc;
        if (!s.empty() && s[0] == "profile") {
            loc.real = RealUnder(roots.home / "profile", s, 1);
        } else if (s.size() >= 2 && s[0] == "system" && s[1] == "appdata") {
            loc.real = RealUnder(roots.home / "appdata", s, 2);
        } else if (s.size() >= 2 && s[0] == "system" && s[1] == "temp") {
            loc.real = RealUnder(roots.home / "temp", s, 2);
        } else {
            return loc;
        }
        loc.area = Area::Writable;
        loc.virtual_name = virtual_name;
        return loc;
    }

    Location LocateAbsolute(const Segments& s) const {
        std::string virtual_name = "/" + JoinSegments(s);
        Location loc = LocateWritable(s, virtual_name);
        if (loc.area != Area::None) return loc;
        for (const auto& [point, mounted] : mounts) {
            if (!StartsWith(s, mounted.point)) continue;
            loc.area = Area::Pack;
            loc.pack = mounted.pack.get();
            loc.entry = JoinSegments(s, mounted.point.size());
            loc.virtual_name = virtual_name;
            return loc;
        }
        return loc;
    }

    // The shipped data: `prefix` is the search path's folder below it, `name` the name asked for.
    // A leading "data/" of the name may also stand for the data folder itself, so both
    // "data/animations/x.xml" and a literal "data/data/..." tree are found; the literal one wins.
    Location LocateData(const Segments& prefix, const Segments& name, bool want_existing) const {
        Segments literal = prefix;
        literal.insert(literal.end(), name.begin(), name.end());
        Location loc;
        loc.area = Area::Data;
        loc.real = RealUnder(roots.data, literal, 0);
        loc.virtual_name = "./" + JoinSegments(literal);
        if (!want_existing || DiskExists(loc.real)) return loc;
        if (name.size() > 1 && name[0] == "data") {
            Segments stripped = prefix;
            stripped.insert(stripped.end(), name.begin() + 1, name.end());
            fs::path real = RealUnder(roots.data, stripped, 0);
            if (DiskExists(real)) {
                loc.real = real;
                loc.virtual_name = "./" + JoinSegments(stripped);
            }
        }
        return loc;
    }

    bool Holds(const Location& loc) const {
        switch (loc.area) {
            case Area::None: return false;
            case Area::Pack: return loc.pack->HasFile(loc.entry) || loc.pack->HasFolder(loc.entry);
            default: return DiskExists(loc.real);
        }
    }

    // Locates a name: absolute and "./" names directly, relative ones through the search paths
    // (the first that holds it wins).
    Location Locate(const std::string& name) const {
        ParsedName parsed = ParseName(name);
        if (parsed.absolute) return LocateAbsolute(parsed.segments);
        if (name.rfind("./", 0) == 0) return LocateData({}, parsed.segments, true);
        for (const auto& path : search_paths) {
            ParsedName sp = ParseName(path);
            Location loc;
            if (sp.absolute) {
                Segments joined = sp.segments;
                joined.insert(joined.end(), parsed.segments.begin(), parsed.segments.end());
                loc = LocateAbsolute(joined);
            } else {
                loc = LocateData(sp.segments, parsed.segments, true);
            }
            if (Holds(loc)) return loc;
        }
        // Found nowhere: no location, but RealPath still names where the shipped copy would be.
        Location missing;
        missing.real = LocateData({}, parsed.segments, false).real;
        return missing;
    }

    // The real path of a name that may be written; Error for packs, the shipped data and names
    // outside every root.
    fs::path WritablePath(const std::string& name, const char* what) const {
        ParsedName parsed = ParseName(name);
        Location loc = parsed.absolute ? LocateWritable(parsed.segments, name) : Location{};
        if (loc.area != Area::Writable) Fail("Can't %s '%s': not in a writable folder", what, name.c_str());
        return loc.real;
    }
};

FileSystem::FileSystem(FileSystemRoots roots) : impl_(std::make_unique<Impl>()) { impl_->roots = std::move(roots); }
FileSystem::~FileSystem() = default;

void FileSystem::AddSearchPath(const std::string& path) {
    std::string canonical = Canonical(ParseName(path));
    auto& paths = impl_->search_paths;
    // A second copy could never win a look-up; keeping one lets RemoveSearchPath undo an add.
    if (std::find(paths.begin(), paths.end(), canonical) == paths.end()) paths.push_back(canonical);
}

void FileSystem::RemoveSearchPath(const std::string& path) {
    std::string canonical = Canonical(ParseName(path));
    auto& paths = impl_->search_paths;
    paths.erase(std::remove(paths.begin(), paths.end(), canonical), paths.end());
}

void FileSystem::RemoveAllSearchPaths() { impl_->search_paths.clear(); }
const std::vector<std::string>& FileSystem::SearchPaths() const { return impl_->search_paths; }

bool FileSystem::Exists(const std::string& name) const { return impl_->Holds(impl_->Locate(name)); }

bool FileSystem::IsFolder(const std::string& name) const {
    Location loc = impl_->Locate(name);
    switch (loc.area) {
        case Area::None: return false;
        case Area::Pack: return loc.pack->HasFolder(loc.entry);
        default: {
            std::error_code ec;
            return fs::is_directory(loc.real, ec);
        }
    }
}

std::optional<std::string> FileSystem::TryReadFile(const std::string& name, std::string* found_as) const {
    Location loc = impl_->Locate(name);
    if (loc.area == Area::None) return std::nullopt;
    if (found_as) *found_as = std::move(loc.virtual_name);
    if (loc.area == Area::Pack) {
        if (!loc.pack->HasFile(loc.entry)) return std::nullopt;
        return loc.pack->Read(loc.entry, name);
    }
    std::error_code ec;
    if (!fs::is_regular_file(loc.real, ec)) return std::nullopt;
    std::ifstream in(loc.real, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) Fail("Can't read file '%s'", name.c_str());
    return std::move(out).str();
}

std::string FileSystem::ReadFile(const std::string& name, std::string* found_as) const {
    auto content = TryReadFile(name, found_as);
    if (!content) Fail("Can't open file '%s'", name.c_str());
    return std::move(*content);
}

void FileSystem::WriteFile(const std::string& name, const std::string& content) {
    fs::path real = impl_->WritablePath(name, "write file");
    detail::CreateFolders(real.parent_path(), 0777, name);
    int fd = ::open(real.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) Fail("Can't write file '%s': %s", name.c_str(), std::strerror(errno));
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            ::close(fd);
            Fail("Can't write file '%s': %s", name.c_str(), std::strerror(e));
        }
        p += n;
        left -= size_t(n);
    }
    if (::close(fd) != 0) Fail("Can't write file '%s': %s", name.c_str(), std::strerror(errno));
}

void FileSystem::WriteFileSafely(const std::string& name, const std::string& content) {
    fs::path real = impl_->WritablePath(name, "write file");
    detail::SafeWriteOptions options;
    if (impl_->before_rename) options.before_rename = [this, &name] { impl_->before_rename(name); };
    detail::WriteFileAtomically(real, content, name, options);
}

bool FileSystem::Remove(const std::string& name) {
    fs::path real = impl_->WritablePath(name, "remove");
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(real, ec))) return false;
    auto removed = fs::remove_all(real, ec);
    if (ec) Fail("Can't remove '%s': %s", name.c_str(), ec.message().c_str());
    return removed > 0;
}

void FileSystem::CreateFolder(const std::string& name) {
    detail::CreateFolders(impl_->WritablePath(name, "create folder"), 0777, name);
}

// Extended attributes live in the "user." namespace, the one an unprivileged process may write.
void FileSystem::SetAttribute(const std::string& name, const std::string& attribute, const std::string& value) {
    const fs::path real = impl_->WritablePath(name, "set an attribute of");
    const std::string key = "user." + attribute;
    if (::setxattr(real.c_str(), key.c_str(), value.data(), value.size(), 0) != 0)
        Fail("Can't set attribute '%s' of '%s': %s", attribute.c_str(), name.c_str(), std::strerror(errno));
}

std::optional<std::string> FileSystem::GetAttribute(const std::string& name, const std::string& attribute) const {
    const fs::path real = RealPath(name);
    const std::string key = "user." + attribute;
    char buffer[256];
    const ssize_t n = ::getxattr(real.c_str(), key.c_str(), buffer, sizeof buffer);
    if (n < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::uint64_t FileSystem::FreeSpace(const std::string& folder) const {
    fs::path real = RealPath(folder);
    std::error_code ec;
    // A folder not made yet has the space of the nearest one that is.
    while (!fs::exists(real, ec) && real.has_parent_path() && real.parent_path() != real) real = real.parent_path();
    auto info = fs::space(real, ec);
    if (ec) Fail("Can't get free space of '%s': %s", folder.c_str(), ec.message().c_str());
    return info.available;
}

std::vector<std::string> FileSystem::List(const std::string& folder) const {
    Location loc = impl_->Locate(folder);
    if (loc.area == Area::None) return {};
    if (loc.area == Area::Pack) return loc.pack->HasFolder(loc.entry) ? loc.pack->List(loc.entry) : std::vector<std::string>{};
    std::vector<std::string> names;
    std::error_code ec;
    if (!fs::is_directory(loc.real, ec)) return names;
    for (fs::directory_iterator it(loc.real, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

fs::path FileSystem::RealPath(const std::string& name) const {
    Location loc = impl_->Locate(name);
    if (loc.area == Area::Writable || loc.area == Area::Data) return loc.real;
    if (loc.area == Area::Pack) Fail("File '%s' is inside a pack", name.c_str());
    if (!loc.real.empty()) return loc.real;
    Fail("File '%s' is outside every root", name.c_str());
}

std::optional<std::string> FileSystem::Resolve(const std::string& name) const {
    Location loc = impl_->Locate(name);
    if (!impl_->Holds(loc)) return std::nullopt;
    return loc.virtual_name;
}

void FileSystem::Mount(const std::string& zip_name, const std::string& mount_point) {
    ParsedName point = ParseName(mount_point);
    std::string canonical = Canonical(point);
    if (!point.absolute || point.segments.empty() || point.segments[0] == "profile" || point.segments[0] == "system")
        Fail("Can't mount pack '%s' at '%s': not a valid mount point", zip_name.c_str(), mount_point.c_str());
    for (const auto& [other, mounted] : impl_->mounts)
        if (StartsWith(point.segments, mounted.point) || StartsWith(mounted.point, point.segments))
            Fail("Can't mount pack '%s' at '%s': mount point in use", zip_name.c_str(), mount_point.c_str());
    Location zip = impl_->Locate(zip_name);
    if (zip.area != Area::Writable && zip.area != Area::Data)
        Fail("Can't mount pack '%s': not a file on disk", zip_name.c_str());
    std::error_code ec;
    if (!fs::is_regular_file(zip.real, ec)) Fail("Can't mount pack '%s': file not found", zip_name.c_str());
    auto pack = std::make_unique<detail::ZipPack>(zip.real, zip_name);
    impl_->mounts.emplace(canonical, Impl::Mounted{point.segments, std::move(pack)});
}

bool FileSystem::Unmount(const std::string& mount_point) {
    return impl_->mounts.erase(Canonical(ParseName(mount_point))) > 0;
}

bool FileSystem::IsMounted(const std::string& mount_point) const {
    return impl_->mounts.count(Canonical(ParseName(mount_point))) > 0;
}

void FileSystem::SetBeforeRenameHookForTesting(std::function<void(const std::string& name)> hook) {
    impl_->before_rename = std::move(hook);
}

}  // namespace vellory::platform
