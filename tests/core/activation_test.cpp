// tests/core/activation_test.cpp: pause and resume, activation and deactivation, the login
// reminders, the window events and the native notifications, on the manual clock with a current
// screen whose `ui_windows` and `in_game_ui` are recording fakes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/shell/activation.h"
#include "core/screen/screen.h"
#include "tests/support/core_world.h"

namespace vellory {
namespace {

using script::Value;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// `ui_windows` whose top window pauses the game or not, and `in_game_ui` counting pause clicks.
class FakeScript final : public NativeScript {
public:
    FakeScript(bool& window_paused, int& pause_clicks) : window_paused_(window_paused), pause_clicks_(pause_clicks) {}
    void DeclareOperations(Operations& ops) override {
        ops.Add("IsWindowPausedGame", [this](const script::Values&) {
            if (on_asked) on_asked();
            return Value(window_paused_);
        });
        ops.Add("ProcessPauseClick", [this](const script::Values&) {
            ++pause_clicks_;
            return Value();
        });
    }

    std::function<void()> on_asked;

private:
    bool& window_paused_;
    int& pause_clicks_;
};

class ActivationTest : public testing::CoreWorld {
protected:
    void Start(const std::string& os = "Linux", std::vector<std::pair<std::string, std::string>> properties = {},
               double dpi = 96) {
        auto options = HostOptions();
        options.dpi_x = options.dpi_y = dpi;
        options.properties = {{"Operating System", os}};
        for (auto& p : properties) options.properties.push_back(std::move(p));
        ShellHooks hooks;
        hooks.HasCurrentScreen = [this] { return game().current_screen != nullptr; };
        hooks.EvalAnimationScreenState = [] {};
        hooks.SwitchScreen = [](const ScreenRequest&) {};
        Build(options, hooks);
        ActivationHooks& h = activation().hooks();
        h.PauseSounds = [this](bool dont_pause_music, bool force) {
            sounds.push_back(std::string("pause") + (dont_pause_music ? " keep-music" : "") + (force ? " force" : ""));
        };
        h.ResumeSounds = [this] { sounds.push_back("resume"); };
        h.VornConnectionOnActivate = [this] { connection.push_back("activate"); };
        h.VornConnectionOnDeactivate = [this] { connection.push_back("deactivate"); };
        app->shell().Main();
        SetScreen();
        host->native().ClearReceivedCommands();
        sounds.clear();
        connection.clear();
    }
    void SetScreen() {
        auto screen = std::make_shared<AnimationScreen>(engine);
        screen->name = "lobby";
        for (const char* name : {"screen", "default", "ui"}) screen->timers[name] = Timer::Create(host->clock(), false, true);
        game().current_screen = screen;
        game().scripts = std::make_shared<ScriptTable>(engine);
        for (const char* id : {"ui_windows", "in_game_ui"}) {
            auto fake = std::make_shared<FakeScript>(window_paused, pause_clicks);
            if (std::string(id) == "ui_windows") windows = fake;
            game().scripts->Add(std::make_shared<ScreenScript>(engine, id, fake));
        }
    }
    Activation& activation() { return app->activation(); }
    Game& game() { return app->shell().game(); }
    bool TimerRuns(const char* name) { return game().current_screen->FindTimer(name)->IsStarted(); }
    std::string Profile(const std::string& key) { return app->config().GetProfileProperty(key).value_or("<none>"); }

