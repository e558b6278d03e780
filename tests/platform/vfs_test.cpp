// tests/platform/vfs_test.cpp: roots, search paths, zip mounts and the safe write of FileSystem.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>

#include "platform/error.h"
#include "platform/vfs.h"
#include "tests/support/log_oracle.h"
#include "tests/support/temp_dir.h"

namespace vellory {
namespace {

namespace fs = std::filesystem;
using platform::FileSystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

using Entries = std::vector<std::pair<std::string, std::string>>;

void WriteReal(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::vector<std::string> RealListing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Builds a zip with libzip; names are stored as given, so bad names can be made on purpose.
// A name ending in "/" is a folder entry.
void MakeZip(const fs::path& path, const Entries& entries) {
    fs::create_directories(path.parent_path());
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, content] : entries) {
        if (!name.empty() && name.back() == '/') {
            ASSERT_GE(zip_dir_add(zip, name.c_str(), ZIP_FL_ENC_UTF_8), 0) << name;
            continue;
        }
        zip_source_t* source = zip_source_buffer(zip, content.data(), content.size(), 0);
        zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0) << name;
        ASSERT_EQ(zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0), 0);
    }
    ASSERT_EQ(zip_close(zip), 0);
}

class Vfs : public ::testing::Test {
protected:
    testing::TempDir tmp;
    fs::path home = tmp.path() / "home";
    fs::path data = tmp.path() / "data";
    FileSystem vfs{{home, data}};
    testing::LogOracle log;

    fs::path Downloads() const { return home / "appdata" / "Downloads_1"; }
};

