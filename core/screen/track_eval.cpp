// core/screen/track_eval.cpp: see core/screen/track_eval.h.
#include "core/screen/track_eval.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

#include "core/screen/screen.h"
#include "core/helpers/utilities.h"
#include "platform/error.h"

namespace vellory {

namespace {

using script::Vec;

// A number meets a vector component by component, as a vector of its value.
Vec AsVecLike(const TrackValue& value, int size) {
    // A vector passes through with its own size; `size` shapes only a number. A none value would
    // throw from std::get below, so Lerp rules it out first.
    if (const Vec* v = std::get_if<Vec>(&value)) return *v;
    Vec out;
    out.size = size;
    const double d = std::get<double>(value);
    for (int i = 0; i < size; ++i) out.v[static_cast<std::size_t>(i)] = d;
    return out;
}

// Chosen by the values themselves: a key list may mix number and vector keys, and the lerp
// chosen at load would read the wrong alternative.
TrackValue Lerp(double f, const TrackValue& a, const TrackValue& b) {
    // Without a value at either end there is nothing to blend, so the earlier key's value holds
    // for the whole span. An event key counts as none here, and if it is the earlier key the
    // result is none.
    if (std::holds_alternative<std::monostate>(a) || std::holds_alternative<std::monostate>(b)) return a;
    if (std::holds_alternative<double>(a) && std::holds_alternative<double>(b))
        return ScalarLerp(f, std::get<double>(a), std::get<double>(b));
    // At least one side is a vector by now, and its size shapes the number on the other side:
    // halfway from 2 to (4, 6), the 2 becomes (2, 2) and the result is (3, 4).
    const int size = std::holds_alternative<Vec>(a) ? std::get<Vec>(a).size : std::get<Vec>(b).size;
    return VectorLerp(f, AsVecLike(a, size), AsVecLike(b, size));
}

// An event key's function is no value, so such a key reads as none.
TrackValue KeyValue(const Key& key) {
    if (const double* d = std::get_if<double>(&key.value)) return *d;
    if (const Vec* v = std::get_if<Vec>(&key.value)) return *v;
    return std::monostate{};
}

// A looping time folded into one period; a period of 0 (or an infinite time) lands before the
// earliest key, which gives that key's value.
double Fold(double t, double period) {
    // The negated test turns away a NaN period as well as 0 and negative ones.
    if (!(period > 0)) return -std::numeric_limits<double>::infinity();
    // The end of a period folds onto its start: with a period of 2, time 2 gives 0 and time 5
    // gives 1. OwnValue has already raised negative times to 0, so the remainder is not negative.
    return std::fmod(t, period);
}

template <typename T>
TrackValue SplineValue(const LinearSpline<T>& spline, const Track& track, double t) {
    // The spline's own repeat flag decides here, not `track.loop`; the loader sets the two
    // together. Without a loop time, the spline's latest key time serves as the period.
    if (spline.repeats()) t = Fold(t, track.loop_time.value_or(spline.MaxTime()));
    const auto& keys = spline.keys();
    const auto range = FindKeyRange(keys, t);
    if (!range) return std::monostate{};
    const auto& k1 = keys[range->first];
    const auto& k2 = keys[range->second];
    // A range of a single key has no span to cross, and the quotient below would divide by zero.
    if (range->first == range->second) return TrackValue(k1.value);
    return Lerp((t - k1.time) / (k2.time - k1.time), TrackValue(k1.value), TrackValue(k2.value));
}

TrackValue OwnValue(const Track& track, double time) {
    double t = time - track.offset;
    // Before its offset a track shows its value at time 0: with offset 2, time 1.5 gives -0.5,
    // read as 0. ProcessTrackEvents differs here and fires nothing for such a time.
    if (t < 0) t = 0;
    // A spline, when held, takes precedence over `keys`. Tracks from CreateConstantTrack hold no
    // spline whatever their name, so they are read from the key list below.
    if (const VectorSpline* s = track.vector_spline()) return SplineValue(*s, track, t);
    if (const ScalarSpline* s = track.scalar_spline()) return SplineValue(*s, track, t);
    // A looping key list without a loop time gets period 0, which Fold sends before the earliest
    // key.
    if (track.loop) t = Fold(t, track.loop_time.value_or(0));
    const auto range = FindKeyRange(track.keys, t);
    if (!range) return std::monostate{};
    const Key& k1 = track.keys[range->first];
    const Key& k2 = track.keys[range->second];
    if (range->first == range->second) return KeyValue(k1);
    return Lerp((t - k1.time) / (k2.time - k1.time), KeyValue(k1), KeyValue(k2));
}

TrackValue AddLink(const Track& track, const TrackValue& own, const Vars* vars) {
    // Null `vars` gives a none value, which matches no branch below and ends in the same failure
    // as a missing variable.
    const script::Value var = vars ? vars->Get(track.link) : script::Value();
    if (const double* d = std::get_if<double>(&own)) {
        if (var.IsNumber()) return ScalarAdd(*d, var.AsNumber());
    } else if (const Vec* v = std::get_if<Vec>(&own)) {
        if (var.kind() == script::Value::Kind::Vector) return VectorAdd(*v, var.AsVec());
        // A plain number widens to both axes only for "scale": (1, 1) plus 0.5 gives (1.5, 1.5).
        // The same number linked to a "position" track fails.
        if (var.IsNumber() && track.name == "scale") {
            const double n = var.AsNumber();
            return VectorAdd(*v, Vec{{n, n, 0, 0}, 2});
        }
    }
    Fail("Track '%s' can't add var '%s' (%s)", track.name.c_str(), track.link.c_str(), var.KindName());
}

}  // namespace

TrackValue EvalTrackState(Track* track, const Vars* vars, double time) {
    if (!track) return std::monostate{};
    TrackValue own;
    // A none in `self_value` means not computed yet, so a static track that yields none is worked
    // out again at the next call.
    if (track->is_static && !std::holds_alternative<std::monostate>(track->self_value)) {
        own = track->self_value;
    } else {
        own = OwnValue(*track, time);
        if (track->is_static) track->self_value = own;
    }
    // A track without a value of its own returns before the link is read, so a bad link cannot
    // fail it. The cached value never includes the link, which may change between calls.
    if (std::holds_alternative<std::monostate>(own) || track->link.empty()) return own;
    return AddLink(*track, own, vars);
}

namespace {

// Over a camera's std::map or a sprite's TrackMap.
template <typename Tracks>
TrackValue NamedTrackState(Tracks& tracks, const std::string& track_name, double time, const Vars* vars,
                           const TrackValue& default_value) {
    auto it = tracks.find(track_name);
    if (it == tracks.end()) return default_value;
    TrackValue value = EvalTrackState(&it->second, vars, time);
    // A track that exists but yields none is treated like an absent one.
    if (std::holds_alternative<std::monostate>(value)) return default_value;
    return value;
}

}  // namespace

TrackValue EvalSpriteTrackState(std::map<std::string, Track>& tracks, const std::string& track_name,
                                double time, const Vars* vars, const TrackValue& default_value) {
    return NamedTrackState(tracks, track_name, time, vars, default_value);
}

TrackValue EvalSpriteTrackState(TrackMap& tracks, const std::string& track_name, double time, const Vars* vars,
                                const TrackValue& default_value) {
    return NamedTrackState(tracks, track_name, time, vars, default_value);
}

void ProcessTrackEvents(Track* track, double time, const script::Value& events, const script::Value& record) {
    if (!track) return;
    const double t = time - track->offset;
    if (t < 0) return;
    // The length is the period between firings of a looping track's keys; unset, it counts as 0.
    const double length = track->length.value_or(0);
    // By index: a key's function may add keys to its own track.
    for (std::size_t i = 0; i < track->keys.size(); ++i) {
        Key& key = track->keys[i];
        // A key is due when more periods have begun since its time than it has fired. With length
        // 2 and a key at 0.5, time 0.5 gives floor(0) >= 0 and fires; the next firing waits for
        // 2.5, where floor(1) >= 1. If time jumps over several periods, each later call makes up
        // one firing.
        const double count = key.call_count;
        // Kept in doubles: with a length of 0 the quotient is +inf past the key and NaN at it.
        if (!(std::floor((t - key.time) / length) >= count)) continue;
        // Without a loop the first firing is the last until ResetEvents clears the count.
        if (!track->loop && count >= 1) continue;
        // Counted before the call, so a function that throws, or that processes the same track
        // again, does not find this key still due for the same period.
        ++key.call_count;
        const auto* fn = key.event_function();
        if (!fn || !*fn || (*fn)->Empty()) continue;
        // The function may grow `keys`, which moves its elements and leaves `key` dangling. This
        // copy keeps the snippet alive through the call, and `key` is not used afterwards.
        const std::shared_ptr<const script::Snippet> keep = *fn;
        keep->Call({script::Value(t), events, record});
    }
}

void ResetEvents(Track& track) {
    for (Key& key : track.keys) key.call_count = 0;
}

void EvalSpriteEvents(TrackMap& tracks, double start_time, const Vars* vars, double time,
                      const script::Value& events, const script::Value& record) {
    double t = time - start_time;
    if (auto it = tracks.find("time_factor"); it != tracks.end()) {
        // The factor is read at the unscaled time: a factor of 2 found at 1.5 makes t 3. A vector
        // factor counts as 0, as none does, while having no such track leaves t unchanged.
        const TrackValue factor = EvalTrackState(&it->second, vars, t);
        const double* d = std::get_if<double>(&factor);
        t *= d ? *d : 0.0;
    }
    // The track stays where it is while its keys add and drop the sprite's other tracks.
    if (auto it = tracks.find("events"); it != tracks.end()) ProcessTrackEvents(&it->second, t, events, record);
}

// --- ways ---

namespace {

WayPointState PointState(const WayPoint& p) {
    return {p.position.v[0], p.position.v[1], p.scale.v[0], p.scale.v[1]};
}

}  // namespace

WayPointState EvalWayPointForTime(double time, const Way* way) {
    if (!way || way->points.empty()) return {};
    const auto& points = way->points;
    double t = time;
    if (!way->loop) {
        if (t >= way->time) return PointState(points.back());
        if (t < 0) return PointState(points.front());
    } else if (way->time > 0 && std::isfinite(t)) {
        // A negative time (a restarted sprite on a running way) wraps the same way round.
        t = t - std::floor(t / way->time) * way->time;
        // Rounding can bring a tiny negative time up to exactly one full turn; it belongs at the
        // start, as the range is half open.
        if (t >= way->time) t = 0;
    } else {
        // A looping way of no length, or a time that is not finite, has no place to wrap to.
        return PointState(points.front());
    }
    const WayPoint* start = nullptr;
    const WayPoint* end = nullptr;
    double segment_time = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        // The strict comparison puts a time equal to a point's into the segment that leaves it,
        // and skips segments of zero length: with points at 0, 1, 1 and 3, time 1 runs from the
        // third to the fourth.
        if (points[i].time > t) {
            start = &points[i - 1];
            end = &points[i];
            segment_time = end->time - start->time;
            break;
        }
    }
    // No later point on a looping way means the closing segment, from the last point back to the
    // first. Its length comes from the way's time, because the first point's own time is 0: with
    // the last point at 3 and a way time of 4, t = 3.5 is halfway.
    if (!end) {
        if (!way->loop) return PointState(points.back());
        start = &points.back();
        end = &points.front();
        segment_time = way->time - start->time;
    }
    // A segment of no duration stays at its start point and avoids a division by zero.
    const double f = segment_time != 0 ? (t - start->time) / segment_time : 0.0;
    const WayPointState a = PointState(*start);
    const WayPointState b = PointState(*end);
    return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.scale_x + (b.scale_x - a.scale_x) * f,
            a.scale_y + (b.scale_y - a.scale_y) * f};
}

