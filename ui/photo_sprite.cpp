// ui/photo_sprite.cpp: players' photos over placeholder sprites (ui/photo_sprite.h).
#include "ui/photo_sprite.h"

#include "core/helpers/utilities.h"
#include "core/screen/cameras.h"
#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/screen/sprites.h"
#include "core/shell/shell.h"
#include "platform/host.h"
#include "platform/log.h"
#include "ui/dialog_calls.h"
#include "ui/url_sprite_files.h"
#include "ui/window_manager.h"

namespace vellory::ui {

namespace {

// Puts image-from-URL sprites over placeholder sprites of the current screen and takes them away
// again. The look, size and place are read from the placeholder's node and layout, then the photo
// is created, positioned, attached and shown in that order. The application's photo maker wraps
// this in a handle whose release hides and detaches the photo.
std::shared_ptr<AnimationScreen> Current(Application& app) {
    return app.shell().HasGame() ? app.shell().game().current_screen : nullptr;
}

// Keeps the fallback when the attribute is absent, can't be read or holds fewer than two numbers;
// numbers past the second are ignored.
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

std::shared_ptr<UrlSprite> ShowPhotoOver(Application& app, UrlSprites& sprites, const std::string& placeholder,
                                         const std::string& url, double screen_scale) {
    const std::shared_ptr<AnimationScreen> screen = Current(app);
    Sprite* frame = screen ? screen->sprites.Find(placeholder) : nullptr;
    // The node gives the material, the layout the measurements and the screen's node the parent,
    // so lacking any one of them ends the attempt before a sprite is made.
    if (!frame || !frame->layout || !frame->node || !screen->node) return nullptr;
    const platform::NodePtr& layout = frame->layout;
    UrlSpriteLook look;
    look.material = frame->node->Material();
    // The look's own default is passed as the fallback, so a layout without the attribute leaves
    // it unchanged.
    look.tex_size = LayoutVec(layout, "TexSize", look.tex_size);
    look.tex_offset = LayoutVec(layout, "TexOffset", look.tex_offset);
    const double width = LayoutNumber(layout, "Width"), height = LayoutNumber(layout, "Height");
    std::shared_ptr<UrlSprite> photo = sprites.CreateUrlSprite(URL_SPRITE_MODE_CACHE_FILE, url, look, {width, height},
                                                               width * PHOTO_ACTIVITY_INDICATOR_FACTOR, screen_scale);
    const double left = LayoutNumber(layout, "Left"), top = LayoutNumber(layout, "Top");
    // The layout measures from the top left corner with Top growing downwards, while the sprite is
    // placed by its centre with y growing upwards. Left 100, Top 50, Width 40 and Height 20 give x
    // = 120 and y = -60. Taking EPS off z brings the photo just in front of the frame.
    photo->GetSprite()->SetPosition({left + width / 2, -top - height / 2, frame->z - EPS});
    photo->GetSprite()->AttachTo(screen->node);
    photo->OnShow();
    return photo;
}

double PhotoScreenScale(Application& app, const std::string& camera) {
    const std::shared_ptr<AnimationScreen> screen = Current(app);
    const Camera* cam = screen ? screen->cameras.Find(camera) : nullptr;
    if (!cam || !cam->node) return 1;
    const double height = cam->node->Param(platform::CameraParam::Top) - cam->node->Param(platform::CameraParam::Bottom);
    // A client height of 1280 over a view height of 640 gives 2. A height of zero or less falls
    // back to 1, which also avoids dividing by zero.
    return height > 0 ? static_cast<double>(app.host().window().ClientHeight()) / height : 1;
}

void TakeAwayPhoto(UrlSprite& photo) {
    photo.OnHide(true);
    photo.GetSprite()->Detach();
}

void ProvidePhotos(Application& app, UrlSprites& sprites) {
    Application* a = &app;
    UrlSprites* s = &sprites;
    app.SetPhotoMaker([a, s](const std::string& placeholder, const std::string& url,
                             const std::string& camera) -> std::shared_ptr<void> {
        std::shared_ptr<UrlSprite> photo = ShowPhotoOver(*a, *s, placeholder, url, PhotoScreenScale(*a, camera));
        if (!photo) return nullptr;
        // The handle goes in destructors: a failing hide is logged, not thrown.
        return std::shared_ptr<void>(photo.get(), [photo](void*) {
            try {
                TakeAwayPhoto(*photo);
            } catch (const std::exception& e) {
                platform::Log("A photo can't be taken away: ", e.what());
            }
        });
    });
}

}  // namespace vellory::ui
