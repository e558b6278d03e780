// screens/downloads_manager.h: the downloads manager: named queues of background copies, one copy
// at a time per queue, downloaded flags beside finished targets, and text loads through numbered
// temporary files. Lua side: screens/lua_bindings.cpp (GetDownloadsManager).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/timers/timers.h"
#include "platform/http/http.h"
#include "script/callback.h"

namespace vellory::platform { class Host; class FileSystem; }

namespace vellory::screens {

inline constexpr std::string_view DEFAULT_QUEUE_NAME = "default";
inline constexpr double MIN_PROGRESS_CALL_INTERVAL = 1.0 / 60.0;
// The first value of every item callback. The cancelled status stays inside the manager.
inline constexpr int BACKGROUND_COPY_FILE_IN_PROGRESS_STATUS = 1;
inline constexpr int BACKGROUND_COPY_FILE_FINISHED_STATUS = 2;
inline constexpr int BACKGROUND_COPY_FILE_FAILED_STATUS = 3;
inline constexpr int BACKGROUND_COPY_FILE_CANCELED_STATUS = -1;
inline constexpr double DOWNLOAD_CANCEL_DELAY = 0.25;   // main-timer seconds
inline constexpr std::string_view TMP_PATH = "/system/temp/Quenvar/Vellory";
inline constexpr std::string_view DOWNLOADED_FLAG_SUFFIX = "_downloaded";
// What one download may grow to unless its caller sets less (a content pack is well below it): a
// file past it fails its copy and leaves nothing behind.
inline constexpr std::uint64_t MAX_DOWNLOAD_BYTES = std::uint64_t{128} << 20;

struct DownloadEntry {
    std::string url;
    std::string save_path;
};

// The shipped file a download may be replaced by: the last path component of `url` when it is a
// plain ".zip" name present in the shipped data folder itself (never on another search path or in
// a pack), so pack data cannot pick which file is copied; nullopt otherwise.
std::optional<std::string> ShippedZipFor(const platform::FileSystem& fs, const std::string& url);

// An in-progress report (status, size, copied): true, with `last_percent` raised, when its whole
// percent exceeds `last_percent`. A report without a size tells no percent.
bool RisePercent(const script::Values& args, int& last_percent);

struct DownloadParams {
    bool check_already_downloaded_immediately = false;
    std::uint64_t max_bytes = MAX_DOWNLOAD_BYTES;   // at most MAX_DOWNLOAD_BYTES
};

class DownloadsManager {
public:
    struct Services {
        platform::Host& host;                    // file system, HTTP, screen-saver lock
        std::function<TimerPtr()> main_timer;    // game.main_timer, read at every use
        std::function<std::string()> os_type = {};   // application data OS_TYPE
    };

    // Creation: makes the downloads folder and empties the temporary folder (the cache folder).
    explicit DownloadsManager(Services services);
    ~DownloadsManager();
    DownloadsManager(const DownloadsManager&) = delete;
    DownloadsManager& operator=(const DownloadsManager&) = delete;

    // Item callbacks are called as (status, size, copied) in progress, (finished), or (failed,
    // text); never for a cancelled or removed item, and never again once the item has ended.
    // An error a callback raises is logged as "Download callback error '<message>'" and the queue
    // goes on.
    void DownloadFile(const std::string& url, const std::string& save_path, script::CallbackPtr callback,
                      bool force_download = false, std::optional<std::string> queue_name = std::nullopt,
                      bool try_local_first = false, bool first_priority = false, DownloadParams params = {});
    // Throws Error "download url not specified" or "download save path not specified" for a bad
    // entry, before anything is queued. The error callback runs at most once, the finish callback
    // once, the progress callback only when the whole percent rises.
    int DownloadFiles(const std::vector<std::optional<DownloadEntry>>& list, script::CallbackPtr progress_callback,
                      script::CallbackPtr finish_callback, script::CallbackPtr error_callback = nullptr,
                      bool first_priority = false, std::optional<std::string> queue_name = std::nullopt);

    void CancelDownload(std::int64_t id);
    void CancelDownloadFile(const std::string& save_path);
    void CancelAllDownloads();
    void MoveFileDownloadToFront(const std::string& url, const std::string& save_path);
    // Appends a callback to the first queued single-file item with this source and target; false
    // when none is queued.
    bool AddCallback(const std::string& url, const std::string& save_path, script::CallbackPtr callback);
    // Outside every queue; finish_callback (text) or error_callback ().
    void LoadString(const std::string& url, script::CallbackPtr finish_callback, script::CallbackPtr error_callback);
    std::string GetTmpFilePath();

    // A target counts as downloaded when it and its flag exist.
    bool IsDownloaded(const std::string& save_path) const;

    // The sources of a queue's items in order ("#<id>" for a multi-file item); for tests.
    std::vector<std::string> QueueOrder(const std::string& queue_name) const;
    bool HasActiveCopy(const std::string& queue_name) const;

    struct Item;
    struct Queue;
    using ItemPtr = std::shared_ptr<Item>;
    // What an item's copy reports: a copy status or BACKGROUND_COPY_FILE_CANCELED_STATUS.
    struct Report {
        int status = 0;
        double size = 0;
        double copied = 0;
        std::string text;
    };
    using Handler = std::function<void(const Report&)>;

private:
    Queue& QueueOf(const std::optional<std::string>& name);
    void StartFirst(const std::string& queue_name);
    void CopyFile(const std::string& queue_name, const ItemPtr& item, std::size_t index);
    void OnItemReport(const std::string& queue_name, const ItemPtr& item, std::size_t index, std::size_t count,
                      const Report& report);
    void SingleCopy(const std::string& queue_name, Item& item, const std::string& source, const std::string& target,
                    Handler handler, bool force);
    void CallItem(const ItemPtr& item, const script::Values& args);
    // Removes `item` if it is still queued; starts the next one when it was the active one.
    void RemoveItem(const std::string& queue_name, const ItemPtr& item);
    void CancelActive(Queue& queue, Item& head);
    // The active item (place 0) is cancelled, a waiting one removed.
    void CancelOrRemove(Queue& queue, std::size_t place);
    void Insert(const std::string& queue_name, ItemPtr item, std::size_t place);

    Services services_;
    std::int64_t download_id_ = 1;
    std::map<std::string, std::unique_ptr<Queue>> download_queues_;
    double last_progress_call_time_ = 0;
    int tmp_file_index_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vellory::screens
