// core/settings/application_data.h: the application data (one in-memory map from fixed key texts to values
// of any kind) and its 37 key constants. Lua side: core/lua_bindings.cpp.
#pragma once

#include <string>
#include <string_view>

#include "script/engine.h"
#include "script/function_ref.h"
#include "script/value.h"

namespace vellory {

// The key texts. The system uses only these constants; content-pack scripts use the same ones.
inline constexpr std::string_view ADVERTISING_IDENTIFIER = "AdvertisingIdentifier";
inline constexpr std::string_view BATTLE_OPPONENT_LOADING_PROGRESS = "BattleOpponentLoadingProgress";
inline constexpr std::string_view BATTLE_PLAYERS_INFO = "BattlePlayersInfo";
inline constexpr std::string_view BATTLE_INIT_DATA = "BattleInitData";
inline constexpr std::string_view BATTLE_INTERRUPTED = "BattleInterrupted";
inline constexpr std::string_view BATTLE_INVITE_DATA = "BattleInviteData";
inline constexpr std::string_view BONUS_GAME_COMPLETED = "BonusGameCompleted";
inline constexpr std::string_view BONUS_GAME_MONEY = "BonusGameMoney";
inline constexpr std::string_view BUY_CHIPS_RESOURCE_DATA = "BuyChipsResourceData";
inline constexpr std::string_view FLURRY_BUY_EVENT_DATA = "FlurryBuyEventData";
inline constexpr std::string_view FREE_SPINS_GAIN = "FreeSpinsGain";
inline constexpr std::string_view GAMES_RESOURCES_XML = "GamesResourcesXml";
inline constexpr std::string_view GIFTS_EVENT = "GiftsEvent";
inline constexpr std::string_view GOOGLE_PLAY_SERVICES_STATUS = "GooglePlayServicesStatus";
inline constexpr std::string_view GOOGLE_PLUS_PROMO_SHOWN = "GooglePlusPromoShown";
inline constexpr std::string_view IS_BATTLE_ACTIVE = "IsBattleActive";
inline constexpr std::string_view IS_BATTLE_LOADING_STARTED = "IsBattleLoadingStarted";
inline constexpr std::string_view IS_SLOT_SCREEN_LOADING = "IsSlotScreenLoading";
inline constexpr std::string_view LAST_GAMES_RESOURCES_DOWNLOAD_TIME = "LastGamesResourcesDownloadTime";
inline constexpr std::string_view LATEST_APP_ENGINE_VERSION = "LatestAppEngineVersion";
inline constexpr std::string_view LATEST_PROTOCOL_ENGINE_VERSION = "LatestProtocolEngineVersion";
inline constexpr std::string_view LOBBY_SHOW_FREE_SPINS_TAKE_GIFT_ID = "LobbyShowFreeSpinsTakeGiftId";
inline constexpr std::string_view LOBBY_MOUNTED_VERSION = "LobbyMountedVersion";
inline constexpr std::string_view LOBBY_SEARCH_PATHES = "LobbySearchPathes";
inline constexpr std::string_view LOBBY_ROOM = "LobbyRoom";
inline constexpr std::string_view NEEDS_SHOW_NO_MONEY_WINDOW_ON_LOBBY_RETURN = "NeedsShowNoMoneyWindowOnLobbyReturn";
inline constexpr std::string_view OS_TYPE = "OSType";
inline constexpr std::string_view PENDING_ACHIEVEMENTS_COMPLETE_EVENTS = "PendingAchievementsCompleteEvents";
inline constexpr std::string_view PENDING_HAPPY_HOUR_ACTION = "PendingHappyHourAction";
inline constexpr std::string_view PENDING_TOP_NOTIFICATIONS_EVENTS = "PendingTopNotificationsEvents";
inline constexpr std::string_view PROMO_ACTIONS_SHOWN = "PromoActionsShown";
inline constexpr std::string_view PROMO_ACTIONS_XML = "PromoActionsXml";
inline constexpr std::string_view PUSH_NOTIFICATIONS_SERVER_URL = "PushNotificationsServerUrl";
inline constexpr std::string_view REGISTERED_FOR_PUSH_NOTIFICATIONS = "RegisteredForPushNotifications";
inline constexpr std::string_view SLOT_TO_DOWNLOAD = "SlotToDownload";
inline constexpr std::string_view SLOTS_DESCS = "SlotsDescs";
inline constexpr std::string_view TEXTURE_FORMATS = "TextureFormats";

// Every key as its global name and its text, for the binding that makes them Lua globals.
struct ApplicationDataKey {
    std::string_view name;
    std::string_view text;
};
#define VELLORY_KEY(k) ApplicationDataKey{#k, k}
inline constexpr ApplicationDataKey APPLICATION_DATA_KEYS[] = {
    VELLORY_KEY(ADVERTISING_IDENTIFIER),
    VELLORY_KEY(BATTLE_OPPONENT_LOADING_PROGRESS),
    VELLORY_KEY(BATTLE_PLAYERS_INFO),
    VELLORY_KEY(BATTLE_INIT_DATA),
    VELLORY_KEY(BATTLE_INTERRUPTED),
    VELLORY_KEY(BATTLE_INVITE_DATA),
    VELLORY_KEY(BONUS_GAME_COMPLETED),
    VELLORY_KEY(BONUS_GAME_MONEY),
    VELLORY_KEY(BUY_CHIPS_RESOURCE_DATA),
    VELLORY_KEY(FLURRY_BUY_EVENT_DATA),
    VELLORY_KEY(FREE_SPINS_GAIN),
    VELLORY_KEY(GAMES_RESOURCES_XML),
    VELLORY_KEY(GIFTS_EVENT),
    VELLORY_KEY(GOOGLE_PLAY_SERVICES_STATUS),
    VELLORY_KEY(GOOGLE_PLUS_PROMO_SHOWN),
    VELLORY_KEY(IS_BATTLE_ACTIVE),
    VELLORY_KEY(IS_BATTLE_LOADING_STARTED),
    VELLORY_KEY(IS_SLOT_SCREEN_LOADING),
    VELLORY_KEY(LAST_GAMES_RESOURCES_DOWNLOAD_TIME),
    VELLORY_KEY(LATEST_APP_ENGINE_VERSION),
    VELLORY_KEY(LATEST_PROTOCOL_ENGINE_VERSION),
    VELLORY_KEY(LOBBY_SHOW_FREE_SPINS_TAKE_GIFT_ID),
    VELLORY_KEY(LOBBY_MOUNTED_VERSION),
    VELLORY_KEY(LOBBY_SEARCH_PATHES),
    VELLORY_KEY(LOBBY_ROOM),
    VELLORY_KEY(NEEDS_SHOW_NO_MONEY_WINDOW_ON_LOBBY_RETURN),
    VELLORY_KEY(OS_TYPE),
    VELLORY_KEY(PENDING_ACHIEVEMENTS_COMPLETE_EVENTS),
    VELLORY_KEY(PENDING_HAPPY_HOUR_ACTION),
    VELLORY_KEY(PENDING_TOP_NOTIFICATIONS_EVENTS),
    VELLORY_KEY(PROMO_ACTIONS_SHOWN),
    VELLORY_KEY(PROMO_ACTIONS_XML),
    VELLORY_KEY(PUSH_NOTIFICATIONS_SERVER_URL),
    VELLORY_KEY(REGISTERED_FOR_PUSH_NOTIFICATIONS),
    VELLORY_KEY(SLOT_TO_DOWNLOAD),
    VELLORY_KEY(SLOTS_DESCS),
    VELLORY_KEY(TEXTURE_FORMATS),
};
#undef VELLORY_KEY

// The store is a Lua table held by the engine, so that Lua gets back the very value it stored: a
// table read with ApplicationDataGet and changed in place is changed in the store. C++ reaches it
// through Get and Set, which convert at the boundary: a C++ caller reads, changes its copy and
// stores it again. No enumeration, no notification, no persistence; it lives as long as this
// object (a script reload keeps it). The engine must outlive it.
class ApplicationData {
public:
    explicit ApplicationData(script::Engine& engine);

    // ApplicationDataGet: the value under `key`, none when unset.
    script::Value Get(std::string_view key) const;
    // ApplicationDataSet: replaces the value under `key`; none removes the key.
    void Set(std::string_view key, const script::Value& value);

    // The store's Lua table, for the bindings of ApplicationDataGet and ApplicationDataSet, which
    // read and write it raw.
    const script::Ref& table() const { return store_; }

    // ACHIEVEMENTS_GROUPS_COUNT: a Lua global (5 from the start) that the loader may change during
    // the run; Lua and C++ read the same one. A global that is no number (in int range) reads as 5.
    int AchievementsGroupsCount() const;
    void SetAchievementsGroupsCount(int count);

private:
    script::Engine& engine_;
    script::Ref store_;
};

}  // namespace vellory
