// online/network_environment.h: what the network engines (VK, Facebook) read and call in the
// rest of the system, in one record. NetworkEnvironmentOf fills it from the module; tests give
// their own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/http.h"
#include "script/value.h"

namespace vellory::platform {
class WebViewFactory;
class FacebookSessionFactory;
}  // namespace vellory::platform

namespace vellory::online {

struct Online;

// The one waiting handler of the game's login token ("GetQuenvarToken#" answered by the global
// OnQuenvarTokenObtained). A second wait replaces the first.
class QuenvarTokenSlot {
public:
    using Handler = std::function<void()>;
    void Await(Handler handler) {
        handler_ = std::move(handler);
        ++generation_;
    }
    // Runs and clears the waiting handler.
    void Obtained();
    void Clear() {
        handler_ = nullptr;
        ++generation_;
    }
    bool waiting() const { return static_cast<bool>(handler_); }
    int generation() const { return generation_; }

private:
    Handler handler_;
    int generation_ = 0;
};

struct NetworkEnvironment {
    platform::WebViewFactory* views = nullptr;                   // null: no web view on this machine
    platform::FacebookSessionFactory* facebook = nullptr;        // null: no Facebook session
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
    std::function<std::string()> device_class;   // "phone" or "pad"
    // A Facebook token that an opening address brings, while the login waits (once).
    std::function<void(std::function<void(const std::string& token)> on_token)> await_url_token;
    std::function<void()> cancel_url_token;
};
NetworkEnvironment NetworkEnvironmentOf(Online& online);

// A share's place or id as the post info carries it: a whole number or its text; none otherwise
// (a real past 64 bits included).
std::optional<std::int64_t> WholeNumberOf(const script::Value& value);

// The engines' alerts. Without the dialog script each runs its button's action at once, but the
// reconnect alert, which then shows nothing.
// The error alert of a failed login: five "LOGIN_ERROR_LINE_" lines, one button labelled with the
// localized `button_key` that runs on_cancel.
void ShowLoginErrorAlert(const NetworkEnvironment& env, std::function<void()> on_cancel, const std::string& button_key);
// "CONNECTION_ERROR" with a "CLOSE" button that runs on_close.
void ShowConnectionErrorAlert(const NetworkEnvironment& env, std::function<void()> on_close);
// "CONNECTION_ERROR" with a "RECONNECT" button: the stored requests back to the login, reconnect.
void ShowReconnectAlert(const NetworkEnvironment& env);

}  // namespace vellory::online
