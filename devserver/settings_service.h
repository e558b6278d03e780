// devserver/settings_service.h: the stand-in settings service and resource indexes, as files of the
// resource server's folder: the settings answer at "/mobile/mobilesettings.ashx", the games and
// promotions indexes, and the zipped packs served under "/packs/" (ResourceServerOptions::packs).
// The resource server's fault switches (404, a link dropped mid-body, a slow body) act on them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vellory::devserver {

inline constexpr const char* SETTINGS_ANSWER_PATH = "mobile/mobilesettings.ashx";

struct SettingsAnswer {
    std::string path;    // the index-name suffix ("" for the base names)
    std::string push;    // empty: the answer carries no "push"
    std::string vk, fb, guest;   // host:port of each login's game server
};

// Faults of the answer's content; the transport faults are the resource server's.
enum class SettingsFault {
    None,
    NotJson,      // a 200 answer that is no JSON
    MissingKey,   // the JSON object without `missing_key`
};

std::string SettingsAnswerText(const SettingsAnswer& answer, SettingsFault fault = SettingsFault::None,
                               const std::string& missing_key = "path");

// The lobby section offers one version on every device class and format the client knows, at
// 960x640, 1024x768 and 2048x1536, its pack at "packs/<lobby_pack>".
struct IndexOptions {
    int latest_app_engine = 8;
    int latest_protocol_engine = 2000013;
    int lobby_version = 1;
    int lobby_update_from_version = 0;
    std::string lobby_pack = "lobby.zip";
    // The operating systems the engine versions are given for (attributes of LatestAppEngine and
    // LatestProtocolEngine); a client on another system finds no version for itself.
    std::vector<std::string> systems = {"iOS", "Android"};
};
std::string GamesResourcesIndexText(const IndexOptions& options);
std::string PromoActionsIndexText();

// Writes the settings answer and both indexes (their names with the answer's suffix) into `root`.
void WriteDeliveryFolder(const std::filesystem::path& root, const SettingsAnswer& answer,
                         const IndexOptions& options = {}, SettingsFault fault = SettingsFault::None,
                         const std::string& missing_key = "path");

}  // namespace vellory::devserver
