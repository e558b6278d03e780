// platform/vfs/zip_pack.cpp: reading zip packs with libzip. Header: platform/vfs/zip_pack.h.
#include "platform/vfs/zip_pack.h"

#include <zip.h>

#include <memory>

#include "platform/error.h"

namespace vellory::platform::detail {
namespace {

// Splits an entry name at "/" (and "\", which some packers write) and refuses names that would
// leave the pack once read back through a mount point.
bool SplitEntryName(const std::string& raw, std::vector<std::string>& segments) {
    segments.clear();
    if (raw.empty() || raw[0] == '/' || raw[0] == '\\') return false;
    if (raw.size() >= 2 && raw[1] == ':') return false;   // "C:..." names a drive
    std::string segment;
    // Ends one segment. Empty and "." segments are dropped, so "a//./b" gives "a" and "b", while
    // ".." refuses the whole name.
    auto flush = [&] {
        if (segment == "..") return false;
        if (!segment.empty() && segment != ".") segments.push_back(segment);
        segment.clear();
        return true;
    };
    for (char c : raw) {
        if (c == '\0') return false;
        if (c == '/' || c == '\\') {
            if (!flush()) return false;
        } else {
            segment.push_back(c);
        }
    }
    // The last segment has no separator after it and is ended here. After a trailing "/" it is
    // empty, so "a/b/" and "a/b" split alike and the caller must look at the raw name to tell a
    // folder.
    return flush();
}

// Joins the first `count` segments: "a", "b", "c" with 2 give "a/b".
std::string Join(const std::vector<std::string>& segments, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (i) out.push_back('/');
        out += segments[i];
    }
    return out;
}

// Lets the open entry close itself when a failed read throws.
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

ZipPack::ZipPack(const std::filesystem::path& file, const std::string& display_name) {
    int error = 0;
    zip_ = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!zip_) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        // Copied into a string because zip_error_fini releases the text that zip_error_strerror
        // returned.
        std::string reason = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        Fail("Can't mount pack '%s': %s", display_name.c_str(), reason.c_str());
    }
    zip_int64_t count = zip_get_num_entries(zip_, 0);
    std::vector<std::string> segments;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(zip_, zip_uint64_t(i), 0);
        // An entry without a readable name becomes "", which SplitEntryName refuses, so the mount
        // fails.
        std::string raw = name ? name : "";
        if (!SplitEntryName(raw, segments)) {
            // The destructor doesn't run for a constructor that throws, so the archive is released
            // by hand. `raw` is a copy and outlives it for the message.
            zip_discard(zip_);
            zip_ = nullptr;
            Fail("Can't mount pack '%s': entry '%s' leaves the pack", display_name.c_str(), raw.c_str());
        }
        // A name such as "./" comes down to the pack root, which HasFolder knows without an entry.
        if (segments.empty()) continue;
        bool is_folder = raw.back() == '/' || raw.back() == '\\';
        // A pack needn't store its folders, so they are derived from the paths: "a/b/c.xml" adds
        // "a" and "a/b".
        for (size_t n = 1; n < segments.size(); ++n) folders_.insert(Join(segments, n));
        std::string path = Join(segments, segments.size());
        if (is_folder)
            folders_.insert(path);
        else
            files_.emplace(path, zip_uint64_t(i));   // a repeated name keeps its first entry
    }
}

ZipPack::~ZipPack() {
    if (zip_) zip_discard(zip_);
}

std::string ZipPack::Read(const std::string& entry, const std::string& display_name) const {
    auto it = files_.find(entry);
    if (it == files_.end()) Fail("Can't open file '%s'", display_name.c_str());
    zip_stat_t st;
    zip_stat_init(&st);
    // An entry that doesn't declare its size is refused as well, because the checks below all
    // compare with it.
    if (zip_stat_index(zip_, it->second, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        Fail("Can't open file '%s': %s", display_name.c_str(), zip_strerror(zip_));
    // The declared size is outside input: it bounds the read but never sizes the buffer, which
    // grows with the data really read.
    if (st.size > kMaxEntryBytes)
        Fail("Can't read file '%s': entry of %llu bytes is larger than %llu", display_name.c_str(),
             static_cast<unsigned long long>(st.size), static_cast<unsigned long long>(kMaxEntryBytes));
    std::unique_ptr<zip_file_t, ZipFileCloser> f(zip_fopen_index(zip_, it->second, 0));
    if (!f) Fail("Can't open file '%s': %s", display_name.c_str(), zip_strerror(zip_));
    std::string out;
    constexpr std::size_t kChunk = 64 * 1024;
    char chunk[kChunk];
    for (;;) {
        const zip_int64_t n = zip_fread(f.get(), chunk, kChunk);
        if (n < 0) Fail("Can't read file '%s': %s", display_name.c_str(), zip_file_strerror(f.get()));
        if (n == 0) break;   // the end; the checksum was verified on the way
        // Tested before the append, so `out` can't grow past the declared size. An entry of 100000
        // bytes arrives as at most 65536 per round, and one byte too many fails in the round that
        // brings it.
        if (out.size() + zip_uint64_t(n) > st.size)
            Fail("Can't read file '%s': entry is longer than it says", display_name.c_str());
        out.append(chunk, std::size_t(n));
    }
    // Data that ends early without a read error is caught here.
    if (out.size() != st.size) Fail("Can't read file '%s': truncated entry", display_name.c_str());
    return out;
}

std::vector<std::string> ZipPack::List(const std::string& folder) const {
    std::set<std::string> names;
    // The slash keeps "ab/x" out of the listing of "a". The root has an empty prefix, which fits
    // each path.
    std::string prefix = folder.empty() ? "" : folder + "/";
    auto collect = [&](const std::string& path) {
        if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return;
        std::string rest = path.substr(prefix.size());
        // In folder "a", "a/x.xml" yields "x.xml" and "a/b/y.xml" is passed over, but the stored
        // folder "a/b" yields "b". An unknown folder gives an empty list.
        if (rest.find('/') == std::string::npos) names.insert(rest);
    };
    for (const auto& [path, index] : files_) collect(path);
    for (const auto& path : folders_) collect(path);
    // The set has already sorted the names and merged a file and a folder of the same name.
    return {names.begin(), names.end()};
}

}  // namespace vellory::platform::detail
