// tests/core/text_helpers_test.cpp: colour fades, counts, variables, placeholder texts and parked
// achievements (core/screen/text_helpers.h), on the manual clock.
#include "core/screen/text_helpers.h"

#include <cmath>
#include <fstream>
#include <numbers>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "core/settings/application_data.h"
#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/screen/screen_scripts.h"
#include "core/screen/sprites.h"
#include "platform/node.h"
#include "script/snippet.h"
#include "tests/support/expect_error.h"
#include "tests/support/log_oracle.h"

namespace vellory {
namespace {

using platform::Color;
using script::Callback;
using script::CallbackPtr;
using script::Value;
using script::Values;

CallbackPtr Fn(std::function<void(const Values&)> body) {
    return Callback::Make([body = std::move(body)](const Values& args) {
        body(args);
        return Value();
    });
}

std::string Chars(const platform::TextLine& node) {
    std::string out;
    for (std::size_t i = 0; i < node.Length(); ++i) out += node.CharColorFactor(i) == Color{} ? '.' : '#';
    return out;
}

class TextHelpersTest : public ::testing::Test {
protected:
    TextHelpersTest() {
        for (const char* name : {"ui", "fade"}) screen->timers[name] = Timer::Create(source, false, true);
        for (const char* name : {"a", "b"}) {
            auto sprite = std::make_shared<Sprite>(engine, name);
            sprite->node = platform::Sprite::Create(name);
            sprite->node->SetColor({0, 0, 0, 1});
            screen->sprites.Add(name, sprite);
        }
        auto line = std::make_shared<TextLine>(engine, "count");
        line->node = platform::TextLine::Create("count");
        screen->text_lines.Add("count", line);
        game.current_screen = screen;
        timers.SetLookup([this](const std::string& name) -> Timer* {
            auto s = game.current_screen;
            return s ? s->FindTimer(name).get() : nullptr;
        });
    }

    // Sets the source to `seconds` and updates every timer of the screen once.
    void TickTo(double seconds) {
        source.Set(seconds);
        for (auto& [name, timer] : screen->timers) timer->Update();
    }
    platform::SceneNode& Node(const char* sprite) { return *screen->sprites.Find(sprite)->node; }
    const std::string& CountText() { return screen->text_lines.Find("count")->node->Text(); }

