// ui/url_sprite.cpp: the image-from-URL sprite and its Lua globals (ui/url_sprite.h).
#include "ui/url_sprite.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <map>

#include "core/application.h"
#include "core/screen/camera_fit.h"
#include "core/settings/constants.h"
#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/screen/screen_control.h"
#include "core/screen/scene_nodes.h"
#include "core/shell/shell.h"
#include "core/timers/timers.h"
#include "platform/error.h"
#include "platform/host.h"
#include "platform/log.h"
#include "platform/vfs.h"
#include "screens/downloads_manager.h"
#include "screens/module.h"
#include "script/binder.h"
#include "script/callback.h"
#include "ui/url_photo.h"

namespace vellory::ui {

using script::Value;
using script::Values;

namespace {
// Shows pictures from URLs on scene sprites. A show sets the placeholder, waits, then asks for a
// copy; the report of its end converts the picture, or reuses the texture files already there, and
// swaps the material. A soft hide only lists the sprite in the shared cache, still loaded, while
// RealHide undoes the show: it stops the wait, outdates pending reports, drops the resources and
// cancels the copy. Sprites and their registry meet in one Shared block. RegisterUrlSprites
// connects all this to the application's timers, resources and Lua.
constexpr const char* TRANSPARENT_MATERIAL = "transparent";
// Seconds between a show and its copy request. A sprite really hidden after 0.1 s has its timer
// stopped and never asks for the copy.
constexpr double DOWNLOAD_DELAY = 0.3;
// Only x and y are used; a parked sprite keeps its own world z.
const platform::Vec3 kParkingPlace{100, -100, 0};

// Does nothing for a sprite that is not listed, so callers need not check first.
void Remove(std::vector<UrlSprite*>& list, const UrlSprite* sprite) {
    list.erase(std::remove(list.begin(), list.end(), sprite), list.end());
}
}  // namespace

// What every sprite of one UrlSprites shares. Sprites hold it, so it outlives its maker; `alive`
// turns false when the maker goes and the sprites then do nothing.
struct UrlSprite::Shared {
    UrlSpriteServices services;
    bool alive = true;
    std::vector<UrlSprite*> cache;   // hidden but loaded, oldest first
    // Existing sprites, shown or not. The pointers own nothing: the constructor adds a sprite and
    // the destructor takes it out.
    std::vector<UrlSprite*> live;
};

// The sprite starts clear and not shown, with no URL. Pixel sizes round up: 50.2 units at scale 2
// make 100.4, hence 101 pixels.
UrlSprite::UrlSprite(std::shared_ptr<Shared> shared, int mode, UrlSpriteLook look, platform::Vec2 size,
                     double indicator_size, double screen_scale)
    : shared_(std::move(shared)),
      mode_(mode),
      default_material_(std::move(look)),
      pixel_w_(static_cast<int>(std::ceil(size.x * screen_scale))),
      pixel_h_(static_cast<int>(std::ceil(size.y * screen_scale))) {
    sprite_ = platform::Sprite::Create("url_sprite");
    sprite_->SetMaterial(TRANSPARENT_MATERIAL);
    sprite_->SetScale({size.x, size.y});
    const UrlSpriteServices& s = shared_->services;
    if (s.make_indicator) indicator_ = s.make_indicator(indicator_size);
    // Also covers a maker that returns no sprite. start and stop may be empty, which is why their
    // calls are guarded throughout.
    if (!indicator_.sprite) {
        indicator_.sprite = platform::Sprite::Create("url_sprite_activity_indicator");
        indicator_.sprite->SetScale({indicator_size, indicator_size});
    }
    indicator_.sprite->SetPosition({0, 0, -EPS});
    shared_->live.push_back(this);
}

// The raw pointers leave both lists before anything else, so no later walk over them meets a dead
// sprite. The downloads manager is reached only while the maker lives.
UrlSprite::~UrlSprite() {
    Remove(shared_->cache, this);
    Remove(shared_->live, this);
    if (download_action_) download_action_->Stop();
    if (downloading_ && shared_->alive) {
        // An exception leaving a destructor would end the program, so a failed cancel is only
        // logged.
        try {
            shared_->services.downloads().CancelDownloadFile(download_path_);
        } catch (const std::exception& e) {
            Log("Url sprite: can't cancel the copy to '", download_path_, "': ", e.what());
        }
    }
}

void UrlSprite::SetUrl(const std::string& url, bool show) {
    // The same URL is skipped only if it has files; after a URL that gave none, setting one again
    // goes through.
    if (url == url_ && files_) return;
    // The hide comes before the paths change, because it cancels a running copy by download_path_,
    // which must still name the old URL's file.
    if (show) RealHide(true);
    const UrlSpriteServices& s = shared_->services;
    files_ = UrlSpriteFilesFor(s.cache_folder, url, pixel_w_, pixel_h_);
    // When the URL yields no files, url_ and download_path_ keep their former values and OnShow
    // stops at the placeholder.
    if (files_) {
        download_path_ = files_->download_path;
        url_ = url;
    }
    if (show) OnShow();
}

void UrlSprite::LoadImage(const std::string& url) {
    if (shared_->alive) SetUrl(url, true);
}

void UrlSprite::OnShow() {
    if (!shared_->alive) return;
    Remove(shared_->cache, this);
    // A soft hide leaves shown_ true. Such a sprite only leaves the cache here and keeps its
    // picture, with no new wait or copy.
    if (shown_) return;
    shown_ = true;
    sprite_->SetMaterial(default_material_.material);
    sprite_->SetTextureSize(default_material_.tex_size);
    sprite_->SetTextureOffset(default_material_.tex_offset);
    if (!files_) return;
    if (indicator_.start) indicator_.start();
    indicator_.sprite->AttachTo(sprite_, platform::Space::Local);
    // Held weakly, so a waiting timer does not keep a dropped sprite alive.
    std::weak_ptr<UrlSprite> self = weak_from_this();
    download_action_ = shared_->services.ui_delayed_action(DOWNLOAD_DELAY, [self] {
        if (auto sprite = self.lock()) {
            // The timer has fired: waiting() turns false and a later hide has nothing to stop.
            sprite->download_action_.reset();
            sprite->StartDownload();
        }
    });
}

void UrlSprite::StartDownload() {
    if (!shared_->alive || !files_) return;
    UrlSpriteServices& s = shared_->services;
    // Set before the request, so that if a report came during the DownloadFile call, its clearing
    // of the flag would stand.
    downloading_ = true;
    // The copy reports to this request of this sprite on this screen only: a sprite gone, hidden
    // meanwhile or left with its screen is never touched by a late report.
    std::weak_ptr<UrlSprite> self = weak_from_this();
    // Shown, hidden and shown again, a sprite has moved from request 0 to 1; a late report still
    // carrying 0 is dropped.
    const unsigned request = request_;
    std::weak_ptr<const void> screen = s.screen_token ? s.screen_token() : std::weak_ptr<const void>();
    // An empty token also counts as expired. Without this flag, a copy started with no current
    // screen would have its report dropped.
    const bool screen_bound = !screen.expired();
    auto report = script::Callback::Make([self, request, screen, screen_bound](const Values& args) {
        auto sprite = self.lock();
        if (!sprite || sprite->request_ != request || !sprite->shared_->alive) return Value();
        if (screen_bound && screen.expired()) return Value();
        const int status = args.empty() || !args[0].IsNumber() ? 0 : static_cast<int>(args[0].AsNumber());
        // Any other status changes nothing: the copy counts as running until one of these two
        // arrives.
        if (status == screens::BACKGROUND_COPY_FILE_FAILED_STATUS) {
            sprite->downloading_ = false;
        } else if (status == screens::BACKGROUND_COPY_FILE_FINISHED_STATUS) {
            // Cleared before the picture is handled, so an exception from there does not leave a
            // finished copy marked as running.
            sprite->downloading_ = false;
            sprite->OnCopyFinished();
        }
        return Value();
    });
    screens::DownloadParams params;
    params.max_bytes = MAX_URL_PICTURE_BYTES;
    s.downloads().DownloadFile(url_, download_path_, report, false, std::nullopt, false, false, params);
}

// Errors (a picture that cannot be read, a missing description) go up to the downloads manager,
// which logs them; the placeholder stays.
void UrlSprite::OnCopyFinished() {
    platform::FileSystem& fs = *shared_->services.fs;
    const UrlSpriteFiles files = *files_;
    TextureUse use;
    // The material file marks a picture converted earlier under these names. Then the download is
    // not read, and only the stored texture size is needed.
    if (!fs.Exists(files.material_file_path)) {
        const std::filesystem::path download = fs.RealPath(download_path_);
        std::error_code ec;
        const std::uintmax_t bytes = std::filesystem::file_size(download, ec);
        // The size is tested on disk, before ReadFile would bring the whole file into memory.
        if (ec || bytes > MAX_URL_PICTURE_BYTES)
            Fail("Can't read image '%s' (%s)", download_path_.c_str(), ec ? "no file" : "too large");
        use = ConvertUrlPicture(fs.ReadFile(download_path_), files, pixel_w_, pixel_h_,
                                fs.RealPath(files.image_file_path).string(),
                                fs.RealPath(files.texture_desc_file_path).string(),
                                fs.RealPath(files.material_file_path).string());
    } else {
        use = ReadTextureUse(fs.RealPath(files.texture_desc_file_path).string());
    }
    // The binding is kept in the sprite until its real hide. The files are loaded before the
    // material they bring is set by name.
    resource_binding_ = shared_->services.load_resources({files.image_file_path, files.material_file_path});
    sprite_->SetMaterial(files.material);
    // The placeholder may have had its own texture window; the picture's replaces it.
    sprite_->SetTextureOffset({0, 0});
    sprite_->SetTextureSize({use.size_x, use.size_y});
    if (indicator_.stop) indicator_.stop();
    indicator_.sprite->Detach();
}

void UrlSprite::OnHide(bool force_unload) {
    if (!shown_ || !shared_->alive) return;
    if (force_unload) {
        RealHide(false);
        return;
    }
    std::vector<UrlSprite*>& cache = shared_->cache;
    // A second soft hide neither lists the sprite twice nor makes it younger.
    if (std::find(cache.begin(), cache.end(), this) != cache.end()) return;
    cache.push_back(this);
    // One sprite is added at a time, so one eviction restores the limit: at 20, the 21st pushes
    // out the front one, which RealHide itself takes off the list.
    if (cache.size() > static_cast<std::size_t>(URL_SPRITES_CACHE_SIZE)) cache.front()->RealHide(false);
}

// Ends a show completely, also for a sprite waiting in the cache. With skip_release, an attached
// sprite is cleared without parking or a release request, as when another URL follows at once.
void UrlSprite::RealHide(bool skip_release) {
    if (!shown_) return;
    UrlSpriteServices& s = shared_->services;
    Remove(shared_->cache, this);
    if (download_action_) download_action_->Stop();
    download_action_.reset();
    shown_ = false;
    // Outdates the reports of copies asked for so far, before the cancel further down.
    ++request_;
    if (indicator_.stop) indicator_.stop();
    indicator_.sprite->Detach();
    // The sprite's hold on its files must end before a release can find them unused.
    resource_binding_.reset();
    if (sprite_->IsAttached()) {
        sprite_->SetMaterial(TRANSPARENT_MATERIAL);
        if (!skip_release) {
            // Parked out of view for one update, so the release finds the texture unused.
            const platform::Vec3 place = sprite_->Position();
            // The local position is saved first, then the sprite is moved in world terms, so it
            // lands at the parking place whatever its parent's own position.
            sprite_->SetWorldPosition({kParkingPlace.x, kParkingPlace.y, sprite_->WorldPosition().z});
            std::weak_ptr<UrlSprite> self = weak_from_this();
            // Two steps: the next update puts the sprite back in its place, now clear, and the one
            // after asks for the release.
            s.execute_on_next_update([self, place] {
                auto sprite = self.lock();
                if (!sprite || !sprite->shared_->alive) return;
                sprite->sprite_->SetPosition(place);
                // The second step holds only the shared block, weakly, so the release is still
                // asked for if the sprite goes between the two updates.
                std::weak_ptr<Shared> shared = sprite->shared_;
                sprite->shared_->services.execute_on_next_update([shared] {
                    if (auto live = shared.lock(); live && live->alive) live->services.unload_unused_resources();
                });
            });
        }
    } else {
        // A detached sprite needs no parking, so the release is asked for at once.
        s.unload_unused_resources();
    }
    // request_ has already moved on, so a report set off by this cancel is ignored.
    if (downloading_) {
        downloading_ = false;
        s.downloads().CancelDownloadFile(download_path_);
    }
}

void ScreenTimerAction::Stop() {
    if (action_) action_->Stop();
    // Dropping the action makes a second Stop do nothing.
    action_.reset();
}

namespace {
// The registries of the applications that made one, for the dialogs that place photos.
std::map<const Application*, UrlSprites*>& Registries() {
    // The pointers own nothing; a registry's destructor erases its own entries.
    static std::map<const Application*, UrlSprites*> registries;
    return registries;
}
}  // namespace

UrlSprites* UrlSpritesOf(const Application& app) {
    const auto it = Registries().find(&app);
    return it == Registries().end() ? nullptr : it->second;
}

UrlSprites::UrlSprites(UrlSpriteServices services) : shared_(std::make_shared<UrlSprite::Shared>()) {
    shared_->services = std::move(services);
}

UrlSprites::~UrlSprites() {
    // Unlisted first, so UrlSpritesOf no longer hands out a registry that is being taken down.
    std::erase_if(Registries(), [this](const auto& entry) { return entry.second == this; });
    const std::vector<UrlSprite*> live = shared_->live;
    for (UrlSprite* sprite : live) {
        // Caught for each sprite, so one failed hide does not keep the rest from theirs.
        try {
            sprite->RealHide(true);
        } catch (const std::exception& e) {
            Log("Url sprite: hide at the end failed: ", e.what());
        }
    }
    // Turned off only after the hides, which still need the services. From here on, sprites held
    // elsewhere ignore shows, hides and reports, and their destructors cancel nothing.
    shared_->alive = false;
    shared_->cache.clear();
}

std::shared_ptr<UrlSprite> UrlSprites::CreateUrlSprite(int mode, const std::string& url,
                                                       std::optional<UrlSpriteLook> look, platform::Vec2 size,
                                                       double indicator_size, double screen_scale) {
    // Shared ownership is required: the timer and copy callbacks get their sprite through
    // weak_from_this.
    auto sprite = std::make_shared<UrlSprite>(shared_, mode, look.value_or(UrlSpriteLook{}), size, indicator_size,
                                              screen_scale);
    // Only works out the file names; nothing is shown or copied until the caller calls OnShow.
    sprite->SetUrl(url, false);
    // Not attached yet: the indicator stops and a release is asked for.
    if (sprite->indicator_.stop) sprite->indicator_.stop();
    shared_->services.unload_unused_resources();
    return sprite;
}

void UrlSprites::ClearUrlSpritesCache() {
    // Walks a copy, since RealHide removes each sprite from the shared list and would upset an
    // iteration over it.
    std::vector<UrlSprite*> cached = shared_->cache;
    shared_->cache.clear();
    for (auto it = cached.rbegin(); it != cached.rend(); ++it) (*it)->RealHide(false);
}

void UrlSprites::OnScreenTeardown() {
    ClearUrlSpritesCache();
    const std::vector<UrlSprite*> live = shared_->live;
    // Sprites just hidden from the cache are in this list too, but are no longer shown, so
    // RealHide returns at once for them.
    for (UrlSprite* sprite : live) sprite->RealHide(true);
}

std::size_t UrlSprites::CachedCount() const { return shared_->cache.size(); }

// ---- Lua ----

namespace {

// Reads one component, with index counted from 1 as in Lua: index 2 of a vector is v[1]. In a
// table the named field wins over the position, so {x = 3} and {3} both give 3 for x.
double Component(const Value& v, const char* field, std::int64_t index, double fallback) {
    if (v.kind() == Value::Kind::Vector)
        return index <= v.AsVec().size ? v.AsVec().v[static_cast<std::size_t>(index - 1)] : fallback;
    if (!v.IsTable()) return fallback;
    Value c = v.AsTable()->Get(Value(field));
    if (!c.IsNumber()) c = v.AsTable()->Get(Value(index));
    return c.IsNumber() ? c.AsNumber() : fallback;
}

platform::Vec2 VecOf(const Value& v, platform::Vec2 fallback) {
    // Each component falls back alone: {y = 4} over a fallback of 1, 1 gives 1, 4.
    return {Component(v, "x", 1, fallback.x), Component(v, "y", 2, fallback.y)};
}

// A non-table gives no look and the caller takes the default one; fields missing from a table keep
// their defaults.
std::optional<UrlSpriteLook> LookOf(const Value& v) {
    if (!v.IsTable()) return std::nullopt;
    UrlSpriteLook look;
    const Value material = v.AsTable()->Get(Value("material"));
    if (material.IsText()) look.material = material.AsText();
    look.tex_size = VecOf(v.AsTable()->Get(Value("tex_size")), look.tex_size);
    look.tex_offset = VecOf(v.AsTable()->Get(Value("tex_offset")), look.tex_offset);
    return look;
}

Value Fn(std::function<Value(const Values&)> fn) { return Value(script::Callback::Make(std::move(fn))); }

}  // namespace

std::unique_ptr<UrlSprites> RegisterUrlSprites(Application& app, screens::ScreensModule& screens) {
    UrlSpriteServices s;
    s.cache_folder = std::string(CACHE_PATH);
    s.fs = &app.host().fs();
    s.downloads = [&screens]() -> screens::DownloadsManager& { return screens.GetDownloadsManager(); };
    s.ui_delayed_action = [&app](double delay, std::function<void()> action) -> WindowServices::ActionPtr {
        AnimationScreenPtr screen = app.shell().HasGame() ? app.shell().game().current_screen : nullptr;
        TimerPtr ui = screen ? screen->FindTimer("ui") : nullptr;
        // With no game, screen or "ui" timer the caller still gets a handle it can stop, but the
        // action never runs and the placeholder stays.
        if (!ui) return std::make_shared<ScreenTimerAction>(nullptr);
        // Held weakly, so the waiting callback does not keep the screen alive.
        std::weak_ptr<AnimationScreen> weak = screen;
        auto run = script::Callback::Make([weak, action = std::move(action)](const Values&) {
            if (!weak.expired()) action();
            return Value();
        });
        return std::make_shared<ScreenTimerAction>(ui->DelayedAction(delay, run));
    };
    s.execute_on_next_update = [&app](std::function<void()> action) {
        app.shell().ExecuteOnNextUpdate(script::Callback::Make([action = std::move(action)](const Values&) {
                                            action();
                                            return Value();
                                        }),
                                        false);
    };
    s.unload_unused_resources = [&app] { app.resource_helpers().UnloadUnusedResources(); };
    s.load_resources = [&app](const std::vector<std::string>& files) { return app.resource_helpers().LoadResources(files); };
    s.screen_token = [&app]() -> std::weak_ptr<const void> {
        if (!app.shell().HasGame()) return {};
        // The token expires when the last owner lets go of the screen, not at the moment another
        // becomes current.
        return app.shell().game().current_screen;
    };
    auto sprites = std::make_unique<UrlSprites>(std::move(s));
    // The object's address does not change when the unique_ptr goes to the caller, so the closures
    // below can keep this pointer.
    UrlSprites* registry = sprites.get();
    Registries()[&app] = registry;
    // Does more than empty the cache: sprites still shown are really hidden too.
    app.SetClearUrlSpritesCache([registry] { registry->OnScreenTeardown(); });
    ProvidePhotos(app, *registry);

    script::Engine& engine = app.engine();
    // Gives scripts the node's record on the current screen, or an empty value when there is no
    // screen.
    auto node_value = [&app](const std::shared_ptr<platform::Sprite>& node) -> Value {
        if (!app.shell().HasGame() || !app.shell().game().current_screen) return Value();
        AnimationScreen& screen = *app.shell().game().current_screen;
        return ScreenRecordValue(app.engine(), *screen.script_objects.Record(app.engine(), node));
    };
    script::Binder bind(engine);
    bind.Set("URL_SPRITE_MODE_CACHE_FILE", Value(static_cast<std::int64_t>(URL_SPRITE_MODE_CACHE_FILE)));
    bind.Global("ClearUrlSpritesCache", [registry] { registry->ClearUrlSpritesCache(); });
    bind.Global("CreateUrlSprite", [registry, node_value](Values a) {
        // Missing trailing arguments read as empty values, so each one takes its default.
        auto arg = [&a](std::size_t i) { return i < a.size() ? a[i] : Value(); };
        const std::optional<int> mode = arg(0).IsNumber() ? script::IntOf(arg(0)) : URL_SPRITE_MODE_CACHE_FILE;
        if (!mode) Fail("CreateUrlSprite: a mode expected");
        const std::string url = arg(1).IsText() ? arg(1).AsText() : "";
        const platform::Vec2 size = VecOf(arg(4), {1, 1});
        const double indicator = arg(5).IsNumber() ? arg(5).AsNumber() : size.x * PHOTO_ACTIVITY_INDICATOR_FACTOR;
        const double scale = arg(6).IsNumber() ? arg(6).AsNumber() : 1;
        // The pixel size names cache files and sizes the texture: a whole number in range.
        for (const double pixels : {size.x * scale, size.y * scale}) {
            // Tests the same rounded-up value that the constructor casts to int; that cast has no
            // defined result for a number outside the range of int.
            const std::optional<int> whole = script::IntOf(Value(std::ceil(pixels)));
            if (!whole || *whole < 0 || *whole > MAX_URL_SPRITE_PIXELS)
                Fail("CreateUrlSprite: a size of 0 to %d pixels expected", MAX_URL_SPRITE_PIXELS);
        }
        std::shared_ptr<UrlSprite> sprite = registry->CreateUrlSprite(*mode, url, LookOf(arg(3)), size, indicator, scale);
        // Lua gets six functions, told apart only by their order: indicator, node, URL, load,
        // hide, show. Each holds the sprite, which therefore lives as long as a script keeps any
        // of them.
        return Values{
            Fn([sprite, node_value](const Values&) {
                const Value& lua = sprite->GetActivityIndicator().lua;
                return lua.IsNone() ? node_value(sprite->GetActivityIndicator().sprite) : lua;
            }),
            Fn([sprite, node_value](const Values&) { return node_value(sprite->GetSprite()); }),
            Fn([sprite](const Values&) { return Value(sprite->GetUrl()); }),
            Fn([sprite](const Values& b) {
                sprite->LoadImage(!b.empty() && b[0].IsText() ? b[0].AsText() : "");
                return Value();
            }),
            Fn([sprite](const Values& b) {
                // Without an argument the hide is soft, and the sprite goes into the cache.
                sprite->OnHide(!b.empty() && b[0].Truthy());
                return Value();
            }),
            Fn([sprite](const Values&) {
                sprite->OnShow();
                return Value();
            }),
        };
    });
    return sprites;
}

}  // namespace vellory::ui
