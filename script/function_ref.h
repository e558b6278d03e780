// script/function_ref.h: Lua values kept by C++: move-only RAII over registry references.
// The other half is script/function_ref.cpp; the Engine counts the live ones.
#pragma once

struct lua_State;

namespace vellory::script {

class Engine;

// A registry reference to one Lua value, owned by this object. Refs are taken and released on
// the engine's main thread, never on the `L` of the current call: that may be a coroutine that
// is collected before the ref is released. The Engine must outlive every Ref.
class Ref {
public:
    Ref() = default;
    // References the value at `index` of `L` (any thread of the engine's state). Nil gives an
    // empty Ref. Leaves the stack of `L` unchanged.
    Ref(Engine& engine, lua_State* L, int index);
    ~Ref();
    Ref(Ref&& other) noexcept;
    Ref& operator=(Ref&& other) noexcept;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    // Empty refs push nil.
    void Push(lua_State* L) const;
    bool Empty() const { return engine_ == nullptr; }
    explicit operator bool() const { return !Empty(); }
    Engine* engine() const { return engine_; }
    int id() const { return ref_; }
    // A second reference to the same Lua value.
    Ref Clone() const;
    // True when both refer to the same Lua value (raw equality); two empty refs are the same.
    bool SameValue(const Ref& other) const;
    void Reset();

private:
    Engine* engine_ = nullptr;
    int ref_ = 0;
};

// A Ref known to hold a Lua function (constructing it from anything else throws Error).
class FunctionRef {
public:
    FunctionRef() = default;
    FunctionRef(Engine& engine, lua_State* L, int index);
    explicit FunctionRef(Ref ref);   // throws Error unless ref holds a function

    void Push(lua_State* L) const { ref_.Push(L); }
    bool Empty() const { return ref_.Empty(); }
    explicit operator bool() const { return !Empty(); }
    Engine* engine() const { return ref_.engine(); }
    const Ref& ref() const { return ref_; }
    FunctionRef Clone() const;

private:
    Ref ref_;
};

}  // namespace vellory::script
