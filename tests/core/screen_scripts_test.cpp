// tests/core/screen_scripts_test.cpp: the GameScript resolver, both kinds of screen script, the
// scripts of `game` and the environment script files run in.
#include "core/screen/screen_scripts.h"

#include <zip.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/error.h"
#include "platform/vfs.h"
#include "script/callback.h"
#include "script/engine.h"
#include "tests/support/log_oracle.h"
#include "tests/support/temp_dir.h"

namespace vellory {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;
using script::Value;
using script::Values;

// Stored entries, names as given.
void MakeZip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    std::filesystem::create_directories(path.parent_path());
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, content] : entries) {
        zip_source_t* source = zip_source_buffer(zip, content.data(), content.size(), 0);
        ASSERT_GE(zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0) << name;
    }
    ASSERT_EQ(zip_close(zip), 0);
}

platform::NodePtr Element(const std::string& name, const std::string& source) {
    platform::NodePtr element = platform::Node::Create("GameScript");
    element->SetAttribute("Name", name);
    element->SetAttribute("Source", source);
    return element;
}

// A native script that counts what its operations did, so tests see which entry ran.
class Level : public NativeScript {
public:
    void DeclareOperations(Operations& ops) override {
        ops.Add("Spin", [this](const Values& args) {
            spins += args.empty() ? 1 : static_cast<int>(args[0].AsInteger());
            return Value(spins);
        });
        ops.Add("Update", [this](const Values&) { ++updates; return Value(); });
    }
    int spins = 0;
    int updates = 0;
};

std::shared_ptr<NativeScript> MakeLevel(const platform::NodePtr&, const Value&) { return std::make_shared<Level>(); }

class ScreenScripts : public ::testing::Test {
protected:
    ScreenScripts() : fs({home.path(), std::string(VELLORY_FIXTURES) + "/core/scripts"}) {
        baseline_refs = engine.LiveRefCount();
        environments.emplace(engine);
        resolver.emplace(engine, fs, *environments);
        table.emplace(engine);
        engine.SetGlobal("game_scripts", table->LuaValue());
    }
    void MountLobby(const std::vector<std::pair<std::string, std::string>>& entries) {
        MakeZip(home.path() / "appdata/lobby.zip", entries);
        fs.Mount("/system/appdata/lobby.zip", "/lobby");
    }
    ScreenScriptPtr Create(const std::string& name, const std::string& source, const Value& screen = "screen") {
        ScriptDeclaration declaration = resolver->Load(Element(name, source));
        return CreateScript(engine, declaration, screen);
    }
    Value Run(const std::string& code) {
        Values results = engine.RunString(code, "=test");
        return results.empty() ? Value() : results.front();
    }

    testing::LogOracle log;
    testing::TempDir home;
    platform::FileSystem fs;
    script::Engine engine;
    int baseline_refs = 0;
    std::optional<ScriptEnvironments> environments;
    std::optional<ScriptResolver> resolver;
    std::optional<ScriptTable> table;
};

// A Lua creator gets its element and the screen; operations are called with a dot, no self.
TEST_F(ScreenScripts, LuaScriptAnswersByName) {
    platform::NodePtr element = Element("level", "good");
    element->SetAttribute("Speed", "3");
    ScriptDeclaration declaration = resolver->Load(element);
    EXPECT_EQ(declaration.name, "level");
    EXPECT_EQ(declaration.data, element);
    EXPECT_FALSE(declaration.initialized);

    ScreenScriptPtr script = CreateScript(engine, declaration, "the screen");
    EXPECT_TRUE(script->Has("Update"));
    EXPECT_FALSE(script->Has("OnLostScreen"));
    EXPECT_FALSE(script->Has("speed"));   // a value, not an operation
    EXPECT_EQ(script->Call("Update", {0.25, 0.5}).AsNumber(), 0.75);
    EXPECT_EQ(engine.GetField(script->table(), "updates").AsInteger(), 1);
    EXPECT_EQ(engine.GetField(script->table(), "speed").AsInteger(), 3);
    EXPECT_EQ(engine.GetField(script->table(), "screen").AsText(), "the screen");
    EXPECT_EQ(script->native(), nullptr);
    EXPECT_THAT([&] { script->Call("Missing"); }, ThrowsMessage<Error>(StrEq("Function 'Missing' not found")));
}

