// tests/ui/language_window_test.cpp: the change-language window: its lists for a locale, its
// shipped layout and strings, and the whole round on the shipped login screen on the manual
// clock: the language panel opens it, a zone switches the locale, the back key and the close
// button change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

#include <pugixml.hpp>

#include "app/scripted_presses.h"
#include "core/screen/game.h"
#include "core/settings/localization.h"
#include "core/shell/shell.h"
#include "core/screen/sprites.h"
#include "core/screen/text_lines.h"
#include "tests/support/shipped_strings.h"
#include "tests/ui/shipped_client.h"
#include "ui/player_dialogs/language_window.h"

namespace vellory::testing {
namespace {

bool Has(const std::vector<std::string>& v, const std::string& n) { return std::find(v.begin(), v.end(), n) != v.end(); }

std::string Zone(int n) { return "change_language_window_language_button_zone_" + std::to_string(n); }

// With "ru-RU" current the window marks button 4 and offers the zones of the six others; each zone
// asks for its own locale.
TEST(LanguageWindow, MarksCurrentAndOffersOthers) {
    const ui::WindowLayout d = ui::BuildChangeLanguageWindow("ru-RU");
    EXPECT_EQ(d.stem, "change_language_window");
    EXPECT_TRUE(Has(d.sprites, "change_language_window_language_choose_4"));
    EXPECT_TRUE(Has(d.text_lines, "change_language_window_language_text_4_select"));
    for (int n = 1; n <= 7; ++n) {
        EXPECT_EQ(Has(d.sprites, Zone(n)), n != 4) << Zone(n);
        EXPECT_TRUE(Has(d.all_sprites, Zone(n)));
        EXPECT_EQ(ui::LocaleOfZone(Zone(n)), ui::LanguageButtonLocale(n));
    }
    EXPECT_EQ(d.all_sprites.size(), 4u + 7 * 4);
    EXPECT_EQ(d.all_text_lines.size(), 2u + 7 * 3);
    EXPECT_EQ(d.sprites.size(), 4u + 7 + 1 + 6);
    EXPECT_EQ(ui::LocaleOfZone(Zone(8)), std::nullopt);
    EXPECT_EQ(ui::LocaleOfZone(Zone(1) + "1"), std::nullopt);
    EXPECT_EQ(ui::LanguageButtonOf("tr-TR"), 7);
    // A locale without a button marks none and offers all seven.
    const ui::WindowLayout other = ui::BuildChangeLanguageWindow("pt-BR");
    EXPECT_EQ(other.sprites.size(), 4u + 7 + 7);
}

// The shipped layout has every name the window uses, binds each zone to its own locale and the
// close button to a hide, and every text it shows reads in every shipped language.
TEST(LanguageWindow, ShippedLayoutAndStrings) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((std::string(VELLORY_SOURCE_DATA) + "/data/animations/change_language_window.xml").c_str()));
    const pugi::xml_node root = doc.child("AnimationScreenPart");
    std::set<std::string> sprites, lines, keys;
    for (const pugi::xml_node s : root.children("Sprite")) {
        const std::string name = s.attribute("Name").as_string();
        sprites.insert(name);
        const std::string click = s.attribute("OnClick").as_string();
        if (const std::optional<std::string> locale = ui::LocaleOfZone(name))
            EXPECT_EQ(click, "OnChangeLocalizationRequest('" + *locale + "')") << name;
        else if (name == "change_language_window_close_button")
            EXPECT_EQ(click, "game.scripts.ui_windows.HideWindow()");
        else
            EXPECT_EQ(click, "") << name;
    }
    for (const pugi::xml_node t : root.children("TextLine")) {
        lines.insert(t.attribute("Name").as_string());
        keys.insert(t.attribute("Text").as_string());
    }
    const ui::WindowLayout d = ui::BuildChangeLanguageWindow("en-US");
    for (const std::string& s : d.all_sprites) EXPECT_TRUE(sprites.count(s)) << s;
    for (const std::string& l : d.all_text_lines) EXPECT_TRUE(lines.count(l)) << l;
    EXPECT_FALSE(keys.count(""));
    ExpectKeysInEveryLanguage(std::vector<std::string>(keys.begin(), keys.end()));
}

