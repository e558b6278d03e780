// screens/lua_bindings.cpp: the screens module assembled, and every global of screens/ that Lua sees.
#include "screens/module.h"
#include "screens/login_screen.h"
#include "screens/slot_packs.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "core/application.h"
#include "core/settings/constants.h"
#include "core/screen/game.h"
#include "core/settings/localization.h"
#include "core/helpers/utilities.h"
#include "core/screen/screen_scripts.h"
#include "platform/log.h"
#include "core/screen/cameras.h"
#include "core/screen/sprites.h"
#include "core/screen/text_lines.h"
#include "core/screen/animated_sprites.h"
#include "core/screen/screen_runtime.h"
#include "core/settings/application_data.h"
#include "online/analytics.h"
#include "online/connection.h"
#include "online/module.h"
#include "online/session_data.h"
#include "online/social_manager.h"
#include "platform/error.h"
#include "platform/host.h"
#include "platform/http/http.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/vfs.h"
#include "script/binder.h"
#include "script/callback.h"

namespace vellory::screens {
namespace {

using script::CallbackPtr;
using script::TablePtr;
using script::Value;

// A field comes back as text whether Lua stored a string or a number, so an id written as 12 reads
// as "12". Any other kind, nil included, gives nothing, which lets a caller tell a missing field
// from an empty one; EntriesOf folds both into "".
std::optional<std::string> TextField(const TablePtr& table, const char* key) {
    const Value v = table->Get(Value(key));
    if (v.IsText()) return v.AsText();
    if (v.IsNumber()) return std::to_string(v.AsInteger());
    return std::nullopt;
}

// A list of {url, save_path} records; an entry that is not a record counts as one without fields.
std::vector<std::optional<DownloadEntry>> EntriesOf(const TablePtr& list) {
    // The result keeps the length and order of the Lua array. An entry that is not a table is kept
    // as an empty slot instead of being dropped, so position 3 in the result is still position 3
    // in the list the script passed.
    std::vector<std::optional<DownloadEntry>> out;
    for (const Value& entry : list->array) {
        if (!entry.IsTable()) {
            out.emplace_back();
            continue;
        }
        out.push_back(DownloadEntry{TextField(entry.AsTable(), "url").value_or(""),
                                    TextField(entry.AsTable(), "save_path").value_or("")});
    }
    return out;
}

// Lua callbacks of one pack download; an absent one is left out.
SlotDownloadCallbacks PackCallbacks(std::optional<CallbackPtr> progress, std::optional<CallbackPtr> finish,
                                    std::optional<CallbackPtr> error) {
    // Two tests are needed per callback: the optional may be absent, and a present one may still
    // hold a null pointer. The lambdas copy the callback pointer, which keeps the Lua function
    // reachable after the binding call that received it has returned.
    SlotDownloadCallbacks out;
    if (progress && *progress) out.progress = [cb = *progress](double fraction) { cb->Call({Value(fraction)}); };
    if (finish && *finish) out.finish = [cb = *finish] { cb->Call({}); };
    // The script learns the reason in one case: the exact text "Slot not found" is passed on as
    // the argument. For any other message the callback is called with no argument, so the text
    // here must stay equal to the one the pack code reports.
    if (error && *error) out.error = [cb = *error](const std::string& message) {
        if (message == "Slot not found") cb->Call({Value(message)});
        else cb->Call({});
    };
    return out;
}

// No information becomes nil, so a script can test the result directly; otherwise the four fields
// are copied into a fresh table, and changing that table in Lua does not change the C++ record.
Value SlotInfoValue(const std::optional<SlotInfo>& info) {
    if (!info) return {};
    Value out = Value::NewTable();
    out.Set(Value("version"), Value(info->version));
    out.Set(Value("platform"), Value(info->platform));
    out.Set(Value("resolution"), Value(info->resolution));
    out.Set(Value("format"), Value(info->format));
    return out;
}

void BindSlotPacks(script::Binder& ops, ScreensModule& module) {
    // Pack operations reach the packs through this accessor, which looks them up at call time. The
    // module is captured by reference and the accessor is copied into the Lua functions, so the
    // module has to outlive any call made from Lua.
    auto p = [&module]() -> SlotPacks& {
        module.GetDownloadsManager();   // the manager's creation makes the downloads folder
        return module.slot_packs();
    };
    ops.Function("DeleteSlotResource", [p](std::string path, bool is_bonus) { p().DeleteSlotResource(path, is_bonus); })
        .Function("DownloadBonus",
                  [p](std::string path, CallbackPtr progress, CallbackPtr finish, std::optional<CallbackPtr> error) {
                      // DownloadBonus and DownloadSlot are DownloadSlotResource with the bonus
                      // flag fixed at true and false. Their argument order differs from the
                      // general form, which takes is_bonus between finish and error.
                      p().DownloadSlotResource(path, true, PackCallbacks(progress, finish, error));
                  })
        .Function("DownloadSlot",
                  [p](std::string path, CallbackPtr progress, CallbackPtr finish, std::optional<CallbackPtr> error) {
                      p().DownloadSlotResource(path, false, PackCallbacks(progress, finish, error));
                  })
        .Function("DownloadSlotResource",
                  [p](std::string path, CallbackPtr progress, CallbackPtr finish, bool is_bonus,
                      std::optional<CallbackPtr> error) {
                      p().DownloadSlotResource(path, is_bonus, PackCallbacks(progress, finish, error));
                  })
        .Function("GetDownloadedSlotInfo",
                  [p](std::string path, bool is_bonus) { return SlotInfoValue(p().GetDownloadedSlotInfo(path, is_bonus)); })
        .Function("GetGamesResourcesServerPath", [p] { return p().GetGamesResourcesServerPath(); })
        .Function("GetSlotPath", [](std::string path, bool is_bonus) { return GetSlotPath(path, is_bonus); })
        .Function("HasLocalSlotResource", [p](std::string path, bool is_bonus) { return p().HasLocalSlotResource(path, is_bonus); })
        .Function("IsSlotResourceDownloaded",
                  [p](std::string path, bool is_bonus) { return p().IsSlotResourceDownloaded(path, is_bonus); })
        .Function("IsBonusDownloaded", [p](std::string path) { return p().IsSlotResourceDownloaded(path, true); })
        .Function("IsSlotDownloaded", [p](std::string path) { return p().IsSlotResourceDownloaded(path, false); })
        .Function("MoveSlotDownloadToFront",
                  [p](std::string path, std::optional<CallbackPtr> progress, std::optional<CallbackPtr> finish,
                      std::optional<CallbackPtr> error, bool ignore_no_slot_error) {
                      // Here even progress and finish may be left out, unlike in the download
                      // calls above; PackCallbacks then leaves those handlers empty.
                      p().MoveSlotDownloadToFront(path, PackCallbacks(progress, finish, error), ignore_no_slot_error);
                  });
}

// One Lua table collects both the slot-pack operations and the plain file operations, and the
// global GetDownloadsManager hands out that table. Binding does not create the C++ manager: the
// functions fetch it through `m` or `p` when they run, so this can be called before a game or its
// main timer exists.
void BindDownloadsManager(script::Engine& engine, ScreensModule& module) {
    script::Binder ops = script::Binder::NewTable(engine);
    BindSlotPacks(ops, module);
    auto m = [&module]() -> DownloadsManager& { return module.GetDownloadsManager(); };
    ops.Function("CancelDownload", [m](std::int64_t id) { m().CancelDownload(id); })
        .Function("CancelDownloadFile", [m](std::string save_path) { m().CancelDownloadFile(save_path); })
        .Function("CancelAllDownloads", [m] { m().CancelAllDownloads(); })
        .Function("DownloadFile",
                  [m](std::string url, std::string save_path, CallbackPtr callback, bool force_download,
                      std::optional<std::string> queue_name, bool try_local_first, bool first_priority,
                      std::optional<TablePtr> params) {
                      DownloadParams p;
                      // One field of the optional params table is read, by truthiness, so a
                      // missing field counts as false. Without the table the DownloadParams
                      // defaults stay as they are.
                      if (params) p.check_already_downloaded_immediately =
                          (*params)->Get(Value("check_already_downloaded_immediately")).Truthy();
                      m().DownloadFile(url, save_path, std::move(callback), force_download, std::move(queue_name),
                                       try_local_first, first_priority, p);
                  })
        .Function("DownloadFiles",
                  [m](TablePtr list, CallbackPtr progress, CallbackPtr finish, std::optional<CallbackPtr> error,
                      bool first_priority, std::optional<std::string> queue_name) {
                      // An absent error callback becomes a null pointer, and the value returned by
                      // DownloadFiles goes back to the script. Entries that were not tables arrive
                      // as empty optionals in their original places.
                      return m().DownloadFiles(EntriesOf(list), std::move(progress), std::move(finish),
                                               error.value_or(nullptr), first_priority, std::move(queue_name));
                  })
        .Function("LoadString", [m](std::string url, CallbackPtr finish, CallbackPtr error) {
            m().LoadString(url, std::move(finish), std::move(error));
        })
        .Function("MoveFileDownloadToFront", [m](std::string url, std::string save_path) {
            m().MoveFileDownloadToFront(url, save_path);
        });
    const Value table = ops.TableValue();
    script::Binder bind(engine);
    // The closure keeps the finished table and returns the same one on each call, so a script may
    // hold on to it or fetch it again and see the same functions.
    bind.Global("GetDownloadsManager", [m, table] {
        m();   // created on the first call
        return table;
    });
    bind.Set("DEFAULT_QUEUE_NAME", Value(std::string(DEFAULT_QUEUE_NAME)));
    bind.Set("MIN_PROGRESS_CALL_INTERVAL", Value(MIN_PROGRESS_CALL_INTERVAL));
    bind.Set("BACKGROUND_COPY_FILE_IN_PROGRESS_STATUS", Value(BACKGROUND_COPY_FILE_IN_PROGRESS_STATUS));
    bind.Set("BACKGROUND_COPY_FILE_FINISHED_STATUS", Value(BACKGROUND_COPY_FILE_FINISHED_STATUS));
    bind.Set("BACKGROUND_COPY_FILE_FAILED_STATUS", Value(BACKGROUND_COPY_FILE_FAILED_STATUS));
    bind.Set("BACKGROUND_COPY_FILE_CANCELED_STATUS", Value(BACKGROUND_COPY_FILE_CANCELED_STATUS));
    bind.Set("TMP_PATH", Value(std::string(TMP_PATH)));
}

// ---- the current screen, as the session flow, the loader and the login screen see it --------

AnimationScreen* CurrentScreen(Application& app) {
    // The pointer is borrowed: it stays good only while the game keeps this screen. Code that runs
    // later must ask again or hold a weak reference, as LoaderScene does. Null means no game or no
    // current screen.
    return app.shell().HasGame() ? app.shell().game().current_screen.get() : nullptr;
}

// Null covers three cases that callers treat alike: no game, a game without scripts, and no script
// with this id. The order of the tests matters, since game() is reached only after HasGame() has
// said yes.
ScreenScript* FindScript(Application& app, const std::string& id) {
    if (!app.shell().HasGame() || !app.shell().game().scripts) return nullptr;
    return app.shell().game().scripts->Find(id);
}

// Runs `op` with the current screen's controls; nothing without a game.
template <typename Op>
void WithControl(Application& app, Op&& op) {
    // The control object is built on the stack for this one call, so `op` must do its work at once
    // and must not keep the reference it receives.
    if (!app.shell().HasGame()) return;
    ScreenControl control(app.shell().game(), app.engine(), app.screen_services());
    op(control);
}

// The lookup comes first so that a name the current screen does not have is skipped quietly. The
// loader and the login screen can therefore switch sprites by name without knowing which ones a
// given layout contains.
void SetSpriteActive(Application& app, const std::string& name, bool active) {
    WithControl(app, [&](ScreenControl& c) {
        if (c.FindSprite(SpriteArg(name))) c.SetSpriteActive(SpriteArg(name), active);
    });
}

void SetTextLineActive(Application& app, const std::string& name, bool active) {
    WithControl(app, [&](ScreenControl& c) {
        if (c.FindTextLine(TextLineArg(name))) c.SetTextLineActive(TextLineArg(name), active);
    });
}

// The text goes straight to the line's node and does not pass through ScreenControl. Without a
// screen, a line of that name or a node for it, the call has no effect.
void SetText(Application& app, const std::string& name, const std::string& text) {
    AnimationScreen* screen = CurrentScreen(app);
    if (!screen) return;
    if (TextLine* line = screen->text_lines.Find(name); line && line->node) line->node->SetText(text);
}

// ShowAlertWindow of the current screen's `ui_windows`, logged when the screen has none.
void ShowAlert(Application& app, bool error_type, std::function<void()> on_ok, std::function<void()> on_cancel,
               const std::optional<std::string>& ok_text, const std::vector<std::string>& lines) {
    // The window is found by script id and operation name at the moment of the alert, so it is the
    // one of the screen then current. When there is none, the alert is logged and neither handler
    // runs; the ShowErrorAlert hook below differs, as it then goes on with its OK handler.
    ScreenScript* windows = FindScript(app, "ui_windows");
    if (!windows || !windows->Has("ShowAlertWindow")) {
        // front() on an empty vector is undefined behaviour, so an alert without lines is logged
        // with an empty text.
        Log("No dialog script for the alert '", lines.empty() ? std::string() : lines.front(), "'");
        return;
    }
    // An empty function is turned into nil and not into a callback, so the window can see that no
    // handler was given. A lambda with an empty body is still a function: the login screen passes
    // `[] {}` for cancel and gets a callback that does nothing, while its empty OK becomes nil.
    auto handler = [](std::function<void()> fn) -> Value {
        if (!fn) return Value();
        return Value(script::Callback::Make([fn](const script::Values&) {
            fn();
            return Value();
        }));
    };
    std::vector<Value> texts(lines.begin(), lines.end());
    // The window takes its arguments by position: type, OK handler, cancel handler, OK text, then
    // the lines as a single list. Absent parts are sent as nil so that the later ones keep their
    // places.
    windows->Call("ShowAlertWindow", {error_type ? app.engine().GetGlobal("ALERT_TYPE_ERROR") : Value(), handler(on_ok),
                                      handler(on_cancel), ok_text ? Value(*ok_text) : Value(), Value::List(std::move(texts))});
}

// A number, or a text that is one as a whole.
std::optional<double> NumberOf(const Value& v) {
    // NaN and infinity are refused here, so callers can compare or convert the result without
    // testing for them. As an example, 12 and "12" both give 12, while a table, a boolean or nil
    // gives nothing.
    if (v.IsNumber()) return std::isfinite(v.AsNumber()) ? std::optional<double>(v.AsNumber()) : std::nullopt;
    if (v.IsText()) return ParseFiniteNumber(v.AsText());
    return std::nullopt;
}

std::optional<double> NumberField(const TablePtr& table, const char* key) { return NumberOf(table->Get(Value(key))); }

// ordered_json keeps the keys in the order they were written, where the plain json type would sort
// them. Text that is not valid JSON makes parse throw, so a malformed request stops here and does
// not reach the connection.
online::Request ParseRequest(const std::string& json_object) {
    return std::make_shared<nlohmann::ordered_json>(nlohmann::ordered_json::parse(json_object));
}

// The global is looked up at call time, so a function bound after the hooks were filled is still
// found, and one that is absent makes this a no-op.
void CallGlobalIfBound(Application& app, const char* name) {
    if (app.engine().GetGlobal(name).IsFunction()) app.engine().CallGlobal(name, {});
}

// Adapts a C++ action to what the engine and the connection accept as a callback: the callback
// owns the action, ignores its arguments and returns nil.
script::CallbackPtr AsCallback(std::function<void()> fn) {
    return script::Callback::Make([fn = std::move(fn)](const script::Values&) {
        fn();
        return Value();
    });
}

// The neighbours by their Lua names, each doing nothing (and saying so) when it is not there.
void FillDefaultHooks(DeliveryHooks& h, Application& app) {
    // The social manager is reached through Lua, by the global GetSocialManager and the SetServers
    // field of the table it returns. Both are looked up on each call, so it does not matter
    // whether that module was bound before or after this hook was installed.
    h.SetServers = [&app](const std::string& vk, const std::string& fb, const std::string& guest) {
        const Value manager = app.engine().GetGlobal("GetSocialManager").IsFunction()
                                  ? app.engine().CallGlobal("GetSocialManager", {}).at(0)
                                  : Value();
        const Value set = manager.IsTable() ? manager[Value("SetServers")] : Value();
        // This hook raises an error when its neighbour is missing, where the others here carry on.
        // Without a taker the game-server addresses would be lost.
        if (!set.IsFunction()) Fail("No social manager takes the game-server addresses");
        // SetServers is called as a plain function, with no table as first argument, and takes the
        // addresses in the order VK, Facebook, guest.
        set.AsFunction()->Call({Value(vk), Value(fb), Value(guest)});
    };
    h.GetStoreName = [&app]() -> std::string {
        if (!app.engine().GetGlobal("GetStoreName").IsFunction()) return {};
        // A missing function, an empty result and a first result that is not text all end as an
        // empty string, so the caller has a single "unknown store" case.
        const script::Values name = app.engine().CallGlobal("GetStoreName", {});
        return !name.empty() && name[0].IsText() ? name[0].AsText() : std::string();
    };
    h.ClearStoredMessages = [&app] { CallGlobalIfBound(app, "VornConnectionClearStoredMessages"); };
    h.Disconnect = [&app] { CallGlobalIfBound(app, "VornConnectionDisconnect"); };
    h.ShowErrorAlert = [&app](const std::string& ok_text, const std::vector<std::string>& keys, std::function<void()> on_ok) {
        std::vector<Value> lines;
        // The keys are translated here, in order, so the window receives finished lines. The log
        // below prints the untranslated key, which is easier to search for than a translation.
        for (const std::string& key : keys) lines.emplace_back(app.localization().GetLocalizedString(key));
        ScreenScript* windows = FindScript(app, "ui_windows");
        if (!windows || !windows->Has("ShowAlertWindow")) {
            // No dialog to wait on: the player goes on as the OK would take them.
            Log("Alert without a dialog script: ", keys.empty() ? std::string() : keys.front());
            if (on_ok) on_ok();
            return;
        }
        windows->Call("ShowAlertWindow", {app.engine().GetGlobal("ALERT_TYPE_ERROR"), Value(AsCallback(std::move(on_ok))), Value(),
                                          Value(app.localization().GetLocalizedString(ok_text)), Value::List(std::move(lines))});
    };
    h.ShowUpdateApplicationWindow = [&app] {
        ScreenScript* windows = FindScript(app, "ui_windows");
        if (windows && windows->Has("ShowUpdateApplicationWindow")) windows->Call("ShowUpdateApplicationWindow", {});
        else Log("No dialog script shows the update-application window");
    };
}

// The loader as the delivery steps see it: closures over the loader's own table, so that what
// they set (resources_loaded, progress) is the loader's, and its operations are found by name.
constexpr const char* kLoaderLinkCode = R"lua(
return function(native, loader_second)
local function link_of(loader)
    local link = {}
    if type(loader) == 'table' then
        link.is_current = function() return not loader.screen_lost end
        link.next_screen = function() return loader.next_screen end
        link.set_resources_loaded = function() loader.resources_loaded = true end
        link.set_next_screen = function()
            local gate = loader.SetNextScreen or SetNextScreen
            if gate then gate(loader) end
        end
        link.show_download = function() if loader.ShowDownloadDisplay then loader.ShowDownloadDisplay(loader) end end
        link.update_loading_progress = function(progress)
            loader.progress = progress
            if loader.UpdateLoadingProgress then loader.UpdateLoadingProgress(loader) end
        end
        link.activate_loading_text = function()
            if loader.loading_text_line then ActivateTextLine(loader.loading_text_line) end
        end
    end
    return link
end
if loader_second then return function(first, loader) return native(link_of(loader), first) end end
return function(loader, ...) return native(link_of(loader), ...) end
end)lua";

// The loader's closures run from download and HTTP replies, where no caller could take an error:
// each one's error is logged and the client goes on.
LoaderLink LinkOf(const Value& link) {
    // Looks up one closure in the link table. `link` is captured by reference, which is fine
    // because this helper is used only inside LinkOf; what outlives the function is the callback
    // pointer it returns. A missing field leaves the matching LoaderLink member empty, so users of
    // the link have to test a member before calling it.
    auto fn = [&link](const char* name) -> CallbackPtr {
        const Value v = link.IsTable() ? link[Value(name)] : Value();
        return v.IsFunction() ? v.AsFunction() : nullptr;
    };
    // The pointer is dereferenced without a test: the lambdas below are created only when the
    // lookup gave a function, and they hold their own copy of it.
    auto call = [](const CallbackPtr& f, const script::Values& args = {}) { return script::SafeCall(*f, args, "Loader"); };
    LoaderLink out;
    if (auto f = fn("is_current")) out.is_current = [f, call] { return call(f).Truthy(); };
    // The Lua side returns loader.next_screen as it is, which can be nil; the step then sees an
    // empty name.
    if (auto f = fn("next_screen")) out.next_screen = [f, call] {
        const Value v = call(f);
        return v.IsText() ? v.AsText() : std::string();
    };
    if (auto f = fn("set_resources_loaded")) out.set_resources_loaded = [f, call] { call(f); };
    if (auto f = fn("set_next_screen")) out.set_next_screen = [f, call] { call(f); };
    if (auto f = fn("show_download")) out.show_download = [f, call] { call(f); };
    if (auto f = fn("update_loading_progress")) out.update_loading_progress = [f, call](double p) { call(f, {Value(p)}); };
    if (auto f = fn("activate_loading_text")) out.activate_loading_text = [f, call] { call(f); };
    return out;
}

// Binds `name` as a Lua function taking a loader table first (or, with loader_second, second);
// `fn` gets the loader's link and the other arguments.
void BindWithLoader(script::Engine& engine, const std::string& name,
                    std::function<Value(const LoaderLink&, const script::Values&)> fn, bool loader_second = false) {
    // By the time this runs, the Lua wrapper has put the link first, whichever place the loader
    // had in the script's call. For LoadServerSettings(handler, loader) the wrapper calls
    // native(link, handler), so `fn` gets the link and a list whose element 0 is the handler.
    auto native = script::Callback::Make([fn = std::move(fn)](const script::Values& args) {
        // The size test keeps begin() + 1 from passing the end when there are no arguments at all.
        // With {link, "lobby"} the rest is {"lobby"}; with the link alone it is empty.
        const script::Values rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
        return fn(LinkOf(args.empty() ? Value() : args[0]), rest);
    });
    // The wrapper chunk is asked for under one fixed key for each name bound here. Calling it with
    // the native function and loader_second returns the Lua function that becomes the global.
    const script::FunctionRef& wrap = engine.SharedFunction("delivery loader link", kLoaderLinkCode);
    engine.SetGlobal(name, engine.Call(wrap, {Value(native), Value(loader_second)}).at(0));
}

// The index counts the arguments after the loader. A missing argument, nil or a table reads as an
// empty string, so a script may leave out a trailing name without causing an error.
std::string TextArg(const script::Values& args, std::size_t i) {
    return i < args.size() && (args[i].IsText() || args[i].IsNumber()) ? AnyToString(args[i]) : std::string();
}

// These globals are the loader's delivery steps as scripts call them. Those that report progress
// or switch screens go through BindWithLoader and get a LoaderLink; the two that only answer a
// question are bound directly. Work that needs the downloads manager asks for it first, because
// asking is what creates it.
void BindLoaderSteps(Application& app, ScreensModule& module) {
    script::Engine& engine = app.engine();
    script::Binder bind(engine);
    bind.Set("GAMES_RESOURCES_DOWNLOAD_PERIOD", Value(GAMES_RESOURCES_DOWNLOAD_PERIOD));
    bind.Global("IsResourceOptimal", [](double window_width, double window_height, double width, double height,
                                        double best_width, double best_height) {
        return IsResourceOptimal(window_width, window_height, width, height, best_width, best_height);
    });
    // The first argument (the version) is not used by the rule.
    bind.Global("IsLobbyDownloaded", [&module](Value, double update_from_version) {
        module.GetDownloadsManager();
        return module.lobby_pack().IsLobbyDownloaded(update_from_version);
    });
    BindWithLoader(engine, "DownloadLobby", [&module](const LoaderLink& loader, const script::Values&) {
        module.GetDownloadsManager();
        module.DownloadLobby(loader);
        return Value();
    });
    BindWithLoader(engine, "RefreshGamesResources", [&module](const LoaderLink& loader, const script::Values& args) {
        // Argument 0 is the first one after the loader, since BindWithLoader has already taken the
        // loader out of the list.
        module.indexes().Refresh(loader, TextArg(args, 0));
        return Value();
    });
    BindWithLoader(engine, "LoadResourcesIndex", [&module](const LoaderLink& loader, const script::Values& args) {
        module.indexes().LoadResourcesIndex(loader, TextArg(args, 0));
        return Value();
    });
    BindWithLoader(engine, "OnDownloadError", [&module](const LoaderLink& loader, const script::Values&) {
        module.indexes().OnDownloadError(loader);
        return Value();
    });
    // LoadServerSettings (handler, loader): the handler leads, the loader whose alert it is follows.
    BindWithLoader(
        engine, "LoadServerSettings",
        [&module](const LoaderLink& loader, const script::Values& args) {
            // The loader was moved into the link, so the handler is at index 0 here although it
            // also leads in the script's own call. It is checked before anything starts, so a
            // wrong call fails in the script that made it.
            if (args.empty() || !args[0].IsFunction()) Fail("LoadServerSettings needs a handler");
            CallbackPtr handler = args[0].AsFunction();
            module.GetDownloadsManager();
            // The handler is held by shared pointer until the settings arrive. It runs through
            // SafeCall because a reply has no Lua caller that could take an error.
            module.indexes().LoadServerSettings(loader, [handler](const std::string& suffix) {
                script::SafeCall(*handler, {Value(suffix)}, "LoadServerSettings handler");
            });
            return Value();
        },
        true);
}

// Keeps the flags of an ordinary screen request in one place for the session flow and the loader.
// The loader's OpenScreenNow passes a different set of flags to the same function, so the two must
// not be merged.
void RequestScreen(Application& app, const std::string& name) {
    app.screen_switch().SetCurrentScreen(name, false, Value(), false);
}

// Builds the session flow's view of the program as a set of closures, so SessionFlow itself does
// not depend on Application or the online module. They hold references to the application, the
// connection and the social manager, all of which must outlive the flow. Values such as the
// environment or the user's level are read when asked for and are not copied in here.
SessionServices RealSessionServices(Application& app, online::OnlineModule& online) {
    SessionServices s;
    online::Connection& connection = online.connection();
    online::SocialManager& social = online.social();
    s.PostNative = [&connection](const std::string& command) { connection.PostNative(command); };
    s.Disconnect = [&connection] { connection.Disconnect(); };
    s.ClearStoredMessages = [&connection] { connection.ClearStoredMessages(); };
    s.PopStoredMessages = [&connection](const std::string& pop_to) { connection.PopStoredMessages(pop_to); };
    s.SendStoredMessage = [&connection](const std::string& id, const std::string& json, std::function<void()> again) {
        // The JSON is parsed before the connection is called, so a malformed text throws without a
        // message having been stored. `again` is wrapped because the connection takes a script
        // callback, not a C++ function.
        connection.SendStoredMessage(id, 1, ParseRequest(json), AsCallback(std::move(again)));
    };
    s.SocialLogout = [&social](std::function<void()> done) { social.Logout(std::move(done)); };
    s.SocialLogin = [&social](std::function<void()> on_login, std::function<void()> on_cancel) {
        social.Login(std::move(on_login), std::move(on_cancel), true);
    };
    s.CancelLogin = [&social] { social.CancelLogin(); };
    s.IsInGuestMode = [&social] { return social.IsInGuestMode(); };
    s.SetEngine = [&social](const std::string& engine) { social.SetEngine(engine); };
    s.ConnectToServer = [&connection] { connection.ConnectToServer(); };
    // An entry is removed by storing nil under its key; readers such as PushServerUrl then see a
    // value that is not text and fall back to an empty string.
    s.RemoveAppData = [&app](const std::string& key) { app.app_data().Set(key, Value()); };
    s.GetProfileProperty = [&app](const std::string& name) { return app.config().GetProfileProperty(name); };
    s.SetProfileProperty = [&app](const std::string& name, const std::optional<std::string>& value) {
        app.config().SetProfileProperty(name, value);
    };
    s.RequestScreen = [&app](const std::string& name) { RequestScreen(app, name); };
    s.SetSlotScreen = [&app](const std::string& name, bool skip) { app.pack_mount().SetSlotScreen(name, skip); };
    // SlotScreenRefusal answers with the reason a slot is refused, so an empty text is what makes
    // the slot known.
    s.IsKnownSlot = [&app](const std::string& name) { return app.pack_mount().SlotScreenRefusal(name).empty(); };
    s.ExecuteOnNextUpdateSurviving = [&app](std::function<void()> action) {
        // The last argument is what makes the action survive a screen switch. The loader's battle
        // sounds pass false in the same place and are dropped with their screen.
        app.shell().ExecuteOnNextUpdate(AsCallback(std::move(action)), true);
    };
    s.NeedsDownloadLobby = [&app] { return NeedsDownloadLobby(app.app_data()); };
    s.PushServerUrl = [&app] {
        const Value url = app.app_data().Get(PUSH_NOTIFICATIONS_SERVER_URL);
        return url.IsText() ? url.AsText() : std::string();
    };
    // The environment is the connection's port name, the same value the login screen changes
    // through SetVornPort, so a switch made there is seen here on the next call.
    s.Environment = [&connection] { return connection.GetVornPort(); };
    s.OsType = [&app] {
        const Value os = app.app_data().Get(OS_TYPE);
        return os.IsText() ? os.AsText() : std::string();
    };
    s.DevicePlatform = [&app] { return app.shell().device().GetPlatform(); };
    s.Uuid = [&app] { return app.host().properties().Get("UUID"); };
    s.HttpGet = [&app](const std::string& url, std::function<void(const std::string&)> done) {
        // `done` runs for failures too: it gets the body when the response is ok and the error
        // text otherwise. A request therefore ends with one call in both cases.
        app.host().http().Get(url, [done](const platform::HttpResponse& r) { done(r.ok ? r.body : r.error); });
    };
    s.Debug = [&app] { return app.engine().GetGlobal("DEBUG").Truthy(); };
    s.Slots = [&app] {
        std::vector<SlotAvailability> out;
        const Value list = app.app_data().Get(SLOTS_DESCS);
        if (!list.IsTable()) return out;
        for (const Value& entry : list.AsTable()->array) {
            if (!entry.IsTable()) continue;
            const TablePtr& t = entry.AsTable();
            // Entries that are not tables were skipped above, so the result can be shorter than
            // the Lua list. The id and level stay optional: a missing or non-numeric one is kept
            // as "no value" and not turned into 0, which could pass for a real id or level.
            out.push_back({NumberField(t, "id"), NumberField(t, "level"), t->Get(Value("coming_soon")).Truthy()});
        }
        return out;
    };
    s.UserLevel = [&online]() -> std::optional<std::int64_t> {
        // No known level is reported as an empty optional and not as level 0, so the flow can tell
        // "not loaded yet" from a low level.
        if (const online::UserLevel* level = online.session().GetUserLevel()) return level->id;
        return std::nullopt;
    };
    s.Bets = [&online] {
        std::vector<std::pair<std::int64_t, std::int64_t>> out;
        for (const auto& bet : online.session().GetBets()) out.emplace_back(bet->id, bet->money);
        return out;
    };
    s.Prizes = [&online] {
        std::vector<PendingPrize> out;
        // Each record carries a pointer to the `shown` field of the session's own prize, so
        // marking a prize through the record marks it in the session. The rest is copied. The
        // pointers must not be used once those prizes are gone, so the list is for immediate use.
        for (const auto& p : online.session().GetPrizes())
            out.push_back({p->id, p->type, p->place, p->coins, p->diamonds, &p->shown});
        return out;
    };
    s.IsBattleActive = [&app] { return app.app_data().Get(IS_BATTLE_ACTIVE).Truthy(); };
    s.CurrentScreenName = [&app]() -> std::optional<std::string> {
        if (AnimationScreen* screen = CurrentScreen(app)) return screen->name;
        return std::nullopt;
    };
    s.HasScriptOp = [&app](const std::string& id, const std::string& op) {
        ScreenScript* script = FindScript(app, id);
        // An empty operation name asks only whether the script exists; with a name, the script
        // must also have that operation.
        return script && (op.empty() || script->Has(op));
    };
    s.CallScriptOp = [&app](const std::string& id, const std::string& op, const script::Values& args) {
        ScreenScript* script = FindScript(app, id);
        // A missing script yields nil, which looks the same as an operation that returned nothing.
        // Where the difference matters, HasScriptOp has to be asked first.
        return script ? script->Call(op, args) : Value();
    };
    return s;
}


// Declared early because GetSpriteOffset below needs it, while the definition stands further down
// beside the helpers that read layout nodes.
LayoutRect LayoutOf(const Value& layout);

// Publishes the session flow to Lua. The functions refer to the flow by reference, so it has to
// stay alive while scripts can call them. Ids are accepted as numbers or numeric text, and an
// answer the flow does not have is passed on as nil.
void BindSession(script::Engine& engine, SessionFlow& flow) {
    script::Binder bind(engine);
    bind.Global("PerformLogOut", [&flow](CallbackPtr handler) {
        if (!handler) Fail("PerformLogOut needs a logout handler");
        // The handler is kept until the logout is over, and its errors are caught there so that a
        // faulty script cannot break the logout itself.
        flow.PerformLogOut([handler] { script::SafeCall(*handler, {}, "logout handler"); });
    });
    bind.Global("VKLogin", [&flow] { flow.VKLogin(); });
    bind.Global("FacebookLogin", [&flow] { flow.FacebookLogin(); });
    bind.Global("GuestLogin", [&flow] { flow.GuestLogin(); });
    bind.Global("LaunchSlot", [&flow](const std::string& slot_name, Value slot_id) {
        const std::optional<double> id = NumberOf(slot_id);
        // Accepts a whole number of at most 9e15 in size. That is below 2^53 (about 9.007e15), the
        // range in which a double holds whole numbers exactly, so the cast below loses nothing. 12
        // and "12" pass; 12.5, "abc" and 1e16 are refused.
        if (!id || *id != std::floor(*id) || std::fabs(*id) > 9e15)
            Fail("LaunchSlot: slot id '%s' is not a whole number",
                 slot_id.IsText() ? slot_id.AsText().c_str() : id ? std::to_string(*id).c_str() : "?");
        flow.LaunchSlot(slot_name, static_cast<std::int64_t>(*id));
    });
    bind.Global("IsSlotAvailable", [&flow](double slot_id) -> Value {
        // The answer has three states: true, false, and nil when the flow can't say. In Lua nil
        // also counts as false, so a script that cares must compare with nil.
        const std::optional<bool> available = flow.IsSlotAvailable(slot_id);
        return available ? Value(*available) : Value();
    });
    bind.Global("GetBetMoney", [&flow](Value bet_id) -> Value {
        const std::optional<double> id = NumberOf(bet_id);
        // A bad bet id gives nil here, while LaunchSlot treats a bad slot id as an error: this is
        // a question and not an action.
        if (!id) return Value();
        const std::optional<std::int64_t> money = flow.GetBetMoney(*id);
        return money ? Value(*money) : Value();
    });
    bind.Global("ShowPendingPrizes", [&flow] { return flow.ShowPendingPrizes(); });
    bind.Global("OnBackPressed", [&flow] { flow.OnBackPressed(); });
    bind.Global("GetTextLength", [](const std::string& text) {
        // The length is measured on a temporary text line that is not attached to a screen, so the
        // call leaves what is displayed untouched. The result is converted to an integer for Lua.
        auto line = platform::TextLine::Create();
        line->SetText(text);
        return static_cast<std::int64_t>(line->Length());
    });
    bind.Global("GetSpriteOffset", [](Value from, Value to) {
        const std::vector<double> d = GetSpriteOffset(LayoutOf(from), LayoutOf(to));
        // The three offsets fill the first three places of a four-place vector; the last place is
        // padding.
        return Value(script::Vec{{d[0], d[1], d[2], 0}, 3});
    });
}

LayoutRect LayoutOf(const Value& layout);

double LayoutNumber(const platform::NodePtr& layout, const char* name);

// What the display made on one loader screen; it goes with the loader.
struct LoaderScene {
    // Held weakly so that the display's closures, which may wait on downloads for a long time, do
    // not keep a replaced screen alive.
    std::weak_ptr<AnimationScreen> screen;
    std::shared_ptr<AnimationSpriteInstance> spark;
    LoaderWidgets::Handle spinner;
    std::vector<LoaderWidgets::Avatar> avatars;
    // The colour "loading" had when the display was made. SetLoadingTextPhase scales this saved
    // value and not the current one; otherwise repeated phases would multiply into each other and
    // the text would fade away. It stays empty on a battle loader.
    std::optional<platform::Color> text_colour;
    std::shared_ptr<platform::Scissor> spark_scissor;

