// screens/downloads_manager.cpp
#include "screens/downloads_manager.h"

#include <algorithm>
#include <cmath>

#include "core/settings/constants.h"
#include "platform/error.h"
#include "platform/host.h"
#include "platform/log.h"
#include "platform/vfs.h"

namespace vellory::screens {
namespace {

// The settings address carries the device id (`uid`): in the log its value reads "***", as a
// token's does.
std::string ScrubIds(const std::string& url) {
    std::string out = url;
    const std::size_t query = out.find('?');
    if (query == std::string::npos) return out;
    // `at` stands on the "?" or "&" before a parameter, so "uid=" matches at the start of a name
    // and not inside "guid=". In "x?a=1&uid=77&b=2" the second round replaces "77" and the search
    // goes on from the same "&", which the replacement hasn't moved.
    for (std::size_t at = query; at != std::string::npos && at < out.size(); at = out.find('&', at + 1)) {
        if (out.compare(at + 1, 4, "uid=") != 0) continue;
        const std::size_t value = at + 5;
        const std::size_t end = out.find('&', value);
        out.replace(value, (end == std::string::npos ? out.size() : end) - value, "***");
    }
    return out;
}

}  // namespace

using script::Value;

// A queued item. `ended` is set once it finished, failed or was cancelled or removed: later
// reports of its copy (or of an appended callback's re-entry) do nothing.
struct DownloadsManager::Item {
    std::string url, save_path;          // a single-file item
    std::vector<DownloadEntry> list;     // a multi-file item
    // Also tells the two kinds of item apart: without an id, `url` and `save_path` count and
    // `list` is ignored.
    std::optional<std::int64_t> id;      // multi-file items only
    // Called in order with the status number first. AddCallback may append more while the item is
    // waiting or being copied.
    std::vector<script::CallbackPtr> callbacks;
    bool force_download = false;
    bool is_local_download = false;
    std::uint64_t max_bytes = MAX_DOWNLOAD_BYTES;
    platform::BackgroundCopyPtr action;  // the copy of the current file
    bool ended = false;

    // Lets CopyFile treat both kinds alike, a single file being a list of one. The result is a
    // copy, so the caller can keep it whatever happens to the item.
    std::vector<DownloadEntry> Files() const {
        return id ? list : std::vector<DownloadEntry>{{url, save_path}};
    }
};

// The front item is the active one and the rest wait in order. The callback is that of the running
// copy: it is set when a copy starts and cleared when it ends or is cancelled.
struct DownloadsManager::Queue {
    std::vector<ItemPtr> items;
    Handler active_download_callback;
};

namespace {

// The flag is an empty file beside the target, written after a finished copy. It is what tells a
// complete file from one cut short.
std::string FlagOf(const std::string& path) { return path + std::string(DOWNLOADED_FLAG_SUFFIX); }

std::string LastPathComponent(const std::string& url) {
    const auto slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

// Started counts as in progress, so callbacks see no separate state for it.
int CopyStatusNumber(platform::CopyStatus status) {
    switch (status) {
        case platform::CopyStatus::Started:
        case platform::CopyStatus::InProgress: return BACKGROUND_COPY_FILE_IN_PROGRESS_STATUS;
        case platform::CopyStatus::Finished: return BACKGROUND_COPY_FILE_FINISHED_STATUS;
        case platform::CopyStatus::Failed: return BACKGROUND_COPY_FILE_FAILED_STATUS;
    }
    return BACKGROUND_COPY_FILE_FAILED_STATUS;
}

// Every item callback runs guarded: an error in one must not stall its queue for the run.
void GuardedCall(const script::Callback& callback, const script::Values& args) {
    try {
        callback.Call(args);
    } catch (const std::exception& e) {
        Log("Download callback error '", e.what(), "'");
    }
}

}  // namespace

// Reads the arguments of an item callback: status, size, copied. With size 200 and copied 101 the
// percent is 50, and it is passed on just once, as a later 50 or less returns false. Starting
// `last_percent` at -1 lets 0 percent through.
bool RisePercent(const script::Values& args, int& last_percent) {
    const double size = args.size() > 1 && args[1].IsNumber() ? args[1].AsNumber() : 0;
    const double copied = args.size() > 2 && args[2].IsNumber() ? args[2].AsNumber() : 0;
    if (size <= 0) return false;   // no size known: no percent to tell
    const int percent = static_cast<int>(std::floor(copied / size * 100));
    if (percent <= last_percent) return false;
    last_percent = percent;
    return true;
}

std::optional<std::string> ShippedZipFor(const platform::FileSystem& fs, const std::string& url) {
    const std::string name = LastPathComponent(url);
    const std::string_view zip = ".zip";
    // The name must be longer than the ending, so a bare ".zip" doesn't count. An address with a
    // query after ".zip" doesn't end in it and goes to the network.
    if (name.size() <= zip.size() || name.compare(name.size() - zip.size(), zip.size(), zip) != 0) return std::nullopt;
    // The last part of the address becomes a local path, so it is held to plain letters, digits
    // and three signs. Backslashes, colons and percent escapes don't pass.
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok) return std::nullopt;
    }
    if (name.find("..") != std::string::npos) return std::nullopt;
    // "./" reads the shipped data folder alone, past every search path and mount.
    if (!fs.Exists("./" + name) || fs.IsFolder("./" + name)) return std::nullopt;
    return name;
}

