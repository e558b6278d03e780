// online/social_manager.h: the social manager: the selected social engine, the game-server
// address of each network, and the share flows. Other half: online/social_manager.cpp; Lua sees
// it as the table of operations that GetSocialManager returns (BindSocialManager).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "online/online.h"
#include "online/social_engine.h"
#include "script/value.h"

namespace vellory::script { class Binder; }

namespace vellory::online {

inline constexpr const char* SOCIAL_MANAGER_FACEBOOK_ENGINE = "facebook";
inline constexpr const char* SOCIAL_MANAGER_VK_ENGINE = "vk";
inline constexpr const char* SOCIAL_MANAGER_GUEST_ENGINE = "guest";

// Share types; above 100 the share rewards diamonds, else coins.
inline constexpr int SHARE_NEW_LEVEL_TYPE = 1;
inline constexpr int SHARE_FIVE_IN_ROW_TYPE = 2;
inline constexpr int SHARE_BONUS_GAME_TYPE = 3;
inline constexpr int SHARE_MEGA_BONUS_TYPE = 4;
inline constexpr int SHARE_ACHIEVEMENTS_GROUP_COINS_TYPE = 5;
inline constexpr int SHARE_ACHIEVEMENT_COINS_TYPE = 6;
inline constexpr int SHARE_BATTLE_WIN_TYPE = 7;
inline constexpr int SHARE_LEADER_WIN_COINS_TYPE = 8;
inline constexpr int SHARE_TOP_COINS_100_TYPE = 10;
inline constexpr int SHARE_TOP_COINS_10_TYPE = 11;
inline constexpr int SHARE_TOP_COINS_1_TYPE = 12;
inline constexpr int SHARE_ACHIEVEMENTS_GROUP_DIAMONDS_TYPE = 105;
inline constexpr int SHARE_ACHIEVEMENT_DIAMONDS_TYPE = 106;
inline constexpr int SHARE_LEADER_WIN_DIAMONDS_TYPE = 108;
inline constexpr int SHARE_TOP_DIAMONDS_100_TYPE = 110;
inline constexpr int SHARE_TOP_DIAMONDS_10_TYPE = 111;
inline constexpr int SHARE_TOP_DIAMONDS_1_TYPE = 112;

// A share whose post id has not come by then is dropped and its progress alert hidden, so that a
// "share.post" the server never answers does not leave the player under a buttonless alert.
inline constexpr double SHARE_POST_TIMEOUT = 15;

// share_values: what a share shows and earns.
struct ShareValues {
    int players_count = 0;
    int chips_count = 0;   // whole coins, or diamonds for the types above 100
};
// SHARE_VALUES: every share type with its values.
const std::map<int, ShareValues>& ShareValuesTable();

class SocialManager {
public:
    using Handler = std::function<void()>;
    // Makes an engine of one name; the manager keeps it until the next SetEngine.
    using EngineCreator = std::function<std::shared_ptr<SocialEngine>(Online& online)>;

    // What the manager calls in the connection and the dialogs. The defaults reach the
    // connection through `online.connection` (nothing without one) and the current screen's
    // `ui_windows` script by name; tests replace them.
    struct Hooks {
        std::function<void()> VornConnectToServer;
        std::function<void(int plugin, Request message)> VornConnectionSendMessage;
        // The `ui_windows` script of the current screen, or null.
        std::function<bool()> HasUiWindows;
        std::function<script::Value(const std::string& op, const script::Values& args)> CallUiWindows;
        // Posts a native command ("OnWindowFocusChangedAndroid5").
        std::function<void(const std::string& command)> PostNativeCommand;
        // DelayedAction on the current screen's "ui" timer.
        std::function<void(double delay, std::function<void()> action)> DelayOnUiTimer;
    };

    // Sets online.social. Registers the creator of "guest".
    explicit SocialManager(Online& online);
    SocialManager(Online& online, Hooks hooks);
    virtual ~SocialManager();
    SocialManager(const SocialManager&) = delete;
    SocialManager& operator=(const SocialManager&) = delete;

    // A later registration under the same name replaces the earlier one.
    void RegisterEngine(const std::string& name, EngineCreator creator);
    bool HasEngineCreator(const std::string& name) const;

    // SetEngine: nothing for the name already selected; otherwise logs the old engine out, drops
    // it and creates the named one (none: no engine). Throws Error "Unknown social engine %s" for
    // a name without a creator, before anything changes.
    void SetEngine(const std::optional<std::string>& name);
    bool IsInGuestMode() const;
    const std::optional<std::string>& engine_name() const { return engine_name_; }
    SocialEngine* engine() const { return engine_.get(); }

