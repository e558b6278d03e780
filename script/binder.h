// script/binder.h: binding C++ functions and records into Lua, with the one trampoline.
// Included by script/ and by each folder's lua_bindings.cpp only. Other half: script/binder.cpp.
//
//   Binder bind(engine);                                   // the globals table
//   bind.Global<&Timers::CreateTimer>("CreateTimer", timers);
//   bind.Global("Sum", [](double a, std::optional<double> b) { return a + b.value_or(0); });
//   bind.Type<Timer>("Timer").Method("Start", &Timer::Start).Property("delay", &Timer::delay);
//
//   Binder ops = Binder::NewTable(engine);                 // an operation table over one object
//   ops.Function<&View::Update>("Update", view);           // called as view.Update(dt)
//
// Arguments are read by Get<T> (Convert<T>::Get), results pushed by Convert<T>::Push; adding an
// argument type means adding one Convert specialization.
//
// Records (Type<T>) reach Lua as userdata holding a Handle (script/handle.h). Members are reached
// through __index: a property reads the field; a method gives a closure bound to that record, so
// `timer.Start()` and `timer:Start()` both work (a first argument that is the same record is taken
// as self and skipped). A live record is one userdata (identity holds for rawequal and table keys);
// __eq compares handles all the same.
#pragma once

#include <lua.hpp>

#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "script/callback.h"
#include "script/convert.h"
#include "script/engine.h"
#include "script/function_ref.h"
#include "script/handle.h"

namespace vellory::script {

// A bad argument, worded as Lua words it: "bad argument #2 to 'CreateTimer' (number expected,
// got nil)". Get<T> throws it without the function; the binder adds the bound name.
class ArgError : public Error {
public:
    ArgError(int arg, std::string detail, std::string function = {});
    int arg() const { return arg_; }
    const std::string& detail() const { return detail_; }
    const std::string& function() const { return function_; }

private:
    int arg_;
    std::string detail_;
    std::string function_;
};

// Lua's name for the value at `index`: the __name of its metatable, else its type name, "no value"
// when absent.
const char* TypeNameAt(lua_State* L, int index);
// Throws ArgError "<expected> expected, got <type>".
[[noreturn]] void TypeError(lua_State* L, int index, const char* expected);

// ---- the trampoline ------------------------------------------------------------------------------
//
// Every C++ function Lua calls runs as Trampoline<F>. The inner frame holds every C++ object and
// catches std::exception (std::bad_alloc reads as "not enough memory"), copying what() into the
// Engine. The outer frame holds nothing with a destructor; it pushes that text and calls lua_error.
// F must call no Lua function that runs script code (metamethods included): use lua_type,
// lua_tointegerx, raw access and Get<T>, which throw C++ exceptions instead. Lua's own errors that
// can still happen in the inner frame (a push past the memory limit) are exceptions of the C++
// build of Lua, which we link: they are no std::exception, pass the catch and unwind the frame,
// running its destructors, to the protected call that waits for them.

using RawFunction = int (*)(lua_State* L);

namespace detail {
int RaisePending(lua_State* L);

template <RawFunction F>
bool RunInner(lua_State* L, int* results) {
    try {
        *results = F(L);
        return true;
    } catch (const std::bad_alloc&) {
        Engine::From(L).SetPendingError("not enough memory");
        return false;
    } catch (const std::exception& e) {
        Engine::From(L).SetPendingError(e.what());
        return false;
    }
}
}  // namespace detail

template <RawFunction F>
int Trampoline(lua_State* L) {
    int results = 0;
    if (!detail::RunInner<F>(L, &results)) return detail::RaisePending(L);
    return results;
}

// ---- conversions ---------------------------------------------------------------------------------

namespace detail {
void* GetRecord(lua_State* L, int index, int type_id);
void PushRecord(lua_State* L, int type_id, const void* record);
}  // namespace detail

// Records by handle: the primary template. Every other supported type has a specialization below.
template <typename T>
struct Convert {
    static_assert(std::is_class_v<T>, "no Lua conversion for this type");
    static T& Get(lua_State* L, int i) { return *static_cast<T*>(detail::GetRecord(L, i, TypeId<T>())); }
    static void Push(lua_State* L, const T& record) { detail::PushRecord(L, TypeId<T>(), &record); }
};

// A record or nil.
template <typename T>
    requires std::is_class_v<T>
struct Convert<T*> {
    static T* Get(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) return nullptr;
        return &Convert<std::remove_cv_t<T>>::Get(L, i);
    }
    static void Push(lua_State* L, const T* record) {
        if (!record)
            lua_pushnil(L);
        else
            detail::PushRecord(L, TypeId<std::remove_cv_t<T>>(), record);
    }
};