DownloadsManager::DownloadsManager(Services services) : services_(std::move(services)) {
    platform::FileSystem& fs = services_.host.fs();
    const std::string downloads(DOWNLOADS_PATH);
    if (!fs.Exists(downloads)) fs.CreateFolder(downloads);
    // Downloads can be fetched again: keep them out of the device's backups.
    if (services_.os_type && services_.os_type().find("iOS") != std::string::npos) {
        // The attribute is a convenience: failing to set it is logged and the start goes on.
        try {
            fs.SetAttribute(downloads, std::string(IOS_BACKUP_EXCLUSION_ATTRIBUTE), std::string(1, '\x01'));
        } catch (const std::exception& e) {
            Log(e.what());
        }
    }
    const std::string tmp(TMP_PATH);
    try {
        if (fs.Exists(tmp)) fs.Remove(tmp);
    } catch (const std::exception&) {   // a folder that will not go is emptied next run
    }
    // Still present when the removal above failed, and then used as it is.
    if (!fs.Exists(tmp)) fs.CreateFolder(tmp);
}

DownloadsManager::~DownloadsManager() {
    *alive_ = false;
    for (auto& [name, queue] : download_queues_)
        for (auto& item : queue->items) {
            // Marked before the cancel, so that a report made during it finds the item ended and
            // calls no callback.
            item->ended = true;
            if (item->action) item->action->Cancel();
        }
}

bool DownloadsManager::IsDownloaded(const std::string& save_path) const {
    const platform::FileSystem& fs = services_.host.fs();
    // Both are needed: the target alone may be half a copy, and a flag alone has lost its file.
    return fs.Exists(save_path) && fs.Exists(FlagOf(save_path));
}

// Makes the queue on first use. The map holds pointers, so a Queue reference stays good while
// other queues are added.
DownloadsManager::Queue& DownloadsManager::QueueOf(const std::optional<std::string>& name) {
    auto& slot = download_queues_[name.value_or(std::string(DEFAULT_QUEUE_NAME))];
    if (!slot) slot = std::make_unique<Queue>();
    return *slot;
}

void DownloadsManager::Insert(const std::string& queue_name, ItemPtr item, std::size_t place) {
    Queue& queue = QueueOf(queue_name);
    // A place past the end means the end. Callers pass 0 for an empty queue alone, because the
    // front of a busy one is being copied and must not be displaced.
    place = std::min(place, queue.items.size());
    queue.items.insert(queue.items.begin() + static_cast<std::ptrdiff_t>(place), std::move(item));
    // A size of 1 means nothing was running. The start may finish within this call if the files
    // are already there, so callbacks can run before DownloadFile or DownloadFiles returns.
    if (queue.items.size() == 1) StartFirst(queue_name);
}

