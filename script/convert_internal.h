// script/convert_internal.h: set-up of the value userdata (Node, Vec), called by the Engine
// (script/value_types.cpp), and what conversion and set-up share of them.
#pragma once

#include "platform/node.h"
#include "script/callback.h"

struct lua_State;

namespace vellory::script {

class Engine;

// What a Node userdata holds.
struct NodeBox {
    platform::NodePtr node;
};

// Registers the metatables of Node and Vec userdata and the bound-function finalizer.
void InstallValueTypes(Engine& engine);

// Pushes a C++ callback as a Lua function, through the binder's trampoline. Declared here so that
// conversion, which the binder is built on, does not include the binder.
void PushCallback(lua_State* L, const CallbackPtr& callback);

// True while the state of `L` is being closed. Lua gives no finalizer to an object made then (a
// finalizer at close making one), so nothing that holds C++ objects may be made: it would never
// let go of them.
bool StateClosing(lua_State* L);

// Registry names of the metatables.
inline constexpr const char* kNodeMetatable = "vellory.Node";
inline constexpr const char* kNodeMethods = "vellory.Node.methods";
inline constexpr const char* kVecMetatable = "vellory.Vec";
inline constexpr const char* kBoundMetatable = "vellory.Bound";
inline constexpr const char* kRecordCache = "vellory.records";   // weak values

}  // namespace vellory::script
