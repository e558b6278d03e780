// tests/core/player_config_test.cpp: game properties and player profiles on a real file system,
// with the safe save's before-rename hook recording (and, on demand, failing) every write.
#include "core/settings/player_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/node.h"
#include "platform/secure_storage.h"
#include "platform/vfs.h"
#include "tests/support/log_oracle.h"
#include "tests/support/temp_dir.h"

namespace vellory {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
using Properties = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kSystemFile = "/profile/system_properties.xml";

std::string ProfileFile(int n) { return Format("/profile/player_%02d_profile.xml", n); }

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string FixtureText(const std::string& name) {
    return ReadText(fs::path(VELLORY_FIXTURES) / "core" / "profiles" / name);
}

std::string ProfileXml(const std::string& name, const Properties& properties = {}) {
    std::string xml = "<Profile IsEnabled=\"1\" Name=\"" + name + "\"><Properties>";
    for (const auto& [key, value] : properties) xml += "<Property Name=\"" + key + "\" Value=\"" + value + "\"/>";
    return xml + "</Properties></Profile>";
}

std::string SystemXml(const Properties& properties) {
    std::string xml = "<Configuration><Properties>";
    for (const auto& [key, value] : properties) xml += "<Property Name=\"" + key + "\" Value=\"" + value + "\"/>";
    return xml + "</Properties></Configuration>";
}

class PlayerConfigTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(VELLORY_SOURCE_DATA); }

    // A first start on an empty home, with the given shipped data folder.
    void Reset(const fs::path& data_root) {
        config_.reset();
        fs_.reset();
        fs::remove_all(Home());
        fs::create_directories(Home() / "profile");
        secure_ = platform::CreateMemorySecureStorage();
        fs_ = std::make_unique<platform::FileSystem>(platform::FileSystemRoots{Home(), data_root});
        fs_->SetBeforeRenameHookForTesting([this](const std::string& name) {
            if (name == fail_write_) throw Error("disk full");
            written_.push_back(name);
        });
        config_ = std::make_unique<PlayerConfig>(*fs_, *secure_);
        written_.clear();
        fail_write_.clear();
    }

    // A new process on the same files and secure storage.
    PlayerConfig& Restart() {
        config_ = std::make_unique<PlayerConfig>(*fs_, *secure_);
        config_->LoadPlayersProfiles();
        return *config_;
    }

    fs::path Home() const { return dir_.path() / "home"; }
    fs::path Real(const std::string& name) const { return Home() / name.substr(1); }
    void Put(const std::string& name, const std::string& text) { WriteText(Real(name), text); }
    std::string Text(const std::string& name) const { return ReadText(Real(name)); }
    platform::NodePtr Tree(const std::string& name) const { return platform::ParseXml(Text(name), name); }

    // Profile files 01.. with these names, the rest absent, and the current number.
    void Seed(const std::vector<std::string>& names, int current) {
        for (int n = 1; n <= PlayerConfig::kMaxProfiles; ++n) fs::remove(Real(ProfileFile(n)));
        for (size_t i = 0; i < names.size(); ++i) Put(ProfileFile(int(i) + 1), ProfileXml(names[i]));
        Put(kSystemFile, SystemXml({{"CurrentPlayerProfile", std::to_string(current)}}));
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (int i = 1; i <= config_->PlayersProfilesCount(); ++i) names.push_back(config_->ProfileName(i));
        return names;
    }

    std::optional<std::string> Token(int file, const char* property) {
        return secure_->Get(LoginTokenStorageKey(file, property));
    }

    testing::LogOracle log_;   // first member: checks the log after everything else is gone
    testing::TempDir dir_;
    std::unique_ptr<platform::SecureStorage> secure_;
    std::unique_ptr<platform::FileSystem> fs_;
    std::unique_ptr<PlayerConfig> config_;
    std::vector<std::string> written_;   // files the safe save put in place, in order
    std::string fail_write_;              // writes of this file fail between write and rename
};

