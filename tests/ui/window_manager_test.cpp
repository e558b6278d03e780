// Window manager scenarios on a recording screen with a manual "ui" timer and update steps.
#include "ui/window_manager.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/support/log_oracle.h"

namespace vellory::ui {
namespace {

class FakeScreen : public WindowServices {
public:
    struct Delayed : Action {
        double at;
        std::function<void()> action;
        bool stopped = false;
        void Stop() override { stopped = true; }
    };
    void PauseGame() override { paused = true; }
    void ResumeGame() override {
        paused = false;
        ++resumes;
    }
    void SetScreenInput(bool on) override { input = on; }
    void SetCameraInput(const std::string&, bool) override {}
    void SetCameraState(const std::string& camera, bool on) override { cameras[camera] = on; }
    void SetSpriteActive(const std::string& s, bool active) override {
        if (active) {
            ++activations[s];
            active_.insert(s);
        } else {
            active_.erase(s);
        }
    }
    bool IsSpriteActive(const std::string& s) override { return active_.count(s) > 0; }
    void SetButtonActive(const std::string& s, bool on) override { buttons.push_back(s + (on ? " on" : " off")); }
    std::shared_ptr<void> StartSpinner(const std::string& parent) override {
        auto spinner = std::make_shared<std::string>(parent);
        spinners.push_back(spinner);
        return spinner;
    }
    void SetSpriteTransparent(const std::string& s, bool t) override {
        if (t) transparent_.insert(s); else transparent_.erase(s);
    }
    bool IsSpriteTransparent(const std::string& s) override { return transparent_.count(s) > 0; }
    void SetTextLine(const std::string& line, const std::string& text, bool active) override {
        texts[line] = active ? text : "";
    }
    void ExecuteOnNextUpdate(std::function<void()> a) override { next_.push_back(std::move(a)); }
    ActionPtr UiDelayedAction(double delay, std::function<void()> a) override {
        auto d = std::make_shared<Delayed>();
        d->at = now + delay;
        d->action = std::move(a);
        delayed_.push_back(d);
        return d;
    }
    void PlaySound(const std::string& s) override { sounds.push_back(s); }
    void ClearUrlSpritesCache() override {}
    void ReleaseUnused() override {}
    std::optional<Extent> CameraExtent(const std::string& c) override {
        if (!extents.count(c)) return std::nullopt;
        return extents[c];
    }
    void SetCameraExtent(const std::string& c, const Extent& e) override {
        extents[c] = e;
        ++extent_writes;
    }

    // One update after `dt` seconds: due "ui" actions, then the actions queued before it.
    void Step(double dt = 0.1) {
        now += dt;
        for (std::size_t i = 0; i < delayed_.size(); ++i) {
            auto d = delayed_[i];
            if (!d->stopped && d->at <= now + 1e-9) {
                d->stopped = true;
                d->action();
            }
        }
        auto next = std::move(next_);
        next_.clear();
        for (auto& a : next) a();
    }
    bool Visible(const std::string& s) const { return active_.count(s) && !transparent_.count(s); }

