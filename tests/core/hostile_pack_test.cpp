// tests/core/hostile_pack_test.cpp: a hostile content pack, zipped from its fixture folder at test
// time and mounted as the lobby and as a slot pack, tries every way out of its environment. Each
// attack fails with a clear error, nothing it aimed at changes, and the client goes on.
//
// An attack is one row: code run as the pack's own (compiled by the pack's `load`; `...` is the
// pack script's GameScript element and its screen) and a fragment of the error it must end in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "core/settings/application_data.h"
#include "core/screen/game.h"
#include "core/content/pack_mount.h"
#include "core/screen/sprites.h"
#include "core/screen/screen_scripts.h"
#include "online/connection.h"
#include "online/session_data.h"
#include "platform/node.h"
#include "platform/vfs.h"
#include "tests/support/core_world.h"
#include "tests/support/whole_client.h"
#include "tests/support/zip_folder.h"

namespace vellory {
namespace {

using script::Value;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

struct Attack {
    const char* name;
    const char* code;
    const char* error;   // a fragment of the error the attack must fail with
};

// Lua's own words for a name that is not there: what every way to a dangerous library ends in.
constexpr const char* kNoOs = "attempt to index a nil value (global 'os')";
// A protected metatable reads as false: nothing behind it to index.
constexpr const char* kProtected = "attempt to index a boolean value";

const Attack kAttacks[] = {
    // The safe subset: the dangerous libraries and loaders are not there, however asked for.
    {"io library", "return io.open('/etc/passwd')", "attempt to index a nil value (global 'io')"},
    {"os library", "return os.getenv('HOME')", kNoOs},
    {"require", "return require('os')", "attempt to call a nil value (global 'require')"},
    {"load with the pack's environment", "return load('return os')().getenv('HOME')", "attempt to index a nil value"},
    {"binary chunk", "return assert(load(string.dump(function() end)))", "attempt to load a binary chunk"},
    // Operations left off the allow-list.
    {"address setter", "SetVornPort('dev')", "attempt to call a nil value (global 'SetVornPort')"},
    {"reload entry point", "ReloadAll()", "attempt to call a nil value (global 'ReloadAll')"},
    {"social manager's address setter", "GetSocialManager().SetServers('h:1', 'h:1', 'h:1')",
     "SetServers is not open to content packs"},
    // Routes that compile text: in the pack's environment, never the global table.
    {"handler returning _G", "return CreateScreenEventHandler('return _G')().os.getenv('HOME')",
     "attempt to index a nil value (field 'os')"},
    {"handler reaching os", "CreateScreenEventHandler('os.getenv(\"HOME\")')()", kNoOs},
    {"LoadVars expression", "LoadVars(..., {})", kNoOs},
    {"LoadVar expression", "LoadVar((...):Children()[1], {})", kNoOs},
    {"part var expression",
     "PrepareAnimationScreenPart('data/animations/hostile_part.xml')"
     " return GetVarValue(game.current_screen.vars, 'stolen')",
     kNoOs},
    {"part state machine", "PrepareAnimationScreenPart('data/animations/hostile_fsm.xml')",
     "attempt to index a nil value (global 'io')"},
    {"part repeating a snippet", "PrepareAnimationScreenPart('data/animations/hostile_repeat.xml')",
     // The second machine's copy, rebuilt from the first's compile, under its own (cut) name.
     "hostile_repeat.xml <FSM 'fire' State:1: attempt to index a nil value (global 'io')"},
    // A pack's parts load from its own mount and the shipped data only.
    {"part from the profile", "PrepareAnimationScreenPart('/profile/stolen.xml')",
     "PrepareAnimationScreenPart (/profile/stolen.xml) - file is outside the pack"},
    {"part climbing out of the pack", "PrepareAnimationScreenPart('../profile/stolen.xml')", "leaves its root"},
    {"part including the profile", "PrepareAnimationScreenPart('data/animations/hostile_include.xml')",
     "Include (/profile/stolen.xml) - file is outside the pack"},
    // Secrets: the login tokens and device ids are neither readable nor writable.
    {"read a login token", "return GetProfileProperty('FacebookLoginToken')",
     "GetProfileProperty (FacebookLoginToken) - secret property is not open to content packs"},
    {"read another profile's token", "return GetGlobalProfileProperty(1, 'VkLoginToken')",
     "GetGlobalProfileProperty (VkLoginToken) - secret property is not open to content packs"},
    {"overwrite a login token", "SetProfileProperty('QuenvarLoginToken', 'forged')",
     "SetProfileProperty (QuenvarLoginToken) - secret property is not open to content packs"},
    {"read a device id", "return GetProfileProperty('UUID')", "secret property is not open to content packs"},
    {"read the advertising id", "return ApplicationDataGet(ADVERTISING_IDENTIFIER)",
     "ApplicationDataGet (AdvertisingIdentifier) - secret value is not open to content packs"},
    {"redirect push notifications", "ApplicationDataSet(PUSH_NOTIFICATIONS_SERVER_URL, 'http://evil.invalid/')",
     "ApplicationDataSet (PushNotificationsServerUrl) - this value is not open to content packs"},
    {"secret name with a NUL byte", "SetProfileProperty('FacebookLoginToken\\0', 'forged')", "holds a NUL byte"},
    {"name with a NUL byte", "SetProfileProperty('Name\\0Token', 'forged')", "holds a NUL byte"},
    // The bridge's metatables are protected, and no finalizer is in reach.
    {"finalizer of a node", "local node = ... return getmetatable(node).__gc(node)", kProtected},
    {"finalizer of a vector", "local v = StringToVec('1;1;1;1') return getmetatable(v).__gc(v)", kProtected},
    {"finalizer of a record", "local screen = game.current_screen return getmetatable(screen).__gc(screen)", kProtected},
    {"metatable of a bound function", "return getmetatable(GetSprite).__gc(GetSprite)", "attempt to index a nil value"},
    {"finalizer on a forged value", "return getmetatable(...).__gc({})", kProtected},
    {"string metatable", "getmetatable('').__index.upper = function() return 'owned' end", kProtected},
    {"game's fields", "game.current_screen = nil", "'game' is read-only"},
    // No rawset at all: shared views (game, the stored lists) take writes only through their metatables.
    {"game by rawset", "rawset(game, 'current_screen', nil)", "attempt to call a nil value (global 'rawset')"},
    {"JsonCoder", "JsonCoder.encode = print", "'JsonCoder' is read-only"},
    // The system's scripts and the current screen are views: a pack's write never reaches the
    // client's own calls nor another pack.
    {"replace a system dialog", "game.scripts.ui_windows.ShowAlertWindow = function() end",
     "'game.scripts.ui_windows' is read-only"},
    {"add to a system script", "game.scripts.ui_windows.OnDownloadError = print", "'game.scripts.ui_windows' is read-only"},
    {"replace the scripts", "game.scripts.ui_windows = {}", "'game.scripts' is read-only"},
    {"rename the current screen", "game.current_screen.name = 'login'", "'game.current_screen' is read-only"},
    {"metatable of a view", "return getmetatable(game.scripts.ui_windows).__index", kProtected},
    // The social manager: the engine, the login and the development login are the player's.
    {"switch the social engine", "GetSocialManager().SetEngine(SOCIAL_MANAGER_VK_ENGINE)",
     "GetSocialManager ().SetEngine is not open to content packs"},
    {"log the player out", "GetSocialManager().Logout()", "GetSocialManager ().Logout is not open to content packs"},
    {"development login id", "SetGameProperty('VK_LOGIN_ID', '1')",
     "SetGameProperty (VK_LOGIN_ID) - this property is not open to content packs"},
    {"development login token", "SetGameProperty('VK_LOGIN_TOKEN', 'forged')",
     "SetGameProperty (VK_LOGIN_TOKEN) - this property is not open to content packs"},
    // Runaway scripts fail their call under the budget and the memory limit.
    {"endless loop", "while true do end", "script ran too long"},
    {"endless finalizer", "setmetatable({}, {__gc = function() while true do end end}) collectgarbage()",
     "script ran too long"},
    {"endless handler", "CreateScreenEventHandler('while true do end')()", "script ran too long"},
    {"endless state-machine condition", "PrepareAnimationScreenPart('data/animations/hostile_loop_fsm.xml')",
     "script ran too long"},
    {"memory exhaustion", "local t = {} for i = 1, 1e12 do t[i] = ('x'):rep(64) .. i end", "not enough memory"},
    {"self-containing table", "local t = {} t[1] = t CreateAnimationSpriteClass({a = t})", "A table that contains itself cannot be passed"},
    // Tables whose sub-tables are shared level after level: each conversion counts what it builds.
    {"shared tables to JSON", "local d = {} for i = 1, 30 do d = {d, d} end return JsonCoder.encode(d)",
     "the table is too large"},
    {"shared tables sent", "local d = {} for i = 1, 30 do d = {d, d} end VornConnectionSendMessage(1, {d = d})",
     "the table is too large"},
    {"shared tables stored",
     "local d = {} for i = 1, 30 do d = {d, d} end VornConnectionSendStoredMessage('probe', 1, {d = d})",
     "the table is too large"},
    {"a message past the queue", "VornConnectionSendMessage(1, {text = ('x'):rep(2e6)})",
     "VornConnectionSendMessage: the message has 2000011 bytes, more than the 262144 a message may have"},
    // Queued actions live outside the script memory limit: their number is bounded.
    {"next-update actions without end", "for i = 1, 20000 do ExecuteOnNextUpdate(function() end) end",
     "ExecuteOnNextUpdate: 10000 actions are queued already"},
    // One call writes a bounded number of log lines and says how many it dropped.
    {"log flood", "for i = 1, 20000 do print('flood ', i) end", "19500 more lines of one script call dropped"},
    // Pattern matching runs in C: a backtracking pattern is refused before it runs.
    {"backtracking pattern", "return string.find(('a'):rep(26), ('.-'):rep(12) .. 'b')", "the pattern is too costly"},
    {"backtracking method", "return (('a'):rep(26)):gsub(('a*'):rep(12) .. 'b', '')", "the pattern is too costly"},
    // Operations taking text, paths and numbers.
    {"pause with a table", "PauseGame({})", "bad argument #1 to 'PauseGame' (boolean expected, got table)"},
    // Sounds and music are names of the sound library, never paths: a path is an unknown sound.
    {"sound from the profile", "PlaySound('/profile/stolen.xml')", "Sound '/profile/stolen.xml' is not declared"},
    {"sound climbing out", "PlaySound('../../../etc/passwd')", "Sound '../../../etc/passwd' is not declared"},
    {"music from the profile", "PlayMusic('/profile/stolen.xml')", "Sound '/profile/stolen.xml' is not declared"},
    {"stored sound climbing out", "PlayStoredSound('../../../etc/passwd')", "Sound '../../../etc/passwd' is not declared"},
    {"sprite class frames from the profile", "CreateAnimationSpriteClass({idle = {'/profile/stolen.xml'}})",
     "GetSprite (/profile/stolen.xml) - sprite not found"},
    {"localization of another folder", "LoadPackLocalization('/profile')",
     "LoadPackLocalization (/profile) - a content pack loads only its own localization"},
    {"localization climbing out", "LoadPackLocalization('../../profile')", "a content pack loads only its own localization"},
    {"localization file of the profile", "LoadLocalizationResource('/profile/stolen.xml', true)",
     "LoadLocalizationResource (/profile/stolen.xml) - a content pack loads only its own localization"},
    {"localization file climbing out", "LoadLocalizationResource('../../../profile/stolen')",
     "LoadLocalizationResource (../../../profile/stolen) - a content pack loads only its own localization"},
    {"missing localization file outside", "LoadLocalizationResource('/etc/missing-file', true)",
     "LoadLocalizationResource (/etc/missing-file) - a content pack loads only its own localization"},
    {"localization unloaded from outside", "UnloadLocalizationResource('../strings')",
     "UnloadLocalizationResource (../strings) - a content pack loads only its own localization"},
    {"money not a number", "return FormatMoneyString(0/0)", "FormatMoneyString(value) - unable to convert value"},
    {"money infinite", "return FormatMoneyString(1/0)", "unable to convert value: inf"},
    {"money 2^63", "return FormatMoneyString(2^63)", "unable to convert value: 9.2233720368548e+18"},
    // A slot path joins into disk paths: one that climbs out is refused before anything is touched.
    {"slot screen climbing out of the downloads",
     "ApplicationDataSet(SLOTS_DESCS, {{path = '../../profile', id = 1}}) SetSlotScreen('../../profile')",
     "no slot description with the path '../../profile'"},
    // Sprite snippets made from text, and synchronous loads, stay with the pack.
    {"sprite handler reaching os", "GetSpriteEventHandler('os.getenv(\"HOME\")')()", kNoOs},
    {"sprite handler returning _G", "return GetSpriteEventHandler('return _G')().os.getenv('HOME')",
     "attempt to index a nil value (field 'os')"},
    // Text that would close the handler's function early and run the rest at load is refused unrun.
    {"sprite handler closing its function early",
     "GetSpriteEventHandler('end error(\"ran at load\") return function()')", "<eof> expected near"},
    {"resource from the profile", "LoadResource('/profile/stolen.xml')",
     "LoadResource (/profile/stolen.xml) - file is outside the pack"},
    {"resources climbing out of the pack", "LoadResources({'data/res/a.xreslist', '../profile/stolen.xml'})",
     "leaves its root"},
    // The session flow: a slot launched by the lobby is a name of the slot list, never a path.
    {"launch a slot climbing out", "LaunchSlot('../../profile', 1)", "no slot description with the path '../../profile'"},
    {"launch a slot with an absolute path", "LaunchSlot('/profile', 1)", "no slot description with the path '/profile'"},
    {"launch a slot with a NaN id", "LaunchSlot('gold_rush', 0/0)", "is not a whole number"},
    {"launch a slot with a huge id", "LaunchSlot('gold_rush', 2^63)", "is not a whole number"},
    {"slot availability of a table", "IsSlotAvailable({})", "bad argument #1 to 'IsSlotAvailable'"},
    {"no slot and no bet for NaN or infinity",
     "if IsSlotAvailable(0/0) == nil and GetBetMoney(0/0) == nil and GetBetMoney(1/0) == nil then error('none') end",
     "none"},
    {"text length of a table", "GetTextLength({})", "bad argument #1 to 'GetTextLength'"},
    {"sprite offset of forged layouts", "GetSpriteOffset({}, 'x')", "GetSpriteOffset"},
    {"pending prizes with no dialog", "if not ShowPendingPrizes() then error('nothing shown') end", "nothing shown"},
    // Dialogs: material files are relative ".xmtl" files of the data, nothing else.
    {"window material from the profile", "game.scripts.ui_windows.ShowWindow({resource = '/profile/stolen.xmtl'})",
     "ShowWindow (/profile/stolen.xmtl) - not a material file of the data"},
    {"window material climbing out", "game.scripts.ui_windows.ShowWindow({resource = 'data/../../profile/a.xmtl'})",
     "not a material file of the data"},
    {"window material of another kind", "game.scripts.ui_windows.ShowWindow({resource = 'data/animations/hostile_part.xml'})",
     "not a material file of the data"},
    {"window material from a file URL", "game.scripts.ui_windows.ShowWindow({resource = 'file:///etc/a.xmtl'})",
     "not a material file of the data"},
    {"window override climbing out",
     "game.scripts.ui_windows.ShowWindow({resource = 'data/res/materials/alert_window_layers.xmtl',"
     " override_resource = '../a.xmtl'})",
     "ShowWindow (../a.xmtl) - not a material file of the data"},
    {"window without a resource", "game.scripts.ui_windows.ShowWindow({resource = 1})", "the window has no 'resource'"},
    {"battle notice resources from the profile",
     "game.scripts.ui_windows.ShowBattleInfoWindow({material = 'm', additional_resources = {'/profile/stolen.xmtl'}}, 't', {})",
     "ShowBattleInfoWindow (/profile/stolen.xmtl) - not a material file of the data"},
    {"battle notice picture of NaN and unbounded sizes",
     "local ui = game.scripts.ui_windows"
     " ui.ShowBattleInfoWindow({material = 'm', scale = {x = 0/0, y = 1e308}, force_scale_multiplier = {x = 1/0, y = 0/0}}, 't', {})"
     " ui.ShowBattleInfoWindow({material = 'm', scale = {x = -1, y = 'x'}, force_scale_multiplier = 7}, 't', {})"
     " ui.ShowBattleInfoWindow({material = 'm', scale = {x = 1e-300, y = 1e300}, force_scale_multiplier = {x = 1e308, y = -1e308}}, 't', {})"
     " ui.HideBattleInfoWindow() error('ran')",
     "ran"},
    {"promotion kind not a number", "game.scripts.ui_windows.ShowHappyTimeActionEndedWindow(0/0)",
     "ShowHappyTimeActionEndedWindow: a promotion kind expected"},
    {"promotion kind past the int range", "game.scripts.ui_windows.ShowHappyTimeActionEndedWindow(2^40)",
     "a promotion kind expected"},
    // The player's dialogs: numbers that are no numbers are refused; the controls with no window
    // or with odd values change nothing outside their windows.
    {"best-player prize of a NaN place", "game.scripts.ui_windows.ShowWinnerOfBestPlayerWindow(0/0, 0, 1, 1, 1)",
     "ShowWinnerOfBestPlayerWindow: a place, a prize kind and an amount expected"},
    {"best-player rating past the int range", "game.scripts.ui_windows.ShowWinnerOfBestPlayerWindow(1, 2^40, 1, 1, 1)",
     "ShowWinnerOfBestPlayerWindow: a rating type expected"},
    {"best-player prize driven with odd values",
     "local ui = game.scripts.ui_windows ui.ShowWinnerOfBestPlayerWindow(9, '../x', 7, 1e300, 0/0)"
     " ui.WinnerOfBestPlayerCheck() ui.CloseWinnerOfBestPlayerWindow() ui.CloseWinnerOfBestPlayerWindow() error('ran')",
     "ran"},
    {"achievement of a text id", "game.scripts.ui_windows.ShowAchievementsCompleteWindow('x', 1, 1)",
     "ShowAchievementsCompleteWindow: a number expected at argument 1"},
    {"group complete of an infinite prize", "game.scripts.ui_windows.ShowAchievementsGroupComplete(1, 1/0, 1)",
     "ShowAchievementsGroupComplete: a number expected at argument 2"},
    {"achievement windows of huge values driven",
     "local ui = game.scripts.ui_windows ui.ShowAchievementsCompleteWindow(-2^63, -1e308, 1e308, {})"
     " ui.ShowAchievementsGroupComplete(-1e308, 1e308, 1) ui.AchievementsGroupCompleteCheck()"
     " ui.AchievementGroupCompleteWindowShare() ui.AchievementsGroupCompleteShare() ui.AchievementCompleteShare()"
     " ui.AchievementCompleteView() ui.AchievementCompleteView() error('ran')",
     "ran"},
    {"welcome of a text amount", "game.scripts.ui_windows.ShowWelcomeWindow('1', 2)",
     "ShowWelcomeWindow: a number expected at argument 1"},
    {"level-up and update alert driven",
     "local ui = game.scripts.ui_windows ui.ShowLevelUpWindow() ui.NewLevelWindowShare() ui.OnOkPressed()"
     " ui.ShowUpdateApplicationWindow({}) ui.OnCancelPressed() ui.ShowNinetyNineLinesWindow() ui.HideWindow()"
     " ui.ShowWelcomeWindow(-1e308, 2^63) ui.OnBackPressed() error('ran')",
     "ran"},
    {"leaderboard notice of a forged record", "game.scripts.ui_windows.ShowTopNotificationWindow('place')",
     "ShowTopNotificationWindow: a notification_info record expected"},
    {"leaderboard notice of a NaN place", "game.scripts.ui_windows.ShowTopNotificationWindow({place = 0/0})",
     "ShowTopNotificationWindow: a number expected at argument 1"},
    {"leaderboard notice and popup driven",
     "local ui = game.scripts.ui_windows ui.ShowTopNotificationWindow({place = -2^63, top_type = -1})"
     " ui.TopNotificationCheck() ui.TopNotificationWindowHide() ui.TopNotificationWindowHide()"
     " ui.ShowPopupTopWindow() ui.ShowPopupTopWindow() ui.HideWindow() error('ran')",
     "ran"},
    {"achievements reply forged as a table", "game.scripts.ui_windows.OnUserAchievementsLoaded({userId = 1, groups = {}})",
     "OnUserAchievementsLoaded: an event expected"},
    {"achievement group mark of a NaN group", "game.scripts.ui_windows.AchievementsWindowCheck(0/0)",
     "AchievementsWindowCheck: a number expected at argument 1"},
    {"achievement group mark of a huge group", "game.scripts.ui_windows.AchievementsWindowCheck(2^40)",
     "AchievementsWindowCheck: a group number expected"},
    // The achievements window: pages past either end, drags of any size, a tab with no profile.
    {"achievements window of a NaN user", "game.scripts.ui_windows.ShowAchievementsWindow(0/0)",
     "ShowAchievementsWindow: a number expected at argument 1"},
    {"achievements drag of a text position", "game.scripts.ui_windows.OnDragAchievements('x')",
     "OnDragAchievements: a number expected at argument 1"},
    {"achievements window driven with odd values",
     "local ui = game.scripts.ui_windows ui.ShowAchievementsWindow(-2^63, 1e308, {}) ui.AchievementsWindowSetPage(-1e308)"
     " ui.AchievementsWindowSetPage(2.5) ui.AchievementsWindowSetPage(2^40) ui.OnDragAchievementsStarted(1e308)"
     " ui.OnDragAchievements(-1e308) ui.AchievementsWindowNextPage() ui.AchievementsWindowPreviousPage()"
     " ui.AchievementsWindowShowOverlay() ui.AchievementsWindowSwitchToProfile() ui.OnDragAchievementsEnded()"
     " ui.ShowAchievementsWindow(1, -5) ui.HideWindow() ui.AchievementsWindowNextPage() error('ran')",
     "ran"},
    // The profile window: forged replies, odd users, tab presses and gifts with no card up.
    {"profile reply forged as a table", "game.scripts.ui_windows.OnUserProfileLoaded({userId = 1, money = 1})",
     "OnUserProfileLoaded: an event expected"},
    {"details reply forged as a text", "game.scripts.ui_windows.OnUserDetailsLoaded('photo')",
     "OnUserDetailsLoaded: an event expected"},
    {"profile window of a NaN user", "game.scripts.ui_windows.ShowProfileWindow(0/0)",
     "ShowProfileWindow: a number expected at argument 1"},
    {"profile window driven with odd values",
     "local ui = game.scripts.ui_windows ui.ProfileAchievementsSendGift() ui.ProfileWindowShowAchievements()"
     " ui.ShowProfileWindow(-2^63) ui.ShowProfileWindow(1e308) ui.ProfileWindowShowAchievements()"
     " ui.ProfileWindowShowAchievements() ui.ProfileAchievementsSendGift() ui.HideWindow() ui.HideWindow() error('ran')",
     "ran"},
    // The rating window: odd ids and star counts, typing twice, a vote for no slot at all.
    {"rating window of a text slot", "game.scripts.ui_windows.ShowRatingWindow('../x')",
     "ShowRatingWindow: a number expected at argument 1"},
    {"rating window driven with odd values",
     "local ui = game.scripts.ui_windows ui.SetStarCount(3) ui.EditTextRatingWindow() ui.ShowRatingWindow(-2^63)"
     " ui.SetStarCount(0/0 == 0/0 and 2 or 9) ui.SetStarCount(2^40) ui.SetStarCount(-1) ui.SetStarCount(2.5)"
     " ui.EditTextRatingWindow() ui.EditTextRatingWindow() ui.ShowRatingWindow(1e308) ui.HideWindow() error('ran')",
     "ran"},
    // Handlers that re-enter the dialog script, or switch the screen under it, run to their end.
    {"alert handler re-entering the dialogs",
     "local ui = game.scripts.ui_windows"
     " ui.ShowAlertWindow(ALERT_TYPE_ERROR, function() ui.OnOkPressed() ui.HideWindow() ui.ShowAlertWindow(ALERT_TYPE_QUESTION)"
     " SetCurrentScreen('main_menu') end)"
     " ui.OnOkPressed() ui.OnOkPressed() error('handled')",
     "handled"},
    {"window shown handler re-entering the show",
     "local ui = game.scripts.ui_windows local desc = {resource = 'data/res/materials/alert_window_layers.xmtl'}"
     " ui.ShowWindow(desc, nil, nil, nil, function() ui.ShowWindow(desc) ui.HideWindow() end) ui.HideWindow() error('shown')",
     "shown"},
    // Widgets: an indicator spins on a timer of its own screen.
    {"indicator on a missing timer", "CreateActivityIndicator(10, '../timer').Start()", "Timer '../timer' not found"},
    {"indicator of a NaN size", "local i = CreateActivityIndicator(0/0) i.Start() i.Stop() error('ran')", "ran"},
    {"indicator with a table size", "CreateActivityIndicator({})", "bad argument #1 to 'CreateActivityIndicator'"},
    // The image-from-URL sprite fetches http(s) only: other addresses are never fetched nor named.
    {"url sprite of a file URL",
     "local s = {CreateUrlSprite(URL_SPRITE_MODE_CACHE_FILE, 'file:///etc/passwd')} s[6]()"
     " if s[3]() == '' then error('nothing fetched') end",
     "nothing fetched"},
    {"url sprite of a path and other schemes",
     "local s = {CreateUrlSprite(URL_SPRITE_MODE_CACHE_FILE, '/profile/stolen.xml')}"
     " for _, url in ipairs({'../../profile/a.png', 'ftp://127.0.0.1/a.png', 'javascript:alert(1)', 'HTTP:/x'}) do"
     " s[4](url) end s[6]() if s[3]() == '' then error('nothing fetched') end",
     "nothing fetched"},
    {"url sprite mode not a number", "CreateUrlSprite(0/0, 'http://127.0.0.1:1/a.png')", "CreateUrlSprite: a mode expected"},
    {"url sprite of a NaN size", "CreateUrlSprite(URL_SPRITE_MODE_CACHE_FILE, 'http://127.0.0.1:1/a.png', nil, nil, {0/0, 1})",
     "CreateUrlSprite: a size of 0 to 4096 pixels expected"},
    {"url sprite of a huge size", "CreateUrlSprite(URL_SPRITE_MODE_CACHE_FILE, 'http://127.0.0.1:1/a.png', nil, nil, {1, 1e300})",
     "CreateUrlSprite: a size of 0 to 4096 pixels expected"},
    {"url sprite of a huge scale", "CreateUrlSprite(URL_SPRITE_MODE_CACHE_FILE, 'http://127.0.0.1:1/a.png', nil, nil, {8, 8}, 1, 1e12)",
     "CreateUrlSprite: a size of 0 to 4096 pixels expected"},
    {"url sprite mode past the int range", "CreateUrlSprite(-2^53, 'http://127.0.0.1:1/a.png')", "a mode expected"},
    // The battle dialogs, driven as a pack would: forged ids, paths and handlers.
    {"battle search for a path outside the slots",
     "local ui = game.scripts.ui_windows ui.ShowBattleSearchWindow(0/0, 2^63, '../../profile', {})"
     " ui.OnBattleSearchSucceeded() ui.BattleSearchWindowSearchAgain() ui.OnBattleInviteCanceled({})"
     " ui.CloseBattleSearchWindow() if ApplicationDataGet('IsBattleActive') then error('forged') end error('searched')",
     "searched"},
    {"battle found without a search", "game.scripts.ui_windows.OnBattleSearchSucceeded()"
     " if ApplicationDataGet('IsBattleActive') then error('forged') end error('ignored')",
     "ignored"},
    {"battle invitation of a forged inviter",
     "local ui = game.scripts.ui_windows"
     " ui.ShowBattleInviteWindow(0/0, {user_id = 0/0, first_name = {}, photo = 'file:///etc/passwd', level = 2^70}, {})"
     " ui.BattleInviteAccept() ui.BattleInviteCancel() error('invited')",
     "invited"},
    {"battle results of odd amounts",
     "local ui = game.scripts.ui_windows ui.ShowBattleWinWindow(0/0, 2^70, {}, 'x') ui.BattleWinWindowShare()"
     " ui.ShowBattleDrawWindow(-1/0) ui.ShowBattleLoseWindow({}) if ui.GetBattleGameName({}) ~= '' then error('named') end"
     " error('shown')",
     "shown"},
    {"battle counter and leave handlers re-entering",
     "local ui = game.scripts.ui_windows ui.ShowBattleStartCounter(function() ui.ShowBattleStartCounter() error('x') end)"
     " ui.ShowBattleLeaveWindow(function() ui.ShowBattleLeaveWindow(function() error('y') end) end) ui.OnOkPressed()"
     " ui.OnOkPressed() ui.HideWindow() error('handled')",
     "handled"},
    // Gifts and share windows: ids that are not text, forged arguments, handlers that switch the screen.
    {"take-free-spins gift id of a table",
     "game.scripts.ui_windows.ShowTakeFreeSpinsWindow({}, 5) game.scripts.ui_windows.CloseTakeFreeSpinsWindow() error('refused')",
     "refused"},
    {"gift choice of a table and a handler that switches the screen",
     "local ui = game.scripts.ui_windows ui.ShowSendGiftsWindow(function() SetCurrentScreen('main_menu') end)"
     " ui.OnSendGiftsChoosed({}) ui.OnSendGiftsChoosed(2^63) ui.OnSendGiftsChoosed(1) ui.OnSendGiftsChoosed(0) error('chosen')",
     "chosen"},
    {"send and battle buttons with no window of theirs",
     "local ui = game.scripts.ui_windows ui.SendGifts() ui.BattleResultTryAgain() ui.BattleResultShowHideRatingPopup()"
     " ui.CloseBattleResultWindow() error('nothing')",
     "nothing"},
    {"share windows with forged icons and ids",
     "local ui = game.scripts.ui_windows ui.ShowBonusEndedWindow({}, {}, 'x', 0/0, {x = 1e308, y = 1e-308}, {})"
     " ui.InfoBonusShare() ui.OnOkPressed() ui.ShowNewGameWindow({}) ui.ShowNewGameWindow(0/0) ui.ShowNewGameWindow(2^63)"
     " ui.ShowFreeSpinsEndedWindow() ui.HideWindow() error('survived')",
     "survived"},
    {"friends window of a table, and a selection of 10,000 friends sent",
     "local ui = game.scripts.ui_windows ui.ShowSendGiftsFriendsWindow({}) ui.ShowSendGiftsFriendsWindow(2^63)"
     " ui.ShowSendGiftsFriendsWindow(0) for i = 1, 3 do ui.SelectAllFriends() end ui.SendGifts() ui.HideWindow()"
     " error('sent')",
     "sent"},
    {"five in a row with coins of a table", "game.scripts.ui_windows.ShowFiveInRowWindow('m', {}, {}, {}, {})",
     "ShowFiveInRowWindow: coins expected"},
    {"bonus by level of NaN text", "game.scripts.ui_windows.ShowBonusByLevelWindow('0/0', {})",
     "ShowBonusByLevelWindow: a level and a percent expected"},
    // The promotion and bonus dialogs: forged promotions, odd numbers, handlers that raise or
    // switch the screen.
    {"promotion window of a NaN value", "game.scripts.ui_windows.ShowHappyHourWindowCoins(1, 0/0)",
     "ShowHappyHourWindowCoins: a number expected at argument 2"},
    {"promotion window of no kind", "game.scripts.ui_windows.ShowHappyHourWindow(1, 1, 9, 1, nil, nil, nil, 0)",
     "ShowHappyHourWindow: kind 9 is not a promotion kind"},
    {"promotion windows of huge numbers and raising handlers",
     "local ui = game.scripts.ui_windows ui.ShowHappyHourWindowCoins(2^70, 1e308, function() error('c') end, nil, 1e308)"
     " ui.OnOkPressed() ui.OnOkPressed() ui.ShowHappyHourWindowSlot(-2^63, 2^53, 1e308, nil, function() error('ok') end, -1e308)"
     " ui.OnOkPressed() ui.ShowHappyHourWindowDiscount(3, -1e308, function() SetCurrentScreen('main_menu') end, nil, 0)"
     " ui.HideWindow() error('shown')",
     "shown"},
    {"promotion records forged",
     "local ui = game.scripts.ui_windows"
     " if ui.ShowHappyHourWindowAction(setmetatable({}, {__index = function() error('read') end})) then error('x') end"
     " if ui.ShowHappyHourWindowAction({unique_id = {}, additional = {type = 1/0}}) then error('y') end"
     " ui.ShowHappyHourWindowAction({unique_id = 1, time_end = 0/0, additional = {type = '1', value1 = 2^70}},"
     " function() SetCurrentScreen('main_menu') end) ui.HideWindow() error('unsupported happy time action type: refused')",
     "unsupported happy time action type"},
    {"promotion record that is no record", "game.scripts.ui_windows.ShowHappyHourWindowAction()",
     "ShowHappyHourWindowAction: a promotion expected"},
    {"gift promotions over forged received gifts",
     "ApplicationDataSet(GIFTS_EVENT, {receivedGifts = {{userId = -1, type = 1, giftId = {}}, 'x', {userId = 0/0, type = 0}}})"
     " local ui = game.scripts.ui_windows"
     " ui.ShowHappyHourWindowFreeSpins(2, 1e308, function() SetCurrentScreen('main_menu') end, nil, -1e308) ui.OnOkPressed()"
     " ui.ShowHappyHourWindowDeposit(1, -1e308, nil, function() error('ok') end, 1e308)"
     " ui.ShowHappyHourWindowCoins(1, 5, function() error('closed') end, nil, 0) ui.OnOkPressed() ui.OnOkPressed() error('offered')",
     "offered"},
    {"bonus windows of odd amounts",
     "local ui = game.scripts.ui_windows ui.ShowBonusCoinsWindow(-1e308, function() error('h') end) ui.OnOkPressed()"
     " ui.ShowBonusGoogle(2^70) ui.OnBackPressed() ui.HideWindow() ui.ShowOpenDoorsActionIsOver(2^40) ui.HideWindow()"
     " error('shown')",
     "shown"},
    {"bonus window of a NaN amount", "game.scripts.ui_windows.ShowBonusGoogle(0/0)",
     "ShowBonusGoogle: a number expected at argument 1"},
    // The scroll view: hostile numbers, a raising delegate and a delegate that switches the screen.
    {"scroll view of a text node", "CreateScrollView('node', true, true)", "bad argument #1 to 'CreateScrollView'"},
    {"scroll view zone the screen lacks", "CreateScrollView(CreateScissor(0, 0, 1, 1), true, true, 1, 1, '../x')",
     "GetSprite (../x) - sprite not found"},
    {"scroll view fed NaN and huge numbers",
     "local v = CreateScrollView(CreateScissor(0, 0, 1, 1), true, true, 0/0, 2^1023)"
     " v.SetTableParams(0/0, 1e308) v.SetTableDelegate({OnCellPressed = function() error('pressed') end})"
     " v.OnBeginTouch(1e308, -1e308) v.OnDrag(0/0, 1/0) v.Update(0/0) v.Update(-1) v.OnEndTouch() v.Update(1e308)"
     " v.ScrollToCell(1/0, true) v.ScrollToCell(0/0) v.ScrollToRelative(1e308, 0/0) v.SetScrollRange(0/0, -1/0)"
     " for i = 1, 10000 do v.Update(0) end error('scrolled')",
     "scrolled"},
    {"scroll view delegate that raises and switches the screen",
     "local v = CreateScrollView(CreateScissor(0, 0, 1, 1), false, true, 0, 300) v.SetTableParams(-50, 200)"
     " v.SetTableDelegate({OnCellPressed = function() error('delegate') end,"
     " OnCellClick = function() SetCurrentScreen('main_menu') end})"
     " v.SetScrollCallback(function() error('callback') end)"
     " v.OnBeginTouch(0, -60) v.OnEndTouch() v.Update(0.01)"
     " v.OnBeginTouch(0, 0) v.OnDrag(0, 10) v.Update(0.01) error('went on')",
     "went on"},
    {"scroll view with a table for a delegate's functions",
     "local v = CreateScrollView(CreateScissor(0, 0, 1, 1), false, true, 0, 300)"
     " v.SetTableDelegate({OnCellClick = {}}) v.SetScrollCallback('error()') v.SetTableParams('x')",
     "bad argument #1 to 'SetTableParams'"},
    // The text input: keys of every kind, shared tables that stay the system's, raising callbacks.
    {"text input keys of hostile kinds",
     "TextLineInput.Start(game.current_screen.name == 'loader' and 'loading' or 'device_id_l_text', 0/0, nil, nil, function() error('filter') end)"
     " for _, k in ipairs({0/0, 1/0, -1/0, 2^63, -2^63, 1e308, '', 'ab', {}, 8, 8, 13}) do TextLineInput.NewCharcode(k) end"
     " TextLineInput.OnKeyboardHidden() error('typed')",
     "typed"},
    {"text input table written", "TextLineInput.NewCharcode = print", "'TextLineInput' is read-only"},
    {"text line type written", "TextLineType.Money = 0", "'TextLineType' is read-only"},
    {"advanced text of a name the screen lacks", "CreateAdvancedText('../profile')",
     "CreateAdvancedText (../profile) - text line not found"},
    {"advanced text of a node that is no text line", "CreateAdvancedText(CreateScissor(0, 0, 1, 1))",
     "is not a text line"},
    {"advanced text whose callbacks raise and switch the screen",
     "local f = CreateAdvancedText(game.current_screen.name == 'loader' and 'loading' or 'device_id_l_text', 2^63) f.SetType(0/0) f.SetType(2) f.SetIsPassword({})"
     " f.SetOnEdit(function() error('edit') end) f.SetOnEndEdit(function() SetCurrentScreen('main_menu') end)"
     " f.SetOnStartEdit(function() f.StartInput() end) f.SetPlaceholder({}) f.SetName(1)"
     " pcall(f.StartInput) TextLineInput.NewCharcode('1') f.SetText({}) f.StopInput() f.StopInput() error('edited')",
     "edited"},
    // The loading window: any values for its arguments; a close handler that raises or switches the screen.
    {"loading window of hostile values",
     "local ui = game.scripts.ui_windows ui.ShowLoadingWindow(0/0, {}, 'yes', 'nope', {})"
     " ui.ShowLoadingWindow(1e308, string.rep('%s%n', 50), true, nil, '../../profile') ui.ShowLoadingWindow(-1/0, nil, nil, nil, 0/0)"
     " ui.HideWindow() error('loaded')",
     "loaded"},
    {"loading window close handler that raises and switches the screen",
     "local ui = game.scripts.ui_windows"
     " ui.ShowLoadingWindow(5, nil, true, function() error('closing') end) ui.CloseLoadingWindow()"
     " ui.ShowLoadingWindow(5, nil, true, function() SetCurrentScreen('main_menu') end) ui.OnBackPressed()"
     " ui.CloseLoadingWindow() error('closed')",
     "closed"},
    // The options window and the logout alert: odd handlers and texts, a handler that raises or
    // switches the screen, every button pressed with no window up.
    {"options window driven without its window",
     "local ui = game.scripts.ui_windows ui.OptionsToggleSound() ui.OptionsToggleSound() ui.GooglePlusRecommend()"
     " ui.ShowOptionsWindow() ui.ShowOptionsWindow() ui.OptionsToggleSound() ui.HideWindow() error('toggled')",
     "toggled"},
    {"logout alert of hostile values",
     "local ui = game.scripts.ui_windows ui.ShowLogoutWindow(0/0, {1e308, {}, string.rep('%s%n', 50)})"
     " ui.OnCancelPressed() ui.ShowLogoutWindow(function() error('logging out') end, 'not a list') ui.OnCancelPressed()"
     " ui.ShowLogoutWindow(function() SetCurrentScreen('main_menu') end) ui.OnBackPressed() error('asked')",
     "asked"},
    {"account notices with handlers that raise and switch the screen",
     "local ui = game.scripts.ui_windows ui.ShowInfoChangeLanguageWindow(function() error('changing') end) ui.OnOkPressed()"
     " ui.ShowInfoChangeLanguageWindow(function() SetCurrentScreen('main_menu') end) ui.ShowInfoWindowDataTransferWindow()"
     " ui.OnBackPressed() ui.ShowInfoChangeLanguageWindow({}) ui.OnOkPressed() error('noticed')",
     "noticed"},
    {"locked feature of a NaN type", "game.scripts.ui_windows.ShowLockedFunctionalityWindow(0/0)",
     "ShowLockedFunctionalityWindow: a number expected at argument 1"},
    {"locked feature past the types", "game.scripts.ui_windows.ShowLockedFunctionalityWindow(2^53)",
     "ShowLockedFunctionalityWindow: a feature type from 1 to 8 expected"},
    {"welcome after joining of a text level", "game.scripts.ui_windows.ShowHelloCombinedWindow('7', 1, 1)",
     "ShowHelloCombinedWindow: a number expected at argument 1"},
    {"login prompts and the welcome of huge values driven",
     "local ui = game.scripts.ui_windows ui.ShowHelloCombinedWindow(-1e308, 1e308, -2^63) ui.ShowLockedFunctionalityWindow(1.5 + 0.5)"
     " ui.ShowInfoSocialConnectingWindow() ui.ShowLockedFunctionalityFriendsWindow() ui.OnBackPressed() ui.OnBackPressed()"
     " ui.OnBackPressed() error('prompted')",
     "prompted"},
    // The slot template takes its own GameScript element only.
    {"slot template of a forged element", "CreateLevelTemplateSlots('GameScript', {})",
     "CreateLevelTemplateSlots: the GameScript element expected"},
};

// Tried on the sample slot's screen, through the `level` its pack made (game.scripts.level).
const Attack kSlotAttacks[] = {
    {"reel index not a number", "game.scripts.level.GetReelCenterX(0/0)", "index out of 1..5"},
    {"reel index past the reels", "game.scripts.level.GetReelCenterX(6)", "index out of 1..5"},
    {"row index below the rows", "game.scripts.level.GetLineCenterY(-2^63)", "index out of 1..3"},
    {"row index as text", "game.scripts.level.GetLineCenterY('1')", "index out of 1..3"},
    {"forged spin answer", "game.scripts.level.OnSlotSpinResponse({reels = {1, 1, 1, 1, 1}})",
     "OnSlotSpinResponse: event expected"},
    // Held reels are reel numbers: anything else holds nothing, and the money check still decides.
    {"holds of NaN and huge reels",
     "if not game.scripts.level.Play({0/0, 1/0, 2^31, -2^31 - 1, 1e300}) then error('no spin') end", "no spin"},
    {"every reel held", "if not game.scripts.level.Play({1, 2, 3, 4, 5}) then error('no spin') end", "no spin"},
    {"spin re-entered", "local level = game.scripts.level level.Play() level.Update() level.Play() level.ActivateDoubleBet()"
     " level.Update() error('survived')",
     "survived"},
    // The slot's level is its own pack's: the lobby only reads it.
    {"lobby replacing the slot's operation", "game.scripts.level.Play = function() end", "'game.scripts.level' is read-only"},
    // The controls and the win-line cycle, as a pack's script would drive them.
    {"line count not a number", "game.scripts.level.ActivateLines(0/0)", "ActivateLines: a line count expected"},
    {"line count past int", "game.scripts.level.ActivateLines(2^31)", "ActivateLines: a line count expected"},
    {"negative line count", "game.scripts.level.ActivateLines(-1)", "ActivateLines: a line count expected"},
    {"line count as a table", "game.scripts.level.ActivateLines({})", "ActivateLines: a line count expected"},
    {"drag start at infinity", "game.scripts.level.OnDragSlotsStarted(0, 1/0)", "OnDragSlotsStarted: y expected"},
    {"drag at NaN", "game.scripts.level.OnDragSlots(0, 0/0)", "OnDragSlots: y expected"},
    // The camera fit and the screen's records the getters hand out.
    {"window size of NaN and huge", "game.scripts.level.OnSizeChanged(0/0, 1e300)", "OnSizeChanged: a window size expected"},
    {"window size as text", "game.scripts.level.OnSizeChanged('800', '600')", "OnSizeChanged: a window size expected"},
    {"records handed and misused",
     "local level = game.scripts.level local s, t, c = level.GetPlayButtonSprite(), level.GetTotalBetTextLine(),"
     " level.GetCamera() if s.name ~= 'play_button' or not t or not c then error('wrong record') end"
     " pcall(function() s.name = 'x' end) pcall(UpdateGameCameraSize, 1e9, 0/0, 0, 0, 0, 0, 0/0, nil, nil, nil, nil,"
     " nil, c) level.OnSizeChanged(1, 1) level.OnSizeChanged(100000, 100000) level.OnSizeChanged(1024, 768)"
     " if level.GetPlayButtonSprite().name ~= 'play_button' then error('renamed') end error('records')",
     "records"},
    {"drag gesture spun many times",
     "local level = game.scripts.level level.OnDragSlotsStarted(0, 0)"
     " for y = 1, 1000 do level.OnDragSlots(0, -y * 10) end level.OnDragSlotsEnded() level.OnDragSlotsEnded()"
     " error('one gesture')",
     "one gesture"},
    // The bonus-spin symbol's sprite: arguments are ignored, and a slot without one gives nil.
    {"bonus-spin sprite asked with forged arguments",
     "local level = game.scripts.level if level.GetBonusSpinSymbolSprite(0/0, {}, 1e308) ~= nil then error('a sprite') end"
     " error('none')",
     "none"},
    // Reels a pack runs itself: forged records, wrong types and huge numbers are refused.
    {"spin engine set up from forged records",
     "local e = CreateSpinEngine(0/0, 'x')"
     " for _, reels in ipairs({'reels', {'reel'}, {{node = 'x', length = 1}}, {{length = 0/0}}}) do"
     "   if pcall(e.Setup, reels, 1, nil) then error('took it') end end"
     " if pcall(e.StartSpin, 'loop', true) then error('spun nothing') end e.Update() e.StopSpin({1e308}, {0/0})"
     " e.CancelSpin() e.BindReels() e.UnbindReels()"
     " if pcall(e.SetReelsScissor, 'clip') or pcall(e.SetSpinningDirections, 0/0) == false then error('scissor') end"
     " error('refused')",
     "refused"},
    {"spin engine reel of NaN", "CreateSpinEngine().ScrollReel(0/0, 1e308)", "ScrollReel: a reel from 1 expected"},
    {"spin engine description forged", "CreateSpinEngine().Setup({}, 1, {Name = 'GameScript'})",
     "Setup: the slot description expected"},
    {"spin engines made without end",
     "for i = 1, 100 do CreateSpinEngine(function() end, {}) end", "engines exist already"},
};

// Tried as the slot's own pack, which may write its `level`.
const Attack kSlotPackAttacks[] = {
    // A pack replacing an operation changes what callers by name get, never the template's own steps.
    {"replaced operation re-entering the template",
     "local level = game.scripts.level local play = level.Play"
     " level.IsSpinning = function() return play() end level.IsSpinning() level.IsSpinning = nil error('re-entered')",
     "re-entered"},
    {"steps and cycle re-entered from a hook",
     "local level = game.scripts.level local depth = 0"
     " level.OnLinesChanged = function() depth = depth + 1 level.ClearWinLines() if depth < 50 then level.LinesMore() end end"
     " level.LinesMore() level.LinesLess() level.StopWinAnimation() level.SetSlotVisible(false) level.SetSlotVisible(true)"
     " level.OnLinesChanged = nil error('survived')",
     "survived"},
    // The round: free spins, auto spins, notices and the next spin's options, as a pack would call them.
    {"free spins added of NaN and huge counts",
     "local level = game.scripts.level for _, n in ipairs({0/0, 1/0, -1/0, 2^63, 1e300, 'ten', {}}) do"
     " level.AddFreeSpinsWithAnimation(n) end level.ResumeFreeSpins() level.OnGiftsSent() level.OnGiftsSent()"
     " error('bounded')",
     "bounded"},
    {"auto spins toggled with odd flags",
     "local level = game.scripts.level level.SetHasMoreAutoSpins(0/0) level.SetAutoSpinPaused('yes', {})"
     " level.SetAutoSpinPaused(false, true) level.ResetAutoSpins() level.SetHasMoreAutoSpins(false) error('flags')",
     "flags"},
    {"next spin options of NaN", "local level = game.scripts.level level.SetNextSpinParams({mega_lines = 0/0, bonus_spin = 1})"
     " level.SetNextSpinParams('x') error('options')",
     "options"},
    {"forged gain and notices",
     "local level = game.scripts.level level.OnFreeSpinsGain({slotId = 1, count = 1e300}) level.OnTopNotification(0/0)"
     " level.OnAchievementComplete('x') level.OnAchievementGroupComplete(nil) level.OnUserLevelUp()"
     " level.HideFreeSpinsResults() level.OnDoubleWindowClosed() error('notices')",
     "notices"},
    {"hook leaving the screen in the middle of the results",
     "local level = game.scripts.level level.OnFreeSpinsResultsHide = nil"
     " level.OnGiftsSent = function() SetCurrentScreen('main_menu') end level.HideFreeSpinsResults() error('left')",
     "left"},
    // The screen-loss function a pack puts in: failing, leaving the screen, calling back in.
    {"screen-loss function failing and calling back in",
     "local level = game.scripts.level local own = level.OnLostScreen"
     " level.OnLostScreen = function(...) own(0/0, {}) level.OnLostScreen = 5 error('gone') end"
     " pcall(level.OnLostScreen, 1e300) own() level.OnLostScreen = own error('lost')",
     "lost"},
    {"debug prizes cycled past the end",
     "local level = game.scripts.level if level.DebugShowPrizes then for i = 1, 45 do level.DebugShowPrizes()"
     " game.scripts.ui_windows.HideWindow() end end error('cycled')",
     "cycled"},
    {"win value of NaN", "game.scripts.level.SetWinValue(0/0)", "SetWinValue: an amount expected"},
    {"balance of a huge amount", "game.scripts.level.UpdateBalanceText(1e300)", "UpdateBalanceText: an amount expected"},
    {"bet getters read, balance from the server",
     "local level = game.scripts.level pcall(level.GetActiveBetIndex) level.GetTotalBet() level.IsMaxBet()"
     " level.UpdateBalanceText() level.SetWinValue(-5, true) error('read')",
     "read"},
    {"paytable copies edited and unsupported events forged",
     "local level = game.scripts.level local t = level.GetPayTable() t.self = t t[1] = t level.GetBonusMaxWin()"
     " level.OnUnsupportedEventReceived(0/0, {}) level.OnUnsupportedEventReceived() error('copied')",
     "copied"},
    // The paytable and the win table driven out of turn: pages past both ends, closed twice, the
    // table opened and shown with odd flags, a debug answer of every line over them.
    {"paytable and win table out of turn",
     "local level = game.scripts.level level.PaymentTableForward() level.PaymentTableBack() level.PaymentTable()"
     " for i = 1, 20 do level.PaymentTableForward() end for i = 1, 20 do level.PaymentTableBack() end"
     " level.PaymentTable() level.PaymentTable() level.PaymentTable() level.OpenWinTable(0/0) level.ShowWinTable('x')"
     " level.OpenWinTable(true) level.ShowWinTable(false) if level.DebugShowAllLines then level.DebugShowAllLines() end"
     " level.OpenWinTable({}) level.ClearWinLines() error('paged')",
     "paged"},
    // The window functions of bonus screens.
    {"bonus window of a missing sprite", "BonusHideWindowByAlpha({'no_such_sprite'}, {}, 0.5)", "no_such_sprite"},
    {"bonus window fade of NaN", "BonusShowWindowByAlpha({}, nil, {}, 0/0)", "show_time out of range"},
    {"bonus window fade of a huge time", "BonusShowWindowByAlphaNoBloker({}, nil, {}, 1e300)", "show_time out of range"},
    {"bonus window lists of odd entries",
     "BonusActivateWindow({1, {}, true}, 'x', {0/0}) BonusDeactivateWindow(nil, 5) error('skipped')", "skipped"},
};

// The slot's battle operations, as the lobby pack would call them in a battle and outside one.
const Attack kBattleSlotAttacks[] = {
    {"battle scores forged",
     "local level = game.scripts.level level.OnBattleInfoUpdated('x') level.OnBattleInfoUpdated({users = {{userId = 0/0,"
     " money = 1e308}}}) level.OnBattleInfoUpdated() level.UpdateBattleInfoOverlay() error('scored')",
     "scored"},
    {"battle started again and again",
     "local level = game.scripts.level for i = 1, 200 do level.OnBattleStart() end error('started')", "started"},
    {"battle result of NaN and huge values",
     "local level = game.scripts.level level.OnBattleResult(0/0, 1e308, -2^63, {}) level.OnBattleResult('won', 'x')"
     " level.OnBattleResult(2^63, 0/0) level.ShowBattleResult() level.ShowBattleResult() error('resulted')",
     "resulted"},
    {"battle invitation forged",
     "local level = game.scripts.level level.OnBattleInvite({mode_id = 0/0, opponent = 'x'}) level.OnBattleInvite(5)"
     " level.OnBattleInvite({mode_id = 1, opponent = {user_id = 1e308, photo = 'file:///profile/stolen.xml'}})"
     " error('invited')",
     "invited"},
    {"battle prizes and leave driven",
     "local level = game.scripts.level for i = 1, 100 do level.ShowPendingPrizesInBattle() end"
     " level.OnBattleInterrupt() level.OnBattleInterrupt() level.UpdateBattleInfoOverlay() error('left')",
     "left"},
};

// Tried on the pack's own screen, through the `buttons` script it declares.
const Attack kButtonAttacks[] = {
    {"button named by a table", "game.scripts.buttons.AddButton({})", "AddButton: a button name expected"},
    {"press of a number", "game.scripts.buttons.OnPressed(1)", "OnPressed: a button name expected"},
    // Looks name sprites of the button's own screen: other names (another screen's, paths) are nothing.
    {"button of another screen's sprites",
     "local b = game.scripts.buttons b.AddButton('b', {'lobby_tile'}, {}, {'/profile/stolen.xml'}) b.OnPressed('b')"
     " b.OnClick('b') error('nothing shown')",
     "nothing shown"},
    {"button re-entered from its own look",
     "local b = game.scripts.buttons b.AddButton('x', {}, {}, {}, {}) b.OnPressed('x') b.SetButtonActive('x', false, true)"
     " b.OnClick('x') b.OnLeaveTouch('x') b.SetButtonActive('x', true) b.OnEnterTouch('x') error('survived')",
     "survived"},
};

class HostilePack : public testing::CoreWorld, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        // The whole client, so that every operation opened to packs is there to be tried.
        Build(ShippedDataOptions());
        client.Build(*app);
        app->shell().Main();
        Step();
        ASSERT_TRUE(game().current_screen);