// A first start takes the shipped defaults and writes exactly the settings and profile 01.
TEST_F(PlayerConfigTest, FirstStartSeedsFromShippedDefaults) {
    config_->LoadPlayersProfiles();

    const Properties defaults = {{"SoundEnabled", "true"}, {"MusicVolume", "1"}, {"SfxVolume", "1"},
                                 {"Fullscreen", "0"}, {"CurrentPlayerProfile", "1"}};
    for (const auto& [key, value] : defaults) {
        SCOPED_TRACE(key);
        EXPECT_EQ(config_->GetGameProperty(key), value);
        EXPECT_EQ(config_->GetDefaultGameProperty(key), value);
    }
    EXPECT_THAT(Names(), ElementsAre("Player"));
    EXPECT_EQ(config_->CurrentProfileIndex(), 1);
    EXPECT_EQ(config_->GetProfileProperty("IsDefaultProfile"), "true");
    EXPECT_THAT(written_, ElementsAre(kSystemFile, ProfileFile(1)));

    auto profile = Tree(ProfileFile(1));
    EXPECT_EQ(profile->Name(), "Profile");
    EXPECT_EQ(profile->AttributeOr("IsEnabled", ""), "1");
    EXPECT_EQ(profile->AttributeOr("Name", ""), "Player");

    written_.clear();
    Restart();
    EXPECT_TRUE(written_.empty()) << "a second start writes nothing";
    EXPECT_THAT(Names(), ElementsAre("Player"));
    EXPECT_EQ(config_->GetProfileProperty("IsDefaultProfile"), "true");
}

// Each change is written at once, an unchanged text writes nothing, and none removes the element.
TEST_F(PlayerConfigTest, ChangesAreWrittenAtOnceExceptUnchangedTexts) {
    config_->LoadPlayersProfiles();
    written_.clear();

    config_->SetProfileProperty("ApplicationActivationsCount", "5");
    config_->SetProfileProperty("WasLoggedIn", "true");
    EXPECT_EQ(written_.size(), 2u);
    config_->SetProfileProperty("WasLoggedIn", "true");
    config_->SetProfileProperty("NeverSet", std::nullopt);
    EXPECT_EQ(written_.size(), 2u) << "no change, no write";

    config_->SetProfileProperty("ApplicationActivationsCount", std::nullopt);
    EXPECT_EQ(written_.size(), 3u);
    EXPECT_THAT(Text(ProfileFile(1)), Not(HasSubstr("ApplicationActivationsCount")));

    config_->SetGameProperty("MusicVolume", "0.5");
    EXPECT_EQ(written_.back(), kSystemFile);

    Restart();
    EXPECT_EQ(config_->GetProfileProperty("WasLoggedIn"), "true");
    EXPECT_EQ(config_->GetProfileProperty("ApplicationActivationsCount"), std::nullopt);
    EXPECT_EQ(config_->GetGameProperty("MusicVolume"), "0.5");
    EXPECT_EQ(config_->GetDefaultGameProperty("MusicVolume"), "1");
}

// Inside nested brackets no profile file is written; the outermost close writes it once.
TEST_F(PlayerConfigTest, BracketWritesTheProfileOnceAtTheOutermostClose) {
    config_->LoadPlayersProfiles();
    written_.clear();

    config_->BeginProfileUpdate();
    config_->BeginProfileUpdate();
    config_->SetProfileProperty("Language", "de-DE");
    config_->SetProfileProperty("CurrentSlotId", "7");
    config_->SaveCurrentPlayerProfile();
    config_->SavePlayersProfiles();
    config_->SetGameProperty("SfxVolume", "0.25");
    config_->EndProfileUpdate();
    EXPECT_THAT(written_, ElementsAre(kSystemFile)) << "game properties are still written at once";

    config_->EndProfileUpdate();
    EXPECT_THAT(written_, ElementsAre(kSystemFile, ProfileFile(1)));
    EXPECT_THAT(Text(ProfileFile(1)), HasSubstr("de-DE"));
}

// The prefix removes the names that begin with it, the exact name included, and writes nothing.
TEST_F(PlayerConfigTest, DeleteProfilePropertiesByPrefixInMemoryOnly) {
    config_->LoadPlayersProfiles();
    for (const char* key : {"inventory", "inventory_gems", "my_inventory", "Language"})
        config_->SetProfileProperty(key, "1");
    written_.clear();

    config_->DeleteProfileProperties("inventory");
    EXPECT_TRUE(written_.empty());
    EXPECT_EQ(config_->GetProfileProperty("inventory"), std::nullopt);
    EXPECT_EQ(config_->GetProfileProperty("inventory_gems"), std::nullopt);
    EXPECT_EQ(config_->GetProfileProperty("my_inventory"), "1");
    EXPECT_EQ(config_->GetProfileProperty("Language"), "1");

    config_->SaveCurrentPlayerProfile();
    EXPECT_THAT(Text(ProfileFile(1)), Not(HasSubstr("inventory_gems")));
}

