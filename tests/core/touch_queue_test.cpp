// tests/core/touch_queue_test.cpp: the touch queue's cycle states and their timing across updates,
// the input lock, a touch handler that switches the screen, SetInputState and the sprite hit tests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/screen/cameras.h"
#include "core/screen/input_zones.h"
#include "core/screen/screen.h"
#include "core/screen/sprites.h"
#include "core/screen/touch_queue.h"
#include "platform/error.h"
#include "script/engine.h"
#include "tests/support/log_oracle.h"

namespace vellory {
namespace {

using platform::InputEvent;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

InputEvent Touch(const char* phase) { return InputEvent::Touch(phase, 5000, 5000); }
InputEvent Key() {
    InputEvent e;
    e.type = "key";
    return e;
}

// The queued-action step and the drain of the shell's update: actions queued before an update
// run in it, those queued while it runs (the drain's included) at the next one.
class TouchQueueTest : public ::testing::Test {
protected:
    TouchQueueTest() { Reset(); }
    // A new queue in a new world: no touch, nothing queued, no update yet.
    void Reset() {
        queue = std::make_unique<TouchQueue>();
        queue->hooks().hand_on = [this](const InputEvent& e) {
            handed.push_back(Format("%s@%d", e.phase ? e.phase->c_str() : e.type.c_str(), updates));
        };
        queue->hooks().execute_on_next_update = [this](std::function<void()> action) {
            actions.push_back(std::move(action));
        };
        actions.clear();
        handed.clear();
        updates = 0;
    }
    void Update() {
        ++updates;
        if (on_update) on_update();
        auto batch = std::move(actions);
        actions.clear();
        for (auto& action : batch) action();
        queue->DrainTouchQueue();
    }
    // "b", "m", "e", "c" (another phase), "k" (no phase) feed an event; "U" runs an update;
    // "L" and "O" lock and open the input.
    void Run(const std::string& script) {
        for (char step : script) {
            switch (step) {
                case 'b': queue->ProcessInputEvent(Touch("began")); break;
                case 'm': queue->ProcessInputEvent(Touch("moved")); break;
                case 'e': queue->ProcessInputEvent(Touch("ended")); break;
                case 'c': queue->ProcessInputEvent(Touch("cancelled")); break;
                case 'k': queue->ProcessInputEvent(Key()); break;
                case 'U': Update(); break;
                case 'L': queue->SetInputLocked(true); break;
                case 'O': queue->SetInputLocked(false); break;
                default: FAIL() << "bad step " << step;
            }
        }
    }
    std::string StateName() const { return TouchCycleName(queue->State()); }