// nil and absent read as false; any other non-boolean is an error.
template <>
struct Convert<bool> {
    static bool Get(lua_State* L, int i) {
        const int type = lua_type(L, i);
        if (type == LUA_TBOOLEAN) return lua_toboolean(L, i) != 0;
        if (type == LUA_TNIL || type == LUA_TNONE) return false;
        TypeError(L, i, "boolean");
    }
    static void Push(lua_State* L, bool b) { lua_pushboolean(L, b); }
};

template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct Convert<T> {
    static T Get(lua_State* L, int i) {
        int is_integer = 0;
        const lua_Integer v = lua_tointegerx(L, i, &is_integer);
        if (!is_integer) {
            if (lua_isnumber(L, i)) throw ArgError(i, "number has no integer representation");
            TypeError(L, i, "number");
        }
        if (!std::in_range<T>(v)) throw ArgError(i, "value out of range");
        return static_cast<T>(v);
    }
    static void Push(lua_State* L, T v) { lua_pushinteger(L, static_cast<lua_Integer>(v)); }
};

template <std::floating_point T>
struct Convert<T> {
    static T Get(lua_State* L, int i) {
        int is_number = 0;
        const lua_Number v = lua_tonumberx(L, i, &is_number);
        if (!is_number) TypeError(L, i, "number");
        return static_cast<T>(v);
    }
    static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
};

// Strings and numbers, as luaL_checkstring accepts them.
template <>
struct Convert<std::string> {
    static std::string Get(lua_State* L, int i) {
        const int type = lua_type(L, i);
        if (type != LUA_TSTRING && type != LUA_TNUMBER) TypeError(L, i, "string");
        std::size_t size = 0;
        const char* text = lua_tolstring(L, i, &size);
        return std::string(text, size);
    }
    static void Push(lua_State* L, const std::string& s) { lua_pushlstring(L, s.data(), s.size()); }
};

// A view into the Lua string; valid while the bound call runs.
template <>
struct Convert<std::string_view> {
    static std::string_view Get(lua_State* L, int i) {
        const int type = lua_type(L, i);
        if (type != LUA_TSTRING && type != LUA_TNUMBER) TypeError(L, i, "string");
        std::size_t size = 0;
        const char* text = lua_tolstring(L, i, &size);
        return std::string_view(text, size);
    }
    static void Push(lua_State* L, std::string_view s) { lua_pushlstring(L, s.data(), s.size()); }
};

template <>
struct Convert<const char*> {
    static void Push(lua_State* L, const char* s) {
        if (s)
            lua_pushstring(L, s);
        else
            lua_pushnil(L);
    }
};

// Absent or nil: nullopt.
template <typename T>
struct Convert<std::optional<T>> {
    static std::optional<T> Get(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) return std::nullopt;
        return Convert<T>::Get(L, i);
    }
    static void Push(lua_State* L, const std::optional<T>& v) {
        if (v)
            Convert<T>::Push(L, *v);
        else
            lua_pushnil(L);
    }
};

template <>
struct Convert<Value> {
    static Value Get(lua_State* L, int i) { return ToValue(L, i); }
    static void Push(lua_State* L, const Value& v) { script::Push(L, v); }
};