// Each writable root lands in its own folder under home; writes create the parents.
TEST_F(Vfs, WritableRootsMapToHomeFolders) {
    struct Case { const char* name; fs::path real; };
    const Case cases[] = {
        {"/profile/player_01_profile.xml", home / "profile" / "player_01_profile.xml"},
        {"/system/appdata/Quenvar/Vellory/pending_transactions.xml", home / "appdata/Quenvar/Vellory/pending_transactions.xml"},
        {"/system/temp/Quenvar/Vellory/cache_version.txt", home / "temp/Quenvar/Vellory/cache_version.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vfs.WriteFile(c.name, std::string("text of ") + c.name);
        EXPECT_TRUE(fs::is_regular_file(c.real));
        EXPECT_EQ(vfs.RealPath(c.name), c.real);
        EXPECT_EQ(vfs.ReadFile(c.name), std::string("text of ") + c.name);
        EXPECT_TRUE(vfs.Exists(c.name));
        EXPECT_FALSE(vfs.IsFolder(c.name));
    }
    EXPECT_TRUE(vfs.IsFolder("/system/appdata/Quenvar"));
    EXPECT_THAT([&] { vfs.ReadFile("/profile/missing.xml"); },
                ThrowsMessage<Error>("Can't open file '/profile/missing.xml'"));
    EXPECT_EQ(vfs.TryReadFile("/profile/missing.xml"), std::nullopt);
    // "/profiles" is not the profile root, nor is "/system" alone a writable one.
    EXPECT_THAT([&] { vfs.WriteFile("/profiles/x", ""); }, ThrowsMessage<Error>(HasSubstr("'/profiles/x'")));
    EXPECT_THAT([&] { vfs.WriteFile("/system/x", ""); }, ThrowsMessage<Error>(HasSubstr("'/system/x'")));
}

// Relative names try the search paths in order; the first that holds the file wins.
TEST_F(Vfs, RelativeNamesFollowSearchPathOrder) {
    WriteReal(data / "game.xml", "base");
    WriteReal(data / "locales/de-DE/game.xml", "german");
    WriteReal(data / "locales/de-DE/only_german.xml", "only german");
    EXPECT_THAT(vfs.SearchPaths(), ElementsAre("."));

    vfs.AddSearchPath("locales/de-DE/");
    EXPECT_THAT(vfs.SearchPaths(), ElementsAre(".", "locales/de-DE"));
    EXPECT_EQ(vfs.ReadFile("game.xml"), "base");
    EXPECT_EQ(vfs.ReadFile("only_german.xml"), "only german");
    EXPECT_EQ(vfs.Resolve("only_german.xml"), "./locales/de-DE/only_german.xml");

    vfs.RemoveAllSearchPaths();
    EXPECT_FALSE(vfs.Exists("game.xml"));
    vfs.AddSearchPath("locales/de-DE");
    vfs.AddSearchPath(".");
    EXPECT_EQ(vfs.ReadFile("game.xml"), "german");
    // A resolved name reads back the same file whatever the search paths become.
    auto resolved = vfs.Resolve("game.xml");
    ASSERT_TRUE(resolved);
    vfs.RemoveSearchPath("locales/de-DE");
    EXPECT_EQ(vfs.ReadFile("game.xml"), "base");
    EXPECT_EQ(vfs.ReadFile(*resolved), "german");
    EXPECT_EQ(vfs.Resolve("nothing.xml"), std::nullopt);
}

// A second add is a no-op, so one remove undoes it; spellings of one folder are one path.
TEST_F(Vfs, SearchPathsAreKeptOnce) {
    vfs.AddSearchPath("/lobby/");
    vfs.AddSearchPath("/lobby");
    vfs.AddSearchPath("./resolutions//phone-generic-hd");
    EXPECT_THAT(vfs.SearchPaths(), ElementsAre(".", "/lobby", "resolutions/phone-generic-hd"));
    vfs.RemoveSearchPath("/lobby");
    EXPECT_THAT(vfs.SearchPaths(), ElementsAre(".", "resolutions/phone-generic-hd"));
}

// "data/..." names reach the shipped data folder: a literal data/data tree first, else the
// data folder itself.
TEST_F(Vfs, DataPrefixedNamesReachTheShippedData) {
    WriteReal(data / "animations/screens.xml", "screens");
    WriteReal(data / "data/default_profile.xml", "defaults");
    WriteReal(data / "data/both.xml", "literal");
    WriteReal(data / "both.xml", "stripped");
    EXPECT_EQ(vfs.ReadFile("data/animations/screens.xml"), "screens");
    EXPECT_EQ(vfs.ReadFile("data/default_profile.xml"), "defaults");
    EXPECT_EQ(vfs.ReadFile("data/both.xml"), "literal");
    EXPECT_EQ(vfs.Resolve("data/animations/screens.xml"), "./animations/screens.xml");
    std::string found_as;
    EXPECT_EQ(vfs.ReadFile("data/animations/screens.xml", &found_as), "screens");
    EXPECT_EQ(found_as, "./animations/screens.xml");   // what Resolve answers, found by the same read
    EXPECT_EQ(vfs.RealPath("data/animations/screens.xml"), data / "animations/screens.xml");
    EXPECT_THAT(vfs.List("data/animations"), ElementsAre("screens.xml"));
}

// A mounted pack reads entry "a/b.xml" as "/lobby/a/b.xml", directly and through search paths
// into the pack, and is gone after the unmount.
TEST_F(Vfs, MountedPackReadsThroughSearchPaths) {
    MakeZip(Downloads() / "lobby_resources/lobby.zip",
            {{"data/scripts/screens/lobby.lua", "return 1"},
             {"locales/de-DE/data/strings/strings.xml", "<strings pack='de'/>"},
             {"resolutions/phone-generic-hd/", ""}});
    WriteReal(data / "strings/strings.xml", "<strings shipped=''/>");

    vfs.Mount("/system/appdata/Downloads_1/lobby_resources/lobby.zip", "/lobby");
    EXPECT_TRUE(vfs.IsMounted("/lobby"));
    EXPECT_EQ(vfs.ReadFile("/lobby/data/scripts/screens/lobby.lua"), "return 1");
    EXPECT_TRUE(vfs.IsFolder("/lobby"));
    EXPECT_TRUE(vfs.IsFolder("/lobby/locales/de-DE"));
    EXPECT_TRUE(vfs.IsFolder("/lobby/resolutions/phone-generic-hd"));
    EXPECT_FALSE(vfs.Exists("/lobby/missing.lua"));
    EXPECT_THAT(vfs.List("/lobby"), ElementsAre("data", "locales", "resolutions"));
    EXPECT_THAT([&] { vfs.ReadFile("/lobby/locales"); }, ThrowsMessage<Error>("Can't open file '/lobby/locales'"));

    vfs.RemoveAllSearchPaths();
    vfs.AddSearchPath("/lobby/locales/de-DE");
    vfs.AddSearchPath("/lobby");
    vfs.AddSearchPath(".");
    EXPECT_EQ(vfs.ReadFile("data/strings/strings.xml"), "<strings pack='de'/>");
    EXPECT_EQ(vfs.Resolve("data/strings/strings.xml"), "/lobby/locales/de-DE/data/strings/strings.xml");
    std::string found_as;
    EXPECT_EQ(vfs.TryReadFile("data/strings/strings.xml", &found_as), "<strings pack='de'/>");
    EXPECT_EQ(found_as, "/lobby/locales/de-DE/data/strings/strings.xml");
    EXPECT_EQ(vfs.ReadFile("data/scripts/screens/lobby.lua"), "return 1");
    EXPECT_THAT([&] { vfs.RealPath("data/scripts/screens/lobby.lua"); }, ThrowsMessage<Error>(HasSubstr("inside a pack")));

    EXPECT_TRUE(vfs.Unmount("/lobby"));
    EXPECT_FALSE(vfs.Unmount("/lobby"));
    EXPECT_FALSE(vfs.IsMounted("/lobby"));
    EXPECT_FALSE(vfs.Exists("/lobby/data/scripts/screens/lobby.lua"));
    EXPECT_EQ(vfs.ReadFile("data/strings/strings.xml"), "<strings shipped=''/>");
}

// Two packs never share a mount point, nor sit one inside the other; the reserved roots are
// not mount points.
TEST_F(Vfs, MountPointsDoNotOverlap) {
    MakeZip(Downloads() / "a.zip", {{"x.txt", "a"}});
    vfs.Mount("/system/appdata/Downloads_1/a.zip", "/pack1");
    for (const char* point : {"/pack1", "/pack1/inner", "/", "/profile", "/system/appdata/p", "pack2"}) {
        SCOPED_TRACE(point);
        EXPECT_THAT([&] { vfs.Mount("/system/appdata/Downloads_1/a.zip", point); },
                    ThrowsMessage<Error>(HasSubstr("Can't mount pack '/system/appdata/Downloads_1/a.zip'")));
    }
    vfs.Mount("/system/appdata/Downloads_1/a.zip", "/pack2");
    EXPECT_EQ(vfs.ReadFile("/pack2/x.txt"), "a");
}

// Names that climb out of their root are refused wherever they are used.
TEST_F(Vfs, NamesLeavingTheirRootAreRefused) {
    WriteReal(tmp.path() / "secret.txt", "outside");
    WriteReal(home / "outside_profile.txt", "outside");
    const char* bad_names[] = {
        "../secret.txt",
        "data/../../secret.txt",
        "/profile/../outside_profile.txt",
        "/system/appdata/../../secret.txt",
        "/system/temp/a/../../b",
        "./..",
        "/lobby/../profile/x",
    };
    for (const char* name : bad_names) {
        SCOPED_TRACE(name);
        std::string quoted = std::string("'") + name + "'";
        auto refused = ThrowsMessage<Error>(HasSubstr("File name " + quoted + " leaves its root"));
        EXPECT_THAT([&] { vfs.ReadFile(name); }, refused);
        EXPECT_THAT([&] { vfs.Exists(name); }, refused);
        EXPECT_THAT([&] { vfs.WriteFile(name, "x"); }, refused);
        EXPECT_THAT([&] { vfs.WriteFileSafely(name, "x"); }, refused);
        EXPECT_THAT([&] { vfs.Remove(name); }, refused);
        EXPECT_THAT([&] { vfs.AddSearchPath(name); }, refused);
    }
    EXPECT_TRUE(fs::exists(tmp.path() / "secret.txt"));
    EXPECT_TRUE(fs::exists(home / "outside_profile.txt"));
    EXPECT_THAT(vfs.SearchPaths(), ElementsAre("."));
}

// A pack with an entry that is absolute or climbs out is not mounted at all.
TEST_F(Vfs, PackWithEscapingEntryIsRefused) {
    const char* bad_entries[] = {"../evil.lua", "/etc/evil.lua", "a/../../evil.lua", "a\\..\\..\\evil.lua", "C:/evil.lua"};
    for (const char* entry : bad_entries) {
        SCOPED_TRACE(entry);
        MakeZip(Downloads() / "bad.zip", {{"good.xml", "<a/>"}, {entry, "x"}});
        EXPECT_THAT([&] { vfs.Mount("/system/appdata/Downloads_1/bad.zip", "/lobby"); },
                    ThrowsMessage<Error>("Can't mount pack '/system/appdata/Downloads_1/bad.zip': entry '" +
                                         std::string(entry) + "' leaves the pack"));
        EXPECT_FALSE(vfs.IsMounted("/lobby"));
        EXPECT_FALSE(vfs.Exists("/lobby/good.xml"));
    }
}

// Missing, foreign and truncated files are not packs.
TEST_F(Vfs, BrokenPacksAreRefused) {
    MakeZip(Downloads() / "good.zip", {{"a.xml", std::string(4000, 'a')}});
    auto bytes = [&] {
        std::ifstream in(Downloads() / "good.zip", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    WriteReal(Downloads() / "truncated.zip", bytes.substr(0, bytes.size() / 2));
    WriteReal(Downloads() / "text.zip", "not a zip at all");
    for (const char* name : {"/system/appdata/Downloads_1/missing.zip", "/system/appdata/Downloads_1/truncated.zip",
                             "/system/appdata/Downloads_1/text.zip", "/system/appdata/Downloads_1"}) {
        SCOPED_TRACE(name);
        EXPECT_THAT([&] { vfs.Mount(name, "/lobby"); },
                    ThrowsMessage<Error>(HasSubstr(std::string("Can't mount pack '") + name + "'")));
        EXPECT_FALSE(vfs.IsMounted("/lobby"));
    }
}

// An entry whose bytes were damaged after packing fails its checksum instead of reading as text.
TEST_F(Vfs, DamagedEntryFailsToRead) {
    const std::string content = "<strings>" + std::string(200, 'x') + "</strings>";
    MakeZip(Downloads() / "lobby.zip", {{"strings.xml", content}, {"other.xml", "<other/>"}});
    fs::path zip = Downloads() / "lobby.zip";
    std::string bytes;
    {
        std::ifstream in(zip, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Entries are stored uncompressed, so the content is there to flip.
    auto at = bytes.find("xxxx");
    ASSERT_NE(at, std::string::npos);
    bytes[at] ^= 0x01;
    std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes;

    vfs.Mount("/system/appdata/Downloads_1/lobby.zip", "/lobby");
    EXPECT_THAT([&] { vfs.ReadFile("/lobby/strings.xml"); }, ThrowsMessage<Error>(HasSubstr("'/lobby/strings.xml'")));
    EXPECT_EQ(vfs.ReadFile("/lobby/other.xml"), "<other/>");
}

// Header fields of an entry that lie: the read fails with the file system's Error and never sizes
// a buffer from the claim (a ~4 GB claim in a tiny pack would otherwise be reserved at once).
TEST_F(Vfs, EntryHeadersThatLieFailToRead) {
    struct Case {
        const char* what;
        std::size_t local_offset;     // field offset in the local header
        std::size_t central_offset;   // and in the central directory header
        std::uint32_t value;
        const char* fragment;
    };
    const Case cases[] = {
        {"claims ~4 GB", 22, 24, 0xFFFFFFF0u, "is larger than"},
        {"claims more than it holds", 22, 24, 1000, "Can't read file '/lobby/a.txt'"},
        {"claims less than it holds", 22, 24, 3, "Can't read file '/lobby/a.txt'"},
        {"bad checksum", 14, 16, 0x12345678u, "Can't read file '/lobby/a.txt'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vfs.Unmount("/lobby");
        const fs::path zip = Downloads() / "lie.zip";
        MakeZip(zip, {{"a.txt", "twelve bytes"}});
        std::string bytes;
        {
            std::ifstream in(zip, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        auto patch = [&](std::size_t at) {
            for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((c.value >> (8 * i)) & 0xFF);
        };
        const std::size_t local = bytes.find("PK\x03\x04");
        const std::size_t central = bytes.find("PK\x01\x02");
        ASSERT_NE(local, std::string::npos);
        ASSERT_NE(central, std::string::npos);
        patch(local + c.local_offset);
        patch(central + c.central_offset);
        ASSERT_LT(bytes.size(), 200u);
        std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes;

        vfs.Mount("/system/appdata/Downloads_1/lie.zip", "/lobby");
        EXPECT_THAT([&] { vfs.ReadFile("/lobby/a.txt"); }, ThrowsMessage<Error>(HasSubstr(c.fragment)));
        EXPECT_EQ(vfs.TryReadFile("/lobby/missing.txt"), std::nullopt);
    }
}

// The shipped data and the packs are read only: writes, removals and folders there fail.
TEST_F(Vfs, ReadOnlyPlacesRefuseWrites) {
    WriteReal(data / "game.xml", "<Game/>");
    MakeZip(Downloads() / "lobby.zip", {{"a.xml", "<a/>"}});
    vfs.Mount("/system/appdata/Downloads_1/lobby.zip", "/lobby");
    for (const char* name : {"game.xml", "./game.xml", "data/new.xml", "/lobby/a.xml", "/nowhere/x"}) {
        SCOPED_TRACE(name);
        auto refused = ThrowsMessage<Error>(HasSubstr(std::string("'") + name + "': not in a writable folder"));
        EXPECT_THAT([&] { vfs.WriteFile(name, "x"); }, refused);
        EXPECT_THAT([&] { vfs.WriteFileSafely(name, "x"); }, refused);
        EXPECT_THAT([&] { vfs.Remove(name); }, refused);
        EXPECT_THAT([&] { vfs.CreateFolder(name); }, refused);
    }
    EXPECT_EQ(vfs.ReadFile("game.xml"), "<Game/>");
    EXPECT_EQ(vfs.ReadFile("/lobby/a.xml"), "<a/>");
}

// A failure between write and rename leaves the old file whole and no temporary file behind.
TEST_F(Vfs, SafeWriteSurvivesFailureBeforeRename) {
    vfs.WriteFileSafely("/profile/system_properties.xml", "old");
    std::vector<std::string> hooked;
    vfs.SetBeforeRenameHookForTesting([&](const std::string& name) {
        hooked.push_back(name);
        // The new text is complete on disk beside the target at this point.
        EXPECT_EQ(RealListing(home / "profile").size(), 2u);
        throw std::runtime_error("power cut");
    });
    EXPECT_THAT([&] { vfs.WriteFileSafely("/profile/system_properties.xml", "new text"); },
                ThrowsMessage<std::runtime_error>("power cut"));
    EXPECT_THAT(hooked, ElementsAre("/profile/system_properties.xml"));
    EXPECT_EQ(vfs.ReadFile("/profile/system_properties.xml"), "old");
    EXPECT_THAT(RealListing(home / "profile"), ElementsAre("system_properties.xml"));

    // A first save that fails leaves nothing at all.
    EXPECT_THROW(vfs.WriteFileSafely("/profile/player_01_profile.xml", "p"), std::runtime_error);
    EXPECT_FALSE(vfs.Exists("/profile/player_01_profile.xml"));
    EXPECT_THAT(RealListing(home / "profile"), ElementsAre("system_properties.xml"));

    vfs.SetBeforeRenameHookForTesting({});
    vfs.WriteFileSafely("/profile/system_properties.xml", "new text");
    EXPECT_EQ(vfs.ReadFile("/profile/system_properties.xml"), "new text");
    EXPECT_THAT(RealListing(home / "profile"), ElementsAre("system_properties.xml"));
}

// A write that cannot happen is reported, never taken as done.
TEST_F(Vfs, WriteOverAFolderFails) {
    vfs.CreateFolder("/profile/taken");
    WriteReal(home / "temp/blocker", "a file");
    EXPECT_THAT([&] { vfs.WriteFile("/profile/taken", "x"); }, ThrowsMessage<Error>(HasSubstr("Can't write file '/profile/taken'")));
    EXPECT_THAT([&] { vfs.WriteFileSafely("/profile/taken", "x"); }, ThrowsMessage<Error>(HasSubstr("Can't write file '/profile/taken'")));
    EXPECT_THAT([&] { vfs.WriteFile("/system/temp/blocker/x.txt", "x"); }, ThrowsMessage<Error>(HasSubstr("'/system/temp/blocker/x.txt'")));
    EXPECT_TRUE(vfs.IsFolder("/profile/taken"));
    EXPECT_THAT(RealListing(home / "profile"), ElementsAre("taken"));
}

// Folders: created with parents, listed sorted, removed with their contents.
TEST_F(Vfs, FoldersCreateListAndRemove) {
    vfs.CreateFolder("/system/temp/Quenvar/Vellory/images");
    EXPECT_TRUE(vfs.IsFolder("/system/temp/Quenvar/Vellory/images"));
    vfs.WriteFile("/system/temp/Quenvar/Vellory/cache_version.txt", "1");
    vfs.WriteFile("/system/temp/Quenvar/Vellory/images/b.png", "b");
    EXPECT_THAT(vfs.List("/system/temp/Quenvar/Vellory"), ElementsAre("cache_version.txt", "images"));
    EXPECT_THAT(vfs.List("/system/temp/none"), ElementsAre());

    EXPECT_TRUE(vfs.Remove("/system/temp/Quenvar/Vellory/cache_version.txt"));
    EXPECT_TRUE(vfs.Remove("/system/temp/Quenvar"));
    EXPECT_FALSE(vfs.Exists("/system/temp/Quenvar/Vellory/images/b.png"));
    EXPECT_FALSE(vfs.Remove("/system/temp/Quenvar"));
    EXPECT_TRUE(fs::exists(home / "temp"));
}

// Free space is that of the file system holding the folder, also before the folder exists.
TEST_F(Vfs, FreeSpaceOfAFolderNotMadeYet) {
    auto expected = fs::space(tmp.path()).available;
    auto got = vfs.FreeSpace("/system/appdata/Quenvar/Vellory/Downloads_1/");
    EXPECT_GT(got, 0u);
    // Other writers may change it a little between the two calls.
    EXPECT_NEAR(double(got), double(expected), 64.0 * 1024 * 1024);
}

}  // namespace
}  // namespace vellory
