// ui/player_dialogs/battle_operations.h: the battle dialogs on the real screen: their services
// over the session, the connection, the application data and the screen, and their operations on
// the `ui_windows` table. Other half: ui/player_dialogs/battle_operations.cpp.
#pragma once

#include "ui/player_dialogs/battle_dialogs.h"
#include "ui/ui_windows.h"

namespace vellory::ui {

// The result window's record on this screen: the one the result dialogs write and the result
// window's buttons (ui/gift_actions.cpp) read.
BattleResultState& BattleResultOf(UiWindows& windows);
// The battle dialogs of this screen; null before the first battle operation made them.
BattleDialogs* BattleDialogsOf(UiWindows& windows);

// ShowBattleSearchWindow, BattleSearchWindowSearchAgain, CloseBattleSearchWindow,
// OnBattleSearchSucceeded, OnBattleInviteCanceled, ShowBattleInviteWindow, BattleInviteAccept,
// BattleInviteCancel, ShowBattleWinWindow, ShowBattleLoseWindow, ShowBattleDrawWindow,
// BattleWinWindowShare, ShowBattleStartCounter, ShowBattleLeaveWindow, GetBattleGameName.
void DeclareBattleDialogOperations(UiWindows& windows, NativeScript::Operations& ops);

}  // namespace vellory::ui
