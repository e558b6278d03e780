// screens/resource_indexes.cpp
#include "screens/resource_indexes.h"

#include "core/application.h"
#include "core/settings/application_data.h"
#include "core/screen/camera_fit.h"
#include "core/settings/constants.h"
#include "core/helpers/utilities.h"
#include "platform/error.h"
#include "platform/host.h"
#include "platform/log.h"
#include "platform/node.h"
#include "online/service_address.h"
#include "screens/module.h"

namespace vellory::screens {
namespace {

using script::Value;

// Decides whether the loader needs fresh indexes and, if so, runs a chain of downloads: settings,
// then the games index, then the promotions index, each started from the success callback of the
// one before. The settings answer supplies the suffix that goes into both index names. Parsed
// results land in the application data, and the current time is stamped only after both indexes
// are stored, so a broken chain is tried again at the next refresh. Success ends in the lobby step
// or the loader's next screen, a reported failure in OnDownloadError. The download callbacks
// capture `this`, so the object must outlive pending downloads.
script::CallbackPtr Native(std::function<void(const script::Values&)> fn) {
    return script::Callback::Make([fn = std::move(fn)](const script::Values& args) {
        fn(args);
        return Value();
    });
}

// The text of a key of the settings answer; throws for a missing one.
std::string Required(const platform::Node& root, const char* key) {
    platform::NodePtr child = root.Child(key);
    // The value is the first attribute of the child, whatever that attribute is called. A child
    // without attributes counts as missing, but an empty text passes.
    if (!child || child->Attributes().empty()) Fail("Settings answer without '%s'", key);
    return child->Attributes().front().second;
}

// Throws at each gap (no element, no attribute, no finite number) instead of returning a default,
// so ApplyGamesIndex can read both versions before it stores anything.
double VersionOf(const platform::Node& root, const char* element, const std::string& attribute) {
    platform::NodePtr child = root.Child(element);
    if (!child) Fail("Games index without '%s'", element);
    const platform::NodeText* text = child->Attribute(attribute);
    if (!text) Fail("Games index: '%s' has no attribute '%s'", element, attribute.c_str());
    const std::optional<double> value = ParseFiniteNumber(*text);
    if (!value) Fail("Games index: '%s' of '%s' is no number: '%s'", attribute.c_str(), element, text->c_str());
    return *value;
}

}  // namespace

ResourceIndexes::ResourceIndexes(Application& app, ScreensModule& screens) : app_(app), screens_(screens) {}

std::string ResourceIndexes::IndexName(const std::string& base, const std::string& suffix) {
    // The suffix goes before the last dot: "games_resources.xml" with "_7" gives
    // "games_resources_7.xml". A base without a dot gets it at the end, and an empty suffix
    // returns the base unchanged.
    const auto dot = base.rfind('.');
    if (dot == std::string::npos) return base + suffix;
    return base.substr(0, dot) + suffix + base.substr(dot);
}

std::string ResourceIndexes::VersionAttribute(const std::string& os_type) {
    // Matched as a substring, so "Windows 10" also reads the "iOS" versions. Any other system,
    // such as "Android", is its own attribute name.
    for (const char* desktop : {"Mac OS X", "Windows", "TabletOS"})
        if (os_type.find(desktop) != std::string::npos) return "iOS";
    return os_type;
}

std::string ResourceIndexes::SettingsUrl() const {
    const platform::SystemProperties& properties = app_.host().properties();
    // Without the hook the port counts as "Live". A port that is neither "Live" nor "QA" is sent
    // as "d".
    const std::string port = app_.shell().hooks().GetVornPort ? app_.shell().hooks().GetVornPort() : "Live";
    std::string query = "e=" + std::string(port == "Live" ? "l" : port == "QA" ? "q" : "d");
    const std::pair<const char*, const char*> optional[] = {{"v", "ApplicationVersion"}, {"dv", "DeviceModel"}, {"uid", "UUID"}};
    // A property the host does not have leaves its key out of the query altogether.
    for (const auto& [key, property] : optional)
        if (auto value = properties.Get(property)) query += std::string("&") + key + "=" + online::PercentEncode(*value);
    bool cellular_only = false;
    if (auto cellular = properties.Get("CellularOnlyInternet")) {
        try {
            // stoi throws for text that does not start with a number; the catch then leaves
            // cellular_only false, the same as for an absent property.
            cellular_only = std::stoi(*cellular) == 1;
        } catch (const std::exception&) {
        }
    }
    // The sense is inverted: a CellularOnlyInternet of "1" is sent as wf=0, everything else as
    // wf=1.
    query += std::string("&wf=") + (cellular_only ? "0" : "1");
    const Value os = app_.app_data().Get(OS_TYPE);
    std::string device = "i";
    // The store is asked for only on Android. Every other system keeps "i", desktops included.
    if (os.IsText() && os.AsText() == "Android") {
        const std::string store = screens_.hooks().GetStoreName ? screens_.hooks().GetStoreName() : std::string();
        device = store == AMAZON_STORE_NAME ? "amz" : "a";
    }
    query += "&d=" + device;
    return screens_.slot_packs().servers().settings_host + SETTINGS_SERVICE_PATH + "?" + query;
}

void ResourceIndexes::Refresh(const LoaderLink& loader, const std::string& target) {
    // Any other target skips both the period check and the lobby check and goes straight on to the
    // next screen.
    if (target == "lobby" || target == "loader") {
        const double now = app_.shell().game().main_timer->GetTime();
        Value last = app_.app_data().Get(LAST_GAMES_RESOURCES_DOWNLOAD_TIME);
        if (!last.IsNumber()) {
            // Two periods back, because the test below is strict. With now = 100 and a period of
            // 3600, last becomes -7100 and 100 > -3500 starts the load; a single period back would
            // compare 100 > 100 and load nothing.
            last = Value(now - 2 * GAMES_RESOURCES_DOWNLOAD_PERIOD);
            app_.app_data().Set(LAST_GAMES_RESOURCES_DOWNLOAD_TIME, last);
        }
        if (now > last.AsNumber() + GAMES_RESOURCES_DOWNLOAD_PERIOD) {
            // The loader is captured by copy, since the answer comes after Refresh has returned.
            // The chain started here moves the loader on itself, hence the return.
            LoadServerSettings(loader, [this, loader](const std::string& suffix) { LoadResourcesIndex(loader, suffix); });
            return;
        }
        // The indexes are recent enough, but the lobby may still need its download.
        if (NeedsDownloadLobby(app_.app_data())) {
            screens_.DownloadLobby(loader);
            return;
        }
    }
    if (loader.set_resources_loaded) loader.set_resources_loaded();
    if (loader.set_next_screen) loader.set_next_screen();
}

void ResourceIndexes::LoadServerSettings(const LoaderLink& loader, std::function<void(const std::string& suffix)> handler) {
    const std::string url = SettingsUrl();
    Log("Loading the server settings");
    screens_.GetDownloadsManager().LoadString(
        url,
        Native([this, loader, handler](const script::Values& args) {
            std::string suffix;
            try {
                // An answer that is not text becomes an empty string and goes through the same
                // parse and error path as a malformed one.
                const std::string text = !args.empty() && args[0].IsText() ? args[0].AsText() : std::string();
                platform::NodePtr root = platform::ParseJson(text, "the settings answer");
                suffix = Required(*root, "path");
                platform::NodePtr push = root->Child("push");
                // All three addresses are read before SetServers is called, so a missing key
                // leaves the game servers as they were. The push address is optional and is stored
                // last, so a refused server address leaves it unchanged too.
                const std::string vk = Required(*root, "vk"), fb = Required(*root, "fb"), guest = Required(*root, "guest");
                screens_.hooks().SetServers(vk, fb, guest);
                if (push && !push->Attributes().empty())
                    app_.app_data().Set(PUSH_NOTIFICATIONS_SERVER_URL, Value(push->Attributes().front().second));
                // The addresses only: the settings URL itself carries the device id.
                Log("Server settings arrived: index suffix '", suffix, "', game servers vk ", vk, ", fb ", fb, ", guest ",
                    guest);
            } catch (const std::exception& e) {
                Log("Server settings error: ", e.what());
                OnDownloadError(loader);
                return;
            }
            // Called outside the try block, so an exception from the next step is not logged as a
            // settings error.
            handler(suffix);
        }),
        Native([this, loader](const script::Values&) {
            Log("Server settings could not be loaded");
            OnDownloadError(loader);
        }));
}

void ResourceIndexes::ApplyGamesIndex(const std::string& text) {
    platform::NodePtr root = platform::ParseXml(text, GAMES_RESOURCES_INDEX);
    const Value os = app_.app_data().Get(OS_TYPE);
    const std::string attribute = VersionAttribute(os.IsText() ? os.AsText() : std::string());
    // Both versions are read before the first Set. If either one throws, the previous versions and
    // the previous index stay in place together.
    const double app_version = VersionOf(*root, "LatestAppEngine", attribute);
    const double protocol_version = VersionOf(*root, "LatestProtocolEngine", attribute);
    app_.app_data().Set(LATEST_APP_ENGINE_VERSION, Value(app_version));
    app_.app_data().Set(LATEST_PROTOCOL_ENGINE_VERSION, Value(protocol_version));
    app_.app_data().Set(GAMES_RESOURCES_XML, Value(root));
    Log("Games index arrived: latest application ", app_version, ", latest protocol ", protocol_version, ", ",
        root->Children().size(), " entries");
}

void ResourceIndexes::LoadResourcesIndex(const LoaderLink& loader, const std::string& suffix) {
    const std::string base = screens_.slot_packs().GetGamesResourcesServerPath();
    // The suffix is inserted before encoding, so special characters in it are encoded along with
    // the name; the server path is used as it is.
    const std::string games = base + online::PercentEncode(IndexName(std::string(GAMES_RESOURCES_INDEX), suffix));
    const std::string promo = base + online::PercentEncode(IndexName(std::string(PROMO_ACTIONS_INDEX), suffix));
    // `which` is kept as a bare pointer until the download ends, so pass only string literals.
    auto failed = [this, loader](const char* which) {
        return Native([this, loader, which](const script::Values&) {
            Log(which, " could not be loaded");
            OnDownloadError(loader);
        });
    };
    auto on_promo = Native([this, loader](const script::Values& args) {
        // An answer for a loader that is gone is dropped: nothing is stored, stamped or shown.
        if (loader.is_current && !loader.is_current()) return;
        try {
            const std::string text = !args.empty() && args[0].IsText() ? args[0].AsText() : std::string();
            platform::NodePtr promotions = platform::ParseXml(text, PROMO_ACTIONS_INDEX);
            Log("Promotions index arrived: ", promotions->Children().size(), " entries");
            app_.app_data().Set(PROMO_ACTIONS_XML, Value(promotions));
        } catch (const std::exception& e) {
            Log("Promotions index error: ", e.what());
            OnDownloadError(loader);
            return;
        }
        // Stamped when the last index arrives, not when the chain started. If the promotions fail,
        // the new games index stays but the time does not move, so the next refresh fetches both
        // again.
        app_.app_data().Set(LAST_GAMES_RESOURCES_DOWNLOAD_TIME, Value(app_.shell().game().main_timer->GetTime()));
        AfterIndexes(loader);
    });
    screens_.GetDownloadsManager().LoadString(
        games,
        Native([this, loader, promo, on_promo, failed](const script::Values& args) {
            if (loader.is_current && !loader.is_current()) return;
            try {
                ApplyGamesIndex(!args.empty() && args[0].IsText() ? args[0].AsText() : std::string());
            } catch (const std::exception& e) {
                Log("Games index error: ", e.what());
                OnDownloadError(loader);
                return;
            }
            // Requested only once the games index is stored, so the two never load side by side.
            screens_.GetDownloadsManager().LoadString(promo, on_promo, failed("The promotions index"));
        }),
        failed("The games index"));
}

void ResourceIndexes::AfterIndexes(const LoaderLink& loader) {
    // The check reads the application data, so it has to run after the new indexes were put there.
    if (NeedsDownloadLobby(app_.app_data())) {
        screens_.DownloadLobby(loader);
        return;
    }
    if (loader.set_resources_loaded) loader.set_resources_loaded();
    if (loader.set_next_screen) loader.set_next_screen();
}

void ResourceIndexes::OnDownloadError(const LoaderLink& loader) {
    // A link without is_current counts as current.
    auto current = [loader] { return !loader.is_current || loader.is_current(); };
    if (!current()) {
        Log("The loader that asked is gone: no alert for the fetch");
        return;
    }
    Application& app = app_;
    ScreensModule& screens = screens_;
    // The OK handler holds the application and the module, not `this`. It asks `current` again
    // because the loader may go away while the alert is open.
    screens_.hooks().ShowErrorAlert("CLOSE", {"CONNECTION_ERROR"}, [&app, &screens, current] {
        if (!current()) return;
        screens.hooks().ClearStoredMessages();
        app.screen_switch().SetCurrentScreen("main_menu", false, Value(), false);
    });
}

}  // namespace vellory::screens
