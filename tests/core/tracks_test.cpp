// tests/core/tracks_test.cpp: track, key and way loaders (core/screen/tracks.h) over fixture elements.
#include "core/screen/tracks.h"
#include "core/screen/track_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/screen/screen.h"
#include "core/helpers/utilities.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/vfs.h"
#include "script/engine.h"
#include "script/errors.h"
#include "tests/support/log_oracle.h"

namespace vellory {
namespace {

using script::Value;
using script::Vec;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kFixtures = std::string(VELLORY_FIXTURES) + "/core/tracks/";

platform::NodePtr ReadFixture(const std::string& name) {
    std::ifstream in(kFixtures + name);
    std::stringstream text;
    text << in.rdbuf();
    return platform::ParseXml(text.str(), name);
}

Vec V(double x, double y) { return Vec{{x, y, 0, 0}, 2}; }
Vec V(double x, double y, double z) { return Vec{{x, y, z, 0}, 3}; }

// Variables by name; "ramp" is an expression that counts its evaluations.
class FakeScreen : public TrackLoadContext {
public:
    explicit FakeScreen(script::Engine& engine) : engine_(engine) {}
    script::Engine& engine() override { return engine_; }
    std::optional<Value> FindVarValue(const std::string& name) override {
        if (name == "ramp") {
            ++ramp_evaluations;
            return Value(1.25);
        }
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    }
    TimerPtr FindTimer(const std::string&) override { return nullptr; }
    const Way* FindWay(const std::string&) override { return nullptr; }

    std::map<std::string, Value> vars{{"spin_end", Value(2.5)}, {"back", Value(-0.5)}, {"corner", Value(V(1, 2))}};
    int ramp_evaluations = 0;

private:
    script::Engine& engine_;
};

class Tracks : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = ReadFixture("good.xml");
        for (const platform::NodePtr& child : root_->Children()) {
            if (child->Name() == "Track") {
                std::vector<StaticSpan> spans;
                tracks_.push_back(LoadAnimationTrack(*child, 0.25, screen_, spans));
                tracks_.back().static_spans = std::move(spans);
            } else if (child->Name() == "Way") {
                ways_.push_back(LoadWay(*child));
            }
        }
        ASSERT_EQ(tracks_.size(), 8u);
        ASSERT_EQ(ways_.size(), 3u);
    }

    testing::LogOracle log_;
    script::Engine engine_;
    FakeScreen screen_{engine_};
    platform::NodePtr root_;
    std::vector<Track> tracks_;
    std::vector<std::shared_ptr<Way>> ways_;
};

std::vector<double> SplineTimes(const VectorSpline& spline) {
    std::vector<double> times;
    for (const auto& key : spline.keys()) times.push_back(key.time);
    return times;
}

// Keys stay in the order added, with their values, whether they fit in the record or not, with
// or without room reserved first; a copy holds its own keys.
TEST(LinearSplines, KeysKeepTheirOrderInlineAndOnTheHeap) {
    for (std::size_t count : {std::size_t{0}, std::size_t{3}, std::size_t{4}, std::size_t{5}, std::size_t{9}}) {
        for (bool reserve : {false, true}) {
            SCOPED_TRACE(::testing::Message() << count << " keys, reserved " << reserve);
            VectorSpline spline;
            if (reserve) spline.Reserve(count);
            std::vector<double> expected;
            for (std::size_t i = 0; i < count; ++i) {
                const double time = static_cast<double>((i * 7) % 10);   // not sorted
                spline.AddKey(time, V(time, -time));
                expected.push_back(time);
            }
            VectorSpline copy = spline;
            spline.AddKey(100, V(0, 0));
            EXPECT_EQ(SplineTimes(copy), expected);
            EXPECT_EQ(copy.KeyCount(), count);
            for (const auto& key : copy.keys()) EXPECT_EQ(key.value, V(key.time, -key.time));
            EXPECT_EQ(copy.MaxTime(), expected.empty() ? 0 : *std::max_element(expected.begin(), expected.end()));
            expected.push_back(100);
            EXPECT_EQ(SplineTimes(spline), expected);
        }
    }
}

