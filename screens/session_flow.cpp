// screens/session_flow.cpp: the session operations (screens/session_flow.h).
#include "screens/session_flow.h"

#include <cmath>
#include <exception>

#include <nlohmann/json.hpp>

#include "online/service_address.h"
#include "platform/log.h"

namespace vellory::screens {

namespace {

// Carries out logins, logout, slot launches and the back key purely by calling the functions in
// s_, so what this code really holds is the order of those calls. Each login picks an engine and
// then shares LoginToNetwork, which requests a screen first and starts the network login two
// updates later. Logout drops the connection and session data before the network logout, whose
// callback tells the push server. Of the services used here only Debug and IsKnownSlot may be
// unset. Several callbacks capture `this`, so the object must outlive them.
constexpr const char* LAST_LOGGED_IN_NETWORK = "LastLoggedInNetwork";
constexpr const char* ACCOUNT_MIGRATION = "AccountMigrationInProgress";

// ExecuteOnNextUpdate twice, both surviving the switch the same operation requested.
void TwoUpdatesLater(const SessionServices& s, std::function<void()> action) {
    // The queue function is copied because the outer action runs after this call has returned. It
    // queues `action` only while it is running itself, which puts `action` one update further on.
    auto queue = s.ExecuteOnNextUpdateSurviving;
    queue([queue, action = std::move(action)] { queue(action); });
}

}  // namespace

void SessionFlow::PerformLogOut(std::function<void()> logout_handler) {
    s_.PostNative("LocalNotifications RemoveAll|Bonus");
    s_.Disconnect();
    s_.ClearStoredMessages();
    for (const char* key : {"GiftsEvent", "PromoActionsShown", "LobbyRoom", "SlotsDescs", "RegisteredForPushNotifications"})
        s_.RemoveAppData(key);
    s_.SetProfileProperty(LAST_LOGGED_IN_NETWORK, std::nullopt);
    // The screen is requested before the network logout finishes; the handler queued later
    // survives this switch.
    s_.RequestScreen("loader");
    s_.SocialLogout([this, logout_handler = std::move(logout_handler)] {
        // A failed push request is only logged, so the referrer is still cleared and the logout
        // handler still gets queued.
        try {
            SendPushLogOutEvent();
        } catch (const std::exception& e) {
            Log("LogOut event error: ", e.what());
        }
        s_.SetProfileProperty("ADXReferrer", std::nullopt);
        TwoUpdatesLater(s_, logout_handler);
    });
}

std::string SessionFlow::PushLogOutUrl() const {
    const std::string environment = s_.Environment();
    // Any environment other than "Live" and "QA" is reported as "dev".
    const char* env = environment == "Live" ? "live" : environment == "QA" ? "qa" : "dev";
    std::string url = s_.PushServerUrl() + "logout?app=vellory&env=" + env;
    if (const std::optional<std::string> uuid = s_.Uuid()) url += "&uid=" + online::PercentEncode(*uuid);
    // Android is tested first, so an Android tablet is "android" even when its platform is "pad".
    // Every other system is "ipad" or "iphone".
    const char* platform = s_.OsType() == "Android" ? "android" : s_.DevicePlatform() == "pad" ? "ipad" : "iphone";
    return url + "&platform=" + platform;
}

void SessionFlow::SendPushLogOutEvent() {
    const std::string url = PushLogOutUrl();
    // Read once, so the request and its answer are either both logged or both left out.
    const bool debug = s_.Debug && s_.Debug();
    if (debug) Log("Unregistering from push notification with url '", url, "'");
    s_.HttpGet(url, [debug](const std::string& answer) {
        if (debug) Log("Push unregistration result '", answer, "'");
    });
}

void SessionFlow::LoginToNetwork() {
    s_.RequestScreen(s_.NeedsDownloadLobby() ? "loader" : "lobby");
    // The login waits for the requested screen switch. On cancel the remembered network is cleared
    // and the player goes to the main menu.
    TwoUpdatesLater(s_, [this] {
        s_.SocialLogin([this] { s_.ConnectToServer(); },
                       [this] {
                           s_.CancelLogin();
                           s_.SetProfileProperty(LAST_LOGGED_IN_NETWORK, std::nullopt);
                           s_.RequestScreen("main_menu");
                       });
    });
}

void SessionFlow::VKLogin() {
    // Guest mode is asked for before SetEngine replaces the engine. The mark is set only when a
    // guest moves to a network; GuestLogin clears it.
    if (s_.IsInGuestMode()) s_.SetProfileProperty(ACCOUNT_MIGRATION, "true");
    s_.SetEngine(SOCIAL_VK);
    LoginToNetwork();
}

void SessionFlow::FacebookLogin() {
    if (s_.IsInGuestMode()) s_.SetProfileProperty(ACCOUNT_MIGRATION, "true");
    s_.SetEngine(SOCIAL_FACEBOOK);
    LoginToNetwork();
}

void SessionFlow::GuestLogin() {
    s_.SetProfileProperty(ACCOUNT_MIGRATION, std::nullopt);
    s_.SetEngine(SOCIAL_GUEST);
    LoginToNetwork();
}

void SessionFlow::LaunchSlot(const std::string& slot_name, std::int64_t slot_id) {
    // A name the slot list refuses gets its refusal (logged, with the alert) before anything goes
    // to the server.
    if (s_.IsKnownSlot && !s_.IsKnownSlot(slot_name)) {
        s_.SetSlotScreen(slot_name, false);
        return;
    }
    s_.RemoveAppData("FreeSpinsGain");
    s_.PopStoredMessages("user.authenticate");
    nlohmann::ordered_json request = {{"event", "slot.init"}, {"slotId", slot_id}};
    // Copied so that the reconnect handler does not depend on this object. On a reconnect the slot
    // screen is opened again with the loading screen skipped, unlike the first launch below.
    auto set_slot_screen = s_.SetSlotScreen;
    s_.SendStoredMessage("slot.init", request.dump(), [set_slot_screen, slot_name] { set_slot_screen(slot_name, true); });
    s_.SetProfileProperty("CurrentSlotId", std::to_string(slot_id));
    s_.SetSlotScreen(slot_name, false);
}

std::optional<bool> SessionFlow::IsSlotAvailable(double slot_id) const {
    for (const SlotAvailability& slot : s_.Slots()) {
        // Entries without an id are passed over, and the first match decides. An empty result
        // means unknown: no such slot, or a slot without a level.
        if (!slot.id || *slot.id != slot_id) continue;
        if (!slot.level) return std::nullopt;
        const std::optional<std::int64_t> user_level = s_.UserLevel();
        // A missing user level counts as 0, so a slot of level 1 is refused and one of level 0
        // passes on to the coming_soon test.
        if (*slot.level > static_cast<double>(user_level.value_or(0))) return false;
        return !slot.coming_soon;
    }
    return std::nullopt;
}

std::optional<std::int64_t> SessionFlow::GetBetMoney(double bet_id) const {
    // Compared as doubles, so an id such as 2.5 matches no bet instead of being cut down to 2.
    for (const auto& [id, money] : s_.Bets())
        if (static_cast<double>(id) == bet_id) return money;
    return std::nullopt;
}

bool SessionFlow::ShowPendingPrizes() {
    const std::optional<std::string> screen = s_.CurrentScreenName();
    if (screen == "loader" || !s_.HasScriptOp("ui_windows", "")) return false;
    // During a battle the level script takes over, if it can; no prize is marked here and the
    // result is false.
    if (s_.IsBattleActive()) {
        if (s_.HasScriptOp("level", "ShowPendingPrizesInBattle")) s_.CallScriptOp("level", "ShowPendingPrizesInBattle", {});
        return false;
    }
    const std::vector<PendingPrize> prizes = s_.Prizes();
    if (prizes.empty()) return false;
    for (const PendingPrize& prize : prizes) {
        // A prize without a mark is skipped. The mark belongs to the session, not to this copied
        // list, and is set before any script runs, so a nested call does not show the prize again.
        if (!prize.shown || *prize.shown) continue;
        *prize.shown = true;
        // Diamonds win over coins: 5 diamonds and 100 coins are shown as kind 2 with value 5.
        const bool diamonds = prize.diamonds > 0;
        const int kind = diamonds ? 2 : 1;
        const std::int64_t value = diamonds ? prize.diamonds : prize.coins;
        if (s_.HasScriptOp("lobby", "OpenPromoActions"))
            s_.CallScriptOp("lobby", "OpenPromoActions", {script::Value(false), script::Value(true)});
        if (s_.HasScriptOp("ui_windows", "ShowWinnerOfBestPlayerWindow"))
            s_.CallScriptOp("ui_windows", "ShowWinnerOfBestPlayerWindow",
                            {script::Value(static_cast<double>(prize.place)), script::Value(static_cast<double>(prize.type)),
                             script::Value(static_cast<double>(kind)), script::Value(static_cast<double>(value)),
                             script::Value(static_cast<double>(prize.id))});
    }
    // True says that the list held prizes, even if all of them had been shown before.
    return true;
}

void SessionFlow::OnBackPressed() {
    // The order is the priority: the first script whose handler returns a truthy value ends the
    // search, and a falsy one passes the key on.
    for (const char* script : {"ui_windows", "level", "lobby", "top_ui"}) {
        if (!s_.HasScriptOp(script, "OnBackPressed")) continue;
        if (s_.CallScriptOp(script, "OnBackPressed", {}).Truthy()) return;
    }
}

// The vertical axis is flipped, since Top grows downwards. From {0, 0, 100, 50} to {200, 100, 100,
// 50} the centres are (50, -25) and (250, -125), which gives {200, -100, 0}.
std::vector<double> GetSpriteOffset(const LayoutRect& from, const LayoutRect& to) {
    auto centre_x = [](const LayoutRect& r) { return r.left + r.width / 2; };
    auto centre_y = [](const LayoutRect& r) { return -r.top - r.height / 2; };
    return {centre_x(to) - centre_x(from), centre_y(to) - centre_y(from), 0};
}

}  // namespace vellory::screens
