// ui/gift_actions.h: the buttons of the send-gifts friends window (send, and its hide step) and
// of the battle result window (try again, the rating pop-up, close). The windows themselves are
// shown elsewhere and leave what these read in ui/gift_state.h and in the result dialogs' record
// (BattleResultOf, ui/player_dialogs/battle_operations.h). Other half: ui/gift_actions.cpp.
#pragma once

#include "ui/ui_windows.h"

namespace vellory::ui {

// The friends window's hide step: drops its scene parts and state, releases what nothing holds,
// and lets a slot screen go on (level.OnGiftsSent) however the window was closed.
void OnSendGiftsFriendsWindowHide(UiWindows& windows);

// The alert that says the gifts went out; it closes by itself.
void ShowGiftSentAlert(UiWindows& windows);

// SendGifts, BattleResultTryAgain, BattleResultShowHideRatingPopup, CloseBattleResultWindow.
void DeclareGiftActionOperations(UiWindows& windows, NativeScript::Operations& ops);

}  // namespace vellory::ui
