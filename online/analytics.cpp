// online/analytics.cpp: analytics events over the null service. Interface: online/analytics.h.
#include "online/analytics.h"

#include "core/application.h"
#include "core/settings/application_data.h"
#include "core/helpers/utilities.h"
#include "online/connection.h"
#include "online/social_manager.h"
#include "platform/log.h"
#include "script/binder.h"

namespace vellory::online {

// Registers itself by plain pointer, so Online doesn't own it. The service is never null
// afterwards, which lets the other methods call it unchecked.
Analytics::Analytics(Online& online, std::unique_ptr<AnalyticsService> service, Settings settings)
    : online_(online),
      service_(service ? std::move(service) : std::make_unique<AnalyticsService>()),
      settings_(std::move(settings)) {
    online_.analytics = this;
}

Analytics::~Analytics() {
    // If a later instance has taken the place, its registration is left alone.
    if (online_.analytics == this) online_.analytics = nullptr;
}

// Changes the caller's list in place when the network name is added; the event name is changed
// only in a local copy.
void Analytics::LogFlurryEvent(std::string_view event, FlurryParams& params, bool add_social_network_info) {
    std::string name(event);
    if (add_social_network_info) {
        const std::string network = online_.social ? online_.social->GetNetworkName() : "";
        bool set = false;
        // The list may hold a key more than once, so each NetworkName entry is overwritten, and
        // one is appended only if there was none.
        for (auto& [key, value] : params)
            if (key == "NetworkName") {
                value = network;
                set = true;
            }
        if (!set) params.emplace_back("NetworkName", network);
        // Without a social manager the prefix is "auth_": "Start" becomes "auth_Start", and
        // "guest_Start" only in guest mode.
        name = (online_.social && online_.social->IsInGuestMode() ? "guest_" : "auth_") + name;
    }
    if (platform::DebugLogging()) {
        std::string line = "LogFlurryEvent ***" + name + "*** with params ***";
        for (const auto& [key, value] : params) line += " / " + key + " = " + value;
        line += "***";
        Log(line);
    }
    // An unset value counts as unsupported, so events logged before InitFlurry reach the log at
    // most and aren't kept for later.
    if (is_supported_.value_or(false)) service_->LogEvent(name, params);
}

// The service's own answer comes first, and a port other than the live one then overrides it.
void Analytics::InitFlurry() {
    is_supported_ = service_->IsSupported();
    std::string port = VORN_LIVE_PORT;
    // The setting wins over the connection. With neither, the port stays at the live value and
    // doesn't switch analytics off.
    if (settings_.vorn_port)
        port = settings_.vorn_port();
    else if (online_.connection)
        port = online_.connection->GetVornPort();
    if (port != VORN_LIVE_PORT) {
        Log("Flurry analytics disabled, not live connection");
        is_supported_ = false;
    }
    if (!*is_supported_) return;
    std::string os;
    if (settings_.os_type) {
        os = settings_.os_type();
    } else {
        script::Value value = online_.app.app_data().Get(OS_TYPE);
        if (value.IsText()) os = value.AsText();
    }
    // An OS other than these two, or one that isn't known, has no key, so no session is started.
    const std::string key = os == "iOS" ? settings_.ios_key : os == "Android" ? settings_.android_key : "";
    if (key.empty()) {
        Log("WARNING: Flurry analytics supported on this platform, but no Application Key specified");
        return;
    }
    service_->StartSession(key);
}

namespace {

// The NetworkName that C++ added reaches the caller's own table, as callers may read it back.
constexpr const char* kLogFlurryEventWrapper = R"(
return function(log)
  return function(event, params, add_social_network_info)
    local network = log(event, params, add_social_network_info)
    if network ~= nil and type(params) == "table" then params.NetworkName = network end
  end
end)";

}  // namespace

// The bound functions hold a reference to the Analytics registered now, so it must outlive their
// use, and a later replacement isn't picked up.
void BindAnalytics(script::Binder& bind, Online& online) {
    script::Engine& engine = bind.engine();
    Analytics& analytics = *online.analytics;
    script::Binder inner = script::Binder::NewTable(engine);
    // The C++ side works on a list copied from the script's table, so it returns the network name
    // and leaves writing it back to the Lua wrapper.
    inner.Function("Log", [&analytics](std::string event, std::optional<script::TablePtr> params,
                                       bool add_social_network_info) -> std::optional<std::string> {
        FlurryParams list;
        if (params && *params) {
            const script::Table& table = **params;
            // Array items get their Lua positions as keys: {"a", "b"} becomes "1" = "a" and "2" =
            // "b".
            for (std::size_t i = 0; i < table.array.size(); ++i)
                list.emplace_back(std::to_string(i + 1), AnyToString(table.array[i]));
            for (const auto& [key, value] : table.fields) list.emplace_back(AnyToString(key), AnyToString(value));
        }
        analytics.LogFlurryEvent(event, list, add_social_network_info);
        // An empty result arrives in Lua as nil, and the wrapper then leaves the caller's table
        // alone.
        if (!add_social_network_info) return std::nullopt;
        for (const auto& [key, value] : list)
            if (key == "NetworkName") return value;
        return std::nullopt;
    });
    const script::FunctionRef& wrapper = engine.SharedFunction("Analytics.LogFlurryEvent", kLogFlurryEventWrapper);
    // Calling the wrapper once with Log yields the closure that scripts see; the inner table
    // itself is never published under a name.
    script::Values made = engine.CallKeepingTables(wrapper, {engine.GetField(inner.table(), "Log")});
    bind.Set("LogFlurryEvent", made.at(0));
    bind.Global("InitFlurry", [&analytics] { analytics.InitFlurry(); });
}

}  // namespace vellory::online