    bool window_paused = false;
    int pause_clicks = 0;
    std::shared_ptr<FakeScript> windows;   // kept: a reload drops the screen's scripts under their call
    std::vector<std::string> sounds;
    std::vector<std::string> connection;
};

// A pause stops "screen" and "default" but not "ui", leaves a full-screen window alone and does
// not nest: one ResumeGame after two pauses resumes everything.
TEST_F(ActivationTest, PauseStopsGameTimersOnlyAndDoesNotNest) {
    Start();
    app->config().SetGameProperty("Fullscreen", "1");
    activation().PauseGame(true);
    EXPECT_EQ(pause_clicks, 1) << "the in-game bar hears of a pause it did not make";
    activation().PauseGame(false);
    EXPECT_TRUE(activation().IsGamePaused());
    EXPECT_FALSE(TimerRuns("screen"));
    EXPECT_FALSE(TimerRuns("default"));
    EXPECT_TRUE(TimerRuns("ui"));
    EXPECT_FALSE(host->window().IsMinimized()) << "a pausing dialog must not minimise the game";

    activation().ResumeGame();
    EXPECT_FALSE(activation().IsGamePaused());
    EXPECT_TRUE(TimerRuns("screen"));
    EXPECT_TRUE(TimerRuns("default"));
    EXPECT_THAT(sounds, ElementsAre("pause keep-music", "pause", "resume"));

    // The in-game bar's own pause menu marked the screen: it is not asked again.
    const int clicks = pause_clicks;
    engine.RunString("game.current_screen.game_manually_paused = true", "=test");
    activation().PauseGame(false);
    EXPECT_EQ(pause_clicks, clicks);
}

// Only the passage from active to inactive deactivates, and only as many activations as
// deactivations activate again; an activation while active changes nothing, not the count.
TEST_F(ActivationTest, PauseAndStopNeedResumeAndStart) {
    Start();
    EXPECT_EQ(Profile("ApplicationActivationsCount"), "1");
    activation().OnApplicationActivate();
    EXPECT_EQ(Profile("ApplicationActivationsCount"), "1");
    EXPECT_TRUE(host->native().ReceivedCommands().empty());

    app->config().SetGameProperty("Fullscreen", "1");
    activation().OnApplicationDeactivate();   // pause
    activation().OnApplicationDeactivate();   // stop
    EXPECT_FALSE(game().application_active);
    EXPECT_TRUE(host->window().IsMinimized());
    EXPECT_THAT(connection, ElementsAre("deactivate"));
    EXPECT_THAT(sounds, ElementsAre("pause force", "pause"));
    EXPECT_FALSE(TimerRuns("default"));

    activation().OnApplicationActivate();     // resume
    EXPECT_FALSE(game().application_active);
    EXPECT_TRUE(activation().IsGamePaused());
    activation().OnApplicationActivate();     // start
    EXPECT_TRUE(game().application_active);
    EXPECT_FALSE(activation().IsGamePaused());
    EXPECT_FALSE(host->window().IsMinimized());
    EXPECT_TRUE(TimerRuns("default"));
    EXPECT_THAT(connection, ElementsAre("deactivate", "activate"));
    EXPECT_EQ(Profile("ApplicationActivationsCount"), "2");
    EXPECT_TRUE(log.Contains("!!!deactivate"));
    EXPECT_TRUE(log.Contains("!!!activate"));
}

// A dialog that paused the game keeps it paused over a deactivation; its closing resumes it.
TEST_F(ActivationTest, ActivationLeavesADialogsPauseAlone) {
    Start();
    activation().PauseGame(false);
    window_paused = true;
    activation().OnApplicationDeactivate();
    activation().OnApplicationActivate();
    EXPECT_TRUE(game().application_active);
    EXPECT_TRUE(activation().IsGamePaused());
    EXPECT_FALSE(TimerRuns("screen"));
    EXPECT_TRUE(TimerRuns("ui"));
    activation().ResumeGame();
    EXPECT_TRUE(TimerRuns("screen"));
}

// A dialog script that reloads the shell while the activation asks it leaves the new game to its
// own start-up activation; the old game's steps stop there.
TEST_F(ActivationTest, ReloadDuringActivationLeavesTheNewGameActive) {
    Start();
    activation().OnApplicationDeactivate();
    windows->on_asked = [this] {
        windows->on_asked = nullptr;
        app->shell().ReloadScripts();
    };
    activation().OnApplicationActivate();
    EXPECT_TRUE(game().application_active);
    EXPECT_FALSE(game().current_screen) << "the new game has not opened a screen yet";
    EXPECT_EQ(Profile("ApplicationActivationsCount"), "2") << "the new game's Main counted; the old game did not";
}

// The reminders are scheduled afresh at each activation, in the table's order; a translation
// holding "|" (or a backslash) stays one field and reaches the native part whole.
TEST_F(ActivationTest, LoginRemindersKeepTextsWithSeparatorsWhole) {
    Start();
    host->fs().WriteFile("/system/temp/reminders.xml",
                         R"(<strings><string key="LOCAL_NOTIFICATION_ALERT.NO_LOGIN_3_DAYS" value="Chips|wait \ you"/>)"
                         R"(<string key="LOCAL_NOTIFICATION_ALERT.NO_LOGIN_MORE_DAYS" value="Back|week|1"/></strings>)");
    app->localization().LoadLocalizationResource("/system/temp/reminders.xml", true);
    activation().OnApplicationDeactivate();
    activation().OnApplicationActivate();
    EXPECT_THAT(host->native().ReceivedCommands(),
                ElementsAre("LocalNotifications RemoveAll|Login",
                            "LocalNotifications Schedule|Login|Chips\\|wait \\\\ you|259200",
                            "LocalNotifications Schedule|Login|LOCAL_NOTIFICATION_ALERT.NO_LOGIN_7_DAYS|604800",
                            "LocalNotifications Schedule|Login|LOCAL_NOTIFICATION_ALERT.NO_LOGIN_14_DAYS|1209600",
                            "LocalNotifications Schedule|Login|LOCAL_NOTIFICATION_ALERT.NO_LOGIN_21_DAYS|1814400",
                            "LocalNotifications SchedulePeriodic|Login|Back\\|week\\|1|week|2419200"));
    std::vector<std::string> scheduled;
    for (const auto& n : host->native().ScheduledNotifications())
        if (n.group == "Login") scheduled.push_back(n.text + (n.repeat.empty() ? "" : " /" + n.repeat));
    EXPECT_THAT(scheduled, ElementsAre("Chips|wait \\ you", "LOCAL_NOTIFICATION_ALERT.NO_LOGIN_7_DAYS",
                                       "LOCAL_NOTIFICATION_ALERT.NO_LOGIN_14_DAYS",
                                       "LOCAL_NOTIFICATION_ALERT.NO_LOGIN_21_DAYS", "Back|week|1 /week"));
}

// Changed, shown and hidden windows stop and restart the window renderer; iOS does it itself.
TEST_F(ActivationTest, WindowEventsStopAndRestartTheRenderer) {
    Start();
    platform::WindowRenderer& renderer = host->renderer();
    engine.RunString("OnWindowHidden()", "=test");
    EXPECT_FALSE(renderer.IsRunning());
    engine.RunString("OnWindowShown()", "=test");
    EXPECT_TRUE(renderer.IsRunning());
    engine.RunString("OnWindowChangedHandle(0)", "=test");
    EXPECT_FALSE(renderer.IsRunning());
    engine.RunString("OnWindowChangedHandle(7)", "=test");
    EXPECT_TRUE(renderer.IsRunning());
    EXPECT_EQ(renderer.config_file(), "config.xml");
    EXPECT_EQ(renderer.stops(), 4);
    EXPECT_EQ(renderer.starts(), 2);

    Start("iOS");
    activation().OnWindowHidden();
    activation().OnWindowShown();
    EXPECT_EQ(host->renderer().stops(), 0);
}

// The rate alert's reply: rate opens the store's page of this system, later postpones by four
// activations, anything else is logged; other alerts are not this handler's.
TEST_F(ActivationTest, RateAlertReplies) {
    struct Case {
        const char* name;
        const char* os;
        const char* os_version;
        double dpi;   // 1024 by 768 pixels: a pad at 96, a phone at 326
        const char* reply;
        const char* url;   // "" for none
    };
    const Case cases[] = {
        {"iOS 7 pad", "iOS", "7.1", 96, "RateApplication 1", "itms-apps://store.vellory.invalid/app/id100000002"},
        {"iOS 6 phone", "iOS", "6.1.3", 326, "RateApplication 1",
         "itms-apps://store.vellory.invalid/WebObjects/MZStore.woa/wa/viewContentsUserReviews?type=Purple+Software&id=100000001"},
        {"Android", "Android", "", 96, "RateApplication  1", "market://details?id=com.quenvar.vellory"},
        {"desktop", "Linux", "", 96, "RateApplication 1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.os, {{"OSVersion", c.os_version}, {"ApplicationVersion", "2.4"}}, c.dpi);
        host->native().PostNotification(std::string("SystemAlertButtonClicked ") + c.reply);
        host->Pump();
        EXPECT_EQ(Profile("ApplicationRated"), "2.4");
        if (*c.url)
            EXPECT_THAT(host->OpenedUrls(), ElementsAre(c.url));
        else
            EXPECT_TRUE(host->OpenedUrls().empty());
    }

    Start("Android");
    activation().hooks().GetStoreName = [] { return std::string("AmazonStore"); };
    activation().OnSystemAlertButtonClicked("SystemAlertButtonClicked RateApplication 1");
    EXPECT_THAT(host->OpenedUrls(), ElementsAre("amzn://apps/android?p=com.quenvar.vellory"));

    app->config().SetProfileProperty("ApplicationActivationsCount", "7");
    activation().OnSystemAlertButtonClicked("SystemAlertButtonClicked RateApplication 0");
    EXPECT_EQ(Profile("ApplicationRateAfterActivations"), "11");

    for (const char* bad : {"SystemAlertButtonClicked RateApplication 2", "SystemAlertButtonClicked RateApplication x",
                            "SystemAlertButtonClicked RateApplication"}) {
        log.Expect("Unknown button index received from rate alert");
        activation().OnSystemAlertButtonClicked(bad);
    }
    app->config().SetProfileProperty("ApplicationRated", std::nullopt);
    activation().OnSystemAlertButtonClicked("SystemAlertButtonClicked push_alert 1");
    EXPECT_EQ(Profile("ApplicationRated"), "<none>");
    EXPECT_EQ(host->OpenedUrls().size(), 1u);
}

// An opening URL: a referrer scheme sets "ADXReferrer" (the later scheme wins); a Facebook token
// is taken only while this client's Facebook login waits for one, never logged either way.
TEST_F(ActivationTest, OpeningUrlTakesATokenOnlyWhenAwaited) {
    Start();
    host->native().PostNotification("ApplicationOpenURL velloryattr://b?x=1 velloryadx://a?y=2");
    host->Pump();
    EXPECT_EQ(Profile("ADXReferrer"), "velloryattr://b?x=1 velloryadx://a?y=2");

    const std::string url = "ApplicationOpenURL fb123://authorize#access_token=OUTSIDE-SECRET&expires_in=1";
    log.Expect("a Facebook token that no login waits for, ignored");
    host->native().PostNotification(url);
    host->Pump();
    EXPECT_EQ(Profile("LastLoggedInNetwork"), "<none>");
    EXPECT_EQ(Profile("FacebookLoginToken"), "<none>");

    std::vector<std::string> taken;
    activation().AwaitFacebookUrlToken([&](const std::string& token) { taken.push_back(token); });
    app->config().SetProfileProperty("LastLoggedInNetwork", "vk");
    activation().OnOpenUrl(url);
    EXPECT_EQ(Profile("LastLoggedInNetwork"), "vk");
    EXPECT_TRUE(taken.empty());

    app->config().SetProfileProperty("LastLoggedInNetwork", std::nullopt);
    activation().OnOpenUrl("ApplicationOpenURL fb123://authorize#access_token=MINE&expires_in=1");
    EXPECT_THAT(taken, ElementsAre("MINE"));
    EXPECT_EQ(Profile("LastLoggedInNetwork"), "facebook");
    EXPECT_EQ(Profile("FacebookLoginToken"), "MINE");
    EXPECT_FALSE(activation().IsFacebookUrlTokenAwaited()) << "one token per wait";
    activation().OnOpenUrl(url);
    EXPECT_EQ(Profile("FacebookLoginToken"), "MINE");
    EXPECT_THAT(log.Joined(), Not(HasSubstr("OUTSIDE-SECRET")));
    EXPECT_THAT(log.Joined(), Not(HasSubstr("MINE")));
}

// The recommendation-bonus click collects the first type-3 bonus that has not expired, once per click.
TEST_F(ActivationTest, RecommendationClickCollectsFirstLiveBonus) {
    Start();
    std::vector<LobbyBonusView> bonuses = {{3, true}, {1, false}, {3, false}};
    std::vector<std::string> sent;
    activation().hooks().GetLobbyBonuses = [&] { return bonuses; };
    activation().hooks().VornConnectionSendMessage = [&](int plugin, nlohmann::ordered_json request) {
        sent.push_back(std::to_string(plugin) + " " + request.dump());
    };
    host->native().PostNotification("GooglePlusClicked");
    host->Pump();
    activation().OnGooglePlusClickedClicked("GooglePlusClicked");
    EXPECT_THAT(sent, ElementsAre(R"(1 {"event":"bonus.collect","type":3,"isCollect":true})",
                                  R"(1 {"event":"bonus.collect","type":3,"isCollect":true})"));
    bonuses = {{3, true}};
    activation().OnGooglePlusClickedClicked("GooglePlusClicked");
    EXPECT_EQ(sent.size(), 2u);
}

}  // namespace
}  // namespace vellory
