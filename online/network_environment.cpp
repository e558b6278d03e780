// online/network_environment.cpp: the network engines' environment over the module.
#include "online/network_environment.h"

#include <charconv>
#include <cmath>
#include <random>

#include "core/application.h"
#include "online/analytics.h"
#include "online/connection.h"
#include "online/social_manager.h"
#include "online/stored_messages.h"
#include "platform/host.h"
#include "script/callback.h"

namespace vellory::online {
namespace {

using script::Value;

// Gives a plain function the shape of a script callback: the arguments are ignored and the result
// is an empty value. An empty function is allowed, so an alert built without an action still gets
// a callback that can be called and does nothing.
script::CallbackPtr Action(std::function<void()> action) {
    return script::Callback::Make([action = std::move(action)](const script::Values&) {
        if (action) action();
        return Value();
    });
}

// Builds 64 hex digits: eight 32-bit words with four bytes each and two digits to a byte. Each
// word is drawn directly from std::random_device, so no seeded generator stands between the device
// and the text.
std::string RandomState() {
    std::random_device device;
    static const char* hex = "0123456789abcdef";
    std::string state;
    for (int i = 0; i < 8; ++i) {
        const std::uint32_t word = device();
        // Bytes go lowest first, but inside a byte the high digit comes first: 0x12345678 is
        // written as "78563412".
        for (int shift = 0; shift < 32; shift += 8) {
            state.push_back(hex[(word >> (shift + 4)) & 15]);
            state.push_back(hex[(word >> shift) & 15]);
        }
    }
    return state;
}

}  // namespace

void ShowLoginErrorAlert(const NetworkEnvironment& env, std::function<void()> on_cancel, const std::string& button_key) {
    // The hook itself may be unset as well as answer false, so both are checked. Running on_cancel
    // at once keeps a caller that continues from the button from waiting for a press that cannot
    // come.
    if (!env.has_ui || !env.has_ui()) {
        if (on_cancel) on_cancel();
        return;
    }
    script::Values lines;
    // Keys are numbered from 1, LOGIN_ERROR_LINE_1 to LOGIN_ERROR_LINE_5, and the order here is
    // the order in the list handed to the dialog.
    for (int i = 1; i <= 5; ++i) lines.push_back(Value(env.localize("LOGIN_ERROR_LINE_" + std::to_string(i))));
    env.call_ui("ShowAlertWindow", {env.error_alert_type(), Value(Action(std::move(on_cancel))), Value(),
                                    Value(env.localize(button_key)), Value::List(std::move(lines))});
}

void ShowConnectionErrorAlert(const NetworkEnvironment& env, std::function<void()> on_close) {
    if (!env.has_ui || !env.has_ui()) {
        if (on_close) on_close();
        return;
    }
    env.call_ui("ShowAlertWindow", {env.error_alert_type(), Value(Action(std::move(on_close))), Value(),
                                    Value(env.localize("CLOSE")), Value::List({Value(env.localize("CONNECTION_ERROR"))})});
}

void ShowReconnectAlert(const NetworkEnvironment& env) {
    if (!env.has_ui || !env.has_ui()) return;
    // The two functions are copied out because the button may be pressed long after this call
    // returns, when the `env` reference may no longer be valid. Each copy is tested before use, as
    // a record may leave either unset.
    auto pop = env.pop_stored_to_auth;
    auto reconnect = env.reconnect;
    env.call_ui("ShowAlertWindow", {env.error_alert_type(), Value(Action([pop, reconnect] {
                                        if (pop) pop();
                                        if (reconnect) reconnect();
                                    })),
                                    Value(), Value(env.localize("RECONNECT")),
                                    Value::List({Value(env.localize("CONNECTION_ERROR"))})});
}

void QuenvarTokenSlot::Obtained() {
    // The handler is taken out and the slot emptied before the call, so a handler that calls Await
    // again keeps its new wait. The explicit null is needed because a moved-from std::function has
    // no specified content. The generation stays as it was, unlike in Await and Clear.
    Handler handler = std::move(handler_);
    handler_ = nullptr;
    if (handler) handler();
}

std::optional<std::int64_t> WholeNumberOf(const script::Value& value) {
    if (value.kind() == script::Value::Kind::Integer) return value.AsInteger();
    if (value.IsNumber()) {
        const double n = value.AsNumber();
        // This must precede the cast, which is undefined for a value outside 64 bits. The range
        // test is written negated so that NaN fails it too, and the upper bound is exclusive
        // because 2^63 itself does not fit. Thus 5.0 gives 5, while 5.5 and 1e19 give none.
        if (!(n >= -0x1p63 && n < 0x1p63) || n != std::trunc(n)) return std::nullopt;
        return static_cast<std::int64_t>(n);
    }
    if (value.IsText()) {
        // The whole text, digits with an optional minus: no blanks, no tail, no fraction.
        const std::string& text = value.AsText();
        std::int64_t n = 0;
        const char* end = text.data() + text.size();
        // Success needs all three tests below: "42" ends exactly at `end`, "42a" stops early, and
        // a number too large for 64 bits sets `error`. A leading plus is refused by from_chars.
        const auto [stop, error] = std::from_chars(text.data(), end, n);
        if (error == std::errc() && stop == end && !text.empty()) return n;
    }
    return std::nullopt;
}

// The lambdas keep references to `online` and its application, so both must outlive the record and
// its copies. Component pointers are read at each call, not here, so the record can be made before
// the components exist. `views`, `facebook` and `token_slot` keep their null defaults.
NetworkEnvironment NetworkEnvironmentOf(Online& online) {
    Application& app = online.app;
    NetworkEnvironment env;
    env.os_type = [&app] {
        // A missing or non-text value reads as an empty string, so callers compare text and need
        // no separate case.
        const Value os = app.app_data().Get(OS_TYPE);
        return os.IsText() ? os.AsText() : std::string();
    };
    env.profile = [&app](const std::string& key) { return app.config().GetProfileProperty(key); };
    env.set_profile = [&app](const std::string& key, std::optional<std::string> value) {
        app.config().SetProfileProperty(key, std::move(value));
    };
    env.dev_login_id = [&app] { return app.config().GetGameProperty("VK_LOGIN_ID"); };
    env.dev_login_token = [&app] { return app.config().GetGameProperty("VK_LOGIN_TOKEN"); };
    env.post_native_command = [&app](const std::string& command) { app.host().native().PostNativeCommand(command); };
    env.log_login = [&online](const std::string& event, const std::string& network) {
        if (online.analytics) online.analytics->LogFlurryEvent(event, {{"NetworkName", network}});
    };
    env.delay = [&app](double seconds, std::function<void()> action) -> std::function<void()> {
        // Without a game or its main timer the action is dropped and never runs. The returned
        // function is still callable, so the caller can stop a delay without knowing whether it
        // started.
        if (!app.shell().HasGame() || !app.shell().game().main_timer) return [] {};
        TimerActionPtr timed = app.shell().game().main_timer->DelayedAction(seconds, Action(std::move(action)));
        // A weak pointer keeps the stop function from prolonging the action's life. Calling it
        // after the action has gone or has been stopped does nothing.
        std::weak_ptr<TimerAction> weak = timed;
        return [weak] {
            if (auto a = weak.lock(); a && !a->IsStopped()) a->Stop();
        };
    };
    env.next_update = [&app](std::function<void()> action) { app.shell().ExecuteOnNextUpdate(Action(std::move(action)), true); };
    env.get = [&app](const std::string& url, platform::HttpHandler handler) { app.host().http().Get(url, std::move(handler)); };
    // False while there is no social manager; the alerts then take their path without a dialog
    // instead of losing the call in `call_ui`.
    env.has_ui = [&online] { return online.social && online.social->hooks().HasUiWindows(); };
    env.call_ui = [&online](const std::string& op, const script::Values& args) {
        if (online.social) online.social->hooks().CallUiWindows(op, args);
    };
    env.error_alert_type = [&app] { return app.engine().GetGlobal("ALERT_TYPE_ERROR"); };
    env.localize = [&app](const std::string& key) { return app.localization().GetLocalizedString(key); };
    env.clear_stored_messages = [&online] {
        if (online.connection) online.connection->ClearStoredMessages();
    };
    env.pop_stored_to_auth = [&online] {
        if (online.connection) online.connection->PopStoredMessages(AUTH_MESSAGE);
    };
    env.reconnect = [&online] {
        if (online.connection) online.connection->Reconnect();
    };
    env.connect_to_server = [&online] {
        if (online.connection) online.connection->ConnectToServer();
    };
    env.set_screen = [&app](const std::string& screen) { app.shell().SetCurrentScreen(screen, false, Value()); };
    // With no connection to ask, the live port stands in, so the result is usable at any time.
    env.vorn_port = [&online] { return online.connection ? online.connection->GetVornPort() : std::string(VORN_LIVE_PORT); };
    env.report_invited = [&online](const std::string& key, const std::vector<std::string>& ids) {
        if (online.connection) online.connection->ReportFriendsInvited(key, ids);
    };
    env.now = [&app] {
        return app.shell().HasGame() && app.shell().game().main_timer ? app.shell().game().main_timer->GetTime() : 0.0;
    };
    env.random_state = RandomState;
    env.device_class = [&app] { return app.shell().device().GetPlatform(); };
    env.await_url_token = [&app](std::function<void(const std::string&)> on_token) {
        app.activation().AwaitFacebookUrlToken(std::move(on_token));
    };
    env.cancel_url_token = [&app] { app.activation().CancelFacebookUrlToken(); };
    return env;
}

}  // namespace vellory::online