// A vector spline keeps its keys in order; equal consecutive texts give one span.
TEST_F(Tracks, PositionSplineWithStaticSpan) {
    const Track& track = tracks_[0];
    EXPECT_EQ(track.name, "position");
    EXPECT_EQ(track.kind, TrackKind::VectorSpline);
    EXPECT_DOUBLE_EQ(track.offset, 0.5);
    EXPECT_FALSE(track.loop);
    EXPECT_FALSE(track.is_static);
    ASSERT_NE(track.vector_spline(), nullptr);
    EXPECT_THAT(SplineTimes(*track.vector_spline()), ElementsAre(0, 1, 2));
    EXPECT_EQ(track.vector_spline()->keys()[2].value, V(2, 2));
    EXPECT_FALSE(track.vector_spline()->repeats());
    EXPECT_THAT(track.keys, IsEmpty());
    EXPECT_THAT(track.static_spans, ElementsAre(StaticSpan{0, 1}));
    EXPECT_EQ(track.lerp, &VectorLerpValue);
    EXPECT_EQ(track.add, &VectorAddValue);
    EXPECT_EQ(track.length, 2.0);
    EXPECT_EQ(track.loop_time, std::nullopt);
    EXPECT_DOUBLE_EQ(GetTrackDuration(track), 2);
}

// A number k on "scale" becomes (k, k); a loop repeats the spline with its largest key time.
TEST_F(Tracks, ScaleNumberBecomesPairAndLoops) {
    const Track& track = tracks_[1];
    EXPECT_DOUBLE_EQ(track.offset, 0.25);   // the caller's default
    ASSERT_NE(track.vector_spline(), nullptr);
    EXPECT_EQ(track.vector_spline()->keys()[0].value, V(2, 2));
    EXPECT_EQ(track.vector_spline()->keys()[1].value, V(1, 3));
    EXPECT_TRUE(track.vector_spline()->repeats());
    EXPECT_EQ(track.loop_time, 1.5);
    EXPECT_EQ(track.length, 1.5);
    EXPECT_EQ(track.lerp, &VectorLerpValue);
    EXPECT_THAT(track.static_spans, IsEmpty());
}

// One key makes a track static, a Link too (the variable is read at evaluation, not at load); a
// looping spline without keys stops looping with loop_time 0.
TEST_F(Tracks, SingleKeyTracksAreStaticAndEmptyLoopingSplineStops) {
    const Track& alpha = tracks_[2];
    EXPECT_EQ(alpha.kind, TrackKind::ScalarSpline);
    EXPECT_TRUE(alpha.is_static);
    EXPECT_EQ(alpha.lerp, &ScalarLerpValue);
    EXPECT_EQ(alpha.add, &ScalarAddValue);
    EXPECT_EQ(alpha.length, 0.25);
    ASSERT_NE(alpha.scalar_spline(), nullptr);
    EXPECT_DOUBLE_EQ(alpha.scalar_spline()->keys()[0].value, 0.5);

    const Track& linked = tracks_[3];
    EXPECT_TRUE(linked.is_static);
    EXPECT_EQ(linked.link, "tilt");

    const Track& empty = tracks_[4];
    EXPECT_FALSE(empty.loop);
    EXPECT_FALSE(empty.scalar_spline()->repeats());
    EXPECT_EQ(empty.loop_time, 0.0);
    EXPECT_EQ(empty.length, 0.0);
    EXPECT_TRUE(empty.is_static);
    EXPECT_EQ(empty.lerp, nullptr);
}

