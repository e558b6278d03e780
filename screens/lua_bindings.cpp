// screens/lua_bindings.cpp: the screens module assembled, and every global of screens/ that Lua sees.
#include "screens/module.h"
#include "screens/slot_packs.h"

#include "core/application.h"
#include "core/game.h"
#include "core/localization.h"
#include "core/utilities.h"
#include "core/screen_scripts.h"
#include "platform/log.h"
#include "platform/error.h"
#include "script/binder.h"

namespace vellory::screens {
namespace {

using script::CallbackPtr;
using script::TablePtr;
using script::Value;

std::optional<std::string> TextField(const TablePtr& table, const char* key) {
    const Value v = table->Get(Value(key));
    if (v.IsText()) return v.AsText();
    if (v.IsNumber()) return std::to_string(v.AsInteger());
    return std::nullopt;
}

// A list of {url, save_path} records; an entry that is not a record counts as one without fields.
std::vector<std::optional<DownloadEntry>> EntriesOf(const TablePtr& list) {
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
    SlotDownloadCallbacks out;
    if (progress && *progress) out.progress = [cb = *progress](double fraction) { cb->Call({Value(fraction)}); };
    if (finish && *finish) out.finish = [cb = *finish] { cb->Call({}); };
    if (error && *error) out.error = [cb = *error](const std::string& message) {
        if (message == "Slot not found") cb->Call({Value(message)});
        else cb->Call({});
    };
    return out;
}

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
    auto p = [&module]() -> SlotPacks& {
        module.GetDownloadsManager();   // the manager's creation makes the downloads folder
        return module.slot_packs();
    };
    ops.Function("DeleteSlotResource", [p](std::string path, bool is_bonus) { p().DeleteSlotResource(path, is_bonus); })
        .Function("DownloadBonus",
                  [p](std::string path, CallbackPtr progress, CallbackPtr finish, std::optional<CallbackPtr> error) {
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
                      p().MoveSlotDownloadToFront(path, PackCallbacks(progress, finish, error), ignore_no_slot_error);
                  });
}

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
                      if (params) p.check_already_downloaded_immediately =
                          (*params)->Get(Value("check_already_downloaded_immediately")).Truthy();
                      m().DownloadFile(url, save_path, std::move(callback), force_download, std::move(queue_name),
                                       try_local_first, first_priority, p);
                  })
        .Function("DownloadFiles",
                  [m](TablePtr list, CallbackPtr progress, CallbackPtr finish, std::optional<CallbackPtr> error,
                      bool first_priority, std::optional<std::string> queue_name) {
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

ScreenScript* Windows(Application& app) {
    Shell& shell = app.shell();
    if (!shell.HasGame() || !shell.game().scripts) return nullptr;
    return shell.game().scripts->Find("ui_windows");
}

void CallGlobalIfBound(Application& app, const char* name) {
    if (app.engine().GetGlobal(name).IsFunction()) app.engine().CallGlobal(name, {});
}

CallbackPtr Native(std::function<void()> fn) {
    return script::Callback::Make([fn = std::move(fn)](const script::Values&) {
        fn();
        return Value();
    });
}

// The neighbours by their Lua names, each doing nothing (and saying so) when it is not there.
void FillDefaultHooks(DeliveryHooks& h, Application& app) {
    h.SetServers = [&app](const std::string& vk, const std::string& fb, const std::string& guest) {
        const Value manager = app.engine().GetGlobal("GetSocialManager").IsFunction()
                                  ? app.engine().CallGlobal("GetSocialManager", {}).at(0)
                                  : Value();
        const Value set = manager.IsTable() ? manager[Value("SetServers")] : Value();
        if (!set.IsFunction()) Fail("No social manager takes the game-server addresses");
        set.AsFunction()->Call({Value(vk), Value(fb), Value(guest)});
    };
    h.GetStoreName = [&app]() -> std::string {
        if (!app.engine().GetGlobal("GetStoreName").IsFunction()) return {};
        const script::Values name = app.engine().CallGlobal("GetStoreName", {});
        return !name.empty() && name[0].IsText() ? name[0].AsText() : std::string();
    };
    h.ClearStoredMessages = [&app] { CallGlobalIfBound(app, "VornConnectionClearStoredMessages"); };
    h.Disconnect = [&app] { CallGlobalIfBound(app, "VornConnectionDisconnect"); };
    h.ShowErrorAlert = [&app](const std::string& ok_text, const std::vector<std::string>& keys, std::function<void()> on_ok) {
        std::vector<Value> lines;
        for (const std::string& key : keys) lines.emplace_back(app.localization().GetLocalizedString(key));
        ScreenScript* windows = Windows(app);
        if (!windows || !windows->Has("ShowAlertWindow")) {
            // No dialog to wait on: the player goes on as the OK would take them.
            Log("Alert without a dialog script: ", keys.empty() ? std::string() : keys.front());
            if (on_ok) on_ok();
            return;
        }
        windows->Call("ShowAlertWindow", {app.engine().GetGlobal("ALERT_TYPE_ERROR"), Value(Native(std::move(on_ok))), Value(),
                                          Value(app.localization().GetLocalizedString(ok_text)), Value::List(std::move(lines))});
    };
    h.ShowUpdateApplicationWindow = [&app] {
        ScreenScript* windows = Windows(app);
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
    auto fn = [&link](const char* name) -> CallbackPtr {
        const Value v = link.IsTable() ? link[Value(name)] : Value();
        return v.IsFunction() ? v.AsFunction() : nullptr;
    };
    auto call = [](const CallbackPtr& f, const script::Values& args = {}) { return script::SafeCall(*f, args, "Loader"); };
    LoaderLink out;
    if (auto f = fn("is_current")) out.is_current = [f, call] { return call(f).Truthy(); };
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
    auto native = script::Callback::Make([fn = std::move(fn)](const script::Values& args) {
        const script::Values rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
        return fn(LinkOf(args.empty() ? Value() : args[0]), rest);
    });
    const script::FunctionRef& wrap = engine.SharedFunction("delivery loader link", kLoaderLinkCode);
    engine.SetGlobal(name, engine.Call(wrap, {Value(native), Value(loader_second)}).at(0));
}

std::string TextArg(const script::Values& args, std::size_t i) {
    return i < args.size() && (args[i].IsText() || args[i].IsNumber()) ? AnyToString(args[i]) : std::string();
}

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
            if (args.empty() || !args[0].IsFunction()) Fail("LoadServerSettings needs a handler");
            CallbackPtr handler = args[0].AsFunction();
            module.GetDownloadsManager();
            module.indexes().LoadServerSettings(loader, [handler](const std::string& suffix) {
                script::SafeCall(*handler, {Value(suffix)}, "LoadServerSettings handler");
            });
            return Value();
        },
        true);
}

}  // namespace

