// ui/url_photo.h: a player's photo as an image-from-URL sprite in the place of a reference sprite
// of a screen: the reference's layout size, centred on it, just in front of it, bound under the
// screen's root and shown; the picture follows its download. The loader, the player's dialogs and
// the battle overlay place theirs through it. Other half: ui/url_photo.cpp.
#pragma once

#include <memory>
#include <string>

#include "ui/url_sprite.h"

namespace vellory {
class Application;
struct AnimationScreen;
}  // namespace vellory

namespace vellory::ui {

// How the photo looks while it waits: the reference's own material and texture window, or clear.
enum class PhotoPlaceholder { Reference, Transparent };

// Null when the screen lacks the reference sprite, its layout or its node.
std::shared_ptr<UrlSprite> ShowPhotoAt(UrlSprites& sprites, AnimationScreen& screen, const std::string& reference,
                                       const std::string& url, PhotoPlaceholder placeholder, double screen_scale);

// The same on the current screen, in the reference's own look.
std::shared_ptr<UrlSprite> ShowPhotoOver(Application& app, UrlSprites& sprites, const std::string& reference,
                                         const std::string& url, double screen_scale);

// The pixels per scene unit of a dialog's camera `camera_height` units high: the main window's
// client height over it (1 for no height).
double PhotoScreenScale(Application& app, double camera_height);
// The same for the view height of `camera` of the current screen; 1 without it.
double PhotoScreenScale(Application& app, const std::string& camera);

// Hides a photo for good and takes it off the scene.
void TakeAwayPhoto(UrlSprite& photo);
// The same, and drops it; nothing for none.
void DropPhoto(std::shared_ptr<UrlSprite>& photo);

// Gives the application its PhotoMaker over `sprites`, which must outlive it.
void ProvidePhotos(Application& app, UrlSprites& sprites);

}  // namespace vellory::ui