// Key times that name variables are read once at load (an expression evaluated then); the
// largest time, not the last written, ends the track.
TEST_F(Tracks, KeyTimesFromVarsAndColourKeys) {
    const Track& track = tracks_[5];
    EXPECT_EQ(track.kind, TrackKind::KeyList);
    ASSERT_EQ(track.keys.size(), 3u);
    EXPECT_DOUBLE_EQ(track.keys[0].time, 2.5);
    EXPECT_DOUBLE_EQ(track.keys[1].time, 1.25);
    EXPECT_DOUBLE_EQ(track.keys[2].time, 0.5);
    EXPECT_EQ(screen_.ramp_evaluations, 1);
    EXPECT_EQ(track.keys[1].type, KeyType::Vec);
    EXPECT_EQ(track.keys[1].vec(), V(0, 0.5, 1));
    EXPECT_EQ(track.length, 2.5);
    EXPECT_EQ(track.loop_time, 2.5);
    EXPECT_FALSE(track.is_static);

    screen_.vars["spin_end"] = Value(9.0);
    EXPECT_DOUBLE_EQ(track.keys[0].time, 2.5);
}

// Event keys are compiled once with the parameters time, event, sprite; an event-only track has
// no lerp or add and is never static.
TEST_F(Tracks, EventKeysCompileWithDocumentedParameters) {
    Track& track = tracks_[6];
    EXPECT_FALSE(track.is_static);
    EXPECT_EQ(track.lerp, nullptr);
    EXPECT_EQ(track.add, nullptr);
    ASSERT_EQ(track.keys.size(), 2u);
    EXPECT_EQ(track.keys[0].type, KeyType::Event);
    EXPECT_STREQ(KeyTypeName(track.keys[0].type), "event");
    script::Values results = track.keys[0].event().Call({Value(1.5), Value("flags"), Value(2)});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_DOUBLE_EQ(results[0].AsNumber(), 3.5);
    EXPECT_EQ(results[1].AsText(), "flags");
    EXPECT_THAT(track.static_spans, ElementsAre(StaticSpan{0.5, 1}));

    // A copy (a sprite from a layout template) shares the function but counts its own firings.
    Track copy = track;
    copy.keys[0].call_count = 3;
    EXPECT_EQ(track.keys[0].call_count, 0);
    EXPECT_EQ(copy.keys[1].event().CallFirst().AsText(), "second");
}

TEST_F(Tracks, RepeatedSpanIsListedOnce) {
    const Track& track = tracks_[7];
    EXPECT_DOUBLE_EQ(track.offset, -1);
    EXPECT_THAT(track.static_spans, ElementsAre(StaticSpan{0, 1}, StaticSpan{1, 0}));
    EXPECT_EQ(track.lerp, &ScalarLerpValue);
}

// Each point's speed governs the segment that leaves it; a loop adds the closing segment.
TEST_F(Tracks, WayPointTimes) {
    ASSERT_TRUE(ways_[0]);
    const Way& path = *ways_[0];
    EXPECT_EQ(path.name, "path");
    EXPECT_FALSE(path.loop);
    EXPECT_DOUBLE_EQ(path.look_time_offset, 0.01);
    EXPECT_EQ(path.const_angle, std::nullopt);
    ASSERT_EQ(path.points.size(), 3u);
    EXPECT_DOUBLE_EQ(path.points[1].time, 2);
    EXPECT_DOUBLE_EQ(path.points[2].time, 4);
    EXPECT_DOUBLE_EQ(path.time, 4);
    EXPECT_EQ(path.points[0].scale, V(1, 1));
    EXPECT_EQ(path.points[2].scale, V(2, 2));
    EXPECT_DOUBLE_EQ(path.points[2].speed, 50);

    ASSERT_TRUE(ways_[1]);
    const Way& ring = *ways_[1];
    EXPECT_TRUE(ring.loop);
    EXPECT_DOUBLE_EQ(ring.look_time_offset, 0.1);
    EXPECT_EQ(ring.const_angle, 45.0);
    EXPECT_DOUBLE_EQ(ring.points[0].time, 0);
    EXPECT_DOUBLE_EQ(ring.points[1].time, 2);
    EXPECT_DOUBLE_EQ(ring.points[2].time, 6);   // 100 units at the second point's 25
    EXPECT_NEAR(ring.time, 6 + std::sqrt(2.0) * 100 / 50, 1e-12);

    EXPECT_FALSE(ways_[2]);   // one point: dropped
}

