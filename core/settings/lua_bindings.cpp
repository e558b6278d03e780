// core/settings/lua_bindings.cpp: settings and profiles, the packs' application data, the shared
// constants and localization in Lua.
#include "core/application.h"

#include "core/helpers/lua_function.h"
#include "core/helpers/utilities.h"
#include "core/settings/application_data.h"
#include "core/settings/constants.h"
#include "core/settings/localization.h"
#include "core/settings/player_config.h"
#include "platform/error.h"
#include "platform/log.h"
#include "script/binder.h"
#include "script/engine.h"

namespace vellory {
namespace {

using script::Binder;
using script::CallbackPtr;
using script::Value;
using script::Values;

// Publishes settings, profiles, shared constants and localization to Lua, mostly as thin closures
// that forward to the application's PlayerConfig and Localization. Some names get a second version
// for content packs through SetPackVersion; it checks the request first and then reaches the same
// objects, so a refused call changes nothing. RefuseSecretProperty is that check for profile
// properties, while application data is guarded by a small Lua chunk. ApplicationDataGet and
// ApplicationDataSet must already be globals when BindSettings runs, because the chunk wraps them.
void RefuseSecretProperty(const char* operation, const std::string& name) {
    if (IsSecretProfileProperty(name))
        Fail("%s (%s) - secret property is not open to content packs", operation, name.c_str());
}

// Packs' application data: the advertising id is a device id, and the push address is where the
// client sends its ids; neither is a pack's to read or change.
constexpr const char* kPackApplicationDataLua = R"lua(
local get, set, hidden, fixed = ...
local function refuse(operation, key, what)
  error(operation .. " (" .. tostring(key) .. ") - " .. what .. " is not open to content packs", 3)
end
return function(key)
  if hidden[key] then refuse("ApplicationDataGet", key, "secret value") end
  return get(key)
end, function(key, value)
  if hidden[key] or fixed[key] then refuse("ApplicationDataSet", key, "this value") end
  return set(key, value)
end
)lua";

}  // namespace

