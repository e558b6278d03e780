// ui/loader_widgets.h: the activity indicator and the image-from-URL sprite as the loader's
// display places them (the screens cannot reach the dialog layer themselves). Other half:
// ui/loader_widgets.cpp.
#pragma once

#include "core/application.h"
#include "screens/module.h"
#include "ui/url_sprite.h"

namespace vellory::ui {

// Gives the loaders of `screens` their spinner and the battle loader its players' photos.
void ProvideLoaderWidgets(Application& app, screens::ScreensModule& screens, UrlSprites& url_sprites);

}  // namespace vellory::ui
