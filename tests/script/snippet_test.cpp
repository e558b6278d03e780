// tests/script/snippet_test.cpp: snippets compiled once with named parameters; script files.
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
