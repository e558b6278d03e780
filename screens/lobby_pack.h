// screens/lobby_pack.h: the loader's lobby step: the lobby version and pack variant chosen from the
// games index for this application and device, downloaded with progress and its version record,
// mounted through MountLobby. Lua side: screens/lua_bindings.cpp.
#pragma once

#include <optional>
#include <string>

#include "platform/node.h"
#include "screens/resource_indexes.h"

namespace vellory { class Application; }

namespace vellory::screens {
class ScreensModule;

// A pack that fails its version check right after its download (an index whose UpdateFromVersion
// is not below its Version) is used as it is: the same index would only bring the same pack again,
// so it is not fetched again before the index's refresh period has passed.
inline constexpr double LOBBY_REFETCH_DELAY = GAMES_RESOURCES_DOWNLOAD_PERIOD;

// DOWNLOADS_PATH + "lobby_resources/", its "lobby.zip" and its "version.txt".
std::string LobbyDownloadPath();
std::string LobbyDownloadPakPath();
std::string LobbyDownloadedVersionPath();

// True when the candidate size w x h fits a window W x H better than the best size bw x bh so far;
// a tie is not better, so the earlier size keeps its place.
bool IsResourceOptimal(double window_width, double window_height, double width, double height,
                       double optimal_resource_width, double optimal_resource_height);

// What the choice needs to know of this application and device.
struct LobbyDevice {
    int window_width = 0, window_height = 0;
    std::string device_class;      // GetPlatform
    std::string texture_format;    // the preferred one
    double app_engine_version = 0;
    double latest_app_engine_version = 0;
};

struct LobbyChoice {
    std::string version;            // as text, for the record and the address
    double update_from_version = 0;
    std::string path;               // the Resource's Path with its placeholders filled
    std::string resolution;         // as the index writes it
    bool needs_update = false;      // only a newer application runs it
    std::optional<double> achievements_groups_count;
};

// The first Version (document order) supported now or after an update that has a variant for the
// device. Versions or Resources without their attributes, and sizes without "x", are passed over
// with a log line. nullopt when none fits or the index has no lobby section.
std::optional<LobbyChoice> ChooseLobby(const platform::Node& games_index, const LobbyDevice& device);

class LobbyPack {
public:
    LobbyPack(Application& app, ScreensModule& screens);

    // DownloadLobby (loader): choose, then mount the current pack or download it first. Every
    // callback asks the loader link first and leaves a lost loader alone; the download goes on.
    void DownloadLobby(const LoaderLink& loader);
    // The pack on the device serves a version with this UpdateFromVersion: zip and flag present,
    // record newer than it, for this device class and preferred format.
    bool IsLobbyDownloaded(double update_from_version) const;

private:
    // The version fetched last that failed its check, and when (the host clock).
    struct FailedCheck {
        std::string version;
        double update_from_version = 0;
        double at = 0;
    };
    // The pack on the device is the one fetched for `choice` that failed its check, not long ago.
    bool FetchedLately(const LobbyChoice& choice) const;
    LobbyDevice Device() const;
    void Mount(const LoaderLink& loader);
    void ShowCancelAlert(const std::vector<std::string>& lines);

    Application& app_;
    ScreensModule& screens_;
    std::optional<FailedCheck> failed_check_;
};

}  // namespace vellory::screens
