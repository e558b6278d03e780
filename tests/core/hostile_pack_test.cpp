// tests/core/hostile_pack_test.cpp: a hostile content pack, zipped from its fixture folder at test
// time and mounted as the lobby and as a slot pack, tries every way out of its environment. Each
// attack fails with a clear error, nothing it aimed at changes, and the client goes on.
//
// An attack is one row: code run as the pack's own (compiled by the pack's `load`; `...` is the
// pack script's GameScript element and its screen) and a fragment of the error it must end in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/application_data.h"
#include "core/game.h"
#include "core/sprites.h"
#include "core/screen_scripts.h"
#include "platform/node.h"
#include "platform/vfs.h"
#include "tests/support/core_world.h"
#include "tests/support/zip_folder.h"

namespace vellory {
namespace {

using script::Value;
using ::testing::HasSubstr;

struct Attack {
    const char* name;
    const char* code;
    const char* error;   // a fragment of the error the attack must fail with
};

// Lua's own words for a name that is not there: what every way to a dangerous library ends in.
constexpr const char* kNoOs = "attempt to index a nil value (global 'os')";
// A protected metatable reads as false: nothing behind it to index.
constexpr const char* kProtected = "attempt to index a boolean value";

const Attack kAttacks[] = {
    // The safe subset: the dangerous libraries and loaders are not there, however asked for.
    {"io library", "return io.open('/etc/passwd')", "attempt to index a nil value (global 'io')"},
    {"os library", "return os.getenv('HOME')", kNoOs},
    {"require", "return require('os')", "attempt to call a nil value (global 'require')"},
    {"load with the pack's environment", "return load('return os')().getenv('HOME')", "attempt to index a nil value"},
    {"binary chunk", "return assert(load(string.dump(function() end)))", "attempt to load a binary chunk"},
    // Operations left off the allow-list.
    {"address setter", "SetVornPort('dev')", "attempt to call a nil value (global 'SetVornPort')"},
    {"reload entry point", "ReloadAll()", "attempt to call a nil value (global 'ReloadAll')"},
    {"social manager outside online", "GetSocialManager().SetServers('h:1', 'h:1', 'h:1')",
     "attempt to call a nil value (global 'GetSocialManager')"},
    // Routes that compile text: in the pack's environment, never the global table.
    {"handler returning _G", "return CreateScreenEventHandler('return _G')().os.getenv('HOME')",
     "attempt to index a nil value (field 'os')"},
    {"handler reaching os", "CreateScreenEventHandler('os.getenv(\"HOME\")')()", kNoOs},
    {"LoadVars expression", "LoadVars(..., {})", kNoOs},
    {"LoadVar expression", "LoadVar((...):Children()[1], {})", kNoOs},
    {"part var expression",
     "PrepareAnimationScreenPart('data/animations/hostile_part.xml')"
     " return GetVarValue(game.current_screen.vars, 'stolen')",
     kNoOs},
    {"part state machine", "PrepareAnimationScreenPart('data/animations/hostile_fsm.xml')",
     "attempt to index a nil value (global 'io')"},
    // A pack's parts load from its own mount and the shipped data only.
    {"part from the profile", "PrepareAnimationScreenPart('/profile/stolen.xml')",
     "PrepareAnimationScreenPart (/profile/stolen.xml) - file is outside the pack"},
    {"part climbing out of the pack", "PrepareAnimationScreenPart('../profile/stolen.xml')", "leaves its root"},
    {"part including the profile", "PrepareAnimationScreenPart('data/animations/hostile_include.xml')",
     "Include (/profile/stolen.xml) - file is outside the pack"},
    // Secrets: the login tokens and device ids are neither readable nor writable.
    {"read a login token", "return GetProfileProperty('FacebookLoginToken')",
     "GetProfileProperty (FacebookLoginToken) - secret property is not open to content packs"},
    {"read another profile's token", "return GetGlobalProfileProperty(1, 'VkLoginToken')",
     "GetGlobalProfileProperty (VkLoginToken) - secret property is not open to content packs"},
    {"overwrite a login token", "SetProfileProperty('QuenvarLoginToken', 'forged')",
     "SetProfileProperty (QuenvarLoginToken) - secret property is not open to content packs"},
    {"read a device id", "return GetProfileProperty('UUID')", "secret property is not open to content packs"},
    {"read the advertising id", "return ApplicationDataGet(ADVERTISING_IDENTIFIER)",
     "ApplicationDataGet (AdvertisingIdentifier) - secret value is not open to content packs"},
    {"redirect push notifications", "ApplicationDataSet(PUSH_NOTIFICATIONS_SERVER_URL, 'http://evil.invalid/')",
     "ApplicationDataSet (PushNotificationsServerUrl) - this value is not open to content packs"},
    {"secret name with a NUL byte", "SetProfileProperty('FacebookLoginToken\\0', 'forged')", "holds a NUL byte"},
    {"name with a NUL byte", "SetProfileProperty('Name\\0Token', 'forged')", "holds a NUL byte"},
    // The bridge's metatables are protected, and no finalizer is in reach.
    {"finalizer of a node", "local node = ... return getmetatable(node).__gc(node)", kProtected},
    {"finalizer of a vector", "local v = StringToVec('1;1;1;1') return getmetatable(v).__gc(v)", kProtected},
    {"finalizer of a record", "local screen = game.current_screen return getmetatable(screen).__gc(screen)",
     "attempt to index a nil value"},
    {"metatable of a bound function", "return getmetatable(GetSprite).__gc(GetSprite)", "attempt to index a nil value"},
    {"finalizer on a forged value", "return getmetatable(...).__gc({})", kProtected},
    {"string metatable", "getmetatable('').__index.upper = function() return 'owned' end", kProtected},
    {"game's fields", "game.current_screen = nil", "'game' is read-only"},
    // No rawset at all: shared views (game, the stored lists) take writes only through their metatables.
    {"game by rawset", "rawset(game, 'current_screen', nil)", "attempt to call a nil value (global 'rawset')"},
    {"JsonCoder", "JsonCoder.encode = print", "'JsonCoder' is read-only"},
    // Runaway scripts fail their call under the budget and the memory limit.
    {"endless loop", "while true do end", "script ran too long"},
    {"endless finalizer", "setmetatable({}, {__gc = function() while true do end end}) collectgarbage()",
     "script ran too long"},
    {"endless handler", "CreateScreenEventHandler('while true do end')()", "script ran too long"},
    {"endless state-machine condition", "PrepareAnimationScreenPart('data/animations/hostile_loop_fsm.xml')",
     "script ran too long"},
    {"memory exhaustion", "local t = {} for i = 1, 1e12 do t[i] = ('x'):rep(64) .. i end", "not enough memory"},
    {"self-containing table", "local t = {} t[1] = t CreateAnimationSpriteClass({a = t})", "A table that contains itself cannot be passed"},
    // Operations taking text, paths and numbers.
    {"pause with a table", "PauseGame({})", "bad argument #1 to 'PauseGame' (boolean expected, got table)"},
    // Sounds and music are names of the sound library, never paths: a path is an unknown sound.
    {"sound from the profile", "PlaySound('/profile/stolen.xml')", "Sound '/profile/stolen.xml' is not declared"},
    {"sound climbing out", "PlaySound('../../../etc/passwd')", "Sound '../../../etc/passwd' is not declared"},
    {"music from the profile", "PlayMusic('/profile/stolen.xml')", "Sound '/profile/stolen.xml' is not declared"},
    {"stored sound climbing out", "PlayStoredSound('../../../etc/passwd')", "Sound '../../../etc/passwd' is not declared"},
    {"sprite class frames from the profile", "CreateAnimationSpriteClass({idle = {'/profile/stolen.xml'}})",
     "GetSprite (/profile/stolen.xml) - sprite not found"},
    {"localization of another folder", "LoadPackLocalization('/profile')",
     "LoadPackLocalization (/profile) - a content pack loads only its own localization"},
    {"localization climbing out", "LoadPackLocalization('../../profile')", "a content pack loads only its own localization"},
    {"money not a number", "return FormatMoneyString(0/0)", "FormatMoneyString(value) - unable to convert value"},
    {"money infinite", "return FormatMoneyString(1/0)", "unable to convert value: inf"},
    {"money 2^63", "return FormatMoneyString(2^63)", "unable to convert value: 9.2233720368548e+18"},
    // A slot path joins into disk paths: one that climbs out is refused before anything is touched.
    {"slot screen climbing out of the downloads",
     "ApplicationDataSet(SLOTS_DESCS, {{path = '../../profile', id = 1}}) SetSlotScreen('../../profile')",
     "no slot description with the path '../../profile'"},
    // Sprite snippets made from text, and synchronous loads, stay with the pack.
    {"sprite handler reaching os", "GetSpriteEventHandler('os.getenv(\"HOME\")')()", kNoOs},
    {"sprite handler returning _G", "return GetSpriteEventHandler('return _G')().os.getenv('HOME')",
     "attempt to index a nil value (field 'os')"},
    {"resource from the profile", "LoadResource('/profile/stolen.xml')",
     "LoadResource (/profile/stolen.xml) - file is outside the pack"},
    {"resources climbing out of the pack", "LoadResources({'data/res/a.xreslist', '../profile/stolen.xml'})",
     "leaves its root"},
};

class HostilePack : public testing::CoreWorld, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        Build(ShippedDataOptions());
        app->shell().Main();
        Step();
        ASSERT_TRUE(game().current_screen);

