// ui/url_photo.cpp: a player's photo in a reference sprite's place (ui/url_photo.h).
#include "ui/url_photo.h"

#include "core/application.h"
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

namespace vellory::ui {

namespace {

// Puts a player's photo where a named sprite stands in the layout. ShowPhotoAt takes geometry, and
// on request the waiting look, from the reference sprite, then creates, positions, attaches and
// shows a UrlSprite. ShowPhotoOver finds the current screen and passes it on; the PhotoScreenScale
// pair gives the factor from scene units to pixels that the picture is fitted with. ProvidePhotos
// ties showing and TakeAwayPhoto together in one handle, so the photo goes when the last copy of
// the handle does.
platform::Vec2 LayoutVec(const platform::NodePtr& layout, const char* name, platform::Vec2 fallback) {
    const std::string text = GetNodeChildAttributeOr(layout, name, "");
    if (text.empty()) return fallback;
    try {
        const script::Vec v = StringToVec(text);
        // Fewer than two components count as unreadable: the fallback then stands whole, not mixed
        // with one value read.
        return v.size >= 2 ? platform::Vec2{v.v[0], v.v[1]} : fallback;
    } catch (const std::exception&) {
        return fallback;
    }
}

}  // namespace

std::shared_ptr<UrlSprite> ShowPhotoAt(UrlSprites& sprites, AnimationScreen& screen, const std::string& reference,
                                       const std::string& url, PhotoPlaceholder placeholder, double screen_scale) {
    Sprite* place = screen.sprites.Find(reference);
    if (!place || !place->layout || !place->node || !screen.node) return nullptr;
    const platform::NodePtr& layout = place->layout;
    UrlSpriteLook look;
    // With Transparent the look keeps the UrlSpriteLook defaults: clear material, whole texture.
    if (placeholder == PhotoPlaceholder::Reference) {
        look.material = place->node->Material();
        look.tex_size = LayoutVec(layout, "TexSize", look.tex_size);
        look.tex_offset = LayoutVec(layout, "TexOffset", look.tex_offset);
    }
    const double width = LayoutNumber(layout, "Width"), height = LayoutNumber(layout, "Height");
    std::shared_ptr<UrlSprite> photo = sprites.CreateUrlSprite(URL_SPRITE_MODE_CACHE_FILE, url, look, {width, height},
                                                               width * PHOTO_ACTIVITY_INDICATOR_FACTOR, screen_scale);
    const double left = LayoutNumber(layout, "Left"), top = LayoutNumber(layout, "Top");
    // Left and Top name a corner and Top grows downwards, while the position is a centre with y
    // upwards: Left 100, Top 40, Width 60, Height 80 give x 130, y -80.
    photo->GetSprite()->SetPosition({left + width / 2, -top - height / 2, place->z - EPS});
    photo->GetSprite()->AttachTo(screen.node);
    photo->OnShow();
    return photo;
}

std::shared_ptr<UrlSprite> ShowPhotoOver(Application& app, UrlSprites& sprites, const std::string& reference,
                                         const std::string& url, double screen_scale) {
    const std::shared_ptr<AnimationScreen> screen = app.shell().HasGame() ? app.shell().game().current_screen : nullptr;
    return screen ? ShowPhotoAt(sprites, *screen, reference, url, PhotoPlaceholder::Reference, screen_scale) : nullptr;
}

double PhotoScreenScale(Application& app, double camera_height) {
    // A client height of 1536 over a camera height of 768 gives 2, so a photo 60 units wide is
    // fitted to 120 pixels.
    return camera_height > 0 ? app.host().window().ClientHeight() / camera_height : 1;
}

double PhotoScreenScale(Application& app, const std::string& camera) {
    const std::shared_ptr<AnimationScreen> screen = app.shell().HasGame() ? app.shell().game().current_screen : nullptr;
    const Camera* cam = screen ? screen->cameras.Find(camera) : nullptr;
    if (!cam || !cam->node) return 1;
    return PhotoScreenScale(app, cam->node->Param(platform::CameraParam::Top) - cam->node->Param(platform::CameraParam::Bottom));
}

void TakeAwayPhoto(UrlSprite& photo) {
    // The hide must run while the sprite is still attached: RealHide then clears the material and
    // spreads the release over later updates instead of asking for it at once.
    photo.OnHide(true);
    photo.GetSprite()->Detach();
}

void DropPhoto(std::shared_ptr<UrlSprite>& photo) {
    if (!photo) return;
    TakeAwayPhoto(*photo);
    photo.reset();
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
            // The deleter's captured copy of photo keeps the sprite alive while a handle exists;
            // the raw pointer in the handle is never deleted itself.
            try {
                TakeAwayPhoto(*photo);
            } catch (const std::exception& e) {
                platform::Log("A photo can't be taken away: ", e.what());
            }
        });
    });
}

}  // namespace vellory::ui