// Constant tracks hold one key at 0 and none of the loaded tracks' derived fields.
TEST(ConstantTracks, OneKeyAtZero) {
    Track size = CreateVecTrackFromString("size", "10;20");
    EXPECT_TRUE(size.is_static);
    ASSERT_EQ(size.keys.size(), 1u);
    EXPECT_EQ(size.keys[0].vec(), V(10, 20));
    EXPECT_DOUBLE_EQ(size.keys[0].time, 0);
    EXPECT_EQ(size.length, std::nullopt);
    EXPECT_EQ(size.lerp, nullptr);

    Track alpha = CreateScalarTrackFromString("alpha", "0.5");
    EXPECT_FALSE(alpha.is_static);
    EXPECT_EQ(alpha.keys[0].type, KeyType::Scalar);
    EXPECT_DOUBLE_EQ(alpha.keys[0].scalar(), 0.5);
    EXPECT_DOUBLE_EQ(alpha.offset, 0);
    EXPECT_FALSE(alpha.loop);

    Track texsize = CreateConstantTrack("texsize", V(1, 0.5));
    EXPECT_FALSE(texsize.is_static);
    EXPECT_EQ(texsize.keys[0].vec(), V(1, 0.5));

    EXPECT_THROW(CreateVecTrackFromString("size", "10"), Error);
    EXPECT_THROW(CreateScalarTrackFromString("alpha", "half"), Error);
}

// A key added after the load (end-of-animation keys) moves length and loop_time.
TEST(TrackDurations, UpdateAfterAddedKeyAndLoopDuration) {
    Track track;
    track.name = "events";
    track.loop = true;
    EXPECT_DOUBLE_EQ(GetTrackDuration(track), -1);
    track.keys.push_back(Key{.time = 3});
    track.keys.push_back(Key{.time = 1});
    UpdateAnimationTrack(track);
    EXPECT_EQ(track.length, 3.0);
    EXPECT_EQ(track.loop_time, 3.0);
    track.keys.push_back(Key{.time = 4});
    UpdateAnimationTrack(track);
    EXPECT_EQ(track.loop_time, 4.0);

    const std::vector<Track> tracks{track, CreateVecTrackFromString("size", "1;1")};
    EXPECT_DOUBLE_EQ(GetSpriteLoopDuration(tracks, 10, 4, false), 4);
    EXPECT_DOUBLE_EQ(GetSpriteLoopDuration(tracks, 10, 4, true), 5);
    EXPECT_DOUBLE_EQ(GetSpriteLoopDuration({}, 0, 0, false), 0);
}

TEST(TrackValues, LerpAndAdd) {
    EXPECT_DOUBLE_EQ(ScalarLerp(0.25, 2, 6), 3);
    EXPECT_EQ(VectorLerp(0.5, V(1, 0, 0), V(0, 0.5, 1)), V(0.5, 0.25, 0.5));
    // A pair added to a colour keeps the pair's two components.
    EXPECT_EQ(VectorAdd(V(1, 2), V(10, 20, 30)), V(11, 22));
    EXPECT_EQ(VectorAdd(V(1, 2, 3), V(10, 20)), V(11, 22, 3));
    EXPECT_EQ(std::get<double>(ScalarAddValue(1.5, 2.0)), 3.5);
    EXPECT_EQ(std::get<Vec>(VectorLerpValue(1, V(0, 0), V(4, 4))), V(4, 4));
}