// Runs once per engine to register everything. The closures hold references to objects owned by
// app and a pointer to the engine, so both must outlive any script call.
void BindSettings(Binder& bind, Application& app) {
    script::Engine& engine = bind.engine();
    script::Engine* e = &engine;
    // Capturing this reference by reference binds to the application's own object, not to a local,
    // so the closures stay valid after BindSettings returns.
    PlayerConfig& config = app.config();

    // Settings and profiles.
    bind.Global("GetGameProperty", [&config](const std::string& name) { return config.GetGameProperty(name); });
    // Takes any Lua value and stores it as text, so numbers and booleans are converted before they
    // reach the config.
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
    // A missing value is passed on as nullopt and not as text, so the config can tell "no value"
    // from a string. SetGameProperty makes no such distinction.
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
    // Each property key also becomes a Lua global, so scripts can name the constant and need not
    // repeat the key text.
    for (const auto& key : kPropertyKeyConstants) bind.Set(key.constant, Value(key.key));
    ScriptEnvironments& environments = app.environments();
    // The factory ignores the pack name and the reference, since the rule is the same for every
    // pack. The check runs on each call, before the config is read.
    environments.SetPackVersion("GetProfileProperty", [e, &config](const std::string&, const script::Ref&) {
        return LuaFunction(*e, [&config](const std::string& name) {
            RefuseSecretProperty("GetProfileProperty", name);
            return config.GetProfileProperty(name);
        });
    });
    // The name is checked whatever the index, so a secret property is refused for every profile,
    // not just the current one.
    environments.SetPackVersion("GetGlobalProfileProperty", [e, &config](const std::string&, const script::Ref&) {
        return LuaFunction(*e, [&config](int index, const std::string& name) {
            RefuseSecretProperty("GetGlobalProfileProperty", name);
            return config.GetGlobalProfileProperty(index, name);
        });
    });
    // The development login settings decide which account the client logs in with.
    environments.SetPackVersion("SetGameProperty", [e, &config](const std::string&, const script::Ref&) {
        return LuaFunction(*e, [&config](const std::string& name, Value value) {
            // The names are compared exactly and before the write; any other game property goes
            // through as in the global version.
            if (name == "VK_LOGIN_ID" || name == "VK_LOGIN_TOKEN")
                Fail("SetGameProperty (%s) - this property is not open to content packs", name.c_str());
            config.SetGameProperty(name, AnyToString(value));
        });
    });
    environments.SetPackVersion("SetProfileProperty", [e, &config](const std::string&, const script::Ref&) {
        return LuaFunction(*e, [&config](const std::string& name, Value value) {
            // Writing is refused like reading, and a call without a value is refused too, because
            // the check looks at the name alone.
            RefuseSecretProperty("SetProfileProperty", name);
            config.SetProfileProperty(name, value.IsNone() ? std::nullopt : std::optional<std::string>(AnyToString(value)));
        });
    });
    {
        // Keys in this table are refused by both the getter and the setter.
        auto hidden = std::make_shared<script::Table>();
        hidden->Set(Value(std::string(ADVERTISING_IDENTIFIER)), Value(true));
        // Keys in this table are looked up by the setter only.
        auto fixed = std::make_shared<script::Table>();
        fixed->Set(Value(std::string(PUSH_NOTIFICATIONS_SERVER_URL)), Value(true));
        // The chunk runs once and takes its arguments by position: getter, setter, hidden, fixed.
        // It keeps the two functions found now, so replacing those globals later does not change
        // what packs reach. Error level 3 in the chunk reports the pack's calling line, not the
        // guard's own.
        const Values made = engine.Call(engine.Load(kPackApplicationDataLua, "=pack application data"),
                                        {engine.GetGlobal("ApplicationDataGet"), engine.GetGlobal("ApplicationDataSet"),
                                         Value(hidden), Value(fixed)});
        // The order follows the chunk's return statement: getter first, setter second.
        const Value get = made.at(0), set = made.at(1);
        // Every pack receives the same function object, as the guard holds nothing that belongs to
        // one pack.
        environments.SetPackVersion("ApplicationDataGet", [get](const std::string&, const script::Ref&) { return get; });
        environments.SetPackVersion("ApplicationDataSet", [set](const std::string&, const script::Ref&) { return set; });
    }

    // Shared constants.
    bind.Set("BONUS_SCREEN_NAME_SUFFIX", Value(std::string(BONUS_SCREEN_NAME_SUFFIX)));
    // These values are copied into Lua once. DOWNLOADS_PATH already contains this number, ending
    // in "Downloads_1/" while the version is 1, so scripts need not join the two.
    bind.Set("DOWNLOADS_VERSION", Value(DOWNLOADS_VERSION));
    bind.Set("APP_DATA_PATH", Value(std::string(APP_DATA_PATH)));
    bind.Set("CACHE_PATH", Value(std::string(CACHE_PATH)));
    bind.Set("DOWNLOADS_PATH", Value(std::string(DOWNLOADS_PATH)));
    // Taken from the platform's logging switch at the moment of binding, not from the DEBUG
    // constant in constants.h, so the two can differ.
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

    // Localization.
    Localization& localization = app.localization();
    // A call without a language arrives as nullopt and ends as "en-US".
    bind.Global("LoadLocalization", [&localization](std::optional<std::string> language) {
        localization.LoadLocalization(language);
    });
    bind.Global("GetLocalizedString", [&localization](const std::string& key) {
        return localization.GetLocalizedString(key);
    });
    bind.Global("GetCurrentLocale", [&localization] { return localization.GetCurrentLocale(); });
    bind.Global("GetCurrentLocaleIndex", [&localization] { return localization.GetCurrentLocaleIndex(); });
    // Without the second argument the name is looked up under "data/strings/"; only an explicit
    // true makes it a file path.
    bind.Global("LoadLocalizationResource", [&localization](const std::string& name, std::optional<bool> full_path) {
        localization.LoadLocalizationResource(name, full_path.value_or(false));
    });
    // Takes no path flag: unloading always finds the file by its short name.
    bind.Global("UnloadLocalizationResource", [&localization](const std::string& name) {
        localization.UnloadLocalizationResource(name);
    });
    bind.Global("LoadPackLocalization", [&localization](const std::string& mount_point) {
        return localization.LoadPackLocalization(mount_point);
    });
    // A pack adds its own mount's texts to the search paths, never another folder's.
    app.environments().SetPackVersion("LoadPackLocalization", [e, &localization](const std::string& pack, const script::Ref&) {
        // The pack name is captured by value because the returned function outlives this factory
        // call. The match is exact, so even an added trailing slash is refused.
        return LuaFunction(*e, [&localization, pack](const std::string& mount_point) {
            if (mount_point != pack)
                Fail("LoadPackLocalization (%s) - a content pack loads only its own localization", mount_point.c_str());
            return localization.LoadPackLocalization(mount_point);
        });
    });
    // This only asks the player. The locale may still be the old one when the call returns, so a
    // script should not read new texts right after it.
    bind.Global("OnChangeLocalizationRequest", [&localization](const std::string& locale) {
        localization.OnChangeLocalizationRequest(locale);
    });

    // Localization constants.
    {
        std::vector<Value> locales;
        for (const char* locale : Localization::AVAILABLE_LOCALIZATIONS) locales.emplace_back(std::string(locale));
        // The list keeps the order of AVAILABLE_LOCALIZATIONS, which is not the button order:
        // "ru-RU" is second here, while GetCurrentLocaleIndex gives 6 for it. The read-only view
        // keeps scripts from altering a list they share.
        bind.Set("AVAILABLE_LOCALIZATIONS", script::ReadOnlyView(*e, Value::List(std::move(locales)), "AVAILABLE_LOCALIZATIONS"));
        // The C++ side does not use this format to build its folder names; LocaleFolder joins
        // "locales/" itself, so a change to one needs the same change in the other.
        bind.Set("LOCALIZATION_PATH_FORMAT", Value(std::string(Localization::LOCALIZATION_PATH_FORMAT)));
    }
}

}  // namespace vellory
