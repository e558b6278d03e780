// screens/slot_packs.cpp
#include "screens/slot_packs.h"

#include <pugixml.hpp>

#include <memory>
#include <sstream>

#include "core/application.h"
#include "core/settings/constants.h"
#include "core/helpers/utilities.h"
#include "platform/error.h"
#include "platform/host.h"
#include "platform/log.h"
#include "platform/vfs.h"
#include "screens/module.h"

namespace vellory::screens {
namespace {

using script::Value;

// Keeps downloaded slot and bonus packs on disk, each with a small version record that is written
// only after its download has finished. A pack counts as downloaded only when the zip is there and
// the record fits the slot description, the platform and the texture format. DownloadSlotResource
// first joins a running download, then accepts a valid pack, and otherwise clears the old one and
// starts again. ConnectPackMount hands these operations to the pack mount. Every disk path is
// built on SlotFolder, which throws for a path IsSafePackPath refuses, so methods that should
// answer quietly test the path first.
std::string SlotFolder(const std::string& path) {
    if (!IsSafePackPath(path)) Fail("Slot path '%s' is not a plain relative path", path.c_str());
    return std::string(DOWNLOADS_PATH) + "slots/" + path + "/";
}

// The record lies beside the pack folder, not inside it, so removing the folder leaves the record
// behind and both have to be removed.
std::string RecordPath(const std::string& path, bool is_bonus) {
    return SlotFolder(path) + (is_bonus ? "bonus_downloaded_version.txt" : "slot_downloaded_version.txt");
}

std::string PackFolder(const std::string& path, bool is_bonus) { return SlotFolder(path) + (is_bonus ? "bonus" : "slot"); }

// A field of a slot description as text ("" when absent): numbers in their shortest form.
std::string TextOf(const Value& desc, const char* field) {
    const Value v = desc.IsTable() ? desc[Value(field)] : Value();
    return v.IsText() || v.IsNumber() ? AnyToString(v) : std::string();
}

// Accepts numbers and numeric text. An absent field, another type or unreadable text gives 0, so a
// missing update_from_version lets any record version above 0 pass.
double NumberOf(const Value& desc, const char* field) {
    const Value v = desc.IsTable() ? desc[Value(field)] : Value();
    if (v.IsNumber()) return v.AsNumber();
    if (v.IsText()) {
        try {
            return std::stod(v.AsText());
        } catch (const std::exception&) {
        }
    }
    return 0;
}

// The item callback of one pack copy: whole percents as they rise, then the one end.
script::CallbackPtr PercentCallback(SlotDownloadCallbacks callbacks, std::function<void()> on_finished,
                                    std::function<void(const std::string&)> on_failed) {
    struct State {
        int last_percent = 0;
        bool ended = false;
    };
    // Shared between the calls of one callback: the percent last reported and whether the end was
    // already told.
    auto state = std::make_shared<State>();
    return script::Callback::Make([state, callbacks = std::move(callbacks), on_finished = std::move(on_finished),
                                   on_failed = std::move(on_failed)](const script::Values& args) -> Value {
        const int status = args.empty() || !args[0].IsNumber() ? 0 : static_cast<int>(args[0].AsNumber());
        // After a finish or failure all later reports are ignored, so the caller hears of one end
        // only.
        if (state->ended) return {};
        if (status == BACKGROUND_COPY_FILE_IN_PROGRESS_STATUS) {
            // Only a risen percent is passed on, as a fraction: 37 becomes 0.37.
            if (RisePercent(args, state->last_percent) && callbacks.progress)
                callbacks.progress(state->last_percent / 100.0);
        } else if (status == BACKGROUND_COPY_FILE_FINISHED_STATUS) {
            state->ended = true;
            try {
                // Runs before the caller's finish, so the version record is already on disk when
                // the caller reacts. If it throws, the caller gets error in place of finish.
                if (on_finished) on_finished();
            } catch (const std::exception& e) {   // no record: the pack does not count as downloaded
                Log("Download finish error '", e.what(), "'");
                if (callbacks.error) callbacks.error(e.what());
                return {};
            }
            if (callbacks.finish) callbacks.finish();
        } else if (status == BACKGROUND_COPY_FILE_FAILED_STATUS) {
            state->ended = true;
            const std::string text = args.size() > 1 && args[1].IsText() ? args[1].AsText() : std::string();
            if (on_failed) on_failed(text);
            if (callbacks.error) callbacks.error(text);
        }
        return {};
    });
}

}  // namespace

// The zip lies inside the pack folder: "fruits" gives slots/fruits/slot/slot.zip below the
// downloads path. Removing that folder therefore removes the zip as well. Throws for a refused
// path.
std::string GetSlotPath(const std::string& path, bool is_bonus) {
    return SlotFolder(path) + (is_bonus ? "bonus/bonus.zip" : "slot/slot.zip");
}

std::string FormatVersionRecord(const std::string& version, const std::string& platform,
                                const std::string& resolution, const std::string& format) {
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    // Raw formatting adds no whitespace of its own, so this text node is what puts the one space
    // between the declaration and the info element.
    doc.append_child(pugi::node_pcdata).set_value(" ");
    pugi::xml_node info = doc.append_child("info");
    info.append_attribute("version") = version.c_str();
    info.append_attribute("platform") = platform.c_str();
    info.append_attribute("resolution") = resolution.c_str();
    info.append_attribute("format") = format.c_str();
    std::ostringstream out;
    // The document has its own declaration node, so pugixml does not write a default one in front
    // of it.
    doc.save(out, "", pugi::format_raw | pugi::format_attribute_single_quote, pugi::encoding_utf8);
    return std::move(out).str();
}

void WriteVersionRecord(platform::FileSystem& fs, const std::string& file, const std::string& version,
                        const std::string& platform, const std::string& resolution, const std::string& format) {
    fs.WriteFileSafely(file, FormatVersionRecord(version, platform, resolution, format));
}

SlotPacks::SlotPacks(Application& app, ScreensModule& screens) : app_(app), screens_(screens) {}

std::string SlotPacks::GetGamesResourcesServerPath() const {
    // Without the hook the port counts as "Live"; a port that is neither "Live" nor "QA" uses the
    // dev server.
    const std::string port = app_.shell().hooks().GetVornPort ? app_.shell().hooks().GetVornPort() : "Live";
    if (port == "Live") return servers_.live;
    if (port == "QA") return servers_.qa;
    return servers_.dev;
}

// Gives the first description with this path, or an empty Value when the descriptions are not
// loaded or none matches. Callers tell the two outcomes apart with IsTable.
Value SlotPacks::SlotDesc(const std::string& path) const {
    const Value descs = app_.app_data().Get(SLOTS_DESCS);
    if (!descs.IsTable()) return {};
    for (const Value& desc : descs.AsTable()->array)
        if (desc.IsTable() && desc[Value("path")] == Value(path)) return desc;
    return {};
}

std::string SlotPacks::SourceUrl(const Value& desc, bool is_bonus) const {
    return GetGamesResourcesServerPath() + TextOf(desc, is_bonus ? "bonus_resource_path" : "slot_resource_path");
}

std::optional<SlotInfo> SlotPacks::GetDownloadedSlotInfo(const std::string& path, bool is_bonus) const {
    // A refused path is answered like a missing record, where RecordPath would throw.
    if (!IsSafePackPath(path)) return std::nullopt;
    const std::string record = RecordPath(path, is_bonus);
    auto text = app_.host().fs().TryReadFile(record);
    if (!text) return std::nullopt;
    return ParseVersionRecord(*text, record);
}

bool SlotPacks::IsSlotResourceDownloaded(const std::string& path, bool is_bonus) const {
    // The path test has to come first, because GetSlotPath throws for a refused path.
    if (!IsSafePackPath(path) || !screens_.GetDownloadsManager().IsDownloaded(GetSlotPath(path, is_bonus))) return false;
    std::optional<SlotInfo> info = GetDownloadedSlotInfo(path, is_bonus);
    if (!info) return false;
    const auto formats = app_.shell().TextureFormats();
    // The version test is strict: with update_from_version 5, a record of 5 is outdated and 6 is
    // good. The format must equal the device's first texture format, the same one the record gets
    // when a download finishes; a device that reports no formats never passes.
    return info->version > NumberOf(SlotDesc(path), "update_from_version") &&
           info->platform == app_.shell().device().GetPlatform() && !formats.empty() && info->format == formats.front();
}

bool SlotPacks::HasLocalSlotResource(const std::string& path, bool is_bonus) const {
    const Value desc = SlotDesc(path);
    if (!desc.IsTable()) return false;
    // Looks for a zip shipped with the application under the description's resource path;
    // downloaded packs play no part here.
    return ShippedZipFor(app_.host().fs(), TextOf(desc, is_bonus ? "bonus_resource_path" : "slot_resource_path"))
        .has_value();
}

void SlotPacks::DeleteSlotResource(const std::string& path, bool is_bonus) {
    platform::FileSystem& fs = app_.host().fs();
    // The record goes first: if removing the folder then fails, the pack already no longer counts
    // as downloaded.
    fs.Remove(RecordPath(path, is_bonus));
    fs.Remove(PackFolder(path, is_bonus));
}

bool SlotPacks::AddCallbacks(const std::string& url, const std::string& save_path, const SlotDownloadCallbacks& callbacks) {
    // Returns what AddCallback reports, which callers take as whether there was a download to
    // join. The null handlers leave the version record and the failure log to the callback that
    // started the download.
    return screens_.GetDownloadsManager().AddCallback(url, save_path, PercentCallback(callbacks, nullptr, nullptr));
}

void SlotPacks::DownloadSlotResource(const std::string& path, bool is_bonus, SlotDownloadCallbacks callbacks) {
    // A refused path is never looked up; it ends in the same "not found" error as an unknown slot.
    const Value desc = IsSafePackPath(path) ? SlotDesc(path) : Value();
    if (!desc.IsTable()) {
        Log("Download of slot '", path, "' refused: no slot description with that path");
        if (callbacks.error) callbacks.error("Slot '" + path + "' not found");
        return;
    }
    const std::string url = SourceUrl(desc, is_bonus);
    const std::string zip = GetSlotPath(path, is_bonus);
    // Must come before any work on the disk, since the steps below remove the folder that a
    // running download saves into.
    if (AddCallbacks(url, zip, callbacks)) return;

    platform::FileSystem& fs = app_.host().fs();
    const std::string record = RecordPath(path, is_bonus);
    try {
        fs.CreateFolder(SlotFolder(path));
        // A valid pack is reported as finished at once, without progress calls and without a
        // request.
        if (fs.Exists(record) && IsSlotResourceDownloaded(path, is_bonus)) {
            if (callbacks.finish) callbacks.finish();
            return;
        }
        // From here until the download finishes there is no record, so an interrupted download is
        // not taken for a complete pack. The record is removed before the folder for the same
        // reason.
        fs.Remove(record);
        fs.Remove(PackFolder(path, is_bonus));
        fs.CreateFolder(PackFolder(path, is_bonus));
    } catch (const std::exception& e) {
        // A file error ends the attempt before anything is queued, and the caller gets it through
        // the error callback.
        Log(is_bonus ? "Download bonus error '" : "Download slot error '", e.what(), "'");
        if (callbacks.error) callbacks.error(e.what());
        return;
    }

    const std::string resource = TextOf(desc, is_bonus ? "bonus_resource_path" : "slot_resource_path");
    // Taken from the description now and kept for the record, so the record names the version that
    // was requested even if the descriptions change during the download.
    const std::string version = TextOf(desc, "version");
    const std::string resolution = TextOf(desc, "resolution");
    Application& app = app_;
    // Outlives this call, so the texts are copied, while the application is held by reference and
    // must still exist at the end. The platform and texture format are read at that moment.
    auto on_finished = [&app, record, version, resolution] {
        const auto formats = app.shell().TextureFormats();
        WriteVersionRecord(app.host().fs(), record, version, app.shell().device().GetPlatform(), resolution,
                           formats.empty() ? std::string() : formats.front());
    };
    auto on_failed = [resource, is_bonus](const std::string& text) {
        Log("Download ", resource, is_bonus ? " failed, error" : " failed, error ", text);
    };
    // on_finished writes the record and runs ahead of the caller's finish callback, inside
    // PercentCallback.
    screens_.GetDownloadsManager().DownloadFile(url, zip, PercentCallback(std::move(callbacks), on_finished, on_failed),
                                                false, std::string(DEFAULT_QUEUE_NAME), true, false);
}

void SlotPacks::MoveSlotDownloadToFront(const std::string& path, SlotDownloadCallbacks callbacks,
                                        bool ignore_no_slot_error) {
    const Value desc = IsSafePackPath(path) ? SlotDesc(path) : Value();
    // Only the slot pack can be moved, never the bonus. Without a description the URL and zip stay
    // empty and are not used.
    const std::string url = desc.IsTable() ? SourceUrl(desc, false) : std::string();
    const std::string zip = desc.IsTable() ? GetSlotPath(path, false) : std::string();
    // Nothing is started here: the callbacks must first attach to an existing download, and only
    // then is it moved.
    if (desc.IsTable() && AddCallbacks(url, zip, callbacks)) {
        screens_.GetDownloadsManager().MoveFileDownloadToFront(url, zip);
        return;
    }
    Log("ERROR: slot for moving to front not found");
    // The flag silences only the callback; the log line above is written either way.
    if (callbacks.error && !ignore_no_slot_error) callbacks.error("Slot not found");
}

void ConnectPackMount(SlotPacks& packs, ScreensModule& screens, Application& app) {
    // The hooks hold the packs and the module by reference, so both must live as long as the pack
    // mount can call them.
    PackMountHooks& h = app.pack_mount().hooks();
    h.GetSlotPath = GetSlotPath;
    h.GetDownloadedSlotInfo = [&packs](const std::string& path, bool is_bonus) {
        return packs.GetDownloadedSlotInfo(path, is_bonus);
    };
    h.IsSlotResourceDownloaded = [&packs](const std::string& path, bool is_bonus) {
        return packs.IsSlotResourceDownloaded(path, is_bonus);
    };
    h.HasLocalSlotResource = [&packs](const std::string& path, bool is_bonus) {
        return packs.HasLocalSlotResource(path, is_bonus);
    };
    h.DeleteSlotResource = [&packs](const std::string& path, bool is_bonus) { packs.DeleteSlotResource(path, is_bonus); };
    h.DownloadSlotResource = [&packs](const std::string& path, bool is_bonus, SlotDownloadCallbacks callbacks) {
        packs.DownloadSlotResource(path, is_bonus, std::move(callbacks));
    };
    h.MoveSlotDownloadToFront = [&packs](const std::string& path, SlotDownloadCallbacks callbacks, bool ignore) {
        packs.MoveSlotDownloadToFront(path, std::move(callbacks), ignore);
    };
    h.DownloadFile = [&screens](const std::string& url, const std::string& save_path, const std::string& queue,
                                PackMountHooks::FileReports reports) {
        // Used for plain files, which have no version record. Unlike PercentCallback it keeps no
        // state: progress passes on both raw numbers at every call, and repeated reports are not
        // filtered out.
        auto callback = script::Callback::Make([reports](const script::Values& args) {
            const int status = args.empty() ? 0 : static_cast<int>(args[0].AsNumber());
            // Progress needs both numbers after the status; a shorter report matches none of the
            // branches and is dropped.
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