    // The lock is released as soon as this returns, so the pointer is good for the current call
    // but must not be stored. Null means the screen is gone, and the callers test for that.
    AnimationScreen* Live() const { return screen.lock().get(); }
};

// A sprite's layout rectangle on the loader screen (centre x = Left + Width / 2, y = -Top - Height / 2).
std::optional<LayoutRect> SpriteLayout(AnimationScreen* screen, const std::string& name) {
    // Gives nothing when the screen, the sprite or its layout is missing, while a missing number
    // inside the layout counts as 0. For Left 100, Top 40, Width 200 and Height 60, the centre
    // used by callers is x = 200, y = -70.
    Sprite* sprite = screen ? screen->sprites.Find(name) : nullptr;
    if (!sprite || !sprite->layout) return std::nullopt;
    auto n = [&](const char* key) { return LayoutNumber(sprite->layout, key); };
    return LayoutRect{n("Left"), n("Top"), n("Width"), n("Height")};
}

// The height is taken in scene units from the camera's own edges, so it changes when FitCamera
// changes the camera. Without "ui_camera" it is 0, which a caller that divides by it has to check.
double CameraHeight(AnimationScreen* screen) {
    Camera* camera = screen ? screen->cameras.Find("ui_camera") : nullptr;
    if (!camera || !camera->node) return 0;
    return camera->node->Param(platform::CameraParam::Top) - camera->node->Param(platform::CameraParam::Bottom);
}

double TimerTime(AnimationScreen* screen, const char* name) {
    const TimerPtr timer = screen ? screen->FindTimer(name) : nullptr;
    return timer ? timer->GetTime() : 0;
}

// The bar clipped to `fraction` of its width, from its left edge down from 0.
void ClipBar(AnimationScreen* screen, const std::string& name, double fraction) {
    Sprite* bar = screen ? screen->sprites.Find(name) : nullptr;
    const std::optional<LayoutRect> rect = SpriteLayout(screen, name);
    if (!bar || !rect) return;
    // The clip width carries the progress: a bar 400 wide at 0.25 shows its first 100 units. The
    // height is the whole camera's, so the clip is meant to limit the bar sideways only.
    BindOrUpdateScissor(*bar, rect->left, 0, rect->width * fraction, CameraHeight(screen));
}

// The spark rides on the bar's end: a sprite animation over the eight frames, at the first's place.
void MakeSpark(Application& app, LoaderScene& scene) {
    AnimationScreen* screen = scene.Live();
    // The first frame's sprite supplies the position and depth. A screen without it simply has no
    // spark, and later code tests scene->spark before using it.
    const std::optional<LayoutRect> base = SpriteLayout(screen, "iiskra_anim_1");
    if (!base) return;
    std::vector<std::string> frames;
    // The frames carry odd numbers: 1, 3, 5 and so on to 15, which makes the eight.
    for (int i = 1; i <= 15; i += 2) frames.push_back("iiskra_anim_" + std::to_string(i));
    try {
        auto cls = AnimationSpriteClass::Create(
            [&app]() -> ScreenControl* {
                // The runtime is asked for each time the sprite class needs its control, as it may
                // be absent or may have been replaced since.
                ScreenRuntime* runtime = app.runtime();
                return runtime ? &runtime->control() : nullptr;
            },
            {{"animate", frames}}, frames.front(), 15);
        scene.spark = cls->CreateInstance(nullptr, std::string("default"));
        // The centre is worked out from the layout's top-left corner, with y negated because
        // layouts count downwards and the scene counts upwards. Taking LOADER_EPS off the depth
        // puts the spark just in front of the first frame.
        scene.spark->SetPosition(base->left + base->width / 2, -base->top - base->height / 2,
                                 screen->sprites.Find("iiskra_anim_1")->z - LOADER_EPS);
        scene.spark->Show("animate");
    } catch (const std::exception& e) {
        Log("The loader's spark can't be made: ", e.what());
        // The spark is decoration, so a failure is logged and the loader goes on. The reset
        // matters when the instance was made but a later step threw: the display must not go on
        // using a half-prepared spark.
        scene.spark.reset();
    }
}

// The badges of the slot being loaded (the profile's "CurrentSlotId" in the session's list),
// in a row centred on 0.
void ShowFeatureBadges(Application& app, online::OnlineModule& online, AnimationScreen* screen) {
    // The order of this table is the order of the badges in the row. The names serve both as
    // sprite names and as prefixes of screen variables, so they must match the screen's spelling
    // exactly, however it looks.
    static const std::pair<int, const char*> kBadges[] = {
        {online::SLOT_FEATURE_DOUBLE_GAME, "double_game"},         {online::SLOT_FEATURE_DOUBLE_WILD, "double_wild"},
        {online::SLOT_FEATURE_TRIPLE_WILD, "triple_wild"},         {online::SLOT_FEATURE_BONUS_ANYWHERE, "bonus_aniwhere"},
        {online::SLOT_FEATURE_EXPANDED_WILD, "expanding_wild"},    {online::SLOT_FEATURE_FREE_SPINS_SELECT, "freespins_select"},
        {online::SLOT_FEATURE_BONUS_SPINS, "bonus_spins"}};
    if (!screen) return;
    const std::optional<std::string> id_text = app.config().GetProfileProperty("CurrentSlotId");
    // The profile keeps the id as text. A missing or non-numeric id ends the function without
    // badges, as does an id that is not in the session's list.
    const std::optional<double> id = id_text ? NumberOf(Value(*id_text)) : std::nullopt;
    if (!id) return;
    const online::SlotEntry* slot = nullptr;
    for (const auto& entry : online.session().GetSlots())
        if (entry && static_cast<double>(entry->id) == *id) {
            slot = entry.get();
            break;
        }
    if (!slot) return;
    std::vector<std::string> badges;
    for (const auto& [bit, name] : kBadges)
        if (slot->features.count(bit)) badges.emplace_back(name);
    // A single badge keeps the place the screen gives it; positions are worked out for two or
    // more.
    if (badges.size() > 1) {
        auto var = [&](const char* name) {
            const Value v = screen->vars.Get(name);
            return v.IsNumber() ? v.AsNumber() : 0.0;
        };
        const std::vector<double> centres = FeatureBadgeCentres(badges.size(), var("length_features"), var("length_margin"));
        // Each position is stored as "<badge>_position": double_wild and bonus_spins together set
        // double_wild_position and bonus_spins_position. A width or margin variable that is not a
        // number counted as 0 in the calculation above.
        for (std::size_t i = 0; i < badges.size(); ++i) screen->vars.Set(badges[i] + "_position", Value(centres[i]));
    }
    // The badges are switched on after their positions are set, so they do not appear at a stale
    // place first.
    for (const std::string& badge : badges) SetSpriteActive(app, badge, true);
}

// Fills the battle loader's text lines from the stored players table. The line names are the
// player key plus a suffix, as in "opponent_name". A player without a table is skipped, and a
// missing field writes an empty text over whatever the line held.
void ShowPlayers(Application& app) {
    const Value players = app.app_data().Get(BATTLE_PLAYERS_INFO);
    if (!players.IsTable()) return;
    for (const char* who : {"you", "opponent"}) {
        const Value info = players[Value(who)];
        if (!info.IsTable()) continue;
        auto text = [&](const char* field) {
            const Value v = info[Value(field)];
            return v.IsText() ? v.AsText() : v.IsNumber() ? std::to_string(v.AsInteger()) : std::string();
        };
        const std::string prefix = who;
        SetText(app, prefix + "_level", text("level"));
        SetText(app, prefix + "_name", text("first_name"));
        SetText(app, prefix + "_wins_value", text("wins"));
        SetText(app, prefix + "_loses_value", text("loses"));
    }
}

// Builds what the Loader may do to its screen. One LoaderScene is shared by the closures that need
// it, so they work on the same spark, avatars and saved colour. Setup differs by kind: a battle
// loader shows the two players, while an ordinary one gets badges, spark and spinner. The handlers
// are assigned first and partly wrapped at the end by `own`.
LoaderDisplay RealLoaderDisplay(Application& app, online::OnlineModule& online, bool battle, bool slot_loading,
                                const LoaderWidgets& widgets) {
    auto scene = std::make_shared<LoaderScene>();
    // The screen that is current now is taken as the loader's own; later calls are measured
    // against it. Without a game the reference stays empty and the handlers that use it do
    // nothing.
    if (app.shell().HasGame()) scene->screen = app.shell().game().current_screen;
    AnimationScreen* screen = scene->Live();
    if (battle) {
        ShowPlayers(app);
    } else {
        if (slot_loading) ShowFeatureBadges(app, online, screen);
        if (TextLine* line = screen ? screen->text_lines.Find("loading") : nullptr; line && line->node)
            scene->text_colour = line->node->GetColor();
        MakeSpark(app, *scene);
        // The spinner turns where the screen places its first frame.
        if (const std::optional<LayoutRect> place = SpriteLayout(screen, "Loader_anim_1"); place && widgets.Spinner)
            scene->spinner = widgets.Spinner(place->left + place->width / 2, -place->top - place->height / 2,
                                             screen->sprites.Find("Loader_anim_1")->z - LOADER_EPS, place->width);
    }
    // A slot's loading may have let the device sleep; the loader keeps it awake again.
    app.host().SetScreenSaverEnabled(true);

    LoaderDisplay d;
    // Swaps the plain "loading" line for the bar with its percentage. ShowConnecting does the
    // reverse for the text and the spark, while the bar itself goes away through HideBars, so
    // returning from a download to connecting takes both.
    d.ShowDownloadDisplay = [&app, scene] {
        for (const char* sprite : {"bar", "overlay", "percent_bg"}) SetSpriteActive(app, sprite, true);
        SetTextLineActive(app, "loading_percent_text_zone", true);
        if (scene->spark) scene->spark->Show("animate");
        SetTextLineActive(app, "loading", false);
    };
    d.HideBars = [&app] {
        for (const char* sprite : {"bar", "overlay", "percent_bg"}) SetSpriteActive(app, sprite, false);
        SetTextLineActive(app, "loading_percent_text_zone", false);
    };
    d.ShowConnecting = [&app, scene] {
        if (scene->spark) scene->spark->Hide();
        SetTextLineActive(app, "loading", true);
        SetText(app, "loading", app.localization().GetLocalizedString("LOADER.CONNECTING"));
    };
    d.ActivateLoadingText = [&app] { SetTextLineActive(app, "loading", true); };
    d.UpdateProgress = [&app, scene, battle](double progress, double opponent) {
        AnimationScreen* screen = scene->Live();
        if (!screen) return;
        // Rounds down, so 100% appears only when the progress has really reached 1: a progress of
        // 0.999 shows as "99%".
        auto percent = [](double p) { return std::to_string(static_cast<int>(std::floor(p * 100))) + "%"; };
        // The battle screen has two bars and two texts and no spark, so this branch ends before
        // the single-bar part.
        if (battle) {
            SetText(app, "you_progress", percent(progress));
            SetText(app, "opponent_progress", percent(opponent));
            ClipBar(screen, "opponent_progress_bar", opponent);
            ClipBar(screen, "you_progress_bar", progress);
            return;
        }
        SetText(app, "loading_percent_text_zone", percent(progress));
        if (const std::optional<LayoutRect> bar = SpriteLayout(screen, "bar")) {
            // How far the filled end has moved from the bar's left edge: a bar 400 wide at 0.5
            // gives 200. The spark, the percentage text and its background are all shifted by this
            // same amount, which keeps them together at the end of the fill.
            const double offset = bar->width * progress;
            if (const std::optional<LayoutRect> base = SpriteLayout(screen, "iiskra_anim_1"); base && scene->spark)
                scene->spark->SetPosition(base->left + base->width / 2 + offset, -base->top - base->height / 2,
                                          screen->sprites.Find("iiskra_anim_1")->z - LOADER_EPS);
            const Value at(script::Vec{{offset, 0, 0, 0}, 2});
            screen->vars.Set("percent_bar", at);
            screen->vars.Set("loading_percent_text", at);
            // The variables alone only hold the new offset. The background and the text line are
            // evaluated again right here, at their timer's current time or 0 without a timer, so
            // they move with the spark in this same report.
            if (ScreenRuntime* runtime = app.runtime()) {
                if (Sprite* bg = screen->sprites.Find("percent_bg"))
                    runtime->eval().EvalSpriteState(*bg, &screen->vars, bg->timer ? bg->timer->GetTime() : 0, false);
                if (TextLine* line = screen->text_lines.Find("loading_percent_text_zone"))
                    runtime->eval().EvalTextLineState(*line, line->timer ? line->timer->GetTime() : 0, &screen->vars);
            }
        }
        ClipBar(screen, "bar", progress);
    };
    d.StopMusic = [&app] { app.sound().StopMusic(); };
    d.FitCamera = [&app, scene, battle](double width, double height) {
        AnimationScreen* screen = scene->Live();
        Camera* camera = screen ? screen->cameras.Find("ui_camera") : nullptr;
        const std::optional<LayoutRect> a = SpriteLayout(screen, "min_camera_zone");
        // The smallest zone is required and must have a real size, because its width is divided by
        // its height below. Without it, or without the camera, the camera is left as it was.
        if (!camera || !camera->node || !a || a->width <= 0 || a->height <= 0) return;
        const std::optional<LayoutRect> b = SpriteLayout(screen, "max_camera_zone");
        // Reads one field of the largest zone, or gives nothing when the screen has no such zone,
        // which is how the fit is told that there is no upper limit.
        auto opt = [&](double LayoutRect::*field) { return b ? std::optional<double>((*b).*field) : std::nullopt; };
        std::optional<double> max_cx, max_cy, max_ar;
        // The centre and ratio of the largest zone are filled in together, and only for a positive
        // height, which avoids a division by zero. A zone at Left 0, Top 0 of 1280 by 720 gives
        // the centre (640, -360) and a ratio of about 1.78.
        if (b && b->height > 0) {
            max_cx = b->left + b->width / 2;
            max_cy = -b->top - b->height / 2;
            max_ar = b->width / b->height;
        }
        app.camera_fit().UpdateGameCameraSize(static_cast<int>(width), static_cast<int>(height), a->width, a->height,
                                              a->left + a->width / 2, -a->top - a->height / 2, a->width / a->height,
                                              opt(&LayoutRect::width), opt(&LayoutRect::height), max_cx, max_cy, max_ar,
                                              *camera->node, std::nullopt, std::nullopt, false, false);
        // The spark never shows left of the bar.
        const std::optional<LayoutRect> bar = SpriteLayout(screen, "bar");
        // Done after the fit because the clip is sized from the camera's new edges. It begins at
        // the bar's left edge and is a full camera wide, so the left side of the spark can be cut
        // but not its right. The scissor is kept in the scene and updated on later size changes.
        if (!battle && scene->spark && bar) {
            using P = platform::CameraParam;
            BindOrUpdateScissor(scene->spark_scissor, scene->spark->GetNode(), true, bar->left, 0,
                                camera->node->Param(P::Right) - camera->node->Param(P::Left), CameraHeight(screen));
        }
    };
    // Queued, so they play on the loader once it is shown; a switch drops them with it.
    d.PlayBattleSounds = [&app] {
        app.shell().ExecuteOnNextUpdate(AsCallback([&app] {
                                            app.sound().PlaySound("battle_opponent_found");
                                            app.sound().PlayMusic("battle_loading");
                                        }),
                                        false);
    };
    d.MakeAvatars = [&app, scene, widgets] {
        AnimationScreen* screen = scene->Live();
        const Value players = app.app_data().Get(BATTLE_PLAYERS_INFO);
        if (!screen || !widgets.Photo || !players.IsTable()) return;
        const double camera_height = CameraHeight(screen);
        // Window pixels per scene unit: a client height of 720 over a camera height of 1440 gives
        // 0.5, and without a camera the scale is 1. It is read once, so the camera has to be
        // fitted before the avatars are made; a later fit does not rescale them here.
        const double scale = camera_height > 0 ? static_cast<double>(app.host().window().ClientHeight()) / camera_height : 1;
        for (const char* who : {"you", "opponent"}) {
            // A player without a table or photo still gets an avatar, with an empty address, so
            // both places on the screen are filled.
            const Value photo = players[Value(who)].IsTable() ? players[Value(who)][Value("photo")] : Value();
            scene->avatars.push_back(widgets.Photo(std::string(who) + "_avatar", photo.IsText() ? photo.AsText() : "", scale));
        }
    };
    d.HideAvatars = [scene] {
        for (const LoaderWidgets::Avatar& avatar : scene->avatars)
            if (avatar.hide) avatar.hide();
    };
    d.SetLoadingTextPhase = [scene](double phase) {
        AnimationScreen* screen = scene->Live();
        TextLine* line = screen ? screen->text_lines.Find("loading") : nullptr;
        if (!line || !line->node || !scene->text_colour) return;
        // All four channels are multiplied by the phase, so the text fades in brightness and
        // opacity together. Phase 1 gives the saved colour back and phase 0 makes the text vanish.
        line->node->SetColor(*scene->text_colour * platform::Color{phase, phase, phase, phase});
    };
    // These parts address the screen's elements by name: they act only while their loader's
    // screen is current, so a late report never writes to the screen that replaced it.
    auto own = [&app, scene](auto fn) {
        // Wraps a handler in a check of the current screen. `fn` is a copy of the handler as it
        // was at wrapping time, so the wrapped version can be stored back under the same name
        // without calling itself.
        return [&app, scene, fn](auto... args) {
            AnimationScreen* screen = scene->Live();
            // The first test is needed because a lost loader screen and a missing current screen
            // are both null and would otherwise count as equal.
            if (screen && screen == CurrentScreen(app)) fn(args...);
        };
    };
    // The wrapping has to come after the handlers are assigned, since `own` copies what is there.
    // A new handler that finds its elements by name belongs in this group as well.
    d.ShowDownloadDisplay = own(d.ShowDownloadDisplay);
    d.HideBars = own(d.HideBars);
    d.ShowConnecting = own(d.ShowConnecting);
    d.ActivateLoadingText = own(d.ActivateLoadingText);
    d.UpdateProgress = own(d.UpdateProgress);
    // The loader's clock is its own screen's "default" timer. Once the screen is gone, the time
    // reads 0.
    d.Now = [scene] { return TimerTime(scene->Live(), "default"); };
    d.NumberVar = [scene](const std::string& name) -> std::optional<double> {
        AnimationScreen* screen = scene->Live();
        if (!screen) return std::nullopt;
        const Value v = screen->vars.Get(name);
        if (v.IsNumber()) return v.AsNumber();
        return std::nullopt;
    };
    return d;
}

// Teaches the resolver to build the native script for "loader" elements. The delivery and the
// widgets are captured by reference, so they belong to an owner that outlives the registration.
// Each loader receives a copy of the delivery when it is created, so replacing the steps affects
// loaders made afterwards, not one already running.
void RegisterLoader(Application& app, online::OnlineModule& online, const LoaderDelivery& delivery,
                    const LoaderWidgets& widgets) {
    app.resolver().RegisterNative("loader", [&app, &online, &delivery, &widgets](const platform::NodePtr& element, const Value&) {
        // Whether this is a battle loader is read from the element itself, and that choice then
        // decides both the display and the Loader's own behaviour.
        const bool battle = IsBattleLoaderElement(element);
        online::Connection& connection = online.connection();
        LoaderServices s;
        s.IsConnected = [&connection] { return connection.IsConnected(); };
        s.IsAllStoredMessagesLoaded = [&connection] { return connection.IsAllStoredMessagesLoaded(); };
        s.LastStoredMessageId = [&connection] { return connection.GetLastStoredMessageId(); };
        s.StoredResponse = [&connection](const std::string& id) { return connection.GetStoredResponse(id); };
        s.SendMessage = [&connection](const std::string& json) { connection.SendMessage(1, ParseRequest(json)); };
        s.SendStoredMessage = [&connection](const std::string& id, const std::string& json, std::function<void()> again) {
            connection.SendStoredMessage(id, 1, ParseRequest(json), AsCallback(std::move(again)));
        };
        s.OpenScreenNow = [&app](const std::string& name) {
            app.screen_switch().SetCurrentScreen(name, true, Value(true), true);
        };
        s.RequestScreen = [&app](const std::string& name) { RequestScreen(app, name); };
        s.SetSlotScreen = [&app](const std::string& name, bool skip) { app.pack_mount().SetSlotScreen(name, skip); };
        s.UnmountLobby = [&app] { app.pack_mount().UnmountLobby(); };
        s.NeedsDownloadSlots = [&app] { return NeedsDownloadSlots(app.app_data()); };
        s.SetProfileProperty = [&app](const std::string& name, const std::string& value) {
            app.config().SetProfileProperty(name, value);
        };
        // Reading the slot also removes it, so one request is handled by one loader and a later
        // loader does not download it again. A value that is not text is left where it is and
        // reported as nothing.
        s.TakeSlotToDownload = [&app]() -> std::optional<std::string> {
            const Value slot = app.app_data().Get(SLOT_TO_DOWNLOAD);
            if (!slot.IsText()) return std::nullopt;
            app.app_data().Set(SLOT_TO_DOWNLOAD, Value());
            return slot.AsText();
        };
        s.Localized = [&app](const std::string& key) { return app.localization().GetLocalizedString(key); };
        s.ClearStoredMessages = [&connection] { connection.ClearStoredMessages(); };
        s.ShowAlert = [&app](const LoaderServices::Alert& a) {
            ShowAlert(app, a.error_type, a.on_ok, a.on_cancel, a.ok_text, a.lines);
        };
        s.delivery = delivery;
        // The flag is read and then cleared at once, because it describes this loading only. Left
        // set, it would make the next loader show slot badges as well.
        const bool slot_loading = app.app_data().Get(IS_SLOT_SCREEN_LOADING).Truthy();
        app.app_data().Set(IS_SLOT_SCREEN_LOADING, Value());
        s.display = RealLoaderDisplay(app, online, battle, slot_loading, widgets);
        // The opponent may have reported progress before this loader existed; the stored value is
        // where their bar begins, or 0 when there is none.
        const Value opponent = app.app_data().Get(BATTLE_OPPONENT_LOADING_PROGRESS);
        return std::make_shared<LoaderScript>(
            std::make_unique<Loader>(std::move(s), battle, opponent.IsNumber() ? opponent.AsNumber() : 0.0));
    });
}

// A layout keeps each value as the first attribute of its child of that name.
std::optional<std::string> LayoutText(const platform::NodePtr& layout, const char* name) {
    const platform::NodePtr child = layout ? layout->Child(name) : nullptr;
    // The value is the first attribute whatever its name, so the count must be checked before
    // front(), which is undefined on an empty list.
    if (!child || child->Attributes().size() == 0) return std::nullopt;
    return child->Attributes().front().second;
}

double LayoutNumber(const platform::NodePtr& layout, const char* name) {
    try {
        // A missing value is read as "0", and text that does not begin with a number or is out of
        // range makes stod throw, which also ends as 0. A number with something after it is
        // accepted, so "12px" gives 12.
        return std::stod(LayoutText(layout, name).value_or("0"));
    } catch (const std::exception&) {
        return 0;
    }
}

// A layout element (a sprite's `layout` node) or a table with the same fields.
LayoutRect LayoutOf(const Value& layout) {
    // Both forms lead to the same rectangle and treat a missing field as 0. Anything that is
    // neither a node nor a table is an error, because a silent zero rectangle would give a
    // believable but wrong offset.
    if (layout.kind() == Value::Kind::Node) {
        const platform::NodePtr& node = layout.AsNode();
        return {LayoutNumber(node, "Left"), LayoutNumber(node, "Top"), LayoutNumber(node, "Width"),
                LayoutNumber(node, "Height")};
    }
    if (!layout.IsTable()) Fail("GetSpriteOffset(from, to) - a layout element expected");
    auto n = [&](const char* key) { return NumberField(layout.AsTable(), key).value_or(0); };
    return {n("Left"), n("Top"), n("Width"), n("Height")};
}

// Builds the animation through the Lua functions CreateAnimationSpriteClass, CreateInstance,
// SetPosition and Show, where the loader's spark uses the C++ classes directly. Each result is
// tested before the next step, and an unexpected one ends the attempt quietly; errors thrown on
// the way are caught by the caller.
void StartPlayButtonAnimation(Application& app) {
    script::Engine& engine = app.engine();
    std::vector<Value> frames;
    // The frames again carry odd numbers, here from 1 to 119, which makes sixty of them.
    for (int i = 1; i <= 119; i += 2) frames.emplace_back("Play_btn_anim_" + std::to_string(i));
    Value decls = Value::NewTable();
    decls.AsTable()->Set(Value("animate"), Value::List(std::move(frames)));
    const script::Values made = engine.CallGlobal("CreateAnimationSpriteClass", {decls, Value("Play_btn_anim_1"), Value(15)});
    if (made.empty() || !made[0].IsTable()) return;
    const Value create = made[0].AsTable()->Get(Value("CreateInstance"));
    if (!create.IsFunction()) return;
    const Value instance = create.AsFunction()->Call(script::Values{Value(), Value("default")});
    if (!instance.IsTable()) return;
    AnimationScreen* screen = CurrentScreen(app);
    Sprite* first = screen ? screen->sprites.Find("Play_btn_anim_1") : nullptr;
    Sprite* depth = screen ? screen->sprites.Find("device_id_p") : nullptr;
    // The position is optional: without the first frame's layout the animation is still shown, at
    // whatever place the instance starts with.
    if (first && first->layout) {
        auto n = [&](const char* key) { return LayoutNumber(first->layout, key); };
        // A depth 0.0001 below that of "device_id_p" puts the animation just in front of it.
        // Without that sprite or its node the depth is 0.
        const double z = depth && depth->node ? depth->node->Position().z - 0.0001 : 0;
        const Value set_position = instance.AsTable()->Get(Value("SetPosition"));
        if (set_position.IsFunction())
            set_position.AsFunction()->Call(script::Values{Value(n("Left") + n("Width") / 2), Value(-n("Top") - n("Height") / 2), Value(z)});
    }
    const Value show = instance.AsTable()->Get(Value("Show"));
    if (show.IsFunction()) show.AsFunction()->Call(script::Values{Value("animate")});
}

// Registers the script of the "main_menu" element. The services look up the current screen, its
// sprites and its camera on each call and do not store pointers to them, so a call made after a
// screen switch finds the new screen or nothing. The connection, the application and the session
// flow are held by reference and must outlive the script.
void RegisterLoginScreen(Application& app, online::OnlineModule& online, SessionFlow& flow) {
    app.resolver().RegisterNative("main_menu", [&app, &online, &flow](const platform::NodePtr&, const Value&) {
        online::Connection& connection = online.connection();
        LoginScreenServices s;
        s.Disconnect = [&connection] { connection.Disconnect(); };
        s.PostNative = [&connection](const std::string& command) { connection.PostNative(command); };
        s.Environment = [&connection] { return connection.GetVornPort(); };
        s.SetVornPort = [&connection](const std::string& environment) { connection.SetVornPort(environment); };
        s.GetProfileProperty = [&app](const std::string& name) { return app.config().GetProfileProperty(name); };
        s.SetProfileProperty = [&app](const std::string& name, const std::string& value) {
            app.config().SetProfileProperty(name, value);
        };
        s.CurrentLocale = [&app] { return app.localization().GetCurrentLocale(); };
        s.Localized = [&app](const std::string& key) { return app.localization().GetLocalizedString(key); };
        s.FreeSpace = [&app](const std::string& folder) { return app.host().fs().FreeSpace(folder); };
        // The OK handler is empty and becomes nil, while cancel is a real function that does
        // nothing, so the window is given a close handler but no OK one.
        s.ShowAlert = [&app](const std::vector<std::string>& lines) { ShowAlert(app, false, {}, [] {}, std::nullopt, lines); };
        s.LogButtonClick = [&online](const std::string& button) {
            online.analytics().LogFlurryEvent("ButtonClick", {{"ButtonName", button}});
        };
        // Goes through the Lua global and not app.sound(), so this click follows whatever
        // PlaySound means to the scripts.
        s.PlaySound = [&app](const std::string& sound) { app.engine().CallGlobal("PlaySound", {Value(sound)}); };
        s.SetSpriteActive = [&app](const std::string& sprite, bool active) { SetSpriteActive(app, sprite, active); };
        s.SetTextLineActive = [&app](const std::string& line, bool active) { SetTextLineActive(app, line, active); };
        s.Layout = [&app](const std::string& name) -> std::optional<LayoutRect> {
            AnimationScreen* screen = CurrentScreen(app);
            Sprite* sprite = screen ? screen->sprites.Find(name) : nullptr;
            if (!sprite || !sprite->layout) return std::nullopt;
            auto n = [&](const char* key) { return LayoutNumber(sprite->layout, key); };
            return LayoutRect{n("Left"), n("Top"), n("Width"), n("Height")};
        };
        s.SetSpritePosition = [&app](const std::string& sprite, double x, double y) {
            WithControl(app, [&](ScreenControl& c) {
                if (c.FindSprite(SpriteArg(sprite))) c.SetSpritePosition(SpriteArg(sprite), x, y);
            });
        };
        // Shared by the two camera services below. It returns a borrowed pointer for use within
        // the same call, or null when the screen has no "ui_camera".
        auto camera_node = [&app]() -> platform::Camera* {
            AnimationScreen* screen = CurrentScreen(app);
            Camera* camera = screen ? screen->cameras.Find("ui_camera") : nullptr;
            return camera && camera->node ? camera->node.get() : nullptr;
        };
        s.Camera = [camera_node]() -> std::optional<CameraEdges> {
            platform::Camera* c = camera_node();
            if (!c) return std::nullopt;
            using P = platform::CameraParam;
            return CameraEdges{c->Param(P::Left), c->Param(P::Right), c->Param(P::Bottom), c->Param(P::Top)};
        };
        s.SetCameraLeftRight = [camera_node](double left, double right) {
            // Only the left and right edges are written, so the camera keeps its vertical extent.
            // Without a camera the request is dropped.
            if (platform::Camera* c = camera_node()) {
                c->SetParam(platform::CameraParam::Left, left);
                c->SetParam(platform::CameraParam::Right, right);
            }
        };
        s.StartButtonAnimation = [&app] {
            // The animation is decoration, and its Lua calls can throw. Catching here keeps such
            // an error from stopping the login screen that asked for it.
            try {
                StartPlayButtonAnimation(app);
            } catch (const std::exception& e) {
                Log("The play button animation can't start: ", e.what());
            }
        };
        s.RemoveDownloads = [&app] { app.host().fs().Remove(std::string(DOWNLOADS_PATH)); };
        s.ShowChangeLanguageWindow = [&app] {
            ScreenScript* windows = FindScript(app, "ui_windows");
            if (windows && windows->Has("ShowChangeLanguageWindow")) windows->Call("ShowChangeLanguageWindow");
            else Log("No change-language window on this screen");
        };
        s.GuestLogin = [&flow] { flow.GuestLogin(); };
        s.VKLogin = [&flow] { flow.VKLogin(); };
        s.FacebookLogin = [&flow] { flow.FacebookLogin(); };
        return std::make_shared<LoginScreenScript>(std::move(s));
    });
}

}  // namespace

