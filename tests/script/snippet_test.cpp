// tests/script/snippet_test.cpp: snippets compiled once with named parameters; script files.
#include <string>
#include <vector>

#include "platform/vfs.h"
#include "script/binder.h"
#include "script/snippet.h"
#include "tests/script/lua_fixture.h"
#include "tests/support/temp_dir.h"

namespace vellory::script {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

using Snippets = LuaTest;

TEST_F(Snippets, ParametersAreTheDocumentedNames) {
    Snippet s = Snippet::Compile(engine, "return screen .. ':' .. sprite, extra", "=lobby.xml:3 <Sprite onclick>",
                                 {"screen", "sprite", "extra"});
    Values r = s.Call({"lobby", "logo"});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], Value("lobby:logo"));
    EXPECT_TRUE(r[1].IsNone());
    EXPECT_EQ(s.CallFirst({"a", "b"}), Value("a:b"));
    // Parameters after the last the source names keep every other in its place.
    Snippet third = Snippet::Compile(engine, "return touch, sprite", "=s", {"sprite", "event", "touch", "x", "y"});
    EXPECT_EQ(third.Call({"a", "b", "c", "d", "e"}), (Values{Value("c"), Value("a")}));
    Snippet none = Snippet::Compile(engine, "return 1", "=s", {"sprite", "event"});
    EXPECT_EQ(none.CallFirst({"a", "b"}), Value(1));
}

// Compiling runs nothing of the body; every call runs the same compiled function.
TEST_F(Snippets, CompiledOnceRunPerCall) {
    engine.SetGlobal("runs", 0);
    Snippet s = Snippet::Compile(engine, "runs = runs + 1 -- a trailing comment", "=s");
    EXPECT_EQ(engine.GetGlobal("runs"), Value(0));
    s.Call();
    s.Call();
    EXPECT_EQ(engine.GetGlobal("runs"), Value(2));
    // Replacing `load` after compiling shows no call compiles again.
    engine.RunString("load = nil", "=s");
    s.Call();
    EXPECT_EQ(engine.GetGlobal("runs"), Value(3));
}

// Errors name the snippet's origin, at compile time and at run time, with the source's line.
TEST_F(Snippets, ErrorsPointAtTheDescription) {
    EXPECT_THAT([&] { Snippet::Compile(engine, "x = = 1", "=lobby.xml:42 <button onclick>"); },
                ThrowsMessage<ScriptError>(StrEq("lobby.xml:42 <button onclick>:1: unexpected symbol near '='")));
    Snippet s = Snippet::Compile(engine, "local a = 1\nerror('spin failed')", "=lobby.xml:42 <button onclick>");
    EXPECT_THAT([&] { s.Call(); }, ThrowsMessage<ScriptError>(StrEq("lobby.xml:42 <button onclick>:2: spin failed")));
    // A body that closes the wrapper early does not compile.
    EXPECT_THAT([&] { Snippet::Compile(engine, "end local x = 1", "=s"); }, ThrowsMessage<ScriptError>(StrEq("s:1: <eof> expected near 'local'")));
    EXPECT_THAT([&] { Snippet::Compile(engine, "return 1", "=s", {"ok", "not ok"}); },
                ThrowsMessage<Error>(StrEq("Invalid snippet parameter 'not ok'")));
}

