// screens/lobby_pack.cpp
#include "screens/lobby_pack.h"

#include <cmath>
#include <memory>
#include <sstream>

#include "core/application.h"
#include "core/settings/application_data.h"
#include "core/settings/constants.h"
#include "core/content/pack_mount.h"
#include "core/screen/touch_queue.h"
#include "core/helpers/utilities.h"
#include "platform/error.h"
#include "platform/host.h"
#include "platform/log.h"
#include "platform/vfs.h"
#include "screens/module.h"

namespace vellory::screens {
namespace {

using script::Value;

// An absent attribute and one that ParseFiniteNumber rejects both give nullopt, so ChooseLobby can
// pass over an incomplete Version with a single test.
std::optional<double> NumberAttribute(const platform::Node& node, const char* name) {
    const platform::NodeText* text = node.Attribute(name);
    if (!text) return std::nullopt;
    return ParseFiniteNumber(*text);
}

// Splits on runs of whitespace and never yields an empty word; an empty text gives an empty list.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

struct Size {
    double width = 0, height = 0;
};

// Splits at the first 'x', so "1024x768" gives 1024 and 768. Both halves must parse, or the whole
// size is refused.
std::optional<Size> ParseSize(const std::string& text) {
    const auto x = text.find('x');
    if (x == std::string::npos) return std::nullopt;
    const std::optional<double> w = ParseFiniteNumber(std::string_view(text).substr(0, x));
    const std::optional<double> h = ParseFiniteNumber(std::string_view(text).substr(x + 1));
    if (!w || !h) return std::nullopt;
    return Size{*w, *h};
}

std::string Replace(std::string text, const std::string& token, const std::string& value) {
    // The search resumes behind the inserted value, so a value that contains the token is not
    // expanded again and the loop ends. The token must not be empty, since an empty one matches at
    // every position.
    for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
        text.replace(at, token.size(), value);
    return text;
}

// Adapts a plain function to the script callbacks that MountLobby and ExecuteOnNextUpdate take;
// arguments are ignored and the result is an empty Value.
script::CallbackPtr Native(std::function<void()> fn) {
    return script::Callback::Make([fn = std::move(fn)](const script::Values&) {
        fn();
        return Value();
    });
}

}  // namespace

// The zip and its version record share this folder, so DownloadLobby drops both by removing it.
std::string LobbyDownloadPath() { return std::string(DOWNLOADS_PATH) + "lobby_resources/"; }
std::string LobbyDownloadPakPath() { return LobbyDownloadPath() + "lobby.zip"; }
std::string LobbyDownloadedVersionPath() { return LobbyDownloadPath() + "version.txt"; }

bool IsResourceOptimal(double window_width, double window_height, double width, double height,
                       double optimal_resource_width, double optimal_resource_height) {
    // These are the gaps between window and size, `p` for the best so far and `c` for the
    // candidate. A positive gap means the size is smaller than the window, a negative one that it
    // reaches past it.
    const double pw = window_width - optimal_resource_width, ph = window_height - optimal_resource_height;
    const double cw = window_width - width, ch = window_height - height;
    // With a window 768 high and a best of 600 the gap is 168, and a candidate of 720 wins with
    // 48. With a best of 1024 the gap is -256, and a candidate of 800 wins with -32, being still
    // taller than the window but closer to it.
    const bool height_rule = (ph > 0 && ch < ph) || (ph < 0 && ch < 0 && ch > ph);
    // While the best is narrower than the window, a wider candidate wins even if it reaches past
    // the window: for a window of 1024 and a best of 800, a candidate of 1280 gives -256 < 224.
    // Equal widths are settled by height.
    if (pw > 0) return cw < pw || (cw == pw && height_rule);
    if (cw == pw) return height_rule;
    // Here the best already covers the window's width, so only a candidate that covers it too can
    // win, by the closer aspect ratio. For a 1024x768 window (1.333) and a best of 1280x720
    // (1.778), 2048x1536 wins with a difference of 0. A narrower candidate falls through to false.
    if (cw <= 0) {
        const double aspect = window_width / window_height;
        return std::abs(aspect - width / height) < std::abs(aspect - optimal_resource_width / optimal_resource_height);
    }
    return false;
}

std::optional<LobbyChoice> ChooseLobby(const platform::Node& games_index, const LobbyDevice& device) {
    platform::NodePtr app_resources = games_index.Child("AppResources");
    platform::NodePtr lobby = app_resources ? app_resources->Child("Lobby") : nullptr;
    platform::NodePtr versions = lobby ? lobby->Child("ResourcesVersions") : nullptr;
    if (!versions) {
        Log("Games index without AppResources > Lobby > ResourcesVersions");
        return std::nullopt;
    }
    // The order of the index is the priority: the first Version with a fitting variant is returned
    // at once, so an earlier one that needs an update goes before a later one that runs now.
    for (const platform::NodePtr& version : versions->ChildrenNamed("Version")) {
        const auto min = NumberAttribute(*version, "MinAppEngineVersion");
        const auto max = NumberAttribute(*version, "MaxAppEngineVersion");
        const auto number = NumberAttribute(*version, "Version");
        const auto update_from = NumberAttribute(*version, "UpdateFromVersion");
        platform::NodePtr resources = version->Child("Resources");
        if (!min || !max || !number || !update_from || !resources) {
            Log("Games index: a lobby Version without its numbers or Resources is passed over");
            continue;
        }
        // Both range ends are inclusive. With engine 5, latest engine 7 and a range of 6 to 8,
        // `now` is false and `after_update` true, which makes the choice one that needs an update.
        const bool now = *min <= device.app_engine_version && device.app_engine_version <= *max;
        const bool after_update = *min <= device.latest_app_engine_version && device.latest_app_engine_version <= *max;
        if (!now && !after_update) continue;

        // The best size is kept across all Resources of this Version, so the sizes of every
        // matching Resource compete with each other, not just those within one.
        const platform::Node* best = nullptr;
        std::string best_text;
        Size best_size;
        for (const platform::NodePtr& resource : resources->ChildrenNamed("Resource")) {
            const platform::NodeText* platform = resource->Attribute("Platform");
            const platform::NodeText* formats = resource->Attribute("TextureFormats");
            const platform::NodeText* resolutions = resource->Attribute("Resolutions");
            if (!platform || !formats || !resolutions || !resource->Attribute("Path")) {
                Log("Games index: a lobby Resource without its attributes is passed over");
                continue;
            }
            if (*platform != device.device_class) continue;
            const auto list = Words(*formats);
            // The format must equal a whole word of the list. An empty device format, which Device
            // gives when the shell reports none, matches nothing, and ChooseLobby then finds no
            // lobby.
            if (std::find(list.begin(), list.end(), device.texture_format) == list.end()) continue;
            for (const std::string& text : Words(*resolutions)) {
                const auto size = ParseSize(text);
                if (!size) {
                    Log("Games index: lobby resolution '", text, "' is passed over");
                    continue;
                }
                // The first readable size is taken without comparison, so the initial 0x0 never
                // reaches the aspect division in IsResourceOptimal.
                if (!best || IsResourceOptimal(device.window_width, device.window_height, size->width, size->height,
                                               best_size.width, best_size.height)) {
                    best = resource.get();
                    best_text = text;
                    best_size = *size;
                }
            }
        }
        // A supported Version without a variant for this device does not end the search; the next
        // one gets its turn.
        if (!best) continue;
        LobbyChoice choice;
        // FetchedLately compares this text with the recorded version, so both sides must go
        // through FormatNumber.
        choice.version = FormatNumber(*number);
        choice.update_from_version = *update_from;
        choice.resolution = best_text;
        choice.needs_update = !now;
        // Path was required in the loop above, so it can be dereferenced here. {resolution} takes
        // the index's own spelling, not the parsed numbers.
        choice.path = Replace(Replace(Replace(*best->Attribute("Path"), "{version}", choice.version), "{resolution}",
                                      best_text), "{format}", device.texture_format);
        // Without Constants or a readable count the field stays empty, and DownloadLobby leaves
        // the global as it was.
        if (platform::NodePtr constants = version->Child("Constants"))
            choice.achievements_groups_count = NumberAttribute(*constants, "AchievementsGroupsCount");
        return choice;
    }
    return std::nullopt;
}

LobbyPack::LobbyPack(Application& app, ScreensModule& screens) : app_(app), screens_(screens) {}

// Read afresh on each call, so the choice follows the present window size and texture formats.
LobbyDevice LobbyPack::Device() const {
    LobbyDevice device;
    device.window_width = app_.host().window().ClientWidth();
    device.window_height = app_.host().window().ClientHeight();
    device.device_class = app_.shell().device().GetPlatform();
    const auto formats = app_.shell().TextureFormats();
    device.texture_format = formats.empty() ? std::string() : formats.front();
    device.app_engine_version = APP_ENGINE_VERSION;
    const Value latest = app_.app_data().Get(LATEST_APP_ENGINE_VERSION);
    // With 0 for an unknown latest version, a Version counts as reachable by an update only if its
    // range includes 0.
    device.latest_app_engine_version = latest.IsNumber() ? latest.AsNumber() : 0;
    return device;
}

// The comparison is strict: for an UpdateFromVersion of 10, a recorded 10 is out of date and 11 is
// current. A changed device class or preferred format also makes the pack count as not downloaded.
bool LobbyPack::IsLobbyDownloaded(double update_from_version) const {
    if (!screens_.GetDownloadsManager().IsDownloaded(LobbyDownloadPakPath())) return false;
    std::optional<SlotInfo> info = app_.pack_mount().GetDownloadedLobbyInfo();
    if (!info) return false;
    const LobbyDevice device = Device();
    return info->version > update_from_version && info->platform == device.device_class &&
           info->format == device.texture_format;
}

bool LobbyPack::FetchedLately(const LobbyChoice& choice) const {
    // Both numbers must match the remembered failure, so an index that changes either one gets a
    // fresh download at once.
    if (!failed_check_ || failed_check_->version != choice.version ||
        failed_check_->update_from_version != choice.update_from_version)
        return false;
    if (app_.host().clock().Now() - failed_check_->at >= LOBBY_REFETCH_DELAY) return false;
    // The zip and its record are looked up again, because the files may have changed since the
    // failure was remembered.
    if (!screens_.GetDownloadsManager().IsDownloaded(LobbyDownloadPakPath())) return false;
    std::optional<SlotInfo> info = app_.pack_mount().GetDownloadedLobbyInfo();
    const LobbyDevice device = Device();
    return info && FormatNumber(info->version) == choice.version && info->platform == device.device_class &&
           info->format == device.texture_format;
}

void LobbyPack::ShowCancelAlert(const std::vector<std::string>& lines) {
    Application& app = app_;
    ScreensModule& screens = screens_;
    // The handler captures the application and the module rather than `this`, so it does not
    // depend on this LobbyPack while the alert is open.
    screens_.hooks().ShowErrorAlert("CANCEL", lines, [&app, &screens] {
        SetInputState(app.shell().HasGame() ? app.shell().game().current_screen.get() : nullptr, false);
        screens.hooks().Disconnect();
        app.screen_switch().SetCurrentScreen("main_menu", false, Value(), false);
    });
}

// Hands the pack to MountLobby and leaves all further steps to its callback. Each link member may
// be empty; without `is_current` the loader counts as alive.
void LobbyPack::Mount(const LoaderLink& loader) {
    Application& app = app_;
    app_.pack_mount().MountLobby(Native([&app, loader] {
        if (loader.is_current && !loader.is_current()) return;
        // A loader bound for "loader" goes straight to the lobby. For other targets the loaded
        // flag must be set before `set_next_screen`, which would otherwise still find the content
        // missing.
        if (loader.next_screen && loader.next_screen() == "loader") {
            app.screen_switch().SetCurrentScreen("lobby", false, Value(), false);
            return;
        }
        if (loader.set_resources_loaded) loader.set_resources_loaded();
        if (loader.activate_loading_text) loader.activate_loading_text();
        if (loader.set_next_screen) loader.set_next_screen();
    }));
}

void LobbyPack::DownloadLobby(const LoaderLink& loader) {
    std::optional<LobbyChoice> choice;
    const LobbyDevice device = Device();
    const Value index = app_.app_data().Get(GAMES_RESOURCES_XML);
    // An index that is not a node leaves `choice` empty and ends in the same alert as an index
    // without a fitting version.
    if (index.kind() == Value::Kind::Node && index.AsNode()) choice = ChooseLobby(*index.AsNode(), device);
    if (!choice) {
        Log("No lobby version fits this application and device");
        ShowCancelAlert({"CONNECTION_ERROR"});
        return;
    }
    if (choice->achievements_groups_count)
        app_.engine().SetGlobal("ACHIEVEMENTS_GROUPS_COUNT", Value(*choice->achievements_groups_count));
    // Tested before the packs on the device and before any download, so no pack is fetched that
    // this application cannot run.
    if (choice->needs_update) {
        Log("Only a newer application runs lobby version ", choice->version);
        if (screens_.hooks().ShowUpdateApplicationWindow) screens_.hooks().ShowUpdateApplicationWindow();
        return;
    }
    if (IsLobbyDownloaded(choice->update_from_version)) {
        Log("Lobby pack is current");
        Mount(loader);
        return;
    }
    // Breaks a download loop: with Version 12 and UpdateFromVersion 12 the record can never be
    // newer than 12, so each load would fetch the same zip again.
    if (FetchedLately(*choice)) {
        Log("Lobby pack version ", choice->version, " was fetched lately and fails its version check again: mounted as it is");
        Mount(loader);
        return;
    }

    Log("Downloading lobby version ", choice->version, " ", choice->resolution, " ", device.texture_format);
    if (loader.show_download) loader.show_download();
    platform::FileSystem& fs = app_.host().fs();
    // The pack is unmounted before its folder is deleted, so no mounted zip is removed. Deleting
    // the folder also drops the old record, which must not describe the new zip.
    app_.pack_mount().UnmountLobby();
    fs.Remove(LobbyDownloadPath());
    fs.CreateFolder(LobbyDownloadPath());

    struct State {
        int last_percent = 0;
    };
    // Shared, because the percentage must last from one progress call to the next after this
    // method has returned.
    auto state = std::make_shared<State>();
    Application& app = app_;
    const std::string version = choice->version, resolution = choice->resolution;
    const double update_from = choice->update_from_version;
    // The download outlives this call, so the choice's fields are copied in. `this` is captured
    // too, so the LobbyPack must live until the last status has arrived.
    auto callback = script::Callback::Make([this, &app, loader, state, version, resolution, device, update_from](
                                               const script::Values& args) -> Value {
        const int status = args.empty() || !args[0].IsNumber() ? 0 : static_cast<int>(args[0].AsNumber());
        // Asked anew for each status, since the player may leave the loader in the middle of the
        // download.
        const bool current = !loader.is_current || loader.is_current();
        if (status == BACKGROUND_COPY_FILE_IN_PROGRESS_STATUS) {
            // The percentage is passed on as a fraction: 45 becomes 0.45.
            if (RisePercent(args, state->last_percent) && current && loader.update_loading_progress)
                loader.update_loading_progress(state->last_percent / 100.0);
        } else if (status == BACKGROUND_COPY_FILE_FINISHED_STATUS) {
            // The record follows the whole, flagged zip: a pack without one is never taken as current.
            try {
                WriteVersionRecord(app.host().fs(), LobbyDownloadedVersionPath(), version, device.device_class,
                                   resolution, device.texture_format);
            } catch (const std::exception& e) {
                // Without its record the pack cannot be used as current, so the step ends here,
                // before the version check and the mount.
                Log("Lobby version record error: ", e.what());
                if (current) ShowCancelAlert({"DOWNLOADING_ERROR_LINE1", "DOWNLOADING_ERROR_LINE2", "DOWNLOADING_ERROR_LINE3",
                                              "DOWNLOADING_ERROR_LINE4", "DOWNLOADING_ERROR_LINE5"});
                return {};
            }
            Log("Lobby pack downloaded");
            // The outcome is remembered even when the loader is gone, so the next loader can mount
            // this pack instead of fetching it again.
            if (IsLobbyDownloaded(update_from)) {
                failed_check_.reset();
            } else {
                Log("Lobby pack version ", version, " fails its version check after its download (UpdateFromVersion ",
                    FormatNumber(update_from), "): used as it is, not fetched again for ", FormatNumber(LOBBY_REFETCH_DELAY), " s");
                failed_check_ = FailedCheck{version, update_from, app.host().clock().Now()};
            }
            if (!current) return {};
            // Mounting waits for the next update instead of running inside the download's
            // callback. The loader may be lost in between, which is why Mount's callback asks
            // again.
            app.shell().ExecuteOnNextUpdate(Native([this, loader] { Mount(loader); }), false);
        } else if (status == BACKGROUND_COPY_FILE_FAILED_STATUS) {
            Log("Lobby pack download failed: ", args.size() > 1 && args[1].IsText() ? args[1].AsText() : std::string());
            if (!current) return {};
            ShowCancelAlert({"DOWNLOADING_ERROR_LINE1", "DOWNLOADING_ERROR_LINE2", "DOWNLOADING_ERROR_LINE3",
                             "DOWNLOADING_ERROR_LINE4", "DOWNLOADING_ERROR_LINE5"});
        }
        return {};
    });
    // The target is the path that IsLobbyDownloaded and FetchedLately ask about, so the three must
    // stay the same.
    screens_.GetDownloadsManager().DownloadFile(screens_.slot_packs().GetGamesResourcesServerPath() + choice->path,
                                                LobbyDownloadPakPath(), callback, false,
                                                std::string(DEFAULT_QUEUE_NAME), true, false);
}

}  // namespace vellory::screens
