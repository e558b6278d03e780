// core/shell/activation.h: pause and resume of the game, the application's activation and deactivation,
// the login reminders, the window events and the native notifications of the shell. Lua side:
// core/lua_bindings.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vellory {
namespace platform { class Host; }
namespace script { class Engine; }
class Shell;
class PlayerConfig;
class ApplicationData;
class Localization;

// Deployment settings of the rating links and the attribution service's referrer.
inline constexpr const char* RATE_STORE_HOST = "store.vellory.invalid";
inline constexpr const char* RATE_PHONE_EDITION_ID = "100000001";
inline constexpr const char* RATE_PAD_EDITION_ID = "100000002";
inline constexpr const char* RATE_PACKAGE_ID = "com.quenvar.vellory";
inline constexpr const char* REFERRER_SCHEMES[] = {"velloryadx", "velloryattr"};

// One row of the login reminders: a localized text key, the first delay, weekly or once.
struct LoginReminder {
    const char* text_key;
    std::int64_t delay;
    bool weekly;
};
extern const LoginReminder LOGIN_REMINDERS[5];

// A lobby bonus as the recommendation-bonus click sees it.
struct LobbyBonusView {
    std::int64_t type = 0;
    bool expired = false;
};

// What activation reaches in later subsystems. Each empty entry does nothing (a getter answers
// nothing); the sound, the connection, the social manager and the store fill theirs.
struct ActivationHooks {
    // PauseSounds (dont_pause_music, force_pause) and ResumeSounds of the sound subsystem.
    std::function<void(bool dont_pause_music, bool force_pause)> PauseSounds;
    std::function<void()> ResumeSounds;
    // VornConnectionOnActivate / VornConnectionOnDeactivate.
    std::function<void()> VornConnectionOnActivate;
    std::function<void()> VornConnectionOnDeactivate;
    // The social manager's OnActivate.
    std::function<void()> SocialOnActivate;
    // The store in use ("AmazonStore", ...).
    std::function<std::string()> GetStoreName;
    // GetLobbyBonuses, in order, and VornConnectionSendMessage.
    std::function<std::vector<LobbyBonusView>()> GetLobbyBonuses;
    std::function<void(int plugin, nlohmann::ordered_json request)> VornConnectionSendMessage;
};

class Activation {
public:
    Activation(platform::Host& host, script::Engine& engine, Shell& shell, PlayerConfig& config,
               ApplicationData& app_data, Localization& localization);

    ActivationHooks& hooks() { return hooks_; }

    // PauseGame: sounds (the music too unless `dont_pause_music`) and the current screen's timers
    // "screen" and "default"; "ui" runs on. The window is left alone (only deactivation
    // minimises). Pauses do not nest: one ResumeGame resumes any number of pauses.
    void PauseGame(bool dont_pause_music);
    void ResumeGame();
    bool IsGamePaused() const;

    // Only the passage from active to inactive runs the deactivation steps, and only the
    // passage back (as many activations as deactivations) runs the activation steps.
    void OnApplicationActivate();
    void OnApplicationDeactivate();

    // Stop and restart the window renderer (from "config.xml"); on "iOS" the system does it.
    void OnWindowChangedHandle(const std::optional<std::int64_t>& handle);
    void OnWindowShown();
    void OnWindowHidden();

    // Native notifications; each gets the whole text. (The advertising id and the services status
    // are stored by the shell's own handlers.)
    void OnSystemAlertButtonClicked(const std::string& text);
    // A Facebook token in the URL is taken only while AwaitFacebookUrlToken waits; any other is
    // ignored, and the URL never reaches the log.
    void OnOpenUrl(const std::string& text);
    void OnGooglePlusClickedClicked(const std::string& text);

    // For the Facebook login of this client that waits for the token of an opening URL: the next
    // such token is stored as the login ("LastLoggedInNetwork", protected "FacebookLoginToken")
    // and handed to `on_token`, once; a later call replaces the waiter. Not for scripts.
    void AwaitFacebookUrlToken(std::function<void(const std::string& token)> on_token);
    void CancelFacebookUrlToken() { facebook_waiter_ = nullptr; }
    bool IsFacebookUrlTokenAwaited() const { return static_cast<bool>(facebook_waiter_); }

private:
    void StopScreenTimers(bool stop);
    bool IsIos() const;
    void SetBadgeOnIos();
    void SetFullScreenWindowMinimized(bool minimized);
    void ScheduleLoginReminders();
    void OpenRatingPage();
    int ProfileNumber(const std::string& property) const;
    bool ScreenMarkedManuallyPaused();

    platform::Host& host_;
    script::Engine& engine_;
    Shell& shell_;
    PlayerConfig& config_;
    ApplicationData& app_data_;
    Localization& localization_;
    ActivationHooks hooks_;
    std::function<void(const std::string& token)> facebook_waiter_;
};

}  // namespace vellory
