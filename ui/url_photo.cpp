// ui/url_photo.cpp: a player's photo in a reference sprite's place (ui/url_photo.h).
#include "ui/url_photo.h"

#include "core/application.h"
#include "core/helpers/utilities.h"
#include "core/screen/screen.h"
#include "core/screen/sprites.h"
#include "platform/host.h"
#include "ui/dialog_calls.h"
#include "ui/url_sprite_files.h"

namespace vellory::ui {

namespace {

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

std::shared_ptr<UrlSprite> ShowPhotoAt(UrlSprites& sprites, AnimationScreen& screen, const std::string& reference,
                                       const std::string& url, PhotoPlaceholder placeholder, double screen_scale) {
    Sprite* place = screen.sprites.Find(reference);
    if (!place || !place->layout || !place->node || !screen.node) return nullptr;
    const platform::NodePtr& layout = place->layout;
    UrlSpriteLook look;
    if (placeholder == PhotoPlaceholder::Reference) {
        look.material = place->node->Material();
        look.tex_size = LayoutVec(layout, "TexSize", look.tex_size);
        look.tex_offset = LayoutVec(layout, "TexOffset", look.tex_offset);
    }
    const double width = LayoutNumber(layout, "Width"), height = LayoutNumber(layout, "Height");
    std::shared_ptr<UrlSprite> photo = sprites.CreateUrlSprite(URL_SPRITE_MODE_CACHE_FILE, url, look, {width, height},
                                                               width * PHOTO_ACTIVITY_INDICATOR_FACTOR, screen_scale);
    const double left = LayoutNumber(layout, "Left"), top = LayoutNumber(layout, "Top");
    photo->GetSprite()->SetPosition({left + width / 2, -top - height / 2, place->z - EPS});
    photo->GetSprite()->AttachTo(screen.node);
    photo->OnShow();
    return photo;
}

double PhotoScreenScale(Application& app, double camera_height) {
    return camera_height > 0 ? app.host().window().ClientHeight() / camera_height : 1;
}

void DropPhoto(std::shared_ptr<UrlSprite>& photo) {
    if (!photo) return;
    photo->OnHide(true);
    photo->GetSprite()->Detach();
    photo.reset();
}

}  // namespace vellory::ui