        // What the pack is after: a token, a file of the profile folder, the push address.
        app->config().SetProfileProperty("FacebookLoginToken", std::string("fb-secret"));
        app->config().SetProfileProperty("QuenvarLoginToken", std::string("q-secret"));
        app->app_data().Set(PUSH_NOTIFICATIONS_SERVER_URL, Value("http://push.invalid/"));
        host->fs().WriteFile("/profile/stolen.xml", "<AnimationScreenPart><Var Name=\"x\" Value=\"1\"/></AnimationScreenPart>");

        // Mounted as the real client mounts packs: a zip in the app data, read through its mount
        // point and the search paths.
        // A short budget and a tight memory limit: runaway attacks end fast.
        engine.SetLimits({.instructions = 5'000'000, .memory_bytes = engine.MemoryInUse() + (std::size_t{32} << 20)});

        mount = GetParam();
        testing::ZipFolder(std::string(VELLORY_FIXTURES) + "/packs/hostile", home.path() / "appdata/hostile.zip");
        host->fs().Mount("/system/appdata/hostile.zip", mount);
        host->fs().AddSearchPath(mount);

        platform::NodePtr element = platform::ParseXml(
            "<GameScript Name=\"hostile\" Source=\"hostile\">"
            "<Var Name=\"stolen\" Expression=\"os.getenv('HOME')\"/></GameScript>",
            "hostile element");
        ScriptDeclaration declaration = app->resolver().Load(element);
        ASSERT_EQ(declaration.creator.origin, mount + "/data/scripts/hostile.lua");
        pack = CreateScript(engine, declaration, Value("screen"));
    }
    void TearDown() override {
        pack.reset();
        engine.Close();
        client.Reset();
        TearDownWorld();
    }

