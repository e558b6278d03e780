// ui/player_dialogs/options_window.cpp: the options window and the logout alert
// (ui/player_dialogs/options_window.h).
#include "ui/player_dialogs/options_window.h"

#include "core/application.h"
#include "core/content/sound.h"
#include "core/settings/localization.h"
#include "core/settings/player_config.h"
#include "platform/host.h"
#include "platform/native/native_part.h"
#include "script/callback.h"
#include "script/engine.h"
#include "ui/dialog_calls.h"
#include "ui/player_dialogs/player_services.h"

namespace vellory::ui {

namespace {

using script::Value;
using script::Values;

// SoundSettingOn reads this key and ToggleSound writes it, as the texts "true" and "false".
constexpr const char* kSoundSetting = "SoundEnabled";
constexpr const char* kOnIcon = "options_window_sound_on_icon";
constexpr const char* kOffIcon = "options_window_sound_off_icon";

// The layout is built on the first call and kept for the whole run, so the returned reference
// stays valid. Neither sound icon is among the shown sprites: ShowOptionsWindow adds the one that
// fits the setting.
const WindowLayout& OptionsLayout() {
    static const WindowLayout layout = [] {
        WindowLayout l;
        l.field = "options_window";
        l.stem = "options_window";
        l.sprites = {"options_window_background", "options_window_sound_l", "options_window_change_language_l",
                     "options_window_vk_login_l", "screen_lock", "options_window_fb_login_l", "options_window_close_l"};
        l.text_lines = {"options_window_title_text", "options_window_language_text", "options_window_vk_text",
                        "options_window_fb_text", "options_window_sound_text"};
        // The full lists start as copies of the shown ones, so those must be complete by this
        // point; the pressed sprites and the two sound icons are then appended.
        l.all_text_lines = l.text_lines;
        l.all_sprites = l.sprites;
        for (const char* s : {"options_window_sound_p", kOffIcon, kOnIcon, "options_window_change_language_p",
                              "options_window_vk_login_p", "options_window_fb_login_p", "options_window_close_p"})
            l.all_sprites.push_back(s);
        return l;
    }();
    return layout;
}

struct OptionsState {
    std::optional<PlayerServices> services;
};

// The services are made on first use and stay in the window's state, so later calls reuse the same
// closures. The reference is good for as long as that state lives.
const PlayerServices& Services(UiWindows& w) {
    OptionsState& state = w.DialogState<OptionsState>("options_window");
    if (!state.services) state.services = ScreenPlayerServices(w);
    return *state.services;
}


// A result that is not text becomes "", which matches neither network, so both account buttons
// then offer to connect.
std::string NetworkName(Application& app) {
    const Value name = SafeCallSocialManager(app, "GetNetworkName", "Options");
    return name.IsText() ? name.AsText() : "";
}

// The label names what a press will do.
void WriteSoundLabel(UiWindows& w, bool on) {
    const PlayerServices& s = Services(w);
    s.set_text("options_window_sound_text", s.localize(on ? "OPTIONS.SOUNDS_OFF" : "OPTIONS.SOUNDS_ON"));
}

void ShowOptionsWindow(UiWindows& w) {
    const PlayerServices& s = Services(w);
    WindowDesc* window = s.load_window(OptionsLayout());
    if (!window) return;
    // The setting is read once, and the handler below captures the result, so the icon and the
    // label come from the same reading.
    const bool on = SoundSettingOn(w.app());
    ShowRequest r;
    r.window = window;
    r.additional_sprites = {on ? kOnIcon : kOffIcon};
    r.dont_pause_game = true;
    r.params.hide_on_back = true;
    UiWindows* self = &w;
    r.on_window_shown = [self, on] {
        const PlayerServices& s = Services(*self);
        // The network is asked for when the window appears, not when it is requested. With "FB"
        // the Facebook button offers to change the account and the VK button to connect.
        const std::string network = NetworkName(self->app());
        s.set_text("options_window_vk_text", s.localize(network == "VK" ? "OPTIONS.CHANGE_ACCOUNT" : "OPTIONS.CONNECT"));
        s.set_text("options_window_fb_text", s.localize(network == "FB" ? "OPTIONS.CHANGE_ACCOUNT" : "OPTIONS.CONNECT"));
        WriteSoundLabel(*self, on);
    };
    w.manager().ShowWindow(std::move(r));
}

// The new setting is stored first, so the volume updates and the click that follow run with it
// already in the configuration.
void ToggleSound(UiWindows& w) {
    Application& app = w.app();
    // Anything but "true" counts as off, so the first toggle of a missing setting writes "true".
    const bool on = !SoundSettingOn(app);
    app.config().SetGameProperty(kSoundSetting, on ? "true" : "false");
    app.sound().UpdateMusicVolume();
    app.sound().UpdateSoundsVolume();
    const PlayerServices& s = Services(w);
    // The two icons always get opposite states, so one of them is active after each toggle.
    s.set_active(kOnIcon, on);
    s.set_active(kOffIcon, !on);
    app.sound().PlaySound("click");
    WriteSoundLabel(w, on);
}

// The window that is up is hidden before the alert is requested. The handler is not run here: it
// is handed to PerformLogOut when the player confirms. The texts come by value so that they can be
// moved into the request.
void ShowLogoutWindow(UiWindows& w, Value logout_handler, std::vector<std::string> texts) {
    Application& app = w.app();
    w.manager().HideWindow();
    AlertRequest r;
    Application* a = &app;
    r.on_ok_handler = [a, logout_handler] { CallGlobal(*a, "PerformLogOut", {logout_handler}, "Logout"); };
    r.on_cancel_handler = [] {};   // shows the close button
    r.ok_text = app.localization().GetLocalizedString("LOBBY.LOGOUT_OK");
    // An empty list stands for the default single line; a list with entries replaces it entirely.
    r.text_lines = texts.empty() ? std::vector<std::string>{app.localization().GetLocalizedString("LOBBY.LOGOUT_LINE1")}
                                 : std::move(texts);
    w.manager().ShowAlertWindow(std::move(r));
}

// Both account buttons log their press and then log out, with the chosen network's login function
// passed along as what follows. A guest is logged out at once, while a signed-in player first gets
// the confirmation alert.
void AccountButton(UiWindows& w, bool facebook) {
    Application& app = w.app();
    Value params = Value::NewTable();
    params.Set(Value("ButtonName"), Value(facebook ? "OptionsFBLogin" : "OptionsVKLogin"));
    CallGlobal(app, "LogFlurryEvent", {Value("ButtonClick"), params}, "Options");
    // The function is fetched as a value and passed on, not called here.
    const Value login = app.engine().GetGlobal(facebook ? "FacebookLogin" : "VKLogin");
    if (SafeCallSocialManager(app, "IsInGuestMode", "Options").Truthy()) {
        CallGlobal(app, "PerformLogOut", {login}, "Options");
        return;
    }
    std::vector<std::string> texts;
    // The three-line text needs all of these: the Facebook button, a current "FB" session and user
    // info that reports the app as installed. In every other case the list stays empty and
    // ShowLogoutWindow uses its default line.
    if (facebook && NetworkName(app) == "FB") {
        const Value info = SafeCallSocialManager(app, "GetUserInfo", "Options");
        if (info.IsTable() && info["is_facebook_app_installed"].Truthy()) {
            Localization& l = app.localization();
            texts = {l.GetLocalizedString("CHANGE_FB_ACCOUNT_LINE_1"), l.GetLocalizedString("CHANGE_FB_ACCOUNT_LINE_2"),
                     l.GetLocalizedString("CHANGE_FB_ACCOUNT_LINE_3")};
        }
    }
    ShowLogoutWindow(w, login, std::move(texts));
}

// Entries that are not text are dropped and the rest keep their order. A value that is no table
// gives an empty list, which again means the default line.
std::vector<std::string> TextList(const Value& v) {
    std::vector<std::string> out;
    if (!v.IsTable()) return out;
    for (const Value& item : v.AsTable()->array)
        if (item.IsText()) out.push_back(item.AsText());
    return out;
}

}  // namespace

// The getter's result is compared as an optional, so a missing setting is simply unequal and reads
// as off.
bool SoundSettingOn(Application& app) { return app.config().GetGameProperty(kSoundSetting) == std::optional<std::string>("true"); }

// The whole locale must match: "de-DE" gives "DE", but "de-AT" gives "".
std::string RecommendCountryCode(const std::string& locale) {
    static const std::pair<const char*, const char*> kCodes[] = {{"de-DE", "DE"}, {"en-US", "US"}, {"es-ES", "ES"},
                                                                 {"fr-FR", "FR"}, {"it-IT", "IT"}, {"ru-RU", "RU"},
                                                                 {"tr-TR", "TR"}};
    for (const auto& [name, code] : kCodes)
        if (locale == name) return code;
    return "";
}

void DeclareOptionsWindowOperations(UiWindows& windows, NativeScript::Operations& ops) {
    UiWindows* w = &windows;
    ops.AddAction("ShowOptionsWindow", [w] { ShowOptionsWindow(*w); });
    ops.AddAction("OptionsToggleSound", [w] { ToggleSound(*w); });
    ops.AddAction("LoginToFb", [w] { AccountButton(*w, true); });
    ops.AddAction("LoginToVk", [w] { AccountButton(*w, false); });
    ops.Add("ShowLogoutWindow", [w](const Values& a) {
        // Without a handler the logout would end on the loader: it ends on the login screen instead.
        Application* app = &w->app();
        // The size is tested before the first argument is read. An argument that is not a function
        // is replaced just like a missing one.
        const Value handler = !a.empty() && a[0].IsFunction() ? a[0] : Value(script::Callback::Make([app](const Values&) {
            CallGlobal(*app, "SetCurrentScreen", {Value("main_menu")}, "Logout");
            return Value();
        }));
        // A missing second argument becomes an empty value, which TextList turns into an empty
        // list.
        ShowLogoutWindow(*w, handler, TextList(a.size() > 1 ? a[1] : Value()));
        return Value();
    });
    ops.AddAction("GooglePlusRecommend", [w] {
        w->manager().HideWindow();
        // The native part gets one text with the code after a space, so "it-IT" sends
        // "ShowOneButtonActivity IT".
        w->app().host().native().PostNativeCommand("ShowOneButtonActivity " +
                                                   RecommendCountryCode(w->app().localization().GetCurrentLocale()));
    });
}

}  // namespace vellory::ui
