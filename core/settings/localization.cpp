// core/settings/localization.cpp: locale choice, string files and the locale switch.
#include "core/settings/localization.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/log.h"
#include "platform/node.h"
#include "platform/vfs.h"

namespace vellory {
namespace {

// Keeps one locale's strings in a single table and can switch that locale while the program runs.
// LoadLocalization picks a code, adds its folder to the search paths, then refills the table
// through ReadStrings and ParseStrings. ChangeLocale wraps that load: it unmounts what depends on
// the old texts, rebuilds the search paths, loads, and mounts again through the hooks. Callbacks
// given to the hooks hold a plain pointer to the Localization object, so it must outlive them.
constexpr const char* kDefaultLocale = "en-US";
// Alphabetical by code: the order of the language buttons.
constexpr std::array<const char*, 7> kButtonOrder = {"de-DE", "en-US", "es-ES", "fr-FR",
                                                     "it-IT", "ru-RU", "tr-TR"};

std::string LocaleFolder(const std::string& locale) { return "locales/" + locale; }

// Two full passes, so an exact code wins over a prefix match standing earlier in the list. "de"
// gives "de-DE", but "es-MX" begins no listed code and gives "en-US", not "es-ES". The comparison
// is case-sensitive.
std::string ChooseLocale(const std::optional<std::string>& language) {
    if (!language) return kDefaultLocale;
    for (const char* code : Localization::AVAILABLE_LOCALIZATIONS)
        if (*language == code) return code;
    for (const char* code : Localization::AVAILABLE_LOCALIZATIONS)
        if (std::string_view(code).starts_with(*language)) return code;
    return kDefaultLocale;
}

// Runs of spaces give no empty parts: "a  b " becomes "a" and "b".
std::vector<std::string> SplitAtSpaces(const std::string& text) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == ' ') {
            if (!part.empty()) parts.push_back(std::move(part));
            // A moved-from string has an unspecified value, so it is cleared before the next part
            // is gathered.
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(std::move(part));
    return parts;
}

// Parses a string file; throws for a wrong root before anything is applied.
std::vector<std::pair<std::string, std::string>> ParseStrings(const std::string& text, const std::string& origin) {
    platform::NodePtr root = platform::ParseXml(text, origin);
    if (!root || root->Name() != "strings") Fail("Localization strings file has no root tag 'strings'");
    // A vector, not a map: file order and repeated keys must survive so that the loader can warn
    // and let the later text win.
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& child : root->Children()) {
        if (child->Name() != "string") continue;
        entries.emplace_back(child->AttributeOr("key", ""), child->AttributeOr("value", ""));
    }
    return entries;
}

// Fills just the hooks left empty, so the methods call them without checking. It runs once, in the
// constructor; a hook emptied later through hooks() would throw when called.
void FillDefaults(LocalizationHooks& h) {
    auto nothing = [] {};
    auto no = [] { return false; };
    if (!h.AddResolutionSearchPathes) h.AddResolutionSearchPathes = [](const std::string&) {};
    if (!h.StoreLanguage) h.StoreLanguage = [](const std::string&) {};
    if (!h.ShowInfoChangeLanguageWindow)
        h.ShowInfoChangeLanguageWindow = [](std::function<void()>) { Log("Stand-in: ShowInfoChangeLanguageWindow"); };
    if (!h.IsLobbyMounted) h.IsLobbyMounted = no;
    if (!h.IsSlotMounted) h.IsSlotMounted = no;
    if (!h.UnmountLobby) h.UnmountLobby = nothing;
    if (!h.UnmountCurrentSlot) h.UnmountCurrentSlot = nothing;
    if (!h.UnmountBuyChipsWindow) h.UnmountBuyChipsWindow = nothing;
    if (!h.LoadGameScreens) h.LoadGameScreens = nothing;
    if (!h.MountCurrentSlot) h.MountCurrentSlot = nothing;
    // Calls on_done at once; otherwise ChangeLocale would never reach ContinueAfterSwitch.
    if (!h.MountLobby) h.MountLobby = [](std::function<void()> on_done) { on_done(); };
    if (!h.CurrentScreenName) h.CurrentScreenName = [] { return std::string(); };
    if (!h.SetCurrentScreen) h.SetCurrentScreen = [](const std::string&) {};
    if (!h.IsBattleActive) h.IsBattleActive = no;
    if (!h.PopStoredMessagesAfterAuth) h.PopStoredMessagesAfterAuth = nothing;
    if (!h.Reconnect) h.Reconnect = nothing;
    if (!h.OsType) h.OsType = [] { return std::string(); };
    if (!h.GetEnv)
        h.GetEnv = [](const std::string& name) -> std::optional<std::string> {
            const char* value = std::getenv(name.c_str());
            // An unset variable stays distinct from one that is set but empty.
            if (!value) return std::nullopt;
            return std::string(value);
        };
}

}  // namespace

Localization::Localization(platform::FileSystem& fs, LocalizationHooks hooks) : fs_(fs), hooks_(std::move(hooks)) {
    FillDefaults(hooks_);
}