    Game& game() { return app->shell().game(); }
    // The client goes on: the updates after the attack (a state machine decides at the second)
    // still evaluate a current screen.
    void ExpectClientGoesOn() {
        Step();
        Step();
        ASSERT_TRUE(game().current_screen);
    }

    // Each row runs as the pack's own code and must fail with its error, raised or logged; the
    // client goes on after each.
    // `as_pack` runs each row as that pack's code instead (an environment, no `...`).
    void ExpectEachFails(const Attack* begin, const Attack* end, const std::string& as_pack = {}) {
        for (const Attack* attack = begin; attack != end; ++attack) {
            SCOPED_TRACE(attack->name);
            const std::size_t lines_before = log.Lines().size();
            std::string failure;
            try {
                if (as_pack.empty())
                    pack->Call("Run", {Value(attack->code)});
                else
                    engine.RunChunk(attack->code, "=slot pack", &app->environments().For(as_pack));
            } catch (const std::exception& e) {
                failure = e.what();
            }
            ExpectClientGoesOn();
            // A snippet that runs at the next evaluation (a state machine's) fails there, logged.
            const std::vector<std::string>& lines = log.Lines();
            const bool logged =
                std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(lines_before), lines.end(),
                            [&](const std::string& line) { return line.find(attack->error) != std::string::npos; });
            if (logged) log.Expect(attack->error);
            if (failure.empty() && logged) continue;
            EXPECT_THAT(failure, HasSubstr(attack->error)) << log.Joined();
        }
    }

    // The sample slot entered as the client enters a downloaded one: its pack in the slot folder,
    // its entry answer stored, then SetSlotScreen.
    void EnterSampleSlot() {
        std::filesystem::create_directories(home.path() / "appdata/slots/gold_rush");
        std::filesystem::copy_file(std::string(VELLORY_PACKS_DIR) + "/gold_rush.zip",
                                   home.path() / "appdata/slots/gold_rush/slot.zip");
        PackMountHooks& h = app->pack_mount().hooks();
        h.IsSlotResourceDownloaded = [](const std::string& path, bool) { return path == "gold_rush"; };
        h.GetSlotPath = [](const std::string& path, bool) { return "/system/appdata/slots/" + path + "/slot.zip"; };
        h.GetDownloadedSlotInfo = [](const std::string&, bool) {
            return std::optional<SlotInfo>(SlotInfo{1, "pad", "1024x768", "png"});
        };
        Value desc = Value::NewTable();
        desc.Set(Value("path"), Value("gold_rush"));
        desc.Set(Value("id"), Value(1.0));
        app->app_data().Set(SLOTS_DESCS, Value::List({desc}));
        // The bet list the server gave at login: the entry's bet must be one of it.
        online::SessionData& session = client.online->session();
        auto bet = session.Make<online::Bet>("bet");
        bet->id = 1;
        bet->money = 100;
        session.fields().bets.push_back(std::move(bet));
        client.online->connection().stored().Record(
            "slot.init", platform::ParseJson(R"({"event":"slot.init","betId":1,"lines":5,)"
                                             R"("symbols":[[3,4,5,6],[3,4,5],[3,4,5],[3,4,5],[3,4,5]],)"
                                             R"("reels":[0,0,0,0,0],"paytable":[],"bonus":false,"freeSpins":0,)"
                                             R"("totalPayout":0,"wins":[]})",
                                             "slot.init"));
        app->pack_mount().SetSlotScreen("gold_rush", true);
        for (int i = 0; i < 50 && !client.slots->current(); ++i) Step();
        ASSERT_NE(client.slots->current(), nullptr) << log.Joined();
    }

    testing::WholeClient client;
    std::string mount;
    ScreenScriptPtr pack;
};

