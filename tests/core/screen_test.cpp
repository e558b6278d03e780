// tests/core/screen_test.cpp: the screen record, its variables and the description loader.
#include "core/screen/screen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/screen/tracks.h"
#include "core/helpers/utilities.h"
#include "platform/clock.h"
#include "platform/vfs.h"
#include "tests/support/expect_error.h"
#include "tests/support/log_oracle.h"
#include "tests/support/temp_dir.h"

namespace vellory {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// --- NamedCollection ---

std::vector<std::string> Walk(const NamedCollection<int>& items) {
    std::vector<std::string> seen;
    items.ForEach([&](const std::string& name, int& value) { seen.push_back(name + "=" + std::to_string(value)); });
    return seen;
}

// Named and unnamed records share one walk in load order; a name stored again replaces its record
// in place, and the old record stays alive for whoever still holds it.
TEST(NamedCollection, WalkKeepsLoadOrderAndReplacesInPlace) {
    NamedCollection<int> items;
    items.Add("a", std::make_shared<int>(1));
    items.Add("", std::make_shared<int>(2));
    auto first_b = std::make_shared<int>(3);
    items.Add("b", first_b);
    items.Add("", std::make_shared<int>(4));
    items.Add("b", std::make_shared<int>(5));

    EXPECT_THAT(Walk(items), ElementsAre("a=1", "=2", "b=5", "=4"));
    EXPECT_EQ(*items.Find("b"), 5);
    EXPECT_EQ(*first_b, 3);
    EXPECT_EQ(items.Find(""), nullptr);
    EXPECT_EQ(items.Find("c"), nullptr);
    EXPECT_EQ(items.NamedCount(), 2u);

    ASSERT_TRUE(items.Remove("a"));
    EXPECT_FALSE(items.Remove("a"));
    EXPECT_EQ(*items.Find("b"), 5);   // indices behind the removed one still find their records
    EXPECT_THAT(Walk(items), ElementsAre("=2", "b=5", "=4"));
}

// The index keeps finding every name through its growth and through removals anywhere in the
// order (names that share a hash bucket included), and finds nothing removed.
TEST(NamedCollection, ManyNamesStayFoundThroughGrowthAndRemovals) {
    NamedCollection<int> items;
    const int kNames = 300;
    for (int i = 0; i < kNames; ++i) {
        items.Add("sprite_" + std::to_string(i), std::make_shared<int>(i));
        if (i % 50 == 0) items.Add("", std::make_shared<int>(-1));
    }
    for (int i = 0; i < kNames; i += 3) ASSERT_TRUE(items.Remove("sprite_" + std::to_string(i)));
    items.Add("sprite_1", std::make_shared<int>(1001));   // replaced in place
    for (int i = 0; i < kNames; ++i) {
        SCOPED_TRACE(i);
        const int* found = items.Find("sprite_" + std::to_string(i));
        if (i % 3 == 0) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(*found, i == 1 ? 1001 : i);
        }
    }
    EXPECT_EQ(items.NamedCount(), static_cast<std::size_t>(kNames - kNames / 3));
    EXPECT_EQ(items.size(), items.NamedCount() + 6);
    EXPECT_EQ(Walk(items)[1], "sprite_1=1001");
}

// A walk may store records: they are kept, yet not visited by that walk, and no reference breaks.
TEST(NamedCollection, WalkThatAddsRecordsIsSafe) {
    NamedCollection<int> items;
    for (int i = 0; i < 4; ++i) items.Add("n" + std::to_string(i), std::make_shared<int>(i));
    int visited = 0;
    items.ForEach([&](const std::string&, int&) {
        ++visited;
        for (int k = 0; k < 16; ++k) items.Add("", std::make_shared<int>(k));
    });
    EXPECT_EQ(visited, 4);
    EXPECT_EQ(items.size(), 4u + 4u * 16u);
}

// --- the loader ---

struct Drawn {
    std::string kind;
    std::string name;
    double z = 0;
    std::shared_ptr<platform::Scene> scene;
    std::string origin;
};

class ScreenLoad : public ::testing::Test {
protected:
    ScreenLoad() : fs({home.path(), std::string(VELLORY_FIXTURES) + "/core/screens"}) {
        fs.AddSearchPath(".");
        main_timer = Timer::Create(clock, false, true);
        // Stand-ins for the drawable loaders: each takes a depth from the cursor as theirs will.
        for (const char* kind : {"Sprite", "TextLine"})
            loaders.Register(kind, [this, kind](PartLoad& load, const platform::NodePtr& element) {
                drawn.push_back({kind, element->AttributeOr("Name", ""), load.screen.TakeDepth(), load.scene,
                                 load.origin});
            });
    }

