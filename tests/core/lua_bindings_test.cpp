// tests/core/lua_bindings_test.cpp: the core's globals as Lua scripts reach them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/core_world.h"

namespace vellory {
namespace {

using script::Value;
using script::Values;

class CoreLua : public testing::CoreWorld {
protected:
    CoreLua() {
        Build(HostOptions());
        app->shell().Main();
        log.Clear();   // start-up lines
    }

    Values Run(const std::string& code) { return engine.RunString(code, "=test"); }
};

// The core's constants read as documented (every name's kind: script_surface_test.cpp).
TEST_F(CoreLua, DocumentedConstants) {
    EXPECT_EQ(Run("return OS_TYPE, TEXTURE_FORMATS, LAST_LOGGED_IN_NETWORK, DOWNLOADS_PATH, SCREEN_WIDTH"),
              (Values{Value("OSType"), Value("TextureFormats"), Value("LastLoggedInNetwork"),
                      Value("/system/appdata/Quenvar/Vellory/Downloads_1/"), Value(10000)}));
}

// Each Main makes its render screen anew, so a reload does not keep the old one; the frame-rate
// globals start over with it.
TEST_F(CoreLua, ReloadMakesANewRenderScreen) {
    const auto before = app->screen_services().render_state.screen;
    ASSERT_TRUE(before);
    Run("StartProfiler(); FPS_LINE = CreateTimer()");
    EXPECT_EQ(Run("return PROFILER_ENABLED"), Values{Value(true)});
    app->shell().ReloadScripts();
    EXPECT_NE(app->screen_services().render_state.screen, before);
    EXPECT_EQ(Run("return PROFILER_ENABLED, GAME_FPS, FPS_LINE"), (Values{Value(false), Value("FPS: "), Value()}));
}

// A Lua function queued for the next update runs there, and a queued action surviving a switch
// survives it from Lua too.
TEST_F(CoreLua, ExecuteOnNextUpdateFromLua) {
    Step();   // the start screen
    log.Expect("SetCurrentScreen(lobby) failed");   // the fixture has no lobby: the start screen opens
    Run("ran = {}; ExecuteOnNextUpdate(function() table.insert(ran, 'a') end)"
        "; ExecuteOnNextUpdate(function() table.insert(ran, 'b') end, true)"
        "; SetCurrentScreen('lobby')");
    Step();
    EXPECT_EQ(Run("return table.concat(ran, ',')"), Values{Value("b")});
    log.Expect("Null func at ExecuteOnNextUpdate");
    Run("ExecuteOnNextUpdate(nil)");
}

// Timers from Lua: the main timer, a timer of the current screen by name, OnStop run by a stop
// made in C++, and the timer error with its exact text both in Lua and in C++.
TEST_F(CoreLua, TimersFromLua) {
    Run("fired = 0; stopped = 0"
        "; local a = DelayedAction(game.main_timer, 0.5, function(x) fired = fired + x end, 2)"
        "; a.OnStop = function() stopped = stopped + 1 end");
    Step(0.4);
    EXPECT_EQ(Run("return fired, stopped"), (Values{Value(0), Value(0)}));
    Step(0.2);
    EXPECT_EQ(Run("return fired, stopped"), (Values{Value(2), Value(1)}));

    EXPECT_EQ(Run("local ok, e = pcall(StartPeriodicCall, 'spin', 1, print); return e"),
              Values{Value("Timer 'spin' not found")});
    EXPECT_THAT([&] { Run("DelayedAction('spin', 1, print)"); },
                ::testing::ThrowsMessage<ScriptError>(::testing::StrEq("Timer 'spin' not found")));

    auto ui = Timer::Create(clock, false, true);
    app->timers().SetLookup([&](const std::string& name) { return name == "ui" ? ui.get() : nullptr; });
    Run("progress = {}; SlowAction('ui', 0.2, function(p) table.insert(progress, p) end, 0.1)");
    for (int i = 0; i < 3; ++i) {
        clock.Advance(0.1);
        ui->Update();
    }
    EXPECT_EQ(Run("return #progress, progress[#progress]"), (Values{Value(2), Value(1)}));
}

// The store hands Lua back the very table it stored.
TEST_F(CoreLua, ApplicationDataKeepsIdentity) {
    EXPECT_EQ(Run("local t = {1}; ApplicationDataSet(SLOTS_DESCS, t); local u = ApplicationDataGet(SLOTS_DESCS)"
                  "; table.insert(u, 2); return rawequal(t, u), #ApplicationDataGet('SlotsDescs')"),
              (Values{Value(true), Value(2)}));
    EXPECT_EQ(app->app_data().Get("SlotsDescs")[2], Value(2));
    EXPECT_EQ(Run("ApplicationDataSet(SLOTS_DESCS, nil); return ApplicationDataGet(SLOTS_DESCS)"), Values{Value()});
    EXPECT_EQ(Run("return ApplicationDataGet(OS_TYPE)"), Values{Value("Linux")});
}

// Numbers beyond what an amount holds (infinities, nan, past 64 bits) fail as a bad value would,
// naming the function; whole numbers at the edge of the range still format.
TEST_F(CoreLua, MoneyOfNumbersOutOfRange) {
    const std::pair<const char*, const char*> cases[] = {
        {"FormatWageringString, 1500/0", "FormatWageringString(value) - unable to convert value: inf"},
        {"FormatMoneyString, -1/0", "FormatMoneyString(value) - unable to convert value: -inf"},
        {"FormatMoneyString, 0/0", "FormatMoneyString(value) - unable to convert value: "},
        {"FormatWageringString, 1e300", "FormatWageringString(value) - unable to convert value: 1e+300"},
        {"FormatMoneyString, 2^63", "FormatMoneyString(value) - unable to convert value: 9.2233720368548e+18"},
    };
    for (const auto& [call, message] : cases) {
        SCOPED_TRACE(call);
        const Values result = Run(std::string("return pcall(") + call + ")");
        ASSERT_EQ(result.size(), 2u);
        EXPECT_EQ(result[0], Value(false));
        EXPECT_THAT(result[1].AsText(), ::testing::HasSubstr(message));
    }
    EXPECT_EQ(Run("return FormatMoneyString(-2^63, 30, false)"), Values{Value("-92,233,720,368,547,758")});
}

// Values stored from Lua are texts; tokens stay out of the profile file and the log.
TEST_F(CoreLua, ProfilePropertiesFromLua) {
    Run("SetProfileProperty('Count', 5); SetProfileProperty('Flag', true); SetProfileProperty(VK_LOGIN_TOKEN_ATTRIBUTE, 'vk-secret-1')");
    EXPECT_EQ(Run("return GetProfileProperty('Count'), GetProfileProperty('Flag'), GetProfileProperty('VkLoginToken')"),
              (Values{Value("5"), Value("true"), Value("vk-secret-1")}));
    std::string file = host->fs().ReadFile("/profile/player_01_profile.xml");
    EXPECT_THAT(file, ::testing::HasSubstr("Count"));
    EXPECT_THAT(file, ::testing::Not(::testing::HasSubstr("vk-secret-1")));
    Run("LoadPlayersProfiles()");
    EXPECT_FALSE(log.Contains("vk-secret-1"));
    EXPECT_EQ(Run("return GetProfileProperty('VkLoginToken')"), Values{Value("vk-secret-1")});
}

TEST_F(CoreLua, HelpersFromLua) {
    EXPECT_EQ(Run("return FormatMoneyString(1234567, 9), FormatMoneyString('12345'), FormatMoneyString(nil)"),
              (Values{Value("12.34K"), Value("123.45"), Value("")}));
    EXPECT_EQ(Run("return print('a=', 1, nil, ' b=', 2)"), Values{Value("a=1 b=2")});
    EXPECT_TRUE(log.Contains("a=1 b=2"));
    EXPECT_EQ(Run("local t = SplitString('  a  b ', ' ', true); return #t, t[1], t[2]"),
              (Values{Value(2), Value("a"), Value("b")}));
    EXPECT_EQ(Run("return SplitString('a.b', '.')"), (Values{Value("a"), Value("b")}));
    EXPECT_EQ(Run("local ok, e = pcall(StringToVec, '1'); return e"),
              Values{Value("StringToVec(str) - unable to convert string: 1")});
    EXPECT_EQ(Run("local s = GetAspectFitSize(200, 100, 100, 100); return s.x, s.y"), (Values{Value(100.0), Value(50.0)}));
    EXPECT_EQ(Run("return BitwiseNot(0), BitwiseOr(-1, 5), BitwiseShiftRight(-2, 1), BitwiseAnd(0xfc0, 4095)"),
              (Values{Value(std::int64_t{4294967295}), Value(std::int64_t{4294967295}), Value(std::int64_t{2147483647}),
                      Value(4032)}));
    EXPECT_EQ(Run("local ok, e = pcall(FormatMoneyString, {}); return ok"), Values{Value(false)});
    // Reals no 64-bit amount can hold are refused, never cast.
    for (const char* amount : {"0/0", "math.huge", "-math.huge", "2^63", "-2^64"}) {
        auto result = Run(std::string("local ok, e = pcall(FormatMoneyString, ") + amount + "); return ok, e");
        ASSERT_EQ(result.size(), 2u) << amount;
        EXPECT_EQ(result[0], Value(false)) << amount;
        EXPECT_THAT(result[1].AsText(), ::testing::HasSubstr("FormatMoneyString(value) - unable to convert value: ")) << amount;
    }
    EXPECT_EQ(Run("return FormatMoneyString(2^62 + 0.0, 6)"), Values{Value("46,116T")});
    // Integers stay integers and absent values leave no key.
    auto encoded = Run("return JsonCoder.encode({{event = 'slot.spin', slotId = 3, bet = 1.5, hold = false, gone = nil}})");
    ASSERT_EQ(encoded.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(encoded[0].AsText()),
              nlohmann::json::parse(R"([{"event":"slot.spin","slotId":3,"bet":1.5,"hold":false}])"));
    EXPECT_THAT(encoded[0].AsText(), ::testing::Not(::testing::HasSubstr("3.0"))) << "integers keep no fraction";
}

}  // namespace
}  // namespace vellory

