// core/content/pack_mount.cpp: slot, lobby and buy-chips packs in the file system.
#include "core/content/pack_mount.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <utility>

#include "core/application.h"
#include "core/screen/camera_fit.h"
#include "core/settings/constants.h"
#include "core/settings/player_config.h"
#include "core/helpers/utilities.h"
#include "platform/error.h"
#include "platform/host.h"
#include "platform/log.h"
#include "platform/node.h"
#include "platform/vfs.h"
#include "script/engine.h"
#include "script/snippet.h"

namespace vellory {
namespace {

using script::Value;
using script::Values;

// Strings at namespace scope in one source file are initialized in the order they are declared, so
// the folder must stay above the two paths built from it.
const std::string kLobbyFolder = std::string(DOWNLOADS_PATH) + "lobby_resources/";
const std::string kLobbyZip = kLobbyFolder + "lobby.zip";
const std::string kLobbyVersion = kLobbyFolder + "version.txt";
// Unlike kLobbyFolder this has no trailing slash; the code that builds zip names adds it.
const std::string kBuyChipsFolder = std::string(DOWNLOADS_PATH) + "buy_chips";
constexpr const char* kBuyChipsQueue = "buy_chips_window";
// The property holds the downloaded pack versions as numbers separated by spaces, the oldest
// first.
constexpr const char* kHistoryProperty = "DownloadedBuyChips";

// The middle part is either "generic" or the pack's format. For example "ios", "generic" and
// "1024" give "resolutions/ios-generic-1024", relative to a mount point or a locale folder.
std::string ResolutionFolder(const std::string& platform, const std::string& middle, const std::string& resolution) {
    return "resolutions/" + platform + "-" + middle + "-" + resolution;
}

// Accepts text or a number, since a record may hold either: 1024 becomes "1024". A missing field,
// a value of another kind or a record that is no table gives empty text, so callers that need the
// field must check for that.
std::string TextField(const Value& record, const char* field) {
    Value v = record.IsTable() ? record[Value(field)] : Value();
    if (v.IsText()) return v.AsText();
    if (v.IsNumber()) {
        std::ostringstream out;
        out << v.AsNumber();
        return out.str();
    }
    return {};
}

// The script is looked up for each call and not kept, because it belongs to the game's current set
// of scripts. Callers must handle null, which means there is nowhere to show a dialog.
ScreenScript* Windows(Application& app) {
    Shell& shell = app.shell();
    if (!shell.HasGame() || !shell.game().scripts) return nullptr;
    return shell.game().scripts->Find("ui_windows");
}

// A missing script or operation is passed over silently, so the dialog hooks can also be called on
// screens that have no dialogs.
void CallWindows(Application& app, const char* op, const Values& args) {
    ScreenScript* windows = Windows(app);
    if (windows && windows->Has(op)) windows->Call(op, args);
}

// Lets C++ code stand where a script callback is expected, such as a dialog button or
// ExecuteOnNextUpdate. Arguments are dropped and nil is returned. The function must not be empty,
// since it is called without a check.
script::CallbackPtr Native(std::function<void()> fn) {
    return script::Callback::Make([fn = std::move(fn)](const Values&) {
        fn();
        return Value();
    });
}

// The keys are translated at the moment of the call, so the text follows the locale then in use.
Value LocalizedLines(Application& app, std::vector<std::string> keys) {
    std::vector<Value> lines;
    for (const auto& key : keys) lines.emplace_back(app.localization().GetLocalizedString(key));
    return Value::List(std::move(lines));
}

// The dialog defaults: calls on `ui_windows` of the current screen, nothing without it.
void FillDefaults(PackMountHooks& h, Application& app) {
    // A hook is filled only when it is still empty, so one set earlier is kept. The defaults hold
    // the application by reference.
    if (!h.IsSlotResourceDownloaded) h.IsSlotResourceDownloaded = [](const std::string&, bool) { return false; };
    if (!h.HasLocalSlotResource) h.HasLocalSlotResource = [](const std::string&, bool) { return false; };
    // Reports the error before it returns, so a caller is not left waiting. In EnterSlotScreen
    // this marks the request as failed, and the step that moves the download to the front is
    // skipped.
    if (!h.DownloadSlotResource)
        h.DownloadSlotResource = [](const std::string&, bool, SlotDownloadCallbacks cb) {
            Log("Stand-in: DownloadSlotResource");
            if (cb.error) cb.error("No downloads manager");
        };
    if (!h.MoveSlotDownloadToFront) h.MoveSlotDownloadToFront = [](const std::string&, SlotDownloadCallbacks, bool) {};
    if (!h.GetSlotPath)
        h.GetSlotPath = [](const std::string& path, bool is_bonus) {
            // With the path "fruits" this gives slots/fruits/slot/slot.zip under the downloads
            // folder, and slots/fruits/bonus/bonus.zip for the bonus screen.
            return std::string(DOWNLOADS_PATH) + "slots/" + path + (is_bonus ? "/bonus/bonus.zip" : "/slot/slot.zip");
        };
    // With no record from this default, MountCurrentSlot cannot pick its resolution folders and
    // takes its failure route.
    if (!h.GetDownloadedSlotInfo)
        h.GetDownloadedSlotInfo = [](const std::string&, bool) -> std::optional<SlotInfo> { return std::nullopt; };
    if (!h.DeleteSlotResource) h.DeleteSlotResource = [](const std::string&, bool) {};
    if (!h.DownloadFile)
        h.DownloadFile = [](const std::string&, const std::string&, const std::string&, PackMountHooks::FileReports r) {
            Log("Stand-in: DownloadFile");
            if (r.failed) r.failed();
        };
    // With no promo actions, MountBuyChipsWindow keeps the "default" record.
    if (!h.PromoActions) h.PromoActions = [] { return std::vector<PromoTimes>{}; };
    if (!h.ShowLoadingWindow)
        h.ShowLoadingWindow = [&app](double percent, const Value& slot_id) {
            // Arguments are positional: the empty values hold the second to fourth places so that
            // the slot id arrives fifth.
            CallWindows(app, "ShowLoadingWindow", {Value(percent), Value(), Value(), Value(), slot_id});
        };
    if (!h.HideWindow) h.HideWindow = [&app] { CallWindows(app, "HideWindow", {}); };
    if (!h.ShowDownloadErrorAlert)
        h.ShowDownloadErrorAlert = [&app] {
            // Empty values keep the positions. The callback stands third here and second in the
            // connection alert below; the text lines are fifth in both.
            CallWindows(app, "ShowAlertWindow",
                        {Value(), Value(), Value(Native([] {})), Value(),
                         LocalizedLines(app, {"DOWNLOADING_ERROR_LINE1", "DOWNLOADING_ERROR_LINE2",
                                              "DOWNLOADING_ERROR_LINE3", "DOWNLOADING_ERROR_LINE4",
                                              "DOWNLOADING_ERROR_LINE5"})});
        };
    if (!h.ShowConnectionErrorAlert)
        h.ShowConnectionErrorAlert = [&app](std::function<void()> on_ok) {
            CallWindows(app, "ShowAlertWindow",
                        {app.engine().GetGlobal("ALERT_TYPE_ERROR"), Value(Native(std::move(on_ok))), Value(),
                         Value(app.localization().GetLocalizedString("CANCEL")),
                         LocalizedLines(app, {"CONNECTION_ERROR"})});
        };
    if (!h.IsAlertShown)
        h.IsAlertShown = [&app] {
            ScreenScript* windows = Windows(app);
            if (!windows || !windows->Has("IsAlertWindowShown")) return false;
            // Without the dialog script or its operation the answer above is false, so
            // LobbyHandlerStep goes on at once instead of waiting for an alert that cannot exist.
            return windows->Call("IsAlertWindowShown", {}).Truthy();
        };
    if (!h.ResumeGame) h.ResumeGame = [&app] { app.activation().ResumeGame(); };
    if (!h.Disconnect)
        h.Disconnect = [&app] {
            // The global may not be bound, so it is tested before the call.
            if (app.engine().GetGlobal("VornConnectionDisconnect").IsFunction()) app.engine().CallGlobal("VornConnectionDisconnect", {});
        };
}

// The slot description whose `path` is `path`, none when there is none.
Value FindSlotDesc(const Value& descs, const std::string& path) {
    // The first entry wins when two share a path. Callers test the result with IsTable, because an
    // empty Value stands for no match.
    if (!descs.IsTable()) return {};
    for (const Value& entry : descs.AsTable()->array)
        if (entry.IsTable() && entry[Value("path")] == Value(path)) return entry;
    return {};
}

// Reads whitespace-separated versions and keeps their order, on which the removal of the oldest
// pack depends. "3 x 7" gives 3 and 7: a word that does not start with a number, or whose number
// is out of range, is logged and skipped.
std::vector<std::int64_t> ReadHistory(const std::string& text) {
    std::vector<std::int64_t> history;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        try {
            history.push_back(std::stoll(word));
        } catch (const std::exception&) {
            Log("Buy chips history: skipped '", word, "'");
        }
    }
    return history;
}

}  // namespace

