// screens/login_screen.cpp: the login screen's script (screens/login_screen.h).
#include "screens/login_screen.h"

#include <cmath>

#include "platform/error.h"

namespace vellory::screens {

// These strings are part of sprite names: each locale needs a "language_button_" sprite ending in
// "_l" and one ending in "_p".
const char* const kPanelLocales[7] = {"ru-RU", "en-US", "de-DE", "fr-FR", "it-IT", "es-ES", "tr-TR"};

namespace {

constexpr const char* APP_DATA = "/system/appdata/Quenvar/Vellory/";
constexpr const char* TEMP = "/system/temp/";
// 604800 seconds, sent as the period of the notification that GuestLogin schedules.
constexpr int WEEK_SECONDS = 60 * 60 * 24 * 7;

void Set(const LoginScreenServices& s, const std::string& sprite, bool active) {
    if (s.SetSpriteActive) s.SetSpriteActive(sprite, active);
}

// The underlay and two sprites for each of the 7 locales, 15 names in all, which OnSizeChanged
// moves together.
std::vector<std::string> PanelSprites() {
    std::vector<std::string> out{"language_button_underlay"};
    for (const char* locale : kPanelLocales) {
        out.push_back(std::string("language_button_") + locale + "_l");
        out.push_back(std::string("language_button_") + locale + "_p");
    }
    return out;
}

}  // namespace

// Services called here without a test, such as Disconnect and PostNative, must be set; those
// tested first may stay empty.
LoginScreen::LoginScreen(LoginScreenServices services) : s_(std::move(services)) {
    s_.Disconnect();
    s_.PostNative("LocalNotifications RemoveAll|Bonus");
    // Centre and height are taken once, before OnSizeChanged moves the camera's edges, so repeated
    // resizes do not drift.
    if (const std::optional<CameraEdges> camera = s_.Camera ? s_.Camera() : std::nullopt) {
        camera_center_x_ = camera->left + (camera->right - camera->left) / 2;
        camera_height_ = camera->top - camera->bottom;
    }
    ShowCurrentLanguage();
    // A missing property compares unequal to "true" and so counts as never logged in.
    const bool was_logged_in = s_.GetProfileProperty("WasLoggedIn") == std::optional<std::string>("true");
    const char* look = was_logged_in ? "device_id_d" : "device_id_l";
    Set(s_, look, true);
    if (s_.SetTextLineActive) s_.SetTextLineActive(std::string(look) + "_text", true);
    if (!was_logged_in && s_.StartButtonAnimation) s_.StartButtonAnimation();
    Set(s_, s_.CurrentLocale() == "ru-RU" ? "vk_l_ru-RU" : "vk_l", true);
    // Decided once at creation: DeclareOperations and SetServerType rely on this flag, so
    // switching to Live later still allows switching back.
    if (s_.Environment() != "Live") {
        offers_server_type_ = true;
        UpdateDebugButtons();
    }
}

bool LoginScreen::CheckLoginAllowed() {
    // Both folders need strictly more than the minimum; one short folder is enough to refuse the
    // login.
    if (s_.FreeSpace(APP_DATA) > MINIMUM_FREE_SPACE_FOR_LOGIN && s_.FreeSpace(TEMP) > MINIMUM_FREE_SPACE_FOR_LOGIN)
        return true;
    std::vector<std::string> lines;
    for (int i = 1; i <= 5; ++i) lines.push_back(s_.Localized("DOWNLOADING_ERROR_LINE" + std::to_string(i)));
    if (s_.ShowAlert) s_.ShowAlert(lines);
    return false;
}

void LoginScreen::GuestLogin() {
    // The click is logged before the space check, so refused attempts are logged as well.
    s_.LogButtonClick("MainMenuGuestLogin");
    if (!CheckLoginAllowed()) return;
    s_.PlaySound("main_menu_click");
    s_.PostNative("LocalNotifications SchedulePeriodic|SocialLogin|" + s_.Localized("LOCAL_NOTIFICATION_ALERT.SOCIAL_LOGIN") +
                  "|week|" + std::to_string(WEEK_SECONDS));
    s_.GuestLogin();
}

void LoginScreen::VKLogin() {
    s_.LogButtonClick("MainMenuVKLogin");
    if (!CheckLoginAllowed()) return;
    s_.PlaySound("main_menu_click");
    s_.VKLogin();
}

void LoginScreen::FacebookLogin() {
    s_.LogButtonClick("MainMenuFBLogin");
    if (!CheckLoginAllowed()) return;
    s_.PlaySound("main_menu_click");
    s_.FacebookLogin();
}

void LoginScreen::ChangeLanguage() {
    if (s_.ShowChangeLanguageWindow) s_.ShowChangeLanguageWindow();
}

// Every locale's sprites are hidden before the current one is shown, so the previous language does
// not stay lit after a change.
void LoginScreen::ShowCurrentLanguage() {
    for (const char* locale : kPanelLocales) {
        Set(s_, std::string("language_button_") + locale + "_l", false);
        Set(s_, std::string("language_button_") + locale + "_p", false);
    }
    Set(s_, "language_button_" + s_.CurrentLocale() + "_l", true);
}

void LoginScreen::OnSizeChanged(double window_width, double window_height) {
    if (window_width > 0 && window_height > 0 && camera_height_ > 0 && s_.SetCameraLeftRight) {
        // The height stays fixed and the width follows the window. For 1600x900, a camera height
        // of 768 and a centre of 512, the width is 1365.33, the left edge floor(-170.67) = -171
        // and the right edge 1194.33.
        const double width = window_width / window_height * camera_height_;
        const double left = std::floor(camera_center_x_ - width / 2);
        s_.SetCameraLeftRight(left, left + width);
        // Layout measures from the top left with y downwards, while sprites are placed by their
        // centre with y upwards. With `left` at -171, a rectangle at (10, 20) of 100x40 is centred
        // at (-111, -40).
        if (s_.Layout && s_.SetSpritePosition)
            for (const std::string& sprite : PanelSprites())
                if (const std::optional<LayoutRect> r = s_.Layout(sprite))
                    s_.SetSpritePosition(sprite, r->left + r->width / 2 + left, -r->top - r->height / 2);
    }
    ShowCurrentLanguage();
}

// Hides the button of the environment in use and shows the other two.
void LoginScreen::UpdateDebugButtons() {
    const std::string environment = s_.Environment();
    Set(s_, "debug_dev", environment != "Dev");
    Set(s_, "debug_qa", environment != "QA");
    Set(s_, "debug_live", environment != "Live");
}

void LoginScreen::SetServerType(const std::string& type) {
    if (!offers_server_type_) return;
    if (type != "Dev" && type != "QA" && type != "Live")
        Fail("Unknown environment '%s' (Dev, QA or Live)", type.c_str());
    // Downloads are removed before the new type is stored and applied. The buttons come last
    // because they read the environment again.
    s_.RemoveDownloads();
    s_.SetProfileProperty("OverridePort", type);
    s_.SetVornPort(type);
    UpdateDebugButtons();
}

void LoginScreenScript::DeclareOperations(Operations& ops) {
    // The actions keep this pointer, so the script must outlive the operations it declares.
    LoginScreen* l = &screen_;
    ops.AddAction("GuestLogin", [l] { l->GuestLogin(); });
    ops.AddAction("VKLogin", [l] { l->VKLogin(); });
    ops.AddAction("FacebookLogin", [l] { l->FacebookLogin(); });
    ops.AddAction("ChangeLanguage", [l] { l->ChangeLanguage(); });
    ops.AddSizeChanged([l](double w, double h) { l->OnSizeChanged(w, h); });
    if (l->offers_server_type())
        ops.Add("SetServerType", [l](const script::Values& a) {
            // A call without a text argument is ignored.
            if (!a.empty() && a[0].IsText()) l->SetServerType(a[0].AsText());
            return script::Value();
        });
}

}  // namespace vellory::screens
