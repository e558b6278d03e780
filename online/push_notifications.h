// online/push_notifications.h: registration with the platform's push centre and the device-token
// report to the push server. Other half: online/push_notifications.cpp; Lua global
// GetPushNotificationsManager (BindPushNotifications).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "online/online.h"
#include "platform/http/http.h"
#include "platform/push/push_center.h"

namespace vellory::script { class Binder; }

namespace vellory::online {

// What the manager reads and calls in the rest of the system. PushEnvironmentOf fills it from the
// module; tests give their own.
struct PushEnvironment {
    platform::PushCenterFactory* centers = nullptr;   // null: no centre
    std::function<std::string()> os_type;
    std::function<std::optional<std::string>(const std::string& name)> property;
    std::function<void(const std::string& name, const std::string& value)> set_property;
    std::function<std::string()> device_class;   // "phone" or "pad"
    std::function<std::string()> locale;
    std::function<std::string()> user_id;        // the game user id
    std::function<std::string()> network;
    std::function<std::string()> vorn_port;      // "Live", "QA", "Dev"
    // REGISTERED_FOR_PUSH_NOTIFICATIONS.
    std::function<bool()> registered;
    std::function<void(bool)> set_registered;
    std::function<std::string()> server_url;     // PUSH_NOTIFICATIONS_SERVER_URL
    std::function<void(const std::string& url, platform::HttpHandler handler)> get;
    std::function<void(const std::string& command)> post_native_command;
    std::function<std::string(const std::string& key)> localize;
    // Loopback push servers are taken only here.
    std::function<bool()> development;
};
PushEnvironment PushEnvironmentOf(Online& online, platform::PushCenterFactory* centers);

class PushNotificationsManager {
public:
    explicit PushNotificationsManager(PushEnvironment environment);
    ~PushNotificationsManager();
    PushNotificationsManager(const PushNotificationsManager&) = delete;
    PushNotificationsManager& operator=(const PushNotificationsManager&) = delete;

    const std::optional<std::string>& GetCenterName() const { return center_name_; }
    // One registration per login: nothing while the registered flag is set.
    void RegisterForPushNotifications();

    // The token report for a device token: the server address followed by the query, each
    // value percent-encoded.
    std::string TokenReportUrl(const std::string& token) const;

private:
    void OnRegistered(bool ok, const std::string& status, const std::string& token);
    void OnNotification(const std::string& text);

    PushEnvironment env_;
    platform::PushCenterPtr center_;
    std::optional<std::string> center_name_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// GetPushNotificationsManager: a table of GetCenterName and RegisterForPushNotifications.
void BindPushNotifications(script::Binder& bind, std::function<PushNotificationsManager&()> manager);

}  // namespace vellory::online
