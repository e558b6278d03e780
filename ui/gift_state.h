// ui/gift_state.h: dialog state that the send-gifts window shares with the actions of its buttons
// (ui/gift_actions.cpp). Kept in the dialog script's state: made on first use on a screen, dropped
// with it. The battle result window's record is its dialogs' own (ui/player_dialogs/battle_dialogs.h).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vellory::ui {

inline constexpr const char* SEND_GIFTS_STATE = "send_gifts";
inline constexpr const char* SEND_GIFT_FRIENDS_WINDOW = "send_gift_friends_window";

// Gift types; -1 is the invite form of the friends window.
inline constexpr int GIFT_TYPE_COINS = 0;
inline constexpr int GIFT_TYPE_FREE_SPINS = 1;
inline constexpr int GIFT_TYPE_INVITE = -1;

// A candidate: the game login id for a gift, the network user id for an invitation.
struct GiftFriend {
    std::string first_name, last_name, login_id;
};

// The open friends window. `selected_login_ids` gives the receivers in the selected list's order;
// `release` drops the window's scene parts (cells, scroll views, clip rectangles) at its hide.
struct SendGiftsState {
    int gift_type = GIFT_TYPE_COINS;
    std::function<std::vector<std::string>()> selected_login_ids;
    std::function<void()> release;
};

}  // namespace vellory::ui
