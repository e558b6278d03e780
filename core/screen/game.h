// core/screen/game.h: the one game object, built by the shell on every run of Main.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/node.h"
#include "script/callback.h"
#include "core/screen/screen_scripts.h"
#include "core/timers/timers.h"

namespace vellory {

// A function deferred to the main loop's next run of queued actions.
struct NextUpdateAction {
    script::CallbackPtr func;
    bool dont_cancel_on_set_screen = false;
};

// A screen switch asked for during an update; the first request of an update wins.
struct ScreenRequest {
    std::string name;
    bool skip_loading_screen = false;
    script::Value finish_load;
};

struct AnimationScreen;

struct Game {
    TimerPtr main_timer;   // root, not updating itself, started; survives screen switches
    std::shared_ptr<ScriptTable> scripts;             // the current screen's scripts by id
    std::shared_ptr<AnimationScreen> current_screen;  // the screen shown, or none
    std::vector<NextUpdateAction> next_update_actions;

    std::map<std::string, platform::NodePtr> screen_decls;   // declaration elements by screen name
    std::map<std::string, std::string> screen_decl_packs;    // the pack that supplied each ("": shipped)
    std::string start_screen_name;
    std::string loading_screen_name;                         // "" when "game.xml" names none
    std::optional<std::string> default_startup_screen;      // cleared by the first screen switch

    bool is_full_screen = false;
    bool application_active = false;
    std::optional<int> application_deactivated;               // absent until the first deactivation
    bool needs_unload_unused_resources = false;
    int idle_connection = 0;                                 // the host's idle registration
};

}  // namespace vellory
