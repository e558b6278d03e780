// ui/dialog_calls.cpp: names and records the dialogs reach (ui/dialog_calls.h).
#include "ui/dialog_calls.h"

#include <cstdlib>

#include "core/application.h"
#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/screen/screen_control.h"
#include "core/screen/screen_scripts.h"
#include "core/shell/shell.h"
#include "core/screen/sprites.h"
#include "core/helpers/utilities.h"
#include "platform/log.h"
#include "script/callback.h"
#include "script/engine.h"

namespace vellory::ui {

using script::Value;
using script::Values;

// The result refers into `args` or to one shared none, so it must not be kept longer than the
// arguments themselves.
const Value& ArgAt(const Values& args, std::size_t i) {
    static const Value none;
    return i < args.size() ? args[i] : none;
}

// The returned function shares ownership of the script function, but keeps `where` as a bare
// pointer, so pass a literal or other text that outlives it. Test the result before calling, as it
// may be empty.
std::function<void()> ProtectedHandler(const Value& handler, const char* where) {
    if (!handler.IsFunction()) return {};
    std::shared_ptr<script::Callback> fn = handler.AsFunction();
    return [fn, where] { script::SafeCall(*fn, {}, where); };
}

Value CallGlobal(Application& app, const char* name, const Values& args, const char* who) {
    // Looked up on each call, so a global bound or replaced later is picked up.
    const Value fn = app.engine().GetGlobal(name);
    if (!fn.IsFunction()) {
        platform::Log(who, ": '", name, "' is not available");
        return Value();
    }
    return fn.AsFunction()->Call(args);
}

namespace {

ScreenScript* FindScreenScript(Application& app, const char* script) {
    if (!app.shell().HasGame() || !app.shell().game().scripts) return nullptr;
    return app.shell().game().scripts->Find(script);
}

}  // namespace

bool ScreenScriptHas(Application& app, const char* script, const std::string& op) {
    ScreenScript* s = FindScreenScript(app, script);
    return s && s->Has(op);
}

std::optional<Value> CallScreenScript(Application& app, const char* script, const std::string& op, const Values& args) {
    ScreenScript* s = FindScreenScript(app, script);
    // nullopt means nothing was called; an operation that ran and returned none gives an optional
    // holding none. Callers can tell the two apart.
    if (!s || !s->Has(op)) return std::nullopt;
    return s->Call(op, args);
}

// `who` appears only in the log line for a missing GetSocialManager; an error in the operation is
// logged under "Social manager " plus its name. A missing operation is silent here, while
// CallSocialManager logs it.
Value SafeCallSocialManager(Application& app, const char* op, const char* who) {
    const Value manager = CallGlobal(app, "GetSocialManager", {}, who);
    const Value fn = manager.IsTable() ? manager[Value(op)] : Value();
    if (!fn.IsFunction()) return Value();
    return script::SafeCall(*fn.AsFunction(), {}, std::string("Social manager ") + op);
}

Value CallSocialManager(Application& app, const char* op, const Values& args) {
    const Value manager = CallGlobal(app, "GetSocialManager");
    const Value fn = manager.IsTable() ? manager[Value(op)] : Value();
    if (!fn.IsFunction()) {
        platform::Log("Dialogs: the social manager has no '", op, "'");
        return Value();
    }
    return fn.AsFunction()->Call(args);
}

// The pointer is borrowed from the game's shared one, so fetch it again rather than keep it across
// a screen change.
AnimationScreen* CurrentScreen(Application& app) {
    if (!app.shell().HasGame()) return nullptr;
    return app.shell().game().current_screen.get();
}

Sprite* ScreenSprite(Application& app, const std::string& name) {
    AnimationScreen* screen = CurrentScreen(app);
    return screen ? screen->sprites.Find(name) : nullptr;
}

namespace {

// Uses the game without checking that there is one. Call it only after CurrentScreen or
// ScreenSprite has given a non-null result, as the functions below do.
ScreenControl Control(Application& app) { return ScreenControl(app.shell().game(), app.engine(), app.screen_services()); }

}  // namespace

void SetSpriteActive(Application& app, const std::string& name, bool active) {
    if (ScreenSprite(app, name)) Control(app).SetSpriteActive(name, active);
}

bool IsSpriteActive(Application& app, const std::string& name) {
    const Sprite* s = ScreenSprite(app, name);
    return s && s->is_active;
}

void RestartSprite(Application& app, const std::string& name) {
    if (!ScreenSprite(app, name)) return;
    // An inactive sprite also ends up active after this pair, which is why RestartIfActive tests
    // the state first.
    Control(app).DeactivateSprite(name);
    Control(app).ActivateSprite(name);
}

void RestartIfActive(Application& app, const std::string& name) {
    if (IsSpriteActive(app, name)) RestartSprite(app, name);
}

void SetTextLinesActive(Application& app, const std::vector<std::string>& names, bool active) {
    AnimationScreen* screen = CurrentScreen(app);
    if (!screen) return;
    for (const std::string& name : names)
        if (screen->text_lines.Contains(name)) Control(app).SetTextLineActive(name, active);
}

void SetScreenVector(Application& app, const std::string& name, double x, double y) {
    // x and y fill the first two of the four slots and the others are zero. Without a screen
    // nothing is stored.
    if (AnimationScreen* screen = CurrentScreen(app)) screen->vars.Set(name, Value(script::Vec{{x, y, 0, 0}, 2}));
}

Value ScreenVar(Application& app, const std::string& name) {
    AnimationScreen* screen = CurrentScreen(app);
    return screen ? screen->vars.TryGet(name, Value()) : Value();
}

namespace {

// Records and lists of the session data are views with __index: Lua reads them field by field.
constexpr const char* kPlainRecords = R"(return function(getter, fields, lists, items)
  local function indexable(v) local k = type(v) return k == "table" or k == "userdata" end
  local function records(list, names, nested)
    local out = {}
    if not indexable(list) then return out end
    for i = 1, #list do
      local r = list[i]
      if items then
        out[i] = r
      else
        local t = {}
        if indexable(r) then
          for _, k in ipairs(names) do t[k] = r[k] end
          for k, sub in pairs(nested or {}) do t[k] = records(r[k], sub) end
        end
        out[i] = t
      end
    end
    return out
  end
  local fn = _G[getter]
  if type(fn) ~= "function" then return {} end
  return records(fn(), fields, lists)
end)";

// Runs the Lua function above and copies its result out. With fields {"id"} and lists {{"parts",
// {"kind"}}}, each item becomes a table with `id` and a `parts` list of tables holding `kind`;
// nesting goes no deeper. An item that cannot be indexed becomes an empty table, so positions
// still match the source list. With `items` true the entries come back untouched.
std::vector<Value> Plain(Application& app, const char* getter, const std::vector<std::string>& fields,
                         const FieldLists& lists, bool items) {
    auto names = [](const std::vector<std::string>& list) {
        std::vector<Value> out;
        for (const std::string& f : list) out.emplace_back(f);
        return Value::List(std::move(out));
    };
    Value nested = Value::NewTable();
    for (const auto& [field, sub] : lists) nested.Set(Value(field), names(sub));
    // The getter's name is passed as an argument, so one Lua function serves every getter.
    const script::FunctionRef& fn = app.engine().SharedFunction("Dialogs.PlainRecords", kPlainRecords);
    const Values out = app.engine().Call(fn, {Value(getter), names(fields), nested, Value(items)});
    if (out.empty() || !out[0].IsTable()) return {};
    return out[0].AsTable()->array;
}

}  // namespace

