// script/stack_guard.h: checks that a C++ function leaves the Lua stack as it found it, plus its
// declared results. Checks in debug and test builds only; never use it in the trampoline's outer
// frame (it has a destructor).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <exception>

#include <lua.hpp>

namespace vellory::script {

class StackGuard {
public:
    explicit StackGuard(lua_State* L, int delta = 0)
#ifndef NDEBUG
        : L_(L), expected_(lua_gettop(L) + delta), exceptions_(std::uncaught_exceptions())
#endif
    {
        (void)L;
        (void)delta;
    }
    ~StackGuard() {
#ifndef NDEBUG
        // Leaving by exception: the stack is unwound by whoever catches it.
        if (std::uncaught_exceptions() != exceptions_) return;
        if (lua_gettop(L_) != expected_) {
            std::fprintf(stderr, "Lua stack unbalanced: top %d, expected %d\n", lua_gettop(L_), expected_);
            std::abort();
        }
#endif
    }
    StackGuard(const StackGuard&) = delete;
    StackGuard& operator=(const StackGuard&) = delete;

private:
#ifndef NDEBUG
    lua_State* L_;
    int expected_;
    int exceptions_;
#endif
};

}  // namespace vellory::script
