// ui/url_sprite.h: the image-from-URL sprite: a placeholder look with a turning indicator, a copy
// of the picture through the downloads manager 0.3 s after a show, the fitted texture from the
// cache files, and the shared cache of recently hidden sprites. Other half: ui/url_sprite.cpp;
// Lua side: RegisterUrlSprites there.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/timers/timers.h"
#include "platform/scene.h"
#include "script/value.h"
#include "ui/url_sprite_files.h"
#include "ui/window_manager.h"

namespace vellory {
class Application;
namespace platform {
class FileSystem;
class ResourceBinding;
}  // namespace platform
namespace screens {
class DownloadsManager;
class ScreensModule;
}  // namespace screens
}  // namespace vellory

namespace vellory::ui {

// The indicator over a sprite that waits for its picture. Without a maker, a still sprite stands in.
struct UrlSpriteIndicator {
    std::shared_ptr<platform::Sprite> sprite;
    std::function<void()> start, stop;
    script::Value lua;   // what GetActivityIndicator gives scripts; the sprite's node when none
};

// What URL sprites reach of the application; tests give stand-ins.
struct UrlSpriteServices {
    std::string cache_folder;                 // virtual, ends in "/"
    platform::FileSystem* fs = nullptr;       // cache files: virtual names and their real paths
    std::function<screens::DownloadsManager&()> downloads;
    // On the current screen's "ui" timer; an action never runs once that screen is gone.
    std::function<WindowServices::ActionPtr(double delay, std::function<void()> action)> ui_delayed_action;
    std::function<void(std::function<void()> action)> execute_on_next_update;
    std::function<void()> unload_unused_resources;
    std::function<std::shared_ptr<platform::ResourceBinding>(const std::vector<std::string>& files)> load_resources;
    // A token of the current screen: a copy that ends after it expired changes nothing.
    std::function<std::weak_ptr<const void>()> screen_token;
    std::function<UrlSpriteIndicator(double size)> make_indicator;   // optional
};

struct UrlSpriteLook {
    std::string material = "transparent";
    platform::Vec2 tex_size{1, 1};
    platform::Vec2 tex_offset{0, 0};
};

class UrlSprites;

// A timer's delayed action behind the services' handle; a null action stops nothing.
class ScreenTimerAction : public WindowServices::Action {
public:
    explicit ScreenTimerAction(TimerActionPtr action) : action_(std::move(action)) {}
    void Stop() override;

private:
    TimerActionPtr action_;
};

// One URL sprite. Made by UrlSprites::CreateUrlSprite; the sprite may outlive its maker, and then
// does nothing. Its end stops its wait and cancels its copy.
class UrlSprite : public std::enable_shared_from_this<UrlSprite> {
public:
    struct Shared;
    UrlSprite(std::shared_ptr<Shared> shared, int mode, UrlSpriteLook look, platform::Vec2 size,
              double indicator_size, double screen_scale);
    ~UrlSprite();
    UrlSprite(const UrlSprite&) = delete;
    UrlSprite& operator=(const UrlSprite&) = delete;

    const UrlSpriteIndicator& GetActivityIndicator() const { return indicator_; }
    const std::shared_ptr<platform::Sprite>& GetSprite() const { return sprite_; }
    const std::string& GetUrl() const { return url_; }
    // Another URL: a real hide (no release request) and a show with it. The current URL: nothing.
    void LoadImage(const std::string& url);
    // Without force: into the shared cache of hidden sprites (the oldest beyond 20 is really
    // hidden); with force, a real hide. A sprite not shown is left alone.
    void OnHide(bool force_unload);
    void OnShow();

    bool shown() const { return shown_; }
    bool downloading() const { return downloading_; }
    bool waiting() const { return download_action_ != nullptr; }
    int pixel_width() const { return pixel_w_; }
    int pixel_height() const { return pixel_h_; }
    const std::optional<UrlSpriteFiles>& files() const { return files_; }

private:
    friend class UrlSprites;
    void SetUrl(const std::string& url, bool show);
    void RealHide(bool skip_release);
    void StartDownload();
    void OnCopyFinished();

    std::shared_ptr<Shared> shared_;
    int mode_;
    UrlSpriteLook default_material_;
    int pixel_w_, pixel_h_;
    std::string url_;
    std::optional<UrlSpriteFiles> files_;
    std::string download_path_;
    std::shared_ptr<platform::Sprite> sprite_;
    UrlSpriteIndicator indicator_;
    bool shown_ = false;
    bool downloading_ = false;
    WindowServices::ActionPtr download_action_;
    std::shared_ptr<platform::ResourceBinding> resource_binding_;
    unsigned request_ = 0;   // bumped at every real hide: a copy asked before it reports to no one
};

// The URL sprites of one application and their shared cache of hidden sprites, oldest first.
class UrlSprites {
public:
    explicit UrlSprites(UrlSpriteServices services);
    // Really hides every sprite still shown, so no copy outlives the services.
    ~UrlSprites();
    UrlSprites(const UrlSprites&) = delete;
    UrlSprites& operator=(const UrlSprites&) = delete;

    // `size` in scene units; the pixel size is size x screen_scale, rounded up.
    std::shared_ptr<UrlSprite> CreateUrlSprite(int mode, const std::string& url, std::optional<UrlSpriteLook> look,
                                               platform::Vec2 size, double indicator_size, double screen_scale = 1);
    // Really hides every cached sprite, newest first, and empties the cache.
    void ClearUrlSpritesCache();
    // The screen goes: the cache empties, and every sprite still shown is really hidden.
    void OnScreenTeardown();
    std::size_t CachedCount() const;

private:
    std::shared_ptr<UrlSprite::Shared> shared_;
};

// The URL sprites RegisterUrlSprites made for `app`, while they live; null otherwise.
UrlSprites* UrlSpritesOf(const Application& app);

// Binds CreateUrlSprite, ClearUrlSpritesCache and URL_SPRITE_MODE_CACHE_FILE, empties the cache at
// every screen switch and gives the application its players' photos. The result must live until
// Lua is closed.
std::unique_ptr<UrlSprites> RegisterUrlSprites(Application& app, screens::ScreensModule& screens);

}  // namespace vellory::ui