void Localization::LoadLocalization(const std::optional<std::string>& language) {
    const std::string given = language.value_or(kDefaultLocale);
    Log("Setting language ", given);
    const std::string locale = ChooseLocale(given);
    const std::string folder = LocaleFolder(locale);
    fs_.AddSearchPath(folder);
    Log("Add search path ", folder);
    // Must come before the strings are loaded, because ReadStrings builds the locale folder from
    // locale_.
    locale_ = locale;
    strings_.clear();
    // If this throws, the table has already been emptied and the two hooks below are not called,
    // so the profile keeps its former language.
    LoadLocalizationResource("strings", false);
    hooks_.AddResolutionSearchPathes(folder + "/");
    hooks_.StoreLanguage(locale_);
}

std::string Localization::GetLocalizedString(const std::string& key) const {
    auto it = strings_.find(key);
    return it == strings_.end() ? key : it->second;
}

// Positions follow kButtonOrder, not AVAILABLE_LOCALIZATIONS: "ru-RU" is second there but gives 6
// here. A locale added to that list alone would give 0.
int Localization::GetCurrentLocaleIndex() const {
    for (std::size_t i = 0; i < kButtonOrder.size(); ++i)
        if (locale_ == kButtonOrder[i]) return static_cast<int>(i) + 1;
    return 0;
}

// "." is the first search path, so a plain look-up of "data/strings/x.xml" would always find the
// shipped default before any locale folder: the current locale's folder is asked first.
std::string Localization::ReadStrings(const std::string& resource_name, bool is_full_path) const {
    if (is_full_path) return fs_.ReadFile(resource_name);
    const std::string name = "data/strings/" + resource_name + ".xml";
    if (!locale_.empty()) {
        // A file missing from the locale folder is no error here; the look-up goes on to the
        // search paths.
        if (auto text = fs_.TryReadFile(LocaleFolder(locale_) + "/" + name)) return *text;
    }
    return fs_.ReadFile(name);
}

void Localization::LoadLocalizationResource(const std::string& resource_name, bool is_full_path) {
    // The whole file is parsed before the table is touched, so a failing file leaves no partial
    // entries.
    auto entries = ParseStrings(ReadStrings(resource_name, is_full_path), resource_name);
    for (auto& [key, value] : entries) {
        // The table is shared by all loaded files, so a duplicate may come from an earlier file as
        // well as from this one. try_emplace copies value here, which leaves it intact for the
        // move below.
        auto [it, inserted] = strings_.try_emplace(key, value);
        if (!inserted) {
            Log(Format("WARNING: Localization file has duplicate entry for key '%s'", key.c_str()));
            it->second = std::move(value);
        }
    }
}

// Reads the file again to learn its keys, using the locale current now. A text that this file had
// replaced does not come back; the key itself is returned until another load defines it.
void Localization::UnloadLocalizationResource(const std::string& resource_name) {
    for (const auto& entry : ParseStrings(ReadStrings(resource_name, false), resource_name))
        strings_.erase(entry.first);
}

std::string Localization::LoadPackLocalization(const std::string& mount_point) {
    std::string path = mount_point + "/locales/" + locale_;
    fs_.AddSearchPath(path);
    Log("Add search path ", path);
    return path;
}

void Localization::OnChangeLocalizationRequest(const std::string& new_localization) {
    // The locale is captured by copy because the answer may come after this call has returned.
    hooks_.ShowInfoChangeLanguageWindow([this, new_localization] { ChangeLocale(new_localization); });
}

void Localization::ChangeLocale(const std::string& new_localization) {
    // Both states are read before unmounting, since afterwards they could no longer tell what to
    // mount again.
    const bool lobby_was_mounted = hooks_.IsLobbyMounted();
    const bool slot_was_mounted = hooks_.IsSlotMounted();
    hooks_.UnmountLobby();
    hooks_.UnmountCurrentSlot();
    hooks_.UnmountBuyChipsWindow();

    // Drops the old locale's folder along with every other path, so the base paths have to be
    // added again before the load.
    fs_.RemoveAllSearchPaths();
    fs_.AddSearchPath(".");
    if (hooks_.OsType() == "Android") {
        if (auto apk = hooks_.GetEnv("APK_FULL_PATH"); apk && !apk->empty()) {
            Log("Add apk path ", *apk);
            fs_.AddSearchPath("/std/" + *apk);
        }
        if (auto paths = hooks_.GetEnv("SEARCH_PATHS")) {
            for (const auto& path : SplitAtSpaces(*paths)) {
                Log("Add path ", path);
                fs_.AddSearchPath(path);
            }
        }
    }
    hooks_.AddResolutionSearchPathes("");

    // The new paths and strings must be in place before the screens are read and the packs
    // mounted.
    LoadLocalization(new_localization);
    hooks_.LoadGameScreens();
    if (slot_was_mounted) hooks_.MountCurrentSlot();

    // Mounting the lobby may finish later, so the last step is passed as its callback.
    if (lobby_was_mounted)
        hooks_.MountLobby([this] { ContinueAfterSwitch(); });
    else
        ContinueAfterSwitch();
}

void Localization::ContinueAfterSwitch() {
    if (hooks_.CurrentScreenName() == "main_menu") {
        hooks_.SetCurrentScreen("main_menu");
        return;
    }
    // Stored messages are released before reconnecting, and only during a battle; the reconnect
    // happens either way.
    if (hooks_.IsBattleActive()) hooks_.PopStoredMessagesAfterAuth();
    hooks_.Reconnect();
}

}  // namespace vellory