// Reads four attributes of the root element. Failures inside are thrown, then caught, logged and
// turned into an empty result, so a caller gets a complete record or none.
std::optional<SlotInfo> ParseVersionRecord(const std::string& text, const std::string& origin) {
    try {
        platform::NodePtr root = platform::ParseXml(text, origin);
        if (!root) Fail("Version record '%s' is empty", origin.c_str());
        auto required = [&](const char* name) {
            const platform::NodeText* value = root->Attribute(name);
            if (!value) Fail("Attribute '%s' not found in '%s'", name, origin.c_str());
            return *value;
        };
        SlotInfo info;
        const std::string version = required("version");
        // The version has to be a number because MountLobby compares it with the version already
        // mounted.
        const std::optional<double> number = ParseFiniteNumber(version);
        if (!number) Fail("Version '%s' of '%s' is no number", version.c_str(), origin.c_str());
        info.version = *number;
        info.platform = required("platform");
        info.resolution = required("resolution");
        info.format = required("format");
        return info;
    } catch (const std::exception& e) {
        Log(e.what());
        return std::nullopt;
    }
}

// Checks a relative path one segment at a time. "slots/fruit_1" passes, while "/a", "a//b" and
// "a/" fail on an empty segment and "a/../b" fails on "..". Spaces, backslashes and colons are
// outside the accepted characters.
bool IsSafePackPath(const std::string& path) {
    if (path.empty()) return false;
    std::size_t start = 0;
    while (true) {
        // After a trailing slash, start equals the length of the path. substr allows that position
        // and returns an empty segment, which the next check refuses.
        const std::size_t end = path.find('/', start);
        const std::string segment = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        for (char c : segment) {
            // Plain ASCII ranges keep the answer independent of the C locale and refuse the bytes
            // of non-ASCII letters.
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                            c == '-' || c == '.';
            if (!ok) return false;
        }
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

PackMount::PackMount(Application& app) : app_(app) { FillDefaults(hooks_, app); }

// The namespace is needed here: an unqualified name would find this member first and hide the free
// function.
bool PackMount::NeedsDownloadSlots() const { return vellory::NeedsDownloadSlots(app_.app_data()); }

// ---- shared steps ----

void PackMount::RunAfterMountScript(const std::string& file, const char* error_prefix) {
    // A pack need not bring this script, so a missing file is no error. A script that exists must
    // return a function, which is then called. Errors are logged with the given prefix and do not
    // undo the mount.
    platform::FileSystem& fs = app_.host().fs();
    if (!fs.Exists(file)) return;
    try {
        // The name may be relative to the search paths. Its resolved form tells PackOf which pack
        // the file came from, so that the script runs in that pack's environment.
        const std::string resolved = fs.Resolve(file).value_or(file);
        const script::Ref& env = app_.environments().For(ScriptEnvironments::PackOf(resolved));
        Values results = script::RunScriptFile(app_.engine(), fs, resolved, &env);
        if (results.empty() || !results.front().IsFunction()) Fail("'%s' yields no function", file.c_str());
        results.front().AsFunction()->Call();
    } catch (const std::exception& e) {
        Log(error_prefix, e.what());
    }
}

void PackMount::RemovePaths(const std::vector<std::string>& pathes) {
    platform::FileSystem& fs = app_.host().fs();
    for (const auto& path : pathes) {
        // The list is read again for each path because the removal below changes it. A path that
        // is already gone is logged and passed over, which makes repeated unmounting harmless to
        // the remaining paths.
        const auto& current = fs.SearchPaths();
        if (std::find(current.begin(), current.end(), path) == current.end()) {
            Log("Search path '", path, "' is not there: nothing to remove");
            continue;
        }
        fs.RemoveSearchPath(path);
    }
}

void PackMount::UnmountPoints(const std::vector<std::string>& points) {
    for (const auto& point : points) {
        if (!app_.host().fs().Unmount(point)) Log("Mount point '", point, "' is not mounted: nothing to unmount");
        // Done even when nothing was mounted. The lobby and buy-chips packs reuse fixed mount
        // points, so state kept for the old pack must not meet the next one there.
        app_.environments().Forget(point);
    }
}

// The pack's mount point, its folders under it, then its locale folder and the locale's folders.
// When an add fails, every path added here is taken back before the error passes on.
std::vector<std::string> PackMount::AddPackPaths(const std::string& mount_point, const std::vector<std::string>& folders,
                                                 const std::vector<std::string>& locale_folders, bool record_locale) {
    platform::FileSystem& fs = app_.host().fs();
    // A path is recorded after its add succeeds, so the rollback below touches just the paths that
    // this call added.
    std::vector<std::string> added;
    std::optional<std::string> locale;
    try {
        fs.AddSearchPath(mount_point);
        added.push_back(mount_point);
        for (const auto& folder : folders) {
            fs.AddSearchPath(mount_point + "/" + folder);
            added.push_back(mount_point + "/" + folder);
        }
        locale = app_.localization().LoadPackLocalization(mount_point);
        for (const auto& folder : locale_folders) {
            fs.AddSearchPath(*locale + "/" + folder);
            added.push_back(*locale + "/" + folder);
        }
    } catch (const std::exception&) {
        for (const auto& path : added) fs.RemoveSearchPath(path);
        // The locale folder is not in the list yet, so it is taken back separately, and only if
        // the localization step returned it.
        if (locale) fs.RemoveSearchPath(*locale);
        throw;
    }
    // The index skips the mount point and the folders: with two folders it is 3, just before the
    // locale's own folders. The recorded order is then mount point, two folders, locale folder,
    // its folders, the same order in which they were added.
    if (record_locale) added.insert(added.begin() + 1 + static_cast<std::ptrdiff_t>(folders.size()), *locale);
    return added;
}

// ---- slot packs ----

namespace {
// A slot screen's pack path and whether it is the bonus screen.
std::pair<std::string, bool> SlotPathOf(const std::string& name) {
    // The suffix is cut from the end of the name: "fruits" followed by the suffix gives "fruits"
    // and true, plain "fruits" gives itself and false. OnScreenUnloadable joins the two again to
    // recognize the screen.
    const std::string suffix(BONUS_SCREEN_NAME_SUFFIX);
    if (name.find(suffix) != std::string::npos && name.size() >= suffix.size())
        return {name.substr(0, name.size() - suffix.size()), true};
    return {name, false};
}
}  // namespace

std::string PackMount::SlotScreenRefusal(const std::string& name) {
    // Empty text means the name is accepted. With downloads, the path must have an entry in the
    // slot descriptions as well as a valid form; without them the name itself is checked, because
    // it becomes part of a script path.
    if (NeedsDownloadSlots()) {
        const std::string path = SlotPathOf(name).first;
        if (!IsSafePackPath(path) || !FindSlotDesc(app_.app_data().Get(SLOTS_DESCS), path).IsTable())
            return "SetSlotScreen: no slot description with the path '" + path + "' of the screen '" + name + "'";
    } else if (!IsSafePackPath(name)) {
        return "SetSlotScreen: the screen name '" + name + "' is no pack path";
    }
    return {};
}

void PackMount::SetSlotScreen(const std::string& name, bool skip_loading_screen) {
    // The last argument marks a first attempt. The finish callback of a download calls
    // EnterSlotScreen again with true, which stops a second download of the same pack.
    EnterSlotScreen(name, skip_loading_screen, false);
}

void PackMount::EnterSlotScreen(const std::string& name, bool skip_loading_screen, bool after_download) {
    Log("SET SLOT SCREEN!!!!!!!");
    // Checked before anything is unmounted, so a refused name leaves the mounts and the current
    // screen as they were.
    if (const std::string refusal = SlotScreenRefusal(name); !refusal.empty()) {
        Log(refusal);
        hooks_.ShowDownloadErrorAlert();
        return;
    }
    const bool download = NeedsDownloadSlots();
    const auto [path, is_bonus] = SlotPathOf(name);
    const Value slot = download ? FindSlotDesc(app_.app_data().Get(SLOTS_DESCS), path) : Value();
    // Unmounts the set saved as previous. The current pack stays mounted until MountCurrentSlot
    // makes it the previous one.
    UnmountSlotResources();

    if (download) {
        // A pack that still fails the check right after its download would be fetched again
        // without end. It is deleted and the alert is shown instead.
        if (!hooks_.IsSlotResourceDownloaded(path, is_bonus) && after_download) {
            Log("SetSlotScreen: the pack of '", name, "' fails its version check after its download");
            hooks_.DeleteSlotResource(path, is_bonus);
            hooks_.ShowDownloadErrorAlert();
            return;
        }
        if (!hooks_.IsSlotResourceDownloaded(path, is_bonus)) {
            // A local pack that does not pass the check is left to the loader screen, which is
            // told the screen name through SLOT_TO_DOWNLOAD.
            if (hooks_.HasLocalSlotResource(path, is_bonus)) {
                app_.app_data().Set(SLOT_TO_DOWNLOAD, Value(name));
                app_.screen_switch().SetCurrentScreen("loader", true, {}, false);
                return;
            }
            const Value slot_id = slot[Value("id")];
            hooks_.ShowLoadingWindow(0, slot_id);
            // One state per request: every registration reaches the same guards.
            struct Request {
                bool finished = false;
                bool failed = false;
                // Starts unset so that a first report of 0 still gets through: an empty optional
                // does not equal 0.
                std::optional<double> last_progress;
            };
            auto request = std::make_shared<Request>();
            SlotDownloadCallbacks callbacks;
            callbacks.progress = [this, request, slot_id](double fraction) {
                // Reports after the end and repeats of the same fraction are dropped. The window
                // takes percent, so 0.25 is shown as 25.
                if (request->finished || request->failed || request->last_progress == fraction) return;
                request->last_progress = fraction;
                hooks_.ShowLoadingWindow(fraction * 100, slot_id);
            };
            callbacks.finish = [this, request, name, skip_loading_screen] {
                if (request->finished || request->failed) return;
                // Set before the screen is entered again. The callbacks may be registered twice,
                // through the download and the move to the front, and a second finish must not
                // enter the slot twice.
                request->finished = true;
                hooks_.ResumeGame();
                EnterSlotScreen(name, skip_loading_screen, true);
            };
            callbacks.error = [this, request](const std::string&) {
                if (request->finished || request->failed) return;
                request->failed = true;
                hooks_.HideWindow();
                hooks_.ShowDownloadErrorAlert();
            };
            hooks_.DownloadSlotResource(path, is_bonus, callbacks);
            // The download call may already have finished or failed before it returned, as the
            // default hook does; then there is nothing left to move.
            if (!request->finished && !request->failed) hooks_.MoveSlotDownloadToFront(path, callbacks, true);
            return;
        }
        Value record = Value::NewTable();
        record.Set(Value("slot"), slot);
        record.Set(Value("is_bonus"), Value(is_bonus));
        // MountCurrentSlot takes no arguments and reads this record, so it must be set first.
        mounted_slot_ = record;
        MountCurrentSlot();
    }

    // The path is relative, so the search paths decide which file runs: for the screen "fruits" it
    // is data/scripts/screens/fruits_after_mount.lua. It has to come after the mount, which puts
    // the pack's folders on those paths.
    RunAfterMountScript("data/scripts/screens/" + name + "_after_mount.lua", "Slot after mount error ");
    app_.app_data().Set(IS_SLOT_SCREEN_LOADING, Value(true));
    app_.screen_switch().SetCurrentScreen(name, skip_loading_screen, {}, false);
}

void PackMount::MountCurrentSlot() {
    if (!mounted_slot_.IsTable()) {
        Log("MountCurrentSlot: no slot pack was mounted before");
        return;
    }
    const std::string path = TextField(mounted_slot_[Value("slot")], "path");
    const bool is_bonus = mounted_slot_[Value("is_bonus")].Truthy();

    // The current pack becomes the previous one before its lists are overwritten, and stays
    // mounted until UnmountSlotResources. A new number for each mount lets both exist at once:
    // after /pack4 comes /pack5.
    slot_previous_mount_points_ = slot_mount_points_;
    slot_previous_pathes_ = slot_pathes_;
    ++mount_point_index_;
    const std::string mount_point = "/pack" + std::to_string(mount_point_index_);
    slot_mount_points_ = {mount_point};

    platform::FileSystem& fs = app_.host().fs();
    try {
        fs.Mount(hooks_.GetSlotPath(path, is_bonus), mount_point);
        std::optional<SlotInfo> info = hooks_.GetDownloadedSlotInfo(path, is_bonus);
        if (!info) {
            // The outer catch does not unmount, so both failures that can follow the mount, this
            // one and the one from AddPackPaths, must take the mount back themselves.
            fs.Unmount(mount_point);
            Fail("Can't read the version record of the pack '%s'", path.c_str());
        }
        // The folder for the pack's own format is added before the generic one; MountLobby adds
        // them the other way round. The same list is used under the locale folder.
        const std::vector<std::string> folders = {ResolutionFolder(info->platform, info->format, info->resolution),
                                                  ResolutionFolder(info->platform, "generic", info->resolution)};
        try {
            slot_pathes_ = AddPackPaths(mount_point, folders, folders, true);
        } catch (const std::exception&) {
            fs.Unmount(mount_point);
            throw;
        }
        Log(is_bonus ? "Bonus pack '" : "Slot pack '", path, "' version ", info->version, " mounted at ", mount_point);
    } catch (const std::exception& e) {
        Log(e.what());
        // The failed pack is deleted so that the next entry does not meet the same files, and the
        // player is sent to the lobby.
        hooks_.DeleteSlotResource(path, is_bonus);
        app_.screen_switch().SetCurrentScreen("lobby", false, {}, false);
    }
}

// Decides whether a screen failed to load because its pack lacks it, and if so deletes the pack.
// True means that this method has asked for the lobby itself. After a lobby pack is removed the
// result is false, and the alert waits for the start screen.
bool PackMount::OnScreenUnloadable(const std::string& name) {
    // Only a pack without the screen's description counts: a screen of the pack that fails for
    // another reason is the pack author's fault, which a new download would not mend.
    platform::FileSystem& fs = app_.host().fs();
    // Looks under the mount point itself. A search by relative name could find a screen of the
    // same name elsewhere and hide that the pack lacks it.
    auto lacks_screen = [&](const std::string& mount_point) {
        return !fs.Exists(mount_point + "/data/animations/" + name + ".xml");
    };
    if (name == "lobby" && !app_.app_data().Get(LOBBY_MOUNTED_VERSION).IsNone() && lacks_screen(LOBBY_MOUNT_POINT)) {
        Log("The lobby pack holds no loadable lobby screen: it is deleted, the next entry downloads it again");
        // The pack is unmounted before its folder is removed, because the mounted zip lies in that
        // folder.
        UnmountLobby();
        fs.Remove(kLobbyFolder);
        ShowDownloadErrorAfterSwitch(app_.shell().game().start_screen_name);
        return false;
    }
    if (!mounted_slot_.IsTable()) return false;
    const std::string path = TextField(mounted_slot_[Value("slot")], "path");
    const bool is_bonus = mounted_slot_[Value("is_bonus")].Truthy();
    // The screen must be the one this pack was mounted for, rebuilt as path plus suffix for a
    // bonus pack. The failure of another screen must not delete the pack.
    if (path.empty() || name != (is_bonus ? path + std::string(BONUS_SCREEN_NAME_SUFFIX) : path)) return false;
    if (slot_mount_points_.empty() || !lacks_screen(slot_mount_points_.front())) return false;
    Log("The pack '", path, "' holds no loadable screen '", name, "': it is deleted, the next entry downloads it again");
    // UnmountCurrentSlot reads both lists, so they are cleared after it. Left filled, they would
    // be saved as the previous pack by the next MountCurrentSlot, and then unmounted a second
    // time.
    UnmountCurrentSlot();
    slot_mount_points_.clear();
    slot_pathes_.clear();
    mounted_slot_ = Value();
    hooks_.DeleteSlotResource(path, is_bonus);
    app_.app_data().Set(IS_SLOT_SCREEN_LOADING, Value(false));
    // The slot entry goes with its pack, or the lobby's loader would take the player back in.
    if (app_.engine().GetGlobal("VornConnectionPopStoredMessages").IsFunction())
        app_.engine().CallGlobal("VornConnectionPopStoredMessages", {Value("user.authenticate")});
    app_.screen_switch().SetCurrentScreen("lobby", false, {}, false);
    ShowDownloadErrorAfterSwitch("lobby");
    return true;
}

// Puts itself off to the next update until the wanted screen can show a dialog, because the switch
// does not happen within the call. At 60 updates a second, 3000 tries last 50 seconds.
void PackMount::ShowDownloadErrorAfterSwitch(const std::string& screen, int tries) {
    app_.shell().ExecuteOnNextUpdate(
        Native([this, screen, tries] {
            Shell& shell = app_.shell();
            // The screen must be the current one, with no other request pending and its dialog
            // script present. Without the pending check the alert could open on a screen that is
            // about to go.
            const bool settled = shell.HasGame() && shell.game().current_screen &&
                                 shell.game().current_screen->name == screen && !shell.PendingScreenRequest() &&
                                 Windows(app_) != nullptr;
            if (settled) return hooks_.ShowDownloadErrorAlert();
            // Loaders may stand between; a screen that never comes for this long has none to show.
            if (tries < 3000) ShowDownloadErrorAfterSwitch(screen, tries + 1);
            else Log("The download-error alert found no screen with dialogs");
        }),
        true);
}

// The lists and the slot record are kept, so MountCurrentSlot can mount the same pack again and a
// repeated call here just logs what is already gone.
void PackMount::UnmountCurrentSlot() {
    UnmountPoints(slot_mount_points_);
    RemovePaths(slot_pathes_);
}

void PackMount::UnmountSlotResources() {
    UnmountPoints(slot_previous_mount_points_);
    RemovePaths(slot_previous_pathes_);
}

// The locale folder of a pack is chosen when its paths are added, so a pack must be unmounted and
// mounted again to follow a new locale. Both sets go, since the previous pack may still be
// mounted.
void PackMount::UnmountForLocaleSwitch() {
    UnmountCurrentSlot();
    UnmountSlotResources();
}

Value PackMount::IsSlotMounted() const { return mounted_slot_; }

// ---- lobby pack ----

std::optional<SlotInfo> PackMount::GetDownloadedLobbyInfo() const {
    // The version file lies beside the zip and not inside it, so it can be read while no lobby
    // pack is mounted.
    auto text = app_.host().fs().TryReadFile(kLobbyVersion);
    if (!text) return std::nullopt;
    return ParseVersionRecord(*text, kLobbyVersion);
}

// While an alert is open this schedules itself again for the next update, keeping the handler
// alive in the closure. A null handler ends it at once.
void PackMount::LobbyHandlerStep(script::CallbackPtr mount_handler) {
    if (!mount_handler) return;
    if (hooks_.IsAlertShown()) {
        // Any alert stays in front (a refused login's has no type); the handler runs at the first
        // update it has gone.
        app_.shell().ExecuteOnNextUpdate(Native([this, mount_handler] { LobbyHandlerStep(mount_handler); }), true);
        return;
    }
    script::SafeCall(*mount_handler, {}, "Lobby mount handler");
}

void PackMount::MountLobby(script::CallbackPtr mount_handler) {
    std::optional<SlotInfo> info = GetDownloadedLobbyInfo();
    const Value mounted = app_.app_data().Get(LOBBY_MOUNTED_VERSION);
    // The same version is already mounted, so just the handler runs. When the version file cannot
    // be read, the code goes on to unmount the old pack and reports the failure below.
    if (info && mounted.IsNumber() && mounted.AsNumber() == info->version) {
        LobbyHandlerStep(std::move(mount_handler));
        return;
    }
    // The mount point is fixed, so the older version must leave it first. This does nothing when
    // no version is recorded.
    UnmountLobby();

    platform::FileSystem& fs = app_.host().fs();
    // Declared outside the try block so that the catch block can take back the paths already
    // added.
    std::vector<std::string> pathes;
    try {
        // Thrown inside the try block so that an unreadable record gets the same cleanup and alert
        // as a mount that fails.
        if (!info) Fail("Can't read the lobby pack's version record '%s'", kLobbyVersion.c_str());
        fs.Mount(kLobbyZip, LOBBY_MOUNT_POINT);
        pathes = AddPackPaths(LOBBY_MOUNT_POINT,
                              {ResolutionFolder(info->platform, "generic", info->resolution),
                               ResolutionFolder(info->platform, info->format, info->resolution)},
                              {ResolutionFolder(info->platform, "generic", info->resolution)}, false);
        // Recorded once the paths are in place, because UnmountLobby relies on this version and
        // the path list below. If loading the strings throws afterwards, the catch block resets
        // both.
        app_.app_data().Set(LOBBY_MOUNTED_VERSION, Value(info->version));
        std::vector<Value> list(pathes.begin(), pathes.end());
        app_.app_data().Set(LOBBY_SEARCH_PATHES, Value::List(std::move(list)));
        app_.localization().LoadLocalizationResource(
            std::string(LOBBY_MOUNT_POINT) + "/locales/" + app_.localization().GetCurrentLocale() + "/data/strings/strings.xml",
            true);
        Log("Lobby pack version ", info->version, " mounted at ", LOBBY_MOUNT_POINT, " (", info->platform, " ",
            info->resolution, " ", info->format, ", strings ", app_.localization().GetCurrentLocale(), ")");
        RunAfterMountScript(std::string(LOBBY_MOUNT_POINT) + "/data/scripts/screens/lobby_after_mount.lua",
                            "Lobby after mount error ");
    } catch (const std::exception& e) {
        Log("Lobby mount error ", e.what());
        // Nothing of the failed mount stays: no mount, no path, no version that would skip the
        // next attempt.
        for (const auto& path : pathes) fs.RemoveSearchPath(path);
        // AddPackPaths was called without recording the locale folder, so the list above does not
        // hold it and its path is built again here.
        fs.RemoveSearchPath(std::string(LOBBY_MOUNT_POINT) + "/locales/" + app_.localization().GetCurrentLocale());
        fs.Unmount(LOBBY_MOUNT_POINT);
        app_.environments().Forget(LOBBY_MOUNT_POINT);
        app_.app_data().Set(LOBBY_MOUNTED_VERSION, Value());
        app_.app_data().Set(LOBBY_SEARCH_PATHES, Value::List({}));
        // The action runs when the player answers the alert, not now. It turns input off first,
        // then disconnects and goes to the main menu.
        hooks_.ShowConnectionErrorAlert([this] {
            app_.engine().CallGlobal("SetInputState", {Value(false)});
            hooks_.Disconnect();
            app_.screen_switch().SetCurrentScreen("main_menu", false, {}, false);
        });
        // The files go too, so the next attempt does not read the failed pack again. The mount
        // handler is not called on this route.
        fs.Remove(kLobbyFolder);
        lobby_mounted_ = true;
        return;
    }
    lobby_mounted_ = true;
    LobbyHandlerStep(std::move(mount_handler));
}

void PackMount::UnmountLobby() {
    // The recorded version is the sign that a lobby pack is mounted; without it there is nothing
    // to undo.
    if (app_.app_data().Get(LOBBY_MOUNTED_VERSION).IsNone()) return;
    UnmountPoints({LOBBY_MOUNT_POINT});
    // The paths were stored in the application data by MountLobby. Entries that are not text are
    // skipped, and a missing list counts as empty.
    Value recorded = app_.app_data().Get(LOBBY_SEARCH_PATHES);
    std::vector<std::string> pathes;
    if (recorded.IsTable())
        for (const Value& p : recorded.AsTable()->array)
            if (p.IsText()) pathes.push_back(p.AsText());
    RemovePaths(pathes);
    app_.app_data().Set(LOBBY_SEARCH_PATHES, Value::List({}));
    app_.app_data().Set(LOBBY_MOUNTED_VERSION, Value());
    lobby_mounted_ = false;
}

// ---- buy-chips pack ----

void PackMount::UnmountBuyChipsWindow() {
    // The version doubles as the flag that a buy-chips pack is mounted, so it is reset last.
    if (!buy_chips_version_) return;
    UnmountPoints({BUY_CHIPS_MOUNT_POINT});
    RemovePaths(buy_chips_pathes_);
    buy_chips_pathes_.clear();
    buy_chips_version_.reset();
}

void PackMount::MountBuyChipsZip(const std::string& zip, std::int64_t version, const std::string& platform,
                                 const std::string& resolution) {
    platform::FileSystem& fs = app_.host().fs();
    // A failure to mount or to add the paths passes to the caller, which reports it and deletes
    // the zip. If the paths fail, the mount is taken back first, so the fixed mount point is free
    // for the next try.
    fs.Mount(zip, BUY_CHIPS_MOUNT_POINT);
    try {
        const std::vector<std::string> folders = {ResolutionFolder(platform, "generic", resolution)};
        buy_chips_pathes_ = AddPackPaths(BUY_CHIPS_MOUNT_POINT, folders, folders, false);
    } catch (const std::exception&) {
        fs.Unmount(BUY_CHIPS_MOUNT_POINT);
        throw;
    }
    Log("Buy-chips pack version ", version, " mounted at ", BUY_CHIPS_MOUNT_POINT);
    RunAfterMountScript(std::string(BUY_CHIPS_MOUNT_POINT) + "/data/scripts/screens/buy_chips_window_after_mount.lua",
                        "Buy chips after mount error ");
    // Set at the end, so a mount that throws leaves no version that would make the next opening
    // skip the download.
    buy_chips_version_ = version;
}

// Chooses a pack record, then takes the shipped script, the pack already mounted or a download.
// on_mounted gets no arguments and on_progress a fraction; on_error gets a message, or nothing
// when the download itself fails.
void PackMount::MountBuyChipsWindow(script::CallbackPtr on_mounted, script::CallbackPtr on_progress,
                                    script::CallbackPtr on_error) {
    // Captures nothing, so the download reports can copy it and use it after this method has
    // returned. Null callbacks are skipped.
    auto call = [](const script::CallbackPtr& cb, const Values& args, const char* where) {
        if (cb) script::SafeCall(*cb, args, where);
    };
    const Value data = app_.app_data().Get(BUY_CHIPS_RESOURCE_DATA);
    Value record = data.IsTable() ? data[Value("default")] : Value();
    // Without a game the time is 0, so a promo action with an end time above 0 counts as running.
    const double now = app_.shell().HasGame() ? app_.shell().game().main_timer->GetTime() : 0;
    for (const PromoTimes& promo : hooks_.PromoActions()) {
        Value own = data.IsTable() ? data[Value(promo.id)] : Value();
        if (own.IsNone() && data.IsTable()) {
            try {
                // The record's key may be text or an integer: the id "17" is looked up as text
                // first, then as the number 17. An id that is no number just has no record of its
                // own, so that error is swallowed.
                own = data[Value(static_cast<std::int64_t>(std::stoll(promo.id)))];
            } catch (const std::exception&) {
            }
        }
        // A negative time_left counts as no time limit. Otherwise, with now at 100, an end time of
        // 150 is still running and one of 90 is over. The first running action with its own record
        // replaces the default.
        if (own.IsTable() && (promo.time_left < 0 || promo.time_end > now)) {
            record = own;
            break;
        }
    }

    // Without downloads the window comes from shipped data, so this stands before the record check
    // and needs no pack record.
    if (!NeedsDownloadSlots()) {
        RunAfterMountScript("data/scripts/screens/buy_chips_window_after_mount.lua", "Buy chips after mount error ");
        call(on_mounted, {}, "Buy chips on_mounted");
        return;
    }
    if (!record.IsTable()) {
        Log("Buy chips pack: no pack record");
        call(on_error, {Value("No buy chips pack record")}, "Buy chips on_error");
        return;
    }
    const Value version_value = record[Value("version")];
    std::int64_t version = 0;
    try {
        // The version may be text or a number; the text "12" becomes 12. Text that does not start
        // with a number throws and ends in on_error.
        version = version_value.IsText() ? std::stoll(version_value.AsText()) : version_value.AsInteger();
    } catch (const std::exception& e) {
        Log("Buy chips pack: bad version: ", e.what());
        call(on_error, {Value("Bad buy chips pack version")}, "Buy chips on_error");
        return;
    }
    // The pack stays mounted between openings. With the same version no download is needed, but
    // its after-mount script still runs for this opening.
    if (buy_chips_version_ && *buy_chips_version_ == version) {
        RunAfterMountScript(std::string(BUY_CHIPS_MOUNT_POINT) + "/data/scripts/screens/buy_chips_window_after_mount.lua",
                            "Buy chips after mount error ");
        call(on_mounted, {}, "Buy chips on_mounted");
        return;
    }
    // Frees the fixed mount point before the download starts, so no buy-chips pack is mounted
    // until the new one is ready.
    UnmountBuyChipsWindow();

    platform::FileSystem& fs = app_.host().fs();
    if (!fs.Exists(kBuyChipsFolder)) fs.CreateFolder(kBuyChipsFolder);
    // Version 12 is stored as 12.zip. The cleanup below builds the same name from the history, so
    // the two must change together.
    const std::string zip = kBuyChipsFolder + "/" + std::to_string(version) + ".zip";
    const std::string platform = TextField(record, "platform");
    const std::string resolution = TextField(record, "resolution");

    PackMountHooks::FileReports reports;
    reports.progress = [on_progress, call](double size, double copied) {
        // A size of 0 is skipped to avoid dividing by it. With 50 of 200 copied, the handler gets
        // 0.25.
        if (size > 0) call(on_progress, {Value(copied / size)}, "Buy chips on_progress");
    };
    reports.failed = [on_error, call] { call(on_error, {}, "Buy chips on_error"); };
    reports.finished = [this, zip, version, platform, resolution, on_mounted, on_error, call] {
        std::vector<std::int64_t> history = ReadHistory(app_.config().GetGameProperty(kHistoryProperty).value_or(""));
        // Removing the version before appending it keeps it listed once and makes it the newest:
        // "3 5 7" with version 5 becomes "3 7 5".
        history.erase(std::remove(history.begin(), history.end(), version), history.end());
        history.push_back(version);
        platform::FileSystem& fs = app_.host().fs();
        // A download adds at most one version, so dropping one keeps the list within the limit.
        // With a limit of 3, "3 5 7" plus 9 deletes 3.zip and its flag file, and leaves "5 7 9".
        if (history.size() > static_cast<std::size_t>(MAX_BUY_CHIPS_WINDOWS_HISTORY)) {
            const std::string oldest = kBuyChipsFolder + "/" + std::to_string(history.front()) + ".zip";
            fs.Remove(oldest);
            fs.Remove(oldest + "_downloaded");
            history.erase(history.begin());
        }
        std::string joined;
        // Joins with single spaces, the form that ReadHistory splits again.
        for (std::int64_t v : history) joined += (joined.empty() ? "" : " ") + std::to_string(v);
        app_.config().SetGameProperty(kHistoryProperty, joined);
        try {
            MountBuyChipsZip(zip, version, platform, resolution);
        } catch (const std::exception& e) {
            // Reported to the caller, whose loading window would otherwise stay. The pack goes with
            // its flag, as a lobby or slot pack that fails, so the next opening fetches it again.
            Log("Buy chips mount error ", e.what());
            fs.Remove(zip);
            fs.Remove(zip + "_downloaded");
            call(on_error, {Value(std::string(e.what()))}, "Buy chips on_error");
            return;
        }
        call(on_mounted, {}, "Buy chips on_mounted");
    };
    // The hook may report before it returns, as the default does with a failure, so nothing may
    // depend on code after this call.
    hooks_.DownloadFile(TextField(record, "url"), zip, kBuyChipsQueue, std::move(reports));
}

}  // namespace vellory
