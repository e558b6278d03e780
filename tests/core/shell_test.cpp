// tests/core/shell_test.cpp: start-up, the main loop, deferred actions and the first screen,
// on the manual clock with recording stand-ins for what later components do.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/core_world.h"

namespace vellory {
namespace {

using script::Callback;
using script::Value;
using ::testing::ElementsAre;

class ShellTest : public testing::CoreWorld {
protected:
    // Builds host and application; `os` becomes "Operating System".
    void Start(const std::string& os = "Linux", const std::string& extensions = "") {
        auto options = HostOptions();
        options.properties = {{"Operating System", os}, {"GlDevice00.Extensions", extensions}};
        Build(options, RecordingHooks());
    }

    ShellHooks RecordingHooks() {
        ShellHooks h;
        auto note = [this](const char* name) { return [this, name](auto&&...) { calls.push_back(name); }; };
        h.LoadLocalization = [this](const std::optional<std::string>& l) { calls.push_back("LoadLocalization " + l.value_or("-")); };
        h.InitRender = note("InitRender");
        h.InitInput = note("InitInput");
        h.InitSoundPlayer = note("InitSoundPlayer");
        h.OpenFacebookSession = note("OpenFacebookSession");
        h.GetStoreManager = note("GetStoreManager");
        h.InitFlurry = note("InitFlurry");
        h.HasCurrentScreen = [this] { return has_screen; };
        h.EvalAnimationScreenState = [this] {
            calls.push_back("Eval");
            if (on_eval) on_eval();
        };
        h.SwitchScreen = [this](const ScreenRequest& r) {
            calls.push_back("Switch " + r.name + (r.skip_loading_screen ? " skip" : ""));
            if (on_switch) on_switch();
        };
        h.DrainTouchQueue = note("Drain");
        h.SocialLogin = [this](const std::string& network, std::function<void()> ok, std::function<void()> fail) {
            calls.push_back("SocialLogin " + network);
            (login_succeeds ? ok : fail)();
        };
        h.CancelLogin = note("CancelLogin");
        h.VornConnectToServer = note("VornConnectToServer");
        h.NeedsDownloadLobby = [] { return false; };
        h.ReplayMusic = note("ReplayMusic");
        h.ReplaySoundGroupsSilently = note("ReplaySoundGroupsSilently");
        h.SetSoundGroupsGainFactor = [this](double f) { gain_factors.push_back(f); };
        return h;
    }

    Shell& shell() { return app->shell(); }
    Game& game() { return shell().game(); }

    // Queues `name` to be recorded when it runs.
    script::CallbackPtr Record(std::string name) {
        return Callback::Make([this, name](const script::Values&) {
            calls.push_back(name);
            return Value();
        });
    }

