// tests/script/lua_fixture.h: one engine per test, with the boundary oracles: the Lua stack and the
// live-ref count are back at their baseline when the test ends, and the log has nothing undeclared.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

#include "script/engine.h"
#include "tests/support/log_oracle.h"

namespace vellory::script {

class LuaTest : public ::testing::Test {
protected:
    // Fixtures that bind call this last, so what they bound is part of the baseline.
    void SetUp() override {
        top_ = lua_gettop(L());
        refs_ = engine.LiveRefCount();
    }
    void TearDown() override {
        EXPECT_EQ(lua_gettop(L()), top_) << "Lua stack unbalanced";
        // Values the test still holds are its own business; the check runs after they are gone
        // (members of the test body), so collect first: closures of bound functions hold refs.
        lua_gc(L(), LUA_GCCOLLECT);
        EXPECT_EQ(engine.LiveRefCount(), refs_) << "registry references leaked";
    }
    lua_State* L() const { return engine.state(); }

    // The message of a Lua error raised by `code`, caught by pcall inside Lua.
    std::string LuaPcallMessage(const std::string& code) {
        Values r = engine.RunString("local ok, e = pcall(function() " + code + " end) return ok, e", "=pcall");
        EXPECT_EQ(r.size(), 2u);
        EXPECT_FALSE(r[0].Truthy()) << code << " did not fail";
        return r.size() == 2 && r[1].IsText() ? r[1].AsText() : "<not a string>";
    }

    // A reference to the global `name` (the value itself, not a copy).
    Ref GlobalRef(const char* name) {
        lua_getglobal(L(), name);
        Ref ref(engine, L(), -1);
        lua_pop(L(), 1);
        return ref;
    }

    testing::LogOracle log;
    Engine engine;

private:
    int top_ = 0;
    int refs_ = 0;
};

}  // namespace vellory::script
