// core/helpers/lua_function.h: a typed C++ function as one Lua function value.
#pragma once

#include <utility>

#include "script/binder.h"
#include "script/engine.h"
#include "script/value.h"

namespace vellory {

// What a pack version of a global is made of.
template <typename F>
script::Value LuaFunction(script::Engine& engine, F fn) {
    script::Binder ops = script::Binder::NewTable(engine);
    ops.Function("f", std::move(fn));
    return engine.GetField(ops.table(), "f");
}

}  // namespace vellory