    testing::LogOracle log;
    std::unique_ptr<TouchQueue> queue;
    std::vector<std::function<void()>> actions;
    std::function<void()> on_update;
    std::vector<std::string> handed;   // phase@updates begun when it reached the input manager
    int updates = 0;
};

// From each state, each phase is handed on at once or held back, and the state moves on.
TEST_F(TouchQueueTest, EachStateHandlesEachPhase) {
    struct Row {
        const char* reach;   // script reaching the state from no touch
        const char* state;
        char phase;
        bool at_once;
        const char* next;
    };
    const Row kRows[] = {
        {"", "no touch", 'b', true, "fresh touch"},
        {"", "no touch", 'm', true, "no touch"},
        {"", "no touch", 'e', true, "no touch"},
        {"", "no touch", 'c', true, "no touch"},
        {"b", "fresh touch", 'm', true, "fresh touch"},
        {"b", "fresh touch", 'e', false, "fresh touch ended"},
        {"b", "fresh touch", 'b', false, "fresh touch"},
        {"b", "fresh touch", 'c', false, "fresh touch"},
        {"bUU", "settled touch", 'e', true, "settled touch ended"},
        {"bUU", "settled touch", 'b', true, "settled touch"},
        {"bUU", "settled touch", 'm', true, "settled touch"},
        {"be", "fresh touch ended", 'm', false, "fresh touch ended"},
        {"be", "fresh touch ended", 'b', false, "fresh touch ended"},
        {"bUUe", "settled touch ended", 'm', false, "settled touch ended"},
        {"bUUe", "settled touch ended", 'e', false, "settled touch ended"},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(std::string(row.state) + " + " + row.phase);
        Reset();
        Run(row.reach);
        ASSERT_EQ(StateName(), row.state);
        handed.clear();
        const std::size_t held = queue->input_queue().size();
        Run(std::string(1, row.phase));
        EXPECT_EQ(handed.size(), row.at_once ? 1u : 0u);
        EXPECT_EQ(queue->input_queue().size(), held + (row.at_once ? 0u : 1u));
        EXPECT_EQ(StateName(), row.next);
        // An event without a phase passes at once in every state.
        handed.clear();
        Run("k");
        EXPECT_THAT(handed, ElementsAre(Format("key@%d", updates)));
    }
}

// When held-back events reach the input manager, by the update whose drain hands them on
// (@0: at once, before the first update).
TEST_F(TouchQueueTest, HeldBackEventsArriveAtTheDocumentedDrains) {
    struct Case {
        const char* name;
        const char* script;
        std::vector<std::string> handed;
        const char* final_state;
    };
    const Case kCases[] = {
        {"a tap between two updates", "beUUU", {"began@0", "ended@2"}, "no touch"},
        {"two taps between two updates", "bebeUUUU", {"began@0", "ended@2", "began@2", "ended@3"}, "no touch"},
        {"moves of a fresh touch pass, a second began waits for it to settle", "bmbUUm",
         {"began@0", "moved@0", "began@2", "moved@2"}, "settled touch"},
        {"after a settled end the next touch goes by drains until its end is handed on", "bUUebmUeUbU",
         {"began@0", "ended@2", "began@3", "moved@3", "ended@4", "began@4"}, "fresh touch"},
        {"events while locked are lost, an ended too", "LbeOUU", {}, "no touch"},
        {"an end lost to the lock leaves the cycle open until a held-back end", "bUULeObebeU",
         {"began@0", "began@2", "ended@2", "began@3", "ended@3"}, "no touch"},
        {"after a settled end the cycle stays open until a held-back end is handed on", "bUUemUUeU",
         {"began@0", "ended@2", "moved@3", "ended@5"}, "no touch"},
        {"without a began left, held-back events after the end are dropped", "bUUebeeUmU",
         {"began@0", "ended@2", "began@3", "ended@3", "moved@3"}, "no touch"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Reset();
        Run(c.script);
        EXPECT_THAT(handed, ElementsAreArray(c.handed));
        EXPECT_EQ(StateName(), c.final_state);
    }
}

// A switch drops the pending settle action (it does not survive); the next drain queues it
// again, so the touch settles one update later. Queued actions that outlive the queue do nothing.
TEST_F(TouchQueueTest, SettleActionDroppedBySwitchIsQueuedAgain) {
    Run("beU");
    on_update = [this] { actions.clear(); };   // this update switches the screen
    Run("U");
    on_update = nullptr;
    EXPECT_EQ(StateName(), "fresh touch ended");
    EXPECT_THAT(handed, ElementsAre("began@0"));
    Run("U");
    EXPECT_THAT(handed, ElementsAre("began@0", "ended@3"));   // one update later than without the switch
    EXPECT_EQ(StateName(), "no touch");

    Run("bU");
    ASSERT_EQ(actions.size(), 1u);
    auto orphan = std::move(actions.front());
    actions.clear();
    Reset();
    Run("b");
    orphan();   // belongs to the queue that is gone
    EXPECT_EQ(StateName(), "fresh touch");
}

// The world of a screen switch: screens with a button zone each, a render screen, the input
// manager behind the queue, and a loop that switches before its queued actions run and locks the
// input until the second queued-action step after the switch.
class TouchSwitchTest : public TouchQueueTest {
protected:
    struct FakeScreen {
        std::string name;
        std::shared_ptr<platform::Scene> scene = platform::Scene::Create("scene");
        std::shared_ptr<platform::Camera> camera = platform::Camera::Create(platform::Projection::Orthographic);
        platform::ViewportPtr viewport = platform::Viewport::Create(camera, "ui");
        ScreenInputZones input;
        std::vector<std::string> heard;
    };

    TouchSwitchTest() {
        queue->hooks().hand_on = [this](const InputEvent& e) { manager.ProcessEvent(e); };
        on_update = [this] {
            if (!pending.empty()) SwitchTo(std::exchange(pending, ""));
        };
        SwitchTo("first");
        actions.clear();
        queue->SetInputLocked(false);
    }

    void SwitchTo(const std::string& name) {
        if (current) {
            DisconnectInputHandlers(current->input.input_handlers);
            render->Detach(current->viewport);
            gone_heard = current->heard;
            current.reset();   // the old screen's record, scene and zones die here
        }
        actions.clear();   // no queued action survives this switch
        queue->SetInputLocked(true);
        actions.push_back([this] { actions.push_back([this] { queue->SetInputLocked(false); }); });

        current = std::make_unique<FakeScreen>();
        current->name = name;
        current->camera->SetOrthoSize(1000, 1000);
        current->camera->AttachTo(current->scene);
        current->viewport->area = platform::ScreenArea{};
        render->Attach(current->viewport);
        auto button = platform::Sprite::Create("button");
        button->SetScale({200, 200});
        button->AttachTo(current->scene);
        FakeScreen* screen = current.get();   // raw on purpose: a call after teardown is a use after free
        for (auto n : {platform::InputNotification::Press, platform::InputNotification::TouchUp,
                       platform::InputNotification::Click, platform::InputNotification::ScreenTouchUp}) {
            AttachInputZoneToNode(zones, current->input, button, n,
                                  [this, screen](const platform::ViewportPtr&, platform::InputNotification note,
                                                 const platform::TouchContext&) {
                                      screen->heard.push_back(platform::InputNotificationName(note));
                                      if (note == platform::InputNotification::Click && screen->name == "first")
                                          pending = "second";
                                  });
        }
    }

    platform::InputZones zones;
    std::shared_ptr<platform::RenderScreen> render = std::make_shared<platform::RenderScreen>();
    platform::InputManager manager{zones, [this] { return std::shared_ptr<const platform::RenderScreen>(render); }};
    std::unique_ptr<FakeScreen> current;
    std::vector<std::string> gone_heard;
    std::string pending;
};

// A click handler asks for a switch; the switch tears its screen down at the next update. Touches
// during the lock are lost, a touch pressed on the old screen reaches nothing of it afterwards,
// and the new screen hears the touches once the input opens again.
TEST_F(TouchSwitchTest, ClickThatSwitchesTheScreenLeavesTheOldOneSilent) {
    Run("bUU");                // settled on the first screen's button
    Run("e");                  // at once: the click asks for the switch
    EXPECT_EQ(pending, "second");
    EXPECT_THAT(current->heard, ElementsAre("press", "touch_up", "click", "screen_touch_up"));
    Run("b");                  // held back behind the end
    Run("U");                  // the switch, then the drain hands the began to the new screen
    ASSERT_EQ(current->name, "second");
    EXPECT_THAT(gone_heard, ElementsAre("press", "touch_up", "click", "screen_touch_up"));
    EXPECT_THAT(current->heard, ElementsAre("press"));
    EXPECT_TRUE(queue->input_locked());
    Run("e");                  // lost to the lock
    Run("U");                  // the second queued-action step since the switch opens the input
    EXPECT_FALSE(queue->input_locked());
    Run("beUUU");
    EXPECT_THAT(current->heard, ElementsAre("press", "press", "touch_up", "click", "screen_touch_up"));
    EXPECT_EQ(StateName(), "no touch");
}

// A touch pressed on a screen that then goes: its end on the new screen is a touch-up there, not
// a click, and the old screen's handlers stay silent.
TEST_F(TouchSwitchTest, TouchPressedOnAGoneScreenIsNoClickOnTheNext) {
    Run("bUU");
    pending = "third";
    Run("UUU");                // switched, input open again
    ASSERT_EQ(current->name, "third");
    EXPECT_THAT(gone_heard, ElementsAre("press"));
    Run("e");
    EXPECT_THAT(current->heard, ElementsAre("touch_up", "screen_touch_up"));
}

class ScreenInputTest : public ::testing::Test {
protected:
    testing::LogOracle log;
    script::Engine engine;
};

// SetInputState reaches every viewport of every camera, switched on or not.
TEST_F(ScreenInputTest, SetInputStateSwitchesEveryViewport) {
    AnimationScreen screen(engine);
    std::vector<platform::ViewportPtr> all;
    for (const char* name : {"main", "dialog"}) {
        auto camera = std::make_shared<Camera>();
        camera->name = name;
        camera->node = platform::Camera::Create(platform::Projection::Orthographic, name);
        for (int i = 0; i < 2; ++i) camera->viewports.push_back(platform::Viewport::Create(camera->node));
        all.insert(all.end(), camera->viewports.begin(), camera->viewports.end());
        screen.cameras.Add(name, camera);
    }
    screen.cameras.Find("main")->is_active = true;
    SetInputState(&screen, false);
    for (const auto& vp : all) EXPECT_FALSE(vp->input_enabled);
    SetInputState(&screen, true);
    for (const auto& vp : all) EXPECT_TRUE(vp->input_enabled);
    SetInputState(nullptr, false);   // no current screen: nothing
}

// The evaluated rectangle: centre `position`, extents `size`, edges inside.
TEST_F(ScreenInputTest, HitTestsOnTheEvaluatedRectangle) {
    Sprite sprite(engine, "s");
    sprite.position = {100, 50};
    sprite.size = {40, 20};   // x 80..120, y 40..60
    struct Point { double x, y; bool inside; };
    const Point kPoints[] = {{100, 50, true}, {80, 40, true}, {120, 60, true}, {79.999, 50, false},
                             {100, 60.001, false}};
    for (const auto& p : kPoints) EXPECT_EQ(IsPointInsideSprite(sprite, p.x, p.y), p.inside) << p.x << "," << p.y;
    struct Rect { double min_x, min_y, max_x, max_y; bool meets; };
    const Rect kRects[] = {{0, 0, 80, 40, true},        {120, 60, 200, 200, true}, {90, 45, 110, 55, true},
                           {0, 0, 1000, 1000, true},    {0, 0, 79.9, 100, false},  {0, 60.1, 200, 90, false},
                           {121, 0, 200, 100, false}};
    for (const auto& r : kRects)
        EXPECT_EQ(IsRectIntersectSprite(sprite, r.min_x, r.min_y, r.max_x, r.max_y), r.meets)
            << r.min_x << "," << r.min_y << "," << r.max_x << "," << r.max_y;
}

}  // namespace
}  // namespace vellory
