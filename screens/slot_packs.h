// screens/slot_packs.h: the slot and bonus packs on disk (zip, downloaded flag, version record),
// their downloads through the downloads manager, and the version-record format every pack uses.
// The pack mounting of core/ reaches them through its hooks; Lua side: screens/lua_bindings.cpp.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/content/pack_mount.h"

namespace vellory { class Application; }
namespace vellory::platform { class FileSystem; }

namespace vellory::screens {
class ScreensModule;

// The resource server's base address per environment (each ends in "/") and the settings
// service's scheme and host (no final "/"): deployment settings.
struct ResourceServers {
    std::string settings_host = "https://settings.vellory.invalid";
    std::string dev = "https://dev.vellory.invalid/vellory_mobile/dev/";
    std::string qa = "https://cdn.vellory.invalid/v1/vellory_mobile/live/";
    std::string live = "https://cdn.vellory.invalid/v1/vellory_mobile/live/";
};

// The pack's zip: DOWNLOADS_PATH, "slots/", path, then "/slot/slot.zip" or "/bonus/bonus.zip".
// Throws Error "Slot path '%s' is not a plain relative path" for a path that would leave its folder.
std::string GetSlotPath(const std::string& path, bool is_bonus);

// A version record's text: "<?xml version='1.0' encoding='utf-8'?> <info version='..' platform='..'
// resolution='..' format='..'/>", no line end. Written by the XML library, so a quote or "<" in a
// value is escaped and the record reads back the same values.
std::string FormatVersionRecord(const std::string& version, const std::string& platform,
                                const std::string& resolution, const std::string& format);
void WriteVersionRecord(platform::FileSystem& fs, const std::string& file, const std::string& version,
                        const std::string& platform, const std::string& resolution, const std::string& format);

// The slot and bonus packs: the operations the downloads manager offers for them. Callbacks of
// one download are told once each: progress only when the whole percent rises (from 0.01),
// then finish or error.
class SlotPacks {
public:
    SlotPacks(Application& app, ScreensModule& screens);

    ResourceServers& servers() { return servers_; }
    // GetGamesResourcesServerPath: the base address of the current environment.
    std::string GetGamesResourcesServerPath() const;

    std::optional<SlotInfo> GetDownloadedSlotInfo(const std::string& path, bool is_bonus) const;
    bool IsSlotResourceDownloaded(const std::string& path, bool is_bonus) const;
    bool HasLocalSlotResource(const std::string& path, bool is_bonus) const;
    void DeleteSlotResource(const std::string& path, bool is_bonus);

    // DownloadSlot / DownloadBonus: joins a queued copy of the pack, finishes at once for a usable
    // pack, else clears the pack folder and queues its copy. The record is written only once the
    // whole zip and its flag are there. A path that no slot description has, or that is not a
    // plain relative path, reports error ("Slot '<path>' not found") and touches nothing.
    void DownloadSlotResource(const std::string& path, bool is_bonus, SlotDownloadCallbacks callbacks);
    // Adds the callbacks to the queued copy of the slot pack and moves it behind the active one.
    // Nothing queued: logs "ERROR: slot for moving to front not found" and, unless
    // ignore_no_slot_error, error ("Slot not found").
    void MoveSlotDownloadToFront(const std::string& path, SlotDownloadCallbacks callbacks, bool ignore_no_slot_error);

private:
    script::Value SlotDesc(const std::string& path) const;
    std::string SourceUrl(const script::Value& desc, bool is_bonus) const;
    bool AddCallbacks(const std::string& url, const std::string& save_path, const SlotDownloadCallbacks& callbacks);

    Application& app_;
    ScreensModule& screens_;
    ResourceServers servers_;
};

// Fills the pack-mount hooks that need the downloads manager and the disk layout.
void ConnectPackMount(SlotPacks& packs, ScreensModule& screens, Application& app);

}  // namespace vellory::screens