// As a parameter: every remaining argument (put it last). As a result: many results.
template <>
struct Convert<Values> {
    static Values Get(lua_State* L, int i) {
        const int top = lua_gettop(L);
        return i > top ? Values{} : ToValues(L, i, top);
    }
};

// A Lua function (or a C++ callback pushed earlier).
template <>
struct Convert<CallbackPtr> {
    static CallbackPtr Get(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TFUNCTION) TypeError(L, i, "function");
        return std::make_shared<Callback>(FunctionRef(Engine::From(L), L, i));
    }
    static void Push(lua_State* L, const CallbackPtr& cb) { script::Push(L, cb ? Value(cb) : Value()); }
};

template <>
struct Convert<platform::NodePtr> {
    static platform::NodePtr Get(lua_State* L, int i) {
        platform::NodePtr node = ToNode(L, i);
        if (!node) TypeError(L, i, "Node");
        return node;
    }
    static void Push(lua_State* L, const platform::NodePtr& node) { script::Push(L, node ? Value(node) : Value()); }
};

// A Vec userdata, or a table with numeric x, y (and z, w).
template <>
struct Convert<Vec> {
    static Vec Get(lua_State* L, int i) {
        Vec v;
        if (!ToVec(L, i, v)) TypeError(L, i, "Vec");
        return v;
    }
    static void Push(lua_State* L, const Vec& v) { script::Push(L, Value(v)); }
};

// A Lua table as a deep copy.
template <>
struct Convert<TablePtr> {
    static TablePtr Get(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TTABLE) TypeError(L, i, "table");
        return ToValue(L, i).AsTable();
    }
    static void Push(lua_State* L, const TablePtr& t) { script::Push(L, t ? Value(t) : Value()); }
};

// Results only: a sequence table.
template <typename T>
struct Convert<std::vector<T>> {
    static void Push(lua_State* L, const std::vector<T>& items) {
        lua_createtable(L, static_cast<int>(items.size()), 0);
        for (std::size_t i = 0; i < items.size(); ++i) {
            Convert<T>::Push(L, items[i]);
            lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
        }
    }
};

// The argument at stack index `i` as a T (a reference for records).
template <typename T>
decltype(auto) Get(lua_State* L, int i) {
    return Convert<std::remove_cvref_t<T>>::Get(L, i);
}

// Pushes the results of a bound call; returns how many.
template <typename T>
int PushResult(lua_State* L, T&& value) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, Values>) {
        return PushValues(L, value);
    } else {
        Convert<D>::Push(L, std::forward<T>(value));
        return 1;
    }
}

// ---- callables -----------------------------------------------------------------------------------

template <typename F>
struct Signature : Signature<decltype(&std::remove_cvref_t<F>::operator())> {};
template <typename R, typename... A>
struct Signature<R(A...)> {
    using Result = R;
    using Function = R(A...);
};
template <typename R, typename... A>
struct Signature<R (*)(A...)> : Signature<R(A...)> {};
template <typename R, typename... A>
struct Signature<R (*)(A...) noexcept> : Signature<R(A...)> {};
template <typename C, typename R, typename... A>
struct Signature<R (C::*)(A...)> : Signature<R(A...)> { using Class = C; };
template <typename C, typename R, typename... A>
struct Signature<R (C::*)(A...) const> : Signature<R(A...)> { using Class = C; };
template <typename C, typename R, typename... A>
struct Signature<R (C::*)(A...) noexcept> : Signature<R(A...)> { using Class = C; };
template <typename C, typename R, typename... A>
struct Signature<R (C::*)(A...) const noexcept> : Signature<R(A...)> { using Class = C; };