void DownloadsManager::DownloadFile(const std::string& url, const std::string& save_path,
                                    script::CallbackPtr callback, bool force_download,
                                    std::optional<std::string> queue_name, bool try_local_first,
                                    bool first_priority, DownloadParams params) {
    if (!callback) Fail("download callback not specified");
    // Answers without waiting in the queue. Without this parameter the same test is made when the
    // item's turn comes, in SingleCopy.
    if (params.check_already_downloaded_immediately && !force_download && IsDownloaded(save_path)) {
        GuardedCall(*callback, {Value(BACKGROUND_COPY_FILE_FINISHED_STATUS)});
        return;
    }
    const std::string name = queue_name.value_or(std::string(DEFAULT_QUEUE_NAME));
    Queue& queue = QueueOf(name);
    auto item = std::make_shared<Item>();
    item->url = url;
    item->save_path = save_path;
    item->force_download = force_download;
    // A caller can lower the limit but not raise it.
    item->max_bytes = std::min(params.max_bytes, MAX_DOWNLOAD_BYTES);
    item->callbacks.push_back(std::move(callback));
    // Places count from 0 here: 0 is the active item.
    std::size_t place = queue.items.size();
    if (try_local_first) {
        if (std::optional<std::string> local = ShippedZipFor(services_.host.fs(), url)) {
            item->url = *local;
            item->is_local_download = true;
            // Shipped zips go ahead of network items but behind shipped ones queued earlier. In a
            // queue of active, shipped, network the place starts at 1, the shipped item at 1 moves
            // it to 2, and the new item lands before the network one.
            place = queue.items.empty() ? 0 : 1;
            for (std::size_t i = 1; i < queue.items.size(); ++i)
                if (queue.items[i]->is_local_download) place = i + 1;
        }
    }
    // Overrides the place found above, yet still leaves the active item in front.
    if (first_priority) place = queue.items.empty() ? 0 : 1;
    Insert(name, std::move(item), place);
}

int DownloadsManager::DownloadFiles(const std::vector<std::optional<DownloadEntry>>& list,
                                    script::CallbackPtr progress_callback, script::CallbackPtr finish_callback,
                                    script::CallbackPtr error_callback, bool first_priority,
                                    std::optional<std::string> queue_name) {
    // The whole list is checked before anything is queued or an id is used up, so a bad entry
    // throws and leaves the queues as they were.
    std::vector<DownloadEntry> files;
    files.reserve(list.size());
    for (const auto& entry : list) {
        if (!entry || entry->url.empty()) Fail("download url not specified");
        if (entry->save_path.empty()) Fail("download save path not specified");
        files.push_back(*entry);
    }
    if (!progress_callback || !finish_callback) Fail("download callback not specified");
    const std::int64_t id = download_id_++;
    auto item = std::make_shared<Item>();
    item->id = id;
    item->list = std::move(files);
    // One end per download: a second failure or finish report is not passed on.
    struct Progress {
        int last_percent = -1;
        bool ended = false;
    };
    auto state = std::make_shared<Progress>();
    // Turns the item's status reports into the three callbacks. The state is shared with the
    // closure because reports come after this method has returned.
    item->callbacks.push_back(script::Callback::Make(
        [state, progress_callback, finish_callback, error_callback](const script::Values& args) -> Value {
            const int status = args.empty() ? 0 : static_cast<int>(args[0].AsNumber());
            if (state->ended) return {};
            if (status == BACKGROUND_COPY_FILE_IN_PROGRESS_STATUS) {
                // The fraction goes up in whole hundredths, 37 percent being passed as 0.37. A
                // report that doesn't raise the percent is dropped.
                if (RisePercent(args, state->last_percent)) progress_callback->Call({Value(state->last_percent / 100.0)});
            } else if (status == BACKGROUND_COPY_FILE_FINISHED_STATUS) {
                // Set before the call, so a report arriving while the callback runs is already
                // ignored.
                state->ended = true;
                finish_callback->Call({});
            } else if (status == BACKGROUND_COPY_FILE_FAILED_STATUS) {
                state->ended = true;
                if (error_callback) error_callback->Call({});
            }
            return {};
        }));
    const std::string name = queue_name.value_or(std::string(DEFAULT_QUEUE_NAME));
    Queue& queue = QueueOf(name);
    // Behind the active item when it has priority, otherwise at the end. An empty queue gives 0
    // either way.
    Insert(name, std::move(item), first_priority && !queue.items.empty() ? 1 : queue.items.size());
    return static_cast<int>(id);
}

// Runs when an item enters an empty queue and when the front one is removed, which is how a queue
// moves on by itself.
void DownloadsManager::StartFirst(const std::string& queue_name) {
    Queue& queue = QueueOf(queue_name);
    if (queue.items.empty()) return;
    CopyFile(queue_name, queue.items.front(), 0);
}

