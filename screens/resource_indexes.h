// screens/resource_indexes.h: the loader's hourly refresh: the settings service (index suffix,
// push address, game-server addresses), then the games and promotions indexes, kept in the
// application data. Lua side: screens/lua_bindings.cpp.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vellory { class Application; }

namespace vellory::screens {
class ScreensModule;

inline constexpr double GAMES_RESOURCES_DOWNLOAD_PERIOD = 60 * 60;
inline constexpr const char* SETTINGS_SERVICE_PATH = "/mobile/mobilesettings.ashx";

// What the refresh and the lobby step need of the loader that started them. The loader is the
// loader screen's script; each step asks `is_current` before it touches the loader or shows
// anything, since its answers may come after the loader is gone.
struct LoaderLink {
    std::function<bool()> is_current;                  // false once the loader screen was lost
    std::function<std::string()> next_screen;
    std::function<void()> set_resources_loaded;
    std::function<void()> set_next_screen;             // the gate
    std::function<void()> show_download;               // the download display, at 0 %
    std::function<void(double progress)> update_loading_progress;
    std::function<void()> activate_loading_text;
};

// The services of other folders the delivery steps call; the module's defaults reach them by
// their Lua names (GetSocialManager().SetServers, ui_windows of the current screen, ...).
struct DeliveryHooks {
    // Throws the social manager's error for an address that is not host:port.
    std::function<void(const std::string& vk, const std::string& fb, const std::string& guest)> SetServers;
    std::function<std::string()> GetStoreName;
    std::function<void()> ClearStoredMessages;   // VornConnectionClearStoredMessages
    std::function<void()> Disconnect;            // VornConnectionDisconnect
    // ui_windows.ShowAlertWindow(ALERT_TYPE_ERROR, on_ok, nil, localized ok_text, localized lines).
    std::function<void(const std::string& ok_text, const std::vector<std::string>& lines, std::function<void()> on_ok)>
        ShowErrorAlert;
    std::function<void()> ShowUpdateApplicationWindow;
};

class ResourceIndexes {
public:
    ResourceIndexes(Application& app, ScreensModule& screens);

    // The settings request, every query value percent-encoded on its own ("&", "=", "#", "+"
    // included), keys and order as the service expects: e, v, dv, uid, wf, d.
    std::string SettingsUrl() const;

    // The refresh decision for the loader's target: at most once per period of the main timer.
    void Refresh(const LoaderLink& loader, const std::string& target);
    // Fetches and applies the settings; handler (suffix) on success. A bad answer (not JSON, a
    // missing key, an address that is not host:port) is logged and ends in OnDownloadError;
    // what was applied before the error stays.
    void LoadServerSettings(const LoaderLink& loader, std::function<void(const std::string& suffix)> handler);
    // Fetches both indexes. Each is parsed whole before anything is stored; a malformed index or
    // one without this system's versions is logged and ends in OnDownloadError.
    void LoadResourcesIndex(const LoaderLink& loader, const std::string& suffix);
    // The fetch-failure alert: shown, and its OK acted on, only while that loader is current;
    // otherwise the failure is only logged.
    void OnDownloadError(const LoaderLink& loader);

    // The index names for a suffix: "games_resources<suffix>.xml", "promo_actions<suffix>.xml".
    static std::string IndexName(const std::string& base, const std::string& suffix);
    // The attribute of LatestAppEngine / LatestProtocolEngine read for an operating system.
    static std::string VersionAttribute(const std::string& os_type);

private:
    void ApplyGamesIndex(const std::string& text);
    void AfterIndexes(const LoaderLink& loader);

    Application& app_;
    ScreensModule& screens_;
};

}  // namespace vellory::screens
