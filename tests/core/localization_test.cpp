// tests/core/localization_test.cpp: locale choice, string files, pack locales and the locale switch.
#include "core/settings/localization.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/helpers/text_format.h"
#include "platform/error.h"
#include "platform/vfs.h"
#include "tests/support/log_oracle.h"
#include "tests/support/shipped_strings.h"
#include "tests/support/temp_dir.h"

namespace vellory {
namespace {

using ::testing::ElementsAre;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

class LocalizationTest : public ::testing::Test {
protected:
    LocalizationTest() : fs({home.path(), std::string(VELLORY_FIXTURES) + "/core/locale"}) {}

    // Every hook records its call in `calls`; the answers come from the fields below.
    LocalizationHooks RecordingHooks() {
        LocalizationHooks h;
        h.AddResolutionSearchPathes = [this](const std::string& prefix) { calls.push_back("Resolution(" + prefix + ")"); };
        h.StoreLanguage = [this](const std::string& locale) { stored_language = locale; };
        h.ShowInfoChangeLanguageWindow = [this](std::function<void()> on_confirm) {
            calls.push_back("Confirm");
            confirm = std::move(on_confirm);
        };
        h.IsLobbyMounted = [this] { return lobby_mounted; };
        h.IsSlotMounted = [this] { return slot_mounted; };
        h.UnmountLobby = [this] { calls.push_back("UnmountLobby"); };
        h.UnmountCurrentSlot = [this] { calls.push_back("UnmountCurrentSlot"); };
        h.UnmountBuyChipsWindow = [this] { calls.push_back("UnmountBuyChipsWindow"); };
        h.LoadGameScreens = [this] { calls.push_back("LoadGameScreens " + loc->GetLocalizedString("GREETING")); };
        h.MountCurrentSlot = [this] { calls.push_back("MountCurrentSlot"); };
        h.MountLobby = [this](std::function<void()> on_done) {
            calls.push_back("MountLobby");
            lobby_done = std::move(on_done);
        };
        h.CurrentScreenName = [this] { return current_screen; };
        h.SetCurrentScreen = [this](const std::string& name) { calls.push_back("SetCurrentScreen(" + name + ")"); };
        h.IsBattleActive = [this] { return battle_active; };
        h.PopStoredMessagesAfterAuth = [this] { calls.push_back("PopStoredMessages"); };
        h.Reconnect = [this] { calls.push_back("Reconnect"); };
        h.OsType = [this] { return os; };
        h.GetEnv = [this](const std::string& name) -> std::optional<std::string> {
            auto it = env.find(name);
            if (it == env.end()) return std::nullopt;
            return it->second;
        };
        return h;
    }

    Localization& Make() {
        loc = std::make_unique<Localization>(fs, RecordingHooks());
        return *loc;
    }

