// core/shell/activation.cpp: pause, activation, window events and native notifications.
#include "core/shell/activation.h"

#include <charconv>

#include "core/settings/application_data.h"
#include "core/settings/localization.h"
#include "core/settings/player_config.h"
#include "core/screen/screen.h"
#include "core/screen/screen_start.h"
#include "core/shell/shell.h"
#include "core/helpers/url_helpers.h"
#include "core/helpers/utilities.h"
#include "platform/host.h"
#include "platform/log.h"
#include "platform/native/local_notifications.h"
#include "script/engine.h"

namespace vellory {

// Turns events from the system into changes of the running game: loss and return of focus, window
// changes, alert buttons, opened URLs and a bonus click. Deactivation and activation form a
// counted pair: the first pauses sounds, timers and scripts, and the last matching one resumes
// them, renews the login reminders and counts the activation in the profile. Both can run scripts
// that replace the game, so they compare the shell's game generation before writing to it. Hooks
// are optional and tested before each call. A Facebook token in a URL is accepted only after
// AwaitFacebookUrlToken has registered a receiver.
const LoginReminder LOGIN_REMINDERS[5] = {
    {"LOCAL_NOTIFICATION_ALERT.NO_LOGIN_3_DAYS", 259200, false},
    {"LOCAL_NOTIFICATION_ALERT.NO_LOGIN_7_DAYS", 604800, false},
    {"LOCAL_NOTIFICATION_ALERT.NO_LOGIN_14_DAYS", 1209600, false},
    {"LOCAL_NOTIFICATION_ALERT.NO_LOGIN_21_DAYS", 1814400, false},
    {"LOCAL_NOTIFICATION_ALERT.NO_LOGIN_MORE_DAYS", 2419200, true},
};

namespace {

constexpr const char* kRendererPattern = "*Render* WindowRenderer";
constexpr const char* kRendererConfig = "config.xml";

// Gives the text behind the prefix, or an empty text when the prefix is missing, so a caller can't
// tell that from a message with nothing after it.
std::string After(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : std::string();
}

// The whole text must be one number: "12" and "-3" pass, while an empty text, " 1", "+1", "12a"
// and values beyond an int give nothing.
std::optional<int> ParseInt(std::string_view text) {
    int value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

Activation::Activation(platform::Host& host, script::Engine& engine, Shell& shell, PlayerConfig& config,
                       ApplicationData& app_data, Localization& localization)
    : host_(host), engine_(engine), shell_(shell), config_(config), app_data_(app_data), localization_(localization) {}

bool Activation::IsGamePaused() const { return shell_.IsGamePaused(); }

// Does nothing without a game or a screen, and skips a timer the screen doesn't have, so pause and
// resume can call it in any state.
void Activation::StopScreenTimers(bool stop) {
    if (!shell_.HasGame() || !shell_.game().current_screen) return;
    for (const char* name : {"screen", "default"}) {
        TimerPtr timer = shell_.game().current_screen->FindTimer(name);
        if (!timer) continue;
        if (stop)
            timer->Stop();
        else
            timer->Start();
    }
}

// The in-game bar's own pause menu marks the screen table; a game it paused is not paused twice.
bool Activation::ScreenMarkedManuallyPaused() {
    // Needs a current screen, which PauseGame checks first. An opaque screen value can't be
    // indexed from here, so a small script function reads the field, using rawget so that no
    // metamethod of the screen runs.
    script::Value screen = DefaultScreenValue(engine_, *shell_.game().current_screen);
    if (screen.IsTable()) return screen["game_manually_paused"].Truthy();
    if (screen.kind() != script::Value::Kind::Opaque) return false;
    const script::FunctionRef& raw =
        engine_.SharedFunction("activation.manually_paused", "return function(t) return rawget(t, 'game_manually_paused') end");
    script::Values out = engine_.Call(raw, {screen});
    return !out.empty() && out[0].Truthy();
}

// Timers stop before the script opens its pause menu. The paused flag is set last and even without
// a game or a screen.
void Activation::PauseGame(bool dont_pause_music) {
    if (hooks_.PauseSounds) hooks_.PauseSounds(dont_pause_music, false);
    if (shell_.HasGame() && shell_.game().current_screen) {
        StopScreenTimers(true);
        ScreenScript* in_game_ui = shell_.game().scripts ? shell_.game().scripts->Find("in_game_ui") : nullptr;
        if (in_game_ui && in_game_ui->Has("ProcessPauseClick") && !ScreenMarkedManuallyPaused())
            in_game_ui->Call("ProcessPauseClick");
    }
    shell_.SetGamePaused(true);
}

void Activation::ResumeGame() {
    if (hooks_.ResumeSounds) hooks_.ResumeSounds();
    StopScreenTimers(false);
    shell_.SetGamePaused(false);
}

bool Activation::IsIos() const {
    // A missing or non-text system name counts as not iOS.
    script::Value os = app_data_.Get(OS_TYPE);
    return os.IsText() && os.AsText() == "iOS";
}

void Activation::SetBadgeOnIos() {
    if (IsIos()) host_.properties().Set("ApplicationIconBadgeNumber", "0");
}

void Activation::SetFullScreenWindowMinimized(bool minimized) {
    // Only the text "1" means full screen; when the property is absent the window is left alone.
    if (config_.GetGameProperty("Fullscreen") != "1") return;
    if (minimized)
        host_.window().Minimize();
    else
        host_.window().Restore();
}

// Absent and malformed values both read as 0, so a counter starts from there without being created
// first.
int Activation::ProfileNumber(const std::string& property) const {
    auto text = config_.GetProfileProperty(property);
    if (!text) return 0;
    return ParseInt(*text).value_or(0);
}

void Activation::OnApplicationDeactivate() {
    if (!shell_.HasGame()) return;
    Game& game = shell_.game();
    // Counted even while already inactive, so that two deactivations need two activations. From 0,
    // the first gives 1 and pauses, and the second gives 2 and returns below. The first activation
    // then gives 1 and waits, and the second gives 0 and resumes.
    game.application_deactivated = game.application_deactivated.value_or(0) + 1;
    if (!game.application_active) return;
    SetBadgeOnIos();
    Log("!!!deactivate");
    // Remembered before the first call that can run scripts, so a reload in any of the calls below
    // is noticed.
    const int generation = shell_.game_generation();
    if (hooks_.PauseSounds) hooks_.PauseSounds(false, true);
    SetFullScreenWindowMinimized(true);
    PauseGame(false);
    if (hooks_.VornConnectionOnDeactivate) hooks_.VornConnectionOnDeactivate();
    // Scripts ran above; one that reloaded the shell left another game, which keeps its own state.
    if (shell_.game_generation() != generation) return;
    game.application_active = false;
}

void Activation::OnApplicationActivate() {
    if (!shell_.HasGame()) return;
    Game& game = shell_.game();
    // With no count yet, 1 is assumed, so a first activation reaches 0 and goes on. The lower
    // bound keeps surplus activations from going negative, which would make a later deactivation
    // count wrongly.
    game.application_deactivated = std::max(0, game.application_deactivated.value_or(1) - 1);
    if (*game.application_deactivated != 0 || game.application_active) return;
    ScheduleLoginReminders();
    SetBadgeOnIos();
    Log("!!!activate");
    const int generation = shell_.game_generation();
    SetFullScreenWindowMinimized(false);
    ScreenScript* windows = game.scripts ? game.scripts->Find("ui_windows") : nullptr;
    const bool dialog_keeps_pause =
        windows && windows->Has("IsWindowPausedGame") && windows->Call("IsWindowPausedGame").Truthy();
    // If a dialog was what paused the game, sounds and timers stay stopped, but the activation is
    // still completed and counted below.
    if (!dialog_keeps_pause) ResumeGame();
    if (hooks_.VornConnectionOnActivate) hooks_.VornConnectionOnActivate();
    if (hooks_.SocialOnActivate) hooks_.SocialOnActivate();
    // Scripts ran above; one that reloaded the shell left another game, which keeps its own state.
    if (shell_.game_generation() != generation) return;
    game.main_timer->Update();
    // Reached once per completed activation, not for each event. With no earlier count, the stored
    // text becomes "1".
    config_.SetProfileProperty("ApplicationActivationsCount", std::to_string(ProfileNumber("ApplicationActivationsCount") + 1));
    game.application_active = true;
}

void Activation::ScheduleLoginReminders() {
    auto& native = host_.native();
    // The old group goes first, or each activation would add five more reminders. Scheduling
    // afresh makes the delays run from the latest activation.
    native.PostNativeCommand("LocalNotifications RemoveAll|Login");
    for (const LoginReminder& row : LOGIN_REMINDERS) {
        // Translations may hold "|": escaped, a text stays one field of the command.
        const std::string text = platform::native::EscapeCommandField(localization_.GetLocalizedString(row.text_key));
        // The delays are in seconds: 259200 is 3 times 86400, so three days. The weekly row
        // becomes a periodic command with "week" and 2419200, which is 28 days, ahead of the
        // delay-only form used by the others.
        if (row.weekly)
            native.PostNativeCommand("LocalNotifications SchedulePeriodic|Login|" + text + "|week|" +
                                     std::to_string(row.delay));
        else
            native.PostNativeCommand("LocalNotifications Schedule|Login|" + text + "|" + std::to_string(row.delay));
    }
}

void Activation::OnWindowChangedHandle(const std::optional<std::int64_t>& handle) {
    Log("OnWindowChangedHandle ", handle ? std::to_string(*handle) : std::string("nil"));
    Log("Stop subsystems '", kRendererPattern, "'");
    // Stops in every case, and starts again only for a handle that is present and not 0. A window
    // that is gone therefore leaves the renderer stopped.
    host_.renderer().Stop();
    if (handle && *handle != 0) {
        Log("Start subsystems '", kRendererPattern, "' from '", kRendererConfig, "'");
        host_.renderer().Start(kRendererConfig);
    }
}

void Activation::OnWindowShown() {
    Log("OnWindowShown");
    if (IsIos()) return;
    // Stopped first so that a renderer still running is not started a second time. On iOS, showing
    // and hiding the window leave it untouched.
    host_.renderer().Stop();
    host_.renderer().Start(kRendererConfig);
}

void Activation::OnWindowHidden() {
    Log("OnWindowHidden");
    if (IsIos()) return;
    host_.renderer().Stop();
}

void Activation::OnSystemAlertButtonClicked(const std::string& text) {
    const std::string rest = After(text, "SystemAlertButtonClicked ");
    LogDebug("system alert button clicked '", rest, "'");
    const std::vector<std::string> parts = SplitString(rest, " ");
    if (parts.empty() || parts[0] != "RateApplication") return;
    // "SystemAlertButtonClicked RateApplication 1" gives index 1. A missing or malformed number
    // gives nothing, which equals neither 1 nor 0 and ends in the log line.
    const std::optional<int> index = parts.size() > 1 ? ParseInt(parts[1]) : std::nullopt;
    if (index == 1) {
        config_.SetProfileProperty("ApplicationRated", host_.properties().Get("ApplicationVersion").value_or(""));
        OpenRatingPage();
    } else if (index == 0) {
        // Four more than the present count: after 7 activations the stored text is "11".
        config_.SetProfileProperty("ApplicationRateAfterActivations",
                                   std::to_string(ProfileNumber("ApplicationActivationsCount") + 4));
    } else {
        Log("Unknown button index received from rate alert");
    }
}

void Activation::OpenRatingPage() {
    script::Value os_value = app_data_.Get(OS_TYPE);
    const std::string os = os_value.IsText() ? os_value.AsText() : std::string();
    if (os == "iOS") {
        const std::string os_version = host_.properties().Get("OSVersion").value_or("");
        // Only the part before the first dot is parsed: "10.2" gives 10, and a version without a
        // dot is taken whole. A missing or odd version gives 0 and so the older form of the
        // address.
        const int major = ParseInt(std::string_view(os_version).substr(0, os_version.find('.'))).value_or(0);
        const std::string edition = shell_.device().GetPlatform() == "pad" ? RATE_PAD_EDITION_ID : RATE_PHONE_EDITION_ID;
        if (major > 6)
            host_.OpenUrl(std::string("itms-apps://") + RATE_STORE_HOST + "/app/id" + edition);
        else
            host_.OpenUrl(std::string("itms-apps://") + RATE_STORE_HOST +
                          "/WebObjects/MZStore.woa/wa/viewContentsUserReviews?type=Purple+Software&id=" + edition);
    } else if (os == "Android") {
        const std::string store = hooks_.GetStoreName ? hooks_.GetStoreName() : std::string();
        // Without the hook the store name is empty, and like any name but "AmazonStore" it leads
        // to the market address. Systems other than iOS and Android open nothing.
        host_.OpenUrl((store == "AmazonStore" ? std::string("amzn://apps/android?p=") : std::string("market://details?id=")) +
                      RATE_PACKAGE_ID);
    }
}

void Activation::OnOpenUrl(const std::string& text) {
    for (const char* scheme : REFERRER_SCHEMES) {
        const std::size_t at = text.find(std::string(scheme) + "://");
        // Keeps the text from the scheme to the end. The loop goes on after a match, so with
        // several schemes present the later one in the list is what remains.
        if (at != std::string::npos) config_.SetProfileProperty("ADXReferrer", text.substr(at));
    }
    if (text.compare(0, std::string_view("ApplicationOpenURL fb").size(), "ApplicationOpenURL fb") != 0) return;
    // Anyone can open the application with a URL: a token is the player's only when this
    // client's own Facebook login is waiting for it.
    if (!facebook_waiter_) {
        // The message leaves out the URL, since it would put the token in the log.
        if (text.find("access_token=") != std::string::npos)
            Log("ApplicationOpenURL: a Facebook token that no login waits for, ignored");
        return;
    }
    const auto network = config_.GetProfileProperty("LastLoggedInNetwork");
    // Another network, or a URL without a token, leaves the receiver registered, so a later URL
    // can still complete the login.
    if (network && *network != "facebook") return;
    const std::optional<std::string> token = GetRequestParam(text, "access_token");
    if (!token) return;
    config_.SetProfileProperty("LastLoggedInNetwork", "facebook");
    config_.SetProfileProperty("FacebookLoginToken", *token);
    // Taken out and cleared before the call, so one token is delivered once and the receiver may
    // register a new one from inside its call. The explicit reset is needed because a moved-from
    // function has no specified state.
    auto waiter = std::move(facebook_waiter_);
    facebook_waiter_ = nullptr;
    waiter(*token);
}

void Activation::AwaitFacebookUrlToken(std::function<void(const std::string& token)> on_token) {
    // A second registration replaces the first without calling it, and an empty function ends the
    // wait.
    facebook_waiter_ = std::move(on_token);
}

void Activation::OnGooglePlusClickedClicked(const std::string&) {
    if (!hooks_.GetLobbyBonuses || !hooks_.VornConnectionSendMessage) return;
    for (const LobbyBonusView& bonus : hooks_.GetLobbyBonuses()) {
        // Takes the first bonus of type 3 that has not expired and returns after one message, so a
        // click sends at most one request. Without a match nothing is sent.
        if (bonus.type != 3 || bonus.expired) continue;
        nlohmann::ordered_json request;
        request["event"] = "bonus.collect";
        request["type"] = 3;
        request["isCollect"] = true;
        hooks_.VornConnectionSendMessage(1, std::move(request));
        return;
    }
}

}  // namespace vellory
