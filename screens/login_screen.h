// screens/login_screen.h: the script of the login screen "main_menu": the free-space check before
// any login, the three login buttons, the language panel pinned to the camera's left edge, the
// guest button's first-visit animation and, off the live environment, the environment switch.
// The screen is reached through LoginScreenServices. Other half: screens/login_screen.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/screen/screen_scripts.h"
#include "screens/session_flow.h"

namespace vellory::screens {

inline constexpr std::uint64_t MINIMUM_FREE_SPACE_FOR_LOGIN = 1024ull * 1024 * 15;

// The seven locales of the language panel, in panel order.
extern const char* const kPanelLocales[7];

struct CameraEdges {
    double left = 0, right = 0, bottom = 0, top = 0;
};

struct LoginScreenServices {
    std::function<void()> Disconnect;
    std::function<void(const std::string& command)> PostNative;
    std::function<std::string()> Environment;
    std::function<void(const std::string& environment)> SetVornPort;
    std::function<std::optional<std::string>(const std::string& name)> GetProfileProperty;
    std::function<void(const std::string& name, const std::string& value)> SetProfileProperty;
    std::function<std::string()> CurrentLocale;
    std::function<std::string(const std::string& key)> Localized;
    // Free bytes of APP_DATA_PATH and of "/system/temp/".
    std::function<std::uint64_t(const std::string& folder)> FreeSpace;
    // ShowAlertWindow with no type, no OK, a close button that does nothing and these lines.
    std::function<void(const std::vector<std::string>& lines)> ShowAlert;
    std::function<void(const std::string& button_name)> LogButtonClick;
    std::function<void(const std::string& sound)> PlaySound;
    std::function<void(const std::string& sprite, bool active)> SetSpriteActive;
    std::function<void(const std::string& line, bool active)> SetTextLineActive;
    std::function<std::optional<LayoutRect>(const std::string& sprite)> Layout;
    std::function<void(const std::string& sprite, double x, double y)> SetSpritePosition;
    std::function<std::optional<CameraEdges>()> Camera;
    std::function<void(double left, double right)> SetCameraLeftRight;
    // The looping play-button animation from the frames "Play_btn_anim_%d" at the first frame's
    // centre, in front of "device_id_p".
    std::function<void()> StartButtonAnimation;
    // Removes DOWNLOADS_PATH with everything in it.
    std::function<void()> RemoveDownloads;
    std::function<void()> ShowChangeLanguageWindow;
    std::function<void()> GuestLogin, VKLogin, FacebookLogin;
};

class LoginScreen {
public:
    explicit LoginScreen(LoginScreenServices services);

    void GuestLogin();
    void VKLogin();
    void FacebookLogin();
    void ChangeLanguage();
    void OnSizeChanged(double window_width, double window_height);
    // Only offered when the environment was not "Live" at creation.
    void SetServerType(const std::string& type);
    bool offers_server_type() const { return offers_server_type_; }

    bool CheckLoginAllowed();

private:
    void ShowCurrentLanguage();
    void UpdateDebugButtons();

    LoginScreenServices s_;
    double camera_center_x_ = 0, camera_height_ = 0;
    bool offers_server_type_ = false;
};

class LoginScreenScript : public NativeScript {
public:
    explicit LoginScreenScript(LoginScreenServices services) : screen_(std::move(services)) {}
    void DeclareOperations(Operations& ops) override;
    LoginScreen& screen() { return screen_; }

private:
    LoginScreen screen_;
};

}  // namespace vellory::screens