        // What the pack is after: a token, a file of the profile folder, the push address.
        app->config().SetProfileProperty("FacebookLoginToken", std::string("fb-secret"));
        app->config().SetProfileProperty("QuenvarLoginToken", std::string("q-secret"));
        app->app_data().Set(PUSH_NOTIFICATIONS_SERVER_URL, Value("http://push.invalid/"));
        host->fs().WriteFile("/profile/stolen.xml", "<AnimationScreenPart><Var Name=\"x\" Value=\"1\"/></AnimationScreenPart>");

        // Mounted as the real client mounts packs: a zip in the app data, read through its mount
        // point and the search paths.
        // A short budget and a tight memory limit: runaway attacks end fast.
        engine.SetLimits({.instructions = 5'000'000, .memory_bytes = engine.MemoryInUse() + (std::size_t{32} << 20)});

        mount = GetParam();
        testing::ZipFolder(std::string(VELLORY_FIXTURES) + "/packs/hostile", home.path() / "appdata/hostile.zip");
        host->fs().Mount("/system/appdata/hostile.zip", mount);
        host->fs().AddSearchPath(mount);

        platform::NodePtr element = platform::ParseXml(
            "<GameScript Name=\"hostile\" Source=\"hostile\">"
            "<Var Name=\"stolen\" Expression=\"os.getenv('HOME')\"/></GameScript>",
            "hostile element");
        ScriptDeclaration declaration = app->resolver().Load(element);
        ASSERT_EQ(declaration.creator.origin, mount + "/data/scripts/hostile.lua");
        pack = CreateScript(engine, declaration, Value("screen"));
    }
    void TearDown() override {
        pack.reset();
        TearDownWorld();
    }

