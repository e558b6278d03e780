// script/convert.cpp: Value <-> Lua (script/convert.h). The Node and Vec userdata it makes are
// set up in script/value_types.cpp.
#include "script/convert.h"

#include <cstdio>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include <lua.hpp>

#include "platform/error.h"
#include "script/callback.h"
#include "script/engine.h"
#include "script/function_ref.h"
#include "script/convert_internal.h"

namespace vellory::script {
namespace {

// Deeper nesting than this is a runaway structure; refusing it keeps the C++ stack safe.
constexpr int kMaxDepth = 200;

// Node boxes handed to Lua since the collector's last extra step (one engine per thread).
constexpr int kBoxesPerStep = 16;
// Outlives the single Push, so boxes pushed one at a time still add up to a batch.
thread_local int boxes_since_step = 0;

// Lua's push functions do not check for room themselves, so each level of a nested conversion
// reserves its slots here before it pushes.
void EnsureStack(lua_State* L, int extra) {
    if (!lua_checkstack(L, extra)) Fail("Lua stack overflow");
}

// Restores the top when a conversion fails half-way.
class TopGuard {
public:
    explicit TopGuard(lua_State* L) : L_(L), top_(lua_gettop(L)) {}
    // Without Done(), as when an exception passes through, everything pushed since construction is
    // dropped.
    ~TopGuard() {
        if (!done_) lua_settop(L_, top_);
    }
    void Done() { done_ = true; }

private:
    lua_State* L_;
    int top_;
    bool done_ = false;
};

// ---- Lua -> Value ----

class Reader {
public:
    Reader(lua_State* L, Tables tables) : L_(L), engine_(Engine::From(L)), tables_(tables) {}

    // `index` has to be absolute: nested reads push values, which would shift what a relative
    // index means.
    Value Read(int index, int depth) {
        switch (lua_type(L_, index)) {
            case LUA_TNONE:
            case LUA_TNIL: return Value();
            case LUA_TBOOLEAN: return Value(lua_toboolean(L_, index) != 0);
            case LUA_TNUMBER:
                // The subtype decides, not the value: 3 becomes an Integer, 3.0 a Number.
                if (lua_isinteger(L_, index)) return Value(static_cast<std::int64_t>(lua_tointeger(L_, index)));
                return Value(static_cast<double>(lua_tonumber(L_, index)));
            case LUA_TSTRING: {
                std::size_t size = 0;
                const char* text = lua_tolstring(L_, index, &size);
                return Value(std::string(text, size));
            }
            case LUA_TTABLE:
                // With Keep nothing below the table is visited, so the cycle and depth checks of
                // ReadTable do not apply.
                if (tables_ == Tables::Keep) return Value(std::make_shared<Ref>(engine_, L_, index));
                return Value(ReadTable(index, depth));
            case LUA_TFUNCTION:
                // This also takes C functions, so a native callback once pushed to Lua comes back
                // as a Lua callback.
                return Value(std::make_shared<Callback>(FunctionRef(engine_, L_, index)));
            case LUA_TUSERDATA: {
                if (auto* box = static_cast<NodeBox*>(luaL_testudata(L_, index, kNodeMetatable)))
                    return box->node ? Value(box->node) : Value();
                if (auto* vec = static_cast<Vec*>(luaL_testudata(L_, index, kVecMetatable))) return Value(*vec);
                return Value(std::make_shared<Ref>(engine_, L_, index));
            }
            default: return Value(std::make_shared<Ref>(engine_, L_, index));
        }
    }

private:
    TablePtr ReadTable(int index, int depth) {
        const void* identity = lua_topointer(L_, index);
        // A table met again inside itself would make a cycle of shared values that is never freed.
        if (open_.count(identity)) Fail("A table that contains itself cannot be passed");
        // A table reached twice, as in {t, t}, is copied once and shared. The open_ check must
        // come first: a table still being read is in seen_ too and would be returned half filled.
        if (auto it = seen_.find(identity); it != seen_.end()) return it->second;
        if (depth > kMaxDepth) Fail("Table nested too deeply");
        // Room for a key, its value and the two metatables that luaL_testudata pushes while
        // reading either; a nested table reserves its own.
        EnsureStack(L_, 4);
        auto table = std::make_shared<Table>();
        seen_[identity] = table;
        open_.insert(identity);
        lua_Integer n = 0;
        // Raw reads run no metamethods and stop at the first nil. For {1, 2, nil, 4} this gives n
        // = 2 and an array of two; the loop over lua_next then puts 4 into `fields` under the
        // Integer key 4.
        while (lua_rawgeti(L_, index, n + 1) != LUA_TNIL) {
            table->array.push_back(Read(lua_gettop(L_), depth + 1));
            lua_pop(L_, 1);
            ++n;
        }
        lua_pop(L_, 1);
        lua_pushnil(L_);
        while (lua_next(L_, index)) {
            const int key = lua_gettop(L_) - 1;
            if (lua_isinteger(L_, key)) {
                const lua_Integer i = lua_tointeger(L_, key);
                // Already in `array`. Only the value is popped, because lua_next needs the key on
                // top to find the next entry.
                if (i >= 1 && i <= n) {
                    lua_pop(L_, 1);
                    continue;
                }
            }
            // Read never converts the key in place (no lua_tolstring on numbers), so lua_next stays valid.
            Value k = Read(key, depth + 1);
            Value v = Read(key + 1, depth + 1);
            table->fields.emplace_back(std::move(k), std::move(v));
            lua_pop(L_, 1);
        }
        // From here on the table may be met again as a shared one. A failure skips this, which
        // does no harm as the Reader is discarded with it.
        open_.erase(identity);
        return table;
    }

