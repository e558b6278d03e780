// script/binder.cpp: the non-template half of script/binder.h: errors, record userdata.
#include "script/binder.h"

#include "script/convert_internal.h"
#include "script/stack_guard.h"

namespace vellory::script {
namespace {

// The name is empty for errors thrown by Get<T>; detail::Invoke rebuilds them with the bound name.
// Argument 2, detail "number expected, got nil" and function "CreateTimer" give "bad argument #2
// to 'CreateTimer' (number expected, got nil)".
std::string ArgErrorText(int arg, const std::string& detail, const std::string& function) {
    if (function.empty()) return Format("bad argument #%d (%s)", arg, detail.c_str());
    return Format("bad argument #%d to '%s' (%s)", arg, function.c_str(), detail.c_str());
}

constexpr const char* kRecordMarker = "__vellory_record";

// The handle of a record userdata at `index`, else nullptr.
const Handle* ToHandle(lua_State* L, int index) {
    // lua_getmetatable pushes nothing when it returns 0, so this early return leaves the stack as
    // it was. Past it, two values must be popped: the metatable and the marker.
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return nullptr;
    lua_pushstring(L, kRecordMarker);
    // A numeric marker shows just that this is some record; the type is compared in GetRecord
    // through the handle.
    const bool marked = lua_rawget(L, -2) == LUA_TNUMBER;
    lua_pop(L, 2);
    return marked ? static_cast<const Handle*>(lua_touserdata(L, index)) : nullptr;
}

// The name Lua kept with the handle (the record's name when it was pushed).
std::string KeptName(lua_State* L, int index) {
    lua_getiuservalue(L, index, 1);
    std::string name = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return name;
}

// The metamethods carry their type id as upvalue 1, set in RecordMetatable, so one C function
// serves each record type.
HandleTableBase& TableOf(lua_State* L) {
    const int type_id = static_cast<int>(lua_tointeger(L, lua_upvalueindex(1)));
    return *Engine::From(L).FindHandles(type_id);
}

std::string KeyAt(lua_State* L, const HandleTableBase& table, int index) {
    // The type is tested rather than convertibility, since lua_tostring would turn a number into a
    // string: timer[1] fails here instead of looking up a member "1".
    if (lua_type(L, index) != LUA_TSTRING)
        Fail("%s can't be indexed with a %s", table.type_name().c_str(), luaL_typename(L, index));
    return lua_tostring(L, index);
}

// Lookup order is registered members first, then the extra table, so an extra key with a member's
// name is hidden by the member.
int RecordIndex(lua_State* L) {
    HandleTableBase& table = TableOf(L);
    void* record = detail::GetRecord(L, 1, table.type_id());
    const std::string key = KeyAt(L, table, 2);
    if (auto it = table.members.find(key); it != table.members.end()) {
        Member& member = it->second;
        if (member.call) {
            // CallMethod expects this upvalue order: the bound callable first, the record second.
            // A fresh closure is made on each read, so two reads of the same method are not equal
            // in Lua.
            member.method.Push(L);
            lua_pushvalue(L, 1);
            lua_pushcclosure(L, member.call, 2);
            return 1;
        }
        return member.get(L, record);
    }
    if (table.extra) {
        Push(L, table.extra(record)->Get(Value(key)));
        return 1;
    }
    Fail("%s has no member '%s'", table.type_name().c_str(), key.c_str());
}

int RecordNewIndex(lua_State* L) {
    HandleTableBase& table = TableOf(L);
    void* record = detail::GetRecord(L, 1, table.type_id());
    const std::string key = KeyAt(L, table, 2);
    if (auto it = table.members.find(key); it != table.members.end()) {
        // Methods and ReadOnly members have no setter, so assigning to either ends here and does
        // not fall through to the extra table.
        if (!it->second.set) Fail("%s.%s is read-only", table.type_name().c_str(), key.c_str());
        it->second.set(L, record, 3);
        return 0;
    }
    if (table.extra) {
        table.extra(record)->Set(Value(key), ToValue(L, 3, Tables::Keep));
        return 0;
    }
    Fail("%s has no member '%s'", table.type_name().c_str(), key.c_str());
}

int RecordEq(lua_State* L) {
    lua_pushboolean(L, detail::SameRecord(L, 1, 2));
    return 1;
}

int RecordToString(lua_State* L) {
    HandleTableBase& table = TableOf(L);
    const Handle* handle = ToHandle(L, 1);
    if (!handle) Fail("%s expected", table.type_name().c_str());
    std::string text;
    // Find is used instead of GetRecord so that printing a record that no longer exists yields
    // text, with the name kept in the userdata, rather than an error.
    if (table.Find(*handle))
        text = Format("%s '%s'", table.type_name().c_str(), table.NameOf(*handle).c_str());
    else
        text = Format("%s '%s' (gone)", table.type_name().c_str(), KeptName(L, 1).c_str());
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int RefuseWrite(lua_State* L) {
    Fail("'%s' is read-only", lua_tostring(L, lua_upvalueindex(1)));
}

}  // namespace

Value ReadOnlyView(Engine& engine, const Value& index, const std::string& name) {
    lua_State* L = engine.state();
    StackGuard guard(L);
    // The userdata needs no memory of its own: reads, refused writes and the name all come from
    // the metatable built below.
    lua_newuserdatauv(L, 0, 0);
    lua_createtable(L, 0, 4);
    Push(L, index);
    lua_setfield(L, -2, "__index");
    lua_pushlstring(L, name.data(), name.size());
    lua_pushcclosure(L, &Trampoline<&RefuseWrite>, 1);
    lua_setfield(L, -2, "__newindex");
    lua_pushlstring(L, name.data(), name.size());
    lua_setfield(L, -2, "__name");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
    // The reference must be taken while the view is still on the stack; the pop then restores the
    // starting height.
    Value view(std::make_shared<Ref>(engine, L, -1));
    lua_pop(L, 1);
    return view;
}

// The base class is initialised first, so the message is built from detail and function before
// they are moved into the members.
ArgError::ArgError(int arg, std::string detail, std::string function)
    : Error(ArgErrorText(arg, detail, function)), arg_(arg), detail_(std::move(detail)), function_(std::move(function)) {}

const char* TypeNameAt(lua_State* L, int index) {
    // luaL_getmetafield pushes nothing when it returns LUA_TNIL, hence the pop is inside the
    // branch.
    if (luaL_getmetafield(L, index, "__name") != LUA_TNIL) {
        // The metatable keeps the string alive after the pop.
        const char* name = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
        lua_pop(L, 1);
        if (name) return name;
    }
    if (lua_type(L, index) == LUA_TLIGHTUSERDATA) return "light userdata";
    return luaL_typename(L, index);
}

// The number stored is the raw stack index. Invoke later renumbers it: with self at index 1 and
// base 2, index 3 is reported as argument 3 - 2 + 1 = 2.
void TypeError(lua_State* L, int index, const char* expected) {
    throw ArgError(index, Format("%s expected, got %s", expected, TypeNameAt(L, index)));
}

namespace detail {

// The outer frame of the trampoline: nothing here has a destructor, since lua_error leaves it.
int RaisePending(lua_State* L) {
    // Held by reference, as a local copy would have a destructor. Lua copies the text on the push.
    const std::string& message = Engine::From(L).PendingError();
    lua_pushlstring(L, message.data(), message.size());
    return lua_error(L);
}

BoundBase& LiveBound(lua_State* L, int index) {
    auto* header = static_cast<BoundHeader*>(lua_touserdata(L, index));
    if (!header || header->tag != BoundHeader::kLive) Fail("Bound function is finalized");
    // The callable sits at the header size rounded up to the maximum alignment: a 4-byte header
    // with 16-byte alignment gives offset 16.
    return *std::launder(reinterpret_cast<BoundBase*>(reinterpret_cast<unsigned char*>(header) + kBoundOffset));
}

void SetBoundMetatable(lua_State* L) {
    if (StateClosing(L)) {
        // Without a finalizer the callable would never be destroyed: it goes now, unused.
        auto* header = static_cast<BoundHeader*>(lua_touserdata(L, -1));
        // The tag changes before the destructor runs, so LiveBound refuses the userdata from here
        // on.
        header->tag = BoundHeader::kFinalized;
        std::launder(reinterpret_cast<BoundBase*>(reinterpret_cast<unsigned char*>(header) + kBoundOffset))->~BoundBase();
        Fail("Lua engine is closing: no function can be made");
    }
    // PushBound calls this after constructing the callable, so the finalizer is never attached to
    // memory that holds no object yet.
    luaL_getmetatable(L, kBoundMetatable);
    lua_setmetatable(L, -2);
}

// A value that is no record compares unequal. CallMethod relies on this to skip self: a different
// record passed first stays an ordinary argument.
bool SameRecord(lua_State* L, int a, int b) {
    const Handle* x = ToHandle(L, a);
    const Handle* y = ToHandle(L, b);
    return x && y && *x == *y;
}

void* GetRecord(lua_State* L, int index, int type_id) {
    HandleTableBase* table = Engine::From(L).FindHandles(type_id);
    const Handle* handle = ToHandle(L, index);
    // A wrong type is reported as a bad argument, separately from the stale handle dealt with
    // below.
    if (!table || !handle || handle->type != static_cast<std::uint32_t>(type_id))
        TypeError(L, index, table && !table->type_name().empty() ? table->type_name().c_str() : "record");
    if (void* record = table->Find(*handle)) return record;
    return table->Get(*handle, KeptName(L, index));
}

// One userdata per live record, so that identity holds in Lua (rawequal, table keys): a weak-valued
// registry table maps the handle's bytes to its userdata. The generation is part of the key, so a
// new record in a reused slot gets a userdata of its own.
void PushRecord(lua_State* L, int type_id, const void* record) {
    StackGuard guard(L, +1);
    HandleTableBase* table = Engine::From(L).FindHandles(type_id);
    // The metatable is empty until Binder::Type has run for this type.
    if (!table || table->metatable.Empty()) Fail("Record type is not bound to Lua");
    const Handle handle = table->HandleOf(record);
    luaL_getmetatable(L, kRecordCache);
    const int cache = lua_gettop(L);
    // The handle is raw bytes and may contain zeros, so its length is passed explicitly.
    lua_pushlstring(L, reinterpret_cast<const char*>(&handle), sizeof handle);
    if (lua_rawget(L, cache) == LUA_TUSERDATA) {
        lua_remove(L, cache);
        return;
    }
    lua_pop(L, 1);
    auto* box = static_cast<Handle*>(lua_newuserdatauv(L, sizeof(Handle), 1));
    *box = handle;
    // The name is captured when the userdata is made; a later rename does not change this kept
    // copy.
    const std::string& name = table->NameOf(handle);
    lua_pushlstring(L, name.data(), name.size());
    lua_setiuservalue(L, -2, 1);
    table->metatable.Push(L);
    lua_setmetatable(L, -2);
    lua_pushlstring(L, reinterpret_cast<const char*>(&handle), sizeof handle);
    lua_pushvalue(L, -2);
    // The raw set consumes the key and the duplicate, leaving the cache and the userdata; removing
    // the cache leaves the one result.
    lua_rawset(L, cache);
    lua_remove(L, cache);
}

void SetTableEntry(lua_State* L, const Ref& table, const std::string& name) {
    if (table.Empty()) {
        // The value is popped before failing, so this function consumes it on both paths.
        lua_pop(L, 1);
        Fail("Binding '%s' into no table", name.c_str());
    }
    table.Push(L);
    // With the value on top, the stack goes from value, table to table, value, then to table,
    // name, value, the order lua_rawset needs. Being raw, the write runs no __newindex of the
    // target table.
    lua_insert(L, -2);
    lua_pushlstring(L, name.data(), name.size());
    lua_insert(L, -2);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void RecordMetatable(lua_State* L, HandleTableBase& table) {
    // Binding a type again keeps its metatable, so userdata already handed out stay valid and see
    // members added later, which the metamethods look up at each access.
    if (!table.metatable.Empty()) return;
    StackGuard guard(L);
    lua_createtable(L, 0, 6);
    lua_pushstring(L, table.type_name().c_str());
    lua_setfield(L, -2, "__name");
    lua_pushinteger(L, table.type_id());
    lua_setfield(L, -2, kRecordMarker);
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");   // what getmetatable gives scripts
    const std::pair<const char*, lua_CFunction> methods[] = {
        {"__index", &Trampoline<&RecordIndex>},
        {"__newindex", &Trampoline<&RecordNewIndex>},
        {"__eq", &Trampoline<&RecordEq>},
        {"__tostring", &Trampoline<&RecordToString>},
    };
    for (const auto& [name, fn] : methods) {
        lua_pushinteger(L, table.type_id());
        lua_pushcclosure(L, fn, 1);
        lua_setfield(L, -2, name);
    }
    table.metatable = Ref(Engine::From(L), L, -1);
    lua_pop(L, 1);
}

// Just the detail is kept: the argument number would be the stack index of the assigned value,
// which means nothing to a script. A string put into a numeric field "delay" of Timer reads
// "invalid value for field 'delay' of Timer (number expected, got string)".
void BadFieldValue(const HandleTableBase& table, const std::string& field, const ArgError& e) {
    Fail("invalid value for field '%s' of %s (%s)", field.c_str(), table.type_name().c_str(), e.detail().c_str());
}

}  // namespace detail

Binder::Binder(Engine& engine) : engine_(engine), table_(engine.Globals()) {}

Binder::Binder(Engine& engine, const Ref& table) : engine_(engine), table_(table.Clone()) {}

Binder Binder::NewTable(Engine& engine) { return Binder(engine, engine.NewTable()); }

Binder Binder::NodeMethods(Engine& engine) {
    lua_State* L = engine.state();
    luaL_getmetatable(L, kNodeMethods);
    // This refers to the registered method table itself, so functions bound through the result are
    // added to that shared table.
    Ref methods(engine, L, -1);
    lua_pop(L, 1);
    return Binder(engine, methods);
}

Value Binder::TableValue() const { return Value(std::make_shared<Ref>(table_.Clone())); }

Binder& Binder::Set(const std::string& name, const Value& value) {
    lua_State* L = engine_.state();
    Push(L, value);
    // SetTableEntry takes the pushed value off the stack, so nothing is left to pop here.
    detail::SetTableEntry(L, table_, name);
    return *this;
}

}  // namespace vellory::script