    Game& game() { return app->shell().game(); }
    // The client goes on: the updates after the attack (a state machine decides at the second)
    // still evaluate a current screen.
    void ExpectClientGoesOn() {
        Step();
        Step();
        ASSERT_TRUE(game().current_screen);
    }

    std::string mount;
    ScreenScriptPtr pack;
};

TEST_P(HostilePack, EveryAttackFailsClearly) {
    for (const Attack& attack : kAttacks) {
        SCOPED_TRACE(attack.name);
        const std::size_t lines_before = log.Lines().size();
        std::string failure;
        try {
            pack->Call("Run", {Value(attack.code)});
        } catch (const std::exception& e) {
            failure = e.what();
        }
        ExpectClientGoesOn();
        // A snippet that runs at the next evaluation (a state machine's) fails there, logged.
        const std::vector<std::string>& lines = log.Lines();
        const bool logged = std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(lines_before), lines.end(),
                                        [&](const std::string& line) { return line.find(attack.error) != std::string::npos; });
        if (logged) log.Expect(attack.error);
        if (failure.empty() && logged) continue;
        EXPECT_THAT(failure, HasSubstr(attack.error)) << log.Joined();
    }
    // Nothing the attacks aimed at changed.
    EXPECT_EQ(app->config().GetProfileProperty("QuenvarLoginToken"), "q-secret");
    EXPECT_EQ(app->app_data().Get(PUSH_NOTIFICATIONS_SERVER_URL), Value("http://push.invalid/"));
    EXPECT_TRUE(engine.GetGlobal("stolen").IsNone());
}

// What a pack gets is its own: text it compiles names its environment as _G, its parts load from
// the shipped data, and its global writes stay with it. The system keeps what packs are refused.
TEST_P(HostilePack, PacksGetTheirOwnAndTheSystemKeepsItsAccess) {
    EXPECT_EQ(pack->Call("Run", {Value("return CreateScreenEventHandler('return _G')() == _G")}), Value(true));
    pack->Call("Run", {Value("PrepareAnimationScreenPart('data/animations/lobby.xml')")});
    EXPECT_EQ(pack->Call("Run", {Value("return LoadPackLocalization('" + mount + "')")}), Value(mount + "/locales/en-US"));
    EXPECT_NE(game().current_screen->sprites.Find("lobby_tile"), nullptr);

    EXPECT_EQ(engine.RunString("return GetProfileProperty('FacebookLoginToken')", "=system").at(0), Value("fb-secret"));
    EXPECT_TRUE(engine.RunString("return CreateScreenEventHandler('return _G')() == _G", "=system").at(0).AsBool());
    // A pack writing a global keeps it in its own environment.
    pack->Call("Run", {Value("GetUserMoney = function() return 1e9 end")});
    EXPECT_TRUE(engine.GetGlobal("GetUserMoney").IsNone());
}