// Deleting a profile keeps the same player current where one is left; later files become free.
TEST_F(PlayerConfigTest, DeleteProfileKeepsTheSamePlayerCurrent) {
    struct Case {
        const char* name;
        std::vector<std::string> profiles;
        int current;
        int remove;
        std::vector<std::string> left;
        int new_current;
    };
    const Case cases[] = {
        {"before the current", {"A", "B", "C", "D"}, 2, 1, {"B", "C", "D"}, 1},
        {"the current, not last", {"A", "B", "C", "D"}, 2, 2, {"A", "C", "D"}, 2},
        {"after the current", {"A", "B", "C", "D"}, 2, 3, {"A", "B", "D"}, 2},
        {"the current and last", {"A", "B", "C", "D"}, 4, 4, {"A", "B", "C"}, 3},
        {"the only one", {"A"}, 1, 1, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Seed(c.profiles, c.current);
        Restart();
        config_->DeleteProfile(c.remove);

        EXPECT_EQ(Names(), c.left);
        EXPECT_EQ(config_->CurrentProfileIndex(), c.new_current);
        EXPECT_EQ(config_->GetGameProperty("CurrentPlayerProfile"), std::to_string(c.new_current));
        for (int n = 1; n <= PlayerConfig::kMaxProfiles; ++n) {
            auto tree = Tree(ProfileFile(n));
            if (n <= int(c.left.size())) {
                EXPECT_EQ(tree->AttributeOr("Name", ""), c.left[size_t(n - 1)]);
                continue;
            }
            // A free file is the bare root and nothing else.
            EXPECT_EQ(tree->Name(), "Profile");
            EXPECT_EQ(tree->Attributes(), (std::vector<std::pair<std::string, std::string>>{{"IsEnabled", "0"}}));
            EXPECT_TRUE(tree->Children().empty());
        }
        if (c.left.empty()) {
            // With no profile left, reads answer none and writes do nothing.
            written_.clear();
            EXPECT_EQ(config_->GetProfileProperty("IsDefaultProfile"), std::nullopt);
            config_->SetProfileProperty("Language", "en");
            config_->SaveCurrentPlayerProfile();
            config_->DeleteProfile(1);
            EXPECT_TRUE(written_.empty());
            continue;
        }
        Restart();
        EXPECT_EQ(Names(), c.left) << "after a restart";
    }
}

// A profile renumbered past a gap stays in its file until a save of all moves it, tokens with it.
TEST_F(PlayerConfigTest, GapInFilesRenumbersWithoutDuplicatingAProfile) {
    Put(ProfileFile(1), ProfileXml("Ann"));
    Put(ProfileFile(3), ProfileXml("Cid", {{"VkLoginId", "77"}}));
    secure_->Set(LoginTokenStorageKey(3, "VkLoginToken"), "cid-token");
    config_->LoadPlayersProfiles();
    EXPECT_THAT(Names(), ElementsAre("Ann", "Cid"));
    EXPECT_EQ(config_->GetGlobalProfileProperty(2, "VkLoginToken"), "cid-token");

    config_->SetCurrentProfileIndex(2);
    written_.clear();
    config_->SetProfileProperty("Language", "fr-FR");
    EXPECT_THAT(written_, ElementsAre(ProfileFile(3)));
    Restart();
    EXPECT_THAT(Names(), ElementsAre("Ann", "Cid")) << "the same player in two files";

    config_->SavePlayersProfiles();
    EXPECT_EQ(Tree(ProfileFile(2))->AttributeOr("Name", ""), "Cid");
    EXPECT_EQ(Tree(ProfileFile(3))->AttributeOr("IsEnabled", ""), "0");
    EXPECT_EQ(Token(2, "VkLoginToken"), "cid-token");
    EXPECT_EQ(Token(3, "VkLoginToken"), std::nullopt);
    Restart();
    EXPECT_THAT(Names(), ElementsAre("Ann", "Cid"));
    EXPECT_EQ(config_->GetGlobalProfileProperty(2, "VkLoginToken"), "cid-token");
    EXPECT_EQ(config_->GetGlobalProfileProperty(2, "Language"), "fr-FR");
}

// A malformed profile file costs only itself: the others load, and no later save, add, delete or
// reset writes over it.
TEST_F(PlayerConfigTest, MalformedProfileFileIsSkippedAndNeverOverwritten) {
    log_.Expect("Invalid save file format, must have 'Profile' root tag: '/profile/player_02_profile.xml'");
    log_.Expect("Can't add player profile 'Over'");
    for (const char* fixture : {"profile_wrong_root.xml", "profile_truncated.xml"}) {
        SCOPED_TRACE(fixture);
        Reset(VELLORY_SOURCE_DATA);
        Put(ProfileFile(1), ProfileXml("Ann"));
        Put(ProfileFile(2), FixtureText(fixture));
        Put(ProfileFile(3), ProfileXml("Cid"));
        const std::string broken = Text(ProfileFile(2));

        config_->LoadPlayersProfiles();
        EXPECT_THAT(Names(), ElementsAre("Ann", "Cid"));
        EXPECT_THAT(log_.Joined(), Not(HasSubstr("trunc-secret")));

        config_->SavePlayersProfiles();
        EXPECT_EQ(Tree(ProfileFile(3))->AttributeOr("Name", ""), "Cid") << "nothing renumbers into the bad file";
        config_->AddPlayerProfile("Dee");
        config_->DeleteProfile(1);
        for (const char* name : {"Eve", "Fay", "Gil"}) config_->AddPlayerProfile(name);
        EXPECT_THAT(Names(), ElementsAre("Cid", "Dee", "Eve", "Fay", "Gil"));
        config_->AddPlayerProfile("Over");   // five files are ours: refused
        EXPECT_EQ(config_->PlayersProfilesCount(), 5);
        config_->LoadDefaultPlayerState();
        EXPECT_EQ(Text(ProfileFile(2)), broken);

        Restart();
        EXPECT_THAT(Names(), ElementsAre("Player"));
        EXPECT_EQ(Text(ProfileFile(2)), broken);
    }
}

// A file of another shape than the documented one is malformed: none of it is loaded, so no save
// can write back a part of it.
TEST_F(PlayerConfigTest, ProfileFileOfAnotherShapeIsLeftUntouched) {
    log_.Expect("Invalid save file format, must hold one 'Properties' tag of 'Property' tags: '/profile/player_02_profile.xml'");
    const char* shapes[] = {
        R"(<Profile IsEnabled="1" Name="Bob"><Property Name="Language" Value="de-DE"/></Profile>)",
        R"(<Profile IsEnabled="1" Name="Bob"><properties><Property Name="Language" Value="de-DE"/></properties></Profile>)",
        R"(<Profile IsEnabled="1" Name="Bob"><Properties><Property Name="A" Value="1"/></Properties>)"
        R"(<Properties><Property Name="B" Value="2"/></Properties></Profile>)",
        R"(<Profile IsEnabled="1" Name="Bob"><Properties><Prop Name="A" Value="1"/></Properties></Profile>)",
        R"(<Profile IsEnabled="0"><Properties><Property Name="A" Value="1"/></Properties></Profile>)",
    };
    for (const char* shape : shapes) {
        SCOPED_TRACE(shape);
        Reset(VELLORY_SOURCE_DATA);
        Put(ProfileFile(1), ProfileXml("Ann"));
        Put(ProfileFile(2), shape);
        config_->LoadPlayersProfiles();
        EXPECT_THAT(Names(), ElementsAre("Ann"));
        config_->AddPlayerProfile("Cid");
        config_->SavePlayersProfiles();
        EXPECT_EQ(Text(ProfileFile(2)), shape);
    }
}

// After an unreadable file drops out and the later profiles move up, the player who was current
// stays current, in this run and the next ones; one whose own file broke is not replaced by another.
TEST_F(PlayerConfigTest, CurrentPlayerSurvivesAnUnreadableFile) {
    log_.Expect("Invalid save file format, must have 'Profile' root tag: '/profile/player_02_profile.xml'");
    log_.Expect("The current profile's file can't be read: no profile is current");
    Seed({"Ann", "Bob", "Cid"}, 3);
    Put(ProfileFile(2), FixtureText("profile_truncated.xml"));
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        Restart();
        EXPECT_THAT(Names(), ElementsAre("Ann", "Cid"));
        EXPECT_EQ(config_->CurrentProfileIndex(), 2);
        EXPECT_EQ(config_->ProfileName(config_->CurrentProfileIndex()), "Cid");
    }
    // A choice made meanwhile holds once the file is repaired.
    config_->SetCurrentProfileIndex(1);
    EXPECT_EQ(Restart().ProfileName(config_->CurrentProfileIndex()), "Ann");
    config_->SetCurrentProfileIndex(2);
    Put(ProfileFile(2), ProfileXml("Bob"));
    EXPECT_THAT(Restart().ProfileName(config_->CurrentProfileIndex()), "Cid");

    // Bob's own file broke: nobody else's profile, tokens or file stand in for his.
    config_->SetCurrentProfileIndex(2);
    Put(ProfileFile(2), FixtureText("profile_truncated.xml"));
    Restart();
    written_.clear();
    EXPECT_EQ(config_->CurrentProfileIndex(), 0);
    EXPECT_EQ(config_->GetProfileProperty("IsDefaultProfile"), std::nullopt);
    config_->SetProfileProperty("LastLoggedInNetwork", "vk");
    EXPECT_TRUE(written_.empty());
    config_->SetCurrentProfileIndex(1);
    EXPECT_EQ(config_->ProfileName(config_->CurrentProfileIndex()), "Ann");
}

