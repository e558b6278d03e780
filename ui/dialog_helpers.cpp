// ui/dialog_helpers.cpp: the dialogs' shared wiring (ui/dialog_helpers.h).
#include "ui/dialog_helpers.h"

#include "core/application.h"
#include "core/screen/game.h"
#include "core/screen/screen_scripts.h"
#include "core/shell/shell.h"
#include "core/helpers/utilities.h"
#include "platform/log.h"
#include "script/callback.h"
#include "script/engine.h"

namespace vellory::ui {

// Reaches Lua globals, the social manager and other scripts of the current screen by name, turning
// a missing target into an empty value or false instead of an error. The social manager is itself
// fetched through the general global call, and its named function then runs under SafeCall.
// Nothing is cached: the engine, game and script are looked up anew at each call.
script::Value CallSocialManager(Application& app, const char* op, const char* who) {
    const script::Value manager = CallGlobal(app, "GetSocialManager", {}, who);
    const script::Value fn = manager.IsTable() ? manager[script::Value(op)] : script::Value();
    if (!fn.IsFunction()) return script::Value();
    return script::SafeCall(*fn.AsFunction(), {}, std::string("Social manager ") + op);
}

script::Value CallGlobal(Application& app, const char* name, const script::Values& args, const char* who) {
    const script::Value fn = app.engine().GetGlobal(name);
    if (!fn.IsFunction()) {
        platform::Log(who, ": '", name, "' is not available");
        return script::Value();
    }
    return fn.AsFunction()->Call(args);
}

bool CallScript(Application& app, const char* script, const std::string& op, const script::Values& args) {
    // The order matters: game() is reached only once HasGame() holds.
    if (!app.shell().HasGame() || !app.shell().game().scripts) return false;
    ScreenScript* s = app.shell().game().scripts->Find(script);
    if (!s || !s->Has(op)) return false;
    s->Call(op, args);
    return true;
}

double LayoutNumber(const platform::NodePtr& layout, const char* name) {
    if (!layout) return 0;
    try {
        // stod takes a leading number and ignores the rest, so "12px" gives 12; text without one
        // throws and ends as 0.
        return std::stod(GetNodeChildAttributeOr(layout, name, "0"));
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace vellory::ui
