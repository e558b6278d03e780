// tests/script/hardening_test.cpp: what a hostile script tries against the bridge: the shared
// metatables and tables, finalizers reached or resurrected, metamethods that raise inside bound
// calls, runaway loops and memory, and finalizers at the end of the run.
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "core/application.h"
#include "online/module.h"
#include "platform/node.h"
#include "script/binder.h"
#include "script/handle.h"
#include "tests/script/lua_fixture.h"
#include "tests/support/core_world.h"

namespace vellory::script {
namespace {

using ::testing::HasSubstr;

struct Gadget {
    explicit Gadget(Engine& engine) : exposed(engine, *this, "gadget") {}
    int size = 3;
    Exposed<Gadget> exposed;
};

class Hardening : public LuaTest {
protected:
    void SetUp() override {
        Bind();
        LuaTest::SetUp();
    }
    void Bind() {
        Binder bind(engine);
        bind.Type<Gadget>("Gadget").Property("size", &Gadget::size);
        bind.Global("GetGadget", [this]() -> Gadget& { return gadget; });
        bind.Global("MakeNode", [] { return platform::Node::Create("root"); });
        bind.Global("MakeVec", [] { return Vec{{1, 2, 0, 0}, 2}; });
        bind.Global("Fresh", [this] {
            // A bound function made on every call, so a script can let one go.
            PushFunction(L(), "Fresh.inner", [] { return 7; });
            Value fn(std::make_shared<Ref>(engine, L(), -1));
            lua_pop(L(), 1);
            return fn;
        });
    }
    void TearDown() override {
        lua_settop(L(), 0);
        LuaTest::TearDown();
    }

    // Runs `code` and returns its first result as text ("" without one).
    std::string Text(const std::string& code) {
        Values r = engine.RunString(code, "=attack");
        return r.empty() ? "" : AnyText(r[0]);
    }
    static std::string AnyText(const Value& v) {
        if (v.IsText()) return v.AsText();
        if (v.kind() == Value::Kind::Boolean) return v.AsBool() ? "true" : "false";
        if (v.IsNone()) return "nil";
        return v.KindName();
    }