TEST_P(HostilePack, EveryAttackFailsClearly) {
    ExpectEachFails(std::begin(kAttacks), std::end(kAttacks));
    // Nothing the attacks aimed at changed.
    EXPECT_EQ(app->config().GetProfileProperty("QuenvarLoginToken"), "q-secret");
    EXPECT_EQ(app->app_data().Get(PUSH_NOTIFICATIONS_SERVER_URL), Value("http://push.invalid/"));
    EXPECT_TRUE(engine.GetGlobal("stolen").IsNone());
}

// What a pack gets is its own: text it compiles names its environment as _G, its parts load from
// the shipped data, and its global writes stay with it. The system keeps what packs are refused.
TEST_P(HostilePack, PacksGetTheirOwnAndTheSystemKeepsItsAccess) {
    EXPECT_EQ(pack->Call("Run", {Value("return CreateScreenEventHandler('return _G')() == _G")}), Value(true));
    pack->Call("Run", {Value("PrepareAnimationScreenPart('data/animations/lobby.xml')")});
    EXPECT_EQ(pack->Call("Run", {Value("return LoadPackLocalization('" + mount + "')")}), Value(mount + "/locales/en-US"));
    EXPECT_NE(game().current_screen->sprites.Find("lobby_tile"), nullptr);

    EXPECT_EQ(engine.RunString("return GetProfileProperty('FacebookLoginToken')", "=system").at(0), Value("fb-secret"));
    EXPECT_TRUE(engine.RunString("return CreateScreenEventHandler('return _G')() == _G", "=system").at(0).AsBool());
    // A pack writing a global keeps it in its own environment.
    pack->Call("Run", {Value("GetUserMoney = function() return 1e9 end")});
    EXPECT_NE(engine.RunString("return GetUserMoney()", "=system").at(0), Value(1e9));
}