// Copies the files of an item one after another: a finished report calls this again with the next
// index, and an index past the last file ends the item.
void DownloadsManager::CopyFile(const std::string& queue_name, const ItemPtr& item, std::size_t index) {
    const std::vector<DownloadEntry> files = item->Files();
    if (index >= files.size()) {
        // The item is marked ended but stays in front while its callbacks run. What they queue
        // here therefore waits, and RemoveItem then starts the next item.
        item->ended = true;
        const auto callbacks = item->callbacks;
        for (const auto& callback : callbacks) GuardedCall(*callback, {Value(BACKGROUND_COPY_FILE_FINISHED_STATUS)});
        RemoveItem(queue_name, item);
        return;
    }
    const std::size_t count = files.size();
    std::weak_ptr<bool> alive = alive_;
    // A shipped zip is stored by bare name and gets the "./" that reads the shipped data folder.
    const std::string source = item->is_local_download ? "./" + files[index].url : files[index].url;
    // The handler can outlive both the manager and the item, so it holds neither: `alive` expires
    // with the manager, and the weak item pointer keeps the handler from prolonging the item's
    // life. An ended item ignores what still comes in.
    SingleCopy(queue_name, *item, source, files[index].save_path,
               [this, alive, queue_name, weak = std::weak_ptr<Item>(item), index, count](const Report& report) {
                   auto live = weak.lock();
                   if (alive.expired() || !live || live->ended) return;
                   OnItemReport(queue_name, live, index, count, report);
               },
               item->force_download);
}

void DownloadsManager::OnItemReport(const std::string& queue_name, const ItemPtr& item, std::size_t index,
                                    std::size_t count, const Report& report) {
    switch (report.status) {
        case BACKGROUND_COPY_FILE_IN_PROGRESS_STATUS: {
            const double now = services_.main_timer()->GetTime();
            // Reports inside the interval are dropped, not postponed. The time belongs to the
            // manager, so items in different queues share one interval.
            if (now - last_progress_call_time_ <= MIN_PROGRESS_CALL_INTERVAL) return;
            last_progress_call_time_ = now;
            const double n = static_cast<double>(count);
            // The sizes of the other files aren't known, so each is taken to be as large as the
            // current one. With four files, the second at 50 of 100 bytes, the report is 400 and
            // 150, which RisePercent makes 37. The estimate can fall when a file of another size
            // begins, and RisePercent hides that.
            CallItem(item, {Value(BACKGROUND_COPY_FILE_IN_PROGRESS_STATUS), Value(report.size * n),
                            Value(report.size * static_cast<double>(index) + report.copied)});
            return;
        }
        case BACKGROUND_COPY_FILE_FINISHED_STATUS:
            CopyFile(queue_name, item, index + 1);
            return;
        case BACKGROUND_COPY_FILE_FAILED_STATUS:
            // One failed file ends the whole item: later files aren't tried, and those already
            // finished stay.
            item->ended = true;
            // An older copy under the target's name lost its flag when this one began: it is no
            // longer what the target should hold, so nothing is left there for a mount to take.
            if (index < item->Files().size()) services_.host.fs().Remove(item->Files()[index].save_path);
            CallItem(item, {Value(BACKGROUND_COPY_FILE_FAILED_STATUS), Value(report.text)});
            RemoveItem(queue_name, item);
            return;
        case BACKGROUND_COPY_FILE_CANCELED_STATUS:
            // A cancelled item leaves without telling its callbacks, and the next one starts.
            item->ended = true;
            RemoveItem(queue_name, item);
            return;
        default:
            return;
    }
}

void DownloadsManager::CallItem(const ItemPtr& item, const script::Values& args) {
    const auto callbacks = item->callbacks;   // a callback may append more
    for (const auto& callback : callbacks) GuardedCall(*callback, args);
}

void DownloadsManager::RemoveItem(const std::string& queue_name, const ItemPtr& item) {
    Queue& queue = QueueOf(queue_name);
    // By identity: whatever was queued since (after a cancel of everything, say) stays.
    for (std::size_t i = 0; i < queue.items.size(); ++i) {
        if (queue.items[i] != item) continue;
        queue.items.erase(queue.items.begin() + static_cast<std::ptrdiff_t>(i));
        // Removing a waiting item leaves the running copy alone. An item that is no longer queued
        // is not found, and nothing starts.
        if (i == 0) StartFirst(queue_name);
        return;
    }
}

