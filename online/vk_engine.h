// online/vk_engine.h: the VK engine: login in the embedded web view (implicit grant with a
// `state` of its own), the game's login token from the native part, requests to the VK web API
// with bounded relogins, shares on the wall and invitations. Other half: online/vk_engine.cpp.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "online/social_engine.h"
#include "platform/http/http.h"
#include "platform/webview/web_view.h"
#include "script/value.h"

namespace vellory::online {

struct Online;

inline constexpr const char* QUENVAR_TOKEN_ATTRIBUTE = "QuenvarLoginToken";
inline constexpr const char* VK_LOGIN_ID_ATTRIBUTE = "VkLoginId";
inline constexpr const char* VK_LOGIN_TOKEN_ATTRIBUTE = "VkLoginToken";

// The one waiting handler of the game's login token ("GetQuenvarToken#" answered by the global
// OnQuenvarTokenObtained). A second wait replaces the first.
class QuenvarTokenSlot {
public:
    using Handler = std::function<void()>;
    void Await(Handler handler) { handler_ = std::move(handler); ++generation_; }
    // Stores nothing itself; runs and clears the waiting handler.
    void Obtained();
    void Clear() { handler_ = nullptr; ++generation_; }
    bool waiting() const { return static_cast<bool>(handler_); }
    int generation() const { return generation_; }

private:
    Handler handler_;
    int generation_ = 0;
};

// Deployment settings of the VK engine.
struct VkSettings {
    std::string oauth_host = "oauth.vk.invalid";
    std::string site_host = "vk.invalid";
    std::string mobile_host = "m.vk.invalid";
    std::string api_base = "https://api.vk.invalid";   // the API host over https
    std::string client_id = "1000001";
    std::string community_id = "1000002";
    std::string share_app_live = "1000003", share_app_qa = "1000004", share_app_dev = "1000005";
    std::string development_photo = "https://vk.invalid/images/camera_a.gif";
    double token_timeout = 30;   // seconds of the main timer the native part has to answer
    int max_relogins = 2;        // per request
};

// What the engine reads and calls in the rest of the system. VkEnvironmentOf fills it from the
// module; tests give their own.
struct VkEnvironment {
    VkSettings settings;
    platform::WebViewFactory* views = nullptr;   // null: no web view on this machine
    QuenvarTokenSlot* token_slot = nullptr;
    std::function<std::string()> os_type;
    std::function<std::optional<std::string>(const std::string& key)> profile;
    std::function<void(const std::string& key, std::optional<std::string> value)> set_profile;
    // The development settings VK_LOGIN_ID and VK_LOGIN_TOKEN (Windows only).
    std::function<std::optional<std::string>()> dev_login_id, dev_login_token;
    std::function<void(const std::string& command)> post_native_command;
    std::function<void(const std::string& event, const std::string& network)> log_login;
    // A main-timer delay; the returned function stops it.
    std::function<std::function<void()>(double seconds, std::function<void()> action)> delay;
    // Runs on the next update, also across a screen switch.
    std::function<void(std::function<void()> action)> next_update;
    std::function<void(const std::string& url, platform::HttpHandler handler)> get;
    std::function<bool()> has_ui;
    std::function<void(const std::string& op, const script::Values& args)> call_ui;
    std::function<script::Value()> error_alert_type;   // ALERT_TYPE_ERROR
    std::function<std::string(const std::string& key)> localize;
    std::function<void()> clear_stored_messages, pop_stored_to_auth, reconnect, connect_to_server;
    std::function<void(const std::string& screen)> set_screen;
    std::function<std::string()> vorn_port;
    std::function<void(const std::string& key, const std::vector<std::string>& ids)> report_invited;
    std::function<double()> now;             // the main timer's time, seeds the invitation key
    std::function<std::string()> random_state;   // the login's `state`
};
VkEnvironment VkEnvironmentOf(Online& online, platform::WebViewFactory* views, QuenvarTokenSlot* slot);

std::shared_ptr<SocialEngine> CreateSocialVKEngine(VkEnvironment environment);

// FindAttribute: the first attribute of the first node named `name` that has one, depth first.
std::optional<std::string> FindAttribute(const platform::Node& node, const std::string& name);

}  // namespace vellory::online
