// screens/module.h: the screens module over one application: the downloads manager, made on its
// first use, and the Lua globals of screens/. Other half: screens/lua_bindings.cpp.
#pragma once

#include <memory>

#include "screens/downloads_manager.h"
#include "screens/lobby_pack.h"
#include "screens/resource_indexes.h"
#include "screens/slot_packs.h"

namespace vellory { class Application; }

namespace vellory::screens {

class ScreensModule {
public:
    // Binds the globals. The application must outlive the module.
    explicit ScreensModule(Application& app);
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

private:
    Application& app_;
    std::unique_ptr<DownloadsManager> downloads_;
    std::unique_ptr<SlotPacks> slot_packs_;
    std::unique_ptr<ResourceIndexes> indexes_;
    std::unique_ptr<LobbyPack> lobby_;
    DeliveryHooks hooks_;
};

}  // namespace vellory::screens
