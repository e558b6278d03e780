// core/screen/tracks.h: animation tracks, their keys and ways: the records and their loaders from
// description elements. Other half: core/screen/tracks.cpp. Evaluation at run time is not here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/helpers/inline_vector.h"
#include "core/timers/timers.h"
#include "platform/node.h"
#include "platform/record_pool.h"
#include "script/snippet.h"
#include "script/value.h"

namespace vellory {

struct Way;
struct PartLoad;
class ElementLoaders;

// What the track and way loaders look up in the screen they load into: PartTrackContext over a
// part load, or a small map in tests. Lookups answer for what is declared so far: a key time
// can only name a variable declared before it.
class TrackLoadContext {
public:
    virtual ~TrackLoadContext() = default;
    // The engine that compiles Event snippets.
    virtual script::Engine& engine() = 0;
    // The value of the screen variable `name` now; none when the screen has no such variable.
    virtual std::optional<script::Value> FindVarValue(const std::string& name) = 0;
    // A key time's variable read as tonumber reads it: its number, or why there is none.
    struct VarNumber {
        enum class Status { Number, Missing, NotNumber };
        Status status = Status::Missing;
        double value = 0;
    };
    // FindVarValue's value through ToNumber; a context may answer without copying the value.
    virtual VarNumber FindVarNumber(std::string_view name);
    // Timers and ways by name, null when absent (the sprite and camera loaders need them).
    virtual TimerPtr FindTimer(const std::string& name) = 0;
    virtual const Way* FindWay(const std::string& name) = 0;
    // Where the elements come from, for the chunk names of snippets ("data/animations/lobby.xml").
    virtual std::string Origin() const { return "description"; }
};

// The context of one part load (core/screen/screen.h): the screen's variables, timers and ways, and the
// description's name for chunk names. Lives no longer than the load it reads.
class PartTrackContext : public TrackLoadContext {
public:
    explicit PartTrackContext(PartLoad& load) : load_(load) {}
    script::Engine& engine() override;
    std::optional<script::Value> FindVarValue(const std::string& name) override;
    VarNumber FindVarNumber(std::string_view name) override;
    TimerPtr FindTimer(const std::string& name) override;
    const Way* FindWay(const std::string& name) override;
    std::string Origin() const override;

private:
    PartLoad& load_;
};

// --- values ---

// A track value: none (events only), a number or a 2- to 4-component vector.
using TrackValue = std::variant<std::monostate, double, script::Vec>;

double ScalarLerp(double t, double start_value, double end_value);
// Over every component either value carries; a missing one counts as 0.
script::Vec VectorLerp(double t, const script::Vec& start_value, const script::Vec& end_value);
double ScalarAdd(double a, double b);
// Over the components of `a`; the result has a's size.
script::Vec VectorAdd(const script::Vec& a, const script::Vec& b);

// The forms a track is given as its `lerp` and `add`; both take values of the track's own kind.
using TrackLerp = TrackValue (*)(double t, const TrackValue& start_value, const TrackValue& end_value);
using TrackAdd = TrackValue (*)(const TrackValue& a, const TrackValue& b);
TrackValue ScalarLerpValue(double t, const TrackValue& start_value, const TrackValue& end_value);
TrackValue VectorLerpValue(double t, const TrackValue& start_value, const TrackValue& end_value);
TrackValue ScalarAddValue(const TrackValue& a, const TrackValue& b);
TrackValue VectorAddValue(const TrackValue& a, const TrackValue& b);

// --- splines ---

// A linear spline over numbers or 2D vectors, as the loader builds it: keys in the order added,
// repeating at both ends when the track loops. Evaluation comes with the run time. Most tracks
// have a few keys: those stay in the record itself, more go to the heap.
template <typename T>
class LinearSpline {
public:
    struct Key {
        double time = 0;
        T value{};
    };
    static constexpr std::size_t kInlineKeys = 4;