namespace detail {

// A callable owned by a Lua userdata; its __gc runs the destructor. The userdata starts with a
// BoundHeader, so the finalizer and the calls can tell a live callable from a finalized one (a
// script may resurrect a closure in a finalizer of its own).
struct BoundHeader {
    static constexpr std::uint32_t kLive = 0x426f756e;   // "Boun"
    static constexpr std::uint32_t kFinalized = 0x44656164;
    std::uint32_t tag = kLive;
};
struct BoundBase {
    explicit BoundBase(std::string n) : name(std::move(n)) {}
    virtual ~BoundBase() = default;
    std::string name;
};
template <typename Fn>
struct Bound final : BoundBase {
    Bound(std::string n, Fn f) : BoundBase(std::move(n)), fn(std::move(f)) {}
    Fn fn;
};
void SetBoundMetatable(lua_State* L);   // on the userdata at the top
// Where the callable sits in the userdata.
constexpr std::size_t kBoundOffset = (sizeof(BoundHeader) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                                     alignof(std::max_align_t);

template <typename Fn>
void PushBound(lua_State* L, std::string name, Fn fn) {
    static_assert(alignof(Bound<Fn>) <= alignof(std::max_align_t));
    auto* memory = static_cast<unsigned char*>(lua_newuserdatauv(L, kBoundOffset + sizeof(Bound<Fn>), 0));
    new (memory) BoundHeader{};
    auto* bound = new (memory + kBoundOffset) Bound<Fn>(std::move(name), std::move(fn));
    // The finalizer and BoundAt reach the object through BoundBase at that address.
    assert(static_cast<void*>(static_cast<BoundBase*>(bound)) == memory + kBoundOffset);
    (void)bound;
    SetBoundMetatable(L);
}

// The live callable in the userdata at `index`; throws Error once it is finalized.
BoundBase& LiveBound(lua_State* L, int index);

template <typename Fn>
Fn& BoundAt(lua_State* L, int index) {
    return static_cast<Bound<Fn>&>(LiveBound(L, index)).fn;
}
inline const std::string& BoundNameAt(lua_State* L, int index) { return LiveBound(L, index).name; }

template <typename T>
using Arg = decltype(Get<T>(nullptr, 0));

template <typename Fn, typename R, typename... A, std::size_t... I, typename... Pre>
int InvokeImpl(lua_State* L, Fn& fn, int base, std::type_identity<R(A...)>, std::index_sequence<I...>,
               Pre&... pre) {
    // Braced initialisation reads the arguments left to right.
    std::tuple<Arg<A>...> args{Get<A>(L, base + static_cast<int>(I))...};
    if constexpr (std::is_void_v<R>) {
        fn(pre..., std::get<I>(std::move(args))...);
        return 0;
    } else {
        decltype(auto) result = fn(pre..., std::get<I>(std::move(args))...);
        return PushResult(L, std::forward<decltype(result)>(result));
    }
}

// Reads the arguments from stack index `base` on, calls, pushes the results. An ArgError gets the
// bound name and the argument number as the caller counts it.
template <typename Fn, typename R, typename... A, typename... Pre>
int Invoke(lua_State* L, Fn& fn, const std::string& name, int base, std::type_identity<R(A...)> sig,
           Pre&... pre) {
    try {
        return InvokeImpl(L, fn, base, sig, std::index_sequence_for<A...>{}, pre...);
    } catch (const ArgError& e) {
        if (!e.function().empty()) throw;
        throw ArgError(e.arg() - base + 1, e.detail(), name);
    }
}

template <typename Fn>
int CallBound(lua_State* L) {
    Fn& fn = BoundAt<Fn>(L, lua_upvalueindex(1));
    using Sig = typename Signature<Fn>::Function;
    return Invoke(L, fn, BoundNameAt(L, lua_upvalueindex(1)), 1, std::type_identity<Sig>{});
}

template <typename F>
struct DropFirst;
template <typename R, typename First, typename... A>
struct DropFirst<R(First, A...)> {
    using Type = R(A...);
};

bool SameRecord(lua_State* L, int a, int b);

// A method closure: upvalue 1 the bound callable (taking T& first), upvalue 2 the record.
template <typename T, typename Fn>
int CallMethod(lua_State* L) {
    T& self = Convert<T>::Get(L, lua_upvalueindex(2));
    const int base = lua_gettop(L) >= 1 && SameRecord(L, 1, lua_upvalueindex(2)) ? 2 : 1;
    Fn& fn = BoundAt<Fn>(L, lua_upvalueindex(1));
    using Sig = typename DropFirst<typename Signature<Fn>::Function>::Type;
    return Invoke(L, fn, BoundNameAt(L, lua_upvalueindex(1)), base, std::type_identity<Sig>{}, self);
}

template <typename M, typename O, typename R, typename... A>
auto BindMember(M method, O* object, std::type_identity<R(A...)>) {
    return [method, object](A... args) -> R { return (object->*method)(std::forward<A>(args)...); };
}

template <typename T, typename M, typename R, typename... A>
auto BindSelf(M method, std::type_identity<R(A...)>) {
    return [method](T& self, A... args) -> R { return (self.*method)(std::forward<A>(args)...); };
}

void SetTableEntry(lua_State* L, const Ref& table, const std::string& name);   // table[name] = top; pops
void RecordMetatable(lua_State* L, HandleTableBase& table);   // creates it when missing
[[noreturn]] void BadFieldValue(const HandleTableBase& table, const std::string& field, const ArgError& e);

}  // namespace detail

// Pushes a C++ callable as a Lua function (through the trampoline). `name` is used in argument errors.
template <typename Fn>
void PushFunction(lua_State* L, std::string name, Fn fn) {
    detail::PushBound(L, std::move(name), std::move(fn));
    lua_pushcclosure(L, &Trampoline<&detail::CallBound<Fn>>, 1);
}

// A userdata that reads through `index` (a table, or a function called with the view and the key)
// and refuses every write with Error "'<name>' is read-only": for tables that the system shares
// with every script, including packs. rawset cannot reach it, and getmetatable gives false.
Value ReadOnlyView(Engine& engine, const Value& index, const std::string& name);

// ---- records -------------------------------------------------------------------------------------

template <typename T>
class TypeBinder {
public:
    TypeBinder(Engine& engine, HandleTableBase& table) : engine_(engine), table_(table) {}

