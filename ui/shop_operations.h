// ui/shop_operations.h: the shop and money dialogs as operations of `ui_windows`, on the real
// screen, store, pack mount and session. Other half: ui/shop_operations.cpp; the dialogs
// themselves: ui/shop_dialogs.h.
#pragma once

#include "ui/ui_windows.h"

namespace vellory::ui {

// ShowBuyChipsWindow, ShowBuyDiamondsWindow, ShowNotEnoughMoneyWindow, ShowNoMoneyWindow,
// ShowNoDiamondWindow, ShowNotHaveCoinsEnoughForBattleWindow, ShowHappyTimeActionEndedWindow.
void DeclareShopOperations(UiWindows& windows, NativeScript::Operations& ops);

}  // namespace vellory::ui