// The instance Lua code reaches through game.scripts is the creator's own table: an operation a
// pack adds there is found by Has and run by Call.
TEST_F(ScreenScripts, LuaSeesTheSameInstance) {
    table->Add(Create("level", "good"));
    Run("game_scripts.level.OnSizeChanged = function(w, h) game_scripts.level.size = w * h end");
    ScreenScript* level = table->Find("level");
    ASSERT_NE(level, nullptr);
    ASSERT_TRUE(level->Has("OnSizeChanged"));
    level->Call("OnSizeChanged", {4, 5});
    EXPECT_EQ(Run("return game_scripts.level.size").AsInteger(), 20);
    level->Call("Update", {0.1, 0.1});
    EXPECT_EQ(Run("return game_scripts.level.updates").AsInteger(), 1);
}

// Resolution order: the lobby pack's copy, then a native creator, then the file on the search paths.
TEST_F(ScreenScripts, ResolutionOrder) {
    resolver->RegisterNative("native_only", MakeLevel);
    resolver->RegisterNative("good", MakeLevel);
    // Without the lobby pack a native creator wins over the shipped file.
    EXPECT_EQ(resolver->Resolve("good").origin, "native:good");
    EXPECT_EQ(resolver->Resolve("sub/named").origin, "./data/scripts/sub/named.lua");
    EXPECT_EQ(Create("", "sub/named")->Call("Where").AsText(), "sub");

    MountLobby({{"data/scripts/good.lua", "return function() return { Where = function() return 'lobby' end } end"}});
    ScriptCreator creator = resolver->Resolve("good");
    EXPECT_EQ(creator.origin, "/lobby/data/scripts/good.lua");
    EXPECT_FALSE(creator.native);
    EXPECT_EQ(Create("level", "good")->Call("Where").AsText(), "lobby");
    // A source the lobby does not replace keeps its native creator.
    EXPECT_EQ(resolver->Resolve("native_only").origin, "native:native_only");
    EXPECT_NE(Create("level", "native_only")->As<Level>(), nullptr);
}

// Each documented failure of loading and creating, with its exact text.
TEST_F(ScreenScripts, LoadAndCreateFailures) {
    struct Case {
        const char* name;
        const char* source;
        const char* message;
    };
    const Case kCases[] = {
        {"level", "returns_nil", "Can't create script 'level'"},
        {"level", "returns_number", "Can't create script 'level'"},
        {"", "no_creator", "Can't create script 'no_creator'"},
        {"level", "raises", "creator failed"},
        {"level", "raises_at_load", "script file failed"},
        {"level", "missing", "Can't open file 'data/scripts/missing.lua'"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.source);
        EXPECT_THAT([&] { Create(c.name, c.source); }, ThrowsMessage<Error>(StrEq(c.message)));
    }
    resolver->RegisterNative("empty", [](const platform::NodePtr&, const Value&) { return nullptr; });
    EXPECT_THAT([&] { Create("ui_windows", "empty"); }, ThrowsMessage<Error>(StrEq("Can't create script 'ui_windows'")));

    platform::NodePtr no_name = platform::Node::Create("GameScript");
    no_name->SetAttribute("Source", "good");
    EXPECT_THAT([&] { resolver->Load(no_name); },
                ThrowsMessage<Error>(StrEq("Attribute 'Name' not found in 'GameScript'")));
    platform::NodePtr no_source = platform::Node::Create("GameScript");
    no_source->SetAttribute("Name", "");
    EXPECT_THAT([&] { resolver->Load(no_source); },
                ThrowsMessage<Error>(StrEq("Attribute 'Source' not found in 'GameScript'")));
}

