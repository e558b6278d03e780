// core/application.h: the application core put together: settings and profiles, application
// data, timers and the shell, bound to one host and one script engine.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/shell/activation.h"
#include "core/settings/application_data.h"
#include "core/screen/camera_fit.h"
#include "core/screen/fsm_runtime.h"
#include "core/settings/localization.h"
#include "core/content/pack_allow_list.h"
#include "core/content/pack_mount.h"
#include "core/settings/player_config.h"
#include "core/screen/screen.h"
#include "core/screen/screen_control.h"
#include "core/screen/screen_runtime.h"
#include "core/screen/screen_scripts.h"
#include "core/shell/screen_switch.h"
#include "core/shell/shell.h"
#include "core/content/sound.h"
#include "core/screen/text_helpers.h"
#include "core/screen/touch_queue.h"
#include "platform/input/input_manager.h"
#include "platform/input_zones.h"
#include "core/timers/timers.h"

namespace vellory {
namespace platform { class Host; }
namespace script {
class Binder;
class Engine;
}

class Application {
public:
    // Binds the core's globals into the engine and routes the host's calls of global functions
    // (lifecycle handlers, native answers) to them. The engine and host must outlive it.
    Application(platform::Host& host, script::Engine& engine, ShellHooks hooks = {});
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    PlayerConfig& config() { return config_; }
    platform::FontLibrary& fonts() { return fonts_; }
    platform::ResourceManager& resources() { return resources_; }
    ResourceHelpers& resource_helpers() { return resource_helpers_; }
    // UpdateGameCameraSize, with the bars of the current screen's `bottom_ui` and `top_ui`.
    CameraFit& camera_fit() { return camera_fit_; }
    ScriptEnvironments& environments() { return *environments_; }
    ScriptResolver& resolver() { return *resolver_; }
    ElementLoaders& loaders() { return loaders_; }
    Localization& localization() { return *localization_; }
    // What every description load of this application reaches.
    ScreenLoadContext LoadContext();
    ApplicationData& app_data() { return app_data_; }
    TimerRegistry& timers() { return timers_; }
    Shell& shell() { return shell_; }
    Activation& activation() { return *activation_; }
    platform::Host& host() { return host_; }
    platform::SceneLibrary& scenes() { return scenes_; }
    // game.events: the flags the machines and snippets read.
    EventFlags& events() { return *events_; }
    ScreenServices& screen_services() { return *screen_services_; }
    std::shared_ptr<TextHelperRegistry> text_helper_registry() { return text_helpers_; }
    // The runtime of the current game object, made anew when the shell builds another; null
    // without a game.
    ScreenRuntime* runtime();
    ScreenSwitch& screen_switch() { return *screen_switch_; }
    SoundPlayer& sound() { return *sound_; }
    // The slot, lobby and buy-chips packs in the file system.
    PackMount& pack_mount() { return *pack_mount_; }
    // Touches: the queue between the platform and the zones, the zones of every screen object.
    TouchQueue& touch_queue() { return touch_queue_; }
    platform::InputZones& input_zones() { return input_zones_; }
    platform::InputManager& input_manager() { return *input_manager_; }
    script::Engine& engine() { return engine_; }
    // Run at every screen teardown (the image-from-URL sprites' ClearUrlSpritesCache).
    void SetClearUrlSpritesCache(std::function<void()> clear) { clear_url_sprites_cache_ = std::move(clear); }
    // A player's photo from `url` over the placeholder sprite `placeholder` of the current screen,
    // sized for `camera`; it goes with its handle. Null while no photos are provided.
    using PhotoMaker = std::function<std::shared_ptr<void>(const std::string& placeholder, const std::string& url,
                                                           const std::string& camera)>;
    void SetPhotoMaker(PhotoMaker make) { photo_maker_ = std::move(make); }
    std::shared_ptr<void> ShowPhoto(const std::string& placeholder, const std::string& url, const std::string& camera) {
        return photo_maker_ ? photo_maker_(placeholder, url, camera) : nullptr;
    }

private:
    ScreenSwitchHooks SwitchHooks();

    std::function<void()> clear_url_sprites_cache_;
    PhotoMaker photo_maker_;

    platform::Host& host_;
    script::Engine& engine_;
    PlayerConfig config_;
    ApplicationData app_data_;
    TimerRegistry timers_;
    platform::FontLibrary fonts_;
    platform::SceneLibrary scenes_;
    platform::ResourceManager resources_;
    ResourceHelpers resource_helpers_;
    CameraFit camera_fit_;
    std::optional<ScriptEnvironments> environments_;   // made once every global is bound
    std::optional<ScriptResolver> resolver_;
    ElementLoaders loaders_;
    std::optional<Localization> localization_;
    std::optional<EventFlags> events_;
    std::shared_ptr<ScreenServices> screen_services_ = std::make_shared<ScreenServices>();
    std::shared_ptr<TextHelperRegistry> text_helpers_ = std::make_shared<TextHelperRegistry>();
    platform::InputZones input_zones_;
    std::optional<platform::InputManager> input_manager_;
    TouchQueue touch_queue_;
    platform::SoundSystem sound_system_;
    Shell shell_;
    std::optional<SoundPlayer> sound_;
    std::optional<Activation> activation_;
    std::optional<PackMount> pack_mount_;
    std::unique_ptr<ScreenRuntime> runtime_;
    std::optional<ScreenSwitch> screen_switch_;
    int runtime_generation_ = -1;
    int resource_step_ = 0;   // the idle registration that steps asynchronous loads
};

// Every global of core/ that Lua sees: the chunk they share, then each room's, lowest first.
void BindCore(script::Engine& engine, Application& app);
// The rooms' globals, each in the room's lua_bindings.cpp.
void BindHelpers(script::Binder& bind);
void BindTimers(script::Binder& bind, Application& app);
void BindSettings(script::Binder& bind, Application& app);
void BindScreen(script::Binder& bind, Application& app);
void BindShell(script::Binder& bind, Application& app);
void BindContent(script::Binder& bind, Application& app);

}  // namespace vellory
