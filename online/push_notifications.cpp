// online/push_notifications.cpp: centre choice, registration, token report, incoming pushes.
#include "online/push_notifications.h"

#include <nlohmann/json.hpp>

#include "core/application.h"
#include "online/connection.h"
#include "online/service_address.h"
#include "online/session_data.h"
#include "online/social_manager.h"
#include "platform/error.h"
#include "platform/host.h"
#include "platform/log.h"
#include "platform/native/local_notifications.h"
#include "script/binder.h"

namespace vellory::online {
namespace {

using script::Value;

// Connects the game to the platform's push service: it picks a centre by operating system,
// registers the device, reports the device token to the push server and handles incoming pushes.
// The constructor keeps the first centre from CenterNamesFor that can be created.
// RegisterForPushNotifications starts a registration whose answer reaches OnRegistered, which
// checks the server address and then sends the URL built by TokenReportUrl. The registered flag in
// the application data ties these steps together. The outside world is reached through
// PushEnvironment, and scripts get one shared read-only table.
std::vector<std::string> CenterNamesFor(const std::string& os, const std::optional<std::string>& manufacturer) {
    if (os.find("iOS") != std::string::npos) return {"IOSCenter"};
    if (os == "Android") {
        // The order is the order of preference: the constructor tries "AmazonCenter" only after
        // "GoogleCenter" could not be created.
        if (manufacturer == "Amazon") return {"GoogleCenter", "AmazonCenter"};
        return {"GoogleCenter"};
    }
    return {};
}

}  // namespace

// The lambdas hold references to `online` and its application, so both must outlive the
// environment. Each looks its value up when called, so a login or a changed port shows without
// building a new environment.
PushEnvironment PushEnvironmentOf(Online& online, platform::PushCenterFactory* centers) {
    Application& app = online.app;
    PushEnvironment env;
    env.centers = centers;
    env.os_type = [&app] {
        const Value os = app.app_data().Get(OS_TYPE);
        return os.IsText() ? os.AsText() : std::string();
    };
    env.property = [&app](const std::string& name) { return app.host().properties().Get(name); };
    env.set_property = [&app](const std::string& name, const std::string& value) {
        app.host().properties().Set(name, value);
    };
    env.device_class = [&app] { return app.shell().device().GetPlatform(); };
    env.locale = [&app] { return app.localization().GetCurrentLocale(); };
    // `session`, `social` and `connection` are tested at each call because they may be null; the
    // user id is then "0", the network empty and the port the live one.
    env.user_id = [&online] { return online.session ? std::to_string(online.session->GetUserId()) : std::string("0"); };
    env.network = [&online] { return online.social ? online.social->GetNetworkName() : std::string(); };
    env.vorn_port = [&online] { return online.connection ? online.connection->GetVornPort() : std::string(VORN_LIVE_PORT); };
    env.registered = [&app] { return app.app_data().Get(REGISTERED_FOR_PUSH_NOTIFICATIONS).Truthy(); };
    env.set_registered = [&app](bool on) {
        // Off is stored as an empty value, not as false; `registered` reads both as not
        // registered.
        app.app_data().Set(REGISTERED_FOR_PUSH_NOTIFICATIONS, on ? Value(true) : Value());
    };
    env.server_url = [&app] {
        const Value url = app.app_data().Get(PUSH_NOTIFICATIONS_SERVER_URL);
        return url.IsText() ? url.AsText() : std::string();
    };
    // The report's ids go to a known push server only, on every hop of its redirects too.
    env.get = [&app, &online](const std::string& url, platform::HttpHandler handler) {
        // Taken once when the request starts and copied into the check, so every redirect of one
        // report is judged by the same environment.
        const bool development = online.connection && online.connection->GetVornPort() == VORN_DEV_PORT;
        app.host().http().Get(url, std::move(handler), [development](const std::string& next) {
            return IsAllowedServiceUrl(next, PUSH_SERVER_HOSTS, development);
        });
    };
    env.post_native_command = [&app](const std::string& command) { app.host().native().PostNativeCommand(command); };
    env.localize = [&app](const std::string& key) { return app.localization().GetLocalizedString(key); };
    env.development = [&online] { return online.connection && online.connection->GetVornPort() == VORN_DEV_PORT; };
    return env;
}

PushNotificationsManager::PushNotificationsManager(PushEnvironment environment) : env_(std::move(environment)) {
    // Without a factory `center_` stays empty, and RegisterForPushNotifications returns at once.
    if (!env_.centers) return;
    for (const std::string& name : CenterNamesFor(env_.os_type(), env_.property("Manufacturer"))) {
        Log("Creating push notifications center " + name);
        try {
            platform::PushCenterPtr center = env_.centers->Create(name);
            // A null centre takes the same road as a thrown error: it is logged and the next name
            // is tried.
            if (!center) Fail("no center");
            // The handler may outlive the manager. It holds a weak pointer, which expires with
            // `alive_`, so a late push does not reach a destroyed object.
            std::weak_ptr<bool> alive = alive_;
            center->SetNotificationHandler([this, alive](const std::string& text) {
                if (!alive.expired()) OnNotification(text);
            });
            // Stored only after the handler is set, so a centre that fails halfway is not kept.
            center_ = std::move(center);
            center_name_ = name;
            return;
        } catch (const std::exception& e) {
            Log("Can't create push notifications center " + name + ", error " + e.what());
        }
    }
}

PushNotificationsManager::~PushNotificationsManager() {
    *alive_ = false;
    if (center_) center_->SetNotificationHandler(nullptr);
}

void PushNotificationsManager::RegisterForPushNotifications() {
    if (!center_ || env_.registered()) return;
    // Set before the request goes out: a second call while the answer is pending does nothing, and
    // OnRegistered takes a cleared flag as a logout. A failure clears it again, so a later call
    // can retry.
    env_.set_registered(true);
    std::map<std::string, std::string> properties;
    if (center_name_ == "IOSCenter") properties["Types"] = "Badge Sound Alert";
    std::weak_ptr<bool> alive = alive_;
    center_->Register(properties, [this, alive](bool ok, const std::string& status, const std::string& token) {
        if (!alive.expired()) OnRegistered(ok, status, token);
    });
}

std::string PushNotificationsManager::TokenReportUrl(const std::string& token) const {
    const std::string port = env_.vorn_port();
    const std::string environment = port == "Live" ? "live" : port == "QA" ? "qa" : "dev";
    std::string platform = "iphone";
    // On Android the centre in use decides, so an Amazon device served by "GoogleCenter" reports
    // "android". Elsewhere the device class decides, and anything but "pad" stays "iphone".
    if (env_.os_type() == "Android")
        platform = center_name_ == "AmazonCenter" ? "amazon" : "android";
    else if (env_.device_class() == "pad")
        platform = "ipad";
    // No separator is added, so the stored server address must bring its own closing slash.
    std::string url = env_.server_url() + "online?app=vellory";
    auto add = [&url](const char* key, const std::string& value) {
        url += std::string("&") + key + "=" + PercentEncode(value);
    };
    add("token", token);
    // The language part alone: "en_US" gives "en".
    add("locale", env_.locale().substr(0, 2));
    add("userid", env_.user_id());
    add("network", env_.network());
    add("env", environment);
    if (std::optional<std::string> uuid = env_.property("UUID")) add("uid", *uuid);
    add("platform", platform);
    return url;
}

void PushNotificationsManager::OnRegistered(bool ok, const std::string& status, const std::string& token) {
    if (!ok) {
        Log("Push registration failed, status " + status);
        env_.set_registered(false);
        return;
    }
    if (!env_.registered()) return;   // a logout during the registration
    const std::string base = env_.server_url();
    // `development` is tested before the call because calling an empty std::function throws; an
    // environment without it counts as not development.
    if (!IsAllowedServiceUrl(base, PUSH_SERVER_HOSTS, env_.development && env_.development())) {
        // The device token and ids go nowhere but to a known push server.
        Log("Push server address refused, no token report");
        return;
    }
    env_.get(TokenReportUrl(token), [](const platform::HttpResponse&) {});
}

void PushNotificationsManager::OnNotification(const std::string& text) {
    if (center_name_ != "IOSCenter") return;
    // With exceptions turned off, malformed text gives a discarded value, which is not an object,
    // so the alert is skipped.
    const nlohmann::json push = nlohmann::json::parse(text, nullptr, false);
    if (push.is_object()) {
        // A missing or non-numeric mark counts as 0, and no alert is shown for a push that came in
        // the background.
        const nlohmann::json active = push.value("received_while_active", nlohmann::json(0));
        const bool in_front = active.is_number() ? active.get<double>() != 0 : false;
        const nlohmann::json aps = push.value("aps", nlohmann::json());
        if (in_front && aps.is_object() && aps.contains("alert") && aps["alert"].is_string())
            env_.post_native_command("ShowSystemAlert push_alert|" +
                                     platform::native::EscapeCommandField(aps["alert"].get<std::string>()) + "| |" +
                                     platform::native::EscapeCommandField(env_.localize("CLOSE")));
    }
    // Runs for unreadable pushes too: the badge is reset whatever the text holds.
    env_.set_property("ApplicationIconBadgeNumber", "0");
}

void BindPushNotifications(script::Binder& bind, std::function<PushNotificationsManager&()> manager) {
    script::Binder ops = script::Binder::NewTable(bind.engine());
    // The manager is fetched at each call, so the table holds no reference to a particular one.
    ops.Function("GetCenterName", [manager] { return manager().GetCenterName(); })
        .Function("RegisterForPushNotifications", [manager] { manager().RegisterForPushNotifications(); });
    // One table every script shares: a view, so that no pack can replace what another calls.
    const Value table = script::ReadOnlyView(bind.engine(), ops.TableValue(), "GetPushNotificationsManager");
    bind.Global("GetPushNotificationsManager", [table, manager] {
        manager();
        return table;
    });
}

}  // namespace vellory::online