// NUL bytes never reach a file: refused when set, and the files keep what they had.
TEST_F(PlayerConfigTest, NulBytesInPropertiesAreRefused) {
    config_->LoadPlayersProfiles();
    const std::string nul_name("Nick\0name", 9), nul_value("Bob\0by", 6);
    written_.clear();
    struct Case {
        std::function<void()> set;
        const char* message;
    };
    const Case cases[] = {
        {[&] { config_->SetProfileProperty(nul_name, "Bob"); }, "Can't set property 'Nick': its name or value holds a NUL byte"},
        {[&] { config_->SetProfileProperty("Nick", nul_value); }, "Can't set property 'Nick': its name or value holds a NUL byte"},
        {[&] { config_->SetGameProperty("Nick", nul_value); }, "Can't set property 'Nick': its name or value holds a NUL byte"},
        {[&] { config_->AddPlayerProfile(nul_value); }, "Can't add player profile: its name holds a NUL byte"},
    };
    for (const auto& c : cases) EXPECT_THAT(c.set, ThrowsMessage<Error>(StrEq(c.message)));
    EXPECT_TRUE(written_.empty());
    EXPECT_EQ(config_->GetProfileProperty("Nick"), std::nullopt);
    EXPECT_EQ(config_->GetGameProperty("Nick"), std::nullopt);
    EXPECT_EQ(config_->PlayersProfilesCount(), 1);
}

