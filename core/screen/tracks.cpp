// core/screen/tracks.cpp: track, key and way loaders (core/screen/tracks.h).
#include "core/screen/tracks.h"

#include <algorithm>
#include <cmath>

#include "core/screen/screen.h"
#include "core/screen/element_attributes.h"
#include "core/helpers/utilities.h"
#include "platform/error.h"

namespace vellory {
namespace {

using script::Vec;

// Numbers of the description notation; none for anything else.
std::optional<double> ReadNumber(std::string_view text) { return ParseNumberAsReal(text); }

// A key time written as a number: only digits, signs and decimal points.
bool LooksNumeric(std::string_view text) {
    // Empty text would otherwise pass the loop unchallenged.
    if (text.empty()) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
    // Only the characters are checked, so text such as "1-2" passes; whether it is a number is
    // left to ReadNumber.
    return true;
}

// A key time that is no plain decimal: another number, or the name of a screen variable.
[[gnu::noinline]] double ReadOtherKeyTime(std::string_view text, TrackLoadContext& context) {
    // Text that passes the shape check but does not parse goes on to the variable lookup, and text
    // with any letter in it goes straight there.
    if (LooksNumeric(text))
        if (std::optional<double> number = ReadNumber(text)) return *number;
    const TrackLoadContext::VarNumber var = context.FindVarNumber(text);
    using Status = TrackLoadContext::VarNumber::Status;
    // The precision argument bounds the print, as a string_view need not end in a zero byte.
    if (var.status == Status::Missing) Fail("No var '%.*s'", int(text.size()), text.data());
    if (var.status == Status::NotNumber) Fail("Var '%.*s' is not a number", int(text.size()), text.data());
    // The variable is read once, at load: the key keeps this number even if the variable changes
    // later. A negative one is turned away by ReadKey.
    return var.value;
}

double ReadKeyTime(std::string_view text, TrackLoadContext& context) {
    // The plain decimal is tried first, so the variables are searched only for text it does not
    // accept.
    if (double plain; detail::ReadPlainDecimal(text, plain)) return plain;
    return ReadOtherKeyTime(text, context);
}

// tonumber's reading of a variable's value; `Missing` for none.
TrackLoadContext::VarNumber VarNumberOf(const script::Value& value) {
    using Status = TrackLoadContext::VarNumber::Status;
    if (value.IsNone()) return {Status::Missing, 0};
    if (value.IsNumber()) return {Status::Number, value.AsNumber()};
    // A value of another kind may still read as a number, such as a string holding one. Only when
    // that conversion gives no number is the variable reported as not a number.
    const script::Value number = ToNumber(value);
    if (!number.IsNumber()) return {Status::NotNumber, 0};
    return {Status::Number, number.AsNumber()};
}

double Distance(const Vec& a, const Vec& b) {
    // The larger size counts, so the shorter vector's unused components take part and are expected
    // to be 0. From (0, 0) to (3, 4) the distance is 5.
    const int n = std::max(a.size, b.size);
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += (b.v[i] - a.v[i]) * (b.v[i] - a.v[i]);
    return std::sqrt(sum);
}

double WayNumber(const char* attribute, const std::string& way_name, const std::string& text) {
    std::optional<double> number = ReadNumber(text);
    // The whole load fails on a bad number; it does not fall back to a default. The attribute's
    // name is passed in so that one message serves speed, look time and angle.
    if (!number) Fail("Way '%s': %s '%s' is not a number", way_name.c_str(), attribute, text.c_str());
    return *number;
}

}  // namespace

// --- the context of a part load ---

script::Engine& PartTrackContext::engine() { return load_.context.engine; }

TrackLoadContext::VarNumber TrackLoadContext::FindVarNumber(std::string_view name) {
    // The general route for contexts that supply only FindVarValue. The optional separates a
    // missing variable from one that is there but holds none, and the two lead to different
    // messages in ReadOtherKeyTime.
    const std::optional<script::Value> var = FindVarValue(std::string(name));
    if (!var) return {VarNumber::Status::Missing, 0};
    // A context may hand out a none value: it is there, and no number.
    if (var->IsNone()) return {VarNumber::Status::NotNumber, 0};
    return VarNumberOf(*var);
}

std::optional<script::Value> PartTrackContext::FindVarValue(const std::string& name) {
    // A declared variable hides the general lookup even when it holds none: the answer is then
    // nothing, and Get is not tried.
    if (const script::Value* declared = load_.screen.vars.FindDeclared(name))
        return declared->IsNone() ? std::nullopt : std::optional<script::Value>(*declared);
    script::Value value = load_.screen.vars.Get(name);   // one lookup: a Lua table holds no nil
    if (value.IsNone()) return std::nullopt;
    return value;
}

TrackLoadContext::VarNumber PartTrackContext::FindVarNumber(std::string_view name) {
    // Gives the same answers as going through FindVarValue, a declared none being Missing, but
    // copies no value for a declared variable and builds a string only when the name is not
    // declared.
    if (const script::Value* declared = load_.screen.vars.FindDeclared(name)) return VarNumberOf(*declared);
    return VarNumberOf(load_.screen.vars.Get(std::string(name)));
}

TimerPtr PartTrackContext::FindTimer(const std::string& name) { return load_.screen.FindTimer(name); }

const Way* PartTrackContext::FindWay(const std::string& name) { return load_.screen.ways.Find(name); }

std::string PartTrackContext::Origin() const { return load_.origin; }

// --- values ---

double ScalarLerp(double t, double start_value, double end_value) {
    // `t` is not clamped, so a value outside 0 to 1 extrapolates; the evaluator passes the
    // fraction of the span between two keys. From 10 to 20, t = 0.25 gives 12.5.
    return start_value + t * (end_value - start_value);
}

Vec VectorLerp(double t, const Vec& start_value, const Vec& end_value) {
    Vec result;
    // The result takes the larger size, and the shorter vector's remaining components are read
    // from its array as they stand.
    result.size = std::max(start_value.size, end_value.size);
    for (int i = 0; i < result.size; ++i) result.v[i] = ScalarLerp(t, start_value.v[i], end_value.v[i]);
    return result;
}

double ScalarAdd(double a, double b) { return a + b; }

Vec VectorAdd(const Vec& a, const Vec& b) {
    // The left side sets the size, so the order of the arguments matters: (1, 2) + (3, 4, 5) gives
    // (4, 6), while a component missing on the right adds 0.
    Vec result = a;
    for (int i = 0; i < a.size; ++i) result.v[i] = a.v[i] + (i < b.size ? b.v[i] : 0.0);
    return result;
}

TrackValue ScalarLerpValue(double t, const TrackValue& start_value, const TrackValue& end_value) {
    // std::get throws std::bad_variant_access unless both values are numbers, so this fits only a
    // track whose keys are all numbers. The evaluator's Lerp accepts mixed keys instead.
    return ScalarLerp(t, std::get<double>(start_value), std::get<double>(end_value));
}
TrackValue VectorLerpValue(double t, const TrackValue& start_value, const TrackValue& end_value) {
    // Both sides must already be vectors; unlike the evaluator's Lerp, nothing widens a number
    // here.
    return VectorLerp(t, std::get<Vec>(start_value), std::get<Vec>(end_value));
}
TrackValue ScalarAddValue(const TrackValue& a, const TrackValue& b) {
    // Has the same precondition as ScalarLerpValue: both values are numbers, or std::get throws.
    return ScalarAdd(std::get<double>(a), std::get<double>(b));
}
TrackValue VectorAddValue(const TrackValue& a, const TrackValue& b) {
    // Both must be vectors, and the sum keeps the size of `a`, as VectorAdd does.
    return VectorAdd(std::get<Vec>(a), std::get<Vec>(b));
}

// --- records ---

const char* KeyTypeName(KeyType type) {
    switch (type) {
        case KeyType::Scalar: return "scalar";
        case KeyType::Vec: return "vec";
        case KeyType::Event: return "event";
    }
    // Reached only by a value outside the enumerators, which is then named like a number key.
    return "scalar";
}

TrackKind TrackKindForName(const std::string& name) {
    // By length first: every track of every sprite asks.
    const std::string_view n(name);
    // The match is exact and case counts. A name not listed gets a key list, which is how "events"
    // and "time_factor" come to hold their keys in `keys` and not in a spline. A name added here
    // must go under the case for its length.
    switch (n.size()) {
        case 4: return n == "size" ? TrackKind::VectorSpline : TrackKind::KeyList;
        case 5:
            if (n == "scale") return TrackKind::VectorSpline;
            return n == "alpha" || n == "angle" ? TrackKind::ScalarSpline : TrackKind::KeyList;
        case 6: return n == "offset" ? TrackKind::VectorSpline : TrackKind::KeyList;
        case 8: return n == "position" ? TrackKind::VectorSpline : TrackKind::KeyList;
        default: return TrackKind::KeyList;
    }
}

// --- loaders ---

namespace {

// The enumerators stand in the order of the names in the table below. Keep the two in step, since
// attributes are asked for by enumerator.
enum class KeyAttribute { Time, Event, Value };
constexpr detail::AttributeNames<3> kKeyAttributes({"Time", "Event", "Value"});

// Follows the order of kTrackAttributes, as KeyAttribute does that of its own table.
enum class TrackAttribute { Name, Offset, Loop, Link };
constexpr detail::AttributeNames<4> kTrackAttributes({"Name", "Offset", "Loop", "Link"});

// What a Key element gives, read without building a Key: a spline takes its time and value.
// Only the members of its type are set (a track reads each key's, thousands a load).
struct KeyRead {
    double time;
    // Tells which of the members below may be read. LoadAnimationTrackInto declares its KeyRead
    // without an initialiser, so a number left unset holds no usable value.
    KeyType type;
    double scalar;                 // a number key's
    Vec vec;                       // a vector key's
    // A view of the node's own text, not a copy: the node must outlive the KeyRead.
    // CompileKeyEvent makes the string that the snippet is built from.
    std::string_view event;        // an event key's Event text
    std::string_view value_text;   // "" when absent; the track compares it with its neighbour's for spans
};

// The rare paths of a key, out of line: the per-key code stays small, as every sprite runs it.
[[noreturn, gnu::cold, gnu::noinline]] void FailKeyAttribute(const char* attribute, const std::string& track_name) {
    Fail("Attribute '%s' not found in 'Key' of track '%s'", attribute, track_name.c_str());
}

[[noreturn, gnu::cold, gnu::noinline]] void FailNegativeKeyTime() { Fail("key.time < 0"); }

// A value that is no plain number and no vector of plain numbers: the general readers.
[[gnu::noinline]] void ReadOtherKeyValue(std::string_view value, KeyRead& key) {
    // One ';' anywhere is enough to treat the text as a vector, so a malformed one is reported by
    // StringToVec and not as a bad number.
    if (std::find(value.begin(), value.end(), ';') != value.end()) {
        key.type = KeyType::Vec;
        key.vec = StringToVec(value);
    } else if (std::optional<double> number = ReadNumber(value)) {
        // The type needs no change, as ReadKey set it to Scalar before coming here.
        key.scalar = *number;
    } else {
        StringToVec(value);   // raises its message naming the text
    }
}

// The texts of a Key's attributes.
struct KeyTexts {
    std::string_view time, event, value;
    // The flags separate an absent attribute from an empty one, since both give an empty view.
    // Value="" is not reported as missing but goes on to the value readers.
    bool has_time, has_event, has_value;
};

[[gnu::noinline]] KeyTexts ReadAnyKeyTexts(const platform::Node& node) {
    const detail::AttributeValues<3> attributes(node, kKeyAttributes);
    return {attributes.View(KeyAttribute::Time),  attributes.View(KeyAttribute::Event),
            attributes.View(KeyAttribute::Value), attributes.Has(KeyAttribute::Time),
            attributes.Has(KeyAttribute::Event),  attributes.Has(KeyAttribute::Value)};
}

// "Time" then "Value" and nothing else, as descriptions write nearly every key, is told at a
// glance; any other list takes the one-pass reader.
KeyTexts ReadKeyTexts(const platform::Node& node) {
    const auto& attributes = node.Attributes();
    // The order counts as well as the names: "Value" before "Time" takes the general reader and
    // gives the same texts.
    if (attributes.size() == 2 && attributes[0].first == "Time" && attributes[1].first == "Value")
        return {attributes[0].second, {}, attributes[1].second, true, false, true};
    return ReadAnyKeyTexts(node);
}

void ReadKey(const platform::Node& node, const std::string& track_name, TrackLoadContext& context, KeyRead& key) {
    const KeyTexts texts = ReadKeyTexts(node);
    // Scalar is the starting type, and the branches below change it only once they have read
    // something else.
    key.type = KeyType::Scalar;
    // Set before the event branch returns, because the track loader compares this text between
    // neighbours for every type of key.
    key.value_text = texts.value;
    if (!texts.has_time) FailKeyAttribute("Time", track_name);
    key.time = ReadKeyTime(texts.time, context);
    // Checked after parsing, so a negative time taken from a screen variable fails too.
    if (key.time < 0) FailNegativeKeyTime();

    // An event wins over a Value and makes the Value optional. An empty Event counts as none, and
    // the key then needs a Value like any other.
    if (texts.has_event && !texts.event.empty()) {
        key.type = KeyType::Event;
        key.event = texts.event;
        return;
    }
    if (!texts.has_value) FailKeyAttribute("Value", track_name);
    // A plain number, or plain numbers between single ';': read here in one pass.
    const char* p = texts.value.data();
    const char* const end = p + texts.value.size();
    double first;
    // The reader moves `p` past the number it took, so `p == end` means the whole text was one
    // number. For "1;2" it stops at the ';' with `first` = 1, and the vector reader goes on from
    // there.
    if (detail::ReadPlainDecimalPrefix(p, end, first)) {
        if (p == end) {
            key.scalar = first;
            return;
        }
        if (detail::ReadPlainVectorRest(p, end, first, key.vec)) {
            key.type = KeyType::Vec;
            return;
        }
    }
    // Text that starts with a number but goes on otherwise also ends up here. The type is still
    // Scalar, as Vec is set only after a complete vector was read.
    ReadOtherKeyValue(texts.value, key);
}

KeyRead ReadKey(const platform::Node& node, const std::string& track_name, TrackLoadContext& context) {
    // Zeroed, unlike the KeyRead in the track's loop, so members that do not belong to the key's
    // type hold 0 or are empty.
    KeyRead key{};
    ReadKey(node, track_name, context, key);
    return key;
}

std::shared_ptr<const script::Snippet> CompileKeyEvent(std::string_view event, const std::string& track_name,
                                                       TrackLoadContext& context) {
    // Lua shows a chunk name that starts with "=" as it stands, so an error in the key's code
    // names the origin and the track.
    std::string chunk = "=";
    chunk.append(context.Origin()).append(" <Track '").append(track_name).append("' Key Event>");
    // The three parameter names match, in order, the arguments ProcessTrackEvents passes: the time
    // less the offset, the event flags and the record.
    return std::make_shared<const script::Snippet>(
        script::Snippet::Compile(context.engine(), std::string(event), chunk, {"time", "event", "sprite"}));
}

Key MakeKey(const KeyRead& read, std::shared_ptr<const script::Snippet> event) {
    Key key;
    key.time = read.time;
    key.type = read.type;
    // `type` and the alternative held in `value` must agree. `event` is used only for an event
    // key, and callers pass null for the others.
    switch (read.type) {
        case KeyType::Scalar: key.value = read.scalar; break;
        case KeyType::Vec: key.value = read.vec; break;
        case KeyType::Event: key.value = std::move(event); break;
    }
    return key;
}

// A key list's key, its event compiled.
[[gnu::noinline]] void AddListKey(Track& track, const KeyRead& key, TrackLoadContext& context) {
    track.keys.push_back(
        MakeKey(key, key.type == KeyType::Event ? CompileKeyEvent(key.event, track.name, context) : nullptr));
}

// An event on a spline track: a snippet that does not compile is the error to report, else the track's.
[[noreturn, gnu::cold, gnu::noinline]] void FailSplineEvent(const KeyRead& key, const std::string& track_name,
                                                            TrackLoadContext& context) {
    CompileKeyEvent(key.event, track_name, context);
    Fail("Track '%s' takes no events", track_name.c_str());
}

[[noreturn, gnu::cold, gnu::noinline]] void FailTrackTakesNumbers(const std::string& track_name) {
    Fail("Track '%s' takes numbers", track_name.c_str());
}

[[gnu::noinline]] void AddStaticSpan(std::vector<StaticSpan>& spans, const StaticSpan& span) {
    // The list is shared by the tracks loaded into it, so two tracks that both stand still from 0
    // to 1 leave one entry. The search is linear and keeps the order of first appearance.
    if (std::find(spans.begin(), spans.end(), span) == spans.end()) spans.push_back(span);
}

// A spline's growth past its inline keys is rare code, kept out of the loop that adds keys.
[[gnu::noinline]] void AddVectorKey(VectorSpline& spline, double time, const Vec& value) { spline.AddKey(time, value); }
[[gnu::noinline]] void AddScalarKey(ScalarSpline& spline, double time, double value) { spline.AddKey(time, value); }

// Name, offset, loop and link, and the kind the name chooses.
void ReadTrackAttributes(Track& track, const platform::Node& node, double default_offset) {
    const detail::AttributeValues<4> attributes(node, kTrackAttributes);
    const std::string_view* name = attributes.Get(TrackAttribute::Name);
    // The name comes first because the Offset message uses it.
    if (!name) Fail("Attribute 'Name' not found in 'Track'");
    track.name = *name;
    if (const std::string_view* offset = attributes.Get(TrackAttribute::Offset)) {
        std::optional<double> number = ReadNumber(*offset);
        // The default offset covers only an absent attribute; an Offset that does not parse fails
        // the load.
        if (!number)
            Fail("Track '%s': Offset '%.*s' is not a number", track.name.c_str(), int(offset->size()), offset->data());
        track.offset = *number;
    } else {
        track.offset = default_offset;
    }
    // Only the exact text "true" loops; "True" or "1" does not.
    track.loop = attributes.View(TrackAttribute::Loop) == "true";
    if (const std::string_view* link = attributes.Get(TrackAttribute::Link)) track.link = *link;
    // Must follow the name, which alone decides between a spline and a key list.
    // LoadAnimationTrackInto picks the storage from this kind.
    track.kind = TrackKindForName(track.name);
}

// `length` and `loop_time` of a spline track (UpdateAnimationTrack's rule). Inlined into the
// track's load: a call per track would fetch code of its own each time.
template <typename Spline>
[[gnu::always_inline]] inline void UpdateSplineTrack(Track& track, Spline& spline) {
    // The length is set for looping and other tracks alike; the loop time is set only for looping
    // ones.
    track.length = spline.MaxTime();
    if (!track.loop) return;
    if (spline.KeyCount() > 0) {
        track.loop_time = track.length;
    } else if (track.kind != TrackKind::KeyList) {
        // A looping spline without keys has nothing to repeat. The flag is cleared on both the
        // track and the spline, because SplineValue asks the spline and ProcessTrackEvents asks
        // the track.
        track.loop_time = 0.0;
        track.loop = false;
        spline.SetRepeat(false);
    }
}

}  // namespace

Key LoadAnimationTrackKey(const platform::Node& node, const std::string& track_name, TrackLoadContext& context) {
    // A lone key is kept as written: the widening of a number on "scale" to a vector belongs to
    // the whole-track loader and is not done here.
    const KeyRead read = ReadKey(node, track_name, context);
    return MakeKey(read, read.type == KeyType::Event ? CompileKeyEvent(read.event, track_name, context) : nullptr);
}

Track LoadAnimationTrack(const platform::Node& node, double default_offset, TrackLoadContext& context,
                         std::vector<StaticSpan>& static_spans) {
    Track track;
    LoadAnimationTrackInto(track, node, default_offset, context, static_spans);
    return track;
}

// `track` should be freshly made. List keys are appended to those already held, and `link`, `lerp`
// and `add` keep earlier values when this node does not set them.
void LoadAnimationTrackInto(Track& track, const platform::Node& node, double default_offset,
                            TrackLoadContext& context, std::vector<StaticSpan>& static_spans) {
    track.has_span_list = true;
    ReadTrackAttributes(track, node, default_offset);

    const bool is_scale = std::string_view(track.name) == "scale";
    // At most one of these two pointers is set; both null means a key list. They point into
    // `track.spline`, so the spline must not be replaced while they are in use.
    VectorSpline* vectors = nullptr;
    ScalarSpline* scalars = nullptr;
    if (track.kind == TrackKind::VectorSpline) {
        vectors = &track.spline.emplace<VectorSpline>();
        vectors->SetRepeat(track.loop);
        // The child count is an upper limit, as children other than "Key" are skipped.
        vectors->Reserve(node.Children().size());
    } else if (track.kind == TrackKind::ScalarSpline) {
        scalars = &track.spline.emplace<ScalarSpline>();
        scalars->SetRepeat(track.loop);
        scalars->Reserve(node.Children().size());
    }

    bool any_vector = false;
    bool any_number = false;
    bool has_previous = false;
    std::string_view previous_text;
    double previous_time = 0;
    for (const platform::NodePtr& child : node.Children()) {
        if (child->Name() != "Key") continue;
        KeyRead key;
        ReadKey(*child, track.name, context, key);
        // Refused before the key leaves any trace, and later branches can count on a spline track
        // having no event keys.
        if (key.type == KeyType::Event && track.kind != TrackKind::KeyList) FailSplineEvent(key, track.name, context);

        // Equal neighbouring texts mean the value stands still between the two keys: "1" at 0, "1"
        // at 2 and "3" at 5 give the span 0 to 2. Text is compared, not value, so "1" and "1.0"
        // give none. The times do not include the track's offset.
        if (has_previous && previous_text == key.value_text) AddStaticSpan(static_spans, {previous_time, key.time});
        has_previous = true;
        previous_text = key.value_text;
        previous_time = key.time;

        // Done before the flags and the spline see the key, so a "scale" track holds only vectors:
        // 1.5 becomes (1.5, 1.5). The span test above used the original text.
        if (key.type == KeyType::Scalar && is_scale) {
            key.type = KeyType::Vec;
            key.vec = Vec{{key.scalar, key.scalar, 0, 0}, 2};
        }
        // The flags gather over all keys, since the track's functions can be chosen only once the
        // last key is known.
        any_vector = any_vector || key.type == KeyType::Vec;
        any_number = any_number || key.type == KeyType::Scalar;

        if (vectors) {
            // A number on a vector track other than "scale" is no vector: StringToVec says so.
            AddVectorKey(*vectors, key.time, key.type == KeyType::Vec ? key.vec : StringToVec(key.value_text));
        } else if (scalars) {
            // Events were refused earlier, so whatever passes this test is a number and `scalar`
            // has been set.
            if (key.type == KeyType::Vec) FailTrackTakesNumbers(track.name);
            AddScalarKey(*scalars, key.time, key.scalar);
        } else {
            AddListKey(track, key, context);
        }
    }

    std::size_t key_count;
    if (vectors) {
        key_count = vectors->KeyCount();
        UpdateSplineTrack(track, *vectors);
    } else if (scalars) {
        key_count = scalars->KeyCount();
        UpdateSplineTrack(track, *scalars);
    } else {
        // An empty key list is an error, but a spline track without keys loads and later yields
        // none.
        if (track.keys.empty()) Fail("Track '%s' has no keys", track.name.c_str());
        key_count = track.keys.size();
        UpdateAnimationTrack(track);
    }
    // With fewer than two keys the value cannot change over time, so EvalTrackState may keep the
    // first one it computes. A track named "events" is never marked static, whatever its number of
    // keys.
    track.is_static = key_count < 2 && std::string_view(track.name) != "events";
    // One vector key is enough to choose the vector functions, even beside number keys. A track
    // with only event keys leaves both functions as they were.
    if (any_vector) {
        track.lerp = VectorLerpValue;
        track.add = VectorAddValue;
    } else if (any_number) {
        track.lerp = ScalarLerpValue;
        track.add = ScalarAddValue;
    }
}

void UpdateAnimationTrack(Track& track) {
    // A held spline decides, as in evaluation; `keys` is scanned only when there is none.
    if (VectorSpline* s = std::get_if<VectorSpline>(&track.spline)) return UpdateSplineTrack(track, *s);
    if (ScalarSpline* s = std::get_if<ScalarSpline>(&track.spline)) return UpdateSplineTrack(track, *s);
    const Key* last = nullptr;
    // The latest time is searched for, because the list need not be in time order: keys at 0, 2
    // and 0.5 give length 2.
    for (const Key& key : track.keys)
        if (!last || key.time > last->time) last = &key;
    // Without keys the length stays as it was and is not reset.
    if (last) track.length = last->time;
    if (!track.loop) return;
    if (last) {
        track.loop_time = last->time;
    } else if (track.kind != TrackKind::KeyList) {
        // A track of a spline kind that holds neither spline nor keys stops looping, while an
        // empty track of key list kind keeps its loop flag.
        track.loop_time = 0.0;
        track.loop = false;
    }
}

double GetTrackDuration(const Track& track) {
    if (const VectorSpline* s = track.vector_spline()) return s->MaxTime();
    if (const ScalarSpline* s = track.scalar_spline()) return s->MaxTime();
    // -1 marks a track without keys and stays below any real key time, so 0 can still mean a
    // single key at the start.
    if (track.keys.empty()) return -1;
    double largest = track.keys.front().time;
    for (const Key& key : track.keys) largest = std::max(largest, key.time);
    return largest;
}

double GetSpriteLoopDuration(const std::vector<Track>& tracks, int frames_count, double fps, bool mirror) {
    // Starting from 0 keeps the -1 of tracks without keys out of the result. Track offsets are not
    // added.
    double longest = 0;
    for (const Track& track : tracks) longest = std::max(longest, GetTrackDuration(track));
    if (fps > 0) {
        // 12 frames at 24 fps take 0.5, and mirrored, where they count twice, 1. The test on `fps`
        // above keeps out a division by zero, and frames then add nothing.
        const double frames_time = (frames_count / fps) * (mirror ? 2 : 1);
        longest = std::max(longest, frames_time);
    }
    return longest;
}

Track CreateConstantTrack(const std::string& track_name, const TrackValue& value, bool is_static) {
    Track track;
    track.name = track_name;
    track.is_static = is_static;
    Key key;
    if (const double* number = std::get_if<double>(&value)) {
        key.type = KeyType::Scalar;
        key.value = *number;
    } else if (const Vec* vec = std::get_if<Vec>(&value)) {
        key.type = KeyType::Vec;
        key.value = *vec;
    } else {
        // Only a number or a vector can be constant; a none value fails here and does not become a
        // key without a value.
        Fail("Constant track '%s' without a value", track_name.c_str());
    }
    // The value goes into `keys` even for a name that loads as a spline, and OwnValue then finds
    // it there because no spline is held.
    track.keys.push_back(std::move(key));
    return track;
}

Track CreateVecTrackFromString(const std::string& track_name, const std::string& str) {
    // Static, so the first evaluation stores the value in `self_value` and later ones do not look
    // at the key again.
    return CreateConstantTrack(track_name, StringToVec(str), true);
}

Track CreateScalarTrackFromString(const std::string& track_name, const std::string& str) {
    std::optional<double> number = ReadNumber(str);
    if (!number) Fail("CreateScalarTrackFromString - '%s' is not a number", str.c_str());
    // Not static, unlike the vector counterpart: each evaluation reads the key, so a key changed
    // later shows at once.
    return CreateConstantTrack(track_name, *number, false);
}

std::shared_ptr<Way> LoadWay(const platform::Node& node) {
    const platform::NodeText* name = node.Attribute("Name");
    if (!name) Fail("Attribute 'Name' not found in 'Way'");
    auto made = std::make_shared<Way>();
    Way& way = *made;
    way.name = *name;
    // The way's speed serves points that give none of their own. Without either, the load fails at
    // the first such point.
    std::optional<double> default_speed;
    if (const platform::NodeText* speed = node.Attribute("Speed")) default_speed = WayNumber("Speed", way.name, *speed);
    way.loop = node.AttributeView("Loop", "false") == "true";
    if (const platform::NodeText* look = node.Attribute("LookTimeOffset"))
        way.look_time_offset = WayNumber("LookTimeOffset", way.name, *look);
    const std::string angle = node.AttributeOr("ConstAngle", "");
    // An empty ConstAngle counts as absent, and the heading then follows the movement. Once set,
    // it overrides any heading that EvalAngleToPoint would work out.
    if (!angle.empty()) way.const_angle = WayNumber("ConstAngle", way.name, angle);

    // Counts only the Point children, from 0, and serves just the messages.
    int index = 0;
    for (const platform::NodePtr& child : node.Children()) {
        if (child->Name() != "Point") continue;
        WayPoint point;
        const platform::NodeText* position = child->Attribute("Position");
        if (!position) Fail("Attribute 'Position' not found in point %d of way '%s'", index, way.name.c_str());
        point.position = StringToVec(*position);
        point.scale = StringToVec(child->AttributeView("Scale", "1;1"));
        if (const platform::NodeText* speed = child->Attribute("Speed")) {
            point.speed = WayNumber("Speed", way.name, *speed);
        } else if (default_speed) {
            point.speed = *default_speed;
        } else {
            Fail("Attribute 'Speed' not found in point %d of way '%s'", index, way.name.c_str());
        }
        // A speed of 0 would divide by zero in PrecalcWayPoint. The test sits after both sources,
        // so a way speed of 0 matters only if a point falls back on it.
        if (point.speed == 0) Fail("Way '%s' has 0 speed", way.name.c_str());
        way.points.push_back(point);
        ++index;
    }
    // One point makes no segment, so there is no way to return; the caller must expect null.
    if (way.points.size() < 2) return nullptr;

    way.points.front().time = 0;
    // In order from the front, since each point's time builds on the one before it.
    for (std::size_t i = 1; i < way.points.size(); ++i) PrecalcWayPoint(way, way.points[i - 1], way.points[i]);
    // A way that does not loop ends at its last point, so the speed of that point times nothing.
    way.time = way.points.back().time;
    if (way.loop) {
        // The closing segment is timed like the others, but the first point keeps its time 0.
        WayPoint closing = way.points.front();
        // Works on a copy, so the first point stays at 0. With points (0, 0) and (3, 4) at speed
        // 5, the second has time 1 and the closing copy 2, which becomes the time of a full turn.
        PrecalcWayPoint(way, way.points.back(), closing);
        way.time = closing.time;
    }
    return made;
}

void PrecalcWayPoint(const Way& way, const WayPoint& point1, WayPoint& point2) {
    (void)way;
    // The speed of a point governs the segment that leaves it, and only position counts: a change
    // of scale takes no time. Two points in the same place get equal times, a segment that
    // EvalWayPointForTime steps over.
    point2.time = point1.time + Distance(point1.position, point2.position) / point1.speed;
}

void RegisterWayLoader(ElementLoaders& loaders) {
    loaders.Register("Way", [](PartLoad& load, const platform::NodePtr& element) {
        // A way with fewer than two points is dropped without an error, so a later lookup of its
        // name will not find this one.
        if (std::shared_ptr<Way> way = LoadWay(*element)) {
            const std::string name = way->name;   // `way` moves into the call
            // Adds to the same `ways` that PartTrackContext::FindWay searches, so the way can be
            // found by name from here on.
            load.screen.ways.Add(name, std::move(way));
        }
    });
}

}  // namespace vellory