// The helpers receive the module while it is still being built. The body then follows an order:
// the bindings capture the module, the resource servers need slot_packs_ to exist, and the logging
// wrapper needs the pack mount to be connected first.
ScreensModule::ScreensModule(Application& app)
    : app_(app),
      slot_packs_(std::make_unique<SlotPacks>(app, *this)),
      indexes_(std::make_unique<ResourceIndexes>(app, *this)),
      lobby_(std::make_unique<LobbyPack>(app, *this)) {
    FillDefaultHooks(hooks_, app);
    BindDownloadsManager(app.engine(), *this);
    BindLoaderSteps(app, *this);
    // Called with empty addresses so that the three Lua globals exist from the start; a later call
    // with real addresses replaces them.
    SetResourceServers(ResourceServers{});
    ConnectPackMount(*slot_packs_, *this, app);
    // A slot's pack on its way in and its end, in the log of the road into a slot.
    PackMountHooks& h = app.pack_mount().hooks();
    // The hook present at this moment is captured as `inner` and called by the wrapper, so
    // ConnectPackMount has to run first. Connecting again later would put a bare hook in place of
    // this one and the log lines would stop.
    h.DownloadSlotResource = [inner = h.DownloadSlotResource](const std::string& path, bool is_bonus,
                                                              SlotDownloadCallbacks callbacks) {
        const std::string pack = std::string(is_bonus ? "bonus" : "slot") + " pack of '" + path + "'";
        Log("Bringing in the ", pack);
        // The old handler is moved into the new lambda before the assignment takes place, so the
        // original is kept and still called after the log line. The progress handler is passed
        // through untouched.
        callbacks.finish = [pack, finish = std::move(callbacks.finish)] {
            Log("The ", pack, " is in");
            if (finish) finish();
        };
        callbacks.error = [pack, error = std::move(callbacks.error)](const std::string& message) {
            Log("The ", pack, " could not be brought in: ", message);
            if (error) error(message);
        };
        inner(path, is_bonus, std::move(callbacks));
    };
}

