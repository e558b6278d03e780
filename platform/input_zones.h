// platform/input_zones.h: input zones bound to scene nodes, their notification handlers and the
// hit tests that touch dispatch builds on. Implementation in platform/input/.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scene.h"

namespace vellory::platform {

enum class InputNotification {
    Press,             // a touch goes down inside the zone
    Click,             // a touch that went down inside goes up inside
    PressMove,         // a touch that went down inside moves
    TouchEnter,        // a touch comes into the zone
    TouchLeave,        // a touch leaves the zone
    TouchUp,           // a touch goes up inside the zone
    ScreenTouchMove,   // a touch moves anywhere on the screen
    ScreenTouchDown,   // a touch goes down anywhere on the screen
    ScreenTouchUp,     // a touch goes up anywhere on the screen
};
inline constexpr std::size_t kInputNotificationCount = 9;

// "press", "click", "press_move", "touch_enter", "touch_leave", "touch_up",
// "screen_touch_move", "screen_touch_down", "screen_touch_up".
const char* InputNotificationName(InputNotification n);
std::optional<InputNotification> ParseInputNotification(std::string_view name);

struct TouchContext {
    int touch = 0;        // the touch's identifier
    double x = 0, y = 0;  // its world position
};

using InputHandler =
    std::function<void(const ViewportPtr& viewport, InputNotification notification, const TouchContext& touch)>;

class InputZones;

// A rectangle in the space of its node, centred on the node's origin: the node's sprite size
// (1 by 1 for other nodes) times the zone's scale. The zone holds its node weakly: once the node
// is gone the zone takes no touches.
class InputZone {
public:
    const std::string& Name() const { return name_; }
    SceneNodePtr Node() const { return node_.lock(); }
    const Vec2& ZoneScale() const { return scale_; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on) { enabled_ = on; }

    Bounds LocalRect() const;
    // Whether the world point lies in the zone (edges included); false once the node is gone.
    bool Contains(double world_x, double world_y) const;

    // Registers a handler; handlers of one notification run in registration order.
    Connection Connect(InputNotification notification, InputHandler handler);
    std::size_t HandlerCount(InputNotification notification) const;
    std::size_t HandlerCount() const;
    // Runs the handlers of one notification. A handler may connect or disconnect handlers;
    // its errors go to the caller.
    void Notify(InputNotification notification, const ViewportPtr& viewport, const TouchContext& touch);

private:
    friend class InputZones;
    InputZone(std::weak_ptr<SceneNode> node, std::string name, Vec2 scale)
        : node_(std::move(node)), name_(std::move(name)), scale_(scale) {}

    std::weak_ptr<SceneNode> node_;
    std::string name_;
    Vec2 scale_;
    bool enabled_ = true;
    std::array<Signal<const ViewportPtr&, InputNotification, const TouchContext&>, kInputNotificationCount> handlers_;
};
using InputZonePtr = std::shared_ptr<InputZone>;

// The zones of the process. The registry holds zones weakly: a zone lives while its holder keeps
// it (a sprite record), or, when made `held_by_node`, as long as its node.
class InputZones {
public:
    InputZonePtr Create(const SceneNodePtr& node, std::string name, Vec2 scale = {1, 1},
                        bool held_by_node = false);
    // The first live zone made for that node, or none.
    InputZonePtr Find(const SceneNode& node) const;
    std::vector<InputZonePtr> Zones() const;   // live zones, in creation order

    // Zones under a world point: live and enabled, their node alive, in a scene and visible up
    // its tree; nearest first (smaller world z), the later-made first on equal depth.
    std::vector<InputZonePtr> HitTest(double world_x, double world_y) const;

    struct ScreenHit {
        ViewportPtr viewport;
        Vec2 world;
        std::vector<InputZonePtr> zones;   // as HitTest, limited to the camera's scene
    };
    // A render-screen point: the topmost input-enabled viewport under it whose camera is
    // orthographic, the world point seen there, and the zones under it. None when no such
    // viewport is under the point.
    std::optional<ScreenHit> HitTestScreen(const RenderScreen& screen, double screen_x, double screen_y) const;

private:
    mutable std::vector<std::weak_ptr<InputZone>> zones_;
};

}  // namespace vellory::platform
