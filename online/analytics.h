// online/analytics.h: analytics events. This platform has no analytics service: events are built
// and, under DEBUG, logged, and handed to a service that is not supported. Other half:
// online/analytics.cpp; Lua globals LogFlurryEvent and InitFlurry (BindAnalytics).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "online/online.h"

namespace vellory::script { class Binder; }

namespace vellory::online {

// Event parameters, keys and values as text, in the order given.
using FlurryParams = std::vector<std::pair<std::string, std::string>>;

// The outside analytics service. The default is the null service: never supported.
class AnalyticsService {
public:
    virtual ~AnalyticsService() = default;
    virtual bool IsSupported() const { return false; }
    virtual void StartSession(const std::string& application_key) { (void)application_key; }
    virtual void LogEvent(const std::string& event, const FlurryParams& params) {
        (void)event;
        (void)params;
    }
};

class Analytics {
public:
    struct Settings {
        std::string ios_key;       // application keys of the build; none on this platform
        std::string android_key;
        // GetVornPort of the connection; "Live" when unset.
        std::function<std::string()> vorn_port;
        // Application data OS_TYPE; read from the application when unset.
        std::function<std::string()> os_type;
    };

    // Sets online.analytics. Without a service, the null service.
    explicit Analytics(Online& online, std::unique_ptr<AnalyticsService> service = nullptr,
                       Settings settings = {});
    virtual ~Analytics();
    Analytics(const Analytics&) = delete;
    Analytics& operator=(const Analytics&) = delete;

    // LogFlurryEvent. With add_social_network_info: `NetworkName` is set in `params` (the social
    // manager's network name, "" without a manager) and the name gets "guest_" or "auth_" in
    // front. Under DEBUG logs "LogFlurryEvent ***<name>*** with params *** / k = v***". Sent only
    // once InitFlurry found the service supported.
    virtual void LogFlurryEvent(std::string_view event, FlurryParams& params, bool add_social_network_info);
    void LogFlurryEvent(std::string_view event, FlurryParams&& params = {}, bool add_social_network_info = false) {
        LogFlurryEvent(event, params, add_social_network_info);
    }

    // InitFlurry: decides once whether events reach the service and starts its session.
    void InitFlurry();
    // Unset until InitFlurry.
    std::optional<bool> is_supported() const { return is_supported_; }

    AnalyticsService& service() { return *service_; }

private:
    Online& online_;
    std::unique_ptr<AnalyticsService> service_;
    Settings settings_;
    std::optional<bool> is_supported_;
};

// LogFlurryEvent (event, params, add_social_network_info) and InitFlurry as globals, over
// online.analytics (which must be set).
void BindAnalytics(script::Binder& bind, Online& online);

}  // namespace vellory::online