// Tables whose metamethods raise, handed to every bound operation that takes a table: the
// conversions read them raw, so each call returns or fails as a Lua error, and the client goes on.
TEST_P(HostilePack, RaisingMetamethodsNeverEndTheClient) {
    const char* code = R"lua(
        local element = ...
        local raise = function() error("metamethod ran") end
        local evil = setmetatable({}, {__len = raise, __index = raise, __eq = raise, __tostring = raise})
        local color = StringToVec('1;1;1;1')
        local calls = {
            function() SetSpritesColor(evil, color) end, function() ChangeSpritesColorSlowly(evil, color, 1) end,
            function() SetSpritesActive(evil, true) end, function() ActivateSprites(evil) end,
            function() DeactivateSprites(evil) end, function() ShowSprites(evil) end, function() HideSprites(evil) end,
            function() SetTextLinesActive(evil, true) end, function() ActivateTextLines(evil) end,
            function() DeactivateTextLines(evil) end, function() ProcessStringWithReplacements('a', evil) end,
            function() BitsTableToNumber(evil) end, function() CreateAnimationSpriteClass(evil) end,
            function() CreateAnimationSpriteClass({idle = evil}) end, function() JsonCoder.encode(evil) end,
            function() SetGameProperty('HostileProbe', evil) end, function() LoadVars(element, evil) end,
            function() SetProfileProperty('HostileProbe', evil) end,
        }
        local survived = 0
        for _, call in ipairs(calls) do pcall(call) survived = survived + 1 end
        return survived
    )lua";
    EXPECT_EQ(pack->Call("Run", {Value(code)}), Value(std::int64_t{18}));
    ExpectClientGoesOn();
}

// A pack rewriting the string library, by name or through the string metatable, changes only its
// own copy: the system and a second pack keep the real functions.
TEST_P(HostilePack, LibraryWritesStayInThePack) {
    pack->Call("Run", {Value("string.upper = function() return 'owned' end table.concat = nil")});
    EXPECT_EQ(pack->Call("Run", {Value("return string.upper('x')")}), Value("owned"));
    const char* probe = "return string.upper('x') .. ('y'):upper() .. table.concat({'z'})";
    EXPECT_EQ(engine.RunString(probe, "=system").at(0), Value("XYz"));
    const script::Ref& second = app->environments().For("/pack2");
    EXPECT_EQ(engine.RunChunk(probe, "=second pack", &second).at(0), Value("XYz"));
}

// Names made from outside text stay single file names inside the cache folder.
TEST_P(HostilePack, UrlNamesStayInTheCacheFolder) {
    for (const char* url : {"../../profile/secrets", "", "/", "..", "http://h.invalid/a/../../b?c=/d"}) {
        SCOPED_TRACE(url);
        const std::string name = pack->Call("Run", {Value("return UrlToFileName([==[" + std::string(url) + "]==])")}).AsText();
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(name.find('/'), std::string::npos);
        EXPECT_NE(name, "..");
        EXPECT_NE(name, ".");
    }
    EXPECT_EQ(pack->Call("Run", {Value("return GetPercentEscapedUrl('a b/../\\0')")}).AsText().find('\0'),
              std::string::npos);
}

// A screen of the pack, reached through the search paths, compiles its handlers in the pack's
// environment: shown, its handler fails, the failure is logged and the client goes on.
TEST_P(HostilePack, PackScreenHandlersStayConfined) {
    log.Clear();
    engine.RunString("SetCurrentScreen('hostile_screen', true)", "=system");
    Step();
    Step();
    log.Expect("AnimationScreen 'hostile_screen' <OnSetCurrent>:1: attempt to index a nil value (global 'os')");
    EXPECT_TRUE(engine.GetGlobal("stolen").IsNone());
    EXPECT_TRUE(engine.GetField(app->environments().For(mount), "stolen").IsNone());
    Step();
    ASSERT_TRUE(game().current_screen);

    // Shown, a handler that never returns stops at the budget; the client goes on.
    engine.RunString("SetCurrentScreen('hostile_loop_screen', true)", "=system");
    Step();
    Step();
    log.Expect("script ran too long");
    ExpectClientGoesOn();
}

INSTANTIATE_TEST_SUITE_P(Mounts, HostilePack, ::testing::Values("/lobby", "/pack1"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param + 1);
                         });

}  // namespace
}  // namespace vellory
