// core/content/pack_mount.h: the content packs mounted into the file system: slot and bonus packs at
// "/pack<N>", the lobby pack at "/lobby", the buy-chips pack at "/buy_chips", with their search
// paths and after-mount scripts. Lua side: core/content/lua_bindings.cpp.
//
// The downloads manager and the dialogs live above core: they are reached through the hooks,
// which screens/ fills for the packs on disk and whose dialog defaults call `ui_windows` of the
// current screen by name.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "script/callback.h"
#include "script/value.h"

namespace vellory {
class Application;

inline constexpr const char* LOBBY_MOUNT_POINT = "/lobby";
inline constexpr const char* BUY_CHIPS_MOUNT_POINT = "/buy_chips";
inline constexpr int MAX_BUY_CHIPS_WINDOWS_HISTORY = 3;

// A pack's version record: one XML element `info` with these attributes.
struct SlotInfo {
    double version = 0;
    std::string platform;
    std::string resolution;
    std::string format;
};
// Reads a version record's text; nullopt (and the reason logged) for a damaged one or one that
// lacks an attribute.
std::optional<SlotInfo> ParseVersionRecord(const std::string& text, const std::string& origin);

// A pack path from outside (a slot description, a battle's slot path): relative segments of
// letters, digits, "_", "-" and "." only; no "." or ".." segment, no "\", no leading "/", no
// empty segment. Such a path joins into disk paths without leaving its folder.
bool IsSafePackPath(const std::string& path);

// What one slot-pack download reports. Each acts at most once per request (a repeated progress
// value is dropped), however many registrations reach it.
struct SlotDownloadCallbacks {
    std::function<void(double fraction)> progress;
    std::function<void()> finish;
    std::function<void(const std::string& message)> error;
};

// A running promotion as the buy-chips choice reads it (session data, online/).
struct PromoTimes {
    std::string id;
    double time_left = 0;   // negative: no end
    double time_end = 0;    // main-timer time
};

struct PackMountHooks {
    // Slot packs on the device (the downloads manager). Defaults: nothing on the device.
    std::function<bool(const std::string& path, bool is_bonus)> IsSlotResourceDownloaded;
    std::function<bool(const std::string& path, bool is_bonus)> HasLocalSlotResource;
    std::function<void(const std::string& path, bool is_bonus, SlotDownloadCallbacks callbacks)> DownloadSlotResource;
    std::function<void(const std::string& path, SlotDownloadCallbacks callbacks, bool ignore_no_slot_error)>
        MoveSlotDownloadToFront;
    std::function<std::string(const std::string& path, bool is_bonus)> GetSlotPath;
    std::function<std::optional<SlotInfo>(const std::string& path, bool is_bonus)> GetDownloadedSlotInfo;
    std::function<void(const std::string& path, bool is_bonus)> DeleteSlotResource;

    // DownloadFile on a named queue, not forced: progress (size, copied), failed, finished.
    struct FileReports {
        std::function<void(double size, double copied)> progress;
        std::function<void()> failed;
        std::function<void()> finished;
    };
    std::function<void(const std::string& url, const std::string& save_path, const std::string& queue,
                       FileReports reports)> DownloadFile;
    std::function<std::vector<PromoTimes>()> PromoActions;

    // Dialogs of the current screen (`ui_windows`); each does nothing without them.
    std::function<void(double percent, const script::Value& slot_id)> ShowLoadingWindow;
    std::function<void()> HideWindow;
    // The download-error alert: no type, a close button that only closes, the five localized
    // lines "DOWNLOADING_ERROR_LINE1" to "DOWNLOADING_ERROR_LINE5".
    std::function<void()> ShowDownloadErrorAlert;
    // The error alert "CONNECTION_ERROR" with one button "CANCEL" that calls on_ok.
    std::function<void(std::function<void()> on_ok)> ShowConnectionErrorAlert;
    // ui_windows.IsAlertWindowShown(): an alert of any type on top.
    std::function<bool()> IsAlertShown;
    std::function<void()> ResumeGame;
    std::function<void()> Disconnect;   // VornConnectionDisconnect
};

class PackMount {
public:
    // The application must outlive it.
    explicit PackMount(Application& app);

    PackMountHooks& hooks() { return hooks_; }