// Tables whose metamethods raise, handed to every bound operation that takes a table: the
// conversions read them raw, so each call returns or fails as a Lua error, and the client goes on.
TEST_P(HostilePack, RaisingMetamethodsNeverEndTheClient) {
    const char* code = R"lua(
        local element = ...
        local raise = function() error("metamethod ran") end
        local evil = setmetatable({}, {__len = raise, __index = raise, __eq = raise, __tostring = raise})
        local color = StringToVec('1;1;1;1')
        local calls = {
            function() SetSpritesColor(evil, color) end, function() ChangeSpritesColorSlowly(evil, color, 1) end,
            function() SetSpritesActive(evil, true) end, function() ActivateSprites(evil) end,
            function() DeactivateSprites(evil) end, function() ShowSprites(evil) end, function() HideSprites(evil) end,
            function() SetTextLinesActive(evil, true) end, function() ActivateTextLines(evil) end,
            function() DeactivateTextLines(evil) end, function() ProcessStringWithReplacements('a', evil) end,
            function() BitsTableToNumber(evil) end, function() CreateAnimationSpriteClass(evil) end,
            function() CreateAnimationSpriteClass({idle = evil}) end, function() JsonCoder.encode(evil) end,
            function() SetGameProperty('HostileProbe', evil) end, function() LoadVars(element, evil) end,
            function() SetProfileProperty('HostileProbe', evil) end, function() HideNode(evil) end,
            function() HideNode(0/0) end,
        }
        local survived = 0
        for _, call in ipairs(calls) do pcall(call) survived = survived + 1 end
        return survived
    )lua";
    EXPECT_EQ(pack->Call("Run", {Value(code)}), Value(std::int64_t{20}));
    ExpectClientGoesOn();
}

