// tests/platform/input_manager_test.cpp: touches on the render screen become the notifications
// of the front-most zone only, with the screen-wide ones to every listening zone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/error.h"
#include "platform/input/input_manager.h"
#include "tests/support/log_oracle.h"

namespace vellory {
namespace {

using namespace platform;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// One camera of 1000 by 1000 world units over the whole render screen: screen (5000, 5000) is
// world (0, 0) and 10 screen units make one world unit, y flipped.
class InputManagerTest : public ::testing::Test {
protected:
    InputManagerTest() {
        camera->SetOrthoSize(1000, 1000);
        camera->AttachTo(scene);
        viewport->area = ScreenArea{};
        screen->Attach(viewport);
        manager.SetTouchSize(1000);
    }

    // A zone on a sprite at world (x, y) of that size and depth, recording the notifications of
    // the zone itself, and with `screen_wide` the screen-wide ones too.
    InputZonePtr AddZone(const std::string& name, double x, double y, double z, double size,
                         const std::shared_ptr<Scene>& in = nullptr, bool screen_wide = false) {
        auto sprite = Sprite::Create(name);
        sprite->SetPosition({x, y, z});
        sprite->SetScale({size, size});
        sprite->AttachTo(in ? in : scene);
        nodes.push_back(sprite);
        auto zone = zones.Create(sprite, name);
        kept.push_back(zone);   // the registry holds zones weakly, as a sprite record would hold one
        const std::size_t last = screen_wide ? kInputNotificationCount
                                             : static_cast<std::size_t>(InputNotification::TouchUp) + 1;
        for (std::size_t i = 0; i < last; ++i) zone->Connect(static_cast<InputNotification>(i), Recorder(name));
        return zone;
    }
    InputHandler Recorder(const std::string& name) {
        return [this, name](const ViewportPtr& vp, InputNotification n, const TouchContext& t) {
            calls.push_back(Format("%s %s %d %g,%g%s", name.c_str(), InputNotificationName(n), t.touch, t.x, t.y,
                                   vp == viewport ? "" : (" @" + vp->Name()).c_str()));
        };
    }
    void Feed(const std::vector<InputEvent>& events) {
        for (const auto& e : events) manager.ProcessEvent(e);
    }