    void SetRepeat(bool repeat) { repeat_ = repeat; }
    bool repeats() const { return repeat_; }
    void Reserve(std::size_t n) { keys_.reserve(n); }
    void AddKey(double time, T value) { keys_.push_back({time, std::move(value)}); }
    std::size_t KeyCount() const { return keys_.size(); }
    // The largest key time; 0 without keys.
    double MaxTime() const {
        double largest = 0;
        for (std::size_t i = 0; i < keys_.size(); ++i)
            if (i == 0 || keys_[i].time > largest) largest = keys_[i].time;
        return largest;
    }
    std::span<const Key> keys() const { return {keys_.data(), keys_.size()}; }

private:
    InlineVector<Key, kInlineKeys> keys_;
    bool repeat_ = false;
};
using ScalarSpline = LinearSpline<double>;
using VectorSpline = LinearSpline<script::Vec>;

// --- records ---

enum class KeyType { Scalar, Vec, Event };
// "scalar", "vec" or "event".
const char* KeyTypeName(KeyType type);

// The event that reports the end of an animation, `OnAnimationEnd(name)`. Every sprite's load and
// update adds one and most never fire, so its function is made when first needed (core/screen/sprites.cpp).
class AnimationEndEvent {
public:
    AnimationEndEvent(script::Engine& engine, std::string_view name) : engine_(&engine), name_(name) {}
    const std::string& name() const { return name_; }
    const std::shared_ptr<const script::Snippet>& Get() const;

private:
    script::Engine* engine_;
    std::string name_;
    mutable std::shared_ptr<const script::Snippet> made_;   // shared by the copies made after it
};

// One key. An event key's function is shared by the copies of its track (a sprite copied from a
// layout template); `call_count` is each copy's own.
struct Key {
    double time = 0;
    KeyType type = KeyType::Scalar;
    std::variant<double, script::Vec, std::shared_ptr<const script::Snippet>, AnimationEndEvent> value = 0.0;
    int call_count = 0;   // run time: how often an event key has fired

    double scalar() const { return std::get<double>(value); }
    const script::Vec& vec() const { return std::get<script::Vec>(value); }
    const script::Snippet& event() const {
        const auto* fn = event_function();
        if (!fn) throw std::bad_variant_access();
        return **fn;
    }
    // Null for a key that is no event.
    const std::shared_ptr<const script::Snippet>* event_function() const {
        if (const auto* end = std::get_if<AnimationEndEvent>(&value)) return &end->Get();
        return std::get_if<std::shared_ptr<const script::Snippet>>(&value);
    }
};

struct StaticSpan {
    double from_time = 0;
    double to_time = 0;
    bool operator==(const StaticSpan&) const = default;
};

enum class TrackKind { VectorSpline, ScalarSpline, KeyList };
// The kind a track name chooses: "position", "size", "offset", "scale" are vector splines,
// "alpha", "angle" number splines, any other name a key list.
TrackKind TrackKindForName(const std::string& name);

// A track record. `is_static` is the documented `static` (a C++ keyword). Constant tracks
// (CreateVecTrackFromString and the like) are key lists with one key and no `length`,
// `loop_time`, `lerp`, `add` or spans.
// Most key lists hold one key (a sprite's end-of-animation event): their block is kept for the next.
using TrackKeys = std::vector<Key, platform::RecordAllocator<Key>>;

struct Track {
    // Provided, so that a value-initialised track is not zeroed first: a track writes only the
    // room its kind uses.
    Track() {}

    std::string name;
    double offset = 0;
    TrackKind kind = TrackKind::KeyList;
    bool loop = false;
    bool is_static = false;
    bool has_span_list = false;   // read from a description: its spans, even none, decide the shortcut
    std::string link;   // a screen variable added at each evaluation; empty for none
    std::variant<std::monostate, VectorSpline, ScalarSpline> spline;   // for the spline kinds
    TrackKeys keys;                                                    // for key lists
    TrackLerp lerp = nullptr;   // null for event-only and constant tracks
    TrackAdd add = nullptr;
    std::optional<double> length;
    std::optional<double> loop_time;   // set for looping tracks
    std::vector<StaticSpan> static_spans;
    TrackValue self_value;   // run time: the last value computed

