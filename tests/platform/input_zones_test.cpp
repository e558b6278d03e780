// tests/platform/input_zones_test.cpp: input zones on nodes: handler registration, hit tests in
// the world and on the render screen, and zone lifetimes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/error.h"
#include "platform/input_zones.h"
#include "tests/support/log_oracle.h"

namespace vellory {
namespace {

using namespace platform;
using ::testing::ElementsAre;

std::vector<std::string> Names(const std::vector<InputZonePtr>& zones) {
    std::vector<std::string> names;
    for (const auto& z : zones) names.push_back(z->Name());
    return names;
}

class InputZonesTest : public ::testing::Test {
protected:
    testing::LogOracle log;
    std::shared_ptr<Scene> scene = Scene::Create("main");
    InputZones zones;

    // A sprite as the screen framework lays it out: a unit quad scaled to its size.
    std::shared_ptr<Sprite> AddSprite(const std::string& name, Vec3 position, Vec2 size, double angle = 0) {
        auto sprite = Sprite::Create(name);
        sprite->SetPosition(position);
        sprite->SetScale(size);
        sprite->SetAngle(angle);
        sprite->AttachTo(scene);
        return sprite;
    }
};

TEST_F(InputZonesTest, NotificationNamesRoundTrip) {
    for (std::size_t i = 0; i < kInputNotificationCount; ++i) {
        auto n = static_cast<InputNotification>(i);
        EXPECT_EQ(ParseInputNotification(InputNotificationName(n)), n);
    }
    EXPECT_STREQ(InputNotificationName(InputNotification::ScreenTouchUp), "screen_touch_up");
    EXPECT_EQ(ParseInputNotification("tap"), std::nullopt);
}

// Handlers are kept per notification and run in registration order with the touch given.
TEST_F(InputZonesTest, HandlersRunPerNotificationInOrder) {
    auto button = AddSprite("button", {0, 0, 10}, {100, 50});
    auto zone = zones.Create(button, "button.InputZone");
    std::vector<std::string> calls;
    Connection second;
    zone->Connect(InputNotification::Press, [&](const ViewportPtr& vp, InputNotification n, const TouchContext& t) {
        calls.push_back(Format("first %s %d %g %g %s", InputNotificationName(n), t.touch, t.x, t.y, vp->Name().c_str()));
        second.Disconnect();   // a handler may cut another one before its turn
    });
    second = zone->Connect(InputNotification::Press,
                           [&](const ViewportPtr&, InputNotification, const TouchContext&) { calls.push_back("second"); });
    auto click = zone->Connect(InputNotification::Click,
                               [&](const ViewportPtr&, InputNotification, const TouchContext&) { calls.push_back("click"); });
    EXPECT_EQ(zone->HandlerCount(InputNotification::Press), 2u);
    EXPECT_EQ(zone->HandlerCount(), 3u);

    auto viewport = Viewport::Create(Camera::Create(Projection::Orthographic), "ui");
    zone->Notify(InputNotification::Press, viewport, {3, 1.5, -2});
    EXPECT_THAT(calls, ElementsAre("first press 3 1.5 -2 ui"));
    click.Disconnect();
    zone->Notify(InputNotification::Click, viewport, {3, 0, 0});
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(zone->HandlerCount(), 1u);
}

// The zone is the node's rectangle times the zone scale, in the node's space (turns included);
// the nearest zone comes first; edges belong to the zone.
TEST_F(InputZonesTest, HitTestFindsZonesNearestFirst) {
    const InputZonePtr kept[] = {
        zones.Create(AddSprite("wide", {0, 0, 10}, {100, 50}), "wide", {1.2, 1}),   // x -60..60, y -25..25
        zones.Create(AddSprite("front", {10, 0, 5}, {20, 20}), "front"),           // x 0..20, y -10..10
        zones.Create(AddSprite("turned", {500, 0, 10}, {100, 20}, 90), "turned"),  // x 490..510, y -50..50
    };
    struct Case { double x, y; std::vector<std::string> hits; };
    const Case cases[] = {
        {10, 0, {"front", "wide"}}, {60, 25, {"wide"}}, {61, 0, {}}, {-30, 0, {"wide"}},
        {500, 40, {"turned"}},      {540, 0, {}},        {500, 50, {"turned"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(Names(zones.HitTest(c.x, c.y)), c.hits);
    }
}

// Only zones that could be touched count: enabled, their node shown and in a scene.
TEST_F(InputZonesTest, HitTestSkipsHiddenDetachedAndDisabled) {
    auto hidden = AddSprite("hidden", {0, 0, 1}, {10, 10});
    auto detached = AddSprite("detached", {0, 0, 2}, {10, 10});
    auto disabled = AddSprite("disabled", {0, 0, 3}, {10, 10});
    auto shown = AddSprite("shown", {0, 0, 4}, {10, 10});
    std::vector<InputZonePtr> kept;
    for (auto& s : {hidden, detached, disabled, shown}) kept.push_back(zones.Create(s, s->Name()));
    hidden->SetVisible(false);
    detached->Detach();
    kept[2]->SetEnabled(false);
    EXPECT_THAT(Names(zones.HitTest(0, 0)), ElementsAre("shown"));
}

// A zone lives while its holder keeps it (or, held by its node, while the node lives) and
// never keeps its node alive.
TEST_F(InputZonesTest, ZonesLiveWithTheirHolder) {
    auto sprite = AddSprite("sprite", {0, 0, 1}, {10, 10});
    auto zone = zones.Create(sprite, "sprite.InputZone");
    EXPECT_EQ(zones.Find(*sprite), zone);
    zone.reset();
    EXPECT_EQ(zones.Find(*sprite), nullptr);
    EXPECT_TRUE(zones.HitTest(0, 0).empty());

    std::weak_ptr<InputZone> held = zones.Create(sprite, "held", {1, 1}, true);
    EXPECT_FALSE(held.expired());
    EXPECT_THAT(Names(zones.Zones()), ElementsAre("held"));
    std::weak_ptr<SceneNode> weak_sprite = sprite;
    sprite->Detach();
    sprite.reset();
    EXPECT_TRUE(weak_sprite.expired());
    EXPECT_TRUE(held.expired());

    auto other = AddSprite("other", {0, 0, 1}, {10, 10});
    auto orphan = zones.Create(other, "orphan");
    other->Detach();
    other.reset();
    EXPECT_EQ(orphan->Node(), nullptr);
    EXPECT_FALSE(orphan->Contains(0, 0));
}

// A render-screen point goes through the topmost viewport taking input to its camera's scene.
TEST_F(InputZonesTest, HitTestScreenGoesThroughTheViewport) {
    auto camera = Camera::Create(Projection::Orthographic, "cam");
    camera->SetOrthoSize(1000, 1000);
    camera->AttachTo(scene);
    auto viewport = Viewport::Create(camera, "full");
    viewport->area = ScreenArea{};
    RenderScreen screen;
    screen.Attach(viewport);
    auto zone = zones.Create(AddSprite("centre", {0, 0, 1}, {100, 100}), "centre");
    auto other_scene = Scene::Create("other");
    auto elsewhere = Sprite::Create("elsewhere");
    elsewhere->SetScale({100, 100});
    elsewhere->AttachTo(other_scene);
    auto elsewhere_zone = zones.Create(elsewhere, "elsewhere");

    auto hit = zones.HitTestScreen(screen, 5000, 5000);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->viewport, viewport);
    EXPECT_EQ(hit->world, (Vec2{0, 0}));
    EXPECT_THAT(Names(hit->zones), ElementsAre("centre"));
    hit = zones.HitTestScreen(screen, 0, 0);   // the top-left corner: world (-500, 500)
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->world, (Vec2{-500, 500}));
    EXPECT_TRUE(hit->zones.empty());
    viewport->input_enabled = false;
    EXPECT_FALSE(zones.HitTestScreen(screen, 5000, 5000));
}

}  // namespace
}  // namespace vellory
