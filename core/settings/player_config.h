// core/settings/player_config.h: game properties (application-wide settings) and up to six player
// profiles, both kept as XML files in "/profile". Lua side: core/lua_bindings.cpp.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellory {

namespace platform {
class FileSystem;
class SecureStorage;
}  // namespace platform

// One profile: its name and its properties, all texts.
struct PlayerProfile {
    std::string name;
    std::map<std::string, std::string> properties;
};

// The property-key constants as scripts see them: {constant name, key}.
struct PropertyKeyConstant {
    const char* constant;
    const char* key;
};
extern const std::array<PropertyKeyConstant, 22> kPropertyKeyConstants;

// "FacebookLoginToken", "VkLoginToken" and "QuenvarLoginToken": held in secure storage, never in
// a profile file, never in the log.
bool IsLoginTokenProperty(std::string_view property_name);
// Names of device ids ("UUID", "DeviceId", "AdvertisingId", ...): they identify the player's device.
bool IsDeviceIdProperty(std::string_view property_name);
// What content packs may neither read nor write: the login tokens and the device ids.
bool IsSecretProfileProperty(std::string_view property_name);

// The secure-storage key of a login token of the profile stored in file `file_number` (1 to 6).
std::string LoginTokenStorageKey(int file_number, std::string_view property_name);

// Design note. Profiles are numbered 1..n in the order of their files, but a profile also
// remembers the file it lives in: after a gap (files 01 and 03 in use) the profile of file 03 is
// profile 2 yet stays in file 03 until a save of all profiles moves it to 02, so saving just that
// profile never leaves the same player in two files. A file that exists but cannot be read is
// marked as not ours: no save writes it, nothing renumbers into it, and the profiles it would have
// held are simply absent until someone repairs it. Every file is written by the safe save; a write
// that fails is logged, leaves the previous file whole, and keeps the change in memory so the next
// save retries.
// While a file is unreadable, "CurrentPlayerProfile" counts it as the place it held, so the
// stored number keeps naming the same player whether the file broke before or after it was
// written; without unreadable files that is the plain profile number. A file of another shape
// than the documented one is unreadable too. A system-properties file that cannot be read is
// renamed aside before anything is written in its place.
// Names and values holding a NUL byte are refused when set: the file would keep them cut.
class PlayerConfig {
public:
    static constexpr int kMaxProfiles = 6;

    PlayerConfig(platform::FileSystem& fs, platform::SecureStorage& secure_storage);

    // The shell's full reload; LoadDefaultPlayerState calls it last. Empty: no reload.
    std::function<void()> reload_all;

    // --- game properties ---
    std::optional<std::string> GetGameProperty(const std::string& property_name) const;
    // Rewrites "/profile/system_properties.xml" at once.
    // Throws Error for a name or value holding a NUL byte.
    void SetGameProperty(const std::string& property_name, std::string value);
    std::optional<std::string> GetDefaultGameProperty(const std::string& property_name) const;

    // --- profiles ---
    // Loads the game properties (over those held so far), the default game properties, the
    // default profile and the profiles. A malformed file is logged and skipped: a bad
    // system-properties file gives the shipped defaults, a bad profile file is left untouched on
    // disk for good, and the rest still load.
    void LoadPlayersProfiles();
    int PlayersProfilesCount() const;
    // The number in "CurrentPlayerProfile"; 0 when there is no profile. While profiles exist, a
    // value that is absent or names no profile (not a number, 0, beyond the last) means profile 1:
    // reads and writes then go to profile 1, and the stored value is left as it is. A value that
    // names the place of an unreadable file gives 0: no profile is current (reads answer none,
    // writes do nothing) rather than another player's, until the file is repaired or a profile
    // is chosen.
    int CurrentProfileIndex() const;
    // Logs "Can't set current profile to index N" beyond the last profile and changes nothing.
    void SetCurrentProfileIndex(int index);
    // Logs "Can't get profile with index N" and answers "" for a number that names no profile.
    std::string ProfileName(int index) const;
    // A copy of the default profile named `name`, made current; saves all profiles. Refused
    // (logged, nothing changed) when every profile file is taken: six profiles, fewer when some
    // file failed to load.
    void AddPlayerProfile(const std::string& name);
    // Removes profile `index`, keeps the same player current where possible, saves all profiles.
    void DeleteProfile(int index);
    std::optional<std::string> GetProfileProperty(const std::string& property_name) const;
    std::optional<std::string> GetGlobalProfileProperty(int profile_index, const std::string& property_name) const;
    // Stores the value, or removes the property for none; saves the current profile unless the
    // text is unchanged or a bracket is open. Nothing without a profile. Throws Error for a name or
    // value holding a NUL byte.
    void SetProfileProperty(const std::string& property_name, std::optional<std::string> value);
    // In memory only; the next save of the profile writes it.
    void DeleteProfileProperties(const std::string& property_name_prefix);
    // Unless a bracket is open: every profile file that is ours, profiles in order, the rest free.
    // Stops at the first failed write, so a profile is never freed before it was written elsewhere.
    void SavePlayersProfiles();
    // Unless a bracket is open: the current profile to its file.
    void SaveCurrentPlayerProfile();
    // Brackets nest; the close of the outermost one saves the current profile.
    void BeginProfileUpdate();
    void EndProfileUpdate();
    // One default profile, current, "IsDefaultProfile" "true", all profiles saved, then reload_all.
    void LoadDefaultPlayerState();
    // The shipped default game properties, written, then LoadDefaultPlayerState.
    void LoadDefaultGameState();

private:
    struct Entry {
        PlayerProfile profile;
        int file = 0;   // file number it lives in; 0 while not yet written
    };

    std::optional<std::map<std::string, std::string>> ReadSystemProperties(const std::string& name) const;
    void ReadDefaultProfile();
    std::optional<Entry> ReadProfileFile(int file_number);
    void WriteSystemProperties();
    bool WriteProfile(int file_number, Entry& entry);
    bool WriteFreeFile(int file_number);
    std::vector<int> OwnFileNumbers() const;
    // The files that "CurrentPlayerProfile" counts, in order: those of the profiles (as the next
    // save of all places them) and the unreadable ones.
    std::vector<int> CountedFiles() const;
    void StoreCurrentIndex(int index, bool only_if_changed = false);
    void KeepBrokenSystemPropertiesAside();
    Entry* Current();
    const Entry* Current() const;

    platform::FileSystem& fs_;
    platform::SecureStorage& secure_;
    std::map<std::string, std::string> game_properties_;
    std::map<std::string, std::string> default_game_properties_;
    PlayerProfile default_profile_;
    std::vector<Entry> profiles_;
    std::array<bool, kMaxProfiles + 1> unreadable_file_{};   // by file number; [0] unused
    int update_depth_ = 0;
    bool system_file_blocked_ = false;   // unreadable and could not be moved aside: never written
};

}  // namespace vellory