    testing::LogOracle log;
    script::Engine engine;
    platform::ManualClockSource source;
    Game game;
    std::shared_ptr<AnimationScreen> screen = std::make_shared<AnimationScreen>(engine);
    TimerRegistry timers;
    ScreenServices services;
    ApplicationData app_data{engine};
    std::shared_ptr<TextHelperRegistry> registry = std::make_shared<TextHelperRegistry>();
    TextHelpers helpers{ScreenControl(game, engine, services), TextHelperServices{&timers, &app_data, {}}, registry};
};

// Placeholders: list order, "%%" as "%", inserted text matched by later tokens, empty tokens inert.
TEST(ProcessStringWithReplacements, ReplacesInOrder) {
    struct Case {
        const char* str;
        std::vector<Replacement> replacements;
        const char* expected;
    };
    const Case cases[] = {
        {"Level {level}!", {{"{level}", "7", std::nullopt}}, "Level 7!"},
        {"{a} {a}", {{"{a}", "x", std::nullopt}}, "x x"},
        {"win {p}", {{"{p}", "50%%", std::nullopt}}, "win 50%"},
        {"{a}", {{"{a}", "{b}", std::nullopt}, {"{b}", "deep", std::nullopt}}, "deep"},
        {"{b}{a}", {{"{a}", "{b}", std::nullopt}}, "{b}{b}"},   // an earlier token never sees later inserts
        {"100%% sure", {}, "100%% sure"},         // only replacement texts are unescaped
        {"keep", {{"", "x", std::nullopt}}, "keep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.str);
        EXPECT_EQ(ProcessStringWithReplacements(c.str, c.replacements), c.expected);
    }
}

// Script records: a number becomes its text, a colour factor a colour; a bad field raises.
TEST(ReplacementsFromValue, ConvertsScriptRecords) {
    auto record = [](Value token, Value replacement, Value factor = Value()) {
        Value r = Value::NewTable();
        r.Set(Value("token"), token);
        r.Set(Value("replacement"), replacement);
        r.Set(Value("color_factor"), factor);
        return r;
    };
    auto list = ReplacementsFromValue(Value::List(
        {record("{level}", Value(7)), record("{p}", "50%%", Value(script::Vec{{1, 0, 0, 0}, 3}))}));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(ProcessStringWithReplacements("Level {level}: {p}", list), "Level 7: 50%");
    EXPECT_FALSE(list[0].color_factor);
    EXPECT_EQ(list[1].color_factor, (Color{1, 0, 0, 1}));
    EXPECT_TRUE(ReplacementsFromValue(Value()).empty());
    testing::ExpectErrorMessage([&] { ReplacementsFromValue(Value::List({record("{x}", Value(true))})); },
                                "Replacement 1: 'replacement' must be text or a number, got boolean");
}

// Every occurrence of the shown text is coloured, overlapping ones too, counted in characters.
TEST(SetTextLineTextWithReplacements, ColoursEveryOccurrence) {
    const Color red{1, 0, 0, 1};
    auto node = platform::TextLine::Create();
    SetTextLineTextWithReplacements(*node, "{coins} and 100", {{"{coins}", "100", red}});
    EXPECT_EQ(node->Text(), "100 and 100");
    EXPECT_EQ(Chars(*node), "###.....###");
    EXPECT_EQ(node->CharColorFactor(0), red);

    auto overlap = platform::TextLine::Create();
    SetTextLineTextWithReplacements(*overlap, "é{x}aa", {{"{x}", "aa", red}});
    EXPECT_EQ(Chars(*overlap), ".####");   // "é" is one character; "aaaa" has three hits

    auto whole = platform::TextLine::Create();
    const Color dim{0.5, 0.5, 0.5, 1};
    SetTextLineTextWithReplacements(*whole, "{p} off", {{"{p}", "5%%", red}}, dim);
    EXPECT_EQ(whole->Text(), "5% off");
    EXPECT_EQ(whole->CharColorFactor(1), red);
    EXPECT_EQ(whole->CharColorFactor(3), dim);
}

// The colour runs from the colour at the call to the target; the callback runs once, at the end.
TEST_F(TextHelpersTest, FadeReachesTargetAndCallsOnce) {
    int done = 0;
    helpers.ChangeSpriteColorSlowly("fade", Node("a").shared_from_this(), {1, 0.5, 0, 0}, 1.0,
                                    Fn([&](const Values&) { ++done; }));
    TickTo(0.5);
    EXPECT_EQ(Node("a").GetColor(), (Color{0.5, 0.25, 0, 0.5}));
    EXPECT_EQ(done, 0);
    TickTo(1.0);
    EXPECT_EQ(Node("a").GetColor(), (Color{1, 0.5, 0, 0}));
    EXPECT_EQ(done, 1);
    TickTo(2.0);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(helpers.registry().Fades(), 0u);
}

// A second fade of the same target stops the first (whose callback never runs) and starts from
// the colour the first had reached, also when made through another helpers object of the run.
TEST_F(TextHelpersTest, SecondFadeReplacesFirst) {
    int first = 0, second = 0;
    Sprite& a = *screen->sprites.Find("a");
    helpers.ChangeSpriteColorSlowly("fade", a, {1, 1, 1, 1}, 1.0, Fn([&](const Values&) { ++first; }));
    TickTo(0.5);
    TextHelpers other{ScreenControl(game, engine, services), TextHelperServices{&timers, &app_data, {}}, registry};
    other.ChangeSpriteColorSlowly("fade", a, {0, 0, 0, 1}, 1.0, Fn([&](const Values&) { ++second; }));
    TickTo(1.0);
    EXPECT_EQ(Node("a").GetColor(), (Color{0.25, 0.25, 0.25, 1}));
    TickTo(1.5);
    EXPECT_EQ(Node("a").GetColor(), (Color{0, 0, 0, 1}));
    TickTo(3.0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

// A fade that its own callback restarts on the same node stays registered and can be replaced.
TEST_F(TextHelpersTest, FadeRestartedFromItsCallbackStaysRegistered) {
    int restarted = 0;
    helpers.ChangeSpriteColorSlowly("fade", Node("a").shared_from_this(), {1, 1, 1, 1}, 0.5, Fn([&](const Values&) {
        helpers.ChangeSpriteColorSlowly("fade", Node("a").shared_from_this(), {0, 0, 0, 1}, 0.5,
                                        Fn([&](const Values&) { ++restarted; }));
    }));
    TickTo(0.5);
    EXPECT_EQ(helpers.registry().Fades(), 1u);
    helpers.ChangeSpriteColorSlowly("fade", Node("a").shared_from_this(), {1, 0, 0, 1}, 0.5);
    TickTo(2.0);
    EXPECT_EQ(restarted, 0);
    EXPECT_EQ(Node("a").GetColor(), (Color{1, 0, 0, 1}));
}

// An unknown timer raises the documented error and leaves a running fade alone.
TEST_F(TextHelpersTest, UnknownTimerRaisesAndKeepsFade) {
    helpers.ChangeSpriteColorSlowly("fade", Node("a").shared_from_this(), {1, 1, 1, 1}, 1.0);
    testing::ExpectErrorMessage(
        [&] { helpers.ChangeSpriteColorSlowly("nope", Node("a").shared_from_this(), {0, 0, 0, 1}, 1.0); },
        "Timer 'nope' not found");
    testing::ExpectErrorMessage([&] { helpers.ChangeVarBySine("nope", "v", 1, 0, 1); }, "Timer 'nope' not found");
    TickTo(1.0);
    EXPECT_EQ(Node("a").GetColor(), (Color{1, 1, 1, 1}));
}

// A list fades one sprite after the other and calls back once, after the last; an empty list
// calls back before returning; an unknown name raises before any fade starts. The helpers object
// that started the chain is gone before the chain goes on, as with the bindings' per-call ones.
TEST_F(TextHelpersTest, SpritesFadeInSequence) {
    std::vector<std::string> calls;
    TextHelpers(ScreenControl(game, engine, services), TextHelperServices{&timers, &app_data, {}}, registry)
        .ChangeSpritesColorSlowly("fade", {"a", "b"}, {1, 1, 1, 1}, 1.0, Fn([&](const Values&) {
        calls.push_back("done");
    }));
    TickTo(1.0);
    EXPECT_EQ(Node("a").GetColor(), (Color{1, 1, 1, 1}));
    EXPECT_EQ(Node("b").GetColor(), (Color{0, 0, 0, 1}));
    TickTo(1.5);
    EXPECT_EQ(Node("b").GetColor(), (Color{0.5, 0.5, 0.5, 1}));
    EXPECT_TRUE(calls.empty());
    TickTo(2.0);
    TickTo(5.0);
    EXPECT_EQ(calls, std::vector<std::string>{"done"});

    helpers.ChangeSpritesColorSlowly("fade", {}, {1, 1, 1, 1}, 1.0, Fn([&](const Values&) { calls.push_back("empty"); }));
    EXPECT_EQ(calls.back(), "empty");

    testing::ExpectErrorMessage([&] { helpers.ChangeSpritesColorSlowly("fade", {"b", "ghost"}, {0, 0, 0, 0}, 1.0); },
                                "GetSprite (ghost) - sprite not found");
    TickTo(6.0);
    EXPECT_EQ(Node("b").GetColor(), (Color{1, 1, 1, 1}));
}

// SetSpritesColor drops the tracks that drive colour and sets it at once.
TEST_F(TextHelpersTest, SetSpritesColorDropsColourTracks) {
    Sprite& a = *screen->sprites.Find("a");
    a.tracks["alpha"];
    a.tracks["intensity"];
    a.tracks["position"];
    a.animated_tracks = {"alpha", "position"};
    helpers.SetSpritesColor({"a"}, {0.2, 0.4, 0.6, 0.8});
    EXPECT_EQ(Node("a").GetColor(), (Color{0.2, 0.4, 0.6, 0.8}));
    EXPECT_EQ(a.tracks.count("alpha") + a.tracks.count("intensity"), 0u);
    EXPECT_EQ(a.tracks.count("position"), 1u);
    EXPECT_EQ(a.animated_tracks, (TrackNames{"position"}));
}

// From 10 to 0: 10 at once, 9 at progress 0.05 (rounded down), 0 at the end, then on_finish.
TEST_F(TextHelpersTest, CountDownRoundsDown) {
    int finished = 0;
    helpers.SetNumberInStringSlowly("count", 10, 0, 1.0, nullptr, Fn([&](const Values&) { ++finished; }));
    EXPECT_EQ(CountText(), "10");
    TickTo(0.05);
    EXPECT_EQ(CountText(), "9");
    TickTo(0.5);
    EXPECT_EQ(CountText(), "5");
    EXPECT_EQ(finished, 0);
    TickTo(1.0);
    EXPECT_EQ(CountText(), "0");
    EXPECT_EQ(finished, 1);
}

// The format function gets whole numbers; the default duration is one second; equal ends show
// the value and never finish.
TEST_F(TextHelpersTest, CountFormatsAndEqualEndsStop) {
    std::vector<Value> seen;
    auto format = Callback::Make([&](const Values& args) {
        seen.push_back(args.at(0));
        return Value("$" + std::to_string(args.at(0).AsInteger()));
    });
    helpers.SetNumberInStringSlowly("count", 0, 200, std::nullopt, format);
    TickTo(0.25);
    EXPECT_EQ(CountText(), "$50");
    EXPECT_EQ(seen.at(1).kind(), Value::Kind::Integer);
    TickTo(1.0);
    EXPECT_EQ(CountText(), "$200");

    int finished = 0;
    helpers.SetNumberInStringSlowly("count", 7, 7, 1.0, nullptr, Fn([&](const Values&) { ++finished; }));
    EXPECT_EQ(CountText(), "7");
    TickTo(3.0);
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(CountText(), "7");
}

// With prev_change_aware a second count starts where the first stood, whatever its own start;
// the first stops for good and never finishes.
TEST_F(TextHelpersTest, AwareCountContinuesFromShownValue) {
    int first = 0, second = 0;
    helpers.SetNumberInStringSlowly("count", 0, 100, 1.0, nullptr, Fn([&](const Values&) { ++first; }), true);
    TickTo(0.4);
    EXPECT_EQ(CountText(), "40");
    helpers.SetNumberInStringSlowly("count", 900, 60, 1.0, nullptr, Fn([&](const Values&) { ++second; }), true);
    EXPECT_EQ(CountText(), "40");
    TickTo(0.9);
    EXPECT_EQ(CountText(), "50");
    TickTo(1.4);
    EXPECT_EQ(CountText(), "60");
    TickTo(3.0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(helpers.registry().Counts(), 0u);

    // A count that is not aware neither stops nor continues an earlier one.
    helpers.SetNumberInStringSlowly("count", 0, 10, 1.0, nullptr, nullptr, true);
    helpers.SetNumberInStringSlowly("count", 500, 500, 1.0);
    EXPECT_EQ(CountText(), "500");
    TickTo(3.5);
    EXPECT_EQ(CountText(), "5");
}

// A screen switch drops the counts and fades with the screen's timers: nothing fires, nothing is
// left registered, and the old screen's records are not touched.
TEST_F(TextHelpersTest, SwitchDropsRunningWork) {
    int calls = 0;
    helpers.SetNumberInStringSlowly("count", 0, 100, 1.0, nullptr, Fn([&](const Values&) { ++calls; }), true);
    helpers.ChangeSpriteColorSlowly("fade", *screen->sprites.Find("a"), {1, 1, 1, 1}, 1.0,
                                    Fn([&](const Values&) { ++calls; }));
    game.current_screen = nullptr;
    screen.reset();
    EXPECT_EQ(helpers.registry().Fades(), 0u);
    EXPECT_EQ(helpers.registry().Counts(), 0u);
    EXPECT_EQ(calls, 0);
}

// Text lines made in code: the game font, white, left and baseline aligned; a copy takes text,
// font and alignments only. The coordinate line is in the sprite's frame.
TEST_F(TextHelpersTest, TextLinesMadeInCode) {
    auto line = helpers.CreateTextLine(script::Vec{{2, 3, 0, 0}, 2}, script::Vec{{4, 5, 0, 0}, 2});
    EXPECT_EQ(line->FontName(), "data/fonts/MyriadPro-BoldCond.xfont");
    EXPECT_EQ(line->Material(), "text_material");
    EXPECT_EQ(line->HAlign(), platform::HorizontalAlignment::Left);
    EXPECT_EQ(line->VAlign(), platform::VerticalAlignment::BaseLine);
    EXPECT_EQ(line->GetColor(), (Color{1, 1, 1, 1}));
    EXPECT_EQ(line->Scale(), (platform::Vec2{2, 3}));
    EXPECT_EQ(line->Position(), (platform::Vec3{4, 5, 0}));
    line->SetText("hello");
    line->SetColor({1, 0, 0, 1});
    auto copy = helpers.CopyTextLine(*line);
    EXPECT_EQ(copy->Text(), "hello");
    EXPECT_EQ(copy->FontName(), line->FontName());
    EXPECT_EQ(copy->HAlign(), platform::HorizontalAlignment::Left);
    EXPECT_EQ(copy->GetColor(), (Color{1, 1, 1, 1}));
    EXPECT_EQ(copy->Scale(), (platform::Vec2{1, 1}));

    Node("a").SetPosition({10, 20, 0});
    Node("a").SetScale({2, 4});
    helpers.PrintRelativeCoordinates("a", 11, 22);
    EXPECT_TRUE(log.Contains("relative coordinates 'a' x=0.500 y=0.500")) << log.Joined();
}

// The sine rises to max at half time and returns to exactly min at the end.
TEST_F(TextHelpersTest, VarBySine) {
    helpers.ChangeVarBySine("ui", "glow", 2.0, 0, 10);
    TickTo(0.5);
    EXPECT_NEAR(screen->vars.Get("glow").AsNumber(), 10 * std::sin(std::numbers::pi / 4), 1e-12);
    TickTo(1.0);
    EXPECT_EQ(screen->vars.Get("glow").AsNumber(), 10);
    TickTo(2.0);
    EXPECT_EQ(screen->vars.Get("glow").AsNumber(), 0);
}

platform::NodePtr Fixture(const std::string& name) {
    std::ifstream in(std::string(VELLORY_FIXTURES) + "/core/text_helpers/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return platform::ParseXml(text.str(), name);
}

// Vars are read in order, expressions evaluated once against the map; other children skipped.
TEST_F(TextHelpersTest, LoadVarsEvaluatesOnce) {
    Value vars = screen->vars.LuaValue();
    helpers.LoadVars(*Fixture("vars.xml"), vars);
    EXPECT_EQ(screen->vars.Get("base").AsNumber(), 4);
    EXPECT_EQ(screen->vars.Get("doubled").AsNumber(), 8);
    EXPECT_EQ(screen->vars.Get("title").AsText(), "Big Win");
    EXPECT_EQ(screen->vars.Get("offset").AsVec(), (script::Vec{{1.5, -2, 0, 0}, 2}));
    EXPECT_EQ(screen->vars.Get("empty_expression").AsNumber(), 7);
    EXPECT_FALSE(screen->vars.Has("skipped"));
    // Evaluated once: a later change of base leaves doubled as it was.
    screen->vars.Set("base", Value(100));
    EXPECT_EQ(screen->vars.Get("doubled").AsNumber(), 8);

    // A plain table value works as the map too.
    Value table = Value::NewTable();
    helpers.LoadVar(*platform::ParseXml(R"(<Var Name="n" Value="2"/>)", "t"), table);
    EXPECT_EQ(table[Value("n")].AsNumber(), 2);
}

// Each documented failure of LoadVar raises its message.
TEST_F(TextHelpersTest, LoadVarFailures) {
    const testing::BadCase cases[] = {
        {R"(<Var Value="1"/>)", "Attribute 'Name' not found in 'Var'"},
        {R"(<Var Name="v" String=""/>)", "Nor expression, string nor value found in var 'v'"},
        {R"(<Var Name="v" Value="abc"/>)", "Var 'v': Value 'abc' is not a number"},
        {R"(<Var Name="v" Value="x;y"/>)", "StringToVec(str) - unable to convert string: x;y"},
        {R"x(<Var Name="v" Expression="error('boom', 0)"/>)x", "boom"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        testing::ExpectErrorMessage(
            [&] { helpers.LoadVar(*platform::ParseXml(c.file, "t"), screen->vars.LuaValue()); },
            c.message);
    }
    testing::ExpectErrorMessage(
        [&] { helpers.LoadVar(*platform::ParseXml(R"(<Var Name="v" Value="1"/>)", "t"), Value(3)); },
        "LoadVar(node, vars) - vars is not a table but number");
    EXPECT_THROW(helpers.LoadVar(*platform::ParseXml(R"(<Var Name="v" Expression="1 +"/>)", "t"),
                                 screen->vars.LuaValue()),
                 script::ScriptError);
}

// Parked events are shown in order through ui_windows, then the key is gone; nothing parked,
// or no ui_windows, still behaves.
TEST_F(TextHelpersTest, ShowsParkedAchievements) {
    EXPECT_FALSE(helpers.ShowPendingAchievementsCompleteWindows());

    auto parked = [&] {
        Values made = engine.RunString(R"(
            return { { event = "achievement.complete", data = { id = 3, group_id = 1, current = 2, prize_type = "coins" } },
                     { event = "info.achievements", data = { id = 1, prize = 500, prize_type = "gems" } } })",
                                       "=parked");
        app_data.Set(PENDING_ACHIEVEMENTS_COMPLETE_EVENTS, made.at(0));
    };
    parked();
    // Without ui_windows the events are dropped all the same.
    EXPECT_TRUE(helpers.ShowPendingAchievementsCompleteWindows());
    EXPECT_TRUE(app_data.Get(PENDING_ACHIEVEMENTS_COMPLETE_EVENTS).IsNone());

    std::vector<std::string> calls;
    auto record = [&](const char* op) {
        return Value(Callback::Make([&calls, op](const Values& args) {
            std::string line = op;
            for (const Value& a : args) line += " " + (a.IsText() ? a.AsText() : std::to_string(a.AsInteger()));
            calls.push_back(line);
            return Value();
        }));
    };
    script::Ref table = engine.NewTable();
    engine.SetField(table, "ShowAchievementsCompleteWindow", record("complete"));
    engine.SetField(table, "ShowAchievementsGroupComplete", record("group"));
    game.scripts = std::make_shared<ScriptTable>(engine);
    game.scripts->Add(std::make_shared<ScreenScript>(engine, "ui_windows", std::move(table)));
    parked();
    EXPECT_TRUE(helpers.ShowPendingAchievementsCompleteWindows());
    EXPECT_EQ(calls, (std::vector<std::string>{"complete 3 1 2 coins", "group 1 500 gems"}));
    EXPECT_FALSE(helpers.ShowPendingAchievementsCompleteWindows());
}

}  // namespace
}  // namespace vellory