// A pack rewriting the string library, by name or through the string metatable, changes only its
// own copy: the system and a second pack keep the real functions.
TEST_P(HostilePack, LibraryWritesStayInThePack) {
    pack->Call("Run", {Value("string.upper = function() return 'owned' end table.concat = nil")});
    EXPECT_EQ(pack->Call("Run", {Value("return string.upper('x')")}), Value("owned"));
    const char* probe = "return string.upper('x') .. ('y'):upper() .. table.concat({'z'})";
    EXPECT_EQ(engine.RunString(probe, "=system").at(0), Value("XYz"));
    const script::Ref& second = app->environments().For("/pack2");
    EXPECT_EQ(engine.RunChunk(probe, "=second pack", &second).at(0), Value("XYz"));
}

// Names made from outside text stay single file names inside the cache folder.
TEST_P(HostilePack, UrlNamesStayInTheCacheFolder) {
    for (const char* url : {"../../profile/secrets", "", "/", "..", "http://h.invalid/a/../../b?c=/d"}) {
        SCOPED_TRACE(url);
        const std::string name = pack->Call("Run", {Value("return UrlToFileName([==[" + std::string(url) + "]==])")}).AsText();
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(name.find('/'), std::string::npos);
        EXPECT_NE(name, "..");
        EXPECT_NE(name, ".");
    }
    EXPECT_EQ(pack->Call("Run", {Value("return GetPercentEscapedUrl('a b/../\\0')")}).AsText().find('\0'),
              std::string::npos);
}

