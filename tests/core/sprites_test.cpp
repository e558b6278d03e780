// tests/core/sprites_test.cpp: sprite and sprite-group loaders (core/screen/sprites.h) over fixture screens.
#include "core/screen/sprites.h"

#include <cmath>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/helpers/utilities.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/vfs.h"
#include "script/errors.h"
#include "tests/support/expect_error.h"
#include "tests/support/log_oracle.h"
#include "tests/support/temp_dir.h"

namespace vellory {
namespace {

using script::Value;
using script::Vec;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr double kDelta = SCREEN_DELTA_Z;

Vec V(double x, double y) { return Vec{{x, y, 0, 0}, 2}; }

class SpriteLoad : public ::testing::Test {
protected:
    SpriteLoad() : fs({home.path(), std::string(VELLORY_FIXTURES) + "/core/sprites"}) {
        fs.AddSearchPath(".");
        main_timer = Timer::Create(clock, false, true);
        RegisterSpriteLoaders(loaders);
        // The end-of-animation keys report through this global.
        engine.RunString("ended = {} function OnAnimationEnd(name) ended[#ended + 1] = name end", "=test");
    }

    ScreenLoadContext Context() { return {engine, fs, clock, loaders, nullptr}; }
    AnimationScreenPtr Load(const std::string& file) {
        platform::NodePtr root = platform::LoadXmlFile(fs, file);
        return LoadAnimationScreen(Context(), root->Child("AnimationScreen"), "", main_timer, file);
    }
    void SetUpGood() {
        screen = Load("good.xml");
        ASSERT_TRUE(screen);
    }
    Sprite& Get(const std::string& name) {
        Sprite* sprite = screen->sprites.Find(name);
        if (!sprite) throw std::runtime_error("no sprite " + name);
        return *sprite;
    }
    // Fires every event key of the sprite's "events" track; the names OnAnimationEnd got.
    std::vector<std::string> EndNames(const Sprite& sprite) {
        engine.RunString("ended = {}", "=test");
        for (const Key& key : sprite.tracks.at("events").keys) key.event().Call({key.time, Value(), Value()});
        std::vector<std::string> names;
        const Value ended = engine.GetGlobal("ended");
        for (const Value& name : ended.AsTable()->array) names.push_back(name.AsText());
        return names;
    }
    std::vector<double> EndTimes(const Sprite& sprite) {
        std::vector<double> times;
        for (const Key& key : sprite.tracks.at("events").keys) times.push_back(key.time);
        return times;
    }
    std::string LayoutValue(const Sprite& sprite, const char* child) {
        return GetNodeChildAttributeOr(sprite.layout, child, "<absent>");
    }
    const Key& OnlyKey(const Sprite& sprite, const std::string& track) {
        const Track& t = sprite.tracks.at(track);
        EXPECT_EQ(t.keys.size(), 1u) << track;
        return t.keys.at(0);
    }

