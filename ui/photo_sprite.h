// ui/photo_sprite.h: a player's photo as the dialogs, the loader and the battle overlay place it:
// an image-from-URL sprite in the look, size and place of a placeholder sprite of the current
// screen, just in front of it. Other half: ui/photo_sprite.cpp.
#pragma once

#include <memory>
#include <string>

#include "core/application.h"
#include "ui/url_sprite.h"

namespace vellory::ui {

// The photo over `placeholder` (its material and layout "TexSize"/"TexOffset" as the look, its
// layout size, an indicator 0.4 x its width), attached to the screen's root and shown. Null when
// the screen or the placeholder's layout is missing.
std::shared_ptr<UrlSprite> ShowPhotoOver(Application& app, UrlSprites& sprites, const std::string& placeholder,
                                         const std::string& url, double screen_scale);
// The window's client height over the view height of `camera` of the current screen; 1 without it.
double PhotoScreenScale(Application& app, const std::string& camera);
// Hides the photo for good and takes it off the scene.
void TakeAwayPhoto(UrlSprite& photo);

// Gives the application its PhotoMaker over `sprites`, which must outlive it.
void ProvidePhotos(Application& app, UrlSprites& sprites);

}  // namespace vellory::ui
