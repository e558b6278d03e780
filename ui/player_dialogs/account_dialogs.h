// ui/player_dialogs/account_dialogs.h: the notices around a player's account: the data-transfer
// notice after a guest account was joined to a social one (reported to the game server once,
// however it hides) and the change-language notice, which share one window. Other half:
// ui/player_dialogs/account_dialogs.cpp.
#pragma once

#include "ui/ui_windows.h"

namespace vellory::ui {

void DeclareAccountDialogOperations(UiWindows& windows, NativeScript::Operations& ops);

}  // namespace vellory::ui
