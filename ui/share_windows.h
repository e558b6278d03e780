// ui/share_windows.h: the five info windows that follow events of play: free spins ended (send
// free spins to friends), a purchase bonus by level, a bonus game ended and five of a kind (both
// with a share box), and a new slot machine. Other half: ui/share_windows.cpp.
#pragma once

#include "ui/ui_windows.h"

namespace vellory::ui {

// ShowFreeSpinsEndedWindow, ShowBonusByLevelWindow, ShowBonusEndedWindow, InfoBonusShare,
// ShowFiveInRowWindow, InfoFiveInRowShare, ShowNewGameWindow.
void DeclareShareWindowOperations(UiWindows& windows, NativeScript::Operations& ops);

}  // namespace vellory::ui
