// tests/script/engine_test.cpp: the error path both ways, nesting, globals, environments, refs.
#include <stdexcept>

#include "script/binder.h"
#include "script/callback.h"
#include "script/stack_guard.h"
#include "tests/script/lua_fixture.h"

namespace vellory::script {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

class EngineErrors : public LuaTest {
protected:
    void SetUp() override {
        {
            Binder bind(engine);
            bind.Global("GetTimer", [](const std::string& name) -> double { Fail("Timer '%s' not found", name.c_str()); });
            bind.Global("OutOfRange", [] { return std::vector<int>().at(3); });
            // C++ -> Lua: calls the global Lua function `inner` and returns its results.
            bind.Global("CallInner", [this](Values args) { return engine.CallGlobal("inner", args); });
        }
        LuaTest::SetUp();
    }
};

// A Lua error reaches C++ as ScriptError with the message unchanged and the traceback apart.
TEST_F(EngineErrors, LuaErrorReachesCppWithItsMessage) {
    try {
        engine.RunString("local x = 1\nerror('boom')", "=snippet");
        FAIL() << "no error";
    } catch (const ScriptError& e) {
        EXPECT_STREQ(e.what(), "snippet:2: boom");
        EXPECT_THAT(e.traceback(), StartsWith("stack traceback:"));
        EXPECT_THAT(e.traceback(), HasSubstr("snippet:2"));
    }
    EXPECT_THAT([&] { engine.RunString("error('bare', 0)", "=s"); }, ThrowsMessage<ScriptError>(StrEq("bare")));
}

TEST_F(EngineErrors, NonStringErrorObjectsGetAText) {
    EXPECT_THAT([&] { engine.RunString("error({})", "=s"); },
                ThrowsMessage<ScriptError>(StrEq("(error object is a table value)")));
    EXPECT_THAT([&] { engine.RunString("error(setmetatable({}, {__tostring = function() return 'custom' end}))", "=s"); },
                ThrowsMessage<ScriptError>(StrEq("custom")));
    EXPECT_THAT([&] { engine.RunString("error(42, 0)", "=s"); }, ThrowsMessage<ScriptError>(StrEq("42")));
}

// An Error thrown by a bound function is a Lua error with the same text, and comes back unchanged.
TEST_F(EngineErrors, CppErrorReachesLuaAndBackUnchanged) {
    EXPECT_EQ(LuaPcallMessage("GetTimer('spin')"), "Timer 'spin' not found");
    EXPECT_THAT([&] { engine.RunString("GetTimer('spin')", "=s"); },
                ThrowsMessage<ScriptError>(StrEq("Timer 'spin' not found")));
    // Any std::exception, not only Error.
    EXPECT_THAT(LuaPcallMessage("OutOfRange()"), HasSubstr("vector"));
}

// C++ -> Lua -> C++ -> Lua: the innermost text survives every boundary, both kinds of innermost error.
TEST_F(EngineErrors, NestedCallsKeepTheText) {
    engine.RunString("function inner(name) GetTimer(name) end", "=s");
    EXPECT_THAT([&] { engine.RunString("CallInner('deep')", "=outer"); },
                ThrowsMessage<ScriptError>(StrEq("Timer 'deep' not found")));
    EXPECT_EQ(LuaPcallMessage("CallInner('deeper')"), "Timer 'deeper' not found");

    engine.RunString("function inner() error('lua at the bottom', 0) end", "=s");
    EXPECT_THAT([&] { engine.RunString("CallInner()", "=outer"); },
                ThrowsMessage<ScriptError>(StrEq("lua at the bottom")));

    // Unbounded nesting ends in a Lua error, not in a crash.
    engine.RunString("function inner() CallInner() end", "=s");
    EXPECT_THAT([&] { engine.RunString("CallInner()", "=outer"); }, ThrowsMessage<ScriptError>(HasSubstr("stack overflow")));

    // And the nesting works when nothing fails.
    engine.RunString("function inner(a, b) return a + b, 'two' end", "=s");
    Values r = engine.RunString("return CallInner(2, 3)", "=outer");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], Value(5));
    EXPECT_EQ(r[1], Value("two"));
}

TEST_F(EngineErrors, CompileErrorsCarryTheCompilerMessage) {
    EXPECT_THAT([&] { engine.RunString("x = ", "=bad"); },
                ThrowsMessage<ScriptError>(StrEq("bad:1: unexpected symbol near <eof>")));
}

// Precompiled chunks are refused: packs come from outside and bad bytecode can crash the interpreter.
TEST_F(EngineErrors, BinaryChunksAreRefused) {
    Values dumped = engine.RunString("return string.dump(function() return 1 end)", "=s");
    EXPECT_THAT([&] { engine.RunString(dumped.at(0).AsText(), "=bin"); },
                ThrowsMessage<ScriptError>(HasSubstr("attempt to load a binary chunk")));
}

using EngineGlobals = LuaTest;

