// platform/input/input_zones.cpp: input zones, their handlers and hit tests. Header:
// platform/input_zones.h.
#include <algorithm>
#include <array>
#include <cmath>

#include "platform/input_zones.h"

namespace vellory::platform {
namespace {

// Keeps rectangles attached to scene nodes, runs their handlers and answers which of them lie
// under a point. A screen point goes through the topmost usable viewport to a world point, then
// into each node's local space, where it is tested against the zone's rectangle. The registry
// holds zones weakly and drops dead entries when a zone is made or the live ones are listed. Each
// zone has one signal per notification, picked by the enum's value.
constexpr std::array<const char*, kInputNotificationCount> kNames = {
    "press",       "click",     "press_move",        "touch_enter",     "touch_leave",
    "touch_up",    "screen_touch_move", "screen_touch_down", "screen_touch_up"};

}  // namespace

// The enum value is the index, so the names must stay in the order of the enum; value 6,
// ScreenTouchMove, gives "screen_touch_move".
const char* InputNotificationName(InputNotification n) { return kNames[static_cast<std::size_t>(n)]; }

// The match is exact, case included; an unknown name gives no value.
std::optional<InputNotification> ParseInputNotification(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (name == kNames[i]) return static_cast<InputNotification>(i);
    return std::nullopt;
}

Bounds InputZone::LocalRect() const {
    Vec2 base{1, 1};
    if (auto node = Node(); node && node->Kind() == NodeKind::Sprite) base = static_cast<const Sprite&>(*node).Size();
    // abs keeps the rectangle the right way round under a mirroring scale: a 40x20 sprite scaled
    // by (-1, 2) gives -20..20 on both axes.
    double hw = std::abs(base.x * scale_.x) / 2, hh = std::abs(base.y * scale_.y) / 2;
    return {-hw, -hh, hw, hh};
}

bool InputZone::Contains(double world_x, double world_y) const {
    auto node = Node();
    if (!node) return false;
    // The node's own world z puts the point at the node's depth. The test then runs in local
    // space, so the node's transform needs no handling in LocalRect.
    Vec3 local = node->WorldToLocal({world_x, world_y, node->WorldPosition().z});
    return LocalRect().Contains(local.x, local.y);
}

Connection InputZone::Connect(InputNotification notification, InputHandler handler) {
    return handlers_[static_cast<std::size_t>(notification)].Connect(std::move(handler));
}

std::size_t InputZone::HandlerCount(InputNotification notification) const {
    return handlers_[static_cast<std::size_t>(notification)].Count();
}

std::size_t InputZone::HandlerCount() const {
    std::size_t n = 0;
    for (const auto& s : handlers_) n += s.Count();
    return n;
}

void InputZone::Notify(InputNotification notification, const ViewportPtr& viewport, const TouchContext& touch) {
    handlers_[static_cast<std::size_t>(notification)].Emit(viewport, notification, touch);
}

InputZonePtr InputZones::Create(const SceneNodePtr& node, std::string name, Vec2 scale, bool held_by_node) {
    // The constructor is private to this friend class, which std::make_shared could not reach.
    InputZonePtr zone(new InputZone(node, std::move(name), scale));
    // The node then owns the zone while the zone holds the node only weakly, so they form no
    // ownership cycle.
    if (held_by_node && node) node->KeepAlive(zone);
    // Dead entries are cleared on every creation, so the list doesn't grow with zones long gone.
    std::erase_if(zones_, [](const auto& w) { return w.expired(); });
    zones_.push_back(zone);
    return zone;
}

// Compares nodes by address and goes in creation order, so the oldest live zone wins when a node
// has several.
InputZonePtr InputZones::Find(const SceneNode& node) const {
    for (const auto& weak : zones_)
        if (auto zone = weak.lock(); zone && zone->Node().get() == &node) return zone;
    return nullptr;
}

std::vector<InputZonePtr> InputZones::Zones() const {
    // Allowed in a const method because the list is mutable. The returned pointers keep their
    // zones alive while the caller works through them.
    std::erase_if(zones_, [](const auto& w) { return w.expired(); });
    std::vector<InputZonePtr> out;
    for (const auto& weak : zones_)
        if (auto zone = weak.lock()) out.push_back(zone);
    return out;
}

std::vector<InputZonePtr> InputZones::HitTest(double world_x, double world_y) const {
    struct Hit {
        double z;
        InputZonePtr zone;
    };
    std::vector<Hit> hits;
    for (const auto& zone : Zones()) {
        auto node = zone->Node();
        if (!zone->Enabled() || !node || !node->GetScene() || !node->VisibleInTree()) continue;
        if (zone->Contains(world_x, world_y)) hits.push_back({node->WorldPosition().z, zone});
    }
    // Later-made zones were pushed later: a reverse walk then a stable sort puts them first on ties.
    std::reverse(hits.begin(), hits.end());
    // Example: A at z 2, then B and C at z 1. Reversed they are C, B, A, and the sort keeps C
    // before B, so the later-made zone is in front.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.z < b.z; });
    std::vector<InputZonePtr> out;
    for (auto& h : hits) out.push_back(std::move(h.zone));
    return out;
}

std::optional<InputZones::ScreenHit> InputZones::HitTestScreen(const RenderScreen& screen, double screen_x,
                                                                double screen_y) const {
    auto viewports = screen.Viewports();
    for (auto it = viewports.rbegin(); it != viewports.rend(); ++it) {
        const auto& vp = *it;
        if (!vp->input_enabled || !vp->area || !vp->area->Contains(screen_x, screen_y)) continue;
        auto world = vp->ScreenToWorld(screen_x, screen_y);
        // A viewport that can't map the point is passed over and the next lower one is tried.
        if (!world) continue;
        ScreenHit hit{vp, *world, {}};
        SceneNodePtr camera_root = vp->GetCamera()->Root();
        // HitTest looks through the zones of all scenes, whose world coordinates may overlap, so
        // only those under the camera's root are kept, nearest still first.
        for (auto& zone : HitTest(world->x, world->y))
            if (zone->Node()->Root() == camera_root) hit.zones.push_back(std::move(zone));
        // Returned even when `zones` is empty: the viewport found covers those below it.
        return hit;
    }
    return std::nullopt;
}

}  // namespace vellory::platform