// A malformed system-properties file gives the shipped defaults, and the profiles still load; the
// file is kept aside before the next write replaces it.
TEST_F(PlayerConfigTest, MalformedSystemPropertiesFallBackToDefaults) {
    log_.Expect("Invalid system properties file kept as 'system_properties.xml.broken'");
    struct Case {
        const char* fixture;
        const char* message;
    };
    const Case cases[] = {
        {"system_wrong_root.xml", "Invalid system properties file format, must have 'Configuration' root tag"},
        {"system_no_properties.xml", "Invalid system properties file format, must have 'Properties' tag"},
        {"system_truncated.xml", "Invalid system properties file format, must have 'Configuration' root tag"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        log_.Expect(c.message);
        Reset(VELLORY_SOURCE_DATA);
        Put(kSystemFile, FixtureText(c.fixture));
        Put(ProfileFile(1), ProfileXml("Ann", {{"Language", "en-US"}}));
        Put(ProfileFile(2), ProfileXml("Bob"));

        config_->LoadPlayersProfiles();
        EXPECT_EQ(config_->GetGameProperty("SoundEnabled"), "true");
        EXPECT_THAT(Names(), ElementsAre("Ann", "Bob"));
        EXPECT_EQ(config_->GetProfileProperty("Language"), "en-US");
        EXPECT_EQ(Text(std::string(kSystemFile) + ".broken"), FixtureText(c.fixture));
        config_->SetGameProperty("MusicVolume", "0.5");
        EXPECT_EQ(Text(std::string(kSystemFile) + ".broken"), FixtureText(c.fixture));
        EXPECT_EQ(Restart().GetGameProperty("MusicVolume"), "0.5");
    }
    // A second broken file does not replace the first one kept.
    log_.Expect("Invalid system properties file kept as 'system_properties.xml.broken-2'");
    Put(kSystemFile, "<Configuration>");
    Restart();
    EXPECT_EQ(Text(std::string(kSystemFile) + ".broken-2"), "<Configuration>");
    EXPECT_EQ(Text(std::string(kSystemFile) + ".broken"), FixtureText(cases[2].fixture));
}

// A file that cannot be moved aside is never written over: changes stay in memory.
TEST_F(PlayerConfigTest, UnmovableBrokenSystemPropertiesAreNotOverwritten) {
    log_.Expect("Can't keep the invalid system properties file aside");
    log_.Expect("Invalid system properties file format");
    log_.Expect("Can't save game properties: '/profile/system_properties.xml' can't be read");
    Put(kSystemFile, FixtureText("system_truncated.xml"));
    for (int n = 1; n <= 100; ++n) Put(std::string(kSystemFile) + (n == 1 ? ".broken" : Format(".broken-%d", n)), "old");
    config_->LoadPlayersProfiles();
    config_->SetGameProperty("MusicVolume", "0.5");
    EXPECT_EQ(config_->GetGameProperty("MusicVolume"), "0.5");
    EXPECT_EQ(Text(kSystemFile), FixtureText("system_truncated.xml"));
}

// Six profiles at most: a seventh is refused, logged, and nothing changes in memory or on disk.
TEST_F(PlayerConfigTest, SeventhProfileIsRefused) {
    log_.Expect("Can't add player profile 'Seventh'");
    config_->LoadPlayersProfiles();
    for (const char* name : {"B", "C", "D", "E", "F"}) config_->AddPlayerProfile(name);
    EXPECT_THAT(Names(), ElementsAre("Player", "B", "C", "D", "E", "F"));
    EXPECT_EQ(config_->CurrentProfileIndex(), 6);
    std::vector<std::string> before;
    for (int n = 1; n <= 6; ++n) before.push_back(Text(ProfileFile(n)));
    written_.clear();

    config_->AddPlayerProfile("Seventh");
    EXPECT_EQ(config_->PlayersProfilesCount(), 6);
    EXPECT_EQ(config_->CurrentProfileIndex(), 6);
    EXPECT_TRUE(written_.empty());
    for (int n = 1; n <= 6; ++n) EXPECT_EQ(Text(ProfileFile(n)), before[size_t(n - 1)]);
    EXPECT_FALSE(fs::exists(Real("/profile/player_07_profile.xml")));
}

// Tokens answer like other properties but live only in secure storage, never in a file or the log;
// deleting or replacing a profile takes its tokens along.
TEST_F(PlayerConfigTest, LoginTokensLiveOnlyInSecureStorage) {
    const Properties tokens = {{"VkLoginToken", "vk-secret-abc"},
                               {"FacebookLoginToken", "fb-secret-def"},
                               {"QuenvarLoginToken", "qv-secret-ghi"}};
    config_->LoadPlayersProfiles();
    config_->SetProfileProperty("VkLoginId", "4242");
    for (const auto& [key, value] : tokens) config_->SetProfileProperty(key, value);

    Restart();
    for (const auto& [key, value] : tokens) {
        SCOPED_TRACE(key);
        EXPECT_EQ(config_->GetProfileProperty(key), value);
        EXPECT_EQ(Token(1, key.c_str()), value);
        EXPECT_THAT(Text(ProfileFile(1)), Not(HasSubstr(key)));
    }
    EXPECT_THAT(Text(ProfileFile(1)), HasSubstr("4242"));
    EXPECT_THAT(log_.Joined(), Not(HasSubstr("secret")));

    // Bob moves into file 01 in Ann's place: none of her tokens may stay with it.
    config_->AddPlayerProfile("Bob");
    config_->DeleteProfile(1);
    EXPECT_THAT(Names(), ElementsAre("Bob"));
    for (const auto& [key, value] : tokens) {
        SCOPED_TRACE(key);
        EXPECT_EQ(config_->GetProfileProperty(key), std::nullopt);
        EXPECT_EQ(Token(1, key.c_str()), std::nullopt);
        EXPECT_EQ(Token(2, key.c_str()), std::nullopt);
    }

    config_->SetProfileProperty("VkLoginToken", "bob-secret");
    config_->LoadDefaultPlayerState();
    EXPECT_EQ(Token(1, "VkLoginToken"), std::nullopt);
    EXPECT_THAT(log_.Joined(), Not(HasSubstr("secret")));
}

// A token in clear text (an old file) is read without a log line and leaves the file at the next save.
TEST_F(PlayerConfigTest, ClearTextTokenMovesToSecureStorageAtNextSave) {
    Put(ProfileFile(1), FixtureText("profile_clear_token.xml"));
    config_->LoadPlayersProfiles();
    EXPECT_EQ(config_->GetProfileProperty("VkLoginToken"), "vk-clear-secret-1");
    EXPECT_EQ(config_->GetProfileProperty("VkLoginId"), "4242");
    EXPECT_THAT(log_.Joined(), Not(HasSubstr("clear-secret")));

    config_->SetProfileProperty("Language", "ru-RU");
    EXPECT_THAT(Text(ProfileFile(1)), Not(HasSubstr("clear-secret")));
    EXPECT_EQ(Token(1, "VkLoginToken"), "vk-clear-secret-1");
    EXPECT_EQ(Token(1, "FacebookLoginToken"), "fb-clear-secret-2");

    Restart();
    EXPECT_EQ(config_->GetProfileProperty("VkLoginToken"), "vk-clear-secret-1");
    EXPECT_EQ(config_->GetProfileProperty("FacebookLoginToken"), "fb-clear-secret-2");
    EXPECT_THAT(log_.Joined(), Not(HasSubstr("clear-secret")));
}

// A write that fails between write and rename leaves the previous file whole and no stray file;
// the change stays in memory and the next save writes it.
TEST_F(PlayerConfigTest, FailedWriteLeavesThePreviousFileWhole) {
    log_.Expect("Can't save profile '/profile/player_01_profile.xml': disk full");
    log_.Expect("Can't save game properties: disk full");
    config_->LoadPlayersProfiles();
    config_->SetProfileProperty("Language", "en-US");
    const std::string profile_before = Text(ProfileFile(1));
    const std::string system_before = Text(kSystemFile);

    fail_write_ = ProfileFile(1);
    config_->SetProfileProperty("Language", "de-DE");
    EXPECT_EQ(Text(ProfileFile(1)), profile_before);
    EXPECT_EQ(config_->GetProfileProperty("Language"), "de-DE");

    fail_write_ = kSystemFile;
    config_->SetGameProperty("MusicVolume", "0.3");
    EXPECT_EQ(Text(kSystemFile), system_before);

    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(Home() / "profile")) files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    EXPECT_THAT(files, ElementsAre("player_01_profile.xml", "system_properties.xml"));

    fail_write_.clear();
    config_->SaveCurrentPlayerProfile();
    config_->SetGameProperty("SfxVolume", "0.5");
    Restart();
    EXPECT_EQ(config_->GetProfileProperty("Language"), "de-DE");
    EXPECT_EQ(config_->GetGameProperty("MusicVolume"), "0.3");
}