// Inside a part load, key times read the screen's variables as loaded so far (an expression
// evaluated then), and ways land in the screen's `ways` by name, later ones replacing earlier.
TEST(TracksInPart, KeyTimesFromScreenVarsAndWaysByName) {
    testing::LogOracle log;
    script::Engine engine;
    platform::FileSystem fs(platform::FileSystemRoots{kFixtures, kFixtures});
    platform::ManualClockSource clock;
    ElementLoaders loaders;
    RegisterWayLoader(loaders);
    std::vector<Track> tracks;
    loaders.Register("Track", [&tracks](PartLoad& load, const platform::NodePtr& element) {
        PartTrackContext context(load);
        std::vector<StaticSpan> spans;
        tracks.push_back(LoadAnimationTrack(*element, 0, context, spans));
    });
    const ScreenLoadContext context{engine, fs, clock, loaders, nullptr};
    {
        AnimationScreen screen(engine);
        LoadAnimationScreenPart(context, screen, ReadFixture("part.xml"), nullptr, "part.xml");
        ASSERT_EQ(tracks.size(), 1u);
        ASSERT_EQ(tracks[0].keys.size(), 2u);
        EXPECT_DOUBLE_EQ(tracks[0].keys[0].time, 2.5);
        EXPECT_DOUBLE_EQ(tracks[0].keys[1].time, 5);
        EXPECT_EQ(screen.ways.size(), 1u);
        const Way* path = screen.ways.Find("path");
        ASSERT_NE(path, nullptr);
        EXPECT_DOUBLE_EQ(path->time, 5);   // 50 units at the later way's speed 10
        EXPECT_EQ(screen.ways.Find("dot"), nullptr);
    }
    EXPECT_EQ(engine.LiveRefCount(), 0);
}

// A key time names a variable as the screen holds it: the description's own declarations while
// it loads, the Lua table otherwise, read as tonumber reads it.
TEST(TracksInPart, KeyTimesReadScreenVariablesAsNumbers) {
    testing::LogOracle log;
    script::Engine engine;
    platform::FileSystem fs(platform::FileSystemRoots{kFixtures, kFixtures});
    platform::ManualClockSource clock;
    ElementLoaders loaders;
    const ScreenLoadContext context{engine, fs, clock, loaders, nullptr};
    {
        AnimationScreen screen(engine);
        screen.vars.Set("count", Value("3"));
        screen.vars.Set("word", Value("x"));
        screen.vars.Set("pair", Value(V(1, 2)));
        screen.vars.Set("shadowed", Value(7.0));
        screen.vars.BeginLoad();
        screen.vars.Set("declared", Value(0.75));
        screen.vars.Set("declared_pair", Value(V(1, 2)));
        screen.vars.Set("shadowed", Value(1.5));
        screen.vars.SetExpression("nothing", script::Snippet::Compile(engine, "return nil", "=nothing", {"var"}));
        screen.vars.SetExpression("half", script::Snippet::Compile(engine, "return var.declared / 2", "=half", {"var"}));
        PartLoad load{context, screen, nullptr, "part.xml"};
        PartTrackContext track_context(load);

        struct Case {
            const char* time;
            double expected;
            const char* message;   // null when the key loads
        };
        const Case cases[] = {
            {"count", 3, nullptr},        {"declared", 0.75, nullptr},
            {"half", 0.375, nullptr},     {"shadowed", 1.5, nullptr},
            {"word", 0, "Var 'word' is not a number"},
            {"pair", 0, "Var 'pair' is not a number"},
            {"declared_pair", 0, "Var 'declared_pair' is not a number"},
            {"nothing", 0, "No var 'nothing'"},
            {"absent", 0, "No var 'absent'"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.time);
            const platform::NodePtr node = platform::ParseXml(
                std::string("<Track Name=\"alpha\"><Key Time=\"") + c.time + "\" Value=\"1\"/></Track>", "case");
            std::string message = "(loaded)";
            try {
                std::vector<StaticSpan> spans;
                const Track track = LoadAnimationTrack(*node, 0, track_context, spans);
                ASSERT_NE(track.scalar_spline(), nullptr);
                ASSERT_EQ(track.scalar_spline()->KeyCount(), 1u);
                EXPECT_EQ(track.scalar_spline()->keys()[0].time, c.expected);
            } catch (const std::exception& e) {
                message = e.what();
            }
            EXPECT_EQ(message, c.message ? c.message : "(loaded)");
        }
        screen.vars.EndLoad();
    }
    EXPECT_EQ(engine.LiveRefCount(), 0);
}