    testing::LogOracle log;
    testing::TempDir home;
    platform::FileSystem fs;
    std::unique_ptr<Localization> loc;
    std::vector<std::string> calls;
    std::optional<std::string> stored_language;
    std::function<void()> confirm;
    std::function<void()> lobby_done;
    bool lobby_mounted = false;
    bool slot_mounted = false;
    bool battle_active = false;
    std::string current_screen = "lobby";
    std::string os = "Linux";
    std::map<std::string, std::string> env;
};

struct ChoiceCase {
    std::optional<std::string> language;
    const char* locale;
    int index;
    const char* greeting;   // fr-FR and tr-TR have no folder in the fixture: the shipped file serves
};
const ChoiceCase kChoices[] = {
    {"tr-TR", "tr-TR", 7, "Hello (shipped)"},
    {"fr", "fr-FR", 4, "Hello (shipped)"},
    {"de", "de-DE", 1, "Hallo"},
    {"ru", "ru-RU", 6, "Hello (shipped)"},
    {"pt-BR", "en-US", 2, "Hello"},
    {"EN", "en-US", 2, "Hello"},
    {std::nullopt, "en-US", 2, "Hello"},
};

// The chosen locale becomes current, indexes its button, supplies the strings and is stored.
TEST_F(LocalizationTest, ChoosesLocaleFromLanguage) {
    for (const auto& c : kChoices) {
        SCOPED_TRACE(c.language.value_or("(none)"));
        Localization& l = Make();
        EXPECT_EQ(l.GetCurrentLocaleIndex(), 0);
        l.LoadLocalization(c.language);
        EXPECT_EQ(l.GetCurrentLocale(), c.locale);
        EXPECT_EQ(l.GetCurrentLocaleIndex(), c.index);
        EXPECT_EQ(l.GetLocalizedString("GREETING"), c.greeting);
        EXPECT_EQ(stored_language, c.locale);
        EXPECT_TRUE(log.Contains("Setting language " + c.language.value_or("en-US")));
        EXPECT_TRUE(log.Contains(std::string("Add search path locales/") + c.locale));
        EXPECT_EQ(calls.back(), std::string("Resolution(locales/") + c.locale + "/)");
    }
}

// The locale's own file wins over the shipped one, and a key no file defines shows itself.
TEST_F(LocalizationTest, LocaleFileWinsAndMissingKeyShowsKey) {
    Localization& l = Make();
    l.LoadLocalization("de-DE");
    EXPECT_EQ(l.GetLocalizedString("GREETING"), "Hallo");
    EXPECT_EQ(l.GetLocalizedString("ONLY_SHIPPED"), "ONLY_SHIPPED");
    EXPECT_EQ(l.GetLocalizedString("IGNORED"), "IGNORED");
    EXPECT_EQ(l.GetLocalizedString("NO_SUCH_KEY"), "NO_SUCH_KEY");
    EXPECT_THAT(fs.SearchPaths(), ElementsAre(".", "locales/de-DE"));
}

// A screen's repeated key warns and wins; unloading removes the key altogether.
TEST_F(LocalizationTest, ScreenStringsOverrideThenUnloadRemovesKey) {
    log.Expect("WARNING: Localization file has duplicate entry for key 'GREETING'");
    Localization& l = Make();
    l.LoadLocalization("en-US");
    l.LoadLocalizationResource("screen_a", false);
    EXPECT_EQ(l.GetLocalizedString("GREETING"), "Hello from the screen");
    EXPECT_EQ(l.GetLocalizedString("SCREEN_TITLE"), "Screen A");
    l.UnloadLocalizationResource("screen_a");
    EXPECT_EQ(l.GetLocalizedString("GREETING"), "GREETING");
    EXPECT_EQ(l.GetLocalizedString("SCREEN_TITLE"), "SCREEN_TITLE");
    EXPECT_EQ(l.GetLocalizedString("SCORE"), "Score: %d");
    l.LoadLocalization("en-US");
    EXPECT_EQ(l.GetLocalizedString("GREETING"), "Hello");
}

// Within one file the later entry wins, with the warning.
TEST_F(LocalizationTest, DuplicateInOneFileLaterWins) {
    log.Expect("WARNING: Localization file has duplicate entry for key 'TWICE'");
    Localization& l = Make();
    l.LoadLocalization("en-US");
    l.LoadLocalizationResource("twice", false);
    EXPECT_EQ(l.GetLocalizedString("TWICE"), "second");
}

// A wrong root raises on load and unload and changes nothing; a full path is read as given.
TEST_F(LocalizationTest, BadRootRaisesAndFullPathLoads) {
    Localization& l = Make();
    l.LoadLocalization("en-US");
    const std::size_t before = l.StringCount();
    const auto message = StrEq("Localization strings file has no root tag 'strings'");
    EXPECT_THAT([&] { l.LoadLocalizationResource("bad_root", false); }, ThrowsMessage<Error>(message));
    EXPECT_THAT([&] { l.UnloadLocalizationResource("bad_root"); }, ThrowsMessage<Error>(message));
    EXPECT_EQ(l.StringCount(), before);
    EXPECT_EQ(l.GetLocalizedString("GREETING"), "Hello");
    EXPECT_THROW(l.LoadLocalizationResource("no_such_file", false), Error);

    l.LoadLocalizationResource("pack_strings.xml", true);
    EXPECT_EQ(l.GetLocalizedString("LOBBY_TITLE"), "Lobby");
}

// A pack's locale folder is added below its mount point and returned.
TEST_F(LocalizationTest, PackLocalizationAddsMountPointFolder) {
    Localization& l = Make();
    l.LoadLocalization("de-DE");
    EXPECT_EQ(l.LoadPackLocalization("/lobby"), "/lobby/locales/de-DE");
    EXPECT_EQ(fs.SearchPaths().back(), "/lobby/locales/de-DE");
}

// Nothing switches until the player confirms; on "main_menu" the screen is set again with the
// new texts already loaded, and the search paths are rebuilt from scratch.
TEST_F(LocalizationTest, SwitchOnMainMenuReloadsScreenAfterConfirmation) {
    Localization& l = Make();
    l.LoadLocalization("en-US");
    l.LoadPackLocalization("/lobby");
    current_screen = "main_menu";
    calls.clear();

    l.OnChangeLocalizationRequest("de-DE");
    EXPECT_THAT(calls, ElementsAre("Confirm"));
    EXPECT_EQ(l.GetCurrentLocale(), "en-US");

    confirm();
    EXPECT_THAT(calls, ElementsAre("Confirm", "UnmountLobby", "UnmountCurrentSlot", "UnmountBuyChipsWindow",
                                   "Resolution()", "Resolution(locales/de-DE/)", "LoadGameScreens Hallo",
                                   "SetCurrentScreen(main_menu)"));
    EXPECT_THAT(fs.SearchPaths(), ElementsAre(".", "locales/de-DE"));
    EXPECT_EQ(l.GetLocalizedString("GREETING"), "Hallo");
    EXPECT_EQ(stored_language, "de-DE");
}

// Elsewhere, with lobby and slot mounted in a battle: the slot comes back at once, and the
// reconnect waits for the lobby's mount to complete, after dropping the stored messages.
TEST_F(LocalizationTest, SwitchElsewhereReconnectsAfterLobbyMounts) {
    Localization& l = Make();
    l.LoadLocalization("en-US");
    lobby_mounted = slot_mounted = battle_active = true;
    calls.clear();

    l.ChangeLocale("de-DE");
    EXPECT_THAT(calls, ElementsAre("UnmountLobby", "UnmountCurrentSlot", "UnmountBuyChipsWindow", "Resolution()",
                                   "Resolution(locales/de-DE/)", "LoadGameScreens Hallo", "MountCurrentSlot",
                                   "MountLobby"));
    calls.clear();
    lobby_done();
    EXPECT_THAT(calls, ElementsAre("PopStoredMessages", "Reconnect"));
}

// Without a battle or a lobby, the reconnect follows at once and keeps the stored messages.
TEST_F(LocalizationTest, SwitchWithoutBattleReconnectsAtOnce) {
    Localization& l = Make();
    l.LoadLocalization("en-US");
    calls.clear();
    l.ChangeLocale("de");
    EXPECT_EQ(calls.back(), "Reconnect");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "PopStoredMessages"), 0);
    EXPECT_EQ(l.GetCurrentLocale(), "de-DE");
}