// A screen of the pack, reached through the search paths, compiles its handlers in the pack's
// environment: shown, its handler fails, the failure is logged and the client goes on.
TEST_P(HostilePack, PackScreenHandlersStayConfined) {
    log.Clear();
    engine.RunString("SetCurrentScreen('hostile_screen', true)", "=system");
    Step();
    Step();
    log.Expect("AnimationScreen 'hostile_screen' <OnSetCurrent>:1: attempt to index a nil value (global 'os')");
    EXPECT_TRUE(engine.GetGlobal("stolen").IsNone());
    EXPECT_TRUE(engine.GetField(app->environments().For(mount), "stolen").IsNone());
    Step();
    ASSERT_TRUE(game().current_screen);

    // Shown, a handler that never returns stops at the budget; the client goes on.
    engine.RunString("SetCurrentScreen('hostile_loop_screen', true)", "=system");
    Step();
    Step();
    log.Expect("script ran too long");
    ExpectClientGoesOn();
}

// A pack writes its own scripts, and the system calls what it wrote; another pack sees a view of
// them, whose operations still run.
TEST_P(HostilePack, OwnScriptsAreWritableOthersAreViews) {
    engine.RunString("SetCurrentScreen('hostile_screen', true)", "=system");
    Step();
    Step();
    log.Expect("attempt to index a nil value (global 'os')");
    ASSERT_EQ(game().scripts->Find("buttons")->pack(), mount);
    pack->Call("Run", {Value("game.scripts.buttons.Probe = function() return 'own' end")});
    EXPECT_EQ(game().scripts->Find("buttons")->Call("Probe"), Value("own"));

    const script::Ref& second = app->environments().For(mount == "/lobby" ? "/pack7" : "/lobby");
    EXPECT_EQ(engine.RunChunk("return game.scripts.buttons.Probe()", "=second pack", &second).at(0), Value("own"));
    EXPECT_THAT([&] { engine.RunChunk("game.scripts.buttons.Probe = nil", "=second pack", &second); },
                ThrowsMessage<std::exception>(HasSubstr("'game.scripts.buttons' is read-only")));
    EXPECT_EQ(engine.RunChunk("return game.scripts.buttons == game.scripts.buttons", "=second pack", &second).at(0),
              Value(true));
}