    ScreenLoadContext Context() { return {engine, fs, clock, loaders, nullptr}; }
    platform::NodePtr FirstScreen(const std::string& file) {
        platform::NodePtr root = platform::LoadXmlFile(fs, file);
        return root->Child("AnimationScreen");
    }
    AnimationScreenPtr Load(const std::string& file) {
        return LoadAnimationScreen(Context(), FirstScreen(file), "", main_timer, file);
    }
    const Drawn& Find(const std::string& name) {
        for (const Drawn& d : drawn)
            if (d.name == name) return d;
        ADD_FAILURE() << "not drawn: " << name;
        static const Drawn none;
        return none;
    }

    testing::LogOracle log;
    testing::TempDir home;
    platform::ManualClockSource clock;
    script::Engine engine;
    platform::FileSystem fs;
    ElementLoaders loaders;
    std::vector<Drawn> drawn;
    TimerPtr main_timer;
};

// The record holds what the description says, field by field.
TEST_F(ScreenLoad, GoodDescriptionFillsTheRecord) {
    AnimationScreenPtr screen = Load("good.xml");
    EXPECT_EQ(screen->name, "lobby");
    EXPECT_FALSE(screen->shared_resources);
    EXPECT_EQ(screen->localization, "lobby_strings");
    EXPECT_DOUBLE_EQ(screen->sound_fade_in_time, 1.5);
    EXPECT_EQ(screen->sound_volume_correction, 0);
    ASSERT_TRUE(screen->node);
    EXPECT_EQ(screen->node->Name(), "lobby");

    EXPECT_EQ(screen->on_set_current.CallFirst({"lobby"}), script::Value("set lobby"));
    EXPECT_EQ(screen->on_lost_current.CallFirst({"lobby"}), script::Value("lost lobby"));

    // Blanks between names give no empty group; the Animation's group holds its one file.
    ASSERT_EQ(screen->resource_groups.size(), 3u);
    EXPECT_EQ(screen->resource_groups[0].name, "common");
    EXPECT_THAT(screen->resource_groups[0].group->files, ElementsAre("data/res/common.xreslist"));
    EXPECT_EQ(screen->resource_groups[1].name, "lobby");
    EXPECT_EQ(screen->resource_groups[2].name, "data/animations/intro.xscene");
    EXPECT_THAT(screen->resource_groups[2].group->files, ElementsAre("data/animations/intro.xscene"));

    EXPECT_TRUE(log.Contains("Load animation screen 'lobby'..."));
    EXPECT_TRUE(log.Contains("Load screenlobby"));
}

// Depths come from the cursor: an Include range sets cursor and step for its children (nested
// includes without a range go on with them), then both come back; a lone FirstZ changes nothing.
TEST_F(ScreenLoad, DepthCursorFollowsIncludeRanges) {
    AnimationScreenPtr screen = Load("good.xml");
    const double d = SCREEN_DELTA_Z;
    std::vector<std::pair<std::string, double>> depths;
    for (const Drawn& item : drawn) depths.emplace_back(item.name, item.z);
    const std::pair<const char*, double> expected[] = {
        {"back", 90},      {"inc_a", 50},        {"inc_b", 49},        {"nested", 48},
        {"after", 90 - d}, {"half", 90 - 2 * d}, {"over", 90 - 3 * d}, {"nested", 90 - 4 * d},
    };
    ASSERT_EQ(depths.size(), std::size(expected));
    for (std::size_t i = 0; i < depths.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(depths[i].first, expected[i].first);
        EXPECT_NEAR(depths[i].second, expected[i].second, 1e-9);
    }
    EXPECT_NEAR(screen->current_z, 90 - 5 * d, 1e-9);
    EXPECT_DOUBLE_EQ(screen->delta_z, d);
    EXPECT_EQ(Find("inc_b").kind, "TextLine");
    EXPECT_EQ(Find("inc_a").origin, "parts/ten.xml");
    EXPECT_EQ(Find("back").origin, "good.xml");
}

// An Include with a Scene loads into that extra scene, made once with a spot light; an Include
// inside it without a Scene does not inherit it.
TEST_F(ScreenLoad, IncludeSceneIsMadeOnceAndNotInherited) {
    AnimationScreenPtr screen = Load("good.xml");
    ASSERT_EQ(screen->scenes.count("overlay"), 1u);
    const auto& overlay = screen->scenes.at("overlay");
    EXPECT_TRUE(overlay->Light());
    EXPECT_EQ(Find("over").scene, overlay);
    EXPECT_EQ(drawn.back().name, "nested");
    EXPECT_EQ(drawn.back().scene, nullptr);

    LoadAnimationScreenPartFile(Context(), *screen, "parts/overlay.xml", std::string("overlay"));
    EXPECT_EQ(screen->scenes.size(), 1u);
    EXPECT_EQ(drawn[drawn.size() - 2].scene, overlay);
}