std::vector<Value> PlainRecords(Application& app, const char* getter, const std::vector<std::string>& fields,
                                const FieldLists& lists) {
    return Plain(app, getter, fields, lists, false);
}

std::vector<Value> ListItems(Application& app, const char* getter) { return Plain(app, getter, {}, {}, true); }

double LayoutNumber(const platform::NodePtr& layout, const char* name) {
    if (!layout) return 0;
    try {
        // stod reads a leading number and ignores the rest, so "12px" gives 12. Text without a
        // number, or one out of range, throws and ends as 0.
        return std::stod(GetNodeChildAttributeOr(layout, name, "0"));
    } catch (const std::exception&) {
        return 0;
    }
}

std::string TextOf(const Value& v) {
    if (v.IsText()) return v.AsText();
    if (v.IsNumber()) return FormatNumber(v.AsNumber());
    return "";
}

std::optional<double> NumberOf(const Value& v) {
    if (v.IsNumber()) return v.AsNumber();
    if (!v.IsText()) return std::nullopt;
    const std::string& text = v.AsText();
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    // The whole text must be a number: "12" gives 12, but "12px" leaves `end` at the p and gives
    // nullopt. Empty text needs its own test, because there `end` already equals the end of the
    // text.
    if (text.empty() || end != text.c_str() + text.size()) return std::nullopt;
    return d;
}

}  // namespace vellory::ui