    testing::LogOracle log;
    std::shared_ptr<Scene> scene = Scene::Create("main");
    std::shared_ptr<Camera> camera = Camera::Create(Projection::Orthographic, "cam");
    ViewportPtr viewport = Viewport::Create(camera, "full");
    std::shared_ptr<RenderScreen> screen = std::make_shared<RenderScreen>();
    InputZones zones;
    InputManager manager{zones, [this] { return std::shared_ptr<const RenderScreen>(screen); }};
    std::vector<SceneNodePtr> nodes;
    std::vector<InputZonePtr> kept;
    std::vector<std::string> calls;
};

InputEvent Began(double x, double y, int t = 0) { return InputEvent::Touch("began", x, y, t); }
InputEvent Moved(double x, double y, int t = 0) { return InputEvent::Touch("moved", x, y, t); }
InputEvent Ended(double x, double y, int t = 0) { return InputEvent::Touch("ended", x, y, t); }

// Zone a covers world -100..100 (screen 4000..6000 across), b 200..400 (screen 7000..9000), and
// the nearer f 0..100 over a's right half (screen 5000..6000). Only f and a overlap.
TEST_F(InputManagerTest, EachTouchReachesTheFrontMostZoneOnly) {
    struct Case {
        const char* name;
        std::vector<InputEvent> events;
        std::vector<std::string> expected;
    };
    const Case kCases[] = {
        {"tap on a", {Began(4500, 5000), Ended(4500, 5000)},
         {"a press 0 -50,0", "a touch_up 0 -50,0", "a click 0 -50,0"}},
        {"tap where f covers a", {Began(5500, 5000, 3), Ended(5500, 5000, 3)},
         {"f press 3 50,0", "f touch_up 3 50,0", "f click 3 50,0"}},
        {"press a, drag out and back, up inside",
         {Began(4500, 5000), Moved(4500, 2000), Moved(4400, 5000), Ended(4400, 5000)},
         {"a press 0 -50,0", "a press_move 0 -50,300", "a touch_leave 0 -50,300", "a press_move 0 -60,0",
          "a touch_enter 0 -60,0", "a touch_up 0 -60,0", "a click 0 -60,0"}},
        {"press a, drag onto b, up on b: no click",
         {Began(4500, 5000), Moved(8000, 5000), Ended(8000, 5000)},
         {"a press 0 -50,0", "a press_move 0 300,0", "a touch_leave 0 300,0", "b touch_enter 0 300,0",
          "b touch_up 0 300,0"}},
        {"down outside, slide into a: enter and up, no press, no click",
         {Began(1000, 5000), Moved(4500, 5000), Ended(4500, 5000)},
         {"a touch_enter 0 -50,0", "a touch_up 0 -50,0"}},
        {"from a onto f over it: leave a, enter f",
         {Began(4500, 5000), Moved(5500, 5000), Ended(4500, 5000)},
         {"a press 0 -50,0", "a press_move 0 50,0", "a touch_leave 0 50,0", "f touch_enter 0 50,0",
          "a touch_up 0 -50,0", "a click 0 -50,0"}},
        {"two touches at once keep their own zones",
         {Began(4500, 5000, 1), Began(8000, 5000, 2), Ended(8000, 5000, 1), Ended(4500, 5000, 2)},
         {"a press 1 -50,0", "b press 2 300,0", "b touch_up 1 300,0", "a touch_up 2 -50,0"}},
        {"a move or an end without a began, another phase",
         {Moved(4500, 5000), InputEvent::Touch("cancelled", 4500, 5000), Ended(4500, 5000)},
         {"a touch_up 0 -50,0"}},
    };
    AddZone("a", 0, 0, 10, 200);
    AddZone("b", 300, 0, 10, 200);
    AddZone("f", 50, 0, 5, 100);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        Feed(c.events);
        EXPECT_THAT(calls, ElementsAreArray(c.expected));
        EXPECT_EQ(manager.OpenTouches(), 0u);
    }
}

// Screen-wide notifications go to every listening zone, wherever the touch is, through the
// viewport showing the zone's scene; a dialog's viewport on top takes the touch from the screen
// below, and a viewport with input off passes nothing, screen-wide ones included.
TEST_F(InputManagerTest, ViewportsDecideWhoHearsTheTouch) {
    auto button = AddZone("button", 0, 0, 10, 200);
    auto listener = zones.Create(nodes.back(), "listener");   // a second zone on the button's node
    for (auto n : {InputNotification::ScreenTouchDown, InputNotification::ScreenTouchMove,
                   InputNotification::ScreenTouchUp})
        listener->Connect(n, Recorder("listener"));

    Feed({Began(2000, 5000), Moved(2500, 5000), Ended(3000, 5000)});
    EXPECT_THAT(calls, ElementsAre("listener screen_touch_down 0 -300,0", "listener screen_touch_move 0 -250,0",
                                   "listener screen_touch_up 0 -200,0"));

    // A dialog over the left half of the render screen, its own scene and camera.
    auto dialog_scene = Scene::Create("dialog");
    auto dialog_camera = Camera::Create(Projection::Orthographic, "dialog_cam");
    dialog_camera->SetOrthoSize(500, 1000);
    dialog_camera->AttachTo(dialog_scene);
    auto dialog = Viewport::Create(dialog_camera, "dialog");
    dialog->area = ScreenArea{0, 0, 5000, 10000};
    dialog->z_order = 1;
    screen->Attach(dialog);
    AddZone("ok", 0, 0, 1, 100, dialog_scene, true);   // screen 2000..3000 across

    calls.clear();
    Feed({Began(4500, 5000), Ended(4500, 5000)});   // the button's left half lies under the dialog
    EXPECT_THAT(calls, ElementsAre("listener screen_touch_down 0 -50,0", "ok screen_touch_down 0 200,0 @dialog",
                                   "listener screen_touch_up 0 -50,0", "ok screen_touch_up 0 200,0 @dialog"));
    calls.clear();
    Feed({Began(2500, 5000), Ended(2500, 5000)});
    EXPECT_THAT(calls, ElementsAre("ok press 0 0,0 @dialog", "listener screen_touch_down 0 -250,0",
                                   "ok screen_touch_down 0 0,0 @dialog", "ok touch_up 0 0,0 @dialog",
                                   "ok click 0 0,0 @dialog", "listener screen_touch_up 0 -250,0",
                                   "ok screen_touch_up 0 0,0 @dialog"));

    viewport->input_enabled = false;
    dialog->input_enabled = false;
    calls.clear();
    Feed({Began(5500, 5000), Moved(2500, 5000), Ended(2500, 5000)});
    EXPECT_THAT(calls, IsEmpty());
    EXPECT_EQ(manager.TouchSize(), 1000);
}

// Between a touch's events its zone may go with its screen, and the render screen may be made
// anew: the zone gone gets nothing, the new screen's zones get the touch. A handler's error is
// logged and the notifications after it still go out.
TEST_F(InputManagerTest, ZonesGoneAndFailingHandlersAreSafe) {
    auto old_zone = AddZone("old", 0, 0, 10, 200);
    Feed({Began(5000, 5000)});
    std::weak_ptr<InputZone> weak = old_zone;
    old_zone.reset();
    kept.clear();
    nodes.clear();
    scene = Scene::Create("next");
    camera = Camera::Create(Projection::Orthographic, "cam2");
    camera->SetOrthoSize(1000, 1000);
    camera->AttachTo(scene);
    viewport = Viewport::Create(camera, "full");
    viewport->area = ScreenArea{};
    screen = std::make_shared<RenderScreen>();
    screen->Attach(viewport);
    EXPECT_TRUE(weak.expired());

    auto fresh = AddZone("new", 0, 0, 10, 200, nullptr, true);
    fresh->Connect(InputNotification::TouchUp, [](const ViewportPtr&, InputNotification, const TouchContext&) {
        throw Error("boom");
    });
    log.Expect("Input handler 'new' touch_up: boom");
    calls.clear();
    Feed({Moved(5000, 5000), Ended(5000, 5000)});
    EXPECT_THAT(calls, ElementsAre("new touch_enter 0 0,0", "new screen_touch_move 0 0,0", "new touch_up 0 0,0",
                                   "new screen_touch_up 0 0,0"));
    EXPECT_EQ(manager.OpenTouches(), 0u);
}

}  // namespace
}  // namespace vellory
