// script/function_ref.cpp: registry references (script/function_ref.h).
#include "script/function_ref.h"

#include <lua.hpp>

#include "platform/error.h"
#include "script/engine.h"
#include "script/stack_guard.h"

namespace vellory::script {

Ref::Ref(Engine& engine, lua_State* L, int index) {
    // When L is already the main thread, lua_xmove does nothing and the pushed copy stays on top,
    // so the code below works for both cases.
    lua_State* main = engine.state();
    StackGuard guard(L);
    lua_pushvalue(L, index);
    // Taken on the main thread: the registry is shared, but `L` may be a coroutine.
    lua_xmove(L, main, 1);
    // Nil takes no registry slot and is not counted; the Ref keeps its null engine_, which is what
    // Empty tests.
    if (lua_isnil(main, -1)) {
        lua_pop(main, 1);
        return;
    }
    // luaL_ref pops the copy, so the main stack is balanced again.
    ref_ = luaL_ref(main, LUA_REGISTRYINDEX);
    engine_ = &engine;
    engine.CountRef(+1);
}

Ref::~Ref() { Reset(); }

// The registry slot changes owner without a new luaL_ref, so CountRef is not called; clearing
// other.engine_ keeps its destructor from releasing the slot.
Ref::Ref(Ref&& other) noexcept : engine_(other.engine_), ref_(other.ref_) {
    other.engine_ = nullptr;
    other.ref_ = 0;
}

Ref& Ref::operator=(Ref&& other) noexcept {
    if (this != &other) {
        Reset();
        engine_ = other.engine_;
        ref_ = other.ref_;
        other.engine_ = nullptr;
        other.ref_ = 0;
    }
    return *this;
}

void Ref::Reset() {
    // Makes a second Reset, or the destructor of a moved-from Ref, do nothing.
    if (!engine_) return;
    // A closed state has let go of everything already.
    if (lua_State* L = engine_->state()) luaL_unref(L, LUA_REGISTRYINDEX, ref_);
    engine_->CountRef(-1);
    engine_ = nullptr;
    ref_ = 0;
}

// Pushes exactly one value in either branch, which the fixed pops in Clone and SameValue rely on.
void Ref::Push(lua_State* L) const {
    if (engine_ && engine_->state())
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
    else
        lua_pushnil(L);
}

Ref Ref::Clone() const {
    if (!engine_ || !engine_->state()) return Ref();
    lua_State* L = engine_->state();
    Push(L);
    Ref copy(*engine_, L, -1);
    lua_pop(L, 1);
    return copy;
}

bool Ref::SameValue(const Ref& other) const {
    if (Empty() || other.Empty()) return Empty() == other.Empty();
    if (engine_ != other.engine_) return false;
    // Equal ids settle it at once, but clones of one value have different ids and need the
    // comparison below.
    if (ref_ == other.ref_) return true;
    lua_State* L = engine_->state();
    StackGuard guard(L);
    Push(L);
    other.Push(L);
    const bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same;
}

FunctionRef::FunctionRef(Engine& engine, lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TFUNCTION) Fail("function expected, got %s", luaL_typename(L, index));
    ref_ = Ref(engine, L, index);
}

// An empty Ref is accepted and gives an empty FunctionRef, while the constructor above refuses
// nil.
FunctionRef::FunctionRef(Ref ref) {
    if (!ref.Empty()) {
        lua_State* L = ref.engine()->state();
        ref.Push(L);
        const int type = lua_type(L, -1);
        lua_pop(L, 1);
        if (type != LUA_TFUNCTION) Fail("function expected, got %s", lua_typename(L, type));
    }
    ref_ = std::move(ref);
}

FunctionRef FunctionRef::Clone() const { return FunctionRef(ref_.Clone()); }

}  // namespace vellory::script
