// tests/support/whole_client.h: every module above the core, wired over an application as the
// program wires them, for suites that try what scripts reach over the whole client.
#pragma once

#include <memory>

#include "core/application.h"
#include "online/module.h"
#include "screens/module.h"
#include "slot_machine/module.h"
#include "ui/buttons.h"
#include "ui/ui_windows.h"
#include "ui/url_sprite.h"

namespace vellory::testing {

struct WholeClient {
    void Build(Application& app) {
        online = std::make_unique<online::OnlineModule>(app);
        screens = std::make_unique<screens::ScreensModule>(app, *online);
        ui::RegisterUiWindows(app);
        ui::RegisterButtons(app);
        url_sprites = ui::RegisterUrlSprites(app, *screens);
        slots = std::make_unique<SlotMachineModule>(app, *online);
    }
    // After the engine is closed: the modules go in the reverse order of their making.
    void Reset() {
        slots.reset();
        url_sprites.reset();
        screens.reset();
        online.reset();
    }

    std::unique_ptr<online::OnlineModule> online;
    std::unique_ptr<screens::ScreensModule> screens;
    std::unique_ptr<ui::UrlSprites> url_sprites;
    std::unique_ptr<SlotMachineModule> slots;
};

}  // namespace vellory::testing
