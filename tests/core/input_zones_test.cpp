// tests/core/input_zones_test.cpp: touch handlers on sprites and scene nodes (core/screen/input_zones.h).
#include "core/screen/input_zones.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "script/engine.h"
#include "script/errors.h"
#include "tests/support/log_oracle.h"

namespace vellory {
namespace {

using platform::InputNotification;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct SpriteRecord {
    std::string name;
    platform::SceneNodePtr node;
    platform::InputZonePtr input_zone;
    std::vector<InputHandlerEntryPtr> input_handlers;
};

class InputZonesTest : public ::testing::Test {
protected:
    platform::InputHandler Record(const std::string& tag) {
        return [this, tag](const platform::ViewportPtr&, InputNotification n, const platform::TouchContext& touch) {
            calls.push_back(tag + ":" + platform::InputNotificationName(n) + ":" + std::to_string(touch.touch));
        };
    }

    testing::LogOracle log;
    platform::InputZones registry;
    std::vector<std::string> calls;
};

// The first call makes the zone with its scale; a later call with another scale registers on the
// same zone and keeps the first scale. The zone lives by the record, not by the node.
TEST_F(InputZonesTest, SpriteZoneKeepsFirstScaleAndLivesByTheRecord) {
    SpriteRecord sprite{"spin_button", platform::Sprite::Create("spin_button"), nullptr, {}};
    AttachInputZone(registry, sprite, InputNotification::Press, Record("a"), platform::Vec2{2, 3});
    AttachInputZone(registry, sprite, InputNotification::Click, Record("b"), platform::Vec2{5, 5});
    AttachInputZone(registry, sprite, InputNotification::Click, Record("c"));

    ASSERT_TRUE(sprite.input_zone);
    EXPECT_EQ(sprite.input_zone->Name(), "spin_button.InputZone");
    EXPECT_EQ(sprite.input_zone->ZoneScale(), (platform::Vec2{2, 3}));
    EXPECT_EQ(sprite.input_zone->Node(), sprite.node);
    EXPECT_EQ(registry.Zones().size(), 1u);
    EXPECT_EQ(sprite.input_handlers.size(), 3u);

    sprite.input_zone->Notify(InputNotification::Click, nullptr, {7, 0, 0});
    sprite.input_zone->Notify(InputNotification::Press, nullptr, {8, 0, 0});
    EXPECT_THAT(calls, ElementsAre("b:click:7", "c:click:7", "a:press:8"));

    DisconnectInputHandlers(sprite.input_handlers);
    EXPECT_THAT(sprite.input_handlers, IsEmpty());
    EXPECT_EQ(sprite.input_zone->HandlerCount(), 0u);

    sprite.input_zone.reset();
    EXPECT_THAT(registry.Zones(), IsEmpty());   // the node does not hold it
}

// An empty handler binds nothing and makes no zone, on a sprite and on a node.
TEST_F(InputZonesTest, EmptyHandlerMakesNoZone) {
    SpriteRecord sprite{"idle", platform::Sprite::Create("idle"), nullptr, {}};
    AttachInputZone(registry, sprite, InputNotification::Press, {});
    EXPECT_FALSE(sprite.input_zone);
    EXPECT_THAT(sprite.input_handlers, IsEmpty());

    ScreenInputZones screen;
    auto node = platform::SceneNode::Create("scroll");
    EXPECT_EQ(AttachInputZoneToNode(registry, screen, node, InputNotification::Press, {}), nullptr);
    EXPECT_THAT(screen.input_zones, IsEmpty());
    EXPECT_THAT(screen.input_handlers, IsEmpty());
    EXPECT_THAT(registry.Zones(), IsEmpty());
}

// One zone per node, held alive by the node; the returned entry disconnects just its handler.
TEST_F(InputZonesTest, NodeZoneIsSharedAndEntriesDisconnect) {
    ScreenInputZones screen;
    auto node = platform::SceneNode::Create("dialog_ok");
    InputHandlerEntryPtr first =
        AttachInputZoneToNode(registry, screen, node, InputNotification::Click, Record("first"), platform::Vec2{4, 1});
    InputHandlerEntryPtr second = AttachInputZoneToNode(registry, screen, node, InputNotification::Click,
                                                        Record("second"), platform::Vec2{9, 9});
    ASSERT_TRUE(first && second);
    ASSERT_EQ(screen.input_zones.size(), 1u);
    platform::InputZonePtr zone = screen.input_zones.at(node->Id());
    EXPECT_EQ(zone->Name(), "dialog_ok.InputZone");
    EXPECT_EQ(zone->ZoneScale(), (platform::Vec2{4, 1}));
    EXPECT_EQ(screen.input_handlers, (std::vector<InputHandlerEntryPtr>{first, second}));

    first->connection.Disconnect();
    zone->Notify(InputNotification::Click, nullptr, {1, 0, 0});
    EXPECT_THAT(calls, ElementsAre("second:click:1"));

    // The node keeps its zone after the screen's list lets it go.
    zone.reset();
    screen.input_zones.clear();
    EXPECT_EQ(registry.Zones().size(), 1u);
    node.reset();
    EXPECT_THAT(registry.Zones(), IsEmpty());

    EXPECT_THROW(AttachInputZoneToNode(registry, screen, nullptr, InputNotification::Click, Record("x")), Error);
}

// A touch snippet sees the sprite, event and viewport its binding gives, then the touch and its
// world x and y; its error reaches whoever notified the zone.
TEST_F(InputZonesTest, SnippetHandlerGetsTouchArguments) {
    script::Engine engine;
    auto snippet = std::make_shared<const script::Snippet>(script::Snippet::Compile(
        engine, "error(sprite .. '|' .. tostring(event) .. '|' .. viewport .. '|' .. touch .. '|' .. x .. '|' .. y, 0)",
        "=test <OnPressed>", {"sprite", "event", "viewport", "touch", "x", "y"}));
    platform::ViewportPtr seen;
    platform::InputHandler handler = SnippetInputHandler(snippet, [&](const platform::ViewportPtr& viewport) {
        seen = viewport;
        return script::Values{"coin", true, "vp"};
    });
    ASSERT_TRUE(handler);
    auto camera = platform::Camera::Create(platform::Projection::Orthographic, "c");
    auto viewport = platform::Viewport::Create(camera, "main");
    try {
        handler(viewport, InputNotification::Press, {3, 1.5, -2});
        ADD_FAILURE() << "no error";
    } catch (const script::ScriptError& e) {
        EXPECT_STREQ(e.what(), "coin|true|vp|3|1.5|-2.0");
    }
    EXPECT_EQ(seen, viewport);

    EXPECT_FALSE(SnippetInputHandler(std::make_shared<const script::Snippet>(), {}));
    EXPECT_FALSE(SnippetInputHandler(nullptr, {}));
}

TEST_F(InputZonesTest, NotificationNames) {
    EXPECT_EQ(InputNotificationFromName("press_move"), InputNotification::PressMove);
    EXPECT_EQ(InputNotificationFromName("screen_touch_up"), InputNotification::ScreenTouchUp);
    try {
        InputNotificationFromName("tap");
        ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(),
                     "Unknown input notification 'tap' (expected one of: press, click, press_move, touch_enter, "
                     "touch_leave, touch_up, screen_touch_move, screen_touch_down, screen_touch_up)");
    }
}

}  // namespace
}  // namespace vellory