    const VectorSpline* vector_spline() const { return std::get_if<VectorSpline>(&spline); }
    const ScalarSpline* scalar_spline() const { return std::get_if<ScalarSpline>(&spline); }
};

// A small sorted set of track names (the tracks a sprite animates: a handful at most). Up to
// four live in the set itself, so a sprite's load takes no allocation for them; more move to a
// vector, where they stay.
class TrackNames {
public:
    TrackNames() = default;
    TrackNames(std::initializer_list<std::string_view> names) {
        for (std::string_view name : names) insert(name);
    }
    // True when the name was not held yet.
    bool insert(std::string_view name) {
        const std::string* at = std::lower_bound(names_.begin(), names_.end(), name);
        if (at != names_.end() && *at == name) return false;
        names_.emplace(at, name);
        return true;
    }
    std::size_t erase(std::string_view name) {
        const std::string* at = std::lower_bound(names_.begin(), names_.end(), name);
        if (at == names_.end() || *at != name) return 0;
        names_.erase(at);
        return 1;
    }
    bool contains(std::string_view name) const { return std::binary_search(names_.begin(), names_.end(), name); }
    std::size_t count(std::string_view name) const { return contains(name) ? 1 : 0; }
    bool empty() const { return names_.empty(); }
    std::size_t size() const { return names_.size(); }
    const std::string* begin() const { return names_.begin(); }
    const std::string* end() const { return names_.end(); }
    bool operator==(const TrackNames&) const = default;

private:
    InlineVector<std::string, 4> names_;   // in name order
};

struct WayPoint {
    script::Vec position;
    script::Vec scale;
    double speed = 0;
    double time = 0;   // seconds from the way's start at which the traveller reaches it
};

struct Way {
    std::string name;
    bool loop = false;
    double look_time_offset = 0.01;
    std::optional<double> const_angle;
    std::vector<WayPoint> points;
    double time = 0;   // total duration; a looping way's includes the closing segment
};

// --- loaders ---
// Errors stop the load: they raise Error (ScriptError for an Event snippet that does not compile,
// with the compiler's message). Values follow the description notation: numbers are decimal
// text, flags are true only for "true".

// LoadAnimationTrackKey: a `Key` element of the track `track_name`. Errors: "No var '%s'" when
// `Time` names no variable, "key.time < 0", "Var '%s' is not a number", "Attribute 'Time' not found in
// 'Key' of track '%s'" (and 'Value'), and StringToVec's message for a bad `Value`.
Key LoadAnimationTrackKey(const platform::Node& node, const std::string& track_name, TrackLoadContext& context);

// LoadAnimationTrack: a `Track` element. The spans it finds are appended to `static_spans`, which
// the caller passes fresh and stores in the track. Errors: those of its keys, and
// "Attribute 'Name' not found in 'Track'", "Track '%s' has no keys" (a key list without keys), "Track '%s' takes
// numbers" (a vector key on an "alpha" or "angle" track), "Track '%s' takes no events" (an event
// key on a spline track), "Track '%s': Offset '%s' is not a number".
Track LoadAnimationTrack(const platform::Node& node, double default_offset, TrackLoadContext& context,
                         std::vector<StaticSpan>& static_spans);
// The same, built in `track`, which must be as a new Track is (so a caller builds it where it is
// kept); `static_spans` may be its own list.
void LoadAnimationTrackInto(Track& track, const platform::Node& node, double default_offset,
                            TrackLoadContext& context, std::vector<StaticSpan>& static_spans);

// UpdateAnimationTrack: sets `length` and `loop_time` from the keys; call it again after adding a
// key. The last key is the one with the largest time (the first of them on a tie); a looping
// spline without keys stops looping with `loop_time` 0.
void UpdateAnimationTrack(Track& track);

// GetTrackDuration: the largest key time; -1 for a key list without keys.
double GetTrackDuration(const Track& track);

// GetSpriteLoopDuration without the sprite record: the longest duration of `tracks`, or the time
// the frames take (frames_count / fps, doubled for the "mirror" repeat mode) when longer.
double GetSpriteLoopDuration(const std::vector<Track>& tracks, int frames_count, double fps, bool mirror);

// Constant tracks: one key at time 0, offset 0, no loop, no link.
// Vector key read from `str` (StringToVec), marked static.
Track CreateVecTrackFromString(const std::string& track_name, const std::string& str);
// Number key read from `str`, not marked static. Throws Error
// "CreateScalarTrackFromString - '%s' is not a number".
Track CreateScalarTrackFromString(const std::string& track_name, const std::string& str);
// The layout tracks of sprites and text lines: one key of `value` (a number or a vector).
Track CreateConstantTrack(const std::string& track_name, const TrackValue& value, bool is_static = false);

// LoadWay: a new `Way` record, null when it has fewer than two points (it is not stored). Errors:
// "Way '%s' has 0 speed", "Attribute 'Name' not found in 'Way'", "Attribute 'Position' not found
// in point %d of way '%s'" (points counted from 0; 'Speed' when neither the point nor the way
// gives one), "Way '%s': %s '%s' is not a number" (Speed, LookTimeOffset, ConstAngle), and
// StringToVec's message for a bad Position or Scale.
std::shared_ptr<Way> LoadWay(const platform::Node& node);

// PrecalcWayPoint: point2's time from point1's: the straight distance over point1's speed.
void PrecalcWayPoint(const Way& way, const WayPoint& point1, WayPoint& point2);

// Registers the element loader of "Way": a way with two points or more is stored in the screen's
// `ways` under its name (a later one of the same name replaces it); a shorter one is dropped.
void RegisterWayLoader(ElementLoaders& loaders);

}  // namespace vellory
