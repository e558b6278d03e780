// ui/shop_operations.h: the shop and money dialogs as operations of `ui_windows`, on the real
// screen, store, pack mount and session. Other half: ui/shop_operations.cpp; the dialogs
// themselves: ui/shop_dialogs.h.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/ui_windows.h"

namespace vellory::ui {

// ShowBuyChipsWindow, ShowBuyDiamondsWindow, ShowNotEnoughMoneyWindow, ShowNoMoneyWindow,
// ShowNoDiamondWindow, ShowNotHaveCoinsEnoughForBattleWindow, ShowHappyTimeActionEndedWindow.
void DeclareShopOperations(UiWindows& windows, NativeScript::Operations& ops);

class ShopDialogs;
class BorderAnimation;
// A layout loaded into the current screen.
void LoadScreenLayout(Application& app, const std::string& layout);
// The border of `frames` at 30 frames a second on "ui" (it plays under a pause), placed just in
// front of `reference`; null when it cannot be made.
std::unique_ptr<BorderAnimation> MakeScreenBorderAnimation(UiWindows& windows, const std::vector<std::string>& frames,
                                                           const std::string& reference);
// The shared info window of the screen, built from its descriptor on first use. Its hide clears
// the variant material and lets a slot screen go on (level.OnGiftsSent).
WindowDesc* ScreenInfoWindow(UiWindows& windows);
// The shop and money dialogs of the screen of `windows`, made on first use.
ShopDialogs& ScreenShopDialogs(UiWindows& windows);

}  // namespace vellory::ui