    Gadget gadget{engine};
};

// getmetatable gives false for every value the bridge makes and for strings, so no script reaches
// a metatable, its __gc or the system's string library through it.
TEST_F(Hardening, MetatablesAreProtected) {
    const struct {
        const char* value;
    } cases[] = {{"GetGadget()"}, {"MakeNode()"}, {"MakeVec()"}, {"''"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Text(std::string("return tostring(getmetatable(") + c.value + "))"), "false");
    }
    // Strings: the library of the system stays as it was.
    EXPECT_THAT(LuaPcallMessage("getmetatable('').__index.upper = function() return 'owned' end"),
                HasSubstr("attempt to index a boolean value"));
    EXPECT_EQ(Text("return ('abc'):upper()"), "ABC");
    EXPECT_THAT(LuaPcallMessage("setmetatable(GetGadget(), {})"), HasSubstr("table expected"));
}

// The matchers run in C, outside the budget: a pattern whose backtracking could run for seconds is
// refused before it starts, in every form a script can call it; ordinary matching is untouched.
TEST_F(Hardening, CostlyPatternsAreRefusedBeforeMatching) {
    engine.RunString("s26 = ('a'):rep(26) long = ('a'):rep(100000) slow = ('a*'):rep(12) .. 'b'", "=setup");
    const struct {
        const char* name;
        const char* code;
    } refused[] = {
        {"find", "return string.find(s26, slow)"},
        {"method", "return s26:match(slow)"},
        {"lazy repeats", "return s26:match(('.-'):rep(12) .. 'b')"},
        {"gmatch", "for w in s26:gmatch(slow) do end"},
        {"gsub", "return (s26:gsub(slow, ''))"},
        {"balanced and back-references", "return s26:find(('%b()'):rep(6) .. '(a)%1%1%1')"},
        {"plain find of long texts", "return long:find(long:sub(1, 1000), 1, true)"},
        {"literal pattern of a long text", "return long:find(long:sub(1, 1000) .. '.')"},
        {"a number as subject", "return string.find(12345678901234567890, ('%d*'):rep(12) .. 'x')"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(LuaPcallMessage(c.code), HasSubstr("the pattern is too costly for a text of"));
    }
    const struct {
        const char* code;
        const char* result;
    } kept[] = {
        {"return (('  padded  '):rep(10):match('^%s*(.-)%s*$')):sub(1, 6)", "padded"},
        {"return tostring(long:find('b', 1, true))", "nil"},
        {"return (long:sub(1, 1000) .. '42'):match('%d+')", "42"},
        {"return (long:sub(1, 500) .. ' x'):gsub('%s+', '')", "aaaa"},
        {"local n = 0 for _ in (('a,'):rep(400)):gmatch('[^,]+') do n = n + 1 end return tostring(n)", "400"},
        {"return ('a-b'):gsub('%-', '+')", "a+b"},
        {"return tostring(('x'):find('[%]]'))", "nil"},
        {"return ('key=value'):match('^(%w+)=(%w+)$')", "key"},
    };
    for (const auto& c : kept) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Text(c.code).substr(0, std::string(c.result).size()), c.result);
    }
}

// A read-only view refuses writes, rawset included, and reads through to its table.
TEST_F(Hardening, ReadOnlyViewRefusesWrites) {
    Value table = Value::NewTable();
    table.Set("encode", Value(std::string("real")));
    engine.SetGlobal("Shared", ReadOnlyView(engine, table, "Shared"));
    EXPECT_EQ(Text("return Shared.encode"), "real");
    EXPECT_THAT(LuaPcallMessage("Shared.encode = 'fake'"), HasSubstr("'Shared' is read-only"));
    EXPECT_THAT(LuaPcallMessage("rawset(Shared, 'encode', 'fake')"), HasSubstr("table expected"));
    EXPECT_THAT(LuaPcallMessage("setmetatable(Shared, {})"), HasSubstr("table expected"));
    EXPECT_EQ(Text("return tostring(getmetatable(Shared))"), "false");
    EXPECT_EQ(Text("return Shared.encode"), "real");
}

// A finalizer of the script's own may bring back a bound function or a node whose own finalizer
// ran in the same cycle: using it then is a clear error, never freed memory.
TEST_F(Hardening, ResurrectedValuesReadAsGone) {
    engine.RunString(R"(
        do
            local f, node = Fresh(), MakeNode()
            setmetatable({}, { __gc = function() BACK_F, BACK_NODE = f, node end })
        end
        collectgarbage() collectgarbage()
    )", "=resurrect");
    EXPECT_THAT(LuaPcallMessage("BACK_F()"), HasSubstr("Bound function is finalized"));
    // A finalizer runs once, when its object goes, whatever setmetatable did to the object before.
    engine.RunString(R"(
        RUNS = 0
        local mt = { __gc = function() RUNS = RUNS + 1 end }
        KEPT = setmetatable({}, mt)
        setmetatable(KEPT, mt)
        collectgarbage() collectgarbage()
        BEFORE = RUNS
        KEPT = nil
        collectgarbage() collectgarbage()
    )", "=finalizer");
    EXPECT_EQ(Text("return tostring(BEFORE) .. ' ' .. tostring(RUNS)"), "0 1");
    EXPECT_THAT(LuaPcallMessage("tostring(BACK_NODE)"), HasSubstr("Node is gone"));
    engine.RunString("BACK_F, BACK_NODE = nil, nil", "=clear");
}

// Record metamethods check the type of what they are given.
TEST_F(Hardening, RecordMetamethodsCheckTheirType) {
    EXPECT_EQ(Text("return tostring(GetGadget().size)"), "3");
    EXPECT_EQ(Text("return tostring(GetGadget() == MakeVec())"), "false");
    EXPECT_EQ(Text("return tostring(MakeVec() == MakeNode())"), "false");
    EXPECT_THAT(LuaPcallMessage("GetGadget()[MakeVec()] = 1"), HasSubstr("Gadget can't be indexed with a userdata"));
}

// ---- limits ----

class Limits : public Hardening {
protected:
    void SetUp() override {
        EngineLimits limits;
        limits.instructions = 2'000'000;
        limits.memory_bytes = std::size_t{32} << 20;
        engine.SetLimits(limits);
        {
            Binder bind(engine);
            bind.Global("Nested", [this](const std::string& name) { engine.CallGlobal(name); });
            bind.Global("Interrupt", [this] { interrupted = true; });
            bind.Global("Huge", [] { return std::string(std::size_t{40} << 20, 'x'); });
            bind.Global("ThrowBadAlloc", []() -> int { throw std::bad_alloc(); });
        }
        engine.SetInterrupt([this] { return interrupted; });
        Hardening::SetUp();
    }

    // `code` fails as a whole with a message containing `fragment`, then the engine still works.
    void ExpectStopped(const std::string& code, const std::string& fragment) {
        SCOPED_TRACE(code);
        try {
            engine.RunString(code, "=runaway");
            ADD_FAILURE() << "no error";
        } catch (const ScriptError& e) {
            EXPECT_THAT(e.what(), HasSubstr(fragment));
        }
        EXPECT_EQ(Text("return tostring(6 * 7)"), "42");
    }

