// platform/input/input_manager.cpp: touch events to input-zone notifications. Header:
// platform/input/input_manager.h.
#include "platform/input/input_manager.h"

#include <exception>

#include "platform/error.h"
#include "platform/log.h"

namespace vellory::platform {
namespace {

// The same test the hit test makes, for zones reached without one.
bool TakesTouches(const InputZone& zone) {
    auto node = zone.Node();
    // The node is locked once above, so it stays alive through all of these tests.
    return zone.Enabled() && node && node->GetScene() && node->VisibleInTree();
}

// Tells whether the viewport takes input and its camera stands in the tree under `root`. Roots are
// compared by address, so a scene is recognised by its root node.
bool Shows(const Viewport& viewport, const SceneNode& root) {
    const auto& camera = viewport.GetCamera();
    return viewport.input_enabled && viewport.area && camera && camera->Root().get() == &root;
}

}  // namespace

// The registry is kept by reference and must outlive this manager.
InputManager::InputManager(const InputZones& zones, ScreenSource screen) : zones_(zones), screen_(std::move(screen)) {}

// Leaves `where` untouched when it returns null, so callers may read it only along with a zone. A
// hit without zones also gives null: the topmost viewport has decided, and lower ones are not
// tried.
InputZonePtr InputManager::FrontZone(const RenderScreen& screen, double x, double y, Located& where) const {
    auto hit = zones_.HitTestScreen(screen, x, y);
    if (!hit || hit->zones.empty()) return nullptr;
    where = {hit->viewport, hit->world};
    return hit->zones.front();
}

// Walks the viewports from the top down. One that contains the point wins at once; the first other
// one showing the scene is kept as fallback. If B lies above A, both show the scene and the point
// is only in A, B becomes the fallback but A is still the answer.
std::optional<InputManager::Located> InputManager::Locate(const RenderScreen& screen, const InputZone& zone, double x,
                                                          double y) const {
    auto node = zone.Node();
    if (!node) return std::nullopt;
    const SceneNodePtr root = node->Root();
    ViewportPtr fallback;
    auto viewports = screen.Viewports();
    for (auto it = viewports.rbegin(); it != viewports.rend(); ++it) {
        const auto& vp = *it;
        if (!Shows(*vp, *root)) continue;
        if (vp->area->Contains(x, y)) {
            if (auto world = vp->ScreenToWorld(x, y)) return Located{vp, *world};
        }
        if (!fallback) fallback = vp;
    }
    if (!fallback) return std::nullopt;
    // Off its viewport the point still maps through that viewport's camera (a drag that left it).
    if (auto world = fallback->ScreenToWorld(x, y)) return Located{fallback, *world};
    return std::nullopt;
}

void InputManager::Notify(const InputZonePtr& zone, InputNotification notification, const Located& where, int touch) {
    // Spares the call when nobody listens.
    if (zone->HandlerCount(notification) == 0) return;
    // The error stops here so that one handler can't keep later zones from hearing of the event.
    try {
        zone->Notify(notification, where.viewport, {touch, where.world.x, where.world.y});
    } catch (const std::exception& e) {
        Log(Format("Input handler '%s' %s: %s", zone->Name().c_str(), InputNotificationName(notification), e.what()));
    }
}

// For zones remembered from an earlier event. They may since have died, been disabled or been
// hidden, which the hit test would have caught, so this is checked again here; such a zone is
// passed over silently.
void InputManager::NotifyLocated(const RenderScreen& screen, const std::weak_ptr<InputZone>& weak,
                                 InputNotification notification, const InputEvent& event) {
    auto zone = weak.lock();
    if (!zone || !TakesTouches(*zone)) return;
    if (auto where = Locate(screen, *zone, event.x, event.y)) Notify(zone, notification, *where, event.touch);
}

void InputManager::NotifyScreenWide(const RenderScreen& screen, InputNotification notification,
                                    const InputEvent& event) {
    // Zones() returns a list of owning pointers, so handlers may create or drop zones during the
    // walk. Each zone is tested just before its turn: one that an earlier handler disabled is
    // skipped in this same round.
    for (const auto& zone : zones_.Zones()) {
        if (zone->HandlerCount(notification) == 0 || !TakesTouches(*zone)) continue;
        if (auto where = Locate(screen, *zone, event.x, event.y)) Notify(zone, notification, *where, event.touch);
    }
}

void InputManager::ProcessEvent(const InputEvent& event) {
    if (!event.phase) return;
    const std::string& phase = *event.phase;
    if (phase != "began" && phase != "moved" && phase != "ended") return;
    // Holding the pointer keeps this screen alive for the whole event, even if a handler replaces
    // it.
    auto screen = screen_ ? screen_() : nullptr;
    if (!screen) return;

    Located where;
    // Found once, before any handler runs, so the notifications to `front` below agree on the zone
    // and the point even if a handler moves things.
    InputZonePtr front = FrontZone(*screen, event.x, event.y, where);
    if (phase == "began") {
        // A "began" for a touch still open (its "ended" was lost) starts it over.
        touches_[event.touch] = {front, front};
        // The touch is already recorded, so a Press handler finds it counted in OpenTouches().
        if (front) Notify(front, InputNotification::Press, where, event.touch);
        NotifyScreenWide(*screen, InputNotification::ScreenTouchDown, event);
        return;
    }

    auto it = touches_.find(event.touch);
    if (phase == "moved") {
        // A move without a known "began" skips the per-zone part and gives only ScreenTouchMove.
        if (it != touches_.end()) {
            // Copies: a handler may start or end touches, which moves the map's entries.
            const std::weak_ptr<InputZone> pressed = it->second.pressed;
            const std::weak_ptr<InputZone> over = it->second.over;
            // Updated before the first handler runs, because `it` may no longer be valid
            // afterwards.
            it->second.over = front;
            NotifyLocated(*screen, pressed, InputNotification::PressMove, event);
            // Sliding from zone A to zone B gives A TouchLeave, then B TouchEnter. From A to empty
            // ground only A hears. When both sides are null nothing is sent.
            if (over.lock() != front) {
                NotifyLocated(*screen, over, InputNotification::TouchLeave, event);
                if (front) Notify(front, InputNotification::TouchEnter, where, event.touch);
            }
        }
        NotifyScreenWide(*screen, InputNotification::ScreenTouchMove, event);
        return;
    }

    // "ended"
    std::weak_ptr<InputZone> pressed;
    if (it != touches_.end()) {
        pressed = it->second.pressed;
        // Forgotten before the handlers run, so a "began" they feed in for the same identifier is
        // not erased afterwards.
        touches_.erase(it);
    }
    if (front) {
        Notify(front, InputNotification::TouchUp, where, event.touch);
        // Without a matching "began" `pressed` is empty, so such an "ended" gives TouchUp but no
        // Click.
        if (pressed.lock() == front) Notify(front, InputNotification::Click, where, event.touch);
    }
    NotifyScreenWide(*screen, InputNotification::ScreenTouchUp, event);
}

}  // namespace vellory::platform
