// The options window and the account notices on the shipped lobby, driven as the lobby's
// scripts drive them: the labels and icon per sound setting, the logout alert's lines, and the
// data-transfer and change-language notices with their line forms, OK and report to the server.
#include <gtest/gtest.h>

#include "core/application.h"
#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/screen/sprites.h"
#include "core/screen/text_lines.h"
#include "core/settings/player_config.h"
#include "core/shell/shell.h"
#include "script/engine.h"
#include "tests/ui/dialogs_on_lobby.h"
#include "ui/player_dialogs/options_window.h"

namespace vellory {
namespace {

class AccountDialogsOnLobby : public testing::DialogsOnLobby {
protected:
    void SetUp() override {
        DialogsOnLobby::SetUp();
        // The game-server messages the dialogs send, kept for the test.
        Run("sent = {} VornConnectionSendMessage = function(plugin, m) sent[#sent + 1] = plugin .. ' ' .. m.event end");
    }
    AnimationScreen& Screen() { return *app->shell().game().current_screen; }
    bool Active(const std::string& sprite) {
        Sprite* s = Screen().sprites.Find(sprite);
        return s && s->is_active;
    }
    std::string Line(const std::string& name) {
        TextLine* line = Screen().text_lines.Find(name);
        return line && line->node && line->is_active ? line->node->Text() : "<not shown>";
    }
    void Run(const std::string& chunk) { engine.RunString(chunk, "=test"); }
    // A hide plays out over a few frames.
    void Settle() {
        for (int i = 0; i < 10; ++i) Step();
    }
    std::string Sent() { return engine.RunString("return table.concat(sent, ',')", "=test").at(0).AsText(); }
    bool AlertShown() { return Windows().manager().IsAlertWindowShown().value_or(false); }
};

// Only the text "true" is on: any other text shows the off icon and offers to switch sound on.
TEST_F(AccountDialogsOnLobby, OptionsWindowReadsTheSoundSetting) {
    struct Case {
        const char* stored;
        bool on;
    };
    for (const Case& c : {Case{"true", true}, Case{"false", false}, Case{"TRUE", false}, Case{"", false}}) {
        SCOPED_TRACE(c.stored);
        app->config().SetGameProperty("SoundEnabled", c.stored);
        Run("game.scripts.ui_windows.ShowOptionsWindow()");
        EXPECT_TRUE(Active("options_window_background"));
        EXPECT_EQ(Active("options_window_sound_on_icon"), c.on);
        EXPECT_EQ(Active("options_window_sound_off_icon"), !c.on);
        EXPECT_EQ(Line("options_window_sound_text"), c.on ? "Sound off" : "Sound on");
        EXPECT_EQ(Line("options_window_language_text"), "Language");
        EXPECT_FALSE(Windows().manager().IsWindowPausedGame());
        EXPECT_TRUE(Windows().manager().OnBackPressed());
        Settle();
        EXPECT_FALSE(Active("options_window_background"));
    }
    // Two presses bring the setting back, stored both times.
    app->config().SetGameProperty("SoundEnabled", "odd");
    Run("game.scripts.ui_windows.ShowOptionsWindow() game.scripts.ui_windows.OptionsToggleSound()");
    EXPECT_EQ(app->config().GetGameProperty("SoundEnabled"), "true");
    Run("game.scripts.ui_windows.OptionsToggleSound()");
    EXPECT_EQ(app->config().GetGameProperty("SoundEnabled"), "false");
    EXPECT_TRUE(Active("options_window_sound_off_icon"));
}

// The logout alert hides the window under it for good, shows the standard line or the given
// ones, and runs the logout only on OK.
TEST_F(AccountDialogsOnLobby, LogoutAlertLinesAndItsButtons) {
    Run("logged_out = 0 PerformLogOut = function(after) logged_out = logged_out + 1 after() end"
        " after_runs = 0 function after() after_runs = after_runs + 1 end");
    Run("game.scripts.ui_windows.ShowOptionsWindow() game.scripts.ui_windows.ShowLogoutWindow(after)");
    ASSERT_TRUE(AlertShown());
    Settle();
    EXPECT_FALSE(Active("options_window_background"));
    EXPECT_EQ(Line("alert_window_line_3"), "Do you want to log out?");
    Windows().manager().OnCancelPressed();
    Settle();
    EXPECT_FALSE(AlertShown());
    EXPECT_FALSE(Active("options_window_background"));
    EXPECT_EQ(engine.GetGlobal("logged_out"), script::Value(0));

    Run("game.scripts.ui_windows.ShowLogoutWindow(after, {'one', 'two', 'three'})");
    EXPECT_EQ(Line("alert_window_line_2"), "one");
    EXPECT_EQ(Line("alert_window_line_4"), "three");
    Windows().manager().OnOkPressed();
    EXPECT_EQ(engine.GetGlobal("logged_out"), script::Value(1));
    EXPECT_EQ(engine.GetGlobal("after_runs"), script::Value(1));
}

// The account buttons by the player's network: the labels, the analytics event, a guest logged
// out at once, else the logout alert (the Facebook application's own lines when it is installed),
// whose OK logs out towards the pressed button's network.
TEST_F(AccountDialogsOnLobby, AccountButtonsByNetwork) {
    Run("logins = {} PerformLogOut = function(after) logins[#logins + 1] = after end"
        " VKLogin = function() end FacebookLogin = function() end"
        " clicks = {} LogFlurryEvent = function(name, p) clicks[#clicks + 1] = name .. ' ' .. p.ButtonName end"
        " GetSocialManager = function() return {IsInGuestMode = function() return net == 'GUEST' end,"
        " GetNetworkName = function() return net end,"
        " GetUserInfo = function() return {is_facebook_app_installed = fb_app} end} end");
    auto logins = [&] { return engine.RunString("return #logins", "=n").at(0).AsNumber(); };
    struct Case {
        const char* network;
        bool fb_app;
        const char* button;
        const char* vk_label;
        const char* fb_label;
        std::vector<std::string> alert;   // lines 2 to 4; empty: no alert
        const char* login;
    };
    const std::vector<Case> cases = {
        {"GUEST", false, "LoginToFb", "Connect", "Connect", {}, "FacebookLogin"},
        {"VK", false, "LoginToVk", "Change account", "Connect", {"", "Do you want to log out?", ""}, "VKLogin"},
        {"VK", true, "LoginToFb", "Change account", "Connect", {"", "Do you want to log out?", ""}, "FacebookLogin"},
        {"FB", false, "LoginToFb", "Connect", "Change account", {"", "Do you want to log out?", ""}, "FacebookLogin"},
        {"FB", true, "LoginToFb", "Connect", "Change account",
         {"To change the account,", "log out in the Facebook application", "and log in again here."}, "FacebookLogin"},
        {"FB", true, "LoginToVk", "Connect", "Change account", {"", "Do you want to log out?", ""}, "VKLogin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.network) + (c.fb_app ? " with the app, " : ", ") + c.button);
        Run(std::string("net = '") + c.network + "' fb_app = " + (c.fb_app ? "true" : "false") + " logins = {} clicks = {}");
        Run("game.scripts.ui_windows.ShowOptionsWindow()");
        EXPECT_EQ(Line("options_window_vk_text"), c.vk_label);
        EXPECT_EQ(Line("options_window_fb_text"), c.fb_label);
        Run(std::string("game.scripts.ui_windows.") + c.button + "()");
        const bool facebook = std::string(c.button) == "LoginToFb";
        EXPECT_EQ(engine.RunString("return clicks[1]", "=t").at(0).AsText(),
                  facebook ? "ButtonClick OptionsFBLogin" : "ButtonClick OptionsVKLogin");
        EXPECT_EQ(AlertShown(), !c.alert.empty());
        if (!c.alert.empty()) {
            Settle();
            EXPECT_FALSE(Active("options_window_background"));
            const std::vector<std::string> lines = {Line("alert_window_line_2"), Line("alert_window_line_3"),
                                                    Line("alert_window_line_4")};
            for (std::size_t i = 0; i < lines.size(); ++i)
                if (!c.alert[i].empty()) EXPECT_EQ(lines[i], c.alert[i]);
            EXPECT_EQ(logins(), 0) << "nothing before OK";
            Windows().manager().OnOkPressed();
        }
        EXPECT_EQ(logins(), 1);
        EXPECT_TRUE(engine.RunString(std::string("return logins[1] == ") + c.login, "=t").at(0).Truthy());
        Windows().manager().HideWindow();
        Settle();
    }
}

// On the phone layout the friends prompt shows with its lines and the social-connecting prompt
// takes its two-line title.
TEST_F(AccountDialogsOnLobby, PhonePrompts) {
    Windows().SetPhoneUiForTesting(true);
    Run("game.scripts.ui_windows.ShowLockedFunctionalityFriendsWindow()");
    Settle();
    EXPECT_TRUE(Active("locked_functionality_friends_window_bg"));
    EXPECT_TRUE(Active("locked_functionality_friends_window_vk_button_l"));
    EXPECT_NE(Line("locked_functionality_friends_window_text_title"), "<not shown>");
    EXPECT_TRUE(Windows().manager().IsWindowPausedGame());
    EXPECT_TRUE(Windows().manager().OnBackPressed());
    Settle();
    EXPECT_FALSE(Active("locked_functionality_friends_window_bg"));

    Run("game.scripts.ui_windows.ShowInfoSocialConnectingWindow()");
    Settle();
    EXPECT_NE(Line("info_social_connecting_window_hello_user_title_1"), "<not shown>");
    EXPECT_NE(Line("info_social_connecting_window_hello_user_title_2"), "<not shown>");
    EXPECT_EQ(Line("info_social_connecting_window_hello_user_title"), "<not shown>");
}

// The recommendation hides the window on top and asks the native part for its screen with the
// current locale's country code.
TEST_F(AccountDialogsOnLobby, RecommendationGoesToTheNativePart) {
    auto& native = app->host().native();
    native.ClearReceivedCommands();
    Run("game.scripts.ui_windows.ShowOptionsWindow() game.scripts.ui_windows.GooglePlusRecommend()");
    Settle();
    EXPECT_FALSE(Active("options_window_background"));
    EXPECT_EQ(native.ReceivedCommands(), std::vector<std::string>{"ShowOneButtonActivity US"});
}

// The change-language notice uses the four-line form; only its OK runs the handler. The
// data-transfer notice replaces the window shown at once, uses the three-line form and reports
// "migration.complete" once however it hides.
TEST_F(AccountDialogsOnLobby, ChangeLanguageAndDataTransferNotices) {
    Run("changes = 0 change = function() changes = changes + 1 end");
    Run("game.scripts.ui_windows.ShowInfoChangeLanguageWindow(change)");
    EXPECT_TRUE(Active("data_transfer_window_background"));
    EXPECT_EQ(Line("data_transfer_window_title_line"), "Change language");
    EXPECT_EQ(Line("data_transfer_window_text_line_1_1"), "The game will restart");
    EXPECT_EQ(Line("data_transfer_window_text_line_4_1"), "Continue?");
    EXPECT_EQ(Line("data_transfer_window_one_button_text"), "OK");
    EXPECT_TRUE(Windows().manager().IsWindowPausedGame());
    EXPECT_TRUE(Windows().manager().OnBackPressed());
    Settle();
    EXPECT_EQ(engine.GetGlobal("changes"), script::Value(0));
    Run("game.scripts.ui_windows.ShowInfoChangeLanguageWindow(change) game.scripts.ui_windows.OnOkPressed()");
    EXPECT_EQ(engine.GetGlobal("changes"), script::Value(1));
    Settle();
    EXPECT_FALSE(Active("data_transfer_window_background"));

    Run("game.scripts.ui_windows.ShowOptionsWindow() game.scripts.ui_windows.ShowInfoWindowDataTransferWindow()");
    Settle();
    EXPECT_FALSE(Active("options_window_background"));
    EXPECT_TRUE(Active("data_transfer_window_background"));
    EXPECT_NE(Line("data_transfer_window_text_line_1"), "<not shown>");
    EXPECT_EQ(Sent(), "");
    EXPECT_TRUE(Windows().manager().OnBackPressed());
    Settle();
    EXPECT_EQ(Sent(), "1 migration.complete");
    // Shown again and replaced by the change-language notice: reported once more, and that
    // notice's own hide reports nothing.
    Run("game.scripts.ui_windows.ShowInfoWindowDataTransferWindow() game.scripts.ui_windows.ShowInfoChangeLanguageWindow()");
    EXPECT_EQ(Sent(), "1 migration.complete,1 migration.complete");
    Run("game.scripts.ui_windows.HideWindow()");
    Settle();
    EXPECT_EQ(Sent(), "1 migration.complete,1 migration.complete");
}

// The login prompts of a guest: type 1 shows only the common parts, a feature shows its picture
// and lines; a prompt asked for over a window waits until that one hides; the phone-only
// friends prompt does nothing on the tablet layout.
TEST_F(AccountDialogsOnLobby, LoginPromptsForAGuest) {
    const std::string p = "locked_functionality_window_";
    struct Case {
        int type;
        const char* feature;   // none: the retired type
        const char* line_1;
    };
    for (const Case& c : {Case{1, nullptr, nullptr}, Case{2, "battle", "Battles against other players"},
                          Case{6, "hall_of_fame", "The hall of fame"}, Case{8, "friends", "Your friends"}}) {
        SCOPED_TRACE(c.type);
        Run("game.scripts.ui_windows.ShowLockedFunctionalityWindow(" + std::to_string(c.type) + ")");
        EXPECT_TRUE(Active(p + "background"));
        EXPECT_TRUE(Active(p + "vk_button_l"));
        EXPECT_TRUE(Active(p + "close_l"));
        EXPECT_EQ(Line(p + "social_connect"), "Connect a social network");
        EXPECT_EQ(Line(p + "text_fb_button"), "Facebook");
        for (const char* feature : {"battle", "hall_of_fame", "friends", "combined"})
            EXPECT_EQ(Active(p + feature), c.feature && std::string(feature) == c.feature) << feature;
        if (c.feature) EXPECT_EQ(Line(p + c.feature + "_1"), c.line_1);
        EXPECT_TRUE(Windows().manager().OnBackPressed());
        Settle();
        EXPECT_FALSE(Active(p + "background"));
    }
    EXPECT_EQ(Sent(), "") << "a prompt reports nothing";

    Run("game.scripts.ui_windows.ShowOptionsWindow() game.scripts.ui_windows.ShowInfoSocialConnectingWindow()");
    Settle();
    EXPECT_FALSE(Active("info_social_connecting_window_background"));
    Run("game.scripts.ui_windows.HideWindow()");
    Settle();
    EXPECT_TRUE(Active("info_social_connecting_window_background"));
    EXPECT_EQ(Line("info_social_connecting_window_hello_user_title"), "Play with friends!");
    Run("game.scripts.ui_windows.HideWindow()");
    Settle();

    Run("game.scripts.ui_windows.ShowLockedFunctionalityFriendsWindow()");
    Settle();
    EXPECT_FALSE(Windows().manager().IsWindowPausedGame());
    EXPECT_EQ(Windows().manager().StackSize(), 0u);
}

// The welcome after joining writes its values, tinted, and reports "migration.complete" once
// however it goes: by the back key, or replaced by a notice that hides it.
TEST_F(AccountDialogsOnLobby, WelcomeAfterJoiningReportsOnce) {
    const std::string p = "locked_functionality_window_";
    Run("game.scripts.ui_windows.ShowHelloCombinedWindow(7, 123456, 30)");
    Settle();
    EXPECT_TRUE(Active(p + "combined"));
    EXPECT_TRUE(Active(p + "center_button_l"));
    EXPECT_EQ(Line(p + "hello_user_text_3"), "Your level: 7");
    EXPECT_EQ(Line(p + "hello_user_text_4"), "Coins: 1,234.56  Diamonds: 30");
    EXPECT_EQ(Line(p + "hello_user_text_5"), "Good luck!");
    EXPECT_EQ(Line(p + "text_center_button"), "Play");
    EXPECT_TRUE(Windows().manager().OnBackPressed());
    Settle();
    EXPECT_EQ(Sent(), "1 migration.complete");
    Run("game.scripts.ui_windows.ShowHelloCombinedWindow(7, 0, 0) game.scripts.ui_windows.ShowInfoChangeLanguageWindow()");
    Settle();
    EXPECT_EQ(Sent(), "1 migration.complete,1 migration.complete");
    Run("game.scripts.ui_windows.HideWindow()");
    Settle();
    EXPECT_EQ(Sent(), "1 migration.complete,1 migration.complete");
}

TEST(RecommendCountryCode, OneCodePerShippedLocale) {
    const std::pair<const char*, const char*> cases[] = {{"de-DE", "DE"}, {"en-US", "US"}, {"es-ES", "ES"}, {"fr-FR", "FR"},
                                                         {"it-IT", "IT"}, {"ru-RU", "RU"}, {"tr-TR", "TR"}, {"pt-BR", ""}};
    for (const auto& [locale, code] : cases) EXPECT_EQ(ui::RecommendCountryCode(locale), code) << locale;
}

}  // namespace
}  // namespace vellory