// Keeps the C++ addresses and the Lua globals in step. The globals hold copies, so changing
// servers() directly would leave scripts with the old addresses; changes should go through here.
void ScreensModule::SetResourceServers(ResourceServers servers) {
    slot_packs_->servers() = std::move(servers);
    script::Binder bind(app_.engine());
    bind.Set("GAMES_RESOURCES_SERVER_DEV", Value(slot_packs_->servers().dev));
    bind.Set("GAMES_RESOURCES_SERVER_QA", Value(slot_packs_->servers().qa));
    bind.Set("GAMES_RESOURCES_SERVER_LIVE", Value(slot_packs_->servers().live));
}

// The delegated constructor runs first, so downloads and loader steps are already bound. With the
// online module the session flow is created next, because both the session globals and the login
// screen keep a reference to it. A module built without the online part has neither these globals
// nor the two native screens.
ScreensModule::ScreensModule(Application& app, online::OnlineModule& online) : ScreensModule(app) {
    session_ = std::make_unique<SessionFlow>(RealSessionServices(app, online));
    BindSession(app.engine(), *session_);
    delivery_ = RealDelivery();
    RegisterLoader(app, online, delivery_, widgets_);
    RegisterLoginScreen(app, online, *session_);
}

// Defined here, where the classes owned through unique_ptr are complete, as deleting them
// requires.
ScreensModule::~ScreensModule() = default;

