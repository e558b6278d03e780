// online/module.h: the connection module put together over one application: session data,
// connection, social manager and analytics, their parsers and Lua globals, and the shell's calls
// into them. Other half: online/lua_bindings.cpp.
#pragma once

#include <functional>
#include <memory>

#include "online/online.h"
#include "platform/social/facebook_session.h"

namespace vellory::platform {
class StoreFactory;
class PushCenterFactory;
class WebViewFactory;
class FacebookSessionFactory;
}  // namespace vellory::platform

namespace vellory::online {

class StoreManager;
class PushNotificationsManager;
class QuenvarTokenSlot;
struct VkSettings;

// The host services this machine lacks; null: none of that kind (the desktop build).
struct OnlineServices {
    platform::StoreFactory* stores = nullptr;
    platform::PushCenterFactory* push_centers = nullptr;
    platform::WebViewFactory* web_views = nullptr;
    platform::FacebookSessionFactory* facebook = nullptr;
    // Deployment settings of the VK engine; null: the built-in ones.
    const VkSettings* vk_settings = nullptr;
};

class OnlineModule {
public:
    // Builds every component, registers the parsers, binds the globals and takes over the shell's
    // hooks of the social login, the connection and analytics. The application must outlive it.
    explicit OnlineModule(Application& app, OnlineServices services = {});
    ~OnlineModule();
    OnlineModule(const OnlineModule&) = delete;
    OnlineModule& operator=(const OnlineModule&) = delete;

    Online& online() { return online_; }
    SessionData& session() { return *session_; }
    Connection& connection() { return *connection_; }
    SocialManager& social() { return *social_; }
    Analytics& analytics() { return *analytics_; }
    // Made on first use: start-up's GetStoreManager, once the system type is known.
    StoreManager& store();
    PushNotificationsManager& push();

private:
    void WireShell();

    Online online_;
    std::unique_ptr<SessionData> session_;
    std::unique_ptr<Connection> connection_;
    std::unique_ptr<SocialManager> social_;
    std::unique_ptr<Analytics> analytics_;
    std::unique_ptr<StoreManager> store_;
    std::unique_ptr<PushNotificationsManager> push_;
    OnlineServices services_;
    std::unique_ptr<QuenvarTokenSlot> token_slot_;
    // Opened at start on Android, where the Facebook login needs it from the first moment; the
    // engine's first login takes it over.
    platform::FacebookSessionPtr start_facebook_session_;
};

}  // namespace vellory::online