// A key's Value reads as the general readers read it: a vector through StringToVec when the text
// holds ';', else a number, else StringToVec's error; every double bit for bit, signs of zero too.
TEST(KeyValues, ReadAsTheGeneralReadersReadThem) {
    testing::LogOracle log;
    script::Engine engine;
    FakeScreen screen(engine);
    const char* const pieces[] = {"",    "0",   "-0",  "12",  "-40", "0.5", "-0.25", "123456789012345", "1234567890123456",
                                  "1e2", " 3",  "+1",  "x",   "0x10", "1.", ".5",   "007", "-", "99999.000001"};
    constexpr std::uint32_t kPieces = sizeof pieces / sizeof pieces[0];
    std::uint32_t state = 11;
    auto next = [&](std::uint32_t n) { return ((state = state * 1664525u + 1013904223u) >> 8) % n; };
    auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    int vectors = 0, numbers = 0, errors = 0;
    for (int i = 0; i < 3000; ++i) {
        // Mostly plain pieces, as descriptions write them; now and then anything else.
        std::string text;
        for (std::uint32_t n = 1 + next(5), k = 0; k < n; ++k) {
            if (k > 0) text += next(8) ? ";" : ";;";
            text += pieces[next(4) ? 1 + next(8) : next(kPieces)];
        }
        if (next(10) == 0) text += ";";
        SCOPED_TRACE(text);
        const platform::NodePtr node = platform::ParseXml("<Key Time=\"0\" Value=\"" + text + "\"/>", "case");
        std::string expected_error, error;
        Key expected;
        try {
            if (text.find(';') != std::string::npos) {
                expected.type = KeyType::Vec;
                expected.value = StringToVec(text);
            } else if (std::optional<double> number = ParseNumberAsReal(text)) {
                expected.value = *number;
            } else {
                StringToVec(text);
            }
        } catch (const Error& e) {
            expected_error = e.what();
        }
        try {
            const Key key = LoadAnimationTrackKey(*node, "color", screen);
            ASSERT_EQ(key.type, expected.type);
            if (key.type == KeyType::Vec) {
                ++vectors;
                ASSERT_EQ(key.vec().size, expected.vec().size);
                for (std::size_t c = 0; c < 4; ++c) EXPECT_TRUE(same(key.vec().v[c], expected.vec().v[c])) << c;
            } else {
                ++numbers;
                EXPECT_TRUE(same(key.scalar(), expected.scalar()));
            }
        } catch (const Error& e) {
            ++errors;
            error = e.what();
        }
        EXPECT_EQ(error, expected_error);
    }
    EXPECT_GT(vectors, 1000);
    EXPECT_GT(numbers, 100);
    EXPECT_GT(errors, 10);
}

// A key reads the same whatever the order of its attributes and whatever else it carries.
TEST(KeyValues, AttributeOrderAndOtherAttributesDoNotMatter) {
    testing::LogOracle log;
    script::Engine engine;
    FakeScreen screen(engine);
    const std::pair<const char*, const char*> cases[] = {
        {R"(Time="0.5" Value="1;2")", nullptr},
        {R"(Value="1;2" Time="0.5")", nullptr},
        {R"(Time="0.5" Note="x" Value="1;2")", nullptr},
        {R"(Time="0.5" Event="" Value="1;2")", nullptr},
        {R"(Time="0.5" Valu="1;2")", "Attribute 'Value' not found in 'Key' of track 'color'"},
        {R"(Time="0.5" Value2="1;2")", "Attribute 'Value' not found in 'Key' of track 'color'"},
        {R"(Tim="0.5" Value="1;2")", "Attribute 'Time' not found in 'Key' of track 'color'"},
    };
    for (const auto& [attributes, message] : cases) {
        SCOPED_TRACE(attributes);
        const platform::NodePtr node = platform::ParseXml(std::string("<Key ") + attributes + "/>", "case");
        std::string error;
        try {
            const Key key = LoadAnimationTrackKey(*node, "color", screen);
            EXPECT_EQ(key.time, 0.5);
            ASSERT_EQ(key.type, KeyType::Vec);
            EXPECT_EQ(key.vec(), V(1, 2));
        } catch (const Error& e) {
            error = e.what();
        }
        EXPECT_EQ(error, message ? message : "");
    }
}