TEST_F(EngineGlobals, SetGetAndCallGlobals) {
    engine.SetGlobal("answer", 42);
    EXPECT_EQ(engine.GetGlobal("answer"), Value(42));
    EXPECT_EQ(engine.GetGlobal("missing"), Value());
    engine.RunString("function Twice(x) return x * 2 end", "=s");
    Values r = engine.CallGlobal("Twice", {21});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].kind(), Value::Kind::Integer);
    EXPECT_EQ(r[0], Value(42));
    EXPECT_THAT([&] { engine.CallGlobal("Nope"); }, ThrowsMessage<Error>(StrEq("Global function 'Nope' not found")));
    EXPECT_THAT([&] { engine.CallGlobal("answer"); }, ThrowsMessage<Error>(StrEq("Global function 'answer' not found")));
}

// Field access honours metamethods, and their errors come back as ScriptError, not as a crash.
TEST_F(EngineGlobals, FieldAccessThroughMetamethods) {
    engine.RunString(
        "meta_table = setmetatable({}, {__index = function(_, k) if k == 'bad' then error('no ' .. k, 0) end return k .. '!' end})",
        "=s");
    Ref table = GlobalRef("meta_table");
    EXPECT_EQ(engine.GetField(table, "hi"), Value("hi!"));
    EXPECT_THAT([&] { engine.GetField(table, "bad"); }, ThrowsMessage<ScriptError>(StrEq("no bad")));
    EXPECT_FALSE(engine.HasFunction(table, "hi"));
}

// A chunk run with an environment reads and writes that table, not the globals.
TEST_F(EngineGlobals, ChunkEnvironment) {
    Ref env = engine.NewTable();
    engine.SetField(env, "print_it", Value("from env"));
    Values r = engine.RunChunk("x = 7 return print_it, string", "=pack", &env);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], Value("from env"));
    EXPECT_TRUE(r[1].IsNone());   // nothing but what the environment holds
    EXPECT_EQ(engine.GetField(env, "x"), Value(7));
    EXPECT_EQ(engine.GetGlobal("x"), Value());
}

using EngineRefs = LuaTest;

// Values that hold Lua functions keep registry refs exactly as long as they live.
TEST_F(EngineRefs, RefsAreCountedAndReleased) {
    const int base = engine.LiveRefCount();
    {
        Values fns = engine.RunString("return function() return 1 end, function() return 2 end, {f = print}", "=s");
        EXPECT_EQ(engine.LiveRefCount(), base + 3);
        Ref moved;
        {
            Ref r(engine, L(), LUA_REGISTRYINDEX);
            EXPECT_EQ(engine.LiveRefCount(), base + 4);
            moved = std::move(r);
        }
        EXPECT_EQ(engine.LiveRefCount(), base + 4);
        Ref copy = moved.Clone();
        EXPECT_TRUE(copy.SameValue(moved));
        EXPECT_EQ(engine.LiveRefCount(), base + 5);
        EXPECT_EQ(fns[1].AsFunction()->Call(), Value(2));
    }
    EXPECT_EQ(engine.LiveRefCount(), base);
    // nil is no reference at all.
    lua_pushnil(L());
    Ref none(engine, L(), -1);
    lua_pop(L(), 1);
    EXPECT_TRUE(none.Empty());
    EXPECT_EQ(engine.LiveRefCount(), base);
}

// A function handed over inside a coroutine stays callable after the coroutine is collected:
// refs live on the main thread.
TEST_F(EngineRefs, RefTakenInCoroutineOutlivesIt) {
    CallbackPtr kept;
    {
        Binder bind(engine);
        bind.Global("Keep", [&kept](CallbackPtr cb) { kept = std::move(cb); });
    }
    engine.RunString("local co = coroutine.create(function() local n = 41 Keep(function() return n + 1 end) coroutine.yield() end)"
                     " coroutine.resume(co) co = nil collectgarbage('collect')",
                     "=s");
    lua_gc(L(), LUA_GCCOLLECT);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->Call(), Value(42));
    kept.reset();
}

// SafeCall logs "<where>: <message>" and carries on; Call lets the error through.
TEST_F(EngineRefs, SafeCallLogsAndCarriesOn) {
    log.Expect("button onclick: Timer 'x' not found");
    Values fns = engine.RunString("return function() error(\"Timer 'x' not found\", 0) end", "=s");
    const Callback& cb = *fns.at(0).AsFunction();
    EXPECT_TRUE(SafeCall(cb, {}, "button onclick").IsNone());
    EXPECT_THAT([&] { cb.Call(); }, ThrowsMessage<ScriptError>(StrEq("Timer 'x' not found")));

    Callback native([](const Values& args) -> Value { return args.at(0).AsNumber() * 2; });
    EXPECT_EQ(SafeCall(native, {4}, "native"), Value(8.0));
    log.Expect("native: ");
    EXPECT_TRUE(SafeCall(native, {}, "native").IsNone());
}

#ifndef NDEBUG
// The guard stops a debug build at the function that left the stack unbalanced; leaving by an
// exception is not a fault of the guarded frame.
TEST(StackGuardDeath, UnbalancedStackAborts) {
    Engine engine;
    lua_State* L = engine.state();
    { StackGuard balanced(L, +1); lua_pushnil(L); }
    lua_settop(L, 0);
    try {
        StackGuard guard(L);
        lua_pushnil(L);
        Fail("thrown");
    } catch (const Error&) {
    }
    lua_settop(L, 0);
    EXPECT_DEATH({ StackGuard guard(L); lua_pushnil(L); }, "Lua stack unbalanced: top 1, expected 0");
}
#endif

}  // namespace
}  // namespace vellory::script
