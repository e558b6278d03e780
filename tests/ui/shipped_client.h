// tests/ui/shipped_client.h: the client over its shipped data on the manual clock, with the
// online, screens and dialog layers and the loader's widgets, started through Main.
#pragma once

#include <memory>

#include "online/module.h"
#include "screens/module.h"
#include "tests/support/core_world.h"
#include "ui/buttons.h"
#include "ui/loader_widgets.h"
#include "ui/ui_windows.h"
#include "ui/url_sprite.h"

namespace vellory::testing {

class ShippedClient : public CoreWorld {
protected:
    void StartClient() {
        Build(ShippedDataOptions());
        online = std::make_unique<online::OnlineModule>(*app);
        screens = std::make_unique<screens::ScreensModule>(*app, *online);
        ui::RegisterUiWindows(*app);
        ui::RegisterButtons(*app);
        url_sprites = ui::RegisterUrlSprites(*app, *screens);
        ui::ProvideLoaderWidgets(*app, *screens, *url_sprites);
        app->shell().Main();
    }
    void StopClient() {
        engine.Close();
        url_sprites.reset();
        screens.reset();
        online.reset();
        TearDownWorld();
    }

    std::unique_ptr<online::OnlineModule> online;
    std::unique_ptr<screens::ScreensModule> screens;
    std::unique_ptr<ui::UrlSprites> url_sprites;
};

}  // namespace vellory::testing