// A save of all that fails midway stops there: a profile is never freed before it is written
// elsewhere, and its tokens stay with its file.
TEST_F(PlayerConfigTest, FailedSaveOfAllNeverLosesAProfile) {
    log_.Expect("Can't save profile '/profile/player_01_profile.xml': disk full");
    Put(ProfileFile(1), ProfileXml("Ann"));
    Put(ProfileFile(2), ProfileXml("Bob"));
    secure_->Set(LoginTokenStorageKey(2, "VkLoginToken"), "bob-token");
    config_->LoadPlayersProfiles();

    fail_write_ = ProfileFile(1);
    config_->DeleteProfile(1);   // Bob would move to file 01
    EXPECT_EQ(Tree(ProfileFile(2))->AttributeOr("Name", ""), "Bob");
    EXPECT_EQ(Token(2, "VkLoginToken"), "bob-token");

    // Saved alone, Bob goes back to the file he is still in.
    written_.clear();
    config_->SetProfileProperty("Language", "en-US");
    EXPECT_THAT(written_, ElementsAre(ProfileFile(2)));

    fail_write_.clear();
    Restart();
    EXPECT_THAT(Names(), ::testing::Contains("Bob"));
    EXPECT_EQ(config_->GetGlobalProfileProperty(2, "VkLoginToken"), "bob-token");
}

