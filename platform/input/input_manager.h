// platform/input/input_manager.h: turns touch events on the render screen into the notifications
// of input zones (platform/input_zones.h). Headless: whoever owns the window (or a test) feeds it
// events; nothing here reads a device.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/input_zones.h"
#include "platform/scene.h"

namespace vellory::platform {

// One input event as the window delivers it. Only events with a phase are touches.
struct InputEvent {
    std::string type = "touch";          // the window's kind of event, kept for whoever hands it on
    std::optional<std::string> phase;    // "began", "moved", "ended" or another phase; none: no touch
    int touch = 0;                       // identifier of the touch, stable from "began" to "ended"
    double x = 0, y = 0;                 // render-screen units, y down

    static InputEvent Touch(std::string phase, double x, double y, int touch = 0) {
        InputEvent e;
        e.phase = std::move(phase);
        e.touch = touch;
        e.x = x;
        e.y = y;
        return e;
    }
};

// Finds the zone a touch is on and notifies it. Per touch identifier:
// - "began": Press to the front-most zone under the point (the topmost viewport taking input
//   decides, then the nearest zone in it; zones behind it or under lower viewports get nothing);
// - "moved": PressMove to the zone pressed, wherever the touch is now; TouchLeave to the zone the
//   touch was over and TouchEnter to the front-most one it is over now, when they differ;
// - "ended": TouchUp to the front-most zone under the point, then Click to it when it is the zone
//   pressed; the touch is then forgotten;
// - any other phase: nothing.
// After those, ScreenTouchDown, ScreenTouchMove or ScreenTouchUp goes to every zone whose scene a
// viewport taking input shows, wherever the touch is. A viewport with input switched off passes
// no touch to its scene, screen-wide ones included.
//
// Zones are held weakly between events: a zone gone (its screen torn down) gets nothing more.
// A handler's error is logged "Input handler '<zone>' <notification>: <message>" (the zone's later
// handlers of that notification are skipped) and the notifications after it still go out.
class InputManager {
public:
    // The render screen is read at every event, so a render screen made anew is followed.
    using ScreenSource = std::function<std::shared_ptr<const RenderScreen>()>;

    InputManager(const InputZones& zones, ScreenSource screen);

    // The extent of one touch in render-screen units, for widgets that measure drags in touches.
    void SetTouchSize(double size) { touch_size_ = size; }
    double TouchSize() const { return touch_size_; }

    void ProcessEvent(const InputEvent& event);

    // Touches between their "began" and their "ended".
    std::size_t OpenTouches() const { return touches_.size(); }

private:
    struct OpenTouch {
        std::weak_ptr<InputZone> pressed;
        std::weak_ptr<InputZone> over;
    };
    struct Located {
        ViewportPtr viewport;
        Vec2 world;
    };

    // The front-most zone under the point and where the touch lands on its viewport.
    InputZonePtr FrontZone(const RenderScreen& screen, double x, double y, Located& where) const;
    // Where the touch lands in the zone's scene: through the topmost viewport taking input that
    // shows that scene, the one under the point first. None when no such viewport is attached.
    std::optional<Located> Locate(const RenderScreen& screen, const InputZone& zone, double x, double y) const;
    void Notify(const InputZonePtr& zone, InputNotification notification, const Located& where, int touch);
    void NotifyLocated(const RenderScreen& screen, const std::weak_ptr<InputZone>& zone,
                       InputNotification notification, const InputEvent& event);
    void NotifyScreenWide(const RenderScreen& screen, InputNotification notification, const InputEvent& event);

    const InputZones& zones_;
    ScreenSource screen_;
    double touch_size_ = 0;
    std::map<int, OpenTouch> touches_;
};

}  // namespace vellory::platform
