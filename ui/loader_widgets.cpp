// ui/loader_widgets.cpp: the loader's widgets (ui/loader_widgets.h).
#include "ui/loader_widgets.h"

#include "core/screen/game.h"
#include "core/shell/shell.h"
#include "core/screen/sprites.h"
#include "core/helpers/utilities.h"
#include "platform/log.h"
#include "ui/buttons.h"
#include "ui/url_sprite_files.h"

namespace vellory::ui {

namespace {

std::shared_ptr<AnimationScreen> Current(Application& app) {
    return app.shell().HasGame() ? app.shell().game().current_screen : nullptr;
}

double LayoutValue(const platform::NodePtr& layout, const char* name) {
    try {
        return std::stod(GetNodeChildAttributeOr(layout, name, "0"));
    } catch (const std::exception&) {
        return 0;
    }
}

platform::Vec2 LayoutVec(const platform::NodePtr& layout, const char* name, platform::Vec2 fallback) {
    const std::string text = GetNodeChildAttributeOr(layout, name, "");
    if (text.empty()) return fallback;
    try {
        const script::Vec v = StringToVec(text);
        return v.size >= 2 ? platform::Vec2{v.v[0], v.v[1]} : fallback;
    } catch (const std::exception&) {
        return fallback;
    }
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
            return indicator;
        } catch (const std::exception& e) {
            platform::Log("The loader's spinner can't turn: ", e.what());
            return nullptr;
        }
    };
    UrlSprites* sprites = &url_sprites;
    w.Photo = [&app, sprites](const std::string& reference, const std::string& url,
                              double screen_scale) -> screens::LoaderWidgets::Avatar {
        const std::shared_ptr<AnimationScreen> screen = Current(app);
        Sprite* placeholder = screen ? screen->sprites.Find(reference) : nullptr;
        if (!placeholder || !placeholder->layout || !placeholder->node || !screen->node) return {};
        const platform::NodePtr& layout = placeholder->layout;
        UrlSpriteLook look;
        look.material = placeholder->node->Material();
        look.tex_size = LayoutVec(layout, "TexSize", look.tex_size);
        look.tex_offset = LayoutVec(layout, "TexOffset", look.tex_offset);
        const double width = LayoutValue(layout, "Width"), height = LayoutValue(layout, "Height");
        std::shared_ptr<UrlSprite> photo = sprites->CreateUrlSprite(URL_SPRITE_MODE_CACHE_FILE, url, look, {width, height},
                                                                    width * PHOTO_ACTIVITY_INDICATOR_FACTOR, screen_scale);
        const double left = LayoutValue(layout, "Left"), top = LayoutValue(layout, "Top");
        photo->GetSprite()->SetPosition({left + width / 2, -top - height / 2, placeholder->z - EPS});
        photo->GetSprite()->AttachTo(screen->node);
        photo->OnShow();
        return {photo, [photo] { photo->OnHide(true); }};
    };
    screens.SetLoaderWidgets(std::move(w));
}

}  // namespace vellory::ui