    // A member function of T, or a callable whose first parameter is T&.
    template <typename M>
    TypeBinder& Method(const std::string& name, M method) {
        if constexpr (std::is_member_function_pointer_v<M>)
            AddMethod(name, detail::BindSelf<T>(method, std::type_identity<typename Signature<M>::Function>{}));
        else
            AddMethod(name, std::move(method));
        return *this;
    }
    template <auto M>
    TypeBinder& Method(const std::string& name) {
        return Method(name, M);
    }

    // A field Lua reads and writes.
    template <typename U>
    TypeBinder& Property(const std::string& name, U T::*field) {
        ReadOnly(name, field);
        HandleTableBase* table = &table_;
        table_.members[name].set = [table, field, name](lua_State* L, void* record, int index) {
            try {
                static_cast<T*>(record)->*field = Get<U>(L, index);
            } catch (const ArgError& e) {
                detail::BadFieldValue(*table, name, e);
            }
        };
        return *this;
    }
    template <auto F>
    TypeBinder& Property(const std::string& name) {
        return Property(name, F);
    }
    // A getter (const T&) -> U and a setter (T&, U).
    template <typename G, typename S>
    TypeBinder& Property(const std::string& name, G getter, S setter) {
        ReadOnly(name, std::move(getter));
        using Sig = typename DropFirstOf<S>::Type;
        HandleTableBase* table = &table_;
        table_.members[name].set = [table, setter, name](lua_State* L, void* record, int index) mutable {
            try {
                SetWith(setter, *static_cast<T*>(record), L, index, std::type_identity<Sig>{});
            } catch (const ArgError& e) {
                detail::BadFieldValue(*table, name, e);
            }
        };
        return *this;
    }
    // A field or a getter (const T&) -> U that Lua only reads.
    template <typename G>
    TypeBinder& ReadOnly(const std::string& name, G getter) {
        Member& member = table_.members[name];
        member = Member{};
        if constexpr (std::is_member_object_pointer_v<G>)
            member.get = [getter](lua_State* L, void* record) { return PushResult(L, static_cast<T*>(record)->*getter); };
        else
            member.get = [getter](lua_State* L, void* record) { return PushResult(L, getter(*static_cast<T*>(record))); };
        return *this;
    }
    // Open-ended fields: keys that are no member read and write this table (Lua tables kept by
    // reference). Without it such keys raise Error "<Type> has no member '<key>'".
    TypeBinder& Extra(Table T::*field) {
        table_.extra = [field](void* record) { return &(static_cast<T*>(record)->*field); };
        return *this;
    }

private:
    template <typename F>
    struct DropFirstOf : detail::DropFirst<typename Signature<F>::Function> {};

