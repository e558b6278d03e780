// core/settings/localization.h: the locale, the table of localized strings, and the locale switch while
// the program runs. Lua side: core/lua_bindings.cpp. Texts used as formats go through
// core/helpers/text_format.h.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace vellory {
namespace platform { class FileSystem; }

// What localization calls in parts that are built elsewhere. Every default does the least:
// nothing is mounted, no screen is current, the confirmation never comes.
struct LocalizationHooks {
    // Shell::AddResolutionSearchPathes.
    std::function<void(const std::string& prefix)> AddResolutionSearchPathes;
    // Stores the chosen locale in the profile property "Language".
    std::function<void(const std::string& locale)> StoreLanguage;
    // ShowInfoChangeLanguageWindow (on_ok) of the `ui_windows` script: its one argument is the OK
    // handler, called when the player agrees; the locale stays with the caller.
    std::function<void(std::function<void()> on_ok)> ShowInfoChangeLanguageWindow;

    std::function<bool()> IsLobbyMounted;
    std::function<bool()> IsSlotMounted;
    std::function<void()> UnmountLobby;
    std::function<void()> UnmountCurrentSlot;
    std::function<void()> UnmountBuyChipsWindow;
    // Reads "game.xml" again with its screen declarations (Shell::LoadGameScreens).
    std::function<void()> LoadGameScreens;
    std::function<void()> MountCurrentSlot;
    // Mounts the lobby pack and calls on_done once it is mounted.
    std::function<void(std::function<void()> on_done)> MountLobby;

    std::function<std::string()> CurrentScreenName;
    std::function<void(const std::string& name)> SetCurrentScreen;
    // Application data IS_BATTLE_ACTIVE.
    std::function<bool()> IsBattleActive;
    // VornConnectionPopStoredMessages(AUTH_MESSAGE).
    std::function<void()> PopStoredMessagesAfterAuth;
    // VornConnectionReconnect.
    std::function<void()> Reconnect;

    // Application data OS_TYPE, and the environment (std::getenv by default).
    std::function<std::string()> OsType;
    std::function<std::optional<std::string>(const std::string& name)> GetEnv;
};

class Localization {
public:
    static constexpr std::array<const char*, 7> AVAILABLE_LOCALIZATIONS = {
        "en-US", "ru-RU", "de-DE", "es-ES", "fr-FR", "it-IT", "tr-TR"};
    static constexpr const char* LOCALIZATION_PATH_FORMAT = "locales/%s";

    Localization(platform::FileSystem& fs, LocalizationHooks hooks);

    // The calls into later parts; the connection module fills its own at its start.
    LocalizationHooks& hooks() { return hooks_; }

    // LoadLocalization: picks the locale (an exact code, else the first code that begins with
    // `language`, else "en-US"; absent means "en-US"), adds its folder and resolution folders to
    // the search paths, empties the table, loads "strings", stores the locale in the profile.
    // Raises what LoadLocalizationResource raises; the locale is current by then.
    void LoadLocalization(const std::optional<std::string>& language);

    // The text of `key`, or `key` itself when no file defined it.
    std::string GetLocalizedString(const std::string& key) const;
    // "" before the first LoadLocalization.
    const std::string& GetCurrentLocale() const { return locale_; }
    // The language-button position: de-DE 1, en-US 2, es-ES 3, fr-FR 4, it-IT 5, ru-RU 6, tr-TR 7;
    // 0 before the first load.
    int GetCurrentLocaleIndex() const;

    // Adds a string file's entries: by name ("data/strings/<name>.xml", the current locale's
    // folder first, then the search paths) or, with is_full_path, the file itself. A repeated key
    // is logged "WARNING: Localization file has duplicate entry for key '%s'" and the later text
    // wins. Throws Error "Localization strings file has no root tag 'strings'", and the file
    // system's error for a missing file; nothing of a failing file is applied.
    void LoadLocalizationResource(const std::string& resource_name, bool is_full_path);
    // Removes every key that the named file lists, whatever text the table holds for it.
    // Same errors as loading.
    void UnloadLocalizationResource(const std::string& resource_name);

    // Adds "<mount_point>/locales/<locale>" to the search paths and returns it.
    std::string LoadPackLocalization(const std::string& mount_point);

    // Asks the player through ShowInfoChangeLanguageWindow; on confirmation, ChangeLocale.
    void OnChangeLocalizationRequest(const std::string& new_localization);
    // The switch itself: unmount packs, rebuild the search paths, load the locale, read
    // "game.xml" again, mount the slot again, then reload "main_menu" or reconnect (after the
    // lobby is mounted again when it was mounted).
    void ChangeLocale(const std::string& new_localization);

    std::size_t StringCount() const { return strings_.size(); }

private:
    std::string ReadStrings(const std::string& resource_name, bool is_full_path) const;
    void ContinueAfterSwitch();

    platform::FileSystem& fs_;
    LocalizationHooks hooks_;
    std::string locale_;
    std::map<std::string, std::string> strings_;
};

}  // namespace vellory
