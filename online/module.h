// online/module.h: the connection module put together over one application: session data,
// connection, social manager and analytics, their parsers and Lua globals, and the shell's calls
// into them. Other half: online/lua_bindings.cpp.
#pragma once

#include <functional>
#include <memory>

#include "online/online.h"

namespace vellory::online {

class OnlineModule {
public:
    // Builds every component, registers the parsers, binds the globals and takes over the shell's
    // hooks of the social login, the connection and analytics. The application must outlive it.
    explicit OnlineModule(Application& app);
    ~OnlineModule();
    OnlineModule(const OnlineModule&) = delete;
    OnlineModule& operator=(const OnlineModule&) = delete;

    Online& online() { return online_; }
    SessionData& session() { return *session_; }
    Connection& connection() { return *connection_; }
    SocialManager& social() { return *social_; }
    Analytics& analytics() { return *analytics_; }

private:
    void WireShell();

    Online online_;
    std::unique_ptr<SessionData> session_;
    std::unique_ptr<Connection> connection_;
    std::unique_ptr<SocialManager> social_;
    std::unique_ptr<Analytics> analytics_;
};

}  // namespace vellory::online