    template <typename S, typename R, typename A>
    static void SetWith(S& setter, T& record, lua_State* L, int index, std::type_identity<R(A)>) {
        setter(record, Get<A>(L, index));
    }

    template <typename Fn>
    void AddMethod(const std::string& name, Fn fn) {
        lua_State* L = engine_.state();
        detail::PushBound(L, name, std::move(fn));
        Member member;
        member.method = Ref(engine_, L, -1);
        member.call = &Trampoline<&detail::CallMethod<T, Fn>>;
        lua_pop(L, 1);
        table_.members[name] = std::move(member);
    }

    Engine& engine_;
    HandleTableBase& table_;
};

// ---- the binder ----------------------------------------------------------------------------------

class Binder {
public:
    explicit Binder(Engine& engine);                 // binds into the globals table
    Binder(Engine& engine, const Ref& table);        // binds into that table
    // A fresh table: an operation table over one C++ object, which a pack may extend or override.
    static Binder NewTable(Engine& engine);
    // The methods of Node userdata (called with ':'; the first parameter is the node).
    static Binder NodeMethods(Engine& engine);

    Engine& engine() const { return engine_; }
    const Ref& table() const { return table_; }
    Value TableValue() const;   // the table as a Value (pushes back as the same table)

    // table[name] = a Lua function calling `fn` (any callable with a fixed signature).
    template <typename F>
    Binder& Function(const std::string& name, F fn) {
        PushFunction(engine_.state(), name, std::move(fn));
        detail::SetTableEntry(engine_.state(), table_, name);
        return *this;
    }
    // A member function called on `object`, which must outlive the binding.
    template <typename M, typename O>
        requires std::is_member_function_pointer_v<M>
    Binder& Function(const std::string& name, M method, O& object) {
        return Function(name, detail::BindMember(method, &object, std::type_identity<typename Signature<M>::Function>{}));
    }
    template <auto M, typename O>
    Binder& Function(const std::string& name, O& object) {
        return Function(name, M, object);
    }
    // The same, named for the globals table.
    template <typename F>
    Binder& Global(const std::string& name, F fn) {
        return Function(name, std::move(fn));
    }
    template <typename M, typename O>
        requires std::is_member_function_pointer_v<M>
    Binder& Global(const std::string& name, M method, O& object) {
        return Function(name, method, object);
    }
    template <auto M, typename O>
    Binder& Global(const std::string& name, O& object) {
        return Function(name, M, object);
    }
    // table[name] = value.
    Binder& Set(const std::string& name, const Value& value);

    // A record type exposed by handle (script/handle.h); `name` is its Lua name ("Timer").
    template <typename T>
    TypeBinder<T> Type(const std::string& name) {
        HandleTableBase& table = Handles<T>(engine_);
        table.set_type_name(name);
        detail::RecordMetatable(engine_.state(), table);
        return TypeBinder<T>(engine_, table);
    }

private:
    Engine& engine_;
    Ref table_;
};

}  // namespace vellory::script