    testing::LogOracle log;
    testing::TempDir home;
    platform::ManualClockSource clock;
    script::Engine engine;
    platform::FileSystem fs;
    ElementLoaders loaders;
    TimerPtr main_timer;
    AnimationScreenPtr screen;
};

// Every attribute of a plain sprite reaches its record and its node.
TEST_F(SpriteLoad, PlainSpriteFieldByField) {
    SetUpGood();
    Sprite& s = Get("plain");
    EXPECT_EQ(s.name, "plain");
    EXPECT_DOUBLE_EQ(s.z, 12);
    EXPECT_EQ(s.after_sprite, "coin");
    EXPECT_EQ(s.parent, "panel");
    EXPECT_EQ(s.way, "road");
    EXPECT_EQ(s.timer, screen->timers.at("ui"));
    EXPECT_TRUE(s.start_is_active);
    EXPECT_FALSE(s.start_is_visible);
    EXPECT_FALSE(s.is_active);
    EXPECT_TRUE(s.is_manual_position);
    EXPECT_FALSE(s.is_manual_orientation);
    EXPECT_TRUE(s.is_manual_scale);
    EXPECT_FALSE(s.is_world_position);
    EXPECT_TRUE(s.is_world_orientation);
    EXPECT_FALSE(s.is_world_scale);
    EXPECT_EQ(s.bind_space, platform::Space::Local);
    EXPECT_DOUBLE_EQ(s.invisible_alpha, 0.1);
    EXPECT_EQ(s.alpha, 1);
    EXPECT_EQ(s.alpha_factor, 1);
    EXPECT_EQ(s.opacity, 1);
    EXPECT_EQ(s.scale, (platform::Vec2{1, 1}));
    EXPECT_EQ(s.scale_factor, (platform::Vec2{1, 1}));
    EXPECT_EQ(s.frames_count, 1);
    EXPECT_DOUBLE_EQ(s.fps, 30);
    EXPECT_EQ(s.repeat_mode, "clamp_to_end");
    EXPECT_FALSE(s.materials);
    EXPECT_EQ(s.layout, nullptr);
    EXPECT_EQ(s.xml_node->AttributeOr("Name", ""), "plain");
    EXPECT_EQ(s.scene, nullptr);
    ASSERT_TRUE(s.resource_group);
    EXPECT_EQ(s.resource_group->name, "extras");
    EXPECT_THAT(s.resource_group->group->files, ElementsAre("data/res/extras.xreslist"));

    ASSERT_TRUE(s.node);
    EXPECT_EQ(s.node->Name(), "plain");
    EXPECT_EQ(s.node->Material(), "m_plain");
    EXPECT_TRUE(s.node->Visible());
    EXPECT_EQ(s.node->GetColor(), (platform::Color{1, 1, 1, 1}));
    EXPECT_FALSE(s.node->InheritScale());
    EXPECT_TRUE(s.node->InheritOrientation());
    EXPECT_FALSE(s.node->OrientationPivotEnabled());
    EXPECT_TRUE(s.node->ScalePivotEnabled());
    EXPECT_EQ(s.node->Pivot(), (platform::Vec2{1, -2}));

    EXPECT_EQ(s.on_activate.CallFirst({"plain"}), Value("on plain"));
    EXPECT_TRUE(s.on_deactivate.Empty());
    EXPECT_TRUE(s.on_show.Empty());

    // The element's track takes the sprite's Offset; a one-key track leaves the sprite static.
    EXPECT_DOUBLE_EQ(s.tracks.at("alpha").offset, 0.25);
    EXPECT_TRUE(s.is_static);
    EXPECT_THAT(EndTimes(s), ElementsAre(::testing::DoubleEq(1.0 / 30)));
    EXPECT_THAT(EndNames(s), ElementsAre("plain"));
    EXPECT_FALSE(s.tracks.at("events").loop);
}

// Touch handlers bind to one zone named after the sprite, with its scale; binding again replaces
// the earlier registrations instead of doubling them.
TEST_F(SpriteLoad, TouchHandlersBindToTheSpritesZone) {
    SetUpGood();
    Sprite& s = Get("plain");
    ASSERT_EQ(s.touch_handlers.size(), 2u);
    EXPECT_EQ(s.touch_handlers[0].notification, platform::InputNotification::Click);
    EXPECT_EQ(s.touch_handlers[1].notification, platform::InputNotification::ScreenTouchUp);
    EXPECT_EQ(s.input_zone_scale, (platform::Vec2{2, 3}));

    platform::InputZones registry;
    auto leading = [](const platform::ViewportPtr&) { return script::Values{Value("plain"), Value(), Value()}; };
    BindSpriteTouchHandlers(registry, s, leading);
    BindSpriteTouchHandlers(registry, s, leading);
    ASSERT_TRUE(s.input_zone);
    EXPECT_EQ(s.input_zone->Name(), "plain.InputZone");
    EXPECT_EQ(s.input_zone->ZoneScale(), (platform::Vec2{2, 3}));
    EXPECT_EQ(s.input_zone->Node(), s.node);

    s.input_zone->Notify(platform::InputNotification::Click, nullptr, platform::TouchContext{7, 1.5, 2});
    EXPECT_EQ(engine.GetGlobal("clicks"), Value(1));
    EXPECT_EQ(engine.GetGlobal("clicked"), Value("plain 7 1.5"));
}

// A material series plays its frames in series order; the loop duration (and with it the end key)
// follows frames / fps, doubled when mirrored, and mirror makes the events track loop.
TEST_F(SpriteLoad, MaterialSeriesFramesAndLoopDuration) {
    SetUpGood();
    const Sprite& coin = Get("coin");
    EXPECT_THAT(*coin.materials, ElementsAre("coin_3", "coin_2", "coin_1"));
    EXPECT_EQ(coin.frames_count, 3);
    EXPECT_FALSE(coin.is_static);
    EXPECT_DOUBLE_EQ(GetSpriteLoopDuration(coin), 0.1);
    EXPECT_THAT(EndTimes(coin), ElementsAre(::testing::DoubleEq(0.1)));

    const Sprite& mirror = Get("coin_mirror");
    EXPECT_THAT(*mirror.materials, ElementsAre("coin_01", "coin_03", "coin_05"));
    EXPECT_DOUBLE_EQ(mirror.fps, 15);   // divided by the step
    EXPECT_THAT(EndTimes(mirror), ElementsAre(::testing::DoubleEq(0.4)));
    EXPECT_TRUE(mirror.tracks.at("events").loop);
    EXPECT_DOUBLE_EQ(*mirror.tracks.at("events").loop_time, 0.4);

    // "transparent" hides the node; an unnamed sprite is kept in the walk.
    const auto& unnamed = screen->sprites.entries().at(3);
    EXPECT_EQ(unnamed.name, "");
    EXPECT_FALSE(unnamed.record->node->Visible());
}

// Seven layout attributes make the layout and its constant tracks, which win over an element
// track of the same name. Opacity 127.5 reaches the sprite as an alpha track of 0.5.
TEST_F(SpriteLoad, LayoutRecordAndConstantTracks) {
    SetUpGood();
    const Sprite& panel = *screen->sprite_list.at(4);
    ASSERT_EQ(panel.name, "panel");
    ASSERT_TRUE(panel.layout);
    EXPECT_EQ(LayoutValue(panel, "Name"), "panel");
    EXPECT_EQ(LayoutValue(panel, "Material"), "m_panel");
    EXPECT_EQ(LayoutValue(panel, "Opacity"), "127.5");
    EXPECT_EQ(LayoutValue(panel, "TexOffset"), "0;0.5");
    EXPECT_EQ(LayoutValue(panel, "TexSize"), "0.5;0.5");
    EXPECT_EQ(LayoutValue(panel, "Left"), "80");
    EXPECT_EQ(LayoutValue(panel, "Top"), "-60");
    EXPECT_EQ(LayoutValue(panel, "Width"), "40");
    EXPECT_EQ(LayoutValue(panel, "Height"), "20");

    EXPECT_EQ(OnlyKey(panel, "position").vec(), V(100, 50));
    EXPECT_EQ(OnlyKey(panel, "size").vec(), V(40, 20));
    EXPECT_EQ(OnlyKey(panel, "texoffset").vec(), V(0, 0.5));
    EXPECT_EQ(OnlyKey(panel, "texsize").vec(), V(0.5, 0.5));
    EXPECT_DOUBLE_EQ(OnlyKey(panel, "alpha").scalar(), 0.5);
    EXPECT_EQ(panel.opacity, 1);
    // The replaced position track no longer animates, so nothing on the sprite does.
    EXPECT_TRUE(panel.is_static);
    EXPECT_NEAR(panel.z, 90 - 4 * kDelta, 1e-9);
}

// A copy is built from its template's element, takes the template's handlers, tracks and layout,
// then this element as an update; Position with Size moves the layout, Position alone does not.
TEST_F(SpriteLoad, LayoutCopiesAndTheirUpdates) {
    SetUpGood();
    const Sprite& copy = Get("panel_copy");
    EXPECT_EQ(copy.node->Name(), "panel_copy");
    EXPECT_NEAR(copy.z, 90 - 4 * kDelta - 0.001, 1e-9);
    EXPECT_EQ(copy.xml_node->AttributeOr("Name", ""), "panel");   // the template's element
    EXPECT_EQ(copy.on_show.CallFirst({"panel_copy"}), Value("show panel_copy"));
    EXPECT_EQ(LayoutValue(copy, "Left"), "8");
    EXPECT_EQ(LayoutValue(copy, "Top"), "-11");
    EXPECT_EQ(LayoutValue(copy, "Width"), "4");
    EXPECT_EQ(LayoutValue(copy, "Height"), "2");
    EXPECT_EQ(LayoutValue(copy, "TexSize"), "1;1");
    EXPECT_EQ(LayoutValue(copy, "Material"), "m_copy");
    EXPECT_EQ(copy.node->Material(), "m_copy");
    EXPECT_EQ(OnlyKey(copy, "position").vec(), V(10, 10));
    EXPECT_EQ(OnlyKey(copy, "size").vec(), V(4, 2));
    EXPECT_EQ(OnlyKey(copy, "texsize").vec(), V(1, 1));
    EXPECT_EQ(OnlyKey(copy, "texoffset").vec(), V(0, 0.5));
    // One end key per build and update: the template's element reports the template's name.
    EXPECT_THAT(EndNames(copy), ElementsAre("panel", "panel_copy", "panel_copy"));

    // A copy without Name is stored under its template's name: the name now finds the copy.
    const Sprite& second = Get("panel");
    EXPECT_EQ(&second, screen->sprite_list.at(5).get());
    EXPECT_DOUBLE_EQ(second.z, 3);
}

// Names already known update their sprite without taking a depth, and move it to the end of
// sprite_list; the group moves its members after it.
TEST_F(SpriteLoad, UpdatesMoveSpritesAndKeepTheCursor) {
    SetUpGood();
    std::vector<std::string> order;
    for (const SpritePtr& s : screen->sprite_list) order.push_back(s->name);
    EXPECT_THAT(order, ElementsAre("plain", "coin", "coin_mirror", "", "panel", "panel", "panel_copy", "tail",
                                   "spinner", "f_1", "f_2", "f_3"));
    EXPECT_EQ(screen->sprites.size(), 11u);   // the second "panel" replaced the first in the map
    EXPECT_NEAR(screen->current_z, 90 - 12 * kDelta, 1e-9);
    EXPECT_NEAR(Get("tail").z, 90 - 11 * kDelta, 1e-9);

    const Sprite& spinner = Get("spinner");
    EXPECT_DOUBLE_EQ(spinner.z, 5);
    EXPECT_EQ(spinner.on_hide.CallFirst({"spinner"}), Value("hide"));
    EXPECT_EQ(spinner.frames_count, 1);
    EXPECT_DOUBLE_EQ(spinner.tracks.at("angle").length.value(), 0.5);   // a key time from a Var
    // Regression: an update naming no tracks set `static` from its own element only, freezing the
    // angle track loaded before it.
    EXPECT_FALSE(spinner.is_static);
}

// A key time naming an expression variable reads its value as of that key: a variable set between
// two sprites changes the later sprite's keys, and only those.
TEST_F(SpriteLoad, KeyTimesFollowExpressionVariablesAsDeclared) {
    auto root = platform::ParseXml(R"(<AnimationScreen Name="vars">
        <Var Name="spin" Value="1"/>
        <Var Name="half" Expression="var.spin / 2"/>
        <Sprite Name="early" Material="m"><Track Name="angle"><Key Time="0" Value="0"/><Key Time="half" Value="9"/></Track></Sprite>
        <Var Name="spin" Value="4"/>
        <Sprite Name="late" Material="m"><Track Name="angle"><Key Time="half" Value="0"/><Key Time="spin" Value="9"/></Track></Sprite>
        <Var Name="half" Expression="var.spin * 2"/>
        <Sprite Name="last" Material="m"><Track Name="angle"><Key Time="half" Value="0"/></Track></Sprite>
    </AnimationScreen>)", "inline");
    screen = LoadAnimationScreen(Context(), root, "", main_timer, "inline");
    ASSERT_TRUE(screen);
    EXPECT_DOUBLE_EQ(Get("early").tracks.at("angle").length.value(), 0.5);
    const Track& late = Get("late").tracks.at("angle");
    EXPECT_DOUBLE_EQ(late.scalar_spline()->keys().front().time, 2);
    EXPECT_DOUBLE_EQ(late.length.value(), 4);
    EXPECT_DOUBLE_EQ(Get("last").tracks.at("angle").length.value(), 8);
}

// A group updates its members from its element (tracks, handlers, timer, Fps), starts them
// inactive and invisible, skips missing names, and reports its own end on the first member.
TEST_F(SpriteLoad, GroupMembersAndEnd) {
    SetUpGood();
    const SpriteGroup& group = *screen->sprite_groups.Find("flip");
    EXPECT_EQ(group.name, "flip");
    EXPECT_DOUBLE_EQ(group.fps, 25);
    EXPECT_EQ(group.repeat_mode, "loop");
    EXPECT_EQ(group.animation_mode, "all");
    EXPECT_TRUE(group.blend_frames);
    EXPECT_EQ(group.timer, screen->timers.at("ui"));
    EXPECT_EQ(group.frames_count, 3);
    EXPECT_TRUE(group.start_visible && group.need_visible && group.visible);
    ASSERT_EQ(group.sprites.size(), 3u);
    EXPECT_EQ(group.sprites[0].get(), &Get("f_1"));
    EXPECT_EQ(group.sprites[2].get(), &Get("f_3"));

    for (const SpritePtr& member : group.sprites) {
        SCOPED_TRACE(member->name);
        EXPECT_FALSE(member->start_is_active);
        EXPECT_FALSE(member->start_is_visible);
        EXPECT_EQ(member->timer, screen->timers.at("ui"));
        EXPECT_DOUBLE_EQ(member->fps, 25);
        EXPECT_DOUBLE_EQ(member->tracks.at("scale").offset, 0.5);
        EXPECT_FALSE(member->is_static);
        ASSERT_EQ(member->touch_handlers.size(), 1u);
        EXPECT_EQ(member->touch_handlers[0].notification, platform::InputNotification::Click);
        EXPECT_EQ(member->touch_handlers[0].handler->CallFirst({member->name}), Value("flip " + member->name));
        EXPECT_TRUE(member->tracks.at("events").loop);
    }
    EXPECT_DOUBLE_EQ(Get("f_1").z, 20);   // the member's own depth
    EXPECT_EQ(Get("f_2").frames_count, 2);   // no Material in the group: the frames stay

    const Sprite& first = Get("f_1");
    EXPECT_THAT(EndTimes(first), ElementsAre(::testing::DoubleEq(1.0 / 30), ::testing::DoubleEq(1),
                                             ::testing::DoubleEq(0.12)));
    EXPECT_THAT(EndNames(first), ElementsAre("f_1", "f_1", "flip"));
    EXPECT_DOUBLE_EQ(*first.tracks.at("events").loop_time, 1);
    EXPECT_THAT(EndNames(Get("f_2")), ElementsAre("f_2", "f_2"));
}

// A part loaded into an extra scene gives its sprites that scene, new and updated alike.
TEST_F(SpriteLoad, PartSceneReachesSprites) {
    SetUpGood();
    auto part = platform::ParseXml(
        R"(<AnimationScreenPart><Sprite Name="coin"/><Sprite Name="extra" Material="m"/></AnimationScreenPart>)",
        "inline");
    const auto& scene = screen->ExtraScene("overlay");
    LoadAnimationScreenPart(Context(), *screen, part, scene, "inline");
    EXPECT_EQ(Get("coin").scene, scene);
    EXPECT_EQ(Get("extra").scene, scene);
    EXPECT_EQ(Get("plain").scene, nullptr);
}

// Sprites and groups hold their snippets and nothing holds them back: once the screen goes, every
// reference its records took is released.
TEST_F(SpriteLoad, ScreenTeardownReleasesEveryRef) {
    // The end-of-animation reporter is compiled once per engine and kept with it.
    SetUpGood();
    screen.reset();
    const int baseline = engine.LiveRefCount();
    SetUpGood();
    EXPECT_GT(engine.LiveRefCount(), baseline);
    screen.reset();
    EXPECT_EQ(engine.LiveRefCount(), baseline);
}

using BadSprites = testing::BadCase;
const BadSprites kBadSprites[] = {
    {"bad/layout_unknown.xml", "No layout sprite 'ghost'"},
    {"bad/no_material.xml", "No material in sprite 'bare'"},
    {"bad/timer_unknown.xml", "Timer 'spin' not found"},
    {"bad/z_not_number.xml", "Sprite 'a': Z 'high' is not a number"},
    {"bad/frame_step_zero.xml", "Sprite 'a': FrameStep '0' is not a positive whole number"},
    {"bad/series_bad_mask.xml", "Bad name series 'coin_%s;1;3'"},
    {"bad/series_bad_number.xml", "Bad name series 'coin_%d;1;x'"},
    {"bad/bad_vector.xml", "StringToVec(str) - unable to convert string: 1"},
    {"bad/track_negative_key.xml", "key.time < 0"},
    {"bad/group_fps.xml", "SpriteGroup 'g': Fps 'fast' is not a number"},
    {"bad/group_timer_unknown.xml", "Timer 'spin' not found"},
};

// Each bad element stops the load with the documented message naming its object.
TEST_F(SpriteLoad, BadElementsFailWithTheirMessage) {
    for (const BadSprites& bad : kBadSprites) {
        SCOPED_TRACE(bad.file);
        testing::ExpectErrorMessage([&] { Load(bad.file); }, bad.message);
    }
}

// An attribute given empty is given: it fails where its text is read, it does not take the default.
// Of two attributes of one name (a tree built in code can hold both), the first counts.
TEST_F(SpriteLoad, EmptyAndRepeatedAttributes) {
    SetUpGood();
    const std::pair<const char*, const char*> kEmpty[] = {
        {R"(<Sprite Name="e1" Material="m" Timer=""/>)", "Timer '' not found"},
        {R"(<Sprite Name="e2" Material="m" Z=""/>)", "Sprite 'e2': Z '' is not a number"},
        {R"(<Sprite Name="e3" Material="m"><Track Name="alpha"><Key Time=""/></Track></Sprite>)", "No var ''"},
        {R"(<Sprite Name="e4" Material="m"><Track Name="tint"><Key Time="0" Value=""/></Track></Sprite>)",
         "StringToVec(str) - unable to convert string: "},
    };
    for (const auto& [element, message] : kEmpty) {
        SCOPED_TRACE(element);
        auto part = platform::ParseXml(std::string("<AnimationScreenPart>") + element + "</AnimationScreenPart>", "inline");
        testing::ExpectErrorMessage([&] { LoadAnimationScreenPart(Context(), *screen, part, nullptr, "inline"); }, message);
    }

    platform::NodePtr element = platform::Node::Create("Sprite");
    element->AddAttribute("Name", "twice");
    element->AddAttribute("Material", "m");
    element->AddAttribute("Z", "7");
    element->AddAttribute("Z", "high");
    platform::NodePtr part = platform::Node::Create("AnimationScreenPart");
    part->AppendChild(element);
    LoadAnimationScreenPart(Context(), *screen, part, nullptr, "inline");
    EXPECT_DOUBLE_EQ(Get("twice").z, 7);

    // Of two tracks of one name in a new sprite, the later is the one kept, and alone decides
    // whether the sprite animates.
    auto tracks = platform::ParseXml(R"(<AnimationScreenPart><Sprite Name="t2" Material="m">
        <Track Name="alpha"><Key Time="0" Value="1"/><Key Time="2" Value="1"/></Track>
        <Track Name="alpha" Offset="3"><Key Time="0" Value="0.5"/></Track></Sprite></AnimationScreenPart>)", "inline");
    LoadAnimationScreenPart(Context(), *screen, tracks, nullptr, "inline");
    const Track& alpha = Get("t2").tracks.at("alpha");
    EXPECT_EQ(alpha.name, "alpha");
    EXPECT_DOUBLE_EQ(alpha.offset, 3);
    ASSERT_TRUE(alpha.scalar_spline());
    EXPECT_EQ(alpha.scalar_spline()->KeyCount(), 1u);
    EXPECT_TRUE(alpha.static_spans.empty());
    EXPECT_TRUE(Get("t2").animated_tracks.empty());
    EXPECT_TRUE(Get("t2").is_static);
}

// A handler that does not compile fails the load with the compiler's message, pointing at the sprite.
TEST_F(SpriteLoad, HandlerThatDoesNotCompileFails) {
    try {
        Load("bad/handler_syntax.xml");
        FAIL() << "loaded";
    } catch (const script::ScriptError& e) {
        EXPECT_THAT(e.what(), HasSubstr("bad/handler_syntax.xml <Sprite 'a' OnClick>"));
        EXPECT_THAT(e.what(), HasSubstr("unexpected symbol"));
    }
}

// "No layout '%s'": a template record without an element (one a script made) cannot be copied.
TEST_F(SpriteLoad, TemplateWithoutElementFails) {
    SetUpGood();
    Get("coin").xml_node = nullptr;
    auto part = platform::ParseXml(R"(<AnimationScreenPart><Sprite Layout="coin"/></AnimationScreenPart>)", "inline");
    testing::ExpectErrorMessage([&] { LoadAnimationScreenPart(Context(), *screen, part, nullptr, "inline"); }, "No layout 'coin'");
}

struct Series {
    const char* text;
    double step;
    std::vector<std::string> names;
};

// Name series in both directions and with steps; a missing field gives no names.
TEST(GetAnimationNames, Series) {
    const Series cases[] = {
        {"coin_%d;1;3", 1, {"coin_1", "coin_2", "coin_3"}},
        {"coin_%d;1;3", 2, {"coin_1", "coin_3"}},
        {"coin_%d;3;1", 1, {"coin_3", "coin_2", "coin_1"}},
        {"c%d;1;4", 2, {"c1", "c3"}},
        {"c%d;4;1", 2, {"c4", "c2"}},
        {"f_%03d_%%;9;10", 1, {"f_009_%", "f_010_%"}},
        {"x_%i;5;5", 1, {"x_5"}},
        {"coin_%d;1", 1, {}},
        {"coin_%d", 1, {}},
        {";1;3", 1, {}},
        {"coin_%d;1;", 1, {}},
    };
    for (const Series& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(GetAnimationNames(c.text, c.step), c.names);
    }
}

// A mask with another conversion or none, numbers that are no whole numbers, a step below 1, or
// more names than any animation has fail rather than format outside text or never end.
TEST(GetAnimationNames, BadSeriesFail) {
    // The bound itself still builds, counting down as well.
    EXPECT_EQ(GetAnimationNames("c%d;10000;1").size(), 10000u);
    const std::pair<const char*, double> cases[] = {
        {"coin_%s;1;3", 1}, {"coin_%d%d;1;2", 1}, {"coin;1;2", 1},   {"c_%d;1.5;3", 1},
        {"c_%d;1;3", 0},    {"c_%d;1;3", -1},     {"c_%d;1;3", 0.5}, {"c_%100d;1;3", 1},
        {"c%d;1;2000000000", 1}, {"c%d;10001;1", 1}, {"c%d;-9223372036854775807;9223372036854775807", 1},
    };
    for (const auto& [text, step] : cases) {
        SCOPED_TRACE(text);
        try {
            GetAnimationNames(text, step);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Bad name series '") + text + "'");
        }
    }
}

}  // namespace
}  // namespace vellory
