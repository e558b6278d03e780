// screens/module.h: the screens module over one application: the downloads manager, made on its
// first use, and the Lua globals of screens/. Other half: screens/lua_bindings.cpp.
#pragma once

#include <memory>

#include "screens/downloads_manager.h"
#include "screens/lobby_pack.h"
#include "screens/resource_indexes.h"
#include "screens/slot_packs.h"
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
    SlotPacks& slot_packs() { return *slot_packs_; }
    ResourceIndexes& indexes() { return *indexes_; }
    LobbyPack& lobby_pack() { return *lobby_; }
    DeliveryHooks& hooks() { return hooks_; }
    void DownloadLobby(const LoaderLink& loader) { lobby_->DownloadLobby(loader); }
    // Sets the resource servers and the globals GAMES_RESOURCES_SERVER_DEV, _QA and _LIVE.
    void SetResourceServers(ResourceServers servers);

    // The content delivery the loaders use (settings, indexes, lobby, slot and bonus packs): with
    // the connection module, the module's own steps; a test may put its own in their place.
    void SetLoaderDelivery(LoaderDelivery delivery) { delivery_ = std::move(delivery); }
    // The dialog layer's spinner and photo sprites for the loader's display; without them the
    // loader shows neither.
    void SetLoaderWidgets(LoaderWidgets widgets) { widgets_ = std::move(widgets); }
    // The session operations; nullptr without the connection module.
    SessionFlow* session() { return session_.get(); }

private:
    LoaderDelivery RealDelivery();

    Application& app_;
    std::unique_ptr<DownloadsManager> downloads_;
    std::unique_ptr<SlotPacks> slot_packs_;
    std::unique_ptr<ResourceIndexes> indexes_;
    std::unique_ptr<LobbyPack> lobby_;
    DeliveryHooks hooks_;
    std::unique_ptr<SessionFlow> session_;
    LoaderDelivery delivery_;
    LoaderWidgets widgets_;
};

}  // namespace vellory::screens
