// ui/dialog_calls.h: what the dialogs ask of the rest of the client: globals and other screen
// scripts reached by name (they live in folders this one may not include), the current screen's
// records and the numbers of a sprite's layout. Other half: ui/dialog_calls.cpp.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/node.h"
#include "script/value.h"

namespace vellory {
class Application;
struct AnimationScreen;
struct Sprite;
}  // namespace vellory

namespace vellory::ui {

// Argument i of a call, none past the end.
const script::Value& ArgAt(const script::Values& args, std::size_t i);

// A script's handler, run protected (its error is logged under `where`); empty for a non-function.
std::function<void()> ProtectedHandler(const script::Value& handler, const char* where);

// A global of another folder; none (and a log line naming `who`) when it is not bound. Its errors
// go through.
script::Value CallGlobal(Application& app, const char* name, const script::Values& args = {},
                         const char* who = "Dialogs");

// An operation of a script of the current screen; nullopt when the screen, script or operation
// is missing. Its errors go through.
std::optional<script::Value> CallScreenScript(Application& app, const char* script, const std::string& op,
                                              const script::Values& args = {});
bool ScreenScriptHas(Application& app, const char* script, const std::string& op);

// An operation of the social manager's table (GetSocialManager); none when it is not bound.
script::Value CallSocialManager(Application& app, const char* op, const script::Values& args = {});
// The same without arguments, run protected: none when it is missing, its error logged under `who`.
script::Value SafeCallSocialManager(Application& app, const char* op, const char* who);

// The current screen and its sprite of that name; null when either is missing.
AnimationScreen* CurrentScreen(Application& app);
Sprite* ScreenSprite(Application& app, const std::string& name);
void SetSpriteActive(Application& app, const std::string& name, bool active);
bool IsSpriteActive(Application& app, const std::string& name);
// Deactivates and activates an active sprite again, so that it is drawn at its depth now.
void RestartIfActive(Application& app, const std::string& name);
void RestartSprite(Application& app, const std::string& name);
void SetTextLinesActive(Application& app, const std::vector<std::string>& names, bool active);
void SetScreenVector(Application& app, const std::string& name, double x, double y);
script::Value ScreenVar(Application& app, const std::string& name);

// What the global `getter` returns (a table or a session-data list view, which reaches C++ only
// through Lua), each item as a plain table of the named fields; a field named in `lists` is itself
// a list of records and comes as plain tables of those fields. A getter that is not bound, or
// gives no list, gives none.
using FieldLists = std::vector<std::pair<std::string, std::vector<std::string>>>;
std::vector<script::Value> PlainRecords(Application& app, const char* getter, const std::vector<std::string>& fields,
                                        const FieldLists& lists = {});
// The items of such a list as they are (texts, numbers).
std::vector<script::Value> ListItems(Application& app, const char* getter);

// A number of a sprite's layout ("Left", "Top", "Width", "Height"); 0 when absent or no number.
double LayoutNumber(const platform::NodePtr& layout, const char* name);

// A text or a number as text ("" for anything else); a number or a number in text as a number.
std::string TextOf(const script::Value& v);
std::optional<double> NumberOf(const script::Value& v);

}  // namespace vellory::ui