void DownloadsManager::SingleCopy(const std::string& queue_name, Item& item, const std::string& source,
                                  const std::string& target, Handler handler, bool force) {
    if (!force && IsDownloaded(target)) {
        // Reported directly, with no copy made and no sizes to tell, so a list of files already
        // present runs through in one go.
        handler({BACKGROUND_COPY_FILE_FINISHED_STATUS, 0, 0, {}});
        return;
    }
    platform::Host& host = services_.host;
    const std::string flag = FlagOf(target);
    // The flag goes before the copy begins. If the process dies halfway, the partly written target
    // then doesn't pass for a download.
    if (host.fs().Exists(flag)) host.fs().Remove(flag);
    Queue& queue = QueueOf(queue_name);
    // Kept so that CancelActive can send the cancelled report through the same handler.
    queue.active_download_callback = handler;
    host.SetScreenSaverEnabled(false);
    LogDebug("Start downloading file ", ScrubIds(source), " to ", target);
    std::weak_ptr<bool> alive = alive_;
    auto copy = host.http().Copy(source, target, [this, alive, queue_name, source, target,
                                                  handler](const platform::CopyReport& r) {
        if (alive.expired()) return;
        const int status = CopyStatusNumber(r.status);
        if (r.status == platform::CopyStatus::Finished || r.status == platform::CopyStatus::Failed) {
            // Cleared before the handler runs, because the handler may start the next copy and
            // store that one's callback here.
            QueueOf(queue_name).active_download_callback = nullptr;
            LogDebug("Finished downloading file ", ScrubIds(source), " with status ", status, " state ", r.error);
            services_.host.SetScreenSaverEnabled(true);
        }
        if (r.status == platform::CopyStatus::Finished) {
            // Packs and copies of shipped ones: few, and what a reader of the log follows the road by.
            Log(source.rfind("file:", 0) == 0 ? "Copied " : "Downloaded ", source, " to ", target);
            // The flag is written before the handler hears of the finish, so a callback that asks
            // IsDownloaded gets true.
            try {
                services_.host.fs().WriteFile(FlagOf(target), "");
            } catch (const std::exception& e) {   // no flag: the copy does not count
                // Reported as a failed copy in place of the finished one, and OnItemReport then
                // removes the target.
                handler({BACKGROUND_COPY_FILE_FAILED_STATUS, 0, 0, e.what()});
                return;
            }
        }
        handler({status, static_cast<double>(r.size), static_cast<double>(r.copied), r.error});
    }, {}, item.max_bytes);
    item.action = std::move(copy);
}

void DownloadsManager::CancelActive(Queue& queue, Item& head) {
    if (head.action) head.action->Cancel();
    // No callback means no copy is running or its cancel is already under way, so a second cancel
    // schedules nothing more.
    if (!queue.active_download_callback) return;
    Handler handler = std::move(queue.active_download_callback);
    // A moved-from function has no defined content, so it is emptied explicitly. HasActiveCopy
    // answers false from here on.
    queue.active_download_callback = nullptr;
    std::weak_ptr<bool> alive = alive_;
    // The cancelled report comes after a delay and goes through OnItemReport, which removes the
    // item and starts the next. Until then a cancelled front item keeps its place and the queue
    // waits behind it.
    services_.main_timer()->DelayedAction(DOWNLOAD_CANCEL_DELAY, script::Callback::Make([alive, handler](const script::Values&) {
        if (!alive.expired()) handler({BACKGROUND_COPY_FILE_CANCELED_STATUS, 0, 0, {}});
        return Value();
    }));
}

void DownloadsManager::CancelOrRemove(Queue& queue, std::size_t place) {
    if (place == 0) {
        // The front item isn't erased here: the delayed report does that and moves the queue on.
        CancelActive(queue, *queue.items[0]);
        return;
    }
    // A waiting item has no copy to stop, so it goes at once, and its callbacks aren't called.
    queue.items[place]->ended = true;
    queue.items.erase(queue.items.begin() + static_cast<std::ptrdiff_t>(place));
}

void DownloadsManager::CancelDownload(std::int64_t id) {
    Log("CANCEL DOWNLOAD ", id);
    for (auto& [name, queue] : download_queues_) {
        auto& items = queue->items;
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Single-file items have no id and so never match. Ids come from one counter for all
            // queues, which is why the first match ends the search.
            if (items[i]->id != id) continue;
            CancelOrRemove(*queue, i);
            return;
        }
    }
}

void DownloadsManager::CancelDownloadFile(const std::string& save_path) {
    Log("CANCEL DOWNLOAD PATH ", save_path);
    for (auto& [name, queue] : download_queues_) {
        auto& items = queue->items;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i]->id || items[i]->save_path != save_path) continue;
            CancelOrRemove(*queue, i);
            // Takes the first match in a queue, then looks in the next one, as the same path may
            // be queued under several names.
            break;
        }
    }
}