    lua_State* L_;
    Engine& engine_;
    Tables tables_;
    std::unordered_map<const void*, TablePtr> seen_;
    std::unordered_set<const void*> open_;   // tables being read now
};

// ---- Value -> Lua ----

class Writer {
public:
    explicit Writer(lua_State* L) : L_(L) {}

    // Each kind leaves one value on top, which the lua_rawseti and lua_rawset calls in WriteTable
    // count on. The first table also leaves the cache beneath its result, for Push to remove.
    void Write(const Value& value, int depth) {
        EnsureStack(L_, 4);
        switch (value.kind()) {
            case Value::Kind::None: lua_pushnil(L_); break;
            case Value::Kind::Boolean: lua_pushboolean(L_, value.AsBool()); break;
            case Value::Kind::Integer: lua_pushinteger(L_, static_cast<lua_Integer>(value.AsInteger())); break;
            case Value::Kind::Number: lua_pushnumber(L_, static_cast<lua_Number>(value.AsNumber())); break;
            case Value::Kind::Text: {
                const std::string& text = value.AsText();
                lua_pushlstring(L_, text.data(), text.size());
                break;
            }
            case Value::Kind::Vector: {
                auto* vec = static_cast<Vec*>(lua_newuserdatauv(L_, sizeof(Vec), 0));
                *vec = value.AsVec();
                luaL_setmetatable(L_, kVecMetatable);
                break;
            }
            case Value::Kind::Table: WriteTable(value.AsTable(), depth); break;
            case Value::Kind::Function: {
                const CallbackPtr& callback = value.AsFunction();
                if (!callback) {
                    lua_pushnil(L_);
                } else if (const FunctionRef* fn = callback->lua()) {
                    // The referenced function itself is pushed, not a wrapper around it.
                    fn->Push(L_);
                } else {
                    PushCallback(L_, callback);
                }
                break;
            }
            case Value::Kind::Node: {
                const platform::NodePtr& node = value.AsNode();
                if (!node) {
                    lua_pushnil(L_);
                    break;
                }
                // Checked before the userdata exists, so a refusal leaves no box behind. A null
                // node has already become nil and passes even while closing.
                if (StateClosing(L_)) Fail("Lua engine is closing: no node can be handed to Lua");
                void* memory = lua_newuserdatauv(L_, sizeof(NodeBox), 0);
                // Lua hands out raw memory, so the box is constructed in place. The metatable
                // follows, so nothing reached through it sees an unconstructed node.
                new (memory) NodeBox{node};
                luaL_setmetatable(L_, kNodeMetatable);
                // The box is small, the tree behind it is not: without steps of its own the
                // collector falls behind and dead event trees pile up. A kilobyte of work per
                // box, done in batches: a step per box costs a sixth of a message's dispatch.
                if (++boxes_since_step == kBoxesPerStep) {
                    // Reset before the step, since finalizers run by the collector may push nodes
                    // and count again. Boxes 1 to 15 only count; the 16th pays for all of them.
                    boxes_since_step = 0;
                    lua_gc(L_, LUA_GCSTEP, kBoxesPerStep);
                }
                break;
            }
            case Value::Kind::Opaque: {
                const OpaquePtr& ref = value.AsOpaque();
                if (ref)
                    ref->Push(L_);
                else
                    lua_pushnil(L_);
                break;
            }
        }
    }

private:
    // Tables already built are kept in a cache table at `cache_` (lightuserdata -> table), so a
    // table reached twice, or through a cycle, is one Lua table.
    void WriteTable(const TablePtr& table, int depth) {
        if (!table) {
            lua_pushnil(L_);
            return;
        }
        // Lua stack indices start at 1, so 0 means no cache yet. Values without tables never pay
        // for one.
        if (cache_ == 0) {
            lua_newtable(L_);
            cache_ = lua_gettop(L_);
        }
        lua_pushlightuserdata(L_, table.get());
        // On a hit the finished or still filling table is already on top and serves as the result;
        // otherwise the nil is popped below.
        if (lua_rawget(L_, cache_) == LUA_TTABLE) return;
        lua_pop(L_, 1);
        if (depth > kMaxDepth) Fail("Table nested too deeply");
        lua_createtable(L_, static_cast<int>(table->array.size()), static_cast<int>(table->fields.size()));
        const int target = lua_gettop(L_);
        // Registered before it is filled, so that a cycle leading back here finds this table
        // instead of recursing until the depth limit.
        lua_pushlightuserdata(L_, table.get());
        lua_pushvalue(L_, target);
        lua_rawset(L_, cache_);
        for (std::size_t i = 0; i < table->array.size(); ++i) {
            Write(table->array[i], depth + 1);
            lua_rawseti(L_, target, static_cast<lua_Integer>(i + 1));
        }
        for (const auto& [key, value] : table->fields) {
            // lua_rawset would raise a Lua error for a nil or NaN key; checking first reports both
            // through Fail. NaN is the one number that differs from itself.
            if (key.IsNone()) Fail("Table index is nil");
            if (key.kind() == Value::Kind::Number && key.AsNumber() != key.AsNumber()) Fail("Table index is NaN");
            // Nil means absent in Lua, so there is nothing to store. Writing it could even erase
            // an array element, for instance under key 1.
            if (value.IsNone()) continue;
            Write(key, depth + 1);
            Write(value, depth + 1);
            lua_rawset(L_, target);
        }
    }

public:
    int cache_ = 0;

private:
    lua_State* L_;
};

// Reads a number field of a table without metamethods.
bool RawNumber(lua_State* L, int table, const char* key, double& out) {
    lua_pushstring(L, key);
    lua_rawget(L, table);
    int is_number = 0;
    const lua_Number v = lua_tonumberx(L, -1, &is_number);
    // lua_tonumberx also accepts text such as "12"; the type test limits this to real numbers.
    const bool number = lua_type(L, -1) == LUA_TNUMBER && is_number;
    lua_pop(L, 1);
    if (number) out = v;
    return number;
}

}  // namespace

void Push(lua_State* L, const Value& value) {
    TopGuard guard(L);
    Writer writer(L);
    writer.Write(value, 0);
    // The cache lies below the result, so removing it moves the result down and the stack has
    // grown by exactly one.
    if (writer.cache_ != 0) lua_remove(L, writer.cache_);
    guard.Done();
}

int PushValues(lua_State* L, const Values& values) {
    // The size limit also keeps the cast to int in range.
    if (values.size() > 1000000 || !lua_checkstack(L, static_cast<int>(values.size()) + 4)) Fail("Lua stack overflow");
    TopGuard guard(L);
    // Each value gets a Writer and cache of its own: one Table in two values becomes two Lua
    // tables. If a later value fails, the outer guard drops the earlier ones too.
    for (const Value& value : values) Push(L, value);
    guard.Done();
    return static_cast<int>(values.size());
}

Value ToValue(lua_State* L, int index, Tables tables) {
    TopGuard guard(L);
    Reader reader(L, tables);
    Value value = reader.Read(lua_absindex(L, index), 0);
    guard.Done();
    return value;
}

Values ToValues(lua_State* L, int first, int last, Tables tables) {
    first = lua_absindex(L, first);
    last = lua_absindex(L, last);
    Values values;
    // An empty range has `last` below `first`, as when a call returned nothing: 6..5 reserves 0
    // and skips the loop.
    values.reserve(last >= first ? last - first + 1 : 0);
    // Sharing is tracked per value, so a Lua table given as two arguments is copied twice.
    for (int i = first; i <= last; ++i) values.push_back(ToValue(L, i, tables));
    return values;
}

platform::NodePtr ToNode(lua_State* L, int index) {
    // luaL_testudata gives null for a value of another type instead of raising an error, so a
    // mismatch simply yields nullptr.
    auto* box = static_cast<NodeBox*>(luaL_testudata(L, index, kNodeMetatable));
    return box ? box->node : nullptr;
}

bool ToVec(lua_State* L, int index, Vec& out) {
    if (auto* vec = static_cast<Vec*>(luaL_testudata(L, index, kVecMetatable))) {
        out = *vec;
        return true;
    }
    if (lua_type(L, index) != LUA_TTABLE) return false;
    const int table = lua_absindex(L, index);
    // Filled locally, so `out` keeps its old contents when x or y is missing.
    Vec vec;
    if (!RawNumber(L, table, "x", vec.v[0]) || !RawNumber(L, table, "y", vec.v[1])) return false;
    vec.size = 2;
    // w counts only after z: {x=1, y=2, w=4} gives size 2, and adding z=3 gives size 4.
    if (RawNumber(L, table, "z", vec.v[2])) {
        vec.size = 3;
        if (RawNumber(L, table, "w", vec.v[3])) vec.size = 4;
    }
    out = vec;
    return true;
}

}  // namespace vellory::script