// On Android the apk path and the listed paths (empty parts skipped) follow ".".
TEST_F(LocalizationTest, SwitchOnAndroidAddsEnvironmentPaths) {
    Localization& l = Make();
    l.LoadLocalization("en-US");
    os = "Android";
    env = {{"APK_FULL_PATH", "base.apk"}, {"SEARCH_PATHS", "  extra  more "}};
    l.ChangeLocale("de-DE");
    EXPECT_THAT(fs.SearchPaths(), ElementsAre(".", "/std/base.apk", "extra", "more", "locales/de-DE"));
    EXPECT_TRUE(log.Contains("Add apk path base.apk"));
    EXPECT_TRUE(log.Contains("Add path extra"));
    EXPECT_TRUE(log.Contains("Add path more"));

    // An empty apk path adds nothing.
    env = {{"APK_FULL_PATH", ""}};
    l.ChangeLocale("en-US");
    EXPECT_THAT(fs.SearchPaths(), ElementsAre(".", "locales/en-US"));
}

// A localized format with a real for %d goes through the safe formatter.
TEST_F(LocalizationTest, LocalizedFormatIsSafe) {
    Localization& l = Make();
    l.LoadLocalization("de-DE");
    EXPECT_EQ(FormatText(l.GetLocalizedString("SCORE"), {script::Value(2.9)}), "Punkte: 2");
    EXPECT_EQ(FormatText(l.GetLocalizedString("SCORE"), {}), "Punkte: ");
}

// Every language the window offers ships a file with exactly the keys of the default file: a
// key missing (or extra) in one is named with its language.
TEST(ShippedLocales, EveryLanguageHasEveryDefaultKey) {
    auto keys_of = [](const std::string& file) {
        std::set<std::string> keys;
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_file((std::string(VELLORY_SOURCE_DATA) + file).c_str())) << "no file " << file;
        for (const auto& node : doc.child("strings").children("string")) keys.insert(node.attribute("key").as_string());
        return keys;
    };
    const std::set<std::string> defaults = keys_of("/data/strings/strings.xml");
    ASSERT_FALSE(defaults.empty());
    for (const std::string& locale : testing::kShippedLocales) {
        const std::set<std::string> keys = keys_of("/locales/" + locale + "/data/strings/strings.xml");
        for (const auto& key : defaults) EXPECT_TRUE(keys.count(key)) << "key " << key << " missing in " << locale;
        for (const auto& key : keys) EXPECT_TRUE(defaults.count(key)) << "key " << key << " of " << locale << " not in the default file";
    }
    testing::LogOracle log;
    testing::TempDir home;
    platform::FileSystem fs({home.path(), VELLORY_SOURCE_DATA});
    for (const std::string& locale : testing::kShippedLocales) {
        SCOPED_TRACE(locale);
        Localization l(fs, {});
        l.LoadLocalization(locale);
        EXPECT_EQ(l.StringCount(), defaults.size());
        for (const char* key : {"LOADING", "MAIN_MENU_START", "LEVEL_UP", "BONUS_COINS"})
            EXPECT_NE(l.GetLocalizedString(key), key);
    }
}

}  // namespace
}  // namespace vellory