LoaderDelivery ScreensModule::RealDelivery() {
    LoaderDelivery d;
    // The refresh and the lobby step speak to the loader through its link; the loader's `ready`
    // is its own gate, so they reach it only once the content is in.
    d.PrepareContent = [this](const std::string& next_screen, ContentSteps steps) {
        GetDownloadsManager();
        // The flag is shared by the two closures below and lives as long as either does.
        // set_resources_loaded raises it, and set_next_screen calls `ready` only when it is up, so
        // an attempt to move on before the content has arrived has no effect.
        auto loaded = std::make_shared<bool>(false);
        LoaderLink link;
        link.is_current = steps.is_current;
        link.next_screen = [next_screen] { return next_screen; };
        link.set_resources_loaded = [loaded] { *loaded = true; };
        link.set_next_screen = [loaded, ready = steps.ready] {
            if (*loaded && ready) ready();
        };
        link.show_download = steps.show_download;
        // activate_loading_text is left unset in this link, so the steps must cope with an empty
        // member, just as they must with a Lua loader that lacks a field.
        link.update_loading_progress = steps.progress;
        indexes_->Refresh(link, next_screen);
    };
    d.IsBonusDownloaded = [this](const std::string& slot_path) {
        GetDownloadsManager();
        return slot_packs_->IsSlotResourceDownloaded(slot_path, true);
    };
    // The common path for bonus and slot packs. Both handlers travel inside the callbacks, and the
    // manager is requested before the download starts.
    auto download = [this](const std::string& slot_path, bool is_bonus, ProgressHandler progress, Handler finish,
                           Handler failed) {
        SlotDownloadCallbacks callbacks;
        callbacks.progress = std::move(progress);
        callbacks.finish = std::move(finish);
        // `failed` takes no message, so the reason is written to the log here before it is
        // dropped.
        callbacks.error = [slot_path, failed = std::move(failed)](const std::string& message) {
            Log("The pack of '", slot_path, "' could not be brought in: ", message);
            if (failed) failed();
        };
        GetDownloadsManager();
        slot_packs_->DownloadSlotResource(slot_path, is_bonus, std::move(callbacks));
    };
    d.DownloadBonus = [download](const std::string& slot_path, ProgressHandler progress, Handler finish, Handler failed) {
        download(slot_path, true, std::move(progress), std::move(finish), std::move(failed));
    };
    d.DownloadSlotResource = download;
    // No manager yet: nothing is being copied.
    d.CancelLobbyDownload = [this] {
        // The download is cancelled by its target path, so no id has to be remembered. Going
        // through GetDownloadsManager() would create a manager merely to cancel nothing.
        if (downloads_) downloads_->CancelDownloadFile(LobbyDownloadPakPath());
    };
    return d;
}

// Creates the manager on first use and returns the same one afterwards. Delaying this lets the
// module be constructed early; the calls elsewhere that ignore the result are there for this
// creation.
DownloadsManager& ScreensModule::GetDownloadsManager() {
    if (!downloads_) {
        // A local reference lets the service closures capture the application and not the module
        // itself.
        Application& app = app_;
        downloads_ = std::make_unique<DownloadsManager>(DownloadsManager::Services{
            app.host(),
            [&app]() -> TimerPtr {
                // The timer is fetched each time it is asked for, so a new game's timer is picked
                // up. Asking for it without a game or a main timer is an error and not a null
                // result.
                if (!app.shell().HasGame() || !app.shell().game().main_timer)
                    Fail("The downloads manager needs the main timer");
                return app.shell().game().main_timer;
            },
            [&app] {
                const script::Value os = app.app_data().Get(OS_TYPE);
                return os.IsText() ? os.AsText() : std::string();
            }});
    }
    return *downloads_;
}

}  // namespace vellory::screens
