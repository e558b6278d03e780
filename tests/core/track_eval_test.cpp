// tests/core/track_eval_test.cpp: tracks and ways at run time (core/screen/track_eval.h) at exact times.
#include "core/screen/track_eval.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <memory>

#include <gtest/gtest.h>

#include "core/screen/screen.h"
#include "platform/error.h"
#include "platform/node.h"
#include "script/engine.h"
#include "script/snippet.h"
#include "tests/support/log_oracle.h"

namespace vellory {
namespace {

using script::Value;
using script::Vec;

constexpr double kInf = std::numeric_limits<double>::infinity();

// The trailing number is the count of components in use; the slots past it are set to zero.
Vec V(double x, double y) { return Vec{{x, y, 0, 0}, 2}; }
Vec V(double x, double y, double z) { return Vec{{x, y, z, 0}, 3}; }

Key NumberKey(double time, double value) { return Key{time, KeyType::Scalar, value}; }
Key VecKey(double time, Vec value) { return Key{time, KeyType::Vec, value}; }

// Builds a key-list track ready to evaluate. The keys and settings go in before
// UpdateAnimationTrack, because derived values such as length and loop_time come from them; a test
// that changes key times later has to call it again. Both lerp and add start as the scalar
// functions, so a track that blends between vector keys must replace lerp.
Track KeyList(TrackKeys keys, bool loop = false, double offset = 0) {
    Track track;
    track.name = "custom";
    track.loop = loop;
    track.offset = offset;
    track.keys = std::move(keys);
    track.lerp = ScalarLerpValue;
    track.add = ScalarAddValue;
    UpdateAnimationTrack(track);
    return track;
}

// std::get throws std::bad_variant_access if the track gave a vector or no value, so a wrong kind
// of result fails the test instead of passing as a number.
double Number(const TrackValue& value) { return std::get<double>(value); }

// Event tests observe calls through one script global, hits: event snippets append to it, and
// Hits() reads and replaces it. GoogleTest builds a new fixture for each test, so no log entry or
// variable carries over.
class TrackEval : public ::testing::Test {
protected:
    TrackEval() : vars(engine) { engine.RunString("hits = {}", "=setup"); }

    // An event key whose function logs "time|events|sprite".
    Key EventKey(double time) {
        // The snippet looks up the global hits at each call, so it still works after Hits() has
        // put a new table there. The %g format keeps the times short: 1.0 is logged as "1" and
        // 0.25 as "0.25".
        auto snippet = std::make_shared<const script::Snippet>(script::Snippet::Compile(
            engine, "hits[#hits + 1] = string.format('%g|%s|%s', time, tostring(events), tostring(sprite))",
            "=event", {"time", "events", "sprite"}));
        return Key{time, KeyType::Event, snippet};
    }
    Track EventTrack(TrackKeys keys, bool loop = false, double offset = 0) {
        Track track;
        track.name = "events";
        track.loop = loop;
        track.offset = offset;
        track.keys = std::move(keys);
        UpdateAnimationTrack(track);
        return track;
    }
    // The log since the last call, calls separated by spaces.
    std::string Hits() {
        // Joining and clearing happen in one chunk, so each call returns just the entries added
        // since the previous one, or an empty string. The text is copied into a string because the
        // returned list is a temporary that dies at the end of the statement.
        const std::string text = engine.RunString("local s = table.concat(hits, ' '); hits = {}; return s", "=hits")
                                     .at(0)
                                     .AsText();
        return text;
    }
    // Processes `track` at each time, returning the times (after the offset) that fired, per call.
    std::vector<std::string> Fire(Track& track, const std::vector<double>& times) {
        // The track is taken by reference because its keys keep their call counts. A later time in
        // the list, or a later Fire on the same track, continues from the firings already made
        // until ResetEvents is called.
        std::vector<std::string> out;
        for (double t : times) {
            // The snippet sees these two values as events and sprite, hence log entries such as
            // "1|3|spr".
            ProcessTrackEvents(&track, t, Value(3), Value("spr"));
            out.push_back(Hits());
        }
        return out;
    }

