// core/settings/player_config.cpp: game properties and player profiles. Header: core/settings/player_config.h.
#include "core/settings/player_config.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <filesystem>

#include "platform/error.h"
#include "platform/log.h"
#include "platform/node.h"
#include "platform/secure_storage.h"
#include "platform/vfs.h"

namespace vellory {

// Holds text settings in memory and mirrors them to disk: game properties, written whole whenever
// one is set, and a list of profiles, each tied to a numbered file. LoadPlayersProfiles must run
// first, because it fills both and marks the files that saves leave alone. Later changes go to
// memory, then to XML files, while login tokens go to secure storage under the profile's file
// number. CurrentProfileIndex and StoreCurrentIndex translate between a position in the list and
// the number kept in the game properties. A failed disk write is logged and leaves memory ahead of
// the file.
const std::array<PropertyKeyConstant, 22> kPropertyKeyConstants = {{
    {"APPLICATION_ACTIVATIONS_COUNT_ATTRIBUTE", "ApplicationActivationsCount"},
    {"APPLICATION_RATED_ATTRIBUTE", "ApplicationRated"},
    {"APPLICATION_RATE_AFTER_ACTIVATIONS_ATTRIBUTE", "ApplicationRateAfterActivations"},
    {"DOWNLOADED_PROMO_ACTIONS_ATTRIBUTE", "DownloadedPromoActions"},
    {"DOWNLOADED_BUY_CHIPS_ATTRIBUTE", "DownloadedBuyChips"},
    {"GAME_MUSIC_VOLUME_ATTRIBUTE", "MusicVolume"},
    {"GAME_SFX_VOLUME_ATTRIBUTE", "SfxVolume"},
    {"GAME_SOUND_ENABLED_ATTRIBUTE", "SoundEnabled"},
    {"LANGUAGE_ATTRIBUTE", "Language"},
    {"LAST_LOGGED_IN_NETWORK", "LastLoggedInNetwork"},
    {"ACCOUNT_MIGRATION_IN_PROGRESS_ATTRIBUTE", "AccountMigrationInProgress"},
    {"OVERRIDE_PORT_ATTRIBUTE", "OverridePort"},
    {"REFERRER_ATTRIBUTE", "ADXReferrer"},
    {"TOP_MENU_TUTORIAL_COMPLETED_ATTRIBUTE", "TopMenuTutorialCompleted"},
    {"WAS_LOGGED_IN_ATTRIBUTE", "WasLoggedIn"},
    {"DONT_SHOW_BONUS_TUTORIAL_ATTRIBUTE", "DontShowBonusTutorial"},
    {"QUENVAR_TOKEN_ATTRIBUTE", "QuenvarLoginToken"},
    {"VK_LOGIN_ID_ATTRIBUTE", "VkLoginId"},
    {"VK_LOGIN_TOKEN_ATTRIBUTE", "VkLoginToken"},
    {"FACEBOOK_LOGIN_ID_ATTRIBUTE", "FacebookLoginId"},
    {"FACEBOOK_LOGIN_TOKEN_ATTRIBUTE", "FacebookLoginToken"},
    {"FACEBOOK_TOKEN_VERSION", "FacebookTokenVersion"},
}};

namespace {

constexpr const char* kSystemPropertiesFile = "/profile/system_properties.xml";
constexpr const char* kDefaultSystemPropertiesFile = "data/default_system_properties.xml";
constexpr const char* kDefaultProfileFile = "data/default_profile.xml";
// Kept among the game properties. Its number counts places in CountedFiles, which differ from
// positions in profiles_ as soon as an unreadable file comes before the profile.
constexpr const char* kCurrentProfileProperty = "CurrentPlayerProfile";
constexpr const char* kIsDefaultProfileProperty = "IsDefaultProfile";
// One list drives the whole treatment of tokens: ReadProperties keeps them out of the log,
// WriteProperties out of the files, and the profile reads and writes move them to and from secure
// storage.
constexpr std::string_view kLoginTokenProperties[] = {"FacebookLoginToken", "VkLoginToken", "QuenvarLoginToken"};

// The number is padded to two digits, so file 3 is "/profile/player_03_profile.xml".
std::string ProfileFileName(int file_number) { return Format("/profile/player_%02d_profile.xml", file_number); }

bool HoldsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

void RefuseNul(const std::string& property_name, const std::string& value) {
    // The value is not quoted: it may be a login token.
    if (HoldsNul(property_name) || HoldsNul(value))
        Fail("Can't set property '%s': its name or value holds a NUL byte", property_name.c_str());
}

// The documented shape: a file in use has at most one child, `Properties`, holding only named
// `Property` elements; a free file has none. Anything else may hold data we would not write back.
bool HasProfileShape(const platform::Node& root, bool enabled) {
    const auto& children = root.Children();
    // A free file must be empty. One that lacks "IsEnabled" but still holds a `Properties` tag is
    // read as not enabled and fails here, so it is kept as unreadable instead of being overwritten
    // as free.
    if (!enabled) return children.empty();
    if (children.size() > 1 || (children.size() == 1 && children.front()->Name() != "Properties")) return false;
    if (children.empty()) return true;
    // ReadProperties would skip a foreign or unnamed element, and the next save would then drop it
    // from the file. Refusing the whole file keeps that data on disk.
    for (const auto& property : children.front()->Children())
        if (property->Name() != "Property" || !property->Attribute("Name")) return false;
    return true;
}

// Parses a file; nullptr when it is unparseable. The parser's own message is not logged: it may
// quote the text, and an old profile file can hold a token in clear text.
platform::NodePtr ParseOrNull(const std::string& text, const std::string& origin) {
    try {
        return platform::ParseXml(text, origin);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Enters the `Property` children of `properties` into `into`; logs each one but the tokens.
void ReadProperties(const platform::Node& properties, std::map<std::string, std::string>& into) {
    // A property without a name is skipped, and one without a value reads as an empty text. When a
    // name occurs twice the later element wins, and names already in the map are overwritten.
    for (const auto& child : properties.ChildrenNamed("Property")) {
        const platform::NodeText* name = child->Attribute("Name");
        if (!name) continue;
        std::string value = child->AttributeOr("Value", "");
        if (!IsLoginTokenProperty(*name)) Log("'", *name, "'='", value, "'");
        into[*name] = std::move(value);
    }
}

void WriteProperties(platform::Node& properties, const std::map<std::string, std::string>& from) {
    // The map is ordered by name, so equal contents give the elements in the same order whatever
    // order they were set in.
    for (const auto& [name, value] : from) {
        if (IsLoginTokenProperty(name)) continue;
        // The file would keep a cut text; the write fails instead and the old file stays whole.
        if (HoldsNul(name) || HoldsNul(value)) Fail("property '%s' holds a NUL byte", name.c_str());
        auto property = properties.AddChild("Property");
        property->SetAttribute("Name", name);
        property->SetAttribute("Value", value);
    }
}

}  // namespace

bool IsLoginTokenProperty(std::string_view property_name) {
    return std::find(std::begin(kLoginTokenProperties), std::end(kLoginTokenProperties), property_name) !=
           std::end(kLoginTokenProperties);
}

// A case-sensitive search inside the name: "LastDeviceId" counts as a device id, "deviceid" does
// not. Any name that merely contains one of these words is covered too.
bool IsDeviceIdProperty(std::string_view property_name) {
    for (const char* word : {"UUID", "DeviceId", "DeviceID", "AdvertisingId", "IMEI", "Serial", "AndroidId"})
        if (property_name.find(word) != std::string_view::npos) return true;
    return false;
}

bool IsSecretProfileProperty(std::string_view property_name) {
    return IsLoginTokenProperty(property_name) || IsDeviceIdProperty(property_name);
}

// The key follows the file number, not the profile's position: "VkLoginToken" of file 2 is kept
// under "player_02_profile/VkLoginToken". A profile that moves to another file therefore needs its
// tokens stored again. The length is passed explicitly because a string_view need not end in a
// NUL.
std::string LoginTokenStorageKey(int file_number, std::string_view property_name) {
    return Format("player_%02d_profile/%.*s", file_number, int(property_name.size()), property_name.data());
}

// Keeps references only, so both services must outlive this object. Nothing is read here: until
// LoadPlayersProfiles runs there are no profiles and no properties.
PlayerConfig::PlayerConfig(platform::FileSystem& fs, platform::SecureStorage& secure_storage)
    : fs_(fs), secure_(secure_storage) {}

// --- game properties ---

std::optional<std::string> PlayerConfig::GetGameProperty(const std::string& property_name) const {
    auto it = game_properties_.find(property_name);
    if (it == game_properties_.end()) return std::nullopt;
    return it->second;
}

void PlayerConfig::SetGameProperty(const std::string& property_name, std::string value) {
    // Checked before the map changes, so a refused name or value leaves both memory and file as
    // they were.
    RefuseNul(property_name, value);
    game_properties_[property_name] = std::move(value);
    WriteSystemProperties();
}

std::optional<std::string> PlayerConfig::GetDefaultGameProperty(const std::string& property_name) const {
    auto it = default_game_properties_.find(property_name);
    if (it == default_game_properties_.end()) return std::nullopt;
    return it->second;
}

// Answers nothing for a missing or malformed file, but an empty map for a valid file with an empty
// `Properties` tag. LoadPlayersProfiles relies on the difference: an empty map counts as the
// player's own settings and the shipped defaults are not applied.
std::optional<std::map<std::string, std::string>> PlayerConfig::ReadSystemProperties(const std::string& name) const {
    auto text = fs_.TryReadFile(name);
    if (!text) {
        Log("Can't open file '", name, "'");
        return std::nullopt;
    }
    auto root = ParseOrNull(*text, name);
    if (!root || root->Name() != "Configuration") {
        Log("Invalid system properties file format, must have 'Configuration' root tag: '", name, "'");
        return std::nullopt;
    }
    if (root->Children().empty() || root->Children().front()->Name() != "Properties") {
        Log("Invalid system properties file format, must have 'Properties' tag: '", name, "'");
        return std::nullopt;
    }
    std::map<std::string, std::string> properties;
    ReadProperties(*root->Children().front(), properties);
    return properties;
}

void PlayerConfig::WriteSystemProperties() {
    if (system_file_blocked_) {
        Log("Can't save game properties: '", kSystemPropertiesFile, "' can't be read and is kept as it is");
        return;
    }
    // The tree is rebuilt from the whole map each time, so a property that is no longer in memory
    // disappears from the file.
    platform::Node root("Configuration");
    WriteProperties(*root.AddChild("Properties"), game_properties_);
    try {
        platform::SaveXmlFile(fs_, kSystemPropertiesFile, root);
    } catch (const std::exception& e) {
        // The safe save leaves the previous file whole; memory keeps the change for the next write.
        Log("Can't save game properties: ", e.what());
    }
}

// --- loading ---

void PlayerConfig::LoadPlayersProfiles() {
    profiles_.clear();
    // The marks must be cleared before the files are read again, or a repaired file would stay
    // excluded from OwnFileNumbers.
    unreadable_file_.fill(false);

    std::optional<std::map<std::string, std::string>> own;
    // A missing file is normal on a first run and goes straight to the defaults. One that exists
    // but can't be read is moved aside first, before a later step in this load can write the game
    // properties.
    if (fs_.Exists(kSystemPropertiesFile)) {
        own = ReadSystemProperties(kSystemPropertiesFile);
        if (!own) KeepBrokenSystemPropertiesAside();
    }
    auto defaults = ReadSystemProperties(kDefaultSystemPropertiesFile);
    // A broken settings file must not cost the player the profiles: fall back to the defaults.
    for (const auto& [name, value] : own ? *own : defaults.value_or(std::map<std::string, std::string>{}))
        game_properties_[name] = value;
    // The loop above worked on a copy, so the defaults are still whole here. If their file can't
    // be read, the defaults held so far stay.
    if (defaults) default_game_properties_ = std::move(*defaults);

    // Must come before the check for an empty list below, which builds the first profile from the
    // default one.
    ReadDefaultProfile();

    for (int file = 1; file <= kMaxProfiles; ++file)
        if (auto entry = ReadProfileFile(file)) profiles_.push_back(std::move(*entry));

    // The order matters: SetProfileProperty writes to the current profile, so one must be chosen
    // first. File number 0 lets that save pick the first usable file. With file 1 unreadable, the
    // new profile goes to file 2 and the stored number becomes "2", while its index is 1.
    if (profiles_.empty()) {
        profiles_.push_back({default_profile_, 0});
        SetCurrentProfileIndex(1);
        SetProfileProperty(kIsDefaultProfileProperty, "true");
    } else if (CurrentProfileIndex() == 0) {
        Log("The current profile's file can't be read: no profile is current");
    }
}

void PlayerConfig::KeepBrokenSystemPropertiesAside() {
    // Set before the attempt and cleared only after the rename succeeds, so an exception or a full
    // set of old copies leaves saving blocked and the broken file in place.
    system_file_blocked_ = true;
    try {
        const std::filesystem::path real = fs_.RealPath(kSystemPropertiesFile);
        // Tries ".broken", then ".broken-2" up to ".broken-100", appended to the full file name.
        // Names already present are passed over because a rename may replace an existing file,
        // losing an earlier copy.
        for (int n = 1; n <= 100; ++n) {
            std::filesystem::path aside = real;
            aside += n == 1 ? std::string(".broken") : Format(".broken-%d", n);
            if (std::filesystem::exists(aside)) continue;
            std::filesystem::rename(real, aside);
            Log("Invalid system properties file kept as '", aside.filename().string(), "'");
            system_file_blocked_ = false;
            return;
        }
        Log("Can't keep the invalid system properties file aside: too many kept already");
    } catch (const std::exception& e) {
        Log("Can't keep the invalid system properties file aside: ", e.what());
    }
}

void PlayerConfig::ReadDefaultProfile() {
    // Emptied first, so that after any failure below new profiles start with no name and no
    // properties rather than with those of an earlier load.
    default_profile_ = {};
    auto text = fs_.TryReadFile(kDefaultProfileFile);
    if (!text) {
        Log("Can't find default profile file '", kDefaultProfileFile, "'");
        return;
    }
    auto root = ParseOrNull(*text, kDefaultProfileFile);
    if (!root || root->Name() != "Profile") {
        Log("Invalid default profile file format, must have 'Profile' root tag");
        return;
    }
    default_profile_.name = root->AttributeOr("Name", "");
    if (auto properties = root->Child("Properties")) ReadProperties(*properties, default_profile_.properties);
}

std::optional<PlayerConfig::Entry> PlayerConfig::ReadProfileFile(int file_number) {
    const std::string name = ProfileFileName(file_number);
    auto text = fs_.TryReadFile(name);
    // Only a file that does not exist is treated as a usable empty slot. One that exists but can't
    // be opened falls through and is marked unreadable, so no save replaces it.
    if (!text && !fs_.Exists(name)) return std::nullopt;
    auto root = text ? ParseOrNull(*text, name) : nullptr;
    if (!root || root->Name() != "Profile") {
        Log("Invalid save file format, must have 'Profile' root tag: '", name, "'");
        unreadable_file_[file_number] = true;
        return std::nullopt;
    }
    // A missing attribute means "0", and anything other than "0" counts as in use. A free file of
    // the right shape ends at the check below without a mark, so it can be given to a new profile.
    const bool enabled = root->AttributeOr("IsEnabled", "0") != "0";
    if (!HasProfileShape(*root, enabled)) {
        Log("Invalid save file format, must hold one 'Properties' tag of 'Property' tags: '", name, "'");
        unreadable_file_[file_number] = true;
        return std::nullopt;
    }
    if (!enabled) return std::nullopt;

    Entry entry;
    entry.file = file_number;
    entry.profile.name = root->AttributeOr("Name", "");
    if (auto properties = root->Child("Properties")) ReadProperties(*properties, entry.profile.properties);
    // A token still in clear text (an old file) wins; the next save moves it to secure storage.
    for (auto token : kLoginTokenProperties) {
        std::string property(token);
        if (entry.profile.properties.count(property)) continue;
        // Each token is read in its own try, so a failing read is logged and the other tokens and
        // the profile itself still load.
        try {
            if (auto value = secure_.Get(LoginTokenStorageKey(file_number, token)))
                entry.profile.properties[property] = std::move(*value);
        } catch (const std::exception& e) {
            Log("Can't read login token '", property, "' of '", name, "': ", e.what());
        }
    }
    return entry;
}

// --- profiles ---

int PlayerConfig::PlayersProfilesCount() const { return int(profiles_.size()); }

// Merges the files the profiles take at the next full save with the unreadable ones, in number
// order. With file 2 unreadable and two profiles, the first two usable files are 1 and 3, so the
// result is 1, 2, 3.
std::vector<int> PlayerConfig::CountedFiles() const {
    const auto own = OwnFileNumbers();
    std::vector<int> files(own.begin(), own.begin() + std::min(own.size(), profiles_.size()));
    for (int file = 1; file <= kMaxProfiles; ++file)
        if (unreadable_file_[file]) files.push_back(file);
    std::sort(files.begin(), files.end());
    return files;
}

// Turns the stored place into a file and then into a position in the list. With file 2 unreadable
// and two profiles, "3" names file 3, the second usable file, and gives 2, while "2" names the
// unreadable file and gives 0. Only reads: a useless value is answered with 1 but not corrected.
int PlayerConfig::CurrentProfileIndex() const {
    if (profiles_.empty()) return 0;
    auto it = game_properties_.find(kCurrentProfileProperty);
    if (it == game_properties_.end()) return 1;
    const std::string& text = it->second;
    int counted = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), counted);
    // The whole text must be a number that fits an int, so "2x" and an empty text also fall back
    // to profile 1.
    if (ec != std::errc{} || end != text.data() + text.size()) return 1;
    const auto files = CountedFiles();
    if (counted < 1 || counted > int(files.size())) return 1;
    const int file = files[size_t(counted - 1)];
    if (unreadable_file_[file]) return 0;
    const auto own = OwnFileNumbers();
    return int(std::find(own.begin(), own.end(), file) - own.begin()) + 1;
}

// The reverse of CurrentProfileIndex, to be called once profiles_ has its new size, since the
// places depend on it. With file 2 unreadable, index 2 of two profiles lies in file 3 and is
// stored as "3". An index outside the list, such as 0 for an emptied one, is stored as given.
void PlayerConfig::StoreCurrentIndex(int index, bool only_if_changed) {
    std::string counted = std::to_string(index);
    if (index >= 1 && index <= PlayersProfilesCount()) {
        const int file = OwnFileNumbers()[size_t(index - 1)];
        const auto files = CountedFiles();
        counted = std::to_string(int(std::find(files.begin(), files.end(), file) - files.begin()) + 1);
    }
    // Storing rewrites the settings file, so callers can ask to skip an equal value. An absent
    // property never equals the text and is therefore written.
    if (only_if_changed && GetGameProperty(kCurrentProfileProperty) == counted) return;
    SetGameProperty(kCurrentProfileProperty, counted);
}

// Only the upper bound is checked. A 0 or a negative number is stored and then reads back as
// profile 1 while profiles exist.
void PlayerConfig::SetCurrentProfileIndex(int index) {
    if (index > PlayersProfilesCount()) {
        Log("Can't set current profile to index ", index);
        return;
    }
    StoreCurrentIndex(index);
}

std::string PlayerConfig::ProfileName(int index) const {
    if (index < 1 || index > PlayersProfilesCount()) {
        Log("Can't get profile with index ", index);
        return {};
    }
    return profiles_[size_t(index - 1)].profile.name;
}

void PlayerConfig::AddPlayerProfile(const std::string& name) {
    if (HoldsNul(name)) Fail("Can't add player profile: its name holds a NUL byte");
    // Unreadable files lower the limit: with two of the six unreadable, the fifth profile is
    // refused.
    if (profiles_.size() >= OwnFileNumbers().size()) {
        Log("Can't add player profile '", name, "': every profile file is in use");
        return;
    }
    Entry entry{default_profile_, 0};
    entry.profile.name = name;
    profiles_.push_back(std::move(entry));
    // The profile must already be in the list, because the new index is its size. The full save
    // follows so that the profile gets a file.
    SetCurrentProfileIndex(PlayersProfilesCount());
    SavePlayersProfiles();
}

void PlayerConfig::DeleteProfile(int index) {
    if (profiles_.empty()) return;
    const int count = PlayersProfilesCount();
    if (index < 1 || index > count) {
        Log("Can't delete profile with index ", index);
        return;
    }
    // Taken before the erase, because the stored number is resolved against the current length of
    // the list.
    const int current = CurrentProfileIndex();
    profiles_.erase(profiles_.begin() + (index - 1));
    // With three profiles and the third current, deleting the first stores 2, so the same player
    // stays current. Deleting the third itself also stores 2, the new last one. Deleting the
    // second while it is current keeps index 2, which now names the player that followed.
    if (profiles_.empty())
        StoreCurrentIndex(0);
    else if (index < current)
        StoreCurrentIndex(current - 1);
    else if (index == current && index == count)
        StoreCurrentIndex(count - 1);
    else if (current > 0)
        StoreCurrentIndex(current, true);   // the same profile may count as another place now
    SavePlayersProfiles();
}

// The pointer leads into the vector, so it must not be kept across anything that adds or removes
// profiles.
PlayerConfig::Entry* PlayerConfig::Current() {
    const int index = CurrentProfileIndex();
    return index == 0 ? nullptr : &profiles_[size_t(index - 1)];
}

const PlayerConfig::Entry* PlayerConfig::Current() const {
    const int index = CurrentProfileIndex();
    return index == 0 ? nullptr : &profiles_[size_t(index - 1)];
}

std::optional<std::string> PlayerConfig::GetProfileProperty(const std::string& property_name) const {
    // Index 0, meaning no current profile, fails the range check there and gives nothing.
    return GetGlobalProfileProperty(CurrentProfileIndex(), property_name);
}

std::optional<std::string> PlayerConfig::GetGlobalProfileProperty(int profile_index, const std::string& property_name) const {
    if (profile_index < 1 || profile_index > PlayersProfilesCount()) return std::nullopt;
    const auto& properties = profiles_[size_t(profile_index - 1)].profile.properties;
    auto it = properties.find(property_name);
    if (it == properties.end()) return std::nullopt;
    return it->second;
}

void PlayerConfig::SetProfileProperty(const std::string& property_name, std::optional<std::string> value) {
    // Runs before the search for a current profile, so a bad text throws even when there is
    // nowhere to store it. A removal needs no check.
    if (value) RefuseNul(property_name, *value);
    Entry* entry = Current();
    if (!entry) return;
    auto& properties = entry->profile.properties;
    auto it = properties.find(property_name);
    if (value) {
        // Leaving here avoids a rewrite of the file and of the stored tokens when nothing changed.
        if (it != properties.end() && it->second == *value) return;
        properties[property_name] = std::move(*value);
    } else {
        if (it == properties.end()) return;
        properties.erase(it);
    }
    SaveCurrentPlayerProfile();
}

void PlayerConfig::DeleteProfileProperties(const std::string& property_name_prefix) {
    Entry* entry = Current();
    if (!entry) return;
    // An empty prefix matches every name and so clears all the properties of the profile.
    std::erase_if(entry->profile.properties,
                  [&](const auto& property) { return property.first.starts_with(property_name_prefix); });
}

// --- saving ---

std::vector<int> PlayerConfig::OwnFileNumbers() const {
    std::vector<int> files;
    for (int file = 1; file <= kMaxProfiles; ++file)
        if (!unreadable_file_[file]) files.push_back(file);
    return files;
}

// Answers false after logging when the file or a token can't be stored. The caller stops on that,
// because the profile may not be complete in its new place.
bool PlayerConfig::WriteProfile(int file_number, Entry& entry) {
    const std::string name = ProfileFileName(file_number);
    platform::Node root("Profile");
    root.SetAttribute("IsEnabled", "1");
    root.SetAttribute("Name", entry.profile.name);
    WriteProperties(*root.AddChild("Properties"), entry.profile.properties);
    try {
        platform::SaveXmlFile(fs_, name, root);
        // Recorded as soon as the file is saved, so even if a token fails below, the next single
        // save goes to the same file.
        entry.file = file_number;
        // The file first: should it fail, the tokens stored for this number still match it.
        for (auto token : kLoginTokenProperties) {
            std::string key = LoginTokenStorageKey(file_number, token);
            auto it = entry.profile.properties.find(std::string(token));
            // A token the profile lacks is removed, because the key may still hold the token of a
            // profile that used this file before.
            if (it != entry.profile.properties.end())
                secure_.Set(key, it->second);
            else
                secure_.Remove(key);
        }
    } catch (const std::exception& e) {
        Log("Can't save profile '", name, "': ", e.what());
        return false;
    }
    return true;
}

// The empty file is written before the tokens are dropped. If that write fails, the old profile
// stays on disk together with its tokens.
bool PlayerConfig::WriteFreeFile(int file_number) {
    const std::string name = ProfileFileName(file_number);
    platform::Node root("Profile");
    root.SetAttribute("IsEnabled", "0");
    try {
        platform::SaveXmlFile(fs_, name, root);
        for (auto token : kLoginTokenProperties) secure_.Remove(LoginTokenStorageKey(file_number, token));
    } catch (const std::exception& e) {
        Log("Can't save profile '", name, "': ", e.what());
        return false;
    }
    return true;
}

// Closes gaps from the front. With files 1 and 3 in use, the second profile is written to file 2
// and only then is file 3 freed. If the write to file 2 fails, the loop ends before it reaches
// file 3, whose copy survives.
void PlayerConfig::SavePlayersProfiles() {
    if (update_depth_ > 0) return;
    const auto files = OwnFileNumbers();
    for (size_t i = 0; i < files.size(); ++i) {
        bool written = i < profiles_.size() ? WriteProfile(files[i], profiles_[i]) : WriteFreeFile(files[i]);
        if (written) continue;
        // Going on could free the file that still holds a profile not yet written elsewhere.
        // A profile left behind whose file number an earlier one took over now has none, so that
        // saving it alone cannot overwrite the other.
        for (size_t j = i; j < profiles_.size(); ++j)
            if (std::find(files.begin(), files.begin() + i, profiles_[j].file) != files.begin() + i)
                profiles_[j].file = 0;
        return;
    }
}

void PlayerConfig::SaveCurrentPlayerProfile() {
    if (update_depth_ > 0) return;
    Entry* entry = Current();
    if (!entry) return;
    // A profile that already has a file goes back to it, even if its position in the list suggests
    // another, so a single save needs no other file changed.
    int file = entry->file;
    if (file == 0) {
        // Not on disk yet: the first file of ours that no profile lives in.
        for (int candidate : OwnFileNumbers()) {
            bool taken = std::any_of(profiles_.begin(), profiles_.end(), [&](const Entry& e) { return e.file == candidate; });
            if (!taken) {
                file = candidate;
                break;
            }
        }
    }
    // Still 0 when each usable file belongs to some profile. The change then stays in memory.
    if (file == 0) {
        Log("Can't save profile '", entry->profile.name, "': every profile file is in use");
        return;
    }
    WriteProfile(file, *entry);
}

void PlayerConfig::BeginProfileUpdate() { ++update_depth_; }

void PlayerConfig::EndProfileUpdate() {
    // An extra close does not push the depth below 0, which would upset later brackets, but it
    // still saves. While an outer bracket is open, the call below returns at once.
    if (update_depth_ > 0) --update_depth_;
    SaveCurrentPlayerProfile();
}

void PlayerConfig::LoadDefaultPlayerState() {
    // Files that failed to load are not ours to replace; every other file is rewritten.
    profiles_.clear();
    profiles_.push_back({default_profile_, 0});
    // Set directly in the map, so the profile is not saved alone before the full save below, which
    // also frees the remaining usable files and removes their tokens.
    profiles_.front().profile.properties[kIsDefaultProfileProperty] = "true";
    SetCurrentProfileIndex(1);
    SavePlayersProfiles();
    if (reload_all) reload_all();
}

void PlayerConfig::LoadDefaultGameState() {
    // Replaces the whole map, so properties without a shipped default vanish, possibly the current
    // profile's number too. LoadDefaultPlayerState then stores that number again.
    game_properties_ = default_game_properties_;
    WriteSystemProperties();
    LoadDefaultPlayerState();
}

}  // namespace vellory
