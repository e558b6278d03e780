// core/screen/scene_nodes.h: scene nodes as scripts hold them, and the input zones scripts bind to
// nodes, both owned by the screen that was current when they were handed out. Lua side:
// core/screen/lua_bindings.cpp.
#pragma once

#include <memory>
#include <unordered_map>

#include "core/screen/input_zones.h"
#include "platform/scene.h"
#include "script/handle.h"

namespace vellory {

// One scene node as Lua sees it. The screen keeps the record, so a handle Lua kept reads as
// gone once its screen is torn down, though the node itself may live on elsewhere.
struct SceneNodeRecord {
    SceneNodeRecord(script::Engine& engine, platform::SceneNodePtr scene_node)
        : node(std::move(scene_node)), exposed(engine, *this, node->Name()) {}
    platform::SceneNodePtr node;
    script::Exposed<SceneNodeRecord> exposed;
};

// What scripts were handed on one screen: one record per node (identity holds) and the zones
// and handlers bound with AttachInputZoneToNode, disconnected with the screen.
class ScreenScriptObjects {
public:
    ScreenScriptObjects() = default;
    ~ScreenScriptObjects() { DisconnectInputHandlers(input.input_handlers); }
    ScreenScriptObjects(const ScreenScriptObjects&) = delete;
    ScreenScriptObjects& operator=(const ScreenScriptObjects&) = delete;

    // The record of `node`, made on first use; null for a null node.
    SceneNodeRecord* Record(script::Engine& engine, const platform::SceneNodePtr& node) {
        if (!node) return nullptr;
        auto& slot = records_[node.get()];
        if (!slot) slot = std::make_unique<SceneNodeRecord>(engine, node);
        return slot.get();
    }
    std::size_t size() const { return records_.size(); }

    ScreenInputZones input;

private:
    std::unordered_map<const platform::SceneNode*, std::unique_ptr<SceneNodeRecord>> records_;
};

// The Lua value of a node record (core/screen/lua_bindings.cpp), for widgets that hand nodes to scripts.
script::Value ScreenRecordValue(script::Engine& engine, SceneNodeRecord& record);

struct Game;
// A node as scripts see it: its record on the current screen, which takes it down with it; none for
// no node. Raises "SceneNode '<name>' - no current screen" without a screen to keep the record.
script::Value SceneNodeValue(script::Engine& engine, Game* game, const platform::SceneNodePtr& node);

}  // namespace vellory
