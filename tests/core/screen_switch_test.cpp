// tests/core/screen_switch_test.cpp: screen switches through the main loop, directly and through
// the loading screen, on the manual clock (core/shell/screen_switch.h).
#include "core/shell/screen_switch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/settings/application_data.h"
#include "core/screen/sprites.h"
#include "core/screen/text_lines.h"
#include "platform/host.h"
#include "platform/system/window.h"
#include "script/callback.h"
#include "tests/support/core_world.h"

namespace vellory {
namespace {

using script::Callback;
using script::Value;
using script::Values;
using ::testing::ElementsAre;

// A native script whose operation switches away from its own screen, then uses its own state.
class Switcher : public NativeScript {
public:
    Switcher(ScreenSwitch*& sw, std::vector<std::string>& trace) : sw_(sw), trace_(trace) {}
    void DeclareOperations(Operations& ops) override {
        ops.Add("Leave", [this](const Values&) {
            trace_.push_back("now menu");
            sw_->SetCurrentScreen("menu", true, Value(), true);
            calls_ += 1;   // after the teardown: this object must still be alive
            return Value(calls_);
        });
    }

private:
    ScreenSwitch*& sw_;
    std::vector<std::string>& trace_;
    int calls_ = 0;
};

// A core world whose shell switches through a ScreenSwitch, with the test's globals Trace and
// SetCurrentScreenNow (a direct switch).
class SwitchWorld : public testing::CoreWorld {
protected:
    void Start(const platform::Host::Options& options) {
        ShellHooks hooks;
        hooks.HasCurrentScreen = [this] { return sw->HasCurrentScreen(); };
        hooks.SwitchScreen = [this](const ScreenRequest& request) { sw->SwitchScreen(request); };
        hooks.LoseCurrentScreen = [this] { sw->LoseCurrentScreen(); };
        // The evaluation as far as these tests need it: the screen's timers tick, the screen held.
        hooks.EvalAnimationScreenState = [this] {
            AnimationScreenPtr screen = game().current_screen;
            std::vector<TimerPtr> timers;
            for (const auto& [name, timer] : screen->timers) timers.push_back(timer);
            for (const TimerPtr& timer : timers) timer->Update();
        };
        Build(options, std::move(hooks));

        ScreenSwitchHooks switch_hooks;
        switch_hooks.update_sound_volumes = [this] {
            sound.push_back(game().current_screen ? game().current_screen->sound_volume_correction : -1);
        };
        switch_hooks.get_music_volume_correction = [this] { return music; };
        switch_hooks.set_music_volume_correction = [this](double correction) { music = correction; };
        switch_hooks.input_lock_changed = [this](bool locked) { lock_changes.push_back(locked); };
        sw = new ScreenSwitch(app->shell(), engine, app->LoadContext(), app->resources(), app->screen_services(),
                              app->app_data(), std::move(switch_hooks));
        owned.reset(sw);

        engine.SetGlobal("Trace", Value(Callback::Make([this](const Values& args) {
                             trace.push_back(args.at(0).AsText());
                             return Value();
                         })));
        engine.SetGlobal("SetCurrentScreenNow", Value(Callback::Make([this](const Values& args) {
                             trace.push_back("now " + args.at(0).AsText());
                             sw->SetCurrentScreen(args.at(0).AsText(), args.size() > 1 && args[1].Truthy(),
                                                  args.size() > 2 ? args[2] : Value(), true);
                             return Value();
                         })));
        app->environments().Allow(std::vector<std::string>{"Trace", "SetCurrentScreenNow"});
        app->resolver().RegisterNative("switcher", [this](const platform::NodePtr&, const Value&) {
            return std::make_shared<Switcher>(sw, trace);
        });
        app->resources().SetStepBudget(1);

        app->shell().Main();
    }