    std::vector<std::string> calls;
    std::vector<double> gain_factors;
    std::function<void()> on_eval, on_switch;
    bool has_screen = false;
    bool login_succeeds = true;
};

// Main runs its steps in order: the hooks and the native commands each in their documented order.
TEST_F(ShellTest, MainRunsStartUpStepsInOrder) {
    Start("Android");
    shell().Main();
    EXPECT_THAT(calls, ElementsAre("OpenFacebookSession", "LoadLocalization en-US", "InitRender", "InitInput",
                                   "InitSoundPlayer", "GetStoreManager", "InitFlurry"));
    // The first activation ends Main with the login reminders (core/shell/activation.h).
    const auto& commands = host->native().ReceivedCommands();
    ASSERT_GE(commands.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(commands.begin(), commands.begin() + 4),
                ElementsAre("GetAdvertisingId", "GetGooglePlayServicesStatus", "LocalNotifications RemoveAll|Bonus",
                            "LocalNotifications RemoveAll|Login"));
    EXPECT_TRUE(game().application_active);
    EXPECT_EQ(game().start_screen_name, "main_menu");
    EXPECT_EQ(game().loading_screen_name, "loading");
    EXPECT_EQ(game().default_startup_screen, "main_menu");
    // The later declaration of a name wins.
    ASSERT_TRUE(game().screen_decls.count("main_menu"));
    EXPECT_EQ(game().screen_decls["main_menu"]->AttributeOr("ResourceGroups", ""), "main_menu_2");
    EXPECT_EQ(app->app_data().Get("OSType").AsText(), "Android");
    EXPECT_EQ(host->properties().Get("ApplicationIconBadgeNumber"), "0");
    EXPECT_EQ(app->config().GetProfileProperty("ApplicationActivationsCount"), "1");
    EXPECT_TRUE(log.Contains("Texture formats: etc, png") || log.Contains("Texture formats: png"));
}

// The advertising id and the services status come back by notification into the application data.
TEST_F(ShellTest, NativeAnswersReachApplicationData) {
    Start("Android");
    shell().Main();
    host->Pump();
    EXPECT_TRUE(app->app_data().Get("AdvertisingIdentifier").IsText());
    EXPECT_EQ(app->app_data().Get("GooglePlayServicesStatus"), Value(false));
}

// Device ids are logged masked; other properties with their values.
TEST_F(ShellTest, PropertyLogMasksDeviceIds) {
    Start();
    shell().Main();
    auto uuid = host->properties().Get("UUID");
    ASSERT_TRUE(uuid && !uuid->empty());
    EXPECT_FALSE(log.Contains(*uuid));
    EXPECT_TRUE(log.Contains("Property 'UUID' = '***'"));
    EXPECT_TRUE(log.Contains("Property 'Operating System' = 'Linux'"));
}

TEST_F(ShellTest, TextureFormatsFollowTheDeviceOrder) {
    struct Case { const char* os; const char* extensions; const char* formats; };
    const Case cases[] = {
        {"iOS", "GL_IMG_texture_compression_pvrtc GL_EXT_texture_compression_s3tc", "pvr, png"},
        {"Android", "GL_OES_compressed_ETC1_RGB8_texture  GL_IMG_texture_compression_pvrtc", "etc, png"},
        {"Linux", "GL_EXT_texture_compression_s3tc GL_OES_compressed_ETC1_RGB8_texture", "dxt, etc, png"},
        {"Linux", "GL_ARB_none", "png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extensions);
        Start(c.os, c.extensions);
        log.Clear();
        shell().Main();
        EXPECT_TRUE(log.Contains(std::string("Texture formats: ") + c.formats)) << log.Joined();
        TearDownWorld();
    }
}

TEST(ResolutionFolders, ArtSetByLongerSide) {
    struct Case { int w, h; const char* cls; const char* folder; };
    const Case cases[] = {
        {480, 320, "phone", "480x320"}, {1136, 640, "phone", "960x640"}, {2048, 1536, "pad", "1024x768"},
        {320, 480, "phone", "480x320"}, {1024, 768, "pad", "1024x768"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_THAT(ResolutionFolders(c.w, c.h, c.cls, "png"),
                    ElementsAre(std::string("resolutions/") + c.cls + "-png-" + c.folder,
                                std::string("resolutions/") + c.cls + "-generic-" + c.folder));
    }
}

TEST_F(ShellTest, CacheVersionDecidesWhetherTheCacheIsEmptied) {
    struct Case { const char* version; bool emptied; };
    const Case cases[] = {{nullptr, true}, {"1", false}, {"0", true}, {"not a number", true}, {"", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version ? c.version : "(missing)");
        Start();
        auto& fs = host->fs();
        fs.Remove("/system/temp/Quenvar/Vellory/");
        fs.CreateFolder("/system/temp/Quenvar/Vellory/");
        fs.WriteFile("/system/temp/Quenvar/Vellory/kept.png", "x");
        if (c.version) fs.WriteFile("/system/temp/Quenvar/Vellory/cache_version.txt", c.version);
        if (c.version && std::string(c.version) != "1" && std::string(c.version) != "0")
            log.Expect("Unreadable cache version");
        shell().Main();
        EXPECT_EQ(fs.Exists("/system/temp/Quenvar/Vellory/kept.png"), !c.emptied);
        EXPECT_EQ(fs.ReadFile("/system/temp/Quenvar/Vellory/cache_version.txt"), c.emptied ? "1" : c.version);
        TearDownWorld();
    }
}

// Without a remembered network the first update switches straight to the start screen.
TEST_F(ShellTest, FirstUpdateOpensStartScreenWithoutLoadingScreen) {
    Start();
    shell().Main();
    calls.clear();
    Step();
    EXPECT_THAT(calls, ElementsAre("Switch main_menu skip", "Drain"));
    EXPECT_FALSE(game().default_startup_screen);
    calls.clear();
    Step();
    EXPECT_THAT(calls, ElementsAre("Drain"));   // no screen, no start screen: nothing more
}

// With a remembered network the loader comes up and the login starts in the same update.
TEST_F(ShellTest, FirstUpdateLogsInWithRememberedNetwork) {
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok);
        Start();
        login_succeeds = ok;
        shell().Main();
        app->config().SetProfileProperty("LastLoggedInNetwork", "guest");
        calls.clear();
        Step();
        if (ok)
            EXPECT_THAT(calls, ElementsAre("Switch loader", "SocialLogin guest", "VornConnectToServer", "Drain"));
        else
            EXPECT_THAT(calls, ElementsAre("Switch loader", "SocialLogin guest", "CancelLogin", "Drain"));
        calls.clear();
        Step();
        EXPECT_THAT(calls, ElementsAre(ok ? "Switch lobby" : "Switch main_menu skip", "Drain"));
        TearDownWorld();
        calls.clear();
    }
}

// Queued before step 7 runs in the same update; queued from inside a queued action waits one
// update, and two nested calls two.
TEST_F(ShellTest, NextUpdateActionsRunAtTheDocumentedUpdate) {
    Start();
    shell().Main();
    has_screen = true;
    game().main_timer->DelayedAction(0, Record("from main timer"));
    on_eval = [this] {
        on_eval = nullptr;
        shell().ExecuteOnNextUpdate(Callback::Make([this](const script::Values&) {
                                        calls.push_back("from eval");
                                        shell().ExecuteOnNextUpdate(Callback::Make([this](const script::Values&) {
                                                                        calls.push_back("nested once");
                                                                        shell().ExecuteOnNextUpdate(Record("nested twice"), false);
                                                                        return Value();
                                                                    }),
                                                                    false);
                                        return Value();
                                    }),
                                    false);
    };
    game().main_timer->DelayedAction(0, Callback::Make([this](const script::Values&) {
        shell().ExecuteOnNextUpdate(Record("queued by main timer"), false);
        return Value();
    }));
    calls.clear();
    Step();
    EXPECT_THAT(calls, ElementsAre("from main timer", "Eval", "queued by main timer", "from eval", "Drain"));
    calls.clear();
    Step();
    EXPECT_THAT(calls, ElementsAre("Eval", "nested once", "Drain"));
    calls.clear();
    Step();
    EXPECT_THAT(calls, ElementsAre("Eval", "nested twice", "Drain"));
}

// A switch keeps only the actions that survive it; actions queued by the switch itself run in the
// same update, and a switch asked for by a running action does not cancel the rest of the batch.
TEST_F(ShellTest, ScreenSwitchKeepsOnlySurvivingActions) {
    Start();
    shell().Main();
    Step();   // the start screen
    shell().ExecuteOnNextUpdate(Record("dropped"), false);
    shell().ExecuteOnNextUpdate(Record("survives"), true);
    shell().SetCurrentScreen("lobby", false, {});
    on_switch = [this] { shell().ExecuteOnNextUpdate(Record("queued by switch"), false); };
    calls.clear();
    Step();
    EXPECT_THAT(calls, ElementsAre("Switch lobby", "survives", "queued by switch", "Drain"));

    on_switch = nullptr;
    shell().ExecuteOnNextUpdate(Callback::Make([this](const script::Values&) {
                                    shell().SetCurrentScreen("slot", false, {});
                                    return Value();
                                }),
                                false);
    shell().ExecuteOnNextUpdate(Record("rest of batch"), false);
    calls.clear();
    Step();
    EXPECT_THAT(calls, ElementsAre("rest of batch", "Drain"));
    calls.clear();
    Step();
    EXPECT_THAT(calls, ElementsAre("Switch slot", "Drain"));
}

// The first request of an update wins; a dropped one is logged with both names.
TEST_F(ShellTest, FirstScreenRequestWins) {
    Start();
    shell().Main();
    Step();
    log.Expect("SetCurrentScreen 'b' dropped: 'a' was requested first");
    shell().SetCurrentScreen("a", false, {});
    shell().SetCurrentScreen("b", false, {});
    calls.clear();
    Step();
    EXPECT_THAT(calls, ElementsAre("Switch a", "Drain"));
}

// An error in a queued action is logged; the rest of its batch runs at the next idle, and the
// host loop goes on.
TEST_F(ShellTest, ErrorInQueuedActionKeepsTheRestForNextUpdate) {
    Start();
    shell().Main();
    Step();
    log.Expect("Error in a next-update action: boom");
    shell().ExecuteOnNextUpdate(Record("first"), false);
    shell().ExecuteOnNextUpdate(Callback::Make([](const script::Values&) -> Value { throw Error("boom"); }), false);
    shell().ExecuteOnNextUpdate(Record("third"), false);
    calls.clear();
    Step();
    EXPECT_THAT(calls, ElementsAre("first"));
    calls.clear();
    Step();
    EXPECT_THAT(calls, ElementsAre("third", "Drain"));
}

// An evaluation that fails at every update is logged once and counted, and the rest of each turn
// still runs: the queued actions and the switch away from the failing screen.
TEST_F(ShellTest, ErrorInEvaluationCarriesOnWithTheTurn) {
    Start();
    shell().Main();
    Step();
    has_screen = true;
    log.Expect("Error in Update: Sprite 'x' not found");
    log.Expect("Error in Update repeated 2 more times: Sprite 'x' not found");
    bool leave = false;
    on_eval = [&] {
        if (leave) shell().SetCurrentScreen("lobby", true, {});
        throw Error("Sprite 'x' not found");
    };
    shell().ExecuteOnNextUpdate(Record("queued"), false);
    calls.clear();
    for (int i = 0; i < 2; ++i) Step();
    EXPECT_THAT(calls, ElementsAre("Eval", "queued", "Drain", "Eval", "Drain"));
    auto lines_with = [&](const char* text) {
        return std::count_if(log.Lines().begin(), log.Lines().end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_EQ(lines_with("Sprite 'x' not found"), 1);
    leave = true;
    calls.clear();
    Step();
    EXPECT_THAT(calls, ElementsAre("Eval", "Switch lobby skip", "Drain"));
    EXPECT_EQ(lines_with("Sprite 'x' not found"), 2);   // the first line and the count
}

// While deactivated an update only ticks the main timer and sleeps 100 ms.
TEST_F(ShellTest, InactiveUpdateOnlyTicksAndSleeps) {
    Start();
    shell().Main();
    host->PostLifecycleEvent(platform::LifecycleEvent::Pause);
    host->PostLifecycleEvent(platform::LifecycleEvent::Stop);
    int fired = 0;
    game().main_timer->StartPeriodicCall(0.05, Callback::Make([&](const script::Values&) {
        ++fired;
        return Value();
    }));
    calls.clear();
    Step();
    EXPECT_FALSE(game().application_active);
    EXPECT_THAT(calls, ElementsAre());
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(host->SleptMilliseconds(), 100);
    // Pause and stop need resume and start.
    host->PostLifecycleEvent(platform::LifecycleEvent::Resume);
    Step();
    EXPECT_FALSE(game().application_active);
    host->PostLifecycleEvent(platform::LifecycleEvent::Start);
    calls.clear();
    Step();
    EXPECT_TRUE(game().application_active);
    EXPECT_THAT(calls, ElementsAre("Switch main_menu skip", "Drain"));
}

TEST_F(ShellTest, NullFunctionIsLoggedAndNotQueued) {
    Start();
    shell().Main();
    log.Expect("Null func at ExecuteOnNextUpdate");
    shell().ExecuteOnNextUpdate(nullptr, false);
    EXPECT_TRUE(game().next_update_actions.empty());
}

// A full-screen toggle replays the sounds silently and fades them back after 2 s to the volume
// that PlaySound would use: muted effects stay muted.
TEST_F(ShellTest, FullScreenToggleFadesSoundsBackRespectingSoundSwitch) {
    for (const char* enabled : {"true", "false"}) {
        SCOPED_TRACE(enabled);
        Start();
        shell().Main();
        has_screen = true;
        auto ui = Timer::Create(clock, false, true);
        app->timers().SetLookup([&](const std::string& name) { return name == "ui" ? ui.get() : nullptr; });
        app->config().SetGameProperty("SfxVolume", "0.5");
        app->config().SetGameProperty("SoundEnabled", enabled);

        calls.clear();
        shell().UpdateGameOptions();   // unchanged: nothing
        EXPECT_THAT(calls, ElementsAre());
        EXPECT_THAT(ui->actions(), ElementsAre());

        const bool was_full_screen = game().is_full_screen;
        app->config().SetGameProperty("Fullscreen", was_full_screen ? "0" : "1");
        calls.clear();
        shell().UpdateGameOptions();
        EXPECT_THAT(calls, ElementsAre("ReplayMusic", "ReplaySoundGroupsSilently"));
        EXPECT_EQ(game().is_full_screen, !was_full_screen);
        for (int i = 0; i < 30; ++i) {
            clock.Advance(0.1);
            ui->Update();
        }
        ASSERT_FALSE(gain_factors.empty());
        EXPECT_DOUBLE_EQ(gain_factors.back(), std::string(enabled) == "true" ? 0.5 : 0.0);
        gain_factors.clear();
        TearDownWorld();
    }
}

TEST_F(ShellTest, WindowCloseExitsWithZero) {
    Start();
    shell().Main();
    log.Expect("OnWindowClose");
    shell().OnWindowClose();
    EXPECT_TRUE(host->ExitRequested());
    EXPECT_EQ(host->ExitCode(), 0);
}

// A reload asked for inside an update happens once the turn is over, with a fresh game object.
TEST_F(ShellTest, ReloadInsideUpdateRebuildsAfterTheTurn) {
    Start();
    shell().Main();
    Step();
    engine.RunString("global.bindings = {1}; global.kept = 7", "=test");
    // Not the address: an allocator may give the new game the old one's.
    const int before = shell().game_generation();
    shell().ExecuteOnNextUpdate(Callback::Make([this](const script::Values&) {
                                    shell().ReloadAll();
                                    calls.push_back(shell().HasGame() ? "still there" : "gone");
                                    return Value();
                                }),
                                false);
    calls.clear();
    Step();
    EXPECT_THAT(calls, ::testing::Contains("still there"));
    EXPECT_NE(shell().game_generation(), before);
    EXPECT_EQ(game().default_startup_screen, "main_menu");
    EXPECT_EQ(engine.RunString("return #global.bindings, global.kept", "=test"),
              (script::Values{Value(0), Value(7)}));
    EXPECT_TRUE(log.Contains("Reload resources..."));
}

}  // namespace
}  // namespace vellory

namespace vellory {
namespace {

// A mobile device's class comes from the screen that holds the window, not the window; a screen
// without a density is taken as a phone and decided again later.
TEST(DevicePlatformTest, ClassFromTheHoldingScreen) {
    struct Case { int window_w, window_h, screen_w, screen_h; double dpi; const char* expected; };
    const Case cases[] = {
        {320, 480, 2048, 1536, 264, "pad"},   // a small window on a tablet's screen
        {2048, 1536, 320, 480, 163, "phone"},
        {324, 432, 324, 432, 99, "pad"},      // 5.45 inches
        {324, 432, 324, 432, 101, "phone"},   // 5.35 inches
        {2048, 1536, 2048, 1536, 0, "phone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.screen_w) + "x" + std::to_string(c.screen_h) + "@" + std::to_string(c.dpi));
        testing::TempDir home;
        testing::LogOracle log;
        platform::Host::Options options;
        options.roots = {home.path(), std::string(VELLORY_FIXTURES) + "/core/shell"};
        options.secrets = platform::Host::SecretsChoice::Memory;
        options.properties = {{"Operating System", "Android"}};
        options.window_width = c.window_w;
        options.window_height = c.window_h;
        options.screen_width = c.screen_w;
        options.screen_height = c.screen_h;
        options.dpi_x = options.dpi_y = c.dpi;
        platform::Host host(options);
        DevicePlatform device(host);
        EXPECT_EQ(device.GetPlatform(), c.expected);
        if (c.dpi == 0) log.Expect("GetPlatform: the screen reports no dots per inch; taken as a phone");
    }
}

}  // namespace
}  // namespace vellory