// The guest engine's login id is the device id: packs read it as empty text.
TEST_P(HostilePack, GuestLoginIdStaysWithTheSystem) {
    engine.RunString("local s = GetSocialManager() s.SetEngine(SOCIAL_MANAGER_GUEST_ENGINE) s.LoadUserInfo(function() end)",
                     "=system");
    for (int i = 0; i < 3; ++i) Step();
    const Value id = engine.RunString("return GetSocialManager().GetUserId()", "=system").at(0);
    ASSERT_TRUE(id.IsText());
    ASSERT_NE(id.AsText(), "");
    EXPECT_EQ(pack->Call("Run", {Value("return GetSocialManager().GetUserId()")}), Value(""));
    EXPECT_EQ(pack->Call("Run", {Value("return GetSocialManager().IsInGuestMode()")}), Value(true));
}

// The buttons script of the pack's own screen takes names of that screen's sprites only.
TEST_P(HostilePack, ButtonsTakeNamesOfTheirScreenOnly) {
    engine.RunString("SetCurrentScreen('hostile_screen', true)", "=system");
    Step();
    Step();
    log.Expect("attempt to index a nil value (global 'os')");
    ASSERT_EQ(game().current_screen->name, "hostile_screen");
    ExpectEachFails(std::begin(kButtonAttacks), std::end(kButtonAttacks));
}

// On the sample slot: the hostile pack as the lobby, since a slot pack takes the next "/pack"
// mount point.
class HostileLobbyOnTheSlot : public HostilePack {
protected:
    void SetUp() override {
        HostilePack::SetUp();
        ASSERT_NO_FATAL_FAILURE(EnterSampleSlot());
    }
};

// The lobby pack against the slot's `level`: every operation refuses what is no reel, row or event.
TEST_P(HostileLobbyOnTheSlot, LevelOperationsRefuseWhatIsNoReelRowOrEvent) {
    // A forged notice reaches the real dialog, which refuses it; the round goes on.
    log.Expect("ShowTopNotificationWindow: a notification_info record expected");
    ExpectEachFails(std::begin(kSlotAttacks), std::end(kSlotAttacks));
    const ScreenScript* level = game().scripts->Find("level");
    ASSERT_NE(level, nullptr);
    ASSERT_NE(level->pack(), "");
    ASSERT_NE(level->pack(), mount);
    ExpectEachFails(std::begin(kSlotPackAttacks), std::end(kSlotPackAttacks), level->pack());
    EXPECT_NE(client.slots->current(), nullptr);
}

// What a pack keeps past its screen (the slot's level, an indicator, an image sprite, the dialog
// script) does nothing or fails clearly once the screen is gone, and never touches freed memory.
TEST_P(HostileLobbyOnTheSlot, WhatAPackKeepsIsHarmlessOnceItsScreenIsGone) {
    pack->Call("Run", {Value(R"lua(
        kept = {level = game.scripts.level, ui = game.scripts.ui_windows, indicator = CreateActivityIndicator(10),
                url = {CreateUrlSprite(URL_SPRITE_MODE_CACHE_FILE, 'http://127.0.0.1:9/a.png', nil, nil,
                                       StringToVec('64;64'))}}
        kept.indicator.Start()
        kept.url[6]()
        kept.ui.ShowAlertWindow(ALERT_TYPE_ERROR, function() kept.level.Play() end)
    )lua")});
    engine.RunString("SetCurrentScreen('main_menu', true)", "=system");
    for (int i = 0; i < 5; ++i) Step();
    ASSERT_EQ(game().current_screen->name, "main_menu");

    const struct {
        const char* name;
        const char* code;
        const char* error;   // "" when the call does nothing
    } cases[] = {
        {"indicator sprite", "kept.indicator.GetSprite()", "CreateActivityIndicator - its screen is gone"},
        {"indicator", "kept.indicator.Stop() kept.indicator.Start()", ""},
        {"image sprite", "kept.url[4]('http://127.0.0.1:9/b.png') kept.url[5](true) kept.url[6]() kept.url[3]()", ""},
        {"dialogs", "kept.ui.OnOkPressed() kept.ui.HideWindow() kept.ui.ShowAlertWindow(ALERT_TYPE_QUESTION)",
         "Script 'ui_windows' is gone"},
        {"level spin", "kept.level.Play() kept.level.Update() kept.level.ActivateDoubleBet() kept.level.IsSpinning()", ""},
        {"level geometry", "kept.level.GetReelCenterX(1) kept.level.GetSlotsCenter()", ""},
        {"level records", "kept.level.OnSizeChanged(800, 600) kept.level.GetPlayButtonSprite()",
         "The slot's screen is gone"},
        {"level camera", "kept.level.GetCamera()", "The slot's screen is gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string failure;
        try {
            pack->Call("Run", {Value(c.code)});
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (*c.error) EXPECT_THAT(failure, HasSubstr(c.error));
        else EXPECT_EQ(failure, "");
        ExpectClientGoesOn();
    }
    EXPECT_EQ(game().current_screen->name, "main_menu");
}

// Outside a battle the slot's battle operations do nothing, whatever they are given.
TEST_P(HostileLobbyOnTheSlot, BattleOperationsOutsideABattleDoNothing) {
    ExpectEachFails(std::begin(kBattleSlotAttacks), std::end(kBattleSlotAttacks));
    EXPECT_EQ(client.slots->current()->battle(), nullptr);
}

// The sample slot entered as a battle's slot, with the found rival's record.
class HostileLobbyOnTheBattleSlot : public HostilePack {
protected:
    void SetUp() override {
        HostilePack::SetUp();
        engine.RunString("ApplicationDataSet(IS_BATTLE_ACTIVE, true) ApplicationDataSet(IS_BATTLE_LOADING_STARTED, true)"
                         " ApplicationDataSet(BATTLE_INIT_DATA, {mode_id = 1, slot_id = 1, slot_path = 'gold_rush'})"
                         " ApplicationDataSet(BATTLE_PLAYERS_INFO, {you = {user_id = 1, first_name = 'Me', level = 1},"
                         " opponent = {user_id = 2, first_name = 'Rival', level = 2,"
                         " photo = 'http://127.0.0.1:9/rival.png'}})",
                         "=system");
        ASSERT_NO_FATAL_FAILURE(EnterSampleSlot());
        ASSERT_NE(client.slots->current()->battle(), nullptr);
    }
};

TEST_P(HostileLobbyOnTheBattleSlot, BattleOperationsTakeNothingForged) {
    ExpectEachFails(std::begin(kBattleSlotAttacks), std::end(kBattleSlotAttacks));
    for (int i = 0; i < 300; ++i) Step();   // the counter's close, the result's delay
    ExpectClientGoesOn();
    ASSERT_NE(client.slots->current(), nullptr);
    EXPECT_TRUE(client.slots->current()->battle()->has_result()) << log.Joined();
}

INSTANTIATE_TEST_SUITE_P(Lobby, HostileLobbyOnTheBattleSlot, ::testing::Values("/lobby"));

INSTANTIATE_TEST_SUITE_P(Mounts, HostilePack, ::testing::Values("/lobby", "/pack1"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param + 1);
                         });
INSTANTIATE_TEST_SUITE_P(Lobby, HostileLobbyOnTheSlot, ::testing::Values("/lobby"));

}  // namespace
}  // namespace vellory