// A native script reaches Lua as a table of closures: a pack's replacement wins for every call by
// name, an added entry is found, and the C++ object stays reachable by type.
TEST_F(ScreenScripts, NativeScriptThroughItsTable) {
    resolver->RegisterNative("slot", [](const platform::NodePtr& element, const Value& screen) {
        EXPECT_EQ(*element->Attribute("Source"), "slot");
        EXPECT_EQ(screen.AsText(), "screen");
        return std::make_shared<Level>();
    });
    table->Add(Create("level", "slot"));
    Level* level = table->FindScript<Level>("level");
    ASSERT_NE(level, nullptr);
    ScreenScript& script = *table->Find("level");
    EXPECT_EQ(script.Call("Spin", {2}).AsInteger(), 2);
    EXPECT_EQ(Run("return game_scripts.level.Spin(3)").AsInteger(), 5);

    Run(R"(
        local native_spin = game_scripts.level.Spin
        game_scripts.level.Spin = function(n) return native_spin(n * 10) end
        game_scripts.level.OnSelectFreeSpins = function(event) return "free " .. event end
    )");
    EXPECT_EQ(script.Call("Spin", {1}).AsInteger(), 15);
    EXPECT_EQ(level->spins, 15);
    ASSERT_TRUE(script.Has("OnSelectFreeSpins"));
    EXPECT_EQ(script.Call("OnSelectFreeSpins", {"x"}).AsText(), "free x");
    EXPECT_EQ(table->FindScript<Level>("missing"), nullptr);
}

// A pack that kept a native script's table past its screen gets an error, never freed memory.
TEST_F(ScreenScripts, NativeOperationAfterItsScriptIsGone) {
    resolver->RegisterNative("slot", MakeLevel);
    table->Add(Create("level", "slot"));
    Run("kept = game_scripts.level");
    table->Clear();
    EXPECT_TRUE(Run("return game_scripts.level == nil").AsBool());
    EXPECT_THAT([&] { Run("return kept.Spin(1)"); }, ThrowsMessage<ScriptError>(StrEq("Script 'level' is gone")));
    EXPECT_EQ(Run("local ok, message = pcall(kept.Update) return message").AsText(), "Script 'level' is gone");
}

// Named scripts replace in place, unnamed ones append; only scripts with Update are updated;
// OnLostScreen walks in reverse; clearing empties what Lua sees.
TEST_F(ScreenScripts, TableOrderUpdatesAndLostScreen) {
    Run("lost = {}");
    auto lua_script = [&](const std::string& name, const std::string& tag, bool updates) {
        std::string code = "return function() local s = { OnLostScreen = function(screen) lost[#lost + 1] = '" + tag +
                           "' .. ':' .. screen end }";
        if (updates) code += " s.Update = function() end";
        code += " return s end";
        ScriptDeclaration declaration;
        declaration.name = name;
        declaration.source = tag;
        declaration.creator.lua = engine.RunString(code, "=" + tag).at(0);
        return CreateScript(engine, declaration, Value());
    };
    table->Add(lua_script("lobby", "a", true));
    table->Add(lua_script("", "b", false));
    table->Add(lua_script("top_ui", "c", true));
    table->Add(lua_script("lobby", "d", false));   // replaces "a" in its place, leaves the updates

    ASSERT_EQ(table->size(), 3u);
    ASSERT_EQ(table->update_scripts().size(), 1u);
    EXPECT_EQ(table->update_scripts()[0]->name(), "top_ui");
    table->CallOnLostScreen("s");
    EXPECT_EQ(Run("return table.concat(lost, ' ')").AsText(), "c:s b:s d:s");

    table->Clear();
    EXPECT_EQ(table->size(), 0u);
    EXPECT_TRUE(table->update_scripts().empty());
    EXPECT_TRUE(Run("return next(game_scripts) == nil").AsBool());
}