namespace vellory {
namespace {

using script::Value;
using script::Values;

class RuntimeLua : public testing::CoreWorld {
protected:
    RuntimeLua() {
        Build(HostOptions());
        app->shell().Main();
        log.Clear();
    }
    Values Run(const std::string& code) { return engine.RunString(code, "=test"); }
};

// Manual events reach game.events as the same table snippets read; none removes the flag; the
// placeholder helper and the screen-bound helpers answer without a screen as documented.
TEST_F(RuntimeLua, EventsReplacementsAndNoScreenErrors) {
    EXPECT_EQ(Run("SetManualEvent('door', 3); return game.events.door, rawequal(game.events, game.events)"),
              (Values{Value(3), Value(true)}));
    EXPECT_EQ(Run("SetManualEvent('door', nil); return game.events.door"), Values{Value()});
    EXPECT_EQ(Run("return ProcessStringWithReplacements('Win %W% now', {{token = '%W%', replacement = '100%%'}})"),
              Values{Value("Win 100% now")});
    EXPECT_THROW(Run("PlayAnimation('coins')"), script::ScriptError);
    // A line the screen does not have: nothing to count in.
    EXPECT_NO_THROW(Run("SetNumberInStringSlowly('total', 0, 10)"));
}

// Scripts reach the nodes of what they play: a playing animation's root (none once stopped) and an
// animated sprite instance's node, as the same records GetSpriteNode hands out.
TEST_F(RuntimeLua, PlayedAnimationsAndInstancesHandOutTheirNodes) {
    for (int i = 0; i < 20 && CurrentScreenName().empty(); ++i) Step(0.05);
    ASSERT_EQ(CurrentScreenName(), "main_menu");
    EXPECT_EQ(Run("local a = PlayAnimation('data/anims/pulse.xscene'); local root = a.GetRootNode()"
                  "; local name = root and root.name; a.Stop(); return name, a.GetRootNode()"),
              (Values{Value("pulse"), Value()}));
    TearDownWorld();
    Build(ShippedDataOptions());
    StartOnLobby();
    ASSERT_EQ(CurrentScreenName(), "lobby");
    EXPECT_EQ(Run("local i = CreateAnimationSpriteClass({idle = {'previous_page_l'}}).CreateInstance('lobby_backdrop')"
                  "; i.Show('idle'); local n = i.GetNode(); return rawequal(n, i.GetNode()), n.is_attached"),
              (Values{Value(true), Value(true)}));
}

}  // namespace
}  // namespace vellory