struct BadElement {
    const char* file;
    const char* message;
};
const BadElement kBadElements[] = {
    {"key_time_unknown_var.xml", "No var 'spin_stop'"},
    {"key_time_negative.xml", "key.time < 0"},
    // Only digits, signs and points make a number: anything else names a variable.
    {"key_time_exponent.xml", "No var '1e3'"},
    {"key_time_var_negative.xml", "key.time < 0"},
    {"key_time_var_vector.xml", "Var 'corner' is not a number"},
    {"key_without_time.xml", "Attribute 'Time' not found in 'Key' of track 'alpha'"},
    {"key_without_value.xml", "Attribute 'Value' not found in 'Key' of track 'color'"},
    {"key_empty_event_without_value.xml", "Attribute 'Value' not found in 'Key' of track 'events'"},
    {"key_value_not_number.xml", "StringToVec(str) - unable to convert string: red"},
    {"key_value_bad_vector.xml", "StringToVec(str) - unable to convert string: 1;x"},
    {"key_list_without_keys.xml", "Track 'color' has no keys"},
    {"track_without_name.xml", "Attribute 'Name' not found in 'Track'"},
    {"track_offset_not_number.xml", "Track 'alpha': Offset 'soon' is not a number"},
    {"position_number_key.xml", "StringToVec(str) - unable to convert string: 5"},
    {"alpha_vector_key.xml", "Track 'alpha' takes numbers"},
    {"spline_event_key.xml", "Track 'position' takes no events"},
    {"event_does_not_compile.xml",
     "description <Track 'events' Key Event>:1: unexpected symbol near '+'"},
    {"way_without_name.xml", "Attribute 'Name' not found in 'Way'"},
    {"way_zero_speed.xml", "Way 'path' has 0 speed"},
    {"way_point_zero_speed.xml", "Way 'path' has 0 speed"},
    {"way_single_point_zero_speed.xml", "Way 'path' has 0 speed"},
    {"way_point_without_speed.xml", "Attribute 'Speed' not found in point 1 of way 'path'"},
    {"way_point_without_position.xml", "Attribute 'Position' not found in point 0 of way 'path'"},
    {"way_speed_not_number.xml", "Way 'path': Speed 'fast' is not a number"},
    {"way_bad_position.xml", "StringToVec(str) - unable to convert string: 0"},
};

// Every documented failure stops the load with its exact message.
TEST(TrackLoadErrors, BadElementsFailWithTheirMessage) {
    testing::LogOracle log;
    script::Engine engine;
    FakeScreen screen(engine);
    for (const BadElement& bad : kBadElements) {
        SCOPED_TRACE(bad.file);
        platform::NodePtr node = ReadFixture(std::string("bad/") + bad.file);
        std::string message = "(loaded)";
        try {
            if (node->Name() == "Way") {
                LoadWay(*node);
            } else {
                std::vector<StaticSpan> spans;
                LoadAnimationTrack(*node, 0, screen, spans);
            }
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_EQ(message, bad.message);
    }
    EXPECT_EQ(engine.LiveRefCount(), 0);
}

}  // namespace
// The names a sprite animates: kept once each, in name order, whatever order they come in.
TEST(TrackNames, SortedAndUnique) {
    TrackNames names;
    EXPECT_TRUE(names.insert("scale"));
    EXPECT_TRUE(names.insert("alpha"));
    EXPECT_TRUE(names.insert("position"));
    EXPECT_FALSE(names.insert("alpha"));
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()),
              (std::vector<std::string>{"alpha", "position", "scale"}));
    EXPECT_EQ(names.erase("angle"), 0u);
    EXPECT_EQ(names.erase("position"), 1u);
    EXPECT_EQ(names.count("position"), 0u);
    EXPECT_EQ(names, (TrackNames{"scale", "alpha", "scale"}));
    names.erase("alpha");
    names.erase("scale");
    EXPECT_TRUE(names.empty());
}