    // Logs the login to analytics, then (after the engine's logout with `logout_before_login`)
    // logs in. On success stores the engine name under "LastLoggedInNetwork", then runs on_login
    // (vk: then posts "OnWindowFocusChangedAndroid5"). A success that arrives after SetEngine or
    // CancelLogin dropped this attempt does nothing.
    // The engine-forwarding operations throw Error "No social engine selected" without an engine.
    void Login(Handler on_login, Handler on_cancel, bool logout_before_login);
    void Logout(Handler handler);
    // Drops the login attempt under way; the engine's own CancelLogin when it has one.
    void CancelLogin();
    void OnActivate();
    virtual bool IsLoggedIn() const;
    virtual void LoadUserInfo(Handler handler);
    virtual void FillAuthMessage(nlohmann::ordered_json& message);
    // "" without an engine.
    virtual std::string GetNetworkName() const;
    // None without an engine.
    std::optional<std::string> GetUserId() const;
    const UserInfo* GetUserInfo() const;
    std::optional<int> GetUserGender() const;
    std::string GetFirstName() const;
    std::string GetLastName() const;
    std::string GetPhoto() const;
    std::vector<SocialFriend> GetFriends() const;
    bool HasInviteFriendsWindow() const;
    void ShowInviteFriendsWindow();
    // Ends with exactly one of on_finish and on_failed (also when the engine is dropped meanwhile).
    void InviteFriends(const std::vector<std::string>& ids, Handler on_finish, Handler on_failed);

    // SetServers: "host:port" of each network, parsed VK, Facebook, guest. Throws Error
    // "Invalid server address (%s) format, must be host:port" (or "Server address of '%s' is
    // missing") and keeps the earlier addresses; else replaces them and calls VornConnectToServer.
    void SetServers(const std::optional<std::string>& vk, const std::optional<std::string>& fb,
                    const std::optional<std::string>& guest);
    virtual bool IsServersSetted() const { return servers_setted_; }
    // The address kept for the current engine name; "" when there is none.
    virtual std::string GetNetworkHost() const;
    virtual std::string GetNetworkPort() const;

    static std::optional<ShareValues> GetShareValues(int share_type);

    // The share flows through the game server. In guest mode each opens the locked-feature
    // prompt (type 8) and sends nothing. Coins are in hundredths.
    void ShareNewLevel(const std::string& level, std::int64_t coins);
    void ShareFiveInRow(std::int64_t coins, const std::string& vorn_path, const script::Value& symbol_id);
    void ShareBonusEnded(const std::string& bonus_name, std::int64_t coins, const std::string& vorn_path);
    void ShareMegaBonus(std::int64_t coins);
    void ShareAchievementGroup(const script::Value& group_id, std::int64_t prize, int share_type);
    void ShareAchievement(const script::Value& achievement_id, std::int64_t current, int share_type);
    void ShareLeaderWin(bool win_diamonds, int place, const std::string& rating_name);
    void ShareTop(int share_type, int place, const std::string& rating_name);
    // Publishes at once, without a post id. Without `ui_windows`, or in guest mode (the guest
    // cannot publish), runs on_shared at once and publishes nothing.
    void ShareBattleWin(Handler on_shared);
    // Publishes the waiting share; nothing when none waits.
    void OnSharePostIdReceived(const std::string& post_id, const script::Value& type);

    // The waiting share (none when none waits).
    std::optional<int> share_type() const { return share_type_; }
    const std::string& share_description() const { return share_description_; }
    const std::string& share_message() const { return share_message_; }
    const script::Value& share_additional_info() const { return share_additional_info_; }

    Hooks& hooks() { return hooks_; }

private:
    struct Address {
        std::string host;
        std::string port;
    };

    SocialEngine& Engine() const;
    void PerformLogin(Handler on_login, Handler on_cancel);
    bool PreShareChips();
    void StartShare(int share_type, std::string description, const std::string& message_key,
                    script::Value additional_info);
    void ShowProgressAlert();
    void ShowPublishedAlert(Handler on_hide);
    std::string Localized(const std::string& key) const;
    bool Alive(const std::weak_ptr<SocialEngine>& engine) const;

    Online& online_;
    Hooks hooks_;
    std::map<std::string, EngineCreator> creators_;
    std::shared_ptr<SocialEngine> engine_;
    std::optional<std::string> engine_name_;
    std::shared_ptr<int> login_attempt_;   // callbacks of a login hold it weakly
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::map<std::string, Address> servers_;
    bool servers_setted_ = false;

    std::optional<int> share_type_;
    int share_generation_ = 0;   // tells a share's time-out whether its share still waits
    std::string share_description_;
    std::string share_message_;
    script::Value share_additional_info_;
};

// GetSocialManager (the table of the 35 operations over online.social, which must be set), the
// engine names and the share types as globals.
void BindSocialManager(script::Binder& bind, Online& online);

}  // namespace vellory::online
