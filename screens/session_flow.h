// screens/session_flow.h: the global operations that carry the player through a session: the
// logins, the logout with the push server told, launching a slot, slot availability, bet money,
// pending best-player prizes, the back key and two layout helpers. The world is reached through
// SessionServices, so tests drive it with fakes. Lua side: screens/lua_bindings.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "script/value.h"

namespace vellory::screens {

inline constexpr const char* SOCIAL_VK = "vk";
inline constexpr const char* SOCIAL_FACEBOOK = "facebook";
inline constexpr const char* SOCIAL_GUEST = "guest";

struct SlotAvailability {
    std::optional<double> id;
    std::optional<double> level;
    bool coming_soon = false;
};

struct PendingPrize {
    std::int64_t id = 0, type = 0, place = 0, coins = 0, diamonds = 0;
    bool* shown = nullptr;   // the session's own mark
};

struct SessionServices {
    // Native part, connection and social manager.
    std::function<void(const std::string& command)> PostNative;
    std::function<void()> Disconnect;
    std::function<void()> ClearStoredMessages;
    std::function<void(const std::string& pop_to)> PopStoredMessages;
    // Sends a stored request on plugin 1 with the reconnect handler.
    std::function<void(const std::string& id, const std::string& json_object, std::function<void()> on_reconnect)>
        SendStoredMessage;
    std::function<void(std::function<void()> done)> SocialLogout;
    std::function<void(std::function<void()> on_login, std::function<void()> on_cancel)> SocialLogin;
    std::function<void()> CancelLogin;
    std::function<bool()> IsInGuestMode;
    std::function<void(const std::string& engine)> SetEngine;
    std::function<void()> ConnectToServer;
    // Core.
    std::function<void(const std::string& key)> RemoveAppData;
    std::function<std::optional<std::string>(const std::string& name)> GetProfileProperty;
    std::function<void(const std::string& name, const std::optional<std::string>& value)> SetProfileProperty;
    std::function<void(const std::string& name)> RequestScreen;
    std::function<void(const std::string& name, bool skip_loading_screen)> SetSlotScreen;
    // False for a slot name SetSlotScreen refuses; unset: every name is taken.
    std::function<bool(const std::string& name)> IsKnownSlot;
    // ExecuteOnNextUpdate with the survive flag.
    std::function<void(std::function<void()> action)> ExecuteOnNextUpdateSurviving;
    std::function<bool()> NeedsDownloadLobby;
    // The push server's logout request.
    std::function<std::string()> PushServerUrl;   // ends in "/"
    std::function<std::string()> Environment;     // "Dev", "QA" or "Live"
    std::function<std::string()> OsType;
    std::function<std::string()> DevicePlatform;  // "phone" or "pad"
    std::function<std::optional<std::string>()> Uuid;
    std::function<void(const std::string& url, std::function<void(const std::string& answer)> done)> HttpGet;
    std::function<bool()> Debug;
    // Session data.
    std::function<std::vector<SlotAvailability>()> Slots;
    std::function<std::optional<std::int64_t>()> UserLevel;
    std::function<std::vector<std::pair<std::int64_t, std::int64_t>>()> Bets;   // id, money
    std::function<std::vector<PendingPrize>()> Prizes;
    std::function<bool()> IsBattleActive;
    // The current screen and its scripts.
    std::function<std::optional<std::string>()> CurrentScreenName;
    std::function<bool(const std::string& script, const std::string& op)> HasScriptOp;
    std::function<script::Value(const std::string& script, const std::string& op, const script::Values& args)>
        CallScriptOp;
};

class SessionFlow {
public:
    explicit SessionFlow(SessionServices services) : s_(std::move(services)) {}

    // PerformLogOut: the handler runs at the second run of the queued actions after the network
    // logout finished. A failing push logout is logged "LogOut event error: <message>".
    void PerformLogOut(std::function<void()> logout_handler);
    void VKLogin();
    void FacebookLogin();
    void GuestLogin();
    void LaunchSlot(const std::string& slot_name, std::int64_t slot_id);
    std::optional<bool> IsSlotAvailable(double slot_id) const;
    std::optional<std::int64_t> GetBetMoney(double bet_id) const;
    bool ShowPendingPrizes();
    void OnBackPressed();

    // The logout URL of the push server, each value percent-encoded.
    std::string PushLogOutUrl() const;
    void SendPushLogOutEvent();

private:
    void LoginToNetwork();

    SessionServices s_;
};

// GetSpriteOffset: centre of `to` minus centre of `from`; a rectangle is {Left, Top, Width, Height}.
struct LayoutRect {
    double left = 0, top = 0, width = 0, height = 0;
};
std::vector<double> GetSpriteOffset(const LayoutRect& from, const LayoutRect& to);

}  // namespace vellory::screens
