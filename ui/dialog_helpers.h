// ui/dialog_helpers.h: what the dialogs' screen wiring shares: calls into other folders by name
// (a global of the Lua state, an operation of another script of the current screen) and the
// numbers of a sprite's layout. Other half: ui/dialog_helpers.cpp.
#pragma once

#include <string>

#include "platform/node.h"
#include "script/value.h"

namespace vellory {
class Application;
}

namespace vellory::ui {

// The global `name` called with `args`; none (and a log line naming `who`) when it is not bound.
script::Value CallGlobal(Application& app, const char* name, const script::Values& args = {}, const char* who = "Shop");

// The social manager's operation `op` as scripts reach it (GetSocialManager); none when it is
// missing, and its error is logged under `who`.
script::Value CallSocialManager(Application& app, const char* op, const char* who);

// An operation of another script of the current screen; false when the script or it is missing.
bool CallScript(Application& app, const char* script, const std::string& op, const script::Values& args = {});

// A number of a sprite's layout ("Left", "Top", "Width", "Height"); 0 when absent or no number.
double LayoutNumber(const platform::NodePtr& layout, const char* name);

}  // namespace vellory::ui
