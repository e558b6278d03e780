// core/screen/object_args.h: screen objects as Lua passes them to a bound operation (a name, the
// record, or nil). A bindings file that binds one must include this: without it the binder would
// take the argument for a bare record.
#pragma once

#include <string>
#include <vector>

#include <lua.hpp>

#include "core/screen/screen_control.h"
#include "script/binder.h"

namespace vellory::script {

// A screen object as Lua passes it: a name (text or number), the record, or nil.
template <typename T>
struct Convert<ObjectArg<T>> {
    static ObjectArg<T> Get(lua_State* L, int i) {
        const int type = lua_type(L, i);
        if (type == LUA_TNONE || type == LUA_TNIL) return {};
        if (type == LUA_TSTRING || type == LUA_TNUMBER) return ObjectArg<T>(Convert<std::string>::Get(L, i));
        return ObjectArg<T>(Convert<T>::Get(L, i));
    }
};

// Every remaining argument as screen objects (put it last).
template <typename T>
struct Convert<std::vector<ObjectArg<T>>> {
    static std::vector<ObjectArg<T>> Get(lua_State* L, int i) {
        std::vector<ObjectArg<T>> args;
        for (int at = i, top = lua_gettop(L); at <= top; ++at) args.push_back(Convert<ObjectArg<T>>::Get(L, at));
        return args;
    }
};

}  // namespace vellory::script
