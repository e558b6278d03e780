// script/convert.h: Value <-> Lua stack. Implemented in script/convert.cpp; binder.h builds on it.
//
// Lua to Value: integers stay Integer, floats are Number; tables are deep copies (cycles kept as
// cycles, the sequence 1..n in `array`); functions become a Callback holding a FunctionRef;
// Node and Vec userdata come back as Node and Vector; any other value (record handles, other
// userdata, threads) becomes Opaque, which pushes back as the very same Lua value.
// Value to Lua: tables are built fresh (cycles kept); a native Callback becomes a C function;
// a Node becomes a "Node" userdata sharing the node; a Vec a "Vec" userdata with x, y, z, w.
#pragma once

#include "script/value.h"

struct lua_State;

namespace vellory::script {

enum class Tables {
    Copy,   // a Lua table becomes a Table (deep copy)
    Keep,   // a Lua table stays itself, as an Opaque value (screen vars, extra fields of records)
};

// Pushes one value. Throws Error (stack unchanged) for a table key that Lua refuses (NaN).
void Push(lua_State* L, const Value& value);
// Pushes every value; returns how many.
int PushValues(lua_State* L, const Values& values);
// Reads the value at `index` (absent or nil: none). Leaves the stack unchanged.
Value ToValue(lua_State* L, int index, Tables tables = Tables::Copy);
// Reads the values at first..last (absolute or relative indices).
Values ToValues(lua_State* L, int first, int last, Tables tables = Tables::Copy);

// The node of a Node userdata at `index`, else nullptr.
platform::NodePtr ToNode(lua_State* L, int index);
// A Vec userdata, or a table with numeric x and y (z and w optional); false for anything else.
bool ToVec(lua_State* L, int index, Vec& out);

}  // namespace vellory::script
