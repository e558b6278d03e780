// screens/module.h: the screens module over one application: the downloads manager, made on its
// first use, and the Lua globals of screens/. Other half: screens/lua_bindings.cpp.
#pragma once

#include <memory>

#include "screens/downloads_manager.h"
#include "screens/loader.h"
#include "screens/session_flow.h"

namespace vellory { class Application; }
namespace vellory::online { class OnlineModule; }

namespace vellory::screens {

class ScreensModule {
public:
    // Binds the globals. The application must outlive the module.
    explicit ScreensModule(Application& app);
    // With the connection module: also the session operations, and the native scripts of the
    // loading screens ("loader") and of the login screen ("main_menu").
    ScreensModule(Application& app, online::OnlineModule& online);
    ~ScreensModule();
    ScreensModule(const ScreensModule&) = delete;
    ScreensModule& operator=(const ScreensModule&) = delete;

    // GetDownloadsManager: the one manager, created on the first call. Its main timer is the
    // game's; throws Error "The downloads manager needs the main timer" before Main built one.
    DownloadsManager& GetDownloadsManager();

    // The content delivery the loaders use (settings, indexes, lobby, slot and bonus packs);
    // until it is set, content counts as ready and nothing is downloaded by the loader.
    void SetLoaderDelivery(LoaderDelivery delivery) { delivery_ = std::move(delivery); }
    // The session operations; nullptr without the connection module.
    SessionFlow* session() { return session_.get(); }

private:
    Application& app_;
    std::unique_ptr<DownloadsManager> downloads_;
    std::unique_ptr<SessionFlow> session_;
    LoaderDelivery delivery_;
};

}  // namespace vellory::screens
