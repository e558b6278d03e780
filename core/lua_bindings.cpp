// core/lua_bindings.cpp: every global of core/ that Lua sees, in one place.
#include <cmath>

#include "core/application.h"
#include "core/constants.h"
#include "core/json.h"
#include "core/money.h"
#include "core/utilities.h"
#include "core/url_helpers.h"
#include "core/utilities_lua.h"
#include "platform/host.h"
#include "platform/log.h"
#include "script/binder.h"
#include "script/engine.h"

namespace vellory {
namespace {

using script::Binder;
using script::CallbackPtr;
using script::Value;
using script::Values;

// A Lua number or numeric text as an amount: reals lose their fraction, as the counters do.
std::optional<MoneyAmount> ToAmount(const Value& value) {
    if (value.IsNone()) return std::nullopt;
    if (value.kind() == Value::Kind::Integer) return MoneyAmount(value.AsInteger());
    if (value.kind() == Value::Kind::Number) return MoneyAmount(static_cast<std::int64_t>(std::floor(value.AsNumber())));
    if (value.IsText()) return MoneyAmount(value.AsText());
    Fail("FormatMoneyString(value) - unable to convert value: %s", value.KindName());
}

Value TimerActionTable(script::Engine& engine, const TimerActionPtr& action);

// A timer reaches Lua as a table of its operations, called with a dot, sharing the timer.
Value TimerTable(script::Engine& engine, const TimerPtr& timer) {
    Binder ops = Binder::NewTable(engine);
    script::Engine* e = &engine;
    ops.Function("StartPeriodicCall", [e, timer](double delay, CallbackPtr func, Values args) {
        return TimerActionTable(*e, timer->StartPeriodicCall(delay, std::move(func), std::move(args)));
    });
    ops.Function("SlowAction", [e, timer](std::optional<double> time, CallbackPtr func, std::optional<double> delay) {
        auto action = timer->SlowAction(time, std::move(func), delay);
        return action ? TimerActionTable(*e, action) : Value();
    });
    ops.Function("DelayedAction", [e, timer](double delay, CallbackPtr func, Values args) {
        return TimerActionTable(*e, timer->DelayedAction(delay, std::move(func), std::move(args)));
    });
    ops.Function("Update", [timer] { timer->Update(); });
    ops.Function("Stop", [timer] { timer->Stop(); });
    ops.Function("Start", [timer] { timer->Start(); });
    ops.Function("Reset", [timer] { timer->Reset(); });
    ops.Function("IsStarted", [timer] { return timer->IsStarted(); });
    ops.Function("GetTime", [timer] { return timer->GetTime(); });
    ops.Function("__timer_id", [timer] { return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(timer.get())); });
    return ops.TableValue();
}

Value TimerActionTable(script::Engine& engine, const TimerActionPtr& action) {
    Binder ops = Binder::NewTable(engine);
    ops.Function("IsStopped", [action] { return action->IsStopped(); });
    ops.Function("Stop", [action] { action->Stop(); });
    ops.Function("Pause", [action] { action->Pause(); });
    ops.Function("Resume", [action] { action->Resume(); });
    ops.Function("GetTime", [action] { return action->GetTime(); });
    ops.Function("Update", [action] { action->Update(); });
    // `action.OnStop = f` reaches the action itself, so stops made in C++ run it too.
    ops.Function("__set_on_stop", [action](std::optional<CallbackPtr> f) { action->OnStop = f.value_or(nullptr); });
    Value table = ops.TableValue();
    engine.CallGlobal("__VelloryWrapTimerAction", {table});
    return table;
}

const char* kCoreLua = R"lua(
local store = ...
function ApplicationDataSet(key, value) store[key] = value end
function ApplicationDataGet(key) return store[key] end

local wrap_mt = {
  __newindex = function(t, k, v)
    if k == "OnStop" then rawget(t, "__set_on_stop")(v); rawset(t, "__on_stop", v) else rawset(t, k, v) end
  end,
  __index = function(t, k) if k == "OnStop" then return rawget(t, "__on_stop") end end,
}
function __VelloryWrapTimerAction(t) setmetatable(t, wrap_mt) end

-- The game object as scripts see it; its fields come from the shell.
game = setmetatable({}, { __index = function(t, k)
  if k == "main_timer" then return __GetMainTimer() end
  if k == "scripts" then return __GetGameScripts() end
end })
)lua";

}  // namespace

