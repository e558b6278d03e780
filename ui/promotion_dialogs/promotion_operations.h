// ui/promotion_dialogs/promotion_operations.h: the promotion and bonus dialogs as operations of
// `ui_windows` on the real screen. Other half: ui/promotion_dialogs/promotion_operations.cpp.
#pragma once

#include "ui/ui_windows.h"

namespace vellory::ui {

// ShowHappyHourWindowAction, ShowHappyHourWindow, the five ShowHappyHourWindow* wrappers,
// ShowBonusCoinsWindow, ShowOpenDoorsActionIsOver, ShowBonusGoogle.
void DeclarePromotionOperations(UiWindows& windows, NativeScript::Operations& ops);

// The info window while a promotion shows its countdown on it; null otherwise.
const WindowDesc* ShownPromotionWindow(UiWindows& windows);

}  // namespace vellory::ui
