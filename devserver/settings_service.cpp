// devserver/settings_service.cpp
#include "devserver/settings_service.h"

#include <nlohmann/json.hpp>

#include <fstream>

namespace vellory::devserver {
namespace {

// Builds the settings answer and two XML indexes as text and writes them as files under one root
// folder. WriteDeliveryFolder drives it: each text comes from its own builder, and Write creates
// missing folders and replaces an old file. The answer's path value also goes into both index file
// names, so the suffix a client reads and the names on disk agree.
void Write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Puts the suffix before the last dot: "games_resources.xml" with "_b" gives
// "games_resources_b.xml", and an empty suffix leaves the name unchanged. The base must contain a
// dot, or the last substr throws.
std::string Named(const std::string& base, const std::string& suffix) {
    const auto dot = base.rfind('.');
    return base.substr(0, dot) + suffix + base.substr(dot);
}

}  // namespace

std::string SettingsAnswerText(const SettingsAnswer& answer, SettingsFault fault, const std::string& missing_key) {
    if (fault == SettingsFault::NotJson) return "<html>Service Unavailable</html>";
    nlohmann::ordered_json json = {{"path", answer.path}};
    if (!answer.push.empty()) json["push"] = answer.push;
    json["vk"] = answer.vk;
    json["fb"] = answer.fb;
    json["guest"] = answer.guest;
    // Erasing a key that is not there, such as "push" when it was left out above, changes nothing.
    if (fault == SettingsFault::MissingKey) json.erase(missing_key);
    return json.dump();
}

std::string GamesResourcesIndexText(const IndexOptions& o) {
    // The app engine version is used twice, for LatestAppEngine and as the lobby version's
    // MaxAppEngineVersion, so the lobby's range follows when it is raised.
    const std::string app = std::to_string(o.latest_app_engine), protocol = std::to_string(o.latest_protocol_engine);
    std::string resources;
    for (const char* device : {"phone", "pad"})
        resources += std::string("      <Resource Platform=\"") + device +
                     "\" TextureFormats=\"pvr etc dxt png\" Resolutions=\"960x640 1024x768 2048x1536\" Path=\"packs/" +
                     o.lobby_pack + "\"/>\n";
    // Writes one attribute per system: the defaults give LatestAppEngine iOS="8" and Android="8".
    // An empty list leaves the element without attributes.
    auto versions = [&o](const std::string& element, const std::string& version) {
        std::string out = "  <" + element;
        for (const std::string& system : o.systems) out += " " + system + "=\"" + version + "\"";
        return out + "/>\n";
    };
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<GamesResources>\n" + versions("LatestAppEngine", app) +
           versions("LatestProtocolEngine", protocol) +
           "  <AppResources><Lobby><ResourcesVersions>\n"
           "    <Version MinAppEngineVersion=\"1\" MaxAppEngineVersion=\"" + app + "\" Version=\"" +
           std::to_string(o.lobby_version) + "\" UpdateFromVersion=\"" + std::to_string(o.lobby_update_from_version) +
           "\">\n    <Resources>\n" + resources + "    </Resources>\n"
           "    <Constants AchievementsGroupsCount=\"5\"/>\n    </Version>\n"
           "  </ResourcesVersions></Lobby></AppResources>\n</GamesResources>\n";
}

std::string PromoActionsIndexText() {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<PromoActions/>\n";
}

void WriteDeliveryFolder(const std::filesystem::path& root, const SettingsAnswer& answer, const IndexOptions& options,
                         SettingsFault fault, const std::string& missing_key) {
    Write(root / SETTINGS_ANSWER_PATH, SettingsAnswerText(answer, fault, missing_key));
    Write(root / Named("games_resources.xml", answer.path), GamesResourcesIndexText(options));
    Write(root / Named("promo_actions.xml", answer.path), PromoActionsIndexText());
}

}  // namespace vellory::devserver