    Game& game() { return app->shell().game(); }
    std::string Current() { return game().current_screen ? game().current_screen->name : "(none)"; }
    void Request(const std::string& name, bool skip = false) {
        app->shell().SetCurrentScreen(name, skip, Value());
    }
    std::vector<std::string> Loaded() {
        std::vector<std::string> names;
        for (const auto& entry : sw->loaded_resources()) names.push_back(entry.name);
        return names;
    }
    std::vector<std::string> TakeTrace() { return std::exchange(trace, {}); }
    Values Run(const std::string& code) { return engine.RunString(code, "=test"); }

    ScreenSwitch* sw = nullptr;
    std::unique_ptr<ScreenSwitch> owned;
    std::vector<std::string> trace;
    std::vector<double> sound;
    std::optional<double> music;
    std::vector<bool> lock_changes;
};

class ScreenSwitching : public SwitchWorld {
protected:
    ScreenSwitching() {
        Start(HostOptions("core/screen_switch"));
        Step();   // the first update opens the start screen
        trace.clear();
    }
};

// The first update opens the start screen directly: its group loads before it shows, its node
// hangs in the scene, its camera draws, and input opens at the second run of queued actions.
TEST_F(ScreenSwitching, FirstUpdateOpensStartScreenDirectly) {
    EXPECT_TRUE(log.Contains("SetCurrentScreen(menu)"));
    EXPECT_TRUE(log.Contains("Load complete"));
    EXPECT_EQ(Current(), "menu");
    EXPECT_FALSE(game().default_startup_screen);
    EXPECT_THAT(Loaded(), ElementsAre("menu"));
    EXPECT_TRUE(app->resources().IsLoaded("data/res/files/menu.txt"));
    EXPECT_EQ(game().current_screen->node->Parent(), sw->scene());
    EXPECT_EQ(app->screen_services().render_state.screen->Viewports().size(), 1u);

    // Update 1 switched and ran the first queued step; update 2 unlocks.
    EXPECT_TRUE(sw->input_locked());
    Step();
    EXPECT_FALSE(sw->input_locked());
    EXPECT_THAT(lock_changes, ElementsAre(true, false));
}

// A switch tears the old screen down (its handler, then its scripts' OnLostScreen, cameras off),
// and a screen described only by its own file is found there.
TEST_F(ScreenSwitching, DirectSwitchTearsDownAndFindsScreenFiles) {
    AnimationScreenPtr menu = game().current_screen;
    Request("lazy", true);
    Step();
    EXPECT_EQ(Current(), "lazy");
    EXPECT_THAT(TakeTrace(), ElementsAre("menu lost", "probe lost menu"));
    EXPECT_TRUE(app->screen_services().render_state.screen->Viewports().empty());
    EXPECT_FALSE(menu->node->IsAttached());
    EXPECT_TRUE(menu->sprites.empty());
    EXPECT_EQ(game().scripts->size(), 0u);
    // Shared by default: nothing released, the new group added.
    EXPECT_THAT(Loaded(), ElementsAre("menu", "c"));
}

// A failing OnSetCurrent is logged, and the screen still runs: its timers start, so the work the
// handler set up before failing goes on.
TEST_F(ScreenSwitching, FailedOnSetCurrentStillStartsTheTimers) {
    log.Expect("Error in Update: ");
    log.Expect("set current broke");
    Request("broken_start", true);
    Step();
    EXPECT_EQ(Current(), "broken_start");
    EXPECT_TRUE(game().current_screen->GetTimer("default").IsStarted());
    for (int i = 0; i < 3; ++i) Step(0.05);
    EXPECT_THAT(TakeTrace(), ::testing::Contains("broken tick"));
}

// Without a loading screen every switch is direct, asked for or not.
TEST_F(ScreenSwitching, NoLoadingScreenMeansDirect) {
    game().loading_screen_name = "";
    Request("lazy");
    Step();
    EXPECT_EQ(Current(), "lazy");
}

// A screen that does not share releases what it does not list; a sharing one keeps everything.
TEST_F(ScreenSwitching, ReleaseFollowsSharedResources) {
    Request("solo", true);
    Step();
    EXPECT_THAT(Loaded(), ElementsAre("b"));
    EXPECT_TRUE(sw->shared_resources().empty());
    EXPECT_FALSE(app->resources().IsLoaded("data/res/files/menu.txt"));
    Request("menu", true);
    Step();
    EXPECT_THAT(Loaded(), ElementsAre("b", "menu"));
    ASSERT_EQ(sw->shared_resources().size(), 1u);
    EXPECT_EQ(sw->shared_resources()[0].name, "menu");
}

// Through the loading screen: groups load one resource per turn, the already loaded first group
// counts from the start (one third), the text never passes 100%, "Load complete" comes once, and
// 0.2 s later the loading screen's OnResourcesLoaded completes the switch from its own timer action.
TEST_F(ScreenSwitching, LoadingSwitchReportsProgressAndCompletesLater) {
    log.Clear();
    Request("game");
    Step();
    EXPECT_EQ(Current(), "loading");
    EXPECT_THAT(Loaded(), ElementsAre("menu", "loading", "b", "c"));
    TextLine& text = *game().current_screen->text_lines.Find("progress_text");
    std::vector<std::string> texts;
    for (int i = 0; i < 6; ++i) {
        Step();
        texts.push_back(text.node->Text());
    }
    // One report per resource and one per finished group; the first turn of each group reads its list.
    EXPECT_THAT(TakeTrace(), ElementsAre("menu lost", "probe lost menu", "progress 0.5000", "progress 0.6667",
                                         "progress 0.6667", "progress 0.6667", "progress 0.8333", "progress 1.0000",
                                         "progress 1.0000", "progress 1.0000"));
    EXPECT_THAT(texts, ElementsAre("", "50%", "66%", "66%", "83%", "100%"));
    int completes = 0;
    for (const auto& line : log.Lines()) completes += line == "Load complete";
    EXPECT_EQ(completes, 2);   // the loading screen's own group, then the target's

    Step(0.1);
    EXPECT_EQ(Current(), "loading");
    Step(0.1);
    EXPECT_THAT(TakeTrace(), ElementsAre("loaded game", "now game"));
    EXPECT_EQ(Current(), "game");
    EXPECT_TRUE(sw->input_locked());
}

// All target groups loaded already: the completion comes 0.2 s later, without "Load complete";
// with no loading-screen script to ask, the switch completes by itself.
TEST_F(ScreenSwitching, CompletionWithoutLoadsComesAfterDelay) {
    game().loading_screen_name = "loader_battles";   // a loading screen without a level script
    Request("menu");
    Step();
    log.Clear();
    EXPECT_EQ(Current(), "loader_battles");
    Step(0.1);
    EXPECT_EQ(Current(), "loader_battles");
    Step(0.1);
    EXPECT_EQ(Current(), "menu");
    EXPECT_FALSE(log.Contains("Load complete"));
}

// Regression: a group whose load fails is logged and counts as done, so the switch
// still completes instead of leaving the loading screen up for good.
TEST_F(ScreenSwitching, FailedGroupCountsAsDone) {
    log.Expect("Failed to load resource 'data/res/files/nowhere.txt'");
    Request("failing");
    for (int i = 0; i < 8; ++i) Step();
    EXPECT_TRUE(log.Contains("Load complete"));
    Step(0.2);
    EXPECT_EQ(Current(), "failing");
}

// Regression: unknown screens, loading switches to screens without groups and
// descriptions that cannot be built are logged and the start screen opens instead; the checks
// run before the old screen is torn down.
TEST_F(ScreenSwitching, BadTargetsOpenStartScreen) {
    struct Case {
        const char* name;
        bool skip;
        const char* message;
    };
    const Case cases[] = {
        {"nowhere", false, "Can't load animation screen nowhere"},
        {"no_groups", false, "Screen no_groups has no resources"},
        {"no_groups", true, "Screen no_groups has no resources"},
        {"unbuildable", true, "Nor value neither expression found in var 'x'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.skip ? " direct" : " loading"));
        log.Expect(std::string("SetCurrentScreen(") + c.name + ") failed: " + c.message);
        Request("lazy", true);
        Step();
        ASSERT_EQ(Current(), "lazy");
        Request(c.name, c.skip);
        Step();
        EXPECT_EQ(Current(), "menu");
        EXPECT_TRUE(log.Contains(std::string("SetCurrentScreen(") + c.name + ") failed: " + c.message));
    }
}

// A start screen that cannot be built ends the client with a fatal line and a failure code,
// whether it was asked for or the fallback after another screen failed.
TEST_F(ScreenSwitching, UnbuildableStartScreenIsFatal) {
    for (const char* target : {"unbuildable", "nowhere"}) {
        SCOPED_TRACE(target);
        log.Expect(std::string("SetCurrentScreen(") + target + ") failed");
        log.Expect("FATAL: start screen 'unbuildable' can't be built: Nor value neither expression found in var 'x'");
        game().start_screen_name = "unbuildable";
        Request(target, true);
        Step();
        EXPECT_TRUE(host->ExitRequested());
        EXPECT_EQ(host->ExitCode(), 1);
        TearDownWorld();
        Start(HostOptions("core/screen_switch"));
        Step();
    }
}

// First request wins; later requests and direct calls while one is pending are logged with both
// names and never carried out.
TEST_F(ScreenSwitching, DroppedCallsAreLoggedWithBothNames) {
    Request("lazy", true);
    Request("solo", true);
    sw->SetCurrentScreen("game", true, Value(), true);
    EXPECT_TRUE(log.Contains("SetCurrentScreen 'solo' dropped: 'lazy' was requested first"));
    EXPECT_TRUE(log.Contains("SetCurrentScreen 'game' dropped: 'lazy' was requested first"));
    Step();
    Step();
    EXPECT_EQ(Current(), "lazy");
    EXPECT_FALSE(log.Contains("SetCurrentScreen(solo)"));
    EXPECT_FALSE(log.Contains("SetCurrentScreen(game)"));
}

// Actions queued before a switch are dropped unless they survive it; a switch made by a running
// action does not cancel the rest of its batch.
TEST_F(ScreenSwitching, QueuedActionsSurviveOnlyWhenFlagged) {
    std::vector<std::string> ran;
    auto action = [&](const char* name) {
        return Callback::Make([&ran, name](const Values&) {
            ran.push_back(name);
            return Value();
        });
    };
    app->shell().ExecuteOnNextUpdate(action("dropped"), false);
    app->shell().ExecuteOnNextUpdate(action("kept"), true);
    Request("lazy", true);
    Step();
    EXPECT_THAT(ran, ElementsAre("kept"));

    ran.clear();
    app->shell().ExecuteOnNextUpdate(Callback::Make([this](const Values&) {
                                         sw->SetCurrentScreen("menu", true, Value(), true);
                                         return Value();
                                     }),
                                     false);
    app->shell().ExecuteOnNextUpdate(action("after the switch"), false);
    Step();
    EXPECT_EQ(Current(), "menu");
    EXPECT_THAT(ran, ElementsAre("after the switch"));
    Step();
    EXPECT_THAT(ran, ElementsAre("after the switch"));
}

// A screen switched away from inside its own timer action, touch snippet or native script
// operation stays alive until that call has returned (run under ASan), no callback of it runs
// afterwards, and once freed its records read as gone in Lua.
TEST_F(ScreenSwitching, SwitchFromOwnCallbackFreesScreenAfterwards) {
    struct Case {
        const char* name;
        std::function<void()> leave;
        std::size_t parked;   // screens parked once the call that switched has returned
    };
    const Case cases[] = {
        // Fires inside the update, whose run of queued actions then frees the screen.
        {"timer action",
         [this] {
             Run("DelayedAction('ui', 0.1, function() SetCurrentScreenNow('menu', true) end)");
             Step(0.1);
         },
         0},
        {"touch snippet",
         [this] {
             Sprite& bomb = *game().current_screen->sprites.Find("bomb");
             ASSERT_EQ(bomb.touch_handlers.size(), 1u);
             const script::Snippet& snippet = *bomb.touch_handlers[0].handler;
             snippet.Call();
             EXPECT_EQ(bomb.name, "bomb");   // still readable after the teardown
         },
         1},
        {"native operation",
         [this] { EXPECT_EQ(Run("return game.scripts.switcher.Leave()"), Values{Value(1)}); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request("doomed", true);
        Step();
        ASSERT_EQ(Current(), "doomed");
        Run("kept = GetSprite('bomb')");
        trace.clear();

        c.leave();
        EXPECT_EQ(Current(), "menu");
        EXPECT_EQ(sw->RetiredCount(), c.parked);
        Step(0.1);
        EXPECT_EQ(sw->RetiredCount(), 0u);
        Step(0.1);
        std::vector<std::string> seen = TakeTrace();
        auto left = std::find(seen.begin(), seen.end(), "now menu");
        ASSERT_NE(left, seen.end());
        EXPECT_EQ(std::find(left, seen.end(), "doomed tick"), seen.end());
        EXPECT_THAT(Run("local ok, e = pcall(function() return kept.name end) return ok, e"),
                    ElementsAre(Value(false), Value("Sprite 'bomb' is gone")));
    }
}

// The first switch after a battle began shows the battle loading screen; later ones the usual one.
TEST_F(ScreenSwitching, BattleLoadingScreenOnlyFirst) {
    app->app_data().Set(IS_BATTLE_ACTIVE, Value(true));
    Request("lazy");
    Step();
    EXPECT_EQ(Current(), "loader_battles");
    EXPECT_TRUE(app->app_data().Get(IS_BATTLE_LOADING_STARTED).Truthy());
    for (int i = 0; i < 6; ++i) Step(0.1);
    EXPECT_EQ(Current(), "lazy");
    Request("menu");
    Step();
    EXPECT_EQ(Current(), "loading");
}

// OnSizeChanged reaches the scripts with the window's size, and not for a zero-sized window.
TEST_F(ScreenSwitching, ResizeCallsScriptsOnlyForRealSizes) {
    struct Case {
        int width, height;
        std::vector<std::string> trace;
    };
    const Case cases[] = {{800, 600, {"size 800x600"}}, {0, 600, {}}, {800, 0, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        host->window().SetClientSize(c.width, c.height);
        TakeTrace();
        sw->OnWindowResize();
        EXPECT_EQ(TakeTrace(), c.trace);
    }
}

// The sound fades in over SoundFadeInTime on "default", from 0 to exactly 1; the music rises from
// its own correction to 1 over the remaining share of that time.
TEST_F(ScreenSwitching, SoundAndMusicFadeIn) {
    Step(0.5);   // the start screen's own fade is over
    music = 0.5;
    Request("game", true);
    Step();
    sound.clear();
    Step(0.125);
    Step(0.125);
    EXPECT_THAT(sound, ElementsAre(0.25, 0.5));
    EXPECT_DOUBLE_EQ(*music, 1.0);   // 0.25 s of fade for the remaining half
    Step(0.25);
    Step(0.25);
    EXPECT_THAT(sound, ElementsAre(0.25, 0.5, 1.0));
    EXPECT_TRUE(sw->music_fade_action()->IsStopped());
}

// The shipped loading screen: once the start screen's resources are in, its level script (here
// the one of a client without the native loader) opens it.
TEST_F(SwitchWorld, ShippedLoadingScreenOpensItsTarget) {
    Start(ShippedDataOptions());
    Request("main_menu");   // before the first update: the start screen comes through the loading screen
    Step();
    ASSERT_EQ(Current(), "loader");
    EXPECT_FALSE(sw->shows_target());
    for (int i = 0; i < 20 && Current() == "loader"; ++i) Step(0.05);
    EXPECT_EQ(Current(), "main_menu");
    EXPECT_TRUE(log.Contains("Load complete"));
    EXPECT_EQ(sw->RetiredCount(), 0u);
}

}  // namespace
}  // namespace vellory