ScreensModule::ScreensModule(Application& app)
    : app_(app),
      slot_packs_(std::make_unique<SlotPacks>(app, *this)),
      indexes_(std::make_unique<ResourceIndexes>(app, *this)),
      lobby_(std::make_unique<LobbyPack>(app, *this)) {
    FillDefaultHooks(hooks_, app);
    BindDownloadsManager(app.engine(), *this);
    BindLoaderSteps(app, *this);
    SetResourceServers(ResourceServers{});
    ConnectPackMount(*slot_packs_, *this, app);
}

void ScreensModule::SetResourceServers(ResourceServers servers) {
    slot_packs_->servers() = std::move(servers);
    script::Binder bind(app_.engine());
    bind.Set("GAMES_RESOURCES_SERVER_DEV", Value(slot_packs_->servers().dev));
    bind.Set("GAMES_RESOURCES_SERVER_QA", Value(slot_packs_->servers().qa));
    bind.Set("GAMES_RESOURCES_SERVER_LIVE", Value(slot_packs_->servers().live));
}

ScreensModule::~ScreensModule() = default;

DownloadsManager& ScreensModule::GetDownloadsManager() {
    if (!downloads_) {
        Application& app = app_;
        downloads_ = std::make_unique<DownloadsManager>(DownloadsManager::Services{
            app.host(),
            [&app]() -> TimerPtr {
                if (!app.shell().HasGame() || !app.shell().game().main_timer)
                    Fail("The downloads manager needs the main timer");
                return app.shell().game().main_timer;
            }});
    }
    return *downloads_;
}

}  // namespace vellory::screens