WayState EvalWayState(double time, const Way* way) {
    WayState state;
    static_cast<WayPointState&>(state) = EvalWayPointForTime(time, way);
    if (!way) return state;
    WayPointState from, to;
    // At the end, looking ahead would find the same last point and give angle 0. The look goes
    // back from the end instead: way time 5 and offset 0.1 give the heading from the point at 4.9
    // to the last one.
    if (!way->loop && time >= way->time) {
        from = EvalWayPointForTime(way->time - way->look_time_offset, way);
        to = state;
    } else {
        from = state;
        to = EvalWayPointForTime(time + way->look_time_offset, way);
    }
    state.angle = EvalAngleToPoint(way->const_angle, from.x, from.y, to.x, to.y);
    return state;
}

double EvalAngleToPoint(std::optional<double> const_angle, double x1, double y1, double x2, double y2) {
    if (const_angle) return *const_angle;
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    const double d = std::sqrt(dx * dx + dy * dy);
    if (d == 0) return 0;
    // The angle is measured from +y. The clamp matters because rounding can push dy / d just past
    // 1, where acos gives NaN.
    const double a = std::acos(std::clamp(dy / d, -1.0, 1.0)) * 180.0 / std::numbers::pi;
    // acos alone cannot tell left from right, so the sign of dx does: from (0, 0) to (1, 0) gives
    // -90. Straight down has dx 0 and gives 180, not -180.
    return dx / d > 0 ? -a : a;
}

}  // namespace vellory