// Step 6 of a screen's start creates each declaration once; a part loaded later adds only its own.
TEST_F(ScreenScripts, InitScriptsRunsEachCreatorOnce) {
    auto first = std::make_shared<ScriptDeclaration>(resolver->Load(Element("level", "good")));
    auto second = std::make_shared<ScriptDeclaration>(resolver->Load(Element("", "sub/named")));
    std::vector<std::shared_ptr<ScriptDeclaration>> start = {first, second};
    InitScripts(engine, start, "screen", *table);
    EXPECT_TRUE(first->initialized && second->initialized);
    ASSERT_EQ(table->size(), 2u);
    ScreenScript* level = table->Find("level");
    level->Call("Update", {0.1, 0.1});

    start.push_back(std::make_shared<ScriptDeclaration>(resolver->Load(Element("part", "returns_nil"))));
    EXPECT_THAT([&] { InitScripts(engine, start, "screen", *table); },
                ThrowsMessage<Error>(StrEq("Can't create script 'part'")));
    // The first creator did not run again: the same instance, with its count.
    EXPECT_EQ(table->Find("level"), level);
    EXPECT_EQ(engine.GetField(level->table(), "updates").AsInteger(), 1);
    EXPECT_EQ(table->size(), 2u);
}

// Pack scripts must not reach the whole global table. A script file run through the
// resolver sees neither the dangerous libraries nor unlisted globals, only the allowed ones.
TEST_F(ScreenScripts, PackFileSeesOnlyTheAllowList) {
    engine.SetGlobal("SecretToken", "token");
    engine.SetGlobal("VisibleGetter", Value(script::Callback::Make([](const Values&) { return Value("visible"); })));
    environments->Allow("VisibleGetter");
    MountLobby({{"data/scripts/probe.lua", fs.ReadFile("data/scripts/tries_io.lua")}});

    for (const char* source : {"tries_io", "probe"}) {
        SCOPED_TRACE(source);
        ScreenScriptPtr script = Create("lobby", source);
        EXPECT_EQ(script->Call("Reached").AsText(), "");
        EXPECT_EQ(script->Call("Visible").AsText(), "visible");
    }
    // Its global writes stayed in its own environment.
    EXPECT_TRUE(engine.GetGlobal("LeakedFromPack").IsNone());
    EXPECT_TRUE(engine.GetField(environments->For(""), "LeakedFromPack").AsBool());
    EXPECT_TRUE(engine.GetField(environments->For("/lobby"), "LeakedFromPack").AsBool());
}

// A guarded global: packs read their own version of it, made once per pack, or nil without one;
// the shipped data's environment reads the global itself.
TEST_F(ScreenScripts, GuardedGlobalsHavePackVersions) {
    engine.SetGlobal("Opener", "global");
    engine.SetGlobal("Closed", "global");
    environments->Allow(std::vector<std::string>{"Opener", "Closed"});
    environments->Guard("Closed");
    environments->Guard("Opener");
    const script::Ref& early = environments->For("/pack1");   // made before the version: updated too
    environments->SetPackVersion("Opener", [](const std::string& pack, const script::Ref&) { return Value("for " + pack); });
    auto read = [&](const std::string& pack, const char* name) {
        return engine.RunChunk(std::string("return ") + name, "=probe", &environments->For(pack)).front();
    };
    EXPECT_EQ(engine.RunChunk("return Opener", "=probe", &early).front(), Value("for /pack1"));
    EXPECT_EQ(read("/lobby", "Opener"), Value("for /lobby"));
    EXPECT_TRUE(read("/lobby", "Closed").IsNone());
    EXPECT_EQ(read("", "Opener"), Value("global"));
    EXPECT_EQ(read("", "Closed"), Value("global"));
}