// The source is a function's body, not a chunk: a top-level `...` is refused while a nested
// vararg function works, and text that closes the function early neither compiles nor runs.
TEST_F(Snippets, SourceIsTheBodyOfAFunction) {
    EXPECT_THAT([&] { Snippet::Compile(engine, "return ...", "=s", {"a"}); },
                ThrowsMessage<ScriptError>(StrEq("s:1: cannot use '...' outside a vararg function near '...'")));
    Snippet nested = Snippet::Compile(engine, "return (function(...) return select('#', ...) end)(a, a)", "=s", {"a"});
    EXPECT_EQ(nested.CallFirst({1}), Value(2));
    engine.SetGlobal("ran", false);
    EXPECT_THAT([&] { Snippet::Compile(engine, "end or (function() ran = true end)(), function(a)", "=s", {"a"}); },
                ThrowsMessage<ScriptError>(StrEq("s:1: <eof> expected near 'end'")));
    EXPECT_EQ(engine.GetGlobal("ran"), Value(false));
    // A source starting with an operator does not continue the parameters' binding.
    EXPECT_THAT([&] { Snippet::Compile(engine, "+ 1", "=s", {"a"}); },
                ThrowsMessage<ScriptError>(StrEq("s:1: unexpected symbol near '+'")));
    // An unclosed block is reported as the function form reports it.
    EXPECT_THAT([&] { Snippet::Compile(engine, "if a then", "=s", {"a"}); },
                ThrowsMessage<ScriptError>(StrEq("s:2: 'end' expected (to close 'function' at line 1) near <eof>")));
}

// A snippet calling back into C++ that fails keeps the C++ text.
TEST_F(Snippets, BoundErrorThroughSnippet) {
    {
        Binder bind(engine);
        bind.Global("GetTimer", [](const std::string& name) -> int { Fail("Timer '%s' not found", name.c_str()); });
    }
    Snippet s = Snippet::Compile(engine, "GetTimer(name)", "=s", {"name"});
    EXPECT_THAT([&] { s.Call({"missing"}); }, ThrowsMessage<ScriptError>(StrEq("Timer 'missing' not found")));
}

class ReusedSnippets : public LuaTest {
protected:
    // A table of its own, reading the globals through it.
    Ref Environment(const std::string& where) {
        EXPECT_EQ(luaL_dostring(L(), ("return setmetatable({where = '" + where + "'}, {__index = _G})").c_str()), LUA_OK);
        Ref env(engine, L(), -1);
        lua_pop(L(), 1);
        return env;
    }
    // The source that a function made from `chunk` reports.
    std::string SourceUnder(const std::string& chunk) {
        return Snippet::Compile(engine, "return debug.getinfo(1, 'S').source", chunk).CallFirst().AsText();
    }
};

// A text compiled again under reuse is a function of its own, in its own environment, under its
// own name, as a compile would have made it.
TEST_F(ReusedSnippets, RepeatedTextIsAFunctionOfItsOwn) {
    const Ref a = Environment("a"), b = Environment("b");
    const std::string code = "if fail then error('spin failed') end return where, debug.getinfo(1, 'S').source";
    const std::size_t before = engine.ReusedLoads();
    Snippet first, second;
    {
        const CompileReuseScope reuse(engine);
        first = Snippet::Compile(engine, code, "=lobby.xml:3 <Sprite a OnClick>", {"fail"}, &a);
        second = Snippet::Compile(engine, code, "=lobby.xml:9 <Sprite b OnClick>", {"fail"}, &b);
    }
    EXPECT_EQ(engine.ReusedLoads(), before + 1);
    EXPECT_EQ(first.Call({false}), (Values{Value("a"), Value("=lobby.xml:3 <Sprite a OnClick>")}));
    EXPECT_EQ(second.Call({false}), (Values{Value("b"), Value("=lobby.xml:9 <Sprite b OnClick>")}));
    EXPECT_THAT([&] { second.Call({true}); },
                ThrowsMessage<ScriptError>(StrEq("lobby.xml:9 <Sprite b OnClick>:1: spin failed")));
    EXPECT_THAT([&] { first.Call({true}); },
                ThrowsMessage<ScriptError>(StrEq("lobby.xml:3 <Sprite a OnClick>:1: spin failed")));
    EXPECT_FALSE(first.function().ref().SameValue(second.function().ref()));
}