// A part loaded at run time goes on from where the cursor stands, into a scene made for it.
TEST_F(ScreenLoad, RunTimePartContinuesTheCursor) {
    AnimationScreenPtr screen = Load("good.xml");
    const double z = screen->current_z;
    LoadAnimationScreenPartFile(Context(), *screen, "parts/half_range.xml", std::string("boosters_overlay"));
    EXPECT_DOUBLE_EQ(drawn.back().z, z);
    EXPECT_EQ(drawn.back().scene, screen->scenes.at("boosters_overlay"));
    LoadAnimationScreenPartFile(Context(), *screen, "parts/plain.xml", std::nullopt);
    EXPECT_EQ(drawn.back().scene, nullptr);
}

// An Include range over an empty part keeps the step; the cursor still comes back.
TEST_F(ScreenLoad, RangeOverEmptyPartKeepsStep) {
    auto root = platform::ParseXml(
        R"(<AnimationScreen Name="s"><Include Source="parts/empty.xml" FirstZ="10" LastZ="0"/><Sprite Name="x"/></AnimationScreen>)",
        "inline");
    AnimationScreenPtr screen = LoadAnimationScreen(Context(), root, "common", main_timer);
    EXPECT_DOUBLE_EQ(drawn.back().z, SCREEN_START_Z);
    EXPECT_EQ(screen->resource_groups.at(0).name, "common");   // the default stands in for the absent attribute
}

// Kinds nobody registered are skipped; a registration replaces the earlier one of its kind.
TEST_F(ScreenLoad, DispatchSkipsUnregisteredKinds) {
    ElementLoaders plain;
    EXPECT_EQ(plain.Find("Sprite"), nullptr);
    EXPECT_NE(plain.Find("Include"), nullptr);
    ScreenLoadContext context{engine, fs, clock, plain, nullptr};
    AnimationScreenPtr screen = LoadAnimationScreen(context, FirstScreen("good.xml"), "", main_timer);
    EXPECT_EQ(screen->vars.Get("from_part"), script::Value(7));
    EXPECT_TRUE(drawn.empty());

    std::vector<std::string> vars_seen;
    plain.Register("Var", [&](PartLoad&, const platform::NodePtr& element) {
        vars_seen.push_back(element->AttributeOr("Name", ""));
    });
    LoadAnimationScreen(context, FirstScreen("good.xml"), "", main_timer);
    EXPECT_EQ(vars_seen.size(), 8u);
}

// Key times read the variables declared so far, whether the description declared them as a
// number, a vector or an expression, and a later declaration of a name replaces the earlier.
// Once the load is over, what scripts store in the table is what a part loaded later reads.
TEST_F(ScreenLoad, TrackLoadsReadTheVariablesDeclaredSoFar) {
    std::vector<std::string> seen;
    loaders.Register("Probe", [&](PartLoad& load, const platform::NodePtr& element) {
        PartTrackContext context(load);
        std::optional<script::Value> value = context.FindVarValue(element->AttributeOr("Var", ""));
        seen.push_back(value ? AnyToString(*value) : "absent");
    });
    auto root = platform::ParseXml(R"(<AnimationScreen Name="s">
          <Var Name="time" Value="1.5"/> <Probe Var="time"/>
          <Var Name="origin" Value="1;2"/> <Probe Var="origin"/>
          <Var Name="half" Expression="var.time / 2"/> <Probe Var="half"/>
          <Var Name="time" Value="3"/> <Probe Var="half"/>
          <Var Name="time" Expression="var.origin"/> <Probe Var="time"/>
          <Var Name="nothing" Expression="nil"/> <Probe Var="nothing"/> <Probe Var="undeclared"/>
        </AnimationScreen>)",
                                   "inline");
    AnimationScreenPtr screen = LoadAnimationScreen(Context(), root, "", main_timer);
    EXPECT_THAT(seen, ElementsAre("1.5", "(1, 2)", "0.75", "1.5", "(1, 2)", "absent", "absent"));

    screen->vars.Set("half", script::Value(9));
    engine.SetGlobal("screen_vars", screen->vars.LuaValue());
    engine.RunString("screen_vars.origin = 5", "=test");
    seen.clear();
    LoadAnimationScreenPart(Context(), *screen,
                            platform::ParseXml(R"(<Part><Probe Var="half"/><Probe Var="origin"/></Part>)", "inline"),
                            nullptr, "part");
    EXPECT_THAT(seen, ElementsAre("9", "5"));
}