// After a failed save of all, a profile whose file number an earlier one took over gets a file of
// its own when saved alone, instead of overwriting the other.
TEST_F(PlayerConfigTest, ProfileLeftBehindByAFailedSaveNeverOverwritesAnother) {
    log_.Expect("Can't save profile '/profile/player_02_profile.xml': disk full");
    log_.Expect("Can't save profile '/profile/player_03_profile.xml': disk full");
    Put(ProfileFile(1), ProfileXml("Ann"));
    Put(ProfileFile(3), ProfileXml("Cid"));
    config_->LoadPlayersProfiles();

    fail_write_ = ProfileFile(2);
    config_->AddPlayerProfile("Dee");   // Cid fails to move to 02; Dee, current, is on no file yet
    fail_write_.clear();
    config_->SaveCurrentPlayerProfile();   // Dee takes the free file 02
    fail_write_ = ProfileFile(3);
    config_->SavePlayersProfiles();        // Cid moves to 02, Dee fails to move to 03
    fail_write_.clear();
    config_->SetCurrentProfileIndex(2);
    config_->SetProfileProperty("Language", "cid");
    config_->SetCurrentProfileIndex(3);
    config_->SetProfileProperty("Language", "dee");

    Restart();
    EXPECT_THAT(Names(), ::testing::UnorderedElementsAre("Ann", "Cid", "Dee"));
    for (int i = 1; i <= config_->PlayersProfilesCount(); ++i) {
        std::string name = config_->ProfileName(i);
        if (name == "Ann") continue;
        EXPECT_EQ(config_->GetGlobalProfileProperty(i, "Language"), name == "Cid" ? "cid" : "dee") << name;
    }
}

// "CurrentPlayerProfile" absent or naming no profile while profiles exist means profile 1; the
// stored text is left as it is.
TEST_F(PlayerConfigTest, CurrentProfileNamingNoProfileMeansProfileOne) {
    const char* stored[] = {nullptr, "0", "3", "two", "-1", "1x"};
    for (const char* value : stored) {
        SCOPED_TRACE(value ? value : "(absent)");
        Reset(VELLORY_SOURCE_DATA);
        Put(ProfileFile(1), ProfileXml("Ann", {{"Language", "en-US"}}));
        Put(ProfileFile(2), ProfileXml("Bob"));
        Put(kSystemFile, value ? SystemXml({{"CurrentPlayerProfile", value}}) : SystemXml({{"SoundEnabled", "true"}}));

        config_->LoadPlayersProfiles();
        EXPECT_EQ(config_->CurrentProfileIndex(), 1);
        EXPECT_EQ(config_->GetProfileProperty("Language"), "en-US");
        config_->SetProfileProperty("WasLoggedIn", "true");
        EXPECT_THAT(written_, ElementsAre(ProfileFile(1)));
        EXPECT_EQ(config_->GetGameProperty("CurrentPlayerProfile"), value ? std::optional<std::string>(value) : std::nullopt);
    }
}

