// tests/core/script_surface_test.cpp: every name the client gives scripts, over the whole client.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/core_world.h"
#include "tests/support/whole_client.h"
#include "ui/ui_windows.h"

namespace vellory {
namespace {

// How a name reads in Lua. Table also takes the read-only views shared with every script.
enum class Kind { Function, Number, Text, Flag, Table, Unset };

// One expected global, written as an aggregate so a row can be a plain braced pair. Both members
// are literal types, which lets the whole table be constexpr and need no construction at startup.
struct Name {
    // Points at a string literal, so the pointer stays valid for the whole run. The same text
    // serves as the key looked up in Lua and as the label printed when the row fails.
    const char* name;
    // Says only what Lua type the value must have. The value itself is not compared, so a constant
    // can change without touching its row, while a change from number to string needs the row
    // changed too.
    Kind kind;
};

// Kind is a scoped enum, so its enumerators can't be written bare. These aliases let a row read
// {"DEBUG", Flag} instead of {"DEBUG", Kind::Flag}. A new enumerator needs an alias here, a case
// in the switch of EveryNameIsBoundWithItsKind and, if Lua's type() doesn't name it directly, a
// rule in the chunk loaded there.
constexpr Kind Function = Kind::Function, Number = Kind::Number, Text = Kind::Text, Flag = Kind::Flag,
               Table = Kind::Table, Unset = Kind::Unset;

// One row a name; FPS_LINE stays unset until a script sets it.
constexpr Name kNames[] = {
    {"ACCOUNT_MIGRATION_IN_PROGRESS_ATTRIBUTE", Text}, {"ACHIEVEMENTS_GROUPS_COUNT", Number},
    {"ActivateSprite", Function}, {"ActivateSprites", Function}, {"ActivateTextLine", Function},
    {"ActivateTextLines", Function}, {"AddPlayerProfile", Function}, {"AddResolutionSearchPathes", Function},
    {"ADVERTISING_IDENTIFIER", Text}, {"AMAZON_STORE_NAME", Text}, {"ANIMATION_SPRITE_UPDATE_FREQUENCY", Number},
    {"AnyToString", Function}, {"APP_DATA_PATH", Text}, {"APP_ENGINE_VERSION", Number},
    {"APPLICATION_ACTIVATIONS_COUNT_ATTRIBUTE", Text}, {"APPLICATION_RATE_AFTER_ACTIVATIONS_ATTRIBUTE", Text},
    {"APPLICATION_RATED_ATTRIBUTE", Text}, {"ApplicationDataGet", Function}, {"ApplicationDataSet", Function},
    {"AttachInputZone", Function}, {"AttachInputZoneToNode", Function}, {"AUTH_MESSAGE", Text},
    {"AVAILABLE_LOCALIZATIONS", Table}, {"BACKGROUND_COPY_FILE_CANCELED_STATUS", Number},
    {"BACKGROUND_COPY_FILE_FAILED_STATUS", Number}, {"BACKGROUND_COPY_FILE_FINISHED_STATUS", Number},
    {"BACKGROUND_COPY_FILE_IN_PROGRESS_STATUS", Number}, {"BATTLE_INIT_DATA", Text}, {"BATTLE_INTERRUPTED", Text},
    {"BATTLE_INVITE_DATA", Text}, {"BATTLE_OPPONENT_LOADING_PROGRESS", Text}, {"BATTLE_PLAYERS_INFO", Text},
    {"BeginProfileUpdate", Function}, {"BindOrUpdateScissor", Function}, {"BitsTableToNumber", Function},
    {"BitwiseAnd", Function}, {"BitwiseNot", Function}, {"BitwiseOr", Function}, {"BitwiseShiftRight", Function},
    {"BONUS_GAME_COMPLETED", Text}, {"BONUS_GAME_MONEY", Text}, {"BONUS_INIT_MESSAGE", Text},
    {"BONUS_MONEY_MESSAGE", Text}, {"BONUS_SCREEN_NAME_SUFFIX", Text}, {"BUY_CHIPS_RESOURCE_DATA", Text},
    {"CACHE_PATH", Text}, {"ChangeSpriteColorSlowly", Function}, {"ChangeSpritesColorSlowly", Function},
    {"ChangeVarBySine", Function}, {"CopyArrayTable", Function}, {"CopyTextLine", Function},
    {"CreateAnimationSpriteClass", Function}, {"CreateScissor", Function}, {"CreateScreenEventHandler", Function},
    {"CreateTextLine", Function}, {"CreateTimer", Function}, {"CurrentProfileIndex", Function},
    {"DeactivateSprite", Function}, {"DeactivateSprites", Function}, {"DeactivateTextLine", Function},
    {"DeactivateTextLines", Function}, {"DEBUG", Flag}, {"DEFAULT_CALL_DELAY", Number}, {"DEFAULT_FPS", Number},
    {"DEFAULT_QUEUE_NAME", Text}, {"DEFAULT_SET_NUMBER_DURATION", Number}, {"DEFAULT_SOUND_FADE_IN_TIME", Number},
    {"DEFAULT_SOUND_GROUP_NAME", Text}, {"DelayedAction", Function}, {"DeleteProfile", Function},
    {"DeleteProfileProperties", Function}, {"DONT_PAUSE_SOUNDS", Table},
    {"DONT_SHOW_BONUS_TUTORIAL_ATTRIBUTE", Text}, {"DOWNLOADED_BUY_CHIPS_ATTRIBUTE", Text},
    {"DOWNLOADED_PROMO_ACTIONS_ATTRIBUTE", Text}, {"DOWNLOADS_PATH", Text}, {"DOWNLOADS_VERSION", Number},
    {"DUMMY_MESSAGE", Text}, {"EndProfileUpdate", Function}, {"ERROR_CODE_BONUS_NOT_ACTIVE", Number},
    {"ERROR_CODE_SLOT_FOR_BONUS_NOT_INITIALIZED", Number}, {"ERROR_CODE_SLOT_LEVEL_TOO_HIGH", Number},
    {"EvalSpriteState", Function}, {"EvalTextLineState", Function}, {"ExecuteOnNextUpdate", Function},
    {"FACEBOOK_LOGIN_ID_ATTRIBUTE", Text}, {"FACEBOOK_LOGIN_TOKEN_ATTRIBUTE", Text},
    {"FACEBOOK_TOKEN_VERSION", Text}, {"FadeOutMusic", Function}, {"FadeOutSound", Function},
    {"FindKeyRange", Function}, {"FLURRY_BUY_EVENT_DATA", Text}, {"ForEachIndexInTable", Function},
    {"ForEachInTable", Function}, {"FormatMoneyString", Function}, {"FormatWageringString", Function},
    {"FPS_LINE", Unset}, {"FREE_SPINS_GAIN", Text}, {"FunctionCallString", Function}, {"game", Table},
    {"GAME_DESC", Text}, {"GAME_FPS", Text}, {"GAME_MUSIC_VOLUME_ATTRIBUTE", Text},
    {"GAME_SFX_VOLUME_ATTRIBUTE", Text}, {"GAME_SOUND_ENABLED_ATTRIBUTE", Text}, {"GAMES_RESOURCES_INDEX", Text},
    {"GAMES_RESOURCES_SERVER_DEV", Text}, {"GAMES_RESOURCES_SERVER_QA", Text}, {"GAMES_RESOURCES_SERVER_LIVE", Text},
    {"GAMES_RESOURCES_XML", Text}, {"GetAnimationNames", Function}, {"GetAspectFitSize", Function},
    {"GetBattles", Function}, {"GetBattlesTimeout", Function}, {"GetBets", Function}, {"GetCurrentLocale", Function},
    {"GetCurrentLocaleIndex", Function}, {"GetDefaultGameProperty", Function}, {"GetDownloadsManager", Function},
    {"GetFirstBuyBonus", Function}, {"GetFriends", Function}, {"GetGameProperty", Function},
    {"GetGlobalProfileProperty", Function}, {"GetGrantLevel", Function}, {"GetGrantPeriod", Function},
    {"GetGrantTime", Function}, {"GetHappyTimePromoActions", Function}, {"GetInstallBonus", Function},
    {"GetLastPathComponent", Function}, {"GetLobbyBonuses", Function}, {"GetLocalizedString", Function},
    {"GetMigrationDetails", Function}, {"GetNextUserLevel", Function}, {"GetNodeChildArray", Function},
    {"GetNodeChildAttribute", Function}, {"GetPathExtension", Function}, {"GetPathWithoutExtension", Function},
    {"GetPayments", Function}, {"GetPaymentsDataNode", Function}, {"GetPaymentsDiamonds", Function},
    {"GetPaymentsDiamondsDataNode", Function}, {"GetPaymentsLevelBonuses", Function},
    {"GetPercentEscapedUrl", Function}, {"GetPlatform", Function}, {"GetPowerups", Function},
    {"GetPowerupsStore", Function}, {"GetPrizes", Function}, {"GetProfileProperty", Function},
    {"GetPromoActions", Function}, {"GetRandomFromTable", Function}, {"GetRequestParam", Function},
    {"GetReverseTable", Function}, {"GetSentGifts", Function}, {"GetSlots", Function},
    {"GetSocialManager", Function}, {"GetSprite", Function}, {"GetSpriteEventHandler", Function},
    {"GetSpriteNode", Function}, {"GetSpritesByPosition", Function}, {"GetTableCopy", Function},
    {"GetTextLine", Function}, {"GetTopDailyPlayers", Function}, {"GetTutorials", Function},
    {"GetUserDiamonds", Function}, {"GetUserId", Function}, {"GetUserLevel", Function}, {"GetUserMoney", Function},
    {"GetUserWagering", Function}, {"GetVarValue", Function}, {"GetVornPort", Function},
    {"GetWelcomeBonus", Function}, {"GetWheelData", Function}, {"GIFTS_EVENT", Text}, {"global", Table},
    {"GOOGLE_PLAY_SERVICES_STATUS", Text}, {"GOOGLE_PLUS_PROMO_SHOWN", Text}, {"HasUnlimitedInternet", Function},
    {"HideNode", Function}, {"HideSprite", Function}, {"HideSpriteGroup", Function}, {"HideSprites", Function}, {"HideTextLine", Function},
    {"InitFlurry", Function}, {"InitRender", Function}, {"InitSoundPlayer", Function}, {"IS_BATTLE_ACTIVE", Text},
    {"IS_BATTLE_LOADING_STARTED", Text}, {"IS_SLOT_SCREEN_LOADING", Text}, {"IsDepositor", Function},
    {"IsGamePaused", Function}, {"IsPlatformDepositor", Function}, {"IsPointInsideSprite", Function},
    {"IsRectIntersectSprite", Function}, {"IsSpriteActive", Function}, {"IsTableEmpty", Function},
    {"JsonCoder", Table}, {"LANGUAGE_ATTRIBUTE", Text}, {"LAST_GAMES_RESOURCES_DOWNLOAD_TIME", Text},
    {"LAST_LOGGED_IN_NETWORK", Text}, {"LATEST_APP_ENGINE_VERSION", Text}, {"LATEST_PROTOCOL_ENGINE_VERSION", Text},
    {"LoadDefaultGameState", Function}, {"LoadDefaultPlayerState", Function}, {"LoadGame", Function},
    {"LoadGameScreens", Function}, {"LoadLocalization", Function}, {"LoadLocalizationResource", Function},
    {"LoadPackLocalization", Function}, {"LoadPlayersProfiles", Function}, {"LoadResource", Function},
    {"LoadResources", Function}, {"LoadSprite", Function}, {"LoadVar", Function}, {"LoadVars", Function},
    {"LOBBY_ENGINE_VERSION", Number}, {"LOBBY_MOUNTED_VERSION", Text}, {"LOBBY_ROOM", Text},
    {"LOBBY_SEARCH_PATHES", Text}, {"LOBBY_SHOW_FREE_SPINS_TAKE_GIFT_ID", Text}, {"LOCALIZATION_PATH_FORMAT", Text},
    {"LogFlurryEvent", Function}, {"Main", Function}, {"MIN_PROGRESS_CALL_INTERVAL", Number},
    {"NEEDS_SHOW_NO_MONEY_WINDOW_ON_LOBBY_RETURN", Text}, {"NeedsDownloadLobby", Function},
    {"NeedsDownloadSlots", Function}, {"NO_COMING_SOON", Flag}, {"NumberToBitsTable", Function},
    {"OnAnimationEnd", Function}, {"OnApplicationActivate", Function}, {"OnApplicationDeactivate", Function},
    {"OnApplicationExit", Function}, {"OnChangeLocalizationRequest", Function}, {"OnVornConnectionError", Function},
    {"OnVornConnectionMessage", Function}, {"OnVornConnectionStateChanged", Function},
    {"OnWindowChangedHandle", Function}, {"OnWindowClose", Function}, {"OnWindowHidden", Function},
    {"OnWindowResize", Function}, {"OnWindowShown", Function}, {"OS_TYPE", Text}, {"OVERRIDE_PORT_ATTRIBUTE", Text},
    {"PauseGame", Function}, {"PauseSounds", Function}, {"PENDING_ACHIEVEMENTS_COMPLETE_EVENTS", Text},
    {"PENDING_HAPPY_HOUR_ACTION", Text}, {"PENDING_TOP_NOTIFICATIONS_EVENTS", Text},
    {"PerformUnloadUnusedResources", Function}, {"PlayAnimation", Function}, {"PlayersProfilesCount", Function},
    {"PlayMusic", Function}, {"PlaySound", Function}, {"PlayStoredSound", Function},
    {"PrepareAnimationScreenPart", Function}, {"print", Function}, {"PrintRelativeCoordinates", Function},
    {"PrintStatCounters", Function}, {"ProcessStringWithReplacements", Function}, {"ProfileName", Function},
    {"PROFILER_ENABLED", Flag}, {"PROMO_ACTIONS_INDEX", Text}, {"PROMO_ACTIONS_SHOWN", Text},
    {"PROMO_ACTIONS_XML", Text}, {"PROTOCOL_ENGINE_VERSION", Number}, {"PUSH_NOTIFICATIONS_SERVER_URL", Text},
    {"PushBackTable", Function}, {"QUENVAR_TOKEN_ATTRIBUTE", Text}, {"REFERRER_ATTRIBUTE", Text},
    {"REGISTERED_FOR_PUSH_NOTIFICATIONS", Text}, {"ReloadAll", Function}, {"ReloadScripts", Function},
    {"ResumeGame", Function}, {"ResumeSounds", Function}, {"SaveCurrentPlayerProfile", Function},
    {"SavePlayersProfiles", Function}, {"SCREEN_HEIGHT", Number}, {"SCREEN_WIDTH", Number},
    {"SetAutoEvent", Function}, {"SetCameraState", Function}, {"SetCurrentProfileIndex", Function},
    {"SetCurrentScreen", Function}, {"SetGameProperty", Function}, {"SetInputState", Function},
    {"SetInstallBonus", Function}, {"SetManualEvent", Function}, {"SetNumberInStringSlowly", Function},
    {"SetProfileProperty", Function}, {"SetSoundGroupGain", Function}, {"SetSpriteActive", Function},
    {"SetSpriteAngle", Function}, {"SetSpriteParent", Function}, {"SetSpritePosition", Function},
    {"SetSpritesActive", Function}, {"SetSpriteScaleFactor", Function}, {"SetSpritesColor", Function},
    {"SetSpriteVariablesByItsNode", Function}, {"SetSpriteWay", Function}, {"SetTextLineActive", Function},
    {"SetTextLinesActive", Function}, {"SetTextLineTextWithReplacements", Function}, {"SetVornPort", Function},
    {"SetWelcomeBonus", Function}, {"SHARE_ACHIEVEMENT_COINS_TYPE", Number},
    {"SHARE_ACHIEVEMENT_DIAMONDS_TYPE", Number}, {"SHARE_ACHIEVEMENTS_GROUP_COINS_TYPE", Number},
    {"SHARE_ACHIEVEMENTS_GROUP_DIAMONDS_TYPE", Number}, {"SHARE_BATTLE_WIN_TYPE", Number},
    {"SHARE_BONUS_GAME_TYPE", Number}, {"SHARE_FIVE_IN_ROW_TYPE", Number}, {"SHARE_LEADER_WIN_COINS_TYPE", Number},
    {"SHARE_LEADER_WIN_DIAMONDS_TYPE", Number}, {"SHARE_MEGA_BONUS_TYPE", Number}, {"SHARE_NEW_LEVEL_TYPE", Number},
    {"SHARE_TOP_COINS_100_TYPE", Number}, {"SHARE_TOP_COINS_10_TYPE", Number}, {"SHARE_TOP_COINS_1_TYPE", Number},
    {"SHARE_TOP_DIAMONDS_100_TYPE", Number}, {"SHARE_TOP_DIAMONDS_10_TYPE", Number},
    {"SHARE_TOP_DIAMONDS_1_TYPE", Number}, {"SHARE_VALUES", Table},
    {"ShowPendingAchievementsCompleteWindows", Function}, {"ShowSprite", Function}, {"ShowSpriteGroup", Function},
    {"ShowSprites", Function}, {"ShowTextLine", Function}, {"SLOT_FEATURE_BONUS_ANYWHERE", Number},
    {"SLOT_FEATURE_BONUS_SPINS", Number}, {"SLOT_FEATURE_DOUBLE_GAME", Number}, {"SLOT_FEATURE_DOUBLE_WILD", Number},
    {"SLOT_FEATURE_EXPANDED_WILD", Number}, {"SLOT_FEATURE_FREE_SPINS_SELECT", Number},
    {"SLOT_FEATURE_TRIPLE_WILD", Number}, {"SLOT_INIT_MESSAGE", Text}, {"SLOT_TO_DOWNLOAD", Text},
    {"SLOTS_DESCS", Text}, {"SLOTS_ENGINE_VERSION", Number}, {"SlowAction", Function},
    {"SOCIAL_MANAGER_FACEBOOK_ENGINE", Text}, {"SOCIAL_MANAGER_GUEST_ENGINE", Text},
    {"SOCIAL_MANAGER_VK_ENGINE", Text}, {"SplitString", Function}, {"StartPeriodicCall", Function},
    {"StartProfiler", Function}, {"StopMusic", Function}, {"StopStoredSound", Function}, {"StringToVec", Function},
    {"SubtractTables", Function}, {"SupplementTable", Function}, {"TEXTURE_FORMATS", Text}, {"TMP_PATH", Text},
    {"tonumbers", Function}, {"TOP_MENU_TUTORIAL_COMPLETED_ATTRIBUTE", Text}, {"TOUCH_SIZE", Number},
    {"TryCallFunction", Function}, {"TryGetVar", Function}, {"UnloadLocalizationResource", Function},
    {"UnloadUnnededResources", Function}, {"UnloadUnusedResources", Function}, {"Update", Function},
    {"UpdateGameCameraSize", Function}, {"UpdateGameOptions", Function}, {"UpdateMusicVolume", Function},
    {"UpdateSoundsVolume", Function}, {"UrlToFileName", Function}, {"VK_LOGIN_ID_ATTRIBUTE", Text},
    {"VK_LOGIN_TOKEN_ATTRIBUTE", Text}, {"VORN_DEV_PORT", Text}, {"VORN_LIVE_PORT", Text}, {"VORN_QA_PORT", Text},
    {"VornConnectionClearStoredMessages", Function}, {"VornConnectionDisconnect", Function},
    {"VornConnectionGetLastStoredMessageId", Function}, {"VornConnectionGetStoredResponse", Function},
    {"VornConnectionIsAllStoredMessagesLoaded", Function}, {"VornConnectionIsConnected", Function},
    {"VornConnectionOnActivate", Function}, {"VornConnectionOnDeactivate", Function},
    {"VornConnectionOnLobbyOpen", Function}, {"VornConnectionPopStoredMessages", Function},
    {"VornConnectionReconnect", Function}, {"VornConnectionSendMessage", Function},
    {"VornConnectionSendStoredMessage", Function}, {"VornConnectToServer", Function},
    {"VornReportFriendsInvited", Function}, {"WAS_LOGGED_IN_ATTRIBUTE", Text}, {"WINDOW_NAME", Text},
    // Slot, lobby and buy-chips packs.
    {"SetSlotScreen", Function}, {"MountCurrentSlot", Function}, {"UnmountCurrentSlot", Function},
    {"UnmountSlotResources", Function}, {"IsSlotMounted", Function}, {"MountLobby", Function},
    {"UnmountLobby", Function}, {"IsLobbyMounted", Function}, {"GetDownloadedLobbyInfo", Function},
    {"MountBuyChipsWindow", Function}, {"UnmountBuyChipsWindow", Function}, {"LOBBY_DOWNLOAD_PAK_PATH", Text},
    {"LOBBY_DOWNLOADED_VERSION_PATH", Text}, {"MAX_BUY_CHIPS_WINDOWS_HISTORY", Number},
    // The loader's refresh and lobby steps.
    {"RefreshGamesResources", Function}, {"LoadServerSettings", Function}, {"LoadResourcesIndex", Function},
    {"OnDownloadError", Function}, {"DownloadLobby", Function}, {"IsResourceOptimal", Function},
    {"IsLobbyDownloaded", Function}, {"GAMES_RESOURCES_DOWNLOAD_PERIOD", Number},
    // Store, push and the login token of the native part.
    {"GetStoreManager", Function}, {"BuyProduct", Function}, {"CanBuyProducts", Function},
    {"GetStoreName", Function}, {"GetPushNotificationsManager", Function}, {"OnQuenvarTokenObtained", Function},
    // Dialogs and the slot template.
    {"ALERT_TYPE_ERROR", Table}, {"ALERT_TYPE_GIFT", Table}, {"ALERT_TYPE_LANGUAGE", Table},
    {"ALERT_TYPE_QUESTION", Table}, {"CreateLevelTemplateSlots", Function},
    // The slot's controls and its win-line cycle.
    {"DRAG_THRESHOLD", Number}, {"LONG_PRESS_DURATION", Number}, {"LINE_ANIMATION_DURATION", Number},
    {"FREE_SPINS_LINE_ANIMATION_DURATION", Number}, {"LINE_ANIMATION_PERIOD", Number},
    // The bonus screens' window functions.
    {"BonusActivateWindow", Function}, {"BonusDeactivateWindow", Function},
    {"BonusShowWindowByAlphaNoBloker", Function}, {"BonusShowWindowByAlpha", Function},
    {"BonusHideWindowByAlpha", Function},
    // Reels a slot pack runs itself.
    {"CreateSpinEngine", Function},
    // Widgets.
    {"CreateActivityIndicator", Function}, {"ACTIVITY_INDICATOR_ROTATION_SPEED", Number},
    {"STATE_DEACTIVATED", Text},
    // The image-from-URL sprite.
    {"CreateUrlSprite", Function}, {"ClearUrlSpritesCache", Function}, {"URL_SPRITE_MODE_CACHE_FILE", Number},
    // The scroll view.
    {"CreateScrollView", Function}, {"ACCELERATION_PER_PIXEL", Number}, {"ACCELERATION_STOP_TIME", Number},
    {"ANIMATED_SCROLL_DURATION", Number}, {"CELL_RELEASE_DRAG", Number}, {"DECELERATION_TIME", Number},
    {"RETURN_TIME", Number}, {"SPEED_CALC_BUFFER", Number}, {"SPEED_STOP_THRESHOLD", Number},
    {"TABLE_SCROLL_EPS", Number},
    // The text input.
    {"TextLineInput", Table}, {"TextLineType", Table}, {"CreateAdvancedText", Function},
    // The session operations.
    {"PerformLogOut", Function}, {"VKLogin", Function}, {"FacebookLogin", Function}, {"GuestLogin", Function},
    {"LaunchSlot", Function}, {"IsSlotAvailable", Function}, {"GetTextLength", Function},
    {"GetSpriteOffset", Function}, {"GetBetMoney", Function}, {"ShowPendingPrizes", Function},
    {"OnBackPressed", Function},
};

// Brings up the world and the whole client on top of it, then runs the shell's Main, so the test
// reads the global table as it stands after startup and not just after registration. Build order
// and teardown order mirror each other: world, client, start on the way up; engine, client, world
// on the way down.
class ScriptSurface : public testing::CoreWorld {
protected:
    // GoogleTest makes a fresh fixture for each test and calls this before the test body, so no
    // test sees globals left behind by another one.
    void SetUp() override {
        // Has to come first: the next two lines dereference app, which must be there by then.
        Build(HostOptions());
        // The client is built into the finished world and before Main, so its names are registered
        // by the time the start sequence runs.
        client.Build(*app);
        // Names that are bound only while the program starts count as well, because the test body
        // runs after this call. Without it the table would be checked against registration alone.
        app->shell().Main();
    }
    // Runs after the test body has returned, so the body's locals, the compiled FunctionRef among
    // them, are already destroyed when the engine closes. A reference kept in a fixture member
    // would instead still be alive at that point.
    void TearDown() override {
        // The engine is closed while the client's objects still exist. Anything Lua releases
        // during the close can therefore still reach them; swapping this with the next line would
        // take that guarantee away.
        engine.Close();
        // The client was built on *app, so it has to go before the world that supplies app is
        // taken down.
        client.Reset();
        // GoogleTest calls only the most derived TearDown, so this override must run the world's
        // own cleanup itself, and as the last step, since both lines above still need the world.
        TearDownWorld();
    }
    // As a member of the derived class it would be destroyed before the base's members anyway, but
    // only after TearDown had finished. The explicit Reset in TearDown is what places its end
    // between closing the engine and taking down the world.
    testing::WholeClient client;
};

// Checks the table against the live globals in one direction: each row must be bound with the
// stated type, but a global without a row goes unnoticed, so a new name needs its own row to be
// covered. EXPECT is used in place of ASSERT, so a mismatch doesn't stop the loop and one run
// reports the wrong rows together.
TEST_F(ScriptSurface, EveryNameIsBoundWithItsKind) {
    // The chunk is compiled once and called with one name per row. rawget skips metamethods on _G,
    // so a name counts only if it is really stored there, and a lookup hook can neither supply it
    // nor raise an error for an unset one. getmetatable gives false only when the metatable's
    // __metatable field is false, which is how a locked read-only view is told from other
    // userdata; it is reported as "table". Other userdata stays "userdata", which matches no Kind
    // and fails its row. The "=" in the chunk name makes Lua show "kind" as it is in error
    // messages.
    const script::FunctionRef kind_of = engine.Load(R"(
        local v = rawget(_G, ...)
        local t = type(v)
        if t == "userdata" and getmetatable(v) == false then return "table" end
        return t
    )", "=kind");
    // Translates a Kind into the word the chunk returns. The declared std::string return type
    // turns each literal into a string object, so the comparison is made on characters and not on
    // addresses.
    auto expected = [](Kind kind) -> std::string {
        // There is no default case, so a compiler that warns about unhandled enumerators points
        // here when Kind grows.
        switch (kind) {
            // Lua functions and functions bound from C++ both read as "function", so a name may
            // move from one side to the other without changing its row. A callable table does not
            // pass, since type() looks at the value and not at __call.
            case Kind::Function: return "function";
            // Lua's type() gives "number" for whole and fractional values alike, so engine
            // versions and durations share this kind.
            case Kind::Number: return "number";
            // Lua's coercion between numbers and strings doesn't help here. VORN_DEV_PORT is
            // listed as Text, so a port stored as a number would read "number" and fail its row,
            // even though it would print the same.
            case Kind::Text: return "string";
            // Both true and false pass; a flag left unset does not, because it reads as "nil" even
            // though Lua treats nil as false in a condition.
            case Kind::Flag: return "boolean";
            // Covers plain tables and the locked userdata views alike, because the chunk has
            // already turned the latter into "table". Without that step a row for a shared view
            // would compare "userdata" with "table".
            case Kind::Table: return "table";
            // type(nil) is "nil", so this kind asserts that the name is absent. Binding a value to
            // such a name during startup makes its row fail.
            case Kind::Unset: return "nil";
        }
        // Reached only by a value outside the enumerators. No Lua type name is empty, so such a
        // row fails instead of passing by chance, and the function still returns a value on every
        // path.
        return "";
    };
    // The rows don't depend on each other, so their order matters only for reading the table.
    for (const Name& row : kNames) {
        // The comparison below prints two type names and nothing else. The trace adds which global
        // was being read, for this iteration only.
        SCOPED_TRACE(row.name);
        // The chunk returns exactly one value on either path, so index 0 is the answer. For the
        // row {"DEBUG", Flag}, a stored false gives type "boolean", and expected(Flag) is
        // "boolean", so the row passes; if the name were missing, the left side would be "nil" and
        // the row would fail.
        EXPECT_EQ(engine.Call(kind_of, {script::Value(row.name)}).at(0).AsText(), expected(row.kind));
    }
}

// The operations of the dialog script that scripts and layout snippets call by name through
// `game.scripts.ui_windows`, on the shipped lobby.
constexpr const char* kDialogOperations[] = {
    "GetTextLines", "HideBattleInfoWindow", "HideWindow", "IsAlertWindowShown", "IsWindowPausedGame",
    "MakeAllSprites", "OnBackPressed", "OnCancelPressed", "OnLostScreen", "OnOkPressed", "OnSizeChanged",
    "ProcessWindowQueue", "SetHideWindowFunction", "ShowAlertWindow", "ShowBattleInfoWindow", "ShowWindow",
    "Update",
    // The shop entry and the money dialogs.
    "ShowBuyChipsWindow", "ShowBuyDiamondsWindow", "ShowNotEnoughMoneyWindow", "ShowNoMoneyWindow",
    "ShowNoDiamondWindow", "ShowNotHaveCoinsEnoughForBattleWindow", "ShowHappyTimeActionEndedWindow",
    // The change-language window.
    "ShowChangeLanguageWindow",
    // The loading window.
    "ShowLoadingWindow", "CloseLoadingWindow",
    // Gifts, invitations, the battle result's buttons and the slot-event windows.
    "SendGifts", "BattleResultTryAgain", "BattleResultShowHideRatingPopup", "CloseBattleResultWindow",
    "ShowTakeFreeSpinsWindow", "CloseTakeFreeSpinsWindow", "ShowSendGiftsWindow", "OnSendGiftsChoosed",
    "ShowFreeSpinsEndedWindow", "ShowBonusByLevelWindow", "ShowBonusEndedWindow", "InfoBonusShare",
    "ShowFiveInRowWindow", "InfoFiveInRowShare", "ShowNewGameWindow", "ShowSendGiftsFriendsWindow", "SelectAllFriends",
    // The level-up window, the 99-lines notice and the update alert.
    "ShowLevelUpWindow", "NewLevelWindowShare", "ShowNinetyNineLinesWindow", "ShowUpdateApplicationWindow",
    // The best-player prize window.
    "ShowWinnerOfBestPlayerWindow", "WinnerOfBestPlayerCheck", "CloseWinnerOfBestPlayerWindow",
    // The achievement-complete and group-complete windows.
    "ShowAchievementsCompleteWindow", "AchievementCompleteShare", "AchievementCompleteView",
    "ShowAchievementsGroupComplete", "AchievementsGroupCompleteCheck", "AchievementGroupCompleteWindowShare",
    "AchievementsGroupCompleteShare",
    // The welcome window.
    "ShowWelcomeWindow",
    // The leaderboard notice and the level-progress popup.
    "ShowTopNotificationWindow", "TopNotificationCheck", "TopNotificationWindowHide", "ShowPopupTopWindow",
    // The achievement data of the achievements window.
    "OnUserAchievementsLoaded", "AchievementsWindowCheck",
    // The achievements window.
    "ShowAchievementsWindow", "AchievementsWindowNextPage", "AchievementsWindowPreviousPage",
    "AchievementsWindowSetPage", "AchievementsWindowShowOverlay", "AchievementsWindowSwitchToProfile",
    "OnDragAchievementsStarted", "OnDragAchievements", "OnDragAchievementsEnded",
    // The slot-rating window.
    "ShowRatingWindow", "SetStarCount", "EditTextRatingWindow",
    // The profile window and its achievements tab.
    "ShowProfileWindow", "OnUserDetailsLoaded", "OnUserProfileLoaded", "ProfileAchievementsSendGift",
    "ProfileWindowShowAchievements",
    // The battle dialogs.
    "ShowBattleSearchWindow", "BattleSearchWindowSearchAgain", "CloseBattleSearchWindow", "OnBattleSearchSucceeded",
    "OnBattleInviteCanceled", "ShowBattleInviteWindow", "BattleInviteAccept", "BattleInviteCancel",
    "ShowBattleWinWindow", "ShowBattleLoseWindow", "ShowBattleDrawWindow", "BattleWinWindowShare",
    "ShowBattleStartCounter", "ShowBattleLeaveWindow", "GetBattleGameName",
    // The options window, the logout alert and the account notices.
    "ShowOptionsWindow", "OptionsToggleSound", "LoginToFb", "LoginToVk", "ShowLogoutWindow", "GooglePlusRecommend",
    "ShowInfoWindowDataTransferWindow", "ShowInfoChangeLanguageWindow",
    // The login prompts and the welcome after joining.
    "ShowInfoSocialConnectingWindow", "ShowLockedFunctionalityFriendsWindow", "ShowLockedFunctionalityWindow",
    "ShowHelloCombinedWindow",
    // The promotion and bonus dialogs.
    "ShowHappyHourWindowAction", "ShowHappyHourWindow", "ShowHappyHourWindowCoins", "ShowHappyHourWindowFreeSpins",
    "ShowHappyHourWindowDeposit", "ShowHappyHourWindowDiscount", "ShowHappyHourWindowSlot", "ShowBonusCoinsWindow",
    "ShowOpenDoorsActionIsOver", "ShowBonusGoogle",
};

// Sets up a lighter world than ScriptSurface: the dialog script alone is registered on the app,
// without the whole client, and the program is started on the lobby from the shipped data. The
// test then looks into the script's own table instead of the globals.
class DialogScriptSurface : public testing::CoreWorld {
protected:
    // The three steps depend on their order: the app must exist before the dialogs can be
    // registered on it, and the registration must be done before the start.
    void SetUp() override {
        // Takes the shipped data options where ScriptSurface takes the host options, because this
        // fixture goes on to open the lobby.
        Build(ShippedDataOptions());
        // Done before the lobby starts, so scripts that run during the start already find the
        // dialog operations registered.
        ui::RegisterUiWindows(*app);
        // The test body begins only after this, so an operation bound during the start counts as
        // bound too.
        StartOnLobby();
    }
    // No WholeClient is held here, so there is nothing to release between the engine and the
    // world, and the world's own cleanup is enough.
    void TearDown() override { TearDownWorld(); }
};

// Proves only that each listed name leads to a function. No dialog is opened and no operation is
// called, so arguments and effects are outside this test, and an operation missing from the list
// goes unnoticed.
TEST_F(DialogScriptSurface, EveryOperationIsBound) {
    // Unlike the globals check, this uses ordinary indexing, so an operation supplied through a
    // metatable counts as bound. The path is resolved anew on each call: if game.scripts or
    // ui_windows were nil, Lua would raise an indexing error, while a single missing operation
    // just gives "nil" and fails its own comparison.
    const script::FunctionRef kind_of = engine.Load("return type(game.scripts.ui_windows[...])", "=kind");
    // The section comments inside the list have no effect on the check; the names form one flat
    // array, and adding an operation takes just one more string.
    for (const char* name : kDialogOperations) {
        // Without the trace a failure would say only that "nil" differs from "function", with no
        // hint of which operation is missing.
        SCOPED_TRACE(name);
        // The expected word is fixed, as the list holds operations and no constants. For
        // "ShowWindow" the chunk evaluates type(game.scripts.ui_windows["ShowWindow"]) and must
        // return "function"; a misspelt entry would return "nil".
        EXPECT_EQ(engine.Call(kind_of, {script::Value(name)}).at(0).AsText(), "function");
    }
}

}  // namespace
}  // namespace vellory