// The three timers run on the main timer's clock: stopping it stops them.
TEST_F(ScreenLoad, ScreenTimersAreChildrenOfMainTimer) {
    AnimationScreenPtr screen = Load("good.xml");
    EXPECT_EQ(screen->timers.size(), 3u);
    Timer& ui = screen->GetTimer("ui");
    clock.Advance(1.0);
    main_timer->Update();
    ui.Update();
    EXPECT_DOUBLE_EQ(ui.GetTime(), 1.0);
    main_timer->Stop();
    clock.Advance(1.0);
    main_timer->Update();
    ui.Update();
    EXPECT_DOUBLE_EQ(ui.GetTime(), 1.0);
    EXPECT_NE(screen->FindTimer("screen"), nullptr);
    EXPECT_NE(screen->FindTimer("default"), nullptr);
    EXPECT_EQ(screen->FindTimer("spin"), nullptr);
    try {
        screen->GetTimer("spin");
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Timer 'spin' not found");
    }
}

// The platform's scene-manager set is appended last; the screen lets go of every Lua reference.
TEST_F(ScreenLoad, SceneManagerGroupAndRefsReleased) {
    const int baseline = engine.LiveRefCount();
    ScreenLoadContext context = Context();
    context.scene_manager_resources = platform::ResourceManager::CreateGroup("scene", {"a.xscene"});
    AnimationScreenPtr screen = LoadAnimationScreen(context, FirstScreen("good.xml"), "", main_timer);
    EXPECT_EQ(screen->resource_groups.back().name, "scene_manager");
    EXPECT_EQ(screen->resource_groups.back().group, context.scene_manager_resources);
    EXPECT_EQ(screen->vars.Get("area"), script::Value(600.0));
    screen.reset();
    EXPECT_EQ(engine.LiveRefCount(), baseline);
}

using BadDescription = testing::BadCase;
const BadDescription kBadDescriptions[] = {
    {"bad/include_not_part.xml", "Bad include 'parts/not_a_part.xml'. No AnimationScreenPart found"},
    {"bad/include_nested_not_part.xml", "Bad include 'parts/not_a_part.xml'. No AnimationScreenPart found"},
    {"bad/include_missing.xml", "Can't open file 'parts/missing.xml'"},
    {"bad/include_no_source.xml", "Attribute 'Source' not found in 'Include'"},
    {"bad/include_first_z.xml", "Include 'parts/ten.xml': FirstZ 'top' is not a number"},
    {"bad/include_last_z.xml", "Include 'parts/ten.xml': LastZ '' is not a number"},
    {"bad/var_neither.xml", "Nor value neither expression found in var 'speed'"},
    {"bad/var_no_name.xml", "Attribute 'Name' not found in 'Var'"},
    {"bad/var_not_number.xml", "Var 'speed': Value 'fast' is not a number"},
    {"bad/var_bad_vector.xml", "StringToVec(str) - unable to convert string: 1;x"},
    {"bad/screen_no_name.xml", "Attribute 'Name' not found in 'AnimationScreen'"},
    {"bad/fade_not_number.xml", "AnimationScreen 'lobby': SoundFadeInTime 'slow' is not a number"},
    {"bad/animation_no_source.xml", "Attribute 'Source' not found in 'Animation'"},
    // The compiler's own messages, under the chunk name that points at the description.
    {"bad/on_set_current_syntax.xml", "bad/on_set_current_syntax.xml <OnSetCurrent>:2: unexpected symbol near 'end'"},
    {"bad/var_expression_syntax.xml",
     "bad/var_expression_syntax.xml <Var broken Expression>:2: unexpected symbol near 'end'"},
};

TEST_F(ScreenLoad, BadDescriptionsFailNamingTheObject) {
    for (const BadDescription& bad : kBadDescriptions) {
        SCOPED_TRACE(bad.file);
        testing::ExpectErrorMessage([&] { Load(bad.file); }, bad.message);
    }
}

// --- declarations ---

TEST_F(ScreenLoad, DeclarationsLaterWinsAndIncludesAreChecked) {
    std::map<std::string, platform::NodePtr> decls;
    LoadAnimationScreens(fs, decls, "decls.xml");
    ASSERT_EQ(decls.size(), 2u);
    EXPECT_EQ(decls.at("lobby")->AttributeOr("Version", ""), "2");
    EXPECT_EQ(decls.count("slot"), 1u);

    const std::pair<const char*, const char*> bad[] = {
        {"decls_bad_include.xml", "Bad include 'parts/not_a_part.xml'. No AnimationScreenPart found"},
        {"nope.xml", "Can't open file 'nope.xml'"},
    };
    for (const auto& [file, message] : bad) {
        SCOPED_TRACE(file);
        testing::ExpectErrorMessage([&, &file = file] { LoadAnimationScreens(fs, decls, file); }, message);
    }
}