void DownloadsManager::CancelAllDownloads() {
    Log("CANCEL ALL DOWNLOADS");
    for (auto& [name, queue] : download_queues_) {
        if (queue->items.empty()) continue;
        std::vector<ItemPtr> former;
        // The queue is empty before the cancel, so an item added next starts at once and doesn't
        // wait out the cancel delay.
        former.swap(queue->items);
        for (std::size_t i = 1; i < former.size(); ++i) former[i]->ended = true;
        // The delayed step removes the former head by identity: it is no longer queued, so an
        // item queued meanwhile is neither dropped nor started again by it.
        CancelActive(*queue, *former.front());
    }
}

void DownloadsManager::MoveFileDownloadToFront(const std::string& url, const std::string& save_path) {
    for (auto& [name, queue] : download_queues_) {
        auto& items = queue->items;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i]->id || items[i]->url != url || items[i]->save_path != save_path) continue;
            // Place 0 is being copied and place 1 is already next, so both stay. From A, B, C, D,
            // moving D gives A, D, B, C.
            if (i >= 2) {
                ItemPtr item = items[i];
                items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
                items.insert(items.begin() + 1, std::move(item));
            }
            return;
        }
    }
    Log("ERROR: file for moving to front not found");
}

bool DownloadsManager::AddCallback(const std::string& url, const std::string& save_path, script::CallbackPtr callback) {
    for (auto& [name, queue] : download_queues_)
        for (const ItemPtr& item : queue->items) {
            // An ended item may still be queued while its callbacks run, but it would not call a
            // new one. The false result tells the caller to queue the download itself.
            if (item->id || item->ended || item->url != url || item->save_path != save_path) continue;
            item->callbacks.push_back(std::move(callback));
            return true;
        }
    return false;
}

std::string DownloadsManager::GetTmpFilePath() {
    // The counter goes up with each call, so one manager doesn't give out a path twice. The file
    // itself is not created.
    return std::string(TMP_PATH) + "/" + std::to_string(++tmp_file_index_) + ".tmp";
}

// Works outside the queues: the copy starts at once, beside whatever they are doing, and writes no
// flag. Progress reports are ignored.
void DownloadsManager::LoadString(const std::string& url, script::CallbackPtr finish_callback,
                                  script::CallbackPtr error_callback) {
    if (!finish_callback || !error_callback) Fail("download callback not specified");
    const std::string path = GetTmpFilePath();
    LogDebug("Loading string from '", ScrubIds(url), "' to '", path, "'");
    std::weak_ptr<bool> alive = alive_;
    services_.host.http().Copy(url, path, [this, alive, url, path, finish_callback,
                                           error_callback](const platform::CopyReport& r) {
        if (alive.expired()) return;
        if (r.status == platform::CopyStatus::Finished) {
            LogDebug("Finished downloading file ", ScrubIds(url), " with status ", BACKGROUND_COPY_FILE_FINISHED_STATUS,
                     " state ");
            // The text is read and the file removed before the callback, so nothing stays behind
            // if the callback throws. A file that can't be read counts as an error.
            std::optional<std::string> text = services_.host.fs().TryReadFile(path);
            services_.host.fs().Remove(path);
            if (text)
                finish_callback->Call({Value(*text)});
            else
                error_callback->Call({});
        } else if (r.status == platform::CopyStatus::Failed) {
            LogDebug("Finished downloading file ", ScrubIds(url), " with status ", BACKGROUND_COPY_FILE_FAILED_STATUS,
                     " state ", r.error);
            error_callback->Call({});
        }
    });
}

std::vector<std::string> DownloadsManager::QueueOrder(const std::string& queue_name) const {
    std::vector<std::string> out;
    // Looked up without QueueOf, which would create the queue that is asked about.
    auto it = download_queues_.find(queue_name);
    if (it == download_queues_.end()) return out;
    // Multi-file items show as "#" and their id, such as "#7", and single files by address.
    for (const auto& item : it->second->items) out.push_back(item->id ? "#" + std::to_string(*item->id) : item->url);
    return out;
}

bool DownloadsManager::HasActiveCopy(const std::string& queue_name) const {
    auto it = download_queues_.find(queue_name);
    return it != download_queues_.end() && static_cast<bool>(it->second->active_download_callback);
}

}  // namespace vellory::screens
