// core/screen/input_zones.cpp: touch handlers on sprites and scene nodes (core/screen/input_zones.h).
#include "core/screen/input_zones.h"

#include "platform/error.h"

namespace vellory {
namespace {

// Connects touch handlers to input zones and records each connection in an entry, so that it can
// be undone later. The two attach functions make a zone on first use, at this scale when the
// caller gives none, and then call Register and add the entry to a list. DisconnectInputHandlers
// undoes such a list as a whole.
constexpr platform::Vec2 kUnitScale{1, 1};

InputHandlerEntryPtr Register(platform::InputZone& zone, platform::InputNotification notification,
                              platform::InputHandler handler) {
    auto entry = std::make_shared<InputHandlerEntry>();
    entry->handler = std::move(handler);
    entry->connection = zone.Connect(notification, entry->handler);
    return entry;
}

}  // namespace

platform::InputNotification InputNotificationFromName(std::string_view name) {
    if (std::optional<platform::InputNotification> notification = platform::ParseInputNotification(name))
        return *notification;
    std::string valid;
    for (std::size_t i = 0; i < platform::kInputNotificationCount; ++i) {
        if (i > 0) valid += ", ";
        valid += platform::InputNotificationName(static_cast<platform::InputNotification>(i));
    }
    Fail("Unknown input notification '%s' (expected one of: %s)", std::string(name).c_str(), valid.c_str());
}

void DisconnectInputHandlers(std::vector<InputHandlerEntryPtr>& entries) {
    // Disconnected one by one, because a caller of AttachInputZoneToNode may still share an entry,
    // and emptying the list would not free that one.
    for (const InputHandlerEntryPtr& entry : entries) entry->connection.Disconnect();
    entries.clear();
}

void AttachSpriteInputZone(platform::InputZones& registry, platform::InputZonePtr& zone,
                           std::vector<InputHandlerEntryPtr>& entries, const platform::SceneNodePtr& node,
                           const std::string& sprite_name, platform::InputNotification notification,
                           platform::InputHandler handler, std::optional<platform::Vec2> scale) {
    if (!handler) return;
    if (!zone) zone = registry.Create(node, sprite_name + ".InputZone", scale.value_or(kUnitScale), false);
    entries.push_back(Register(*zone, notification, std::move(handler)));
}

InputHandlerEntryPtr AttachInputZoneToNode(platform::InputZones& registry, ScreenInputZones& screen,
                                           const platform::SceneNodePtr& node,
                                           platform::InputNotification notification, platform::InputHandler handler,
                                           std::optional<platform::Vec2> scale) {
    if (!node) Fail("AttachInputZoneToNode: no node");
    // Tested before the map is touched, so an empty handler leaves no null slot behind for the
    // node.
    if (!handler) return nullptr;
    // A reference to the map's own slot: operator[] makes it null for a new node, and the
    // assignment below fills it in place.
    platform::InputZonePtr& zone = screen.input_zones[node->Id()];
    if (!zone) zone = registry.Create(node, node->Name() + ".InputZone", scale.value_or(kUnitScale), true);
    InputHandlerEntryPtr entry = Register(*zone, notification, std::move(handler));
    screen.input_handlers.push_back(entry);
    return entry;
}

platform::InputHandler SnippetInputHandler(
    std::shared_ptr<const script::Snippet> snippet,
    std::function<script::Values(const platform::ViewportPtr& viewport)> leading_args) {
    if (!snippet || snippet->Empty()) return {};
    return [snippet = std::move(snippet), leading_args = std::move(leading_args)](
               const platform::ViewportPtr& viewport, platform::InputNotification,
               const platform::TouchContext& touch) {
        // The snippet's parameters are positional. After sprite, event and viewport, the touch and
        // its x and y are the fourth to sixth arguments.
        script::Values args = leading_args(viewport);
        args.emplace_back(touch.touch);
        args.emplace_back(touch.x);
        args.emplace_back(touch.y);
        snippet->Call(args);
    };
}

}  // namespace vellory