TEST(ScreenResourceGroups, FromTheScreenElementAlone) {
    auto with = platform::ParseXml(R"(<AnimationScreen Name="s" ResourceGroups=" a  b "/>)", "inline");
    auto without = platform::ParseXml(R"(<AnimationScreen Name="s"/>)", "inline");
    auto entries = LoadAnimationScreenResourceGroups(with);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].name, "b");
    EXPECT_EQ(entries[1].group->name, "b");
    EXPECT_THAT(entries[1].group->files, ElementsAre("data/res/b.xreslist"));
    EXPECT_TRUE(LoadAnimationScreenResourceGroups(without).empty());
    EXPECT_EQ(LoadResourceGroup("lobby").group->files.at(0), "data/res/lobby.xreslist");
}

// --- vars ---

class VarsTest : public ScreenLoad {};

// Value wins over Expression; an expression reads the map at each read, so it follows the values
// it sums and sees variables declared after it.
TEST_F(VarsTest, ValuesAndExpressions) {
    AnimationScreenPtr screen = Load("good.xml");
    Vars& vars = screen->vars;
    EXPECT_EQ(vars.Get("width"), script::Value(300));
    EXPECT_EQ(vars.Get("origin").AsVec(), (script::Vec{{1, 2, 3, 0}, 3}));
    EXPECT_EQ(vars.Get("both"), script::Value(3));
    EXPECT_EQ(vars.Get("double_width"), script::Value(600));
    EXPECT_EQ(vars.Get("area"), script::Value(600.0));   // height 2 replaced the earlier 0.5
    vars.Set("width", script::Value(10));
    EXPECT_EQ(vars.Get("double_width"), script::Value(20));
    EXPECT_EQ(vars.Get("area"), script::Value(20.0));
    EXPECT_TRUE(vars.Get("absent").IsNone());
}

TEST_F(VarsTest, TryGetKeepsFalsyValues) {
    Vars vars(engine);
    vars.Set("zero", script::Value(0));
    vars.Set("off", script::Value(false));
    EXPECT_EQ(vars.TryGet("absent", script::Value(5)), script::Value(5));
    EXPECT_EQ(vars.TryGet("zero", script::Value(5)), script::Value(0));
    EXPECT_EQ(vars.TryGet("off", script::Value(5)), script::Value(false));
    vars.Set("zero", script::Value());
    EXPECT_FALSE(vars.Has("zero"));
}

// Lua code shares the very table: what a snippet writes, C++ reads, and the globals' form
// (GetVarValue on the Lua value or on a copy of it) evaluates expressions the same way.
TEST_F(VarsTest, LuaSharesTheTable) {
    Vars vars(engine);
    auto element = platform::ParseXml(R"(<Var Name="twice" Expression="var.base * 2"/>)", "inline");
    LoadVar(engine, vars, element, "inline");
    auto write = script::Snippet::Compile(engine, "var.base = 21", "=test", {"var"});
    write.Call({vars.LuaValue()});
    EXPECT_EQ(vars.Get("base"), script::Value(21));
    EXPECT_EQ(GetVarValue(engine, vars.LuaValue(), "twice"), script::Value(42));
    auto copy = script::Value::NewTable();
    copy.Set("base", script::Value(1));
    copy.Set("twice", engine.GetField(vars.table(), "twice"));
    EXPECT_EQ(GetVarValue(engine, copy, "twice"), script::Value(2));
    EXPECT_EQ(TryGetVar(engine, copy, "none", script::Value("d")), script::Value("d"));
}

// An expression that fails when read fails the reader with the Lua message.
TEST_F(VarsTest, FailingExpressionFailsTheRead) {
    Vars vars(engine);
    auto element = platform::ParseXml(R"(<Var Name="bad" Expression="var.missing.field"/>)", "inline");
    LoadVar(engine, vars, element, "inline");
    try {
        vars.Get("bad");
        ADD_FAILURE() << "no error";
    } catch (const ScriptError& e) {
        EXPECT_THAT(e.what(), HasSubstr("inline <Var bad Expression>:1:"));
        EXPECT_THAT(e.what(), HasSubstr("missing"));
    }
}

}  // namespace
}  // namespace vellory
