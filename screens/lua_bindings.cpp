// screens/lua_bindings.cpp: the screens module assembled, and every global of screens/ that Lua sees.
#include "screens/module.h"
#include "screens/slot_packs.h"

#include "core/application.h"
#include "core/game.h"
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

}  // namespace

ScreensModule::ScreensModule(Application& app) : app_(app), slot_packs_(std::make_unique<SlotPacks>(app, *this)) {
    BindDownloadsManager(app.engine(), *this);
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
