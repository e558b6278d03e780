// script/value_types.cpp: the Node and Vec userdata that Value conversion makes (their
// metatables and node methods) and the bound-function finalizer. Built with the binder, so
// conversion itself needs nothing of it.
#include <cstdio>
#include <new>
#include <string>

#include <lua.hpp>

#include "platform/error.h"
#include "script/binder.h"
#include "script/convert.h"
#include "script/convert_internal.h"

namespace vellory::script {
namespace {

// Finalizers check what they are given and run once: the box keeps its (now empty) pointer, so a
// node a script resurrected in a finalizer of its own reads as gone.
int NodeGc(lua_State* L) {
    // The userdata block itself belongs to Lua; only the reference to the platform node is dropped
    // here. Any other argument gives a null box and is ignored.
    if (auto* box = static_cast<NodeBox*>(luaL_testudata(L, 1, kNodeMetatable))) box->node.reset();
    return 0;
}

int NodeEq(lua_State* L) {
    auto* a = static_cast<NodeBox*>(luaL_testudata(L, 1, kNodeMetatable));
    auto* b = static_cast<NodeBox*>(luaL_testudata(L, 2, kNodeMetatable));
    // Two emptied boxes are not equal, because a null node never matches. Lua calls this only for
    // two different userdata, so a box compared with itself is equal without coming here.
    lua_pushboolean(L, a && b && a->node && a->node == b->node);
    return 1;
}

int NodeToString(lua_State* L) {
    auto* box = static_cast<NodeBox*>(luaL_testudata(L, 1, kNodeMetatable));
    if (!box) Fail("Node expected");
    if (!box->node) Fail("Node is gone");
    const std::string text = Format("Node '%s'", box->node->Name().c_str());
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int BoundGc(lua_State* L) {
    // The check on the metatable comes first, since the tag can be read only once the block is
    // known to start with a BoundHeader.
    auto* header = static_cast<detail::BoundHeader*>(luaL_testudata(L, 1, kBoundMetatable));
    if (!header || header->tag != detail::BoundHeader::kLive) return 0;
    // The tag changes before the destructor runs, so a second call on the same block returns at
    // the check above and the object is not destroyed twice.
    header->tag = detail::BoundHeader::kFinalized;
    // The object sits kBoundOffset bytes after the header in the same userdata. Only its
    // destructor is called, because Lua frees the memory.
    std::launder(reinterpret_cast<detail::BoundBase*>(reinterpret_cast<unsigned char*>(header) + detail::kBoundOffset))
        ->~BoundBase();
    return 0;
}

// getmetatable gives scripts this instead of the table.
void Protect(lua_State* L) {
    // Expects the metatable on top of the stack and leaves it there. With this field present, even
    // as false, setmetatable from a script raises an error as well.
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
}

// The reference points into the userdata, so writing through it changes the script's own vector.
// It stays good while the value is on the stack.
Vec& VecAt(lua_State* L, int index) {
    auto* vec = static_cast<Vec*>(luaL_testudata(L, index, kVecMetatable));
    if (!vec) TypeError(L, index, "Vec");
    return *vec;
}

// "x".."w" -> 0..3, else -1.
int Component(lua_State* L, int index) {
    // The type is tested before lua_tolstring, which would turn a number key into a string in
    // place. So v[1] gives -1, and so does a longer key such as "xy".
    if (lua_type(L, index) != LUA_TSTRING) return -1;
    std::size_t size = 0;
    const char* key = lua_tolstring(L, index, &size);
    if (size != 1) return -1;
    switch (key[0]) {
        case 'x': return 0;
        case 'y': return 1;
        case 'z': return 2;
        case 'w': return 3;
        default: return -1;
    }
}

// Used for error texts only: a string key gives its text, a key such as 1 gives its type name,
// "number".
const char* KeyText(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TSTRING ? lua_tostring(L, index) : luaL_typename(L, index);
}

// A component past the vector's size reads as nil (a 2-component vector has no z).
int VecIndex(lua_State* L) {
    Vec& vec = VecAt(L, 1);
    const int c = Component(L, 2);
    if (c < 0) Fail("Vec has no member '%s'", KeyText(L, 2));
    if (c < vec.size)
        lua_pushnumber(L, vec.v[c]);
    else
        lua_pushnil(L);
    return 1;
}

int VecNewIndex(lua_State* L) {
    Vec& vec = VecAt(L, 1);
    const int c = Component(L, 2);
    // Unlike a read, a write past the size is an error, so the unused components keep their values
    // and cannot upset the comparison in VecEq.
    if (c < 0 || c >= vec.size) Fail("Vec has no member '%s'", KeyText(L, 2));
    int is_number = 0;
    // The flag tells a real 0 from a failed conversion. Lua also converts numeric strings here, so
    // v.x = "3" stores 3.
    const lua_Number v = lua_tonumberx(L, 3, &is_number);
    if (!is_number) Fail("invalid value for field '%s' of Vec (number expected, got %s)", KeyText(L, 2), TypeNameAt(L, 3));
    vec.v[c] = v;
    return 0;
}

int VecEq(lua_State* L) {
    auto* a = static_cast<Vec*>(luaL_testudata(L, 1, kVecMetatable));
    auto* b = static_cast<Vec*>(luaL_testudata(L, 2, kVecMetatable));
    // The size takes part in the comparison: (1, 2) and (1, 2, 0) differ although their stored
    // components are the same.
    lua_pushboolean(L, a && b && *a == *b);
    return 1;
}

int VecToString(lua_State* L) {
    const Vec& vec = VecAt(L, 1);
    std::string text;
    char buffer[64];
    for (int i = 0; i < vec.size; ++i) {
        // At most 14 significant digits with sign, point and exponent fit well within the buffer.
        // A vector (1, 2.5) ends up as "1;2.5".
        std::snprintf(buffer, sizeof buffer, "%.14g", vec.v[i]);
        if (i) text += ';';
        text += buffer;
    }
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

}  // namespace

void PushCallback(lua_State* L, const CallbackPtr& callback) {
    // The lambda holds its own CallbackPtr, so the callback lives at least as long as the function
    // made from it.
    PushFunction(L, "callback", [callback](Values args) { return callback->CallMulti(args); });
}

void InstallValueTypes(Engine& engine) {
    lua_State* L = engine.state();

    // Lua marks an object for finalization only if __gc is already in the metatable when it is
    // attached, so this has to run before the first bound function is pushed.
    luaL_newmetatable(L, kBoundMetatable);
    lua_pushcfunction(L, BoundGc);
    lua_setfield(L, -2, "__gc");
    Protect(L);
    lua_pop(L, 1);

    // Strings share one metatable, whose __index is the system's string library.
    lua_pushliteral(L, "");
    // Needs the string library to be open already: without a metatable nothing would be pushed,
    // and the pop of two below would not balance.
    lua_getmetatable(L, -1);
    Protect(L);
    lua_pop(L, 2);

    luaL_newmetatable(L, kRecordCache);   // a plain table in the registry, with weak values
    lua_createtable(L, 0, 1);
    lua_pushstring(L, "v");
    // Weak values let the collector drop an entry once nothing but this cache refers to its value.
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pop(L, 1);

    luaL_newmetatable(L, kNodeMethods);   // a plain table in the registry
    lua_pop(L, 1);
    luaL_newmetatable(L, kNodeMetatable);
    lua_pushstring(L, "Node");
    lua_setfield(L, -2, "__name");
    lua_pushcfunction(L, NodeGc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, &Trampoline<&NodeEq>);
    lua_setfield(L, -2, "__eq");
    lua_pushcfunction(L, &Trampoline<&NodeToString>);
    lua_setfield(L, -2, "__tostring");
    // __index gets the methods table itself, not a copy, so methods added to it later are found by
    // nodes that exist already.
    luaL_getmetatable(L, kNodeMethods);
    lua_setfield(L, -2, "__index");
    Protect(L);
    lua_pop(L, 1);

    luaL_newmetatable(L, kVecMetatable);
    lua_pushstring(L, "Vec");
    lua_setfield(L, -2, "__name");
    const std::pair<const char*, lua_CFunction> vec_methods[] = {
        {"__index", &Trampoline<&VecIndex>},
        {"__newindex", &Trampoline<&VecNewIndex>},
        {"__eq", &Trampoline<&VecEq>},
        {"__tostring", &Trampoline<&VecToString>},
    };
    // A userdata has no fields of its own, so each v.x in a script goes through these functions.
    // No __gc is needed, as a Vec holds only plain numbers.
    for (const auto& [name, fn] : vec_methods) {
        lua_pushcfunction(L, fn);
        lua_setfield(L, -2, name);
    }
    Protect(L);
    lua_pop(L, 1);

    // Node methods, called with ':' (node:Attribute("id")).
    using platform::NodePtr;
    Binder::NodeMethods(engine)
        .Function("Name", [](const NodePtr& node) { return std::string(node->Name()); })
        .Function("Attribute",
                  [](const NodePtr& node, const std::string& name) -> std::optional<std::string> {
                      // A missing attribute gives nullopt, which keeps it apart from an attribute
                      // whose text is empty.
                      if (const platform::NodeText* value = node->Attribute(name)) return *value;
                      return std::nullopt;
                  })
        .Function("Attributes",
                  [](const NodePtr& node) {
                      // A list of small tables keeps the node's order, which a table keyed by name
                      // would lose when walked in Lua. One attribute id="7" gives {{name = "id",
                      // value = "7"}}.
                      Values list;
                      for (const auto& [name, value] : node->Attributes()) {
                          Value entry = Value::NewTable();
                          entry.Set("name", std::string(name));
                          entry.Set("value", std::string(value));
                          list.push_back(std::move(entry));
                      }
                      return Value::List(std::move(list));
                  })
        .Function("Children", [](const NodePtr& node) -> std::vector<NodePtr> { return node->Children(); })
        .Function("Child", [](const NodePtr& node, const std::string& name) { return node->Child(name); });
}

}  // namespace vellory::script
