// online/guest_engine.cpp: the guest engine. Interface: online/guest_engine.h.
#include "online/guest_engine.h"

#include <random>

#include "core/application.h"
#include "core/settings/application_data.h"
#include "online/connection.h"
#include "platform/error.h"
#include "platform/host.h"
#include "platform/secure_storage.h"
#include "script/engine.h"

namespace vellory::online {
namespace {

// Lets a player in without a social network, and supplies what an engine falls back on when it
// lacks an optional operation. Login succeeds at once; LoadUserInfo then picks the login id that
// GetUserId and FillAuthMessage hand out, so it has to run before the id is sent. Where the device
// names no id, FallbackDeviceId makes one and keeps it in secure storage. GuestEnvironmentOf
// connects these choices to the application through functions, which are read anew at each call.
constexpr const char* kFixedLoginId = "WnwnbScqrUi";

// Builds 32 hex digits, 128 random bits, each drawn from the system's random device; a draw of 10
// gives 'a'. Both bounds of the distribution are included, which matches the 16 characters of
// kHex.
std::string RandomId() {
    std::random_device entropy;
    std::uniform_int_distribution<int> digit(0, 15);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 32; ++i) id += kHex[digit(entropy)];
    return id;
}

// Searches for the name anywhere in the text, so "Windows 10" matches. Empty text matches nothing
// and counts as a device with a uuid.
bool IsDesktopLike(const std::string& os) {
    for (const char* name : {"Windows", "Mac OS X", "TabletOS"})
        if (os.find(name) != std::string::npos) return true;
    return false;
}

class GuestEngine final : public SocialEngine {
public:
    explicit GuestEngine(GuestEnvironment environment) : env_(std::move(environment)) {}

    bool Has(Optional) const override { return false; }

    // A guest login can't fail, so the cancel handler is unused. The migration flag is cleared
    // first, before on_login can act on the new login.
    void Login(Handler on_login, Handler /*on_cancel*/) override {
        if (env_.clear_migration_flag) env_.clear_migration_flag();
        is_logged_in_ = true;
        if (on_login) on_login();
    }
    // The login id stays after a logout; the next LoadUserInfo chooses it again.
    void Logout(Handler handler) override {
        is_logged_in_ = false;
        if (handler) handler();
    }
    bool IsLoggedIn() const override { return is_logged_in_; }

    void LoadUserInfo(Handler handler) override {
        // Checked before the id is chosen, so a call without a handler changes nothing.
        if (!handler) Fail("LoadUserInfo of the guest engine needs a handler");
        // Set before the handler runs, as the handler may go straight on to FillAuthMessage.
        user_id_ = ChooseLoginId();
        handler();
    }
    const UserInfo* GetUserInfo() const override { return nullptr; }
    std::optional<std::string> GetUserId() const override { return user_id_; }
    std::string GetFirstName() const override { return Localize("GUEST_FIRST_NAME"); }
    std::string GetLastName() const override { return Localize("GUEST_LAST_NAME"); }
    std::string GetPhoto() const override { return ""; }
    std::vector<SocialFriend> GetFriends() const override { return {}; }
    std::string GetNetworkName() const override { return "GUEST"; }
    bool HasInviteFriendsWindow() const override { return false; }

    void FillAuthMessage(nlohmann::ordered_json& message) override {
        message["network"] = "GUEST";
        // Before LoadUserInfo the key is still written, with a JSON null.
        message["loginId"] = user_id_ ? nlohmann::ordered_json(*user_id_) : nlohmann::ordered_json();
    }

private:
    // Desktop-like systems use the GUEST_LOGIN_ID setting and others the uuid; neither stands in
    // for the other. On "Windows 10" without the setting, the fallback is used even if a uuid
    // exists.
    std::string ChooseLoginId() const {
        const std::string os = env_.os_type ? env_.os_type() : "";
        std::optional<std::string> id = IsDesktopLike(os) ? (env_.guest_login_id ? env_.guest_login_id() : std::nullopt)
                                                          : (env_.uuid ? env_.uuid() : std::nullopt);
        // An empty id counts as none. GuestEnvironmentOf sets fallback_id, so the constant serves
        // only an environment that leaves it out.
        if (id && !id->empty()) return *id;
        // A fixed constant here would put every such device on one shared guest account.
        return env_.fallback_id ? env_.fallback_id() : kFixedLoginId;
    }
    std::string Localize(const std::string& key) const { return env_.localize ? env_.localize(key) : key; }