void BindCore(script::Engine& engine, Application& app) {
    Binder bind(engine);
    Shell& shell = app.shell();
    PlayerConfig& config = app.config();
    TimerRegistry& timers = app.timers();
    script::Engine* e = &engine;

    // Application data: the store is a Lua table, so Lua gets back the very values it stored.
    engine.Call(engine.Load(kCoreLua, "=core"), {Value(std::make_shared<script::Ref>(app.app_data().table().Clone()))});
    for (const auto& key : APPLICATION_DATA_KEYS) bind.Set(std::string(key.name), Value(std::string(key.text)));

    // Shell.
    bind.Global("Main", [&shell] { shell.Main(); });
    bind.Global("Update", [&shell] { shell.Update(); });
    bind.Global("ExecuteOnNextUpdate", [&shell](std::optional<CallbackPtr> func, std::optional<bool> keep) {
        shell.ExecuteOnNextUpdate(func.value_or(nullptr), keep.value_or(false));
    });
    bind.Global("SetCurrentScreen", [&shell](const std::string& name, std::optional<bool> skip, Value finish_load) {
        shell.SetCurrentScreen(name, skip.value_or(false), std::move(finish_load));
    });
    bind.Global("AddResolutionSearchPathes", [&shell](std::optional<std::string> prefix) {
        shell.AddResolutionSearchPathes(prefix.value_or(""));
    });
    bind.Global("OnApplicationExit", [&shell] { shell.OnApplicationExit(); });
    bind.Global("OnWindowClose", [&shell] { shell.OnWindowClose(); });
    bind.Global("UpdateGameOptions", [&shell] { shell.UpdateGameOptions(); });
    bind.Global("ReloadScripts", [&shell] { shell.ReloadScripts(); });
    bind.Global("ReloadAll", [&shell] { shell.ReloadAll(); });
    bind.Global("StartProfiler", [&shell] { shell.StartProfiler(); });
    bind.Global("PrintStatCounters", [&shell] { shell.PrintStatCounters(); });
    bind.Global("OnApplicationActivate", [&shell] { shell.hooks().OnApplicationActivate(); });
    bind.Global("OnApplicationDeactivate", [&shell] { shell.hooks().OnApplicationDeactivate(); });
    bind.Global("GetPlatform", [&shell] { return shell.device().GetPlatform(); });
    bind.Global("IsGamePaused", [&shell] { return shell.IsGamePaused(); });
    bind.Set("GAME_DESC", Value(Shell::GAME_DESC));
    bind.Set("SCREEN_WIDTH", Value(Shell::SCREEN_WIDTH));
    bind.Set("SCREEN_HEIGHT", Value(Shell::SCREEN_HEIGHT));
    bind.Set("TOUCH_SIZE", Value(Shell::TOUCH_SIZE));
    bind.Global("__GetGameScripts", [&shell] { return shell.HasGame() ? shell.game().scripts->LuaValue() : Value(); });
    bind.Global("__GetMainTimer", [e, &shell] { return shell.HasGame() ? TimerTable(*e, shell.game().main_timer) : Value(); });

    // Timers.
    bind.Set("DEFAULT_CALL_DELAY", Value(DEFAULT_CALL_DELAY));
    bind.Global("CreateTimer", [e, &app](std::optional<bool> auto_update, std::optional<bool> started, Value parent) {
        TimerPtr parent_timer;
        if (parent.Truthy()) Fail("CreateTimer: a parent timer must be created in C++");
        return TimerTable(*e, Timer::Create(app.host().clock(), auto_update.value_or(false), started.value_or(false), parent_timer));
    });
    bind.Global("StartPeriodicCall", [e, &timers](const std::string& name, double delay, CallbackPtr func, Values args) {
        return TimerActionTable(*e, timers.StartPeriodicCall(name, delay, std::move(func), std::move(args)));
    });
    bind.Global("SlowAction", [e, &timers](const std::string& name, std::optional<double> time, CallbackPtr func,
                                           std::optional<double> delay) {
        auto action = timers.SlowAction(name, time, std::move(func), delay);
        return action ? TimerActionTable(*e, action) : Value();
    });
    bind.Global("__DelayedActionByName", [e, &timers](const std::string& name, double delay, CallbackPtr func, Values args) {
        return TimerActionTable(*e, timers.DelayedAction(name, delay, std::move(func), std::move(args)));
    });
    engine.RunString(R"lua(
function DelayedAction(timer, delay, func, ...)
  if type(timer) == "table" then return timer.DelayedAction(delay, func, ...) end
  return __DelayedActionByName(timer, delay, func, ...)
end
)lua", "=core timers");

    // Settings and profiles.
    bind.Global("GetGameProperty", [&config](const std::string& name) { return config.GetGameProperty(name); });
    bind.Global("SetGameProperty", [&config](const std::string& name, Value value) {
        config.SetGameProperty(name, AnyToString(value));
    });
    bind.Global("GetDefaultGameProperty", [&config](const std::string& name) { return config.GetDefaultGameProperty(name); });
    bind.Global("LoadPlayersProfiles", [&config] { config.LoadPlayersProfiles(); });
    bind.Global("PlayersProfilesCount", [&config] { return config.PlayersProfilesCount(); });
    bind.Global("CurrentProfileIndex", [&config] { return config.CurrentProfileIndex(); });
    bind.Global("SetCurrentProfileIndex", [&config](int index) { config.SetCurrentProfileIndex(index); });
    bind.Global("ProfileName", [&config](int index) { return config.ProfileName(index); });
    bind.Global("AddPlayerProfile", [&config](const std::string& name) { config.AddPlayerProfile(name); });
    bind.Global("DeleteProfile", [&config](int index) { config.DeleteProfile(index); });
    bind.Global("GetProfileProperty", [&config](const std::string& name) { return config.GetProfileProperty(name); });
    bind.Global("GetGlobalProfileProperty", [&config](int index, const std::string& name) {
        return config.GetGlobalProfileProperty(index, name);
    });
    bind.Global("SetProfileProperty", [&config](const std::string& name, Value value) {
        config.SetProfileProperty(name, value.IsNone() ? std::nullopt : std::optional<std::string>(AnyToString(value)));
    });
    bind.Global("DeleteProfileProperties", [&config](const std::string& prefix) { config.DeleteProfileProperties(prefix); });
    bind.Global("SavePlayersProfiles", [&config] { config.SavePlayersProfiles(); });
    bind.Global("SaveCurrentPlayerProfile", [&config] { config.SaveCurrentPlayerProfile(); });
    bind.Global("BeginProfileUpdate", [&config] { config.BeginProfileUpdate(); });
    bind.Global("EndProfileUpdate", [&config] { config.EndProfileUpdate(); });
    bind.Global("LoadDefaultPlayerState", [&config] { config.LoadDefaultPlayerState(); });
    bind.Global("LoadDefaultGameState", [&config] { config.LoadDefaultGameState(); });
    for (const auto& key : kPropertyKeyConstants) bind.Set(key.constant, Value(key.key));

    // Shared constants.
    bind.Set("BONUS_SCREEN_NAME_SUFFIX", Value(std::string(BONUS_SCREEN_NAME_SUFFIX)));
    bind.Set("DOWNLOADS_VERSION", Value(DOWNLOADS_VERSION));
    bind.Set("APP_DATA_PATH", Value(std::string(APP_DATA_PATH)));
    bind.Set("CACHE_PATH", Value(std::string(CACHE_PATH)));
    bind.Set("DOWNLOADS_PATH", Value(std::string(DOWNLOADS_PATH)));
    bind.Set("DEBUG", Value(platform::DebugLogging()));
    bind.Set("NO_COMING_SOON", Value(NO_COMING_SOON));
    bind.Set("GAMES_RESOURCES_INDEX", Value(std::string(GAMES_RESOURCES_INDEX)));
    bind.Set("PROMO_ACTIONS_INDEX", Value(std::string(PROMO_ACTIONS_INDEX)));
    bind.Set("APP_ENGINE_VERSION", Value(APP_ENGINE_VERSION));
    bind.Set("LOBBY_ENGINE_VERSION", Value(LOBBY_ENGINE_VERSION));
    bind.Set("PROTOCOL_ENGINE_VERSION", Value(PROTOCOL_ENGINE_VERSION));
    bind.Set("SLOTS_ENGINE_VERSION", Value(SLOTS_ENGINE_VERSION));
    bind.Set("AMAZON_STORE_NAME", Value(std::string(AMAZON_STORE_NAME)));
    bind.Set("WINDOW_NAME", Value(std::string(WINDOW_NAME)));

    // Helper library: text, numbers, node trees, geometry, bits. The container helpers are Lua.
    engine.RunString(kUtilitiesLua, "=utilities");
    bind.Global("AnyToString", [](Value v) { return AnyToString(v); });
    bind.Global("print", [](Values args) { return Print(args); });
    bind.Global("FunctionCallString", [](const std::string& name, Values args) { return FunctionCallString(name, args); });
    bind.Global("tonumbers", [](Values args) { return ToNumbers(args); });
    bind.Global("SplitString", [](Value str, const std::string& terminal, std::optional<bool> as_table) -> Values {
        if (str.IsNone()) return {Value()};
        std::vector<Value> pieces;
        for (auto& piece : SplitString(AnyToString(str), terminal)) pieces.emplace_back(std::move(piece));
        if (as_table.value_or(false)) return {Value::List(std::move(pieces))};
        return pieces;
    });
    bind.Global("StringToVec", [](const std::string& str) { return StringToVec(str); });
    bind.Global("GetNodeChildAttribute", [](std::optional<platform::NodePtr> node, const std::string& child, Value fallback) {
        return GetNodeChildAttributeValue(node.value_or(nullptr), child, fallback);
    });
    bind.Global("GetNodeChildArray", [](std::optional<platform::NodePtr> node, const std::string& child, Value fallback) {
        return GetNodeChildArrayValue(node.value_or(nullptr), child, fallback);
    });
    bind.Global("GetAspectFitSize", [](double ow, double oh, double zw, double zh) {
        auto size = GetAspectFitSize(ow, oh, zw, zh);
        Value out = Value::NewTable();
        out.Set("x", size.x);
        out.Set("y", size.y);
        return out;
    });
    bind.Global("NumberToBitsTable", [](std::int64_t v) {
        std::vector<Value> bits;
        for (int b : NumberToBitsTable(v)) bits.emplace_back(b);
        return Value::List(std::move(bits));
    });
    bind.Global("BitsTableToNumber", [](script::TablePtr bits) {
        std::vector<std::int64_t> list;
        for (const auto& b : bits->array) list.push_back(b.AsInteger());
        return BitsTableToNumber(list);
    });
    bind.Global("BitwiseNot", [](std::int64_t v) { return BitwiseNot(v); });
    bind.Global("BitwiseOr", [](std::int64_t a, std::int64_t b) { return BitwiseOr(a, b); });
    bind.Global("BitwiseAnd", [](std::int64_t a, std::int64_t b) { return BitwiseAnd(a, b); });
    bind.Global("BitwiseShiftRight", [](std::int64_t v, std::int64_t n) { return BitwiseShiftRight(v, n); });

    // The JSON writer.
    Binder json = Binder::NewTable(engine);
    json.Function("encode", [](Value value) { return JsonEncode(value); });
    bind.Set("JsonCoder", json.TableValue());

    // Screen variables and screen snippets.
    bind.Global("GetVarValue", [e](Value vars, const std::string& name) { return GetVarValue(*e, vars, name); });
    bind.Global("TryGetVar", [e](Value vars, const std::string& name, Value fallback) {
        return TryGetVar(*e, vars, name, fallback);
    });
    bind.Global("CreateScreenEventHandler", [e](std::optional<std::string> code) {
        script::Snippet snippet = CreateScreenEventHandler(*e, code.value_or(""), "=CreateScreenEventHandler");
        return snippet.Empty() ? Value() : Value(std::make_shared<script::Callback>(snippet.function().Clone()));
    });

    // Resources, platform, URLs and paths.
    ResourceHelpers& resources = app.resource_helpers();
    bind.Global("UnloadUnusedResources", [&resources] { resources.UnloadUnusedResources(); });
    bind.Global("PerformUnloadUnusedResources", [&resources] { resources.PerformUnloadUnusedResources(); });
    bind.Global("NeedsDownloadLobby", [&app] { return NeedsDownloadLobby(app.app_data()); });
    bind.Global("NeedsDownloadSlots", [&app] { return NeedsDownloadSlots(app.app_data()); });
    bind.Global("HasUnlimitedInternet", [&app] { return HasUnlimitedInternet(app.host().properties()); });
    bind.Global("GetRequestParam", [](const std::string& request, const std::string& param) {
        return GetRequestParam(request, param);
    });
    bind.Global("GetPercentEscapedUrl", [](const std::string& url) { return GetPercentEscapedUrl(url); });
    bind.Global("UrlToFileName", [](const std::string& url) { return UrlToFileName(url); });
    bind.Global("GetLastPathComponent", [](const std::string& path) { return GetLastPathComponent(path); });
    bind.Global("GetPathExtension", [](const std::string& path) { return GetPathExtension(path); });
    bind.Global("GetPathWithoutExtension", [](const std::string& path) { return GetPathWithoutExtension(path); });

    // Money.
    bind.Global("FormatMoneyString", [](Value value, std::optional<int> limit, std::optional<bool> force,
                                        std::optional<bool> exact) {
        return FormatMoneyString(ToAmount(value), limit, force, exact);
    });
    bind.Global("FormatWageringString", [](Value value) {
        auto amount = ToAmount(value);
        return amount ? FormatWageringString(*amount) : std::string();
    });
}