// Past the names a set holds in itself, it goes on in order; copies and moves keep the names.
TEST(TrackNames, ManyNamesStaySortedThroughCopiesAndMoves) {
    const std::vector<std::string> all{"a", "b", "c", "d", "e", "f", "g"};
    for (std::size_t n = 1; n <= all.size(); ++n) {
        TrackNames names;
        for (std::size_t i = n; i-- > 0;) EXPECT_TRUE(names.insert(all[i]));   // backwards
        EXPECT_FALSE(names.insert(all[0]));
        EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()),
                  std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n)));
        TrackNames copy = names;
        TrackNames moved = std::move(names);
        EXPECT_TRUE(names.empty());
        EXPECT_EQ(copy, moved);
        EXPECT_EQ(moved.erase(all[0]), 1u);
        EXPECT_EQ(moved.size(), n - 1);
        EXPECT_FALSE(moved.contains(all[0]));
        if (n > 1) {
            EXPECT_TRUE(moved.contains(all[n - 1]));
        }
        names = moved;   // a moved-from set takes names again
        EXPECT_EQ(names, moved);
    }
}

// A sprite's tracks: in name order, and each where it was while others come and go, past the
// tracks the store holds in itself too (an event key holds its track while it adds and drops others).
TEST(TrackMap, KeepsAddressesAndNameOrderThroughInsertsAndErases) {
    TrackMap tracks;
    Track& events = tracks["events"];
    events.keys.emplace_back();
    std::map<std::string, const Track*> held{{"events", &events}};
    for (const char* name : {"size", "alpha", "position", "angle", "texsize", "offset"}) {
        held[name] = &tracks[name];
        tracks.at(name).name = name;
    }
    EXPECT_EQ(tracks.erase("alpha") + tracks.erase("texsize") + tracks.erase("gone"), 2u);
    held.erase("alpha");
    held.erase("texsize");
    auto [scale, made] = tracks.try_emplace("scale");
    EXPECT_TRUE(made);
    held["scale"] = &scale->second;
    EXPECT_FALSE(tracks.try_emplace("scale").second);
    Track replaced;
    replaced.offset = 2;
    EXPECT_FALSE(tracks.insert_or_assign("size", std::move(replaced)).second);

    std::vector<std::string> order;
    for (const auto& [name, track] : tracks) {
        order.push_back(name);
        EXPECT_EQ(&track, held.at(name)) << name;
    }
    EXPECT_EQ(order, (std::vector<std::string>{"angle", "events", "offset", "position", "scale", "size"}));
    EXPECT_EQ(&tracks.at("events"), &events);
    EXPECT_EQ(events.keys.size(), 1u);
    EXPECT_DOUBLE_EQ(tracks.at("size").offset, 2);
    EXPECT_EQ(tracks.count("alpha"), 0u);
    EXPECT_THROW(tracks.at("alpha"), std::out_of_range);

    // A track built in place of an erased one, named as it is kept.
    Track track;
    track.name = "alpha";
    auto at = tracks.lower_bound(track.name);
    at = tracks.emplace_hint(at, track.name, std::move(track));
    EXPECT_EQ(at->first, "alpha");
    EXPECT_EQ(tracks.begin()->first, "alpha");
    EXPECT_EQ(tracks.size(), 7u);
}

}  // namespace vellory