// The rule in detail, as code run in one pack's environment.
TEST_F(ScreenScripts, EnvironmentRule) {
    engine.SetGlobal("GetUserMoney", Value(script::Callback::Make([](const Values&) { return Value(100); })));
    engine.SetGlobal("Unlisted", 1);
    environments->Allow(std::vector<std::string>{"GetUserMoney", "LateGlobal"});
    engine.SetGlobal("LateGlobal", "late");   // allowed before it existed: read live
    const script::Ref& env = environments->For("/pack1");
    auto run = [&](const std::string& code) {
        Values results = engine.RunChunk(code, "=pack", &env);
        return results.empty() ? Value() : results.front();
    };
    struct Case {
        const char* code;
        Value expected;
    };
    const Case kCases[] = {
        {"return io == nil and os == nil and package == nil and debug == nil", true},
        {"return require == nil and dofile == nil and loadfile == nil and Unlisted == nil", true},
        {"return _G.io == nil and _G == _ENV", true},
        {"return GetUserMoney() + #LateGlobal", 104},
        {"return string.format('%d-%s', 7, ('ab'):upper()) .. math.floor(2.5) .. utf8.char(65)", "7-AB2A"},
        {"return select('#', table.unpack({1, 2, 3})) + coroutine.wrap(function() coroutine.yield(4) end)()", 7},
        {"return load('return os')() == nil", true},
        {"return load('return x', 'c', 't', { x = 5 })()", 5},
        {"return select(2, load(string.dump(function() end)))", "attempt to load a binary chunk (mode is 't')"},
        {"return type(collectgarbage('count')) == 'number' and collectgarbage() == 0", true},
        {"return select(2, pcall(collectgarbage, 'stop'))", "bad argument #1 to 'collectgarbage' (invalid option 'stop')"},
        {"return getmetatable(_ENV)", false},
        {"return (pcall(setmetatable, _ENV, {}))", false},
        {"string.format = nil return string.format == nil", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(run(c.code), c.expected) << run(c.code).KindName();
    }
    // The pack's writes, even to its copy of a library, reach no one else.
    run("Shared = 1");
    EXPECT_TRUE(engine.GetGlobal("Shared").IsNone());
    EXPECT_TRUE(engine.RunChunk("return Shared", "=other", &environments->For("/pack2")).front().IsNone());
    EXPECT_EQ(Run("return string.format('%d', 1)").AsText(), "1");
    EXPECT_TRUE(environments->IsAllowed("GetUserMoney"));
    EXPECT_FALSE(environments->IsAllowed("Unlisted"));
    for (const char* name : {"io", "os", "debug", "package", "require"}) {
        SCOPED_TRACE(name);
        EXPECT_THAT([&] { environments->Allow(name); },
                    ThrowsMessage<Error>(StrEq(std::string("Global '") + name + "' can't be visible to scripts")));
    }
    // After Forget, the pack starts afresh.
    environments->Forget("/pack1");
    EXPECT_TRUE(engine.RunChunk("return Shared", "=pack", &environments->For("/pack1")).front().IsNone());
}

// Every reference the scripts took is released once they and their owners are gone.
TEST_F(ScreenScripts, ReferencesReturnToBaseline) {
    resolver->RegisterNative("slot", MakeLevel);
    {
        std::vector<std::shared_ptr<ScriptDeclaration>> start = {
            std::make_shared<ScriptDeclaration>(resolver->Load(Element("level", "good"))),
            std::make_shared<ScriptDeclaration>(resolver->Load(Element("native", "slot")))};
        InitScripts(engine, start, "screen", *table);
        table->CallOnLostScreen("screen");
        table->Clear();
    }
    engine.SetGlobal("game_scripts", Value());
    table.reset();
    resolver.reset();
    environments.reset();
    EXPECT_EQ(engine.LiveRefCount(), baseline_refs);
}

}  // namespace
}  // namespace vellory
