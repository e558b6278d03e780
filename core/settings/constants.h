// core/settings/constants.h: the shared constants. Lua sees them as globals
// (core/settings/lua_bindings.cpp); ACHIEVEMENTS_GROUPS_COUNT, the one that changes at run time,
// lives in core/settings/application_data.h.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace vellory {

inline constexpr std::string_view BONUS_SCREEN_NAME_SUFFIX = "_bonus";
inline constexpr int DOWNLOADS_VERSION = 1;
inline constexpr std::string_view APP_DATA_PATH = "/system/appdata/Quenvar/Vellory/";
inline constexpr std::string_view CACHE_PATH = "/system/temp/Quenvar/Vellory/";
inline constexpr bool DEBUG = false;
inline constexpr bool NO_COMING_SOON = false;
inline constexpr std::string_view GAMES_RESOURCES_INDEX = "games_resources.xml";
inline constexpr std::string_view PROMO_ACTIONS_INDEX = "promo_actions.xml";
inline constexpr int APP_ENGINE_VERSION = 8;
inline constexpr int LOBBY_ENGINE_VERSION = 13;
inline constexpr int PROTOCOL_ENGINE_VERSION = 2000013;
inline constexpr int SLOTS_ENGINE_VERSION = 15;
inline constexpr int DEFAULT_ACHIEVEMENTS_GROUPS_COUNT = 5;
inline constexpr std::string_view AMAZON_STORE_NAME = "AmazonStore";
inline constexpr std::string_view WINDOW_NAME = "MainWindow";

namespace constants_detail {
inline constexpr std::string_view kDownloadsFolder = "Downloads_";

constexpr std::size_t DigitCount(int v) {
    std::size_t n = 1;
    for (; v >= 10; v /= 10) ++n;
    return n;
}

// APP_DATA_PATH + "Downloads_" + DOWNLOADS_VERSION + "/", built once, at compile time.
inline constexpr auto kDownloadsPath = [] {
    constexpr std::size_t digits = DigitCount(DOWNLOADS_VERSION);
    std::array<char, APP_DATA_PATH.size() + kDownloadsFolder.size() + digits + 1> out{};
    std::size_t i = 0;
    for (char c : APP_DATA_PATH) out[i++] = c;
    for (char c : kDownloadsFolder) out[i++] = c;
    int v = DOWNLOADS_VERSION;
    for (std::size_t d = digits; d > 0; --d, v /= 10) out[i + d - 1] = static_cast<char>('0' + v % 10);
    i += digits;
    out[i] = '/';
    return out;
}();
}  // namespace constants_detail

// The host's mark that keeps a folder out of device backups (set on the downloads folder on iOS).
inline constexpr std::string_view IOS_BACKUP_EXCLUSION_ATTRIBUTE = "com.apple.MobileBackup";

inline constexpr std::string_view DOWNLOADS_PATH{constants_detail::kDownloadsPath.data(),
                                                 constants_detail::kDownloadsPath.size()};

}  // namespace vellory
