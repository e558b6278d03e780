// screens/module.h: the screens module over one application: the downloads manager, made on its
// first use, and the Lua globals of screens/. Other half: screens/lua_bindings.cpp.
#pragma once

#include <memory>

#include "screens/downloads_manager.h"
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
    // Sets the resource servers and the globals GAMES_RESOURCES_SERVER_DEV, _QA and _LIVE.
    void SetResourceServers(ResourceServers servers);

private:
    Application& app_;
    std::unique_ptr<DownloadsManager> downloads_;
    std::unique_ptr<SlotPacks> slot_packs_;
};

}  // namespace vellory::screens
