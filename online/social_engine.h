// online/social_engine.h: the operation set every social engine offers (guest, and the network
// engines that come later), with the records they fill. The guest engine: online/guest_engine.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "script/value.h"

namespace vellory::online {

// social_friend: one friend of the player on the network.
struct SocialFriend {
    script::Value uid;           // text; a network engine may give the number 0 when it names none
    std::string first_name;
    std::string last_name;
    std::string photo;
};

// user_info: the logged-in player on the network (network engines only; the guest has none).
struct UserInfo {
    std::string first_name;
    std::string last_name;
    std::optional<std::string> photo;
    std::optional<int> sex;                              // 1 male, 0 female
    std::vector<SocialFriend> friends;
    std::optional<bool> is_facebook_app_installed;       // one network only
    std::optional<std::string> birthday;                 // one network only
    std::optional<std::string> in_group;                 // "1" or "0"; one network only
};

// What ShareChips publishes. `post_id` is absent for the battle win; `additional_info` is the
// per-type value the social manager chose (level, picture record, id, place).
struct SharePost {
    std::string message;
    int share_type = 0;
    std::optional<std::string> post_id;
    std::string description;
    script::Value additional_info;
};

// An engine is owned by the social manager (shared_ptr, so that late callbacks can hold a
// weak_ptr to it) and lives until the next SetEngine with another name. Handlers an engine
// receives may run at once or later; an engine that is dropped must not run them afterwards.
class SocialEngine {
public:
    using Handler = std::function<void()>;

    // The operations that not every engine has. The manager asks Has() before calling them.
    enum class Optional { CancelLogin, OnActivate, GetUserGender, ShowInviteFriendsWindow, InviteFriends, ShareChips };

    virtual ~SocialEngine() = default;

    virtual bool Has(Optional op) const = 0;

    // Logs in; runs on_login once logged in, or on_cancel when the attempt ends without a login.
    virtual void Login(Handler on_login, Handler on_cancel) = 0;
    // Logs out, then runs the handler when given.
    virtual void Logout(Handler handler) = 0;
    virtual bool IsLoggedIn() const = 0;
    // Fills the user information (and the login id), then runs the handler; at once when loaded.
    virtual void LoadUserInfo(Handler handler) = 0;
    // Null when there is none (always for the guest).
    virtual const UserInfo* GetUserInfo() const = 0;
    virtual std::optional<std::string> GetUserId() const = 0;
    virtual std::string GetFirstName() const = 0;
    virtual std::string GetLastName() const = 0;
    virtual std::string GetPhoto() const = 0;
    virtual std::vector<SocialFriend> GetFriends() const = 0;
    // "FB", "VK" or "GUEST".
    virtual std::string GetNetworkName() const = 0;
    // Adds the network's fields to the "user.authenticate" request.
    virtual void FillAuthMessage(nlohmann::ordered_json& message) = 0;
    virtual bool HasInviteFriendsWindow() const = 0;

    // Optional operations. The defaults throw Error "Social engine '%s' has no operation '%s'".
    virtual void CancelLogin();
    virtual void OnActivate();
    virtual std::optional<int> GetUserGender() const;
    virtual void ShowInviteFriendsWindow();
    // Ends with exactly one of on_finish (sent, or nothing to send) and on_failed.
    virtual void InviteFriends(const std::vector<std::string>& ids, Handler on_finish, Handler on_failed);
    // Publishes one post; runs on_published once published, on_cancel (one network only) when the
    // player closed the dialog. Throws Error "Unknown share type %d" for a type it does not know.
    virtual void ShareChips(const SharePost& post, Handler on_published, Handler on_cancel);
};

}  // namespace vellory::online