// Numbers that name no profile are logged and refused.
TEST_F(PlayerConfigTest, OutOfRangeIndexesAreLoggedAndRefused) {
    log_.Expect("Can't set current profile to index 2");
    log_.Expect("Can't get profile with index 2");
    log_.Expect("Can't get profile with index 0");
    log_.Expect("Can't delete profile with index 5");
    config_->LoadPlayersProfiles();
    written_.clear();

    config_->SetCurrentProfileIndex(2);
    EXPECT_EQ(config_->GetGameProperty("CurrentPlayerProfile"), "1");
    EXPECT_EQ(config_->ProfileName(2), "");
    EXPECT_EQ(config_->ProfileName(0), "");
    EXPECT_EQ(config_->GetGlobalProfileProperty(3, "IsDefaultProfile"), std::nullopt);
    config_->DeleteProfile(5);
    EXPECT_EQ(config_->PlayersProfilesCount(), 1);
    EXPECT_TRUE(written_.empty());
}

// Resetting the player state keeps the game properties; resetting the game state restores the
// shipped ones too. Both end in one default profile and the reload hook.
TEST_F(PlayerConfigTest, LoadDefaultStatesResetAndReload) {
    Seed({"Ann", "Bob", "Cid"}, 2);
    config_->LoadPlayersProfiles();
    config_->SetProfileProperty("FacebookLoginToken", "bob-fb-secret");
    config_->SetGameProperty("MusicVolume", "0.2");
    config_->SetGameProperty("DownloadedBuyChips", "3 4");
    int reloads = 0;
    config_->reload_all = [&] { ++reloads; };

    config_->LoadDefaultPlayerState();
    EXPECT_EQ(reloads, 1);
    EXPECT_THAT(Names(), ElementsAre("Player"));
    EXPECT_EQ(config_->CurrentProfileIndex(), 1);
    EXPECT_EQ(config_->GetProfileProperty("IsDefaultProfile"), "true");
    EXPECT_EQ(config_->GetGameProperty("MusicVolume"), "0.2");
    EXPECT_EQ(Token(2, "FacebookLoginToken"), std::nullopt);
    for (int n = 2; n <= 3; ++n) EXPECT_EQ(Tree(ProfileFile(n))->AttributeOr("IsEnabled", ""), "0");

    config_->LoadDefaultGameState();
    EXPECT_EQ(reloads, 2);
    EXPECT_EQ(config_->GetGameProperty("MusicVolume"), "1");
    EXPECT_EQ(config_->GetGameProperty("DownloadedBuyChips"), std::nullopt);
    Restart();
    EXPECT_EQ(config_->GetGameProperty("MusicVolume"), "1");
    EXPECT_EQ(config_->GetGameProperty("DownloadedBuyChips"), std::nullopt);
    EXPECT_THAT(Names(), ElementsAre("Player"));
}

// A missing or malformed shipped default profile gives an empty profile, logged.
TEST_F(PlayerConfigTest, MissingOrMalformedDefaultProfileGivesAnEmptyProfile) {
    struct Case {
        const char* fixture;   // the default profile; nullptr: none shipped
        const char* message;
    };
    const Case cases[] = {
        {nullptr, "Can't find default profile file 'data/default_profile.xml'"},
        {"default_profile_wrong_root.xml", "Invalid default profile file format, must have 'Profile' root tag"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        log_.Expect(c.message);
        const fs::path data_root = dir_.path() / "shipped";
        fs::remove_all(data_root);
        WriteText(data_root / "data" / "default_system_properties.xml",
                  ReadText(fs::path(VELLORY_SOURCE_DATA) / "data" / "default_system_properties.xml"));
        if (c.fixture) WriteText(data_root / "data" / "default_profile.xml", FixtureText(c.fixture));
        Reset(data_root);

        config_->LoadPlayersProfiles();
        EXPECT_THAT(Names(), ElementsAre(""));
        EXPECT_EQ(config_->GetProfileProperty("IsDefaultProfile"), "true");
        EXPECT_EQ(config_->GetGameProperty("SoundEnabled"), "true");
    }
}

}  // namespace
}  // namespace vellory