    // ---- slot packs ----
    // SetSlotScreen: unmounts the pack before the current one, makes sure the slot's pack is on
    // the device (downloading it under the loading window, or handing a shipped copy to the
    // loader), mounts it, runs "data/scripts/screens/<name>_after_mount.lua" protected in the
    // environment of the pack that supplies it, and requests the screen. A name whose path no
    // slot description has, or whose path is not a safe pack path, is logged and shows the
    // download-error alert: nothing is mounted or requested.
    void SetSlotScreen(const std::string& name, bool skip_loading_screen);
    // Why SetSlotScreen would refuse `name` (the line it logs), or empty when it would not.
    std::string SlotScreenRefusal(const std::string& name);
    // Mounts the pack of `mounted_slot` at the next mount point. A pack that fails to mount (or
    // whose version record is unreadable) is deleted, the lobby is requested, and no mount or
    // search path of it is left behind.
    void MountCurrentSlot();
    void UnmountCurrentSlot();
    void UnmountSlotResources();
    // The pack mounted last ({slot, is_bonus}); none before the first mount.
    script::Value IsSlotMounted() const;
    // The language switch: the previous pack is unmounted too, so that re-mounting the current
    // one leaves it not mounted.
    void UnmountForLocaleSwitch();

    // The switch could not load the screen `name`. When it is the screen of the mounted lobby or
    // slot pack and the pack holds no description of it (another pack's zip in its place), that
    // pack is unmounted and deleted as a failed
    // mount is, and the download-error alert shows on the screen the player lands on, so the next
    // entry downloads it again. True when the player was sent on (the slot's case: the lobby).
    bool OnScreenUnloadable(const std::string& name);

    const std::vector<std::string>& slot_mount_points() const { return slot_mount_points_; }
    const std::vector<std::string>& slot_pathes() const { return slot_pathes_; }
    const std::vector<std::string>& slot_previous_mount_points() const { return slot_previous_mount_points_; }
    const std::vector<std::string>& slot_previous_pathes() const { return slot_previous_pathes_; }
    int mount_point_index() const { return mount_point_index_; }

    // ---- lobby pack ----
    // MountLobby: mounts the downloaded lobby pack unless that version is mounted, then calls the
    // handler, after the protected mount block, so that the handler's own error never counts as a
    // mount failure. While an alert of any type is on top, the handler waits until it hides. A failed
    // mount shows the connection-error alert, removes the lobby's download folder and forgets the
    // mounted version; `lobby_mounted` is set either way.
    void MountLobby(script::CallbackPtr mount_handler);
    void UnmountLobby();
    bool IsLobbyMounted() const { return lobby_mounted_.value_or(false); }
    std::optional<SlotInfo> GetDownloadedLobbyInfo() const;

    // ---- buy-chips pack ----
    // MountBuyChipsWindow: mounts the pack of the running promotion (else "default"), downloading
    // it on the queue "buy_chips_window"; on_mounted () once it is mounted, on_progress (fraction)
    // while it downloads, on_error () when the download fails, and on_error (message) when the
    // downloaded zip cannot be mounted.
    void MountBuyChipsWindow(script::CallbackPtr on_mounted, script::CallbackPtr on_progress,
                             script::CallbackPtr on_error);
    void UnmountBuyChipsWindow();
    const std::vector<std::string>& buy_chips_pathes() const { return buy_chips_pathes_; }
    std::optional<std::int64_t> buy_chips_mounted_version() const { return buy_chips_version_; }

private:
    // `after_download`: the pack was fetched for this very call; one that still fails its version
    // check is deleted and reported, never fetched again at once.
    void EnterSlotScreen(const std::string& name, bool skip_loading_screen, bool after_download);
    // The download-error alert once `screen` is current and settled, with its dialogs.
    void ShowDownloadErrorAfterSwitch(const std::string& screen, int tries = 0);
    void RunAfterMountScript(const std::string& file, const char* error_prefix);
    void RemovePaths(const std::vector<std::string>& pathes);
    void UnmountPoints(const std::vector<std::string>& points);
    bool NeedsDownloadSlots() const;
    std::vector<std::string> AddPackPaths(const std::string& mount_point, const std::vector<std::string>& folders,
                                          const std::vector<std::string>& locale_folders, bool record_locale);
    void LobbyHandlerStep(script::CallbackPtr mount_handler);
    void MountBuyChipsZip(const std::string& zip, std::int64_t version, const std::string& platform,
                          const std::string& resolution);

    Application& app_;
    PackMountHooks hooks_;

    script::Value mounted_slot_;
    int mount_point_index_ = 0;
    std::vector<std::string> slot_mount_points_, slot_pathes_;
    std::vector<std::string> slot_previous_mount_points_, slot_previous_pathes_;

    std::optional<bool> lobby_mounted_;
    std::optional<std::int64_t> buy_chips_version_;
    std::vector<std::string> buy_chips_pathes_;
};

}  // namespace vellory
