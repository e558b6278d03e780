// core/content/pack_allow_list.cpp: what content-pack scripts may call, in one table.
#include "core/content/pack_allow_list.h"

#include "core/settings/application_data.h"
#include "core/settings/player_config.h"
#include "core/screen/screen_scripts.h"

namespace vellory {
namespace {

// Open: the global itself. PackVersion: packs get a version made for each of them (compile routes
// that must compile in the pack's environment, operations that refuse secrets or redirections);
// a guarded name whose version is not bound reads as nil in packs.
enum class PackAccess { Open, PackVersion };

struct PackGlobal {
    const char* name;
    PackAccess access;
};

constexpr PackAccess O = PackAccess::Open;
constexpr PackAccess V = PackAccess::PackVersion;

// What packs call: the session getters and the few setters packs own, the requests to the game
// server and its stored requests, the social manager (without the operations that change where
// the client connects), the screen operations, timers, text, colour and variable helpers,
// localization, settings and profile properties (without secrets), and the constants beside them.
// Entry points, reloads, lifecycle handlers, address setters and native callbacks are left out.
constexpr PackGlobal kPackAllowList[] = {
    // The game object and the shell.
    {"game", V}, {"ExecuteOnNextUpdate", O}, {"SetCurrentScreen", O}, {"GetPlatform", O}, {"IsGamePaused", O},
    {"PauseGame", O}, {"ResumeGame", O},
    // Packs: the lobby launches slots; a slot's path is checked before it joins a disk path.
    {"SetSlotScreen", O}, {"CreateLevelTemplateSlots", O}, {"IsSlotMounted", O}, {"IsLobbyMounted", O},
    {"GAME_DESC", O}, {"SCREEN_WIDTH", O}, {"SCREEN_HEIGHT", O}, {"TOUCH_SIZE", O}, {"DEFAULT_CALL_DELAY", O},
    // Timers.
    {"CreateTimer", O}, {"StartPeriodicCall", O}, {"SlowAction", O}, {"DelayedAction", O},
    // Settings, profiles and application data: secrets and the push address stay out of reach.
    {"GetGameProperty", O}, {"SetGameProperty", V}, {"GetDefaultGameProperty", O},
    {"GetProfileProperty", V}, {"GetGlobalProfileProperty", V}, {"SetProfileProperty", V},
    {"ApplicationDataGet", V}, {"ApplicationDataSet", V},
    // Helper library.
    {"AnyToString", O}, {"FunctionCallString", O}, {"tonumbers", O}, {"SplitString", O}, {"StringToVec", O},
    {"GetNodeChildAttribute", O}, {"GetNodeChildArray", O}, {"GetAspectFitSize", O}, {"NumberToBitsTable", O},
    {"BitsTableToNumber", O}, {"BitwiseNot", O}, {"BitwiseOr", O}, {"BitwiseAnd", O}, {"BitwiseShiftRight", O},
    {"JsonCoder", O}, {"FormatMoneyString", O}, {"FormatWageringString", O}, {"TryCallFunction", O},
    {"ForEachInTable", O}, {"ForEachIndexInTable", O}, {"IsTableEmpty", O}, {"GetRandomFromTable", O},
    {"SubtractTables", O}, {"SupplementTable", O}, {"GetTableCopy", O}, {"PushBackTable", O},
    {"CopyArrayTable", O}, {"GetReverseTable", O}, {"FindKeyRange", O},
    // Localization.
    {"GetLocalizedString", O}, {"GetCurrentLocale", O}, {"GetCurrentLocaleIndex", O},
    {"LoadLocalizationResource", V}, {"UnloadLocalizationResource", V}, {"LoadPackLocalization", V},
    {"OnChangeLocalizationRequest", O},
    // Vars and handlers made from text: compiled in the pack's environment.
    {"GetVarValue", O}, {"TryGetVar", O}, {"CreateScreenEventHandler", V}, {"LoadVar", V}, {"LoadVars", V},
    // Sounds, music and animated sprites; the listener and the pause stay with the core.
    {"DEFAULT_SOUND_GROUP_NAME", O}, {"DEFAULT_SOUND_FADE_IN_TIME", O}, {"DONT_PAUSE_SOUNDS", O},
    {"PlaySound", O}, {"UpdateSoundsVolume", O}, {"SetSoundGroupGain", O}, {"PlayStoredSound", O},
    {"StopStoredSound", O}, {"PlayMusic", O}, {"UpdateMusicVolume", O}, {"FadeOutSound", O},
    {"FadeOutMusic", O}, {"StopMusic", O}, {"ANIMATION_SPRITE_UPDATE_FREQUENCY", O}, {"DEFAULT_FPS", O},
    {"CreateAnimationSpriteClass", O},
    // Resources, downloads, URLs and paths.
    {"UnloadUnusedResources", O}, {"NeedsDownloadLobby", O}, {"NeedsDownloadSlots", O},
    {"HasUnlimitedInternet", O}, {"GetRequestParam", O}, {"GetPercentEscapedUrl", O}, {"UrlToFileName", O},
    {"GetLastPathComponent", O}, {"GetPathExtension", O}, {"GetPathWithoutExtension", O},
    // Constants.
    {"BONUS_SCREEN_NAME_SUFFIX", O}, {"DOWNLOADS_VERSION", O}, {"APP_DATA_PATH", O}, {"CACHE_PATH", O},
    {"DOWNLOADS_PATH", O}, {"DEBUG", O}, {"NO_COMING_SOON", O}, {"GAMES_RESOURCES_INDEX", O},
    {"PROMO_ACTIONS_INDEX", O}, {"APP_ENGINE_VERSION", O}, {"LOBBY_ENGINE_VERSION", O},
    {"PROTOCOL_ENGINE_VERSION", O}, {"SLOTS_ENGINE_VERSION", O}, {"AMAZON_STORE_NAME", O}, {"WINDOW_NAME", O},
    {"ACHIEVEMENTS_GROUPS_COUNT", O},
    // Screen objects and their control operations; a part file loads from the pack and the shipped data only.
    {"GetSprite", O}, {"GetTextLine", O}, {"SetSpriteActive", O}, {"ActivateSprite", O}, {"DeactivateSprite", O},
    {"SetSpritesActive", O}, {"ActivateSprites", O}, {"DeactivateSprites", O}, {"IsSpriteActive", O},
    {"ShowSprite", O}, {"HideSprite", O}, {"ShowSprites", O}, {"HideSprites", O}, {"ShowSpriteGroup", O},
    {"HideSpriteGroup", O}, {"ShowTextLine", O}, {"HideTextLine", O}, {"ActivateTextLine", O},
    {"DeactivateTextLine", O}, {"SetTextLineActive", O}, {"SetTextLinesActive", O}, {"ActivateTextLines", O},
    {"DeactivateTextLines", O}, {"SetCameraState", O}, {"SetSpritePosition", O}, {"SetSpriteAngle", O},
    {"SetSpriteScaleFactor", O}, {"SetSpriteParent", O}, {"GetSpritesByPosition", O}, {"HideNode", O},
    {"PrepareAnimationScreenPart", V}, {"GetAnimationNames", O}, {"SetManualEvent", O}, {"SetAutoEvent", O},
    {"OnAnimationEnd", O}, {"PlayAnimation", O}, {"ChangeSpriteColorSlowly", O}, {"ChangeSpritesColorSlowly", O},
    {"SetSpritesColor", O}, {"PrintRelativeCoordinates", O}, {"SetNumberInStringSlowly", O},
    {"ChangeVarBySine", O}, {"ShowPendingAchievementsCompleteWindows", O}, {"ProcessStringWithReplacements", O},
    {"SetTextLineTextWithReplacements", O}, {"SetInputState", O}, {"IsPointInsideSprite", O},
    {"IsRectIntersectSprite", O},
    // Scene nodes, the evaluation steps, scissors, input zones and text lines made in code; what
    // compiles text or reads files takes the pack's environment and mount.
    {"GetSpriteNode", O}, {"SetSpriteVariablesByItsNode", O}, {"SetSpriteWay", O}, {"EvalSpriteState", O},
    {"EvalTextLineState", O}, {"AttachInputZone", V}, {"AttachInputZoneToNode", O}, {"CreateScissor", O},
    {"BindOrUpdateScissor", O}, {"LoadSprite", V}, {"GetSpriteEventHandler", V}, {"UpdateGameCameraSize", O},
    {"LoadResource", V}, {"LoadResources", V}, {"CreateTextLine", O}, {"CopyTextLine", O},
    {"DEFAULT_SET_NUMBER_DURATION", O}, {"AVAILABLE_LOCALIZATIONS", O}, {"LOCALIZATION_PATH_FORMAT", O},
    // Session data: the getters, and the two setters packs own.
    {"GetUserId", O}, {"GetUserMoney", O}, {"GetUserDiamonds", O}, {"GetUserWagering", O}, {"GetUserLevel", O},
    {"GetNextUserLevel", O}, {"IsDepositor", O}, {"IsPlatformDepositor", O}, {"GetBets", O}, {"GetGrantPeriod", O},
    {"GetGrantLevel", O}, {"GetGrantTime", O}, {"GetInstallBonus", O}, {"SetInstallBonus", O},
    {"GetWelcomeBonus", O}, {"SetWelcomeBonus", O}, {"GetLobbyBonuses", O}, {"GetMigrationDetails", O},
    {"GetTutorials", O}, {"GetSlots", O}, {"GetBattles", O}, {"GetBattlesTimeout", O}, {"GetFriends", O},
    {"GetSentGifts", O}, {"GetTopDailyPlayers", O}, {"GetPayments", O}, {"GetPaymentsDataNode", O},
    {"GetPaymentsDiamonds", O}, {"GetPaymentsDiamondsDataNode", O}, {"GetPaymentsLevelBonuses", O},
    {"GetPowerupsStore", O}, {"GetPowerups", O}, {"GetPrizes", O}, {"GetPromoActions", O},
    {"GetHappyTimePromoActions", O}, {"GetFirstBuyBonus", O}, {"GetWheelData", O},
    {"SLOT_FEATURE_DOUBLE_GAME", O}, {"SLOT_FEATURE_DOUBLE_WILD", O}, {"SLOT_FEATURE_TRIPLE_WILD", O},
    {"SLOT_FEATURE_BONUS_ANYWHERE", O}, {"SLOT_FEATURE_EXPANDED_WILD", O}, {"SLOT_FEATURE_FREE_SPINS_SELECT", O},
    {"SLOT_FEATURE_BONUS_SPINS", O},
    // The connection: requests, stored requests, the social manager (a view without SetServers and
    // the login fields) and analytics. The native callbacks and SetVornPort stay out of reach.
    {"GetSocialManager", V}, {"SOCIAL_MANAGER_FACEBOOK_ENGINE", O}, {"SOCIAL_MANAGER_VK_ENGINE", O},
    {"SOCIAL_MANAGER_GUEST_ENGINE", O}, {"SHARE_VALUES", O}, {"LogFlurryEvent", O}, {"GetVornPort", O},
    {"VORN_DEV_PORT", O}, {"VORN_QA_PORT", O}, {"VORN_LIVE_PORT", O}, {"VornConnectToServer", O},
    // The resource server's base address per environment: a lobby pack joins its packs' paths to it.
    {"GAMES_RESOURCES_SERVER_DEV", O}, {"GAMES_RESOURCES_SERVER_QA", O}, {"GAMES_RESOURCES_SERVER_LIVE", O},
    {"VornConnectionIsConnected", O}, {"VornConnectionSendMessage", O}, {"VornConnectionSendStoredMessage", O},
    {"VornConnectionGetStoredResponse", O}, {"VornConnectionGetLastStoredMessageId", O},
    {"VornConnectionIsAllStoredMessagesLoaded", O}, {"VornConnectionPopStoredMessages", O},
    {"VornConnectionOnLobbyOpen", O}, {"VornReportFriendsInvited", O}, {"AUTH_MESSAGE", O},
    {"SLOT_INIT_MESSAGE", O}, {"BONUS_INIT_MESSAGE", O}, {"BONUS_MONEY_MESSAGE", O}, {"DUMMY_MESSAGE", O},
    {"ERROR_CODE_BONUS_NOT_ACTIVE", O}, {"ERROR_CODE_SLOT_LEVEL_TOO_HIGH", O},
    {"ERROR_CODE_SLOT_FOR_BONUS_NOT_INITIALIZED", O},
    // Purchases and the push registration; the store manager itself (which takes the receipt-check
    // address) stays with the system.
    {"BuyProduct", O}, {"CanBuyProducts", O}, {"GetStoreName", O}, {"GetPushNotificationsManager", O},
    // Bound by the modules above the core; a name whose module is not built reads as nil.
    // The session flow: the lobby launches slots and reads what its buttons show.
    {"LaunchSlot", O}, {"IsSlotAvailable", O}, {"GetBetMoney", O}, {"ShowPendingPrizes", O},
    {"GetTextLength", O}, {"GetSpriteOffset", O},
    // Dialogs and widgets: the alert types, activity indicators and the image-from-URL sprite,
    // which fetches http(s) addresses only and writes inside the cache folder only.
    {"ALERT_TYPE_ERROR", O}, {"ALERT_TYPE_GIFT", O}, {"ALERT_TYPE_LANGUAGE", O}, {"ALERT_TYPE_QUESTION", O},
    {"CreateActivityIndicator", O}, {"ACTIVITY_INDICATOR_ROTATION_SPEED", O}, {"STATE_DEACTIVATED", O},
    {"CreateUrlSprite", O}, {"ClearUrlSpritesCache", O}, {"URL_SPRITE_MODE_CACHE_FILE", O},
    // The scroll view and its constants.
    {"CreateScrollView", O}, {"ACCELERATION_PER_PIXEL", O}, {"ACCELERATION_STOP_TIME", O},
    {"ANIMATED_SCROLL_DURATION", O}, {"CELL_RELEASE_DRAG", O}, {"DECELERATION_TIME", O}, {"RETURN_TIME", O},
    {"SPEED_CALC_BUFFER", O}, {"SPEED_STOP_THRESHOLD", O}, {"TABLE_SCROLL_EPS", O},
    // The text input.
    {"TextLineInput", O}, {"TextLineType", O}, {"CreateAdvancedText", O},
    // The slot's controls and win-line cycle.
    {"DRAG_THRESHOLD", O}, {"LONG_PRESS_DURATION", O}, {"LINE_ANIMATION_DURATION", O},
    {"FREE_SPINS_LINE_ANIMATION_DURATION", O}, {"LINE_ANIMATION_PERIOD", O},
    // The bonus screens' window functions.
    {"BonusActivateWindow", O}, {"BonusDeactivateWindow", O}, {"BonusShowWindowByAlphaNoBloker", O},
    {"BonusShowWindowByAlpha", O}, {"BonusHideWindowByAlpha", O},
    // Reels a slot pack runs itself.
    {"CreateSpinEngine", O},
};

}  // namespace

void AllowPackGlobals(ScriptEnvironments& environments) {
    for (const PackGlobal& global : kPackAllowList) {
        environments.Allow(global.name);
        if (global.access == PackAccess::PackVersion) environments.Guard(global.name);
    }
    // The key names of application data and profile properties are constants packs read.
    for (const auto& key : APPLICATION_DATA_KEYS) environments.Allow(std::string(key.name));
    for (const auto& key : kPropertyKeyConstants) environments.Allow(key.constant);
}

}  // namespace vellory