    double now = 0;
    bool paused = false, input = true;
    int resumes = 0;
    std::map<std::string, bool> cameras;
    std::map<std::string, std::string> texts;
    std::vector<std::string> sounds;
    std::map<std::string, Extent> extents;
    int extent_writes = 0;
    std::map<std::string, int> activations;        // activations of an inactive or active sprite
    std::vector<std::string> buttons;              // SetButtonActive calls, "name on|off"
    std::vector<std::weak_ptr<void>> spinners;     // the alert spinners started

private:
    std::set<std::string> active_, transparent_;
    std::vector<std::function<void()>> next_;
    std::vector<std::shared_ptr<Delayed>> delayed_;
};

BattleNoticeIcon Icon(const char* sprite) {
    BattleNoticeIcon icon;
    icon.sprite = sprite;
    return icon;
}

AlertRequest Alert(const AlertType* type, bool autoclose = false) {
    AlertRequest a;
    a.type = type;
    a.autoclose = autoclose;
    return a;
}

// One screen's dialog world: the recording screen, its manager and the names of windows shown.
struct World {
    WindowDesc* Window(const std::string& name, std::vector<std::string> lines = {}) {
        return windows.LoadWindow(name, [&] {
            WindowDesc d;
            d.sprites = {name + "_bg", "screen_lock"};
            d.all_sprites = d.sprites;
            d.text_lines = lines;
            d.all_text_lines = lines;
            return d;
        });
    }
    void Show(WindowDesc* w, ShowParams p = {}, bool dont_pause = false, bool dont_disable_camera = false,
              std::vector<std::string> texts = {}) {
        ShowRequest r;
        r.window = w;
        r.params = std::move(p);
        r.dont_pause_game = dont_pause;
        r.dont_disable_camera = dont_disable_camera;
        r.text_lines = std::move(texts);
        r.on_window_shown = [this, w] { shown.push_back(w->name); };
        windows.ShowWindow(std::move(r));
    }
    static ShowParams Enqueue(bool first = false) {
        ShowParams p;
        p.enqueue = !first;
        p.enqueue_first = first;
        return p;
    }
    static ShowParams Stacked() {
        ShowParams p;
        p.dont_hide_previous_windows = true;
        return p;
    }
    FakeScreen screen;
    WindowManager windows{screen};
    std::vector<std::string> shown;
};

class WindowManagerTest : public ::testing::Test {
protected:
    testing::LogOracle log;
    World w;
};

// The stacks and queues in one table: each row is a script of steps and the order of shows.
TEST_F(WindowManagerTest, QueueScenarios) {
    struct Case {
        const char* name;
        std::function<void(World&)> run;
        std::vector<std::string> shown;
        std::size_t main_left;
    };
    const Case cases[] = {
        {"enqueue on an empty stack shows at once", [](World& t) { t.Show(t.Window("a"), World::Enqueue()); },
         {"a"}, 1},
        {"A, B queued over two windows: hiding the top gives B, A",
         [](World& t) {
             t.Show(t.Window("w1"));
             t.Show(t.Window("w2"), World::Stacked());
             t.Show(t.Window("a"), World::Enqueue());
             t.Show(t.Window("b"), World::Enqueue());
             t.windows.HideWindow();
             t.windows.HideWindow();
             t.windows.HideWindow();
         },
         {"w1", "w2", "b", "a"}, 1},
        {"enqueue_first goes in front and back to the front",
         [](World& t) {
             t.Show(t.Window("w1"));
             t.Show(t.Window("a"), World::Enqueue());
             t.Show(t.Window("b"), World::Enqueue(true));
             t.windows.HideWindow();
             t.windows.HideWindow();
         },
         {"w1", "b", "a"}, 1},
        {"a plain show replaces the stack", [](World& t) {
             t.Show(t.Window("w1"));
             t.Show(t.Window("w2"));
         },
         {"w1", "w2"}, 1},
        {"a named stack leaves the main stack alone", [](World& t) {
             ShowParams named;
             named.stack_name = "side";
             t.Show(t.Window("n"), named, true);
             EXPECT_EQ(t.windows.StackSize("side"), 1u);
             t.windows.HideWindow("side");
         },
         {"n"}, 0},
        // Regression: a queued request that met an error alert at its turn used to be dropped.
        {"a queued window meeting an error alert waits and follows it", [](World& t) {
             t.Show(t.Window("w1"));
             t.Show(t.Window("level_up"), World::Enqueue());
             t.windows.ShowAlertWindow(Alert(&ALERT_TYPE_ERROR));
             t.Show(t.Window("late"), World::Enqueue());   // queued while the alert is on top
             t.windows.HideWindow();                       // the alert: w1 below, requests go back
             EXPECT_EQ(t.windows.QueueSize(), 2u);
             t.windows.HideWindow();
             t.windows.HideWindow();
         },
         {"w1", "late", "level_up"}, 1},   // none lost; the re-queue rotates them
        {"a direct show under an error alert stays refused", [](World& t) {
             t.windows.ShowAlertWindow(Alert(&ALERT_TYPE_ERROR));
             t.Show(t.Window("w1"));
             EXPECT_EQ(t.windows.Top(), t.windows.alert_window());
         },
         {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World t;
        c.run(t);
        EXPECT_EQ(t.shown, c.shown);
        EXPECT_EQ(t.windows.StackSize(), c.main_left);
    }
}

// A battle notice that meets an error alert is dropped, as the moment it told of has passed; a
// queued main-stack dialog still follows the alert.
TEST_F(WindowManagerTest, ANoticeUnderAnErrorAlertIsDropped) {
    w.windows.ShowAlertWindow(Alert(&ALERT_TYPE_ERROR));
    ShowParams notice = World::Enqueue();
    notice.stack_name = "battle_info_window";
    w.Show(w.Window("notice"), notice);
    w.Show(w.Window("level_up"), World::Enqueue());
    w.windows.HideWindow();
    w.screen.Step();
    EXPECT_EQ(w.shown, std::vector<std::string>{"level_up"});
    w.Show(w.Window("later_notice"), notice);
    EXPECT_EQ(w.shown, (std::vector<std::string>{"level_up", "later_notice"}));
    w.windows.HideWindow("battle_info_window");
    EXPECT_EQ(w.shown, (std::vector<std::string>{"level_up", "later_notice"})) << "the dropped one never comes back";
}

// A show leaves running sprites running and enables every button of the window; the first
// deferred step of its hide disables the buttons it brings back.
TEST_F(WindowManagerTest, ShowKeepsRunningSpritesAndSetsTheButtons) {
    w.screen.SetSpriteActive("screen_lock", true);   // already running, from the screen
    w.Show(w.Window("a"));
    EXPECT_EQ(w.screen.activations["screen_lock"], 1) << "not restarted";
    EXPECT_EQ(w.screen.activations["a_bg"], 1);
    EXPECT_EQ(w.screen.buttons, (std::vector<std::string>{"a_bg on", "screen_lock on"}));
    w.screen.buttons.clear();
    w.windows.HideWindow();
    w.screen.Step();
    EXPECT_EQ(w.screen.buttons, (std::vector<std::string>{"a_bg off", "screen_lock off"}));
}

// An alert asked for a progress indicator turns a spinner under its background until it hides;
// an OK caption without an OK handler stays out of sight.
TEST_F(WindowManagerTest, AlertSpinnerAndCaption) {
    AlertRequest a;
    a.show_progress_indicator = true;
    a.ok_text = "RECONNECT";
    w.windows.ShowAlertWindow(a);
    ASSERT_EQ(w.screen.spinners.size(), 1u);
    EXPECT_FALSE(w.screen.spinners[0].expired());
    EXPECT_EQ(*std::static_pointer_cast<std::string>(w.screen.spinners[0].lock()), "alert_window_background");
    EXPECT_TRUE(w.windows.alert_spinner_shown());
    EXPECT_EQ(w.screen.texts["alert_window_ok_button"], "");
    w.windows.HideWindow();
    EXPECT_TRUE(w.screen.spinners[0].expired());

    w.windows.ShowAlertWindow(Alert(nullptr));
    EXPECT_EQ(w.screen.spinners.size(), 1u) << "none unasked";
    a.on_ok_handler = [] {};
    a.show_progress_indicator = false;
    w.windows.ShowAlertWindow(a);
    EXPECT_EQ(w.screen.texts["alert_window_ok_button"], "RECONNECT");
}

// The hidden window vanishes at once; its sprites go inactive two updates later, unless the window
// now on top uses them.
TEST_F(WindowManagerTest, DeferredReleaseKeepsSharedSprites) {
    w.Show(w.Window("a"));
    w.windows.HideWindow();
    EXPECT_FALSE(w.screen.Visible("a_bg"));
    w.Show(w.Window("b"));
    EXPECT_TRUE(w.screen.Visible("screen_lock"));
    w.screen.Step();
    w.screen.Step();
    EXPECT_TRUE(w.screen.Visible("screen_lock"));
    EXPECT_TRUE(w.screen.Visible("b_bg"));
    EXPECT_FALSE(w.screen.Visible("a_bg"));
    EXPECT_TRUE(w.screen.cameras["modal_window_camera"]);
    w.windows.HideWindow();
    w.screen.Step();
    w.screen.Step();
    EXPECT_FALSE(w.screen.Visible("screen_lock"));
    EXPECT_FALSE(w.screen.cameras["modal_window_camera"]);
}

// The last pausing window's hide resumes 0.3 s later on "ui"; a pausing show in between stops it,
// and a non-pausing window never runs unpaused over a pausing one.
TEST_F(WindowManagerTest, PauseAndDelayedResume) {
    w.Show(w.Window("a"));
    EXPECT_TRUE(w.screen.paused);
    w.windows.HideWindow();
    w.screen.Step(0.2);
    w.Show(w.Window("b"));
    w.screen.Step(0.2);
    EXPECT_TRUE(w.screen.paused);
    w.Show(w.Window("c"), World::Stacked(), /*dont_pause=*/true);
    EXPECT_TRUE(w.windows.IsWindowPausedGame());
    w.windows.HideWindow();
    w.windows.HideWindow();
    w.screen.Step(0.29);
    EXPECT_TRUE(w.screen.paused);
    w.screen.Step(0.02);
    EXPECT_FALSE(w.screen.paused);
    EXPECT_EQ(w.screen.resumes, 1);
}

// Main-stack windows switch input off on the screen; a hide gives it back, and a hide that promised
// a next window gives it back one update later when none came.
TEST_F(WindowManagerTest, ModalInput) {
    w.Show(w.Window("a"));
    EXPECT_FALSE(w.screen.input);
    w.windows.HideWindow();
    EXPECT_TRUE(w.screen.input);

    w.Show(w.Window("promo"), {}, false, /*dont_disable_camera=*/true);
    w.windows.HideWindow();
    EXPECT_FALSE(w.screen.input);
    w.Show(w.Window("next"));
    w.screen.Step();
    EXPECT_FALSE(w.screen.input);   // the next window holds it
    w.windows.HideWindow();

    // Regression: a close handler that showed nothing left the UI locked.
    w.Show(w.Window("promo"), {}, false, true);
    w.windows.HideWindow();
    w.screen.Step();
    EXPECT_TRUE(w.screen.input);
}

// OK runs its handler after the hide and after the queue went on; cancel likewise; the back key
// takes the back handler, then cancel, then hide-on-back, and answers true while any window shows.
TEST_F(WindowManagerTest, OkCancelAndBack) {
    std::vector<std::string> calls;
    ShowParams p;
    p.on_ok_handler = [&] { calls.push_back("ok top=" + std::string(w.windows.Top() ? w.windows.Top()->name : "-")); };
    w.Show(w.Window("a"), p);
    w.Show(w.Window("q"), World::Enqueue());
    w.windows.OnOkPressed();
    EXPECT_EQ(calls, std::vector<std::string>{"ok top=q"});

    ShowParams c;
    c.on_cancel_handler = [&] { calls.push_back("cancel"); };
    w.Show(w.Window("b"), c);
    EXPECT_TRUE(w.windows.OnBackPressed());
    EXPECT_EQ(calls.back(), "cancel");
    EXPECT_EQ(w.windows.StackSize(), 0u);

    ShowParams named;
    named.stack_name = BATTLE_INFO_STACK;
    w.Show(w.Window("notice"), named, true);
    EXPECT_TRUE(w.windows.OnBackPressed());   // swallowed, nothing changes
    EXPECT_EQ(w.windows.StackSize(BATTLE_INFO_STACK), 1u);
    w.windows.HideWindow(BATTLE_INFO_STACK);
    EXPECT_FALSE(w.windows.OnBackPressed());

    ShowParams back;
    back.hide_on_back = true;
    w.Show(w.Window("c"), back);
    EXPECT_TRUE(w.windows.OnBackPressed());
    EXPECT_EQ(w.windows.StackSize(), 0u);
    w.windows.OnOkPressed();       // empty stack: nothing
    w.windows.OnCancelPressed();
}

// Texts are centred in the window's lines; the surplus is dropped with the log line.
TEST_F(WindowManagerTest, TextsCentred) {
    const std::vector<std::string> lines = {"l1", "l2", "l3", "l4", "l5"};
    struct Case {
        std::vector<std::string> texts;
        std::vector<std::string> expected;   // l1..l5
    };
    const Case cases[] = {{{"x"}, {"", "", "x", "", ""}},
                          {{"x", "y"}, {"", "x", "y", "", ""}},
                          {{"a", "b", "c", "d"}, {"a", "b", "c", "d", ""}},
                          {{"1", "2", "3", "4", "5", "6"}, {"1", "2", "3", "4", "5"}}};
    log.Expect("Can't show all text, window doesn't have sufficient text lines count");
    for (const Case& c : cases) {
        World t;
        t.Show(t.Window("info", lines), {}, false, false, c.texts);
        for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(t.screen.texts[lines[i]], c.expected[i]) << i;
    }
}

// IsAlertWindowShown: none without an alert on top, false for another type, true for the same.
TEST_F(WindowManagerTest, AlertTypesCountOnlyOnTop) {
    EXPECT_EQ(w.windows.IsAlertWindowShown(&ALERT_TYPE_GIFT), std::nullopt);
    w.windows.ShowAlertWindow(Alert(&ALERT_TYPE_ERROR));
    EXPECT_EQ(w.windows.IsAlertWindowShown(&ALERT_TYPE_GIFT), false);
    EXPECT_EQ(w.windows.IsAlertWindowShown(&ALERT_TYPE_ERROR), true);
    EXPECT_EQ(w.windows.IsAlertWindowShown(), true);
    AlertRequest gift = Alert(&ALERT_TYPE_GIFT);
    w.windows.ShowAlertWindow(gift);   // a new alert replaces the error alert
    EXPECT_EQ(w.windows.StackSize(), 1u);
    EXPECT_EQ(w.windows.IsAlertWindowShown(&ALERT_TYPE_GIFT), true);
}

// Regression: the autoclose acted on whatever was on top; it now closes only its own alert,
// waiting while a window is stacked over it, and dies with an earlier hide of the alert.
TEST_F(WindowManagerTest, AutocloseActsOnItsOwnAlert) {
    AlertRequest a;
    a.autoclose = true;
    int cancels = 0;
    a.on_cancel_handler = [&] { ++cancels; };
    w.windows.ShowAlertWindow(a);
    w.Show(w.Window("over"), World::Stacked());
    w.screen.Step(3.6);
    EXPECT_EQ(w.windows.Top()->name, "over");
    EXPECT_EQ(cancels, 0);
    w.windows.HideWindow();   // the alert is top again: its due close runs now
    EXPECT_EQ(w.windows.StackSize(), 0u);
    EXPECT_EQ(cancels, 1);

    w.windows.ShowAlertWindow(a);
    w.windows.HideWindow();
    w.Show(w.Window("later"));
    w.screen.Step(4);
    EXPECT_EQ(w.windows.Top()->name, "later");
    EXPECT_EQ(cancels, 1);
}

// A descriptor whose layout lacks a sprite is a logged, refused show, not an error mid-flow.
TEST_F(WindowManagerTest, DescriptorBuildErrorRefusesShow) {
    log.Expect("Can't build window 'broken': GetSprite (x) - sprite not found");
    WindowDesc* d = w.windows.LoadWindow("broken", []() -> WindowDesc {
        throw std::runtime_error("GetSprite (x) - sprite not found");
    });
    EXPECT_EQ(d, nullptr);
    w.Show(d);
    EXPECT_EQ(w.windows.StackSize(), 0u);
}

// Battle notices follow one another on their stack; without a slide duration a notice leaves when
// its show time ends (regression: it stayed and blocked every later notice).
TEST_F(WindowManagerTest, BattleNoticesLeaveTheirStack) {
    for (std::optional<double> slide : {std::optional<double>(0.5), std::optional<double>()}) {
        World t;
        BattleNoticeTiming timing{slide, 2, 40};
        t.windows.ShowBattleInfoWindow(Icon("battle_info_window_level_up"), "Level up", {"one"}, std::nullopt, timing);
        t.windows.ShowBattleInfoWindow(Icon("battle_info_window_achievement"), "Achievement", {"a", "b"}, 1.0, timing);
        EXPECT_EQ(t.screen.texts["battle_info_window_line_1"], "one");
        EXPECT_EQ(t.screen.texts["battle_info_window_line_2"], "");
        EXPECT_FALSE(t.screen.paused);
        EXPECT_EQ(t.windows.QueueSize(BATTLE_INFO_STACK), 1u);
        t.screen.Step(2.0);
        t.screen.Step(slide.value_or(0) + 0.01);
        EXPECT_EQ(t.screen.texts["battle_info_window_title"], "Achievement");
        t.windows.HideBattleInfoWindow();
        t.windows.HideBattleInfoWindow();   // during the slide-out: no effect
        t.screen.Step(1.0);
        EXPECT_EQ(t.windows.StackSize(BATTLE_INFO_STACK), 0u);
    }
}

// The dialog camera keeps its design height on wide windows and its design width on narrow ones,
// never showing less than its design extent; the same size twice refits once.
TEST_F(WindowManagerTest, CameraFitKeepsTheDesignExtent) {
    struct Case {
        double width, height;
        WindowServices::Extent expected;
    };
    const Case cases[] = {
        {2048, 768, {-1024, 1024, -384, 384}},   // wide: height kept
        {768, 1024, {-512, 512, -683, 682}},     // narrow: width kept, floor towards minus infinity
        {1024, 768, {-512, 512, -384, 384}},     // the design aspect
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        World t;
        t.screen.extents["modal_window_camera"] = {-512, 512, -384, 384};
        t.windows.MeasureCamera("modal_window_camera");
        EXPECT_FALSE(t.screen.cameras["modal_window_camera"]);   // switched off again after measuring
        t.windows.OnSizeChanged(c.width, c.height);
        t.windows.OnSizeChanged(c.width, c.height);
        const auto& e = t.screen.extents["modal_window_camera"];
        EXPECT_EQ(t.screen.extent_writes, 1);
        EXPECT_EQ(e.left, c.expected.left);
        EXPECT_EQ(e.right, c.expected.right);
        EXPECT_EQ(e.bottom, c.expected.bottom);
        EXPECT_EQ(e.top, c.expected.top);
    }
}

// A manager gone with its screen leaves its deferred steps harmless.
TEST_F(WindowManagerTest, DeferredStepsAfterTheScreenIsGone) {
    FakeScreen screen;
    {
        WindowManager m{screen};
        m.ShowAlertWindow(Alert(nullptr, /*autoclose=*/true));
        m.HideWindow();
    }
    screen.Step(4);
    screen.Step();
    SUCCEED();
}

}  // namespace
}  // namespace vellory::ui
