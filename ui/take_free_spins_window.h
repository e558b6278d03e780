// ui/take_free_spins_window.h: the take-free-spins window, which turns the lobby into a slot
// picker for a received free-spins gift, and the gift-type choice window. Other half:
// ui/take_free_spins_window.cpp.
#pragma once

#include "ui/ui_windows.h"

namespace vellory::ui {

inline constexpr const char* TAKE_FREE_SPINS_WINDOW = "take_free_spins_window";
inline constexpr const char* GIFT_WINDOW = "gift_window";

// ShowTakeFreeSpinsWindow, CloseTakeFreeSpinsWindow, ShowSendGiftsWindow, OnSendGiftsChoosed.
void DeclareTakeFreeSpinsOperations(UiWindows& windows, NativeScript::Operations& ops);

}  // namespace vellory::ui
