// online/guest_engine.h: the guest engine, play without a social network. Other half:
// online/guest_engine.cpp.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "online/social_engine.h"

namespace vellory::platform { class SecureStorage; }

namespace vellory::online {

struct Online;

// What the guest engine reads from the rest of the system. GuestEnvironmentOf fills it from the
// application; tests give their own.
struct GuestEnvironment {
    std::function<std::string()> os_type;                             // application data OS_TYPE
    std::function<std::optional<std::string>()> guest_login_id;       // the setting GUEST_LOGIN_ID
    std::function<std::optional<std::string>()> uuid;                 // the system property "UUID"
    std::function<std::string()> fallback_id;                         // FallbackDeviceId
    std::function<void()> clear_migration_flag;                       // profile "AccountMigrationInProgress"
    std::function<std::string(const std::string& key)> localize;
};
GuestEnvironment GuestEnvironmentOf(Online& online);

// The id used where the device names none: made at random on first use and kept in protected
// storage under the connection's DEVICE_ID_SECRET_KEY (one id for the device id and the guest
// login), so that such devices do not share one guest account.
std::string FallbackDeviceId(platform::SecureStorage& storage);

// CreateSocialGuestEngine: logged out, without a login id.
std::shared_ptr<SocialEngine> CreateSocialGuestEngine(Online& online);
std::shared_ptr<SocialEngine> CreateSocialGuestEngine(GuestEnvironment environment);

}  // namespace vellory::online