// The chunk name goes into the rebuilt function whatever its length, as Lua takes it (up to a NUL).
TEST_F(ReusedSnippets, EveryNameLengthComesThrough) {
    const CompileReuseScope reuse(engine);
    const std::string first = "=" + std::string(300, 'f');   // kept under a name of two size bytes
    EXPECT_EQ(SourceUnder(first), first);
    const std::size_t before = engine.ReusedLoads();
    std::vector<std::string> names{"=", "=s"};
    for (std::size_t length : {125, 126, 127, 128, 20000}) names.push_back("=" + std::string(length, 'n'));
    for (const std::string& name : names) EXPECT_EQ(SourceUnder(name), name) << name.size();
    EXPECT_EQ(SourceUnder(std::string("=a\0b", 4)), "=a");
    EXPECT_EQ(engine.ReusedLoads(), before + names.size() + 1);
}

// Only what compiled under a scope is kept, and only scopes reuse it, in later scopes too. Past
// the bound what was kept goes; a text larger than the bound is never kept.
TEST_F(ReusedSnippets, KeptUnderScopesWithinTheBound) {
    const std::size_t start = engine.ReusedLoads();
    SourceUnder("=a");
    SourceUnder("=b");
    EXPECT_EQ(engine.ReusedLoads(), start) << "outside a scope";
    {
        const CompileReuseScope outer(engine);
        for (int i = 0; i < 2; ++i)
            EXPECT_THAT([&] { Snippet::Compile(engine, "x = = 1", "=bad"); },
                        ThrowsMessage<ScriptError>(StrEq("bad:1: unexpected symbol near '='")));
        EXPECT_EQ(engine.ReusedLoads(), start) << "a failed compile";
        const CompileReuseScope inner(engine);
        SourceUnder("=a");
    }
    EXPECT_EQ(SourceUnder("=b"), "=b");
    EXPECT_EQ(engine.ReusedLoads(), start) << "outside a scope";
    const CompileReuseScope later(engine);
    EXPECT_EQ(SourceUnder("=c"), "=c");
    EXPECT_EQ(engine.ReusedLoads(), start + 1) << "a later scope";

    auto large = [](std::size_t bytes, char fill) { return "--" + std::string(bytes, fill) + "\nreturn 1"; };
    for (int i = 0; i < 2; ++i) Snippet::Compile(engine, large(Engine::kMaxReuseBytes, 'x'), "=huge");
    EXPECT_EQ(engine.ReusedLoads(), start + 1) << "larger than the bound";
    Snippet::Compile(engine, large(Engine::kMaxReuseBytes / 2, 'y'), "=half");
    Snippet::Compile(engine, large(Engine::kMaxReuseBytes * 3 / 4, 'z'), "=more");   // past the bound
    SourceUnder("=d");
    EXPECT_EQ(engine.ReusedLoads(), start + 1) << "dropped when full";
    Snippet::Compile(engine, large(Engine::kMaxReuseBytes * 3 / 4, 'z'), "=again");
    EXPECT_EQ(engine.ReusedLoads(), start + 2) << "kept after the drop";
}

class ScriptFiles : public LuaTest {
protected:
    testing::TempDir home;
    platform::FileSystem fs{platform::FileSystemRoots{home.path(), VELLORY_FIXTURES "/script"}};
};

TEST_F(ScriptFiles, ReturnsWhatTheFileReturns) {
    Values r = RunScriptFile(engine, fs, "creator.lua");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1], Value(2));
    Value made = r[0].AsFunction()->Call({"lobby"});
    EXPECT_EQ(made["greeting"], Value("hello lobby"));
}

TEST_F(ScriptFiles, FailuresNameTheFile) {
    EXPECT_THAT([&] { RunScriptFile(engine, fs, "missing.lua"); }, ThrowsMessage<Error>(StrEq("Can't open file 'missing.lua'")));
    EXPECT_THAT([&] { RunScriptFile(engine, fs, "bad_syntax.lua"); },
                ThrowsMessage<ScriptError>(StrEq("bad_syntax.lua:4: 'end' expected (to close 'if' at line 2) near <eof>")));
    EXPECT_THAT([&] { RunScriptFile(engine, fs, "runtime_error.lua"); },
                ThrowsMessage<ScriptError>(StrEq("runtime_error.lua:2: attempt to index a nil value (local 't')")));
}

}  // namespace
}  // namespace vellory::script
