// ui/player_dialogs/profile_window.h: one player's profile, the player's own or a friend's, filled
// from the server's "user.profile" and "user.details" replies in whichever order they come; the
// details also fill the header of the achievements window, the other tab of the same card. Each
// reply is read whole into a local record first: a malformed one is logged and changes nothing.
// A friend not yet given a gift gets a send-gift button. Other half:
// ui/player_dialogs/profile_window.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/node.h"
#include "platform/scene.h"
#include "ui/player_dialogs/player_services.h"
#include "ui/ui_windows.h"

namespace vellory::ui {

class UrlSprite;

struct UserDetails {
    std::int64_t user_id = 0;
    std::string first_name, last_name, birthday, city = "-", level, photo;
};

struct UserProfile {
    std::int64_t user_id = 0;
    std::string register_day, last_login_day;
    double money = 0, diamonds = 0, wagering = 0;
    double friends_count = 0, friends_rating = 1;
    double max_bonus_win = 0, max_bonus_win_slot_id = 1, max_win = 0, max_win_slot_id = 1, favorite_slot_id = 1;
    std::vector<std::string> achievements;   // group ids as sent, those above the group count left out
    double battle_wins = 1, battle_loses = 1, battle_rating = 1, luck = 0;
};

// Read whole; throw Error naming the field for a missing `userId` (or `money`, `diamonds`,
// `wagering`) or a field of the wrong type.
UserDetails ParseUserDetails(const platform::Node& event);
UserProfile ParseUserProfile(const platform::Node& event, int groups_count);

// What the profile and achievements tabs of one card share: the header photo.
struct PlayerCard {
    std::shared_ptr<UrlSprite> avatar;
};
PlayerCard& PlayerCardOf(UiWindows& windows);
// Hides, unbinds and drops the header photo.
void DropCardPhoto(UiWindows& windows);

// A tab press: ignored until two updates into the show of the last one; otherwise "click", the
// card's window hidden without running the queue, and `show_other` shows the other tab silently.
void SwitchCardTab(UiWindows& windows, const std::function<void()>& show_other);

// False for the player; else whether the first friend with this user id has no gift from the
// player yet (false with no such friend).
bool IsUserFriendAndWithoutGift(UiWindows& windows, std::int64_t user_id);

class ProfileWindow {
public:
    explicit ProfileWindow(UiWindows& windows);

    void Show(std::int64_t user_id);
    void OnUserDetailsLoaded(const platform::Node& event);
    void OnUserProfileLoaded(const platform::Node& event);
    // The gift-kind choice for the card's user, then "gifts.sent" and the gift alert.
    void SendGift();

    bool is_shown() const { return is_shown_; }
    const platform::SceneNodePtr& scroll_node() const { return scroll_node_; }
    std::int64_t user_id() const { return user_id_; }
    std::optional<std::int64_t> waiting_user_profile_id() const { return waiting_user_profile_id_; }

private:
    bool Build();
    void OnHide();
    // Phones: the content scrolls under `scroll_node_` inside `scissor_`.
    void AttachScrolling();
    void ClipIntoScroll(const std::string& name, bool sprite);
    void ReleaseScrolling();
    void FillProfile(const UserProfile& p);
    std::string SlotName(double slot_id) const;

    UiWindows& windows_;
    PlayerServices s_;
    WindowDesc* window_ = nullptr;
    bool phone_ = false;
    platform::SceneNodePtr scroll_node_;
    std::shared_ptr<platform::Scissor> scissor_;
    std::int64_t user_id_ = 0;
    bool is_shown_ = false;
    std::optional<std::int64_t> waiting_user_profile_id_;
};

ProfileWindow& ProfileWindowOf(UiWindows& windows);

// ShowProfileWindow, OnUserDetailsLoaded, OnUserProfileLoaded, ProfileAchievementsSendGift and
// the profile's achievements tab, ProfileWindowShowAchievements.
void DeclareProfileWindowOperations(UiWindows& windows, NativeScript::Operations& ops);

}  // namespace vellory::ui