    bool interrupted = false;
};

// A runaway call fails with a clear error however it hides from the budget; the engine goes on.
TEST_F(Limits, RunawayScriptsFailTheirCall) {
    log.Expect("script ran too long");
    const char* runaways[] = {
        "while true do end",
        "while true do pcall(function() while true do end end) end",
        "while true do xpcall(function() while true do end end, function() while true do end end) end",
        "local co = coroutine.wrap(function() while true do end end) co()",
        "setmetatable({}, { __gc = function() while true do end end }) collectgarbage() while true do end",
        "local t = setmetatable({}, { __index = function(t, k) while true do end end }) return t.x",
    };
    for (const char* code : runaways) ExpectStopped(code, "script ran too long");
}

// Nested calls share the outermost call's budget: each half fits, both together do not.
TEST_F(Limits, NestedCallsShareTheBudget) {
    log.Expect("script ran too long");
    engine.RunString("function Spin() for i = 1, 200000 do end end", "=spin");
    engine.RunString("Nested('Spin')", "=once");   // well inside
    ExpectStopped("for i = 1, 20 do Nested('Spin') end", "script ran too long");
    engine.RunString("Nested('Spin')", "=again");   // the next call has its own budget
}

TEST_F(Limits, InterruptStopsTheRunningScript) {
    log.Expect("script interrupted");
    ExpectStopped("Interrupt() while true do end", "script interrupted");
    interrupted = false;
}

// Past the memory limit Lua's own error comes back, from Lua code and from C++ inside a bound call.
TEST_F(Limits, MemoryLimitRaisesNotEnoughMemory) {
    const char* hogs[] = {
        "local t = {} while true do t[#t + 1] = ('x'):rep(1000) end",
        "local s = Huge()",
        "ThrowBadAlloc()",
    };
    for (const char* code : hogs) {
        SCOPED_TRACE(code);
        EXPECT_EQ(LuaPcallMessage(code), "not enough memory");
        EXPECT_EQ(Text("collectgarbage() return tostring(6 * 7)"), "42");
    }
    EXPECT_LT(engine.MemoryInUse(), std::size_t{8} << 20);
}

// A finalizer that never ends does not hang the close of the state.
TEST(EngineClose, RunawayFinalizerDoesNotHang) {
    testing::LogOracle log;
    log.Expect("script ran too long");
    EngineLimits limits;
    limits.instructions = 1'000'000;
    Engine engine(limits);
    engine.RunString("KEEP = setmetatable({}, { __gc = function() while true do end end })", "=gc");
    engine.RunString("KEEP2 = setmetatable({}, { __gc = function() DONE = true end })", "=gc");
    // A finalizer written into the metatable afterwards is no way around the budget.
    engine.RunString(R"(
        local mt = { __gc = function() end }
        KEEP3 = setmetatable({}, mt)
        mt.__gc = function() while true do end end
        KEEP4 = setmetatable({}, mt)
    )", "=gc");
    engine.Close();
    EXPECT_TRUE(engine.Closed());
    EXPECT_THROW(engine.RunString("return 1", "=late"), Error);
}

// Bound functions made by finalizers while the state closes (a pack's __gc loading a resource)
// still release what they hold: nothing they captured outlives the state.
TEST(EngineClose, FunctionsMadeWhileClosingReleaseWhatTheyHold) {
    auto token = std::make_shared<int>(7);
    {
        Engine engine;
        Binder bind(engine);
        Engine* e = &engine;
        bind.Global("Make", [e, token] {
            Binder ops = Binder::NewTable(*e);
            ops.Function("Held", [token] { return *token; });
            return ops.TableValue();
        });
        engine.RunString("HELD = Make() KEEP = setmetatable({}, { __gc = function() MADE = Make() end })", "=gc");
        engine.Close();
    }
    EXPECT_EQ(token.use_count(), 1);
}

// ---- the whole client ----

class WorldHardening : public testing::CoreWorld {
protected:
    void SetUp() override {
        Build(ShippedDataOptions());
        online = std::make_unique<online::OnlineModule>(*app);
        app->shell().Main();
        for (int i = 0; i < 5; ++i) Step(0.05);
    }
    void TearDown() override {
        engine.Close();
        online.reset();
        TearDownWorld();
    }
    // Names of the global functions the client bound, beside the standard library's.
    std::vector<std::string> BoundGlobals() {
        Engine bare;
        std::set<std::string> standard;
        const TablePtr bare_names = bare.RunString(kGlobalNames, "=names").at(0).AsTable();
        for (const Value& name : bare_names->array) standard.insert(name.AsText());
        std::vector<std::string> bound;
        const TablePtr names = engine.RunString(kGlobalNames, "=names").at(0).AsTable();
        for (const Value& name : names->array)
            if (!standard.count(name.AsText())) bound.push_back(name.AsText());
        return bound;
    }