void AllowCoreGlobals(ScriptEnvironments& environments) {
    // Entry points, reloads and lifecycle handlers stay out of reach of packs.
    environments.Allow(std::vector<std::string>{
        "game", "ExecuteOnNextUpdate", "SetCurrentScreen", "GetPlatform", "IsGamePaused", "GAME_DESC", "SCREEN_WIDTH",
        "SCREEN_HEIGHT", "TOUCH_SIZE", "DEFAULT_CALL_DELAY", "CreateTimer", "StartPeriodicCall", "SlowAction",
        "DelayedAction", "GetGameProperty", "SetGameProperty", "GetDefaultGameProperty", "GetProfileProperty",
        "GetGlobalProfileProperty", "SetProfileProperty", "ApplicationDataGet", "ApplicationDataSet", "AnyToString",
        "FunctionCallString", "tonumbers", "SplitString", "StringToVec", "GetNodeChildAttribute",
        "GetNodeChildArray", "GetAspectFitSize", "NumberToBitsTable", "BitsTableToNumber", "BitwiseNot",
        "BitwiseOr", "BitwiseAnd", "BitwiseShiftRight", "JsonCoder", "FormatMoneyString", "FormatWageringString",
        "TryCallFunction", "ForEachInTable", "ForEachIndexInTable", "IsTableEmpty", "GetRandomFromTable",
        "SubtractTables", "SupplementTable", "GetTableCopy", "PushBackTable", "CopyArrayTable", "GetReverseTable",
        "FindKeyRange", "GetVarValue", "TryGetVar", "CreateScreenEventHandler", "UnloadUnusedResources",
        "NeedsDownloadLobby", "NeedsDownloadSlots", "HasUnlimitedInternet", "GetRequestParam",
        "GetPercentEscapedUrl", "UrlToFileName", "GetLastPathComponent", "GetPathExtension",
        "GetPathWithoutExtension", "BONUS_SCREEN_NAME_SUFFIX", "DOWNLOADS_VERSION", "APP_DATA_PATH", "CACHE_PATH",
        "DOWNLOADS_PATH", "DEBUG", "NO_COMING_SOON", "GAMES_RESOURCES_INDEX", "PROMO_ACTIONS_INDEX",
        "APP_ENGINE_VERSION", "LOBBY_ENGINE_VERSION", "PROTOCOL_ENGINE_VERSION", "SLOTS_ENGINE_VERSION",
        "AMAZON_STORE_NAME", "WINDOW_NAME", "ACHIEVEMENTS_GROUPS_COUNT"});
    for (const auto& key : APPLICATION_DATA_KEYS) environments.Allow(std::string(key.name));
    for (const auto& key : kPropertyKeyConstants) environments.Allow(key.constant);
}

}  // namespace vellory