class LanguageWindowOnLoginScreen : public ShippedClient {
protected:
    void SetUp() override {
        StartClient();
        ASSERT_TRUE(Until([&] { return Current() == "main_menu"; }, "the login screen"));
        Settle();
    }
    // The screen takes touches once its first frame is drawn.
    void Settle() {
        for (int i = 0; i < 10; ++i) Step(0.05);
    }
    void TearDown() override {
        presses.reset();
        StopClient();
    }
    std::string Current() {
        const auto& screen = app->shell().game().current_screen;
        return screen ? screen->name : "";
    }
    bool Until(const std::function<bool()>& done, const std::string& what, int turns = 300) {
        for (int i = 0; i < turns; ++i) {
            if (done()) return true;
            Step(0.02);
        }
        ADD_FAILURE() << "never came: " << what << " (screen '" << Current() << "')\n" << log.Joined();
        return false;
    }
    bool Active(const std::string& sprite) {
        const auto& screen = app->shell().game().current_screen;
        Sprite* record = screen ? screen->sprites.Find(sprite) : nullptr;
        return record && record->is_active;
    }
    std::string Text(const std::string& line) {
        const auto& screen = app->shell().game().current_screen;
        TextLine* record = screen ? screen->text_lines.Find(line) : nullptr;
        return record && record->node && record->is_active ? record->node->Text() : "<not shown>";
    }
    // A finger on the sprite's centre, down and up, as a player's.
    void Press(const std::string& sprite) {
        presses.reset();
        presses.emplace(*app, std::vector<ScriptedPress>{{sprite, 0}});
        Until([&] { return presses->Pending() == 0; }, "the press on " + sprite);
        Step(0.02);
        Step(0.02);
        EXPECT_FALSE(log.Contains("skipped")) << log.Joined();
    }
    bool WindowShown() { return Active("change_language_window_background"); }
    void OpenFromPanel() {
        Press("language_button_" + app->localization().GetCurrentLocale() + "_l");
        ASSERT_TRUE(Until([&] { return WindowShown(); }, "the change-language window"));
    }

    std::optional<ScriptedPresses> presses;
};

TEST_F(LanguageWindowOnLoginScreen, PanelOpensItAndAZoneSwitchesTheLocale) {
    OpenFromPanel();
    EXPECT_TRUE(app->shell().IsGamePaused());
    EXPECT_TRUE(Active("change_language_window_language_choose_1"));
    EXPECT_FALSE(Active("change_language_window_language_choose_3"));
    EXPECT_EQ(Text("change_language_window_language_text_1_select"), "English");
    EXPECT_EQ(Text("change_language_window_language_text_3_l"), "Deutsch");
    EXPECT_EQ(Text("change_language_window_title_line"), "Language");
    for (int n = 1; n <= 7; ++n) EXPECT_EQ(Active(Zone(n)), n != 1) << Zone(n);

    Press(Zone(3));
    // The change-language notice replaces the window and asks first; its OK switches.
    ASSERT_TRUE(Until([&] { return Active("data_transfer_window_background"); }, "the change-language notice"));
    Settle();
    EXPECT_FALSE(WindowShown());
    EXPECT_EQ(app->localization().GetCurrentLocale(), "en-US");
    Press("data_transfer_window_one_button");
    ASSERT_TRUE(Until([&] { return app->localization().GetCurrentLocale() == "de-DE"; }, "the switch"));
    ASSERT_TRUE(Until([&] { return Current() == "main_menu" && Active("language_button_de-DE_l"); },
                      "the login screen in German"));
    Settle();
    EXPECT_FALSE(WindowShown());
    EXPECT_FALSE(app->shell().IsGamePaused());

    // The new screen's window is built for the new locale.
    OpenFromPanel();
    EXPECT_TRUE(Active("change_language_window_language_choose_3"));
    EXPECT_FALSE(Active("change_language_window_language_choose_1"));
    EXPECT_EQ(Text("change_language_window_title_line"), "Sprache");
    EXPECT_TRUE(Active(Zone(1)));
    EXPECT_FALSE(Active(Zone(3)));
}

TEST_F(LanguageWindowOnLoginScreen, BackKeyAndCloseButtonChangeNothing) {
    OpenFromPanel();
    engine.RunString("OnBackPressed()", "=test");
    ASSERT_TRUE(Until([&] { return !WindowShown(); }, "the hide by the back key"));
    Step(0.5);
    EXPECT_FALSE(app->shell().IsGamePaused());

    OpenFromPanel();
    Press("change_language_window_close_button");
    ASSERT_TRUE(Until([&] { return !WindowShown(); }, "the hide by the close button"));
    for (int i = 0; i < 20; ++i) Step(0.05);
    EXPECT_EQ(app->localization().GetCurrentLocale(), "en-US");
    EXPECT_EQ(Current(), "main_menu");
    EXPECT_TRUE(Active("language_button_en-US_l"));
}

}  // namespace
}  // namespace vellory::testing
