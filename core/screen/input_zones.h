// core/screen/input_zones.h: binding touch handlers to sprites and to any scene node through input
// zones (platform/input_zones.h). Other half: core/screen/input_zones.cpp. Dispatching touches is the
// input queue's; disconnecting everything at a screen switch is the screen switch's.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input_zones.h"
#include "platform/scene.h"
#include "script/snippet.h"
#include "script/value.h"

namespace vellory {

// One registration of a handler on a zone: the handler and the connection that undoes it.
struct InputHandlerEntry {
    platform::InputHandler handler;
    platform::Connection connection;
};
using InputHandlerEntryPtr = std::shared_ptr<InputHandlerEntry>;

// A notification by its name ("press", "click", ...). Throws Error
// "Unknown input notification '%s' (expected one of: press, click, ...)".
platform::InputNotification InputNotificationFromName(std::string_view name);

// Disconnects every entry and empties the list (screen switching, for a screen's and for each
// sprite's handlers).
void DisconnectInputHandlers(std::vector<InputHandlerEntryPtr>& entries);

// AttachInputZone over the parts of a sprite record. An empty `handler` binds nothing (and makes
// no zone). Otherwise the zone is made at the first call, named `sprite_name` + ".InputZone",
// with `scale` ((1, 1) when absent), on `node` without the node holding it (the record's
// `zone` does); later calls register on the same zone and ignore their scale. The entry is
// appended to `entries`.
void AttachSpriteInputZone(platform::InputZones& registry, platform::InputZonePtr& zone,
                           std::vector<InputHandlerEntryPtr>& entries, const platform::SceneNodePtr& node,
                           const std::string& sprite_name, platform::InputNotification notification,
                           platform::InputHandler handler, std::optional<platform::Vec2> scale = std::nullopt);

// AttachInputZone on a sprite record (fields `name`, `node`, `input_zone`, `input_handlers`).
template <typename SpriteRecord>
void AttachInputZone(platform::InputZones& registry, SpriteRecord& sprite, platform::InputNotification notification,
                     platform::InputHandler handler, std::optional<platform::Vec2> scale = std::nullopt) {
    AttachSpriteInputZone(registry, sprite.input_zone, sprite.input_handlers, sprite.node, sprite.name, notification,
                          std::move(handler), scale);
}

// The input zones and handler entries of a screen, kept from the moment it becomes current.
struct ScreenInputZones {
    std::map<std::uint64_t, platform::InputZonePtr> input_zones;   // by node identifier
    std::vector<InputHandlerEntryPtr> input_handlers;
};

// AttachInputZoneToNode: one zone per node (named the node's name + ".InputZone", kept alive by
// the node and in `screen.input_zones`), made at the first call with `scale` ((1, 1) when
// absent). Returns the entry, also appended to `screen.input_handlers`, so the caller may
// disconnect it early; an empty `handler` binds nothing, makes no zone and returns null.
// Throws Error "AttachInputZoneToNode: no node" for a null node.
InputHandlerEntryPtr AttachInputZoneToNode(platform::InputZones& registry, ScreenInputZones& screen,
                                           const platform::SceneNodePtr& node,
                                           platform::InputNotification notification, platform::InputHandler handler,
                                           std::optional<platform::Vec2> scale = std::nullopt);

// A sprite touch snippet (parameters sprite, event, viewport, touch, x, y) as a zone handler.
// `leading_args` gives, at each call, the values of sprite, event and viewport (the binding
// knows how records reach Lua); the touch's identifier and world x and y follow. Errors of the
// snippet go to whoever notifies the zone. An empty snippet gives an empty handler.
platform::InputHandler SnippetInputHandler(
    std::shared_ptr<const script::Snippet> snippet,
    std::function<script::Values(const platform::ViewportPtr& viewport)> leading_args);

}  // namespace vellory
