// screens/slot_packs.cpp
#include "screens/slot_packs.h"

#include "core/application.h"
#include "core/constants.h"
#include "core/pack_mount.h"
#include "platform/error.h"
#include "platform/host.h"
#include "platform/vfs.h"
#include "screens/module.h"

namespace vellory::screens {
namespace {

std::string SlotFolder(const std::string& path) {
    if (!IsSafePackPath(path)) Fail("Slot path '%s' is not a plain relative path", path.c_str());
    return std::string(DOWNLOADS_PATH) + "slots/" + path + "/";
}

std::string RecordPath(const std::string& path, bool is_bonus) {
    return SlotFolder(path) + (is_bonus ? "bonus_downloaded_version.txt" : "slot_downloaded_version.txt");
}

std::optional<SlotInfo> ReadRecord(Application& app, const std::string& path, bool is_bonus) {
    auto text = app.host().fs().TryReadFile(RecordPath(path, is_bonus));
    if (!text) return std::nullopt;
    return ParseVersionRecord(*text, RecordPath(path, is_bonus));
}

double UpdateFromVersion(Application& app, const std::string& path) {
    const script::Value descs = app.app_data().Get(SLOTS_DESCS);
    if (!descs.IsTable()) return 0;
    for (const script::Value& desc : descs.AsTable()->array) {
        if (!desc.IsTable() || desc[script::Value("path")] != script::Value(path)) continue;
        const script::Value from = desc[script::Value("update_from_version")];
        return from.IsNumber() ? from.AsNumber() : 0;
    }
    return 0;
}

}  // namespace

std::string GetSlotPath(const std::string& path, bool is_bonus) {
    return SlotFolder(path) + (is_bonus ? "bonus/bonus.zip" : "slot/slot.zip");
}

void ConnectPackMount(ScreensModule& screens, Application& app) {
    PackMountHooks& h = app.pack_mount().hooks();
    h.GetSlotPath = GetSlotPath;
    h.GetDownloadedSlotInfo = [&app](const std::string& path, bool is_bonus) { return ReadRecord(app, path, is_bonus); };
    h.IsSlotResourceDownloaded = [&app, &screens](const std::string& path, bool is_bonus) {
        if (!IsSafePackPath(path) || !screens.GetDownloadsManager().IsDownloaded(GetSlotPath(path, is_bonus))) return false;
        std::optional<SlotInfo> info = ReadRecord(app, path, is_bonus);
        const auto formats = app.shell().TextureFormats();
        return info && info->version > UpdateFromVersion(app, path) && info->platform == app.shell().device().GetPlatform() &&
               !formats.empty() && info->format == formats.front();
    };
    h.DeleteSlotResource = [&app](const std::string& path, bool is_bonus) {
        platform::FileSystem& fs = app.host().fs();
        fs.Remove(RecordPath(path, is_bonus));
        fs.Remove(SlotFolder(path) + (is_bonus ? "bonus" : "slot"));
    };
    h.DownloadFile = [&screens](const std::string& url, const std::string& save_path, const std::string& queue,
                                PackMountHooks::FileReports reports) {
        auto callback = script::Callback::Make([reports](const script::Values& args) {
            const int status = args.empty() ? 0 : static_cast<int>(args[0].AsNumber());
            if (status == BACKGROUND_COPY_FILE_IN_PROGRESS_STATUS && args.size() >= 3)
                reports.progress(args[1].AsNumber(), args[2].AsNumber());
            else if (status == BACKGROUND_COPY_FILE_FAILED_STATUS)
                reports.failed();
            else if (status == BACKGROUND_COPY_FILE_FINISHED_STATUS)
                reports.finished();
            return script::Value();
        });
        screens.GetDownloadsManager().DownloadFile(url, save_path, callback, false, queue);
    };
}

}  // namespace vellory::screens
