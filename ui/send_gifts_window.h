// ui/send_gifts_window.h: the send-gifts and invite-friends window: the friends that can be
// picked and the friends picked so far, two scrolling lists side by side; a tap moves a friend
// across, a selected friend's delete button moves it back, select-all moves everybody, and the
// send control (enabled while the selection is not empty) calls SendGifts. Other half:
// ui/send_gifts_window.cpp; the send itself: ui/gift_actions.cpp.
#pragma once

#include <string>

#include "ui/gift_state.h"
#include "ui/ui_windows.h"

namespace vellory::ui {

// The order of both lists: first name immediately followed by the last name, byte by byte.
bool SortsBefore(const GiftFriend& a, const GiftFriend& b);

// ShowSendGiftsFriendsWindow, SelectAllFriends.
void DeclareSendGiftsWindowOperations(UiWindows& windows, NativeScript::Operations& ops);

}  // namespace vellory::ui