    GuestEnvironment env_;
    // Empty until the first LoadUserInfo.
    std::optional<std::string> user_id_;
    bool is_logged_in_ = false;
};

}  // namespace

// These base versions serve any engine that doesn't override the operation, so callers ask Has
// first. GetNetworkName is virtual, and the error therefore names the actual engine.
void SocialEngine::CancelLogin() { Fail("Social engine '%s' has no operation '%s'", GetNetworkName().c_str(), "CancelLogin"); }
void SocialEngine::OnActivate() { Fail("Social engine '%s' has no operation '%s'", GetNetworkName().c_str(), "OnActivate"); }
std::optional<int> SocialEngine::GetUserGender() const {
    Fail("Social engine '%s' has no operation '%s'", GetNetworkName().c_str(), "GetUserGender");
}
void SocialEngine::ShowInviteFriendsWindow() {
    Fail("Social engine '%s' has no operation '%s'", GetNetworkName().c_str(), "ShowInviteFriendsWindow");
}
void SocialEngine::InviteFriends(const std::vector<std::string>&, Handler, Handler) {
    Fail("Social engine '%s' has no operation '%s'", GetNetworkName().c_str(), "InviteFriends");
}
void SocialEngine::ShareChips(const SharePost&, Handler, Handler) {
    Fail("Social engine '%s' has no operation '%s'", GetNetworkName().c_str(), "ShareChips");
}

std::string FallbackDeviceId(platform::SecureStorage& storage) {
    // An empty stored value is treated as missing and replaced by a new id.
    if (auto stored = storage.Get(DEVICE_ID_SECRET_KEY); stored && !stored->empty()) return *stored;
    std::string id = RandomId();
    // An id that is not kept would put the player on a new guest account at every start.
    try {
        // Stored before it is returned. If storing fails, the caller gets an error and never sees
        // an id that would be lost.
        storage.Set(DEVICE_ID_SECRET_KEY, id);
    } catch (const std::exception& e) {
        Fail("The device id can't be kept: %s", e.what());
    }
    return id;
}

// The functions hold a reference to the application, which must outlive any engine made with this
// environment.
GuestEnvironment GuestEnvironmentOf(Online& online) {
    Application& app = online.app;
    GuestEnvironment env;
    env.os_type = [&app] {
        script::Value os = app.app_data().Get(OS_TYPE);
        return os.IsText() ? os.AsText() : std::string();
    };
    env.guest_login_id = [&app]() -> std::optional<std::string> {
        // A global that isn't text counts as not set, which sends ChooseLoginId to the fallback.
        script::Value id = app.engine().GetGlobal("GUEST_LOGIN_ID");
        if (id.IsText()) return id.AsText();
        return std::nullopt;
    };
    env.uuid = [&app] { return app.host().properties().Get("UUID"); };
    env.fallback_id = [&app] { return FallbackDeviceId(app.host().secrets()); };
    env.clear_migration_flag = [&app] { app.config().SetProfileProperty("AccountMigrationInProgress", std::nullopt); };
    env.localize = [&app](const std::string& key) { return app.localization().GetLocalizedString(key); };
    return env;
}

std::shared_ptr<SocialEngine> CreateSocialGuestEngine(GuestEnvironment environment) {
    return std::make_shared<GuestEngine>(std::move(environment));
}

std::shared_ptr<SocialEngine> CreateSocialGuestEngine(Online& online) {
    return CreateSocialGuestEngine(GuestEnvironmentOf(online));
}

}  // namespace vellory::online
