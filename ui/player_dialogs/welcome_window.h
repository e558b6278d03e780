// ui/player_dialogs/welcome_window.h: the welcome window of a new player: the coins and diamonds
// granted and the free-coin period, shown at once over the main stack. Other half:
// ui/player_dialogs/welcome_window.cpp.
#pragma once

#include "ui/player_dialogs/player_services.h"
#include "ui/ui_windows.h"

namespace vellory::ui {

const WindowLayout& WelcomeWindowLayout();

// `coins` in hundredths, `diamonds` whole.
void ShowWelcomeWindow(WindowManager& manager, const PlayerServices& s, double coins, double diamonds);

void DeclareWelcomeWindowOperations(UiWindows& windows, NativeScript::Operations& ops);

}  // namespace vellory::ui