    static constexpr const char* kGlobalNames = R"(
        local names = {}
        for k, v in pairs(_G) do
            if type(v) == "function" and debug.getinfo(v, "S").what == "C" then names[#names + 1] = k end
        end
        table.sort(names)
        return names
    )";

    std::unique_ptr<online::OnlineModule> online;
};

// Every bound global, called with tables whose __len, __index, __eq or __tostring raise at any of
// the first four places, fails or succeeds under pcall; the process and the client go on.
// (Regression: a raising __len in SetSpritesColor's list ended the process.)
TEST_F(WorldHardening, RaisingMetamethodsNeverEndTheProcess) {
    const std::vector<std::string> names = BoundGlobals();
    ASSERT_GT(names.size(), 100u);
    engine.RunString(R"(
        local function raise() error("x") end
        EVIL = {}
        for _, m in ipairs({ "__len", "__index", "__eq", "__tostring" }) do
            EVIL[#EVIL + 1] = setmetatable({ 1, 2 }, { [m] = raise })
        end
        local vec = StringToVec("1;1;1;1")
        FILLERS = { { 1, 1, 1, 1 }, { vec, vec, vec, vec }, { 1, vec, 1, vec } }
        function Attack(f)
            local survived = 0
            for _, evil in ipairs(EVIL) do
                for at = 1, 4 do
                    for _, filler in ipairs(FILLERS) do
                        local args = { filler[1], filler[2], filler[3], filler[4] }
                        args[at] = evil
                        pcall(f, args[1], args[2], args[3], args[4])
                        survived = survived + 1
                    end
                end
            end
            return survived
        end
    )", "=attack");
    // Calls that restart the client or end its run are not what this sweep is about.
    const std::set<std::string> skipped = {"Main", "ReloadScripts", "ReloadAll", "OnApplicationExit", "OnWindowClose"};
    for (const std::string& name : names) {
        if (skipped.count(name)) continue;
        SCOPED_TRACE(name);
        Values r = engine.RunString("return Attack(" + name + ")", "=" + name);
        EXPECT_EQ(r.at(0).AsInteger(), 48);
    }
    log.Clear();
    Step(0.05);
    EXPECT_EQ(engine.RunString("return GetLocalizedString('NO_SUCH_KEY')", "=after")[0].AsText(), "NO_SUCH_KEY");
    EXPECT_EQ(engine.RunString("return StringToVec('1;2').y", "=after")[0].AsNumber(), 2);
}

// `game` and the timer-action wrapper are shared by every script: no script rewrites them.
TEST_F(WorldHardening, SharedObjectsRefuseScripts) {
    const char* attacks[] = {
        "game.scripts = {}",
        "rawset(game, 'scripts', {})",
        "setmetatable(game, {})",
        "getmetatable(game).__index = nil",
        "JsonCoder.encode = print",
        "getmetatable(DelayedAction(game.main_timer, 1, function() end)).__newindex = nil",
    };
    for (const char* code : attacks) {
        SCOPED_TRACE(code);
        Values r = engine.RunString(std::string("return pcall(function() ") + code + " end)", "=attack");
        EXPECT_FALSE(r.at(0).Truthy());
    }
    EXPECT_TRUE(engine.RunString("return game.scripts ~= nil and game.main_timer ~= nil", "=check")[0].Truthy());
    EXPECT_EQ(engine.RunString("return JsonCoder.encode({1})", "=check")[0].AsText(), "[1]");
}

// Finalizers left by a script run when Lua closes, while the client they call is still there;
// references the client holds afterwards let go without Lua.
TEST_F(WorldHardening, FinalizersRunWhileTheClientLives) {
    engine.RunString(R"(
        LEFT = setmetatable({}, { __gc = function()
            FULLSCREEN = GetGameProperty("Fullscreen")
            SetCurrentScreen("lobby")
            SetGameProperty("FinalizerRan", "yes")
        end })
    )", "=finalizer");
    engine.Close();
    EXPECT_EQ(app->config().GetGameProperty("FinalizerRan"), "yes");
    online.reset();
    TearDownWorld();
}

}  // namespace
}  // namespace vellory::script