    testing::LogOracle log;
    script::Engine engine;
    // Declared after engine because it is constructed from it; members are destroyed in reverse
    // order, so it also goes first.
    Vars vars;
};

TEST_F(TrackEval, KeyListValuesAtTimes) {
    struct Case {
        bool loop;
        double offset;
        double time;
        double expected;
    };
    // The keys are 0 at time 0 and 10 at time 2. Without a loop, times outside the keys hold the
    // nearest end. An offset of 1 turns time 2 into 1, halfway, giving 5. With a loop, time 3
    // becomes 1 and gives 5, while 2 and 4 both wrap to 0, so the last key's 10 is not seen at the
    // exact end of a turn.
    const Case cases[] = {
        {false, 0, 1, 5},     {false, 0, -1, 0},   {false, 0, 3, 10},   {false, 0, 0, 0},
        {false, 1, 0.5, 0},   {false, 1, 2, 5},    {true, 0, 3, 5},     {true, 0, 4, 0},
        {true, 0, 2, 0},      {false, 0, kInf, 10},
        // A looping track at an infinite time has no place in its turn: the earliest key.
        {true, 0, kInf, 0},
    };
    for (const Case& c : cases) {
        Track track = KeyList({NumberKey(0, 0), NumberKey(2, 10)}, c.loop, c.offset);
        EXPECT_DOUBLE_EQ(Number(EvalTrackState(&track, &vars, c.time)), c.expected)
            << "loop " << c.loop << " offset " << c.offset << " at " << c.time;
    }

    // Unsorted keys go by their times; a loop time of 0 keeps the earliest key.
    Track unsorted = KeyList({NumberKey(2, 10), NumberKey(0, 0), NumberKey(1, 4)});
    // Time 1.5 lies halfway between the keys at 1 and 2 once they are in order: 4 + (10 - 4) * 0.5
    // = 7.
    EXPECT_DOUBLE_EQ(Number(EvalTrackState(&unsorted, &vars, 1.5)), 7);
    Track zero_loop = KeyList({NumberKey(0, 8)}, true);
    // A single key at 0 leaves no span to repeat over. A floating-point remainder by zero would be
    // NaN, so this case needs an answer of its own.
    EXPECT_EQ(zero_loop.loop_time, 0.0);
    EXPECT_DOUBLE_EQ(Number(EvalTrackState(&zero_loop, &vars, 5)), 8);

    // A missing track and a track without keys both answer with the empty alternative instead of a
    // number, which lets a caller tell "no value" from 0.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(EvalTrackState(nullptr, &vars, 1)));
    Track empty = KeyList({});
    EXPECT_TRUE(std::holds_alternative<std::monostate>(EvalTrackState(&empty, &vars, 1)));
}

TEST_F(TrackEval, VectorKeysAndSplines) {
    Track colour = KeyList({VecKey(0, V(1, 0, 0)), VecKey(1, V(0, 0, 1))});
    // Replaces the scalar function set by KeyList; the blend then works per component, so halfway
    // from (1, 0, 0) to (0, 0, 1) is (0.5, 0, 0.5).
    colour.lerp = VectorLerpValue;
    EXPECT_EQ(std::get<Vec>(EvalTrackState(&colour, &vars, 0.5)), V(0.5, 0, 0.5));

    Track position;
    position.name = "position";
    position.kind = TrackKind::VectorSpline;
    VectorSpline path;
    path.AddKey(1, V(0, 0));
    path.AddKey(3, V(4, 8));
    position.spline = path;
    UpdateAnimationTrack(position);
    EXPECT_EQ(std::get<Vec>(EvalTrackState(&position, &vars, 0)), V(0, 0));   // before the first key
    // Time 2 is halfway between the keys at 1 and 3, so both components are halved: (2, 4).
    EXPECT_EQ(std::get<Vec>(EvalTrackState(&position, &vars, 2)), V(2, 4));
    EXPECT_EQ(std::get<Vec>(EvalTrackState(&position, &vars, 9)), V(4, 8));

    // A looping spline repeats over its loop time, like a looping key list.
    Track alpha;
    alpha.name = "alpha";
    alpha.kind = TrackKind::ScalarSpline;
    alpha.loop = true;
    ScalarSpline fade;
    // Repeating is set on the spline as well as on the track. With keys at 0 and 2, time 3 falls
    // at 1 in its turn and gives 0.5; time 4.5 falls at 0.5 and gives 0.25.
    fade.SetRepeat(true);
    fade.AddKey(0, 0);
    fade.AddKey(2, 1);
    alpha.spline = fade;
    UpdateAnimationTrack(alpha);
    EXPECT_DOUBLE_EQ(Number(EvalTrackState(&alpha, &vars, 3)), 0.5);
    EXPECT_DOUBLE_EQ(Number(EvalTrackState(&alpha, &vars, 4.5)), 0.25);
}

TEST_F(TrackEval, StaticTrackCachesOwnValueAndFollowsItsLink) {
    // A static track keeps its own value, 5, after the first evaluation, while the linked variable
    // is read and added on each call: 5 + 1 = 6, then 5 + 2.5 = 7.5. Caching the sum would freeze
    // the link or add it twice.
    Track track = KeyList({NumberKey(0, 5)});
    track.is_static = true;
    track.link = "bonus";
    vars.Set("bonus", Value(1.0));
    EXPECT_DOUBLE_EQ(Number(EvalTrackState(&track, &vars, 0)), 6);
    vars.Set("bonus", Value(2.5));
    EXPECT_DOUBLE_EQ(Number(EvalTrackState(&track, &vars, 0)), 7.5);
    EXPECT_DOUBLE_EQ(Number(track.self_value), 5);   // never the sum
    // The cached value wins over a changed key.
    track.keys[0].value = 100.0;
    EXPECT_DOUBLE_EQ(Number(EvalTrackState(&track, &vars, 0)), 7.5);

    // A number added to "scale" counts for both components; an expression is read at each call.
    Track scale = KeyList({VecKey(0, V(1, 2))});
    scale.name = "scale";
    scale.link = "grow";
    engine.RunString("n = 0", "=setup");
    vars.SetExpression("grow", script::Snippet::Compile(engine, "n = n + 1; return n", "=grow", {"var"}));
    // The expression raises n on each read, so the results show one read per evaluation: (1, 2) +
    // 1 is (2, 3), then (1, 2) + 2 is (3, 4). A second read within a call would skip a number.
    EXPECT_EQ(std::get<Vec>(EvalTrackState(&scale, &vars, 0)), V(2, 3));
    EXPECT_EQ(std::get<Vec>(EvalTrackState(&scale, &vars, 0)), V(3, 4));

    Track missing = KeyList({NumberKey(0, 1)});
    missing.link = "nowhere";
    // Caught by hand because the message is checked too: it must name the track, the variable and
    // what was found. FAIL() leaves the test at once if nothing is thrown.
    try {
        EvalTrackState(&missing, &vars, 0);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Track 'custom' can't add var 'nowhere' (nil)");
    }
    vars.Set("pair", Value(V(1, 1)));
    // The variable exists this time, but a two-component vector cannot be added to a number, so
    // the evaluation still throws.
    missing.link = "pair";
    EXPECT_THROW(EvalTrackState(&missing, &vars, 0), Error);
}

TEST_F(TrackEval, EventKeysFireOncePerDueTimeAndCallPerCall) {
    using Hits = std::vector<std::string>;
    // Not looping: once, at the first call at or past the key's time.
    Track once = EventTrack({EventKey(1)});
    EXPECT_EQ(Fire(once, {0.5, 1, 2, 50}), (Hits{"", "1|3|spr", "", ""}));

    // Looping over a length of 2: again past 3, 5, ... and one firing per call after a jump.
    Track looping = EventTrack({EventKey(0), EventKey(2)}, true);
    looping.keys[0].time = 1;   // keys at 1 and 2, length 2
    UpdateAnimationTrack(looping);
    // Each key falls due again one length after its previous due time, and a call fires a key at
    // most once. The first key is due at 1, 3, 5, 7, 9 and the second at 2, 4, 6, 8. The jump to 9
    // therefore leaves a backlog, which the three calls at 9 work off one firing per key at a
    // time.
    EXPECT_EQ(Fire(looping, {1, 2, 2.5, 3, 9, 9, 9}),
              (Hits{"1|3|spr", "2|3|spr", "", "3|3|spr", "9|3|spr 9|3|spr", "9|3|spr 9|3|spr", "9|3|spr 9|3|spr"}));
    // One firing at 1, one at 3 and three at 9.
    EXPECT_EQ(looping.keys[0].call_count, 5);

    // The offset delays the keys and is taken off the time handed to them.
    Track delayed = EventTrack({EventKey(0)}, false, 2);
    // With an offset of 2, time 1.5 is still before the key, and 2.25 reaches the snippet as 0.25.
    EXPECT_EQ(Fire(delayed, {1.5, 2.25}), (Hits{"", "0.25|3|spr"}));

    // Forgets the earlier firing, so the same non-looping track can fire at 1 again.
    ResetEvents(once);
    EXPECT_EQ(Fire(once, {1}), (Hits{"1|3|spr"}));
    ProcessTrackEvents(nullptr, 1, Value(), Value());
}

TEST_F(TrackEval, ZeroLengthAndInfiniteTimesStayInDoubles) {
    using Hits = std::vector<std::string>;
    Track once = EventTrack({EventKey(0)});
    ASSERT_EQ(once.length, 0.0);
    // On a track of length 0, a key at 0 does not fire at exactly 0 but at the first later time.
    // The looping track below differs only in firing again on each later call, since its next due
    // time never moves on.
    EXPECT_EQ(Fire(once, {0, 0.1, 0.2}), (Hits{"", "0.1|3|spr", ""}));
    Track looping = EventTrack({EventKey(0)}, true);
    EXPECT_EQ(Fire(looping, {0, 0.1, 0.2}), (Hits{"", "0.1|3|spr", "0.2|3|spr"}));
    EXPECT_EQ(looping.keys[0].call_count, 2);

    Track infinite = EventTrack({EventKey(1)}, true);
    // An infinite time stays past every due time, so the looping key fires once per call and the
    // call still returns; the non-looping one fires just the first time.
    EXPECT_EQ(Fire(infinite, {kInf, kInf}), (Hits{"inf|3|spr", "inf|3|spr"}));
    Track infinite_once = EventTrack({EventKey(1)});
    EXPECT_EQ(Fire(infinite_once, {kInf, kInf}), (Hits{"inf|3|spr", ""}));
}

TEST_F(TrackEval, SpriteEventsScaleTimeByTimeFactor) {
    TrackMap tracks;
    tracks["events"] = EventTrack({EventKey(1)});
    // The track's time is 1.5 - 1 = 0.5, short of the key at 1. Once the time_factor track
    // supplies 2, it becomes 0.5 * 2 = 1 and the key fires.
    EvalSpriteEvents(tracks, 1, &vars, 1.5, Value(0), Value("spr"));
    EXPECT_EQ(Hits(), "");
    tracks["time_factor"] = KeyList({NumberKey(0, 2)});
    EvalSpriteEvents(tracks, 1, &vars, 1.5, Value(0), Value("spr"));
    EXPECT_EQ(Hits(), "1|0|spr");

    EXPECT_DOUBLE_EQ(Number(EvalSpriteTrackState(tracks, "time_factor", 0, &vars, 9.0)), 2);
    // The last argument is the fallback, returned when the named track is absent or yields no
    // value.
    EXPECT_DOUBLE_EQ(Number(EvalSpriteTrackState(tracks, "alpha", 0, &vars, 9.0)), 9);
    EXPECT_DOUBLE_EQ(Number(EvalSpriteTrackState(tracks, "events", 0, &vars, 9.0)), 9);   // yields none
}

// Builds a way whose points all have scale 1 except the last, which has 3, so blending of scale
// shows up on the last segment. At least one point is required, because back() on an empty vector
// is undefined. The time argument is the whole duration; on a looping way, what lies beyond the
// last point's time is the trip back.
Way MakeWay(bool loop, std::vector<std::pair<Vec, double>> points, double time) {
    Way way;
    way.name = "w";
    way.loop = loop;
    for (auto& [position, t] : points) way.points.push_back(WayPoint{position, V(1, 1), 1, t});
    way.points.back().scale = V(3, 3);
    way.time = time;
    return way;
}

TEST_F(TrackEval, WayPointsAndHeadings) {
    // Up for a second, then right for a second.
    const Way open = MakeWay(false, {{V(0, 0), 0}, {V(0, 10), 1}, {V(10, 10), 2}}, 2);
    struct Case {
        double time;
        WayState expected;
    };
    // The inner braces hold x, y and the two scales; the number after them is the heading. At 1.5
    // the second segment is half done: x is 5, scale is (1 + 3) / 2 = 2 and the heading is right,
    // -90. Times outside the way stop at an end point but keep the heading of the nearest segment.
    const Case open_cases[] = {
        {-1, {{0, 0, 1, 1}, 0}},     {0.5, {{0, 5, 1, 1}, 0}},     {1.5, {{5, 10, 2, 2}, -90}},
        {2, {{10, 10, 3, 3}, -90}},  {kInf, {{10, 10, 3, 3}, -90}},
    };
    for (const Case& c : open_cases) {
        const WayState s = EvalWayState(c.time, &open);
        EXPECT_DOUBLE_EQ(s.x, c.expected.x) << c.time;
        EXPECT_DOUBLE_EQ(s.y, c.expected.y) << c.time;
        EXPECT_DOUBLE_EQ(s.scale_x, c.expected.scale_x) << c.time;
        EXPECT_DOUBLE_EQ(s.angle, c.expected.angle) << c.time;
    }

    // A looping way goes back from its last point to its first in the remaining time.
    const Way loop = MakeWay(true, {{V(0, 0), 0}, {V(10, 0), 1}}, 2);
    // The way out takes second 0 to 1 and the way back 1 to 2, so the heading flips from -90 to
    // 90. Time 3.5 wraps to 1.5, and -0.5 wraps upwards to 1.5 as well. Time 2 is already the
    // start of the next turn, heading out again.
    const Case loop_cases[] = {
        {0.5, {{5, 0, 2, 2}, -90}},  {1.5, {{5, 0, 2, 2}, 90}},  {3.5, {{5, 0, 2, 2}, 90}},
        {2, {{0, 0, 1, 1}, -90}},    {-0.5, {{5, 0, 2, 2}, 90}},
    };
    for (const Case& c : loop_cases) {
        const WayState s = EvalWayState(c.time, &loop);
        EXPECT_DOUBLE_EQ(s.x, c.expected.x) << c.time;
        EXPECT_DOUBLE_EQ(s.y, c.expected.y) << c.time;
        EXPECT_DOUBLE_EQ(s.scale_y, c.expected.scale_y) << c.time;
        EXPECT_DOUBLE_EQ(s.angle, c.expected.angle) << c.time;
    }

    Way fixed = loop;
    // A constant angle replaces the computed heading, which would be 90 at this time.
    fixed.const_angle = 45;
    EXPECT_DOUBLE_EQ(EvalWayState(1.5, &fixed).angle, 45);
    EXPECT_EQ(EvalWayState(1, nullptr), WayState{});
    EXPECT_EQ(EvalWayPointForTime(1, nullptr), (WayPointState{0, 0, 1, 1}));

    // Two points reached at once: no division by the zero segment time.
    const Way instant = MakeWay(false, {{V(0, 0), 0}, {V(4, 0), 0}, {V(4, 4), 1}}, 1);
    // Of the two points reached at time 0 the later one wins, so the position is (4, 0) and not
    // (0, 0).
    EXPECT_EQ(EvalWayPointForTime(0, &instant), (WayPointState{4, 0, 1, 1}));
}

// The records the description loader builds (number keys on vector tracks, compiled event keys,
// way times from speeds) evaluate as their elements say.
class LoadedContext : public TrackLoadContext {
public:
    explicit LoadedContext(script::Engine& engine) : engine_(engine) {}
    script::Engine& engine() override { return engine_; }
    // The three lookups find nothing, so the tracks loaded through this context get no variable,
    // timer or way from it. The engine is only referenced and must outlive the context.
    std::optional<Value> FindVarValue(const std::string&) override { return std::nullopt; }
    TimerPtr FindTimer(const std::string&) override { return nullptr; }
    const Way* FindWay(const std::string&) override { return nullptr; }

private:
    script::Engine& engine_;
};

TEST_F(TrackEval, LoadedTracksAndWay) {
    std::ifstream in(std::string(VELLORY_FIXTURES) + "/core/track_eval/loaded.xml");
    std::stringstream text;
    text << in.rdbuf();
    const platform::NodePtr root = platform::ParseXml(text.str(), "loaded.xml");
    LoadedContext context(engine);
    std::map<std::string, Track> tracks;
    std::shared_ptr<Way> way;
    for (const platform::NodePtr& child : root->Children()) {
        std::vector<StaticSpan> spans;
        if (child->Name() == "Track") {
            Track track = LoadAnimationTrack(*child, 0, context, spans);
            // std::move is only a cast here: the name is read for the index before the assignment
            // takes the track's contents.
            tracks[track.name] = std::move(track);
        } else if (child->Name() == "Way") {
            way = LoadWay(*child);
        }
    }
    ASSERT_EQ(tracks.size(), 3u);
    ASSERT_TRUE(way);

    // Indexing the map would silently create a default track for an unknown name; the std::get
    // around the evaluation then throws if no vector comes back.
    EXPECT_EQ(std::get<Vec>(EvalTrackState(&tracks["scale"], &vars, 0.75)), V(1.5, 2.5));
    EXPECT_EQ(std::get<Vec>(EvalTrackState(&tracks["scale"], &vars, 2.25)), V(1.5, 2.5));
    EXPECT_EQ(std::get<Vec>(EvalTrackState(&tracks["color"], &vars, 1)), V(0.5, 0.5, 1));

    Track& events = tracks["events"];
    // The call at 0.5 adds nothing to the script's text, so the entry for 0 appears once although
    // its key's time has long passed.
    for (double t : {0.0, 0.5, 1.25}) ProcessTrackEvents(&events, t, Value(7), Value("spr"));
    EXPECT_EQ(engine.GetGlobal("seen").AsText(), "0:7:spr 1.25:7:spr one ");

    EXPECT_EQ(EvalWayPointForTime(0.5, way.get()), (WayPointState{0, 5, 1, 1}));
    EXPECT_EQ(EvalWayPointForTime(1.5, way.get()), (WayPointState{10, 10, 1, 1}));
    EXPECT_DOUBLE_EQ(EvalWayState(1.5, way.get()).angle, -90);
    EXPECT_DOUBLE_EQ(EvalWayState(5, way.get()).angle, -90);
}

TEST(WayHeading, DegreesFromUp) {
    struct Case {
        double dx, dy, expected;
    };
    // Angles grow counterclockwise from up: left is 90, right is -90, and straight down is 180
    // rather than -180. A zero distance has no direction and gives 0. Starting from (2, 3) shows
    // that only the difference between the points matters.
    const Case cases[] = {{0, 1, 0}, {1, 0, -90}, {-1, 0, 90}, {0, -1, 180}, {1, 1, -45}, {0, 0, 0}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(EvalAngleToPoint(std::nullopt, 2, 3, 2 + c.dx, 3 + c.dy), c.expected) << c.dx << "," << c.dy;
    // A given angle wins over the direction, which would be -90 here.
    EXPECT_DOUBLE_EQ(EvalAngleToPoint(45, 0, 0, 1, 0), 45);
}

}  // namespace
}  // namespace vellory
