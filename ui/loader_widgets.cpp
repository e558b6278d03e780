// ui/loader_widgets.cpp: the loader's widgets (ui/loader_widgets.h).
#include "ui/loader_widgets.h"

#include "core/screen/game.h"
#include "core/shell/shell.h"
#include "core/screen/sprites.h"
#include "core/helpers/utilities.h"
#include "platform/log.h"
#include "ui/buttons.h"
#include "ui/photo_sprite.h"

namespace vellory::ui {

namespace {

// Supplies the loader screens with a turning indicator and players' photos as a set of functions
// handed over in one go. The functions run later and look up the current screen at each call, so
// the application and the URL sprites they refer to must outlive them. When a widget can't be
// placed they give back an empty result.
std::shared_ptr<AnimationScreen> Current(Application& app) {
    return app.shell().HasGame() ? app.shell().game().current_screen : nullptr;
}

}  // namespace

void ProvideLoaderWidgets(Application& app, screens::ScreensModule& screens, UrlSprites& url_sprites) {
    screens::LoaderWidgets w;
    w.Spinner = [&app](double x, double y, double z, double size) -> screens::LoaderWidgets::Handle {
        const std::shared_ptr<AnimationScreen> screen = Current(app);
        if (!screen || !screen->node) return nullptr;
        try {
            auto indicator = std::make_shared<ActivityIndicator>(screen->FindTimer("default"), "default", size, false);
            indicator->GetSprite()->SetPosition({x, y, z});
            indicator->GetSprite()->AttachTo(screen->node);
            // The loader's handle shares ownership, so the indicator lives on after this function
            // returns.
            return indicator;
        } catch (const std::exception& e) {
            // A spinner that can't be made is logged and left out, so the exception does not stop
            // the loader.
            platform::Log("The loader's spinner can't turn: ", e.what());
            return nullptr;
        }
    };
    UrlSprites* sprites = &url_sprites;
    w.Photo = [&app, sprites](const std::string& reference, const std::string& url,
                              double screen_scale) -> screens::LoaderWidgets::Avatar {
        std::shared_ptr<UrlSprite> photo = ShowPhotoOver(app, *sprites, reference, url, screen_scale);
        if (!photo) return {};
        // Both the handle and its hide function hold the photo, so it stays valid until the loader
        // drops the two.
        return {photo, [photo] { photo->OnHide(true); }};
    };
    screens.SetLoaderWidgets(std::move(w));
}

}  // namespace vellory::ui
