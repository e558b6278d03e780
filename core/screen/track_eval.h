// core/screen/track_eval.h: tracks and ways at run time: the value of a track at a time, its event keys
// firing as time passes, and the point, scale and heading of a way. Other half:
// core/screen/track_eval.cpp. Times are the object's own (its timer's time less its start time); they
// stay doubles throughout, so zero lengths and infinities behave as IEEE arithmetic says.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/screen/track_map.h"
#include "core/screen/tracks.h"
#include "script/value.h"

namespace vellory {

class Vars;

// --- tracks ---

// EvalTrackState: the value at `time` (a number or a vector), none for a null track or one
// without keys. A static track computes its own value once (kept in `self_value`, without the
// link); a linked variable is read from `vars` at every call and added. Throws Error
// "Track '%s' can't add var '%s' (%s)" when the variable is missing (or `vars` is null) or
// holds a value of another kind; a number added to "scale" counts as (v, v).
TrackValue EvalTrackState(Track* track, const Vars* vars, double time);

// EvalSpriteTrackState over the `tracks` of a sprite or camera record: the value of the track
// `track_name`, or `default_value` when there is no such track or it yields none. The result is
// a copy.
TrackValue EvalSpriteTrackState(std::map<std::string, Track>& tracks, const std::string& track_name,
                                double time, const Vars* vars, const TrackValue& default_value);
TrackValue EvalSpriteTrackState(TrackMap& tracks, const std::string& track_name, double time, const Vars* vars,
                                const TrackValue& default_value);

// ProcessTrackEvents: fires the keys that fall due at `time`, each at most once per call, and
// calls each fired key's function with (time less the offset, `events`, `record`): `events` is
// the game's event flags, `record` the sprite or camera handed to the keys. Nothing for a null
// track. Errors of the functions are not caught; a key counts as fired before its call.
void ProcessTrackEvents(Track* track, double time, const script::Value& events, const script::Value& record);

// ResetEvents: every key of `track` may fire again (the sprite activation's reset).
void ResetEvents(Track& track);

// EvalSpriteEvents: the activation's event pass. t = time - start_time, scaled by the
// "time_factor" track at t (0 when it yields none), then the "events" track is processed at t.
// No "time_offset" here.
void EvalSpriteEvents(TrackMap& tracks, double start_time, const Vars* vars, double time,
                      const script::Value& events, const script::Value& record);

// --- ways ---

struct WayPointState {
    double x = 0;
    double y = 0;
    double scale_x = 1;
    double scale_y = 1;
    bool operator==(const WayPointState&) const = default;
};

struct WayState : WayPointState {
    double angle = 0;   // degrees: 0 up (+y), -90 towards +x, 90 towards -x
    bool operator==(const WayState&) const = default;
};

// EvalWayPointForTime: the point of `way` at `time`; the neutral point (0, 0, scale 1, 1) for a
// null way. A way that does not loop holds its first point before 0 and its last from its end
// on; a looping way wraps any time, negative ones included, into one turn.
WayPointState EvalWayPointForTime(double time, const Way* way);

// EvalWayState: the point plus the heading: towards the point `look_time_offset` later, or at a
// finished way that does not loop, the heading of its final approach. Angle 0 for a null way.
WayState EvalWayState(double time, const Way* way);

// EvalAngleToPoint: `const_angle` when given, else the heading from (x1, y1) to (x2, y2) in
// degrees; 0 when the points coincide.
double EvalAngleToPoint(std::optional<double> const_angle, double x1, double y1, double x2, double y2);

}  // namespace vellory
