// core/screen/screen_eval.cpp: the per-update evaluation of a screen and of its sprites, groups and text
// lines. Contracts: core/screen/screen_eval.h.
#include "core/screen/screen_eval.h"

#include <cmath>
#include <string_view>
#include <utility>

#include "core/screen/cameras.h"
#include "core/screen/fsm_runtime.h"
#include "core/screen/game.h"
#include "core/screen/screen_control.h"
#include "core/screen/sprites.h"
#include "core/screen/text_lines.h"
#include "core/screen/track_eval.h"
#include "platform/log.h"

namespace vellory {
namespace {

// A missing timer reads as time 0, so a record without one is evaluated at minus its start time
// instead of failing.
double TimeOf(const TimerPtr& timer) { return timer ? timer->GetTime() : 0; }

// The fallback also covers a value of the wrong kind: a vector is not reduced to its first
// component.
double Number(const TrackValue& value, double fallback) {
    if (const double* d = std::get_if<double>(&value)) return *d;
    return fallback;
}

// A number s counts as (s, s).
platform::Vec2 Pair(const TrackValue& value, platform::Vec2 fallback) {
    if (const script::Vec* v = std::get_if<script::Vec>(&value)) return {v->v[0], v->v[1]};
    if (const double* d = std::get_if<double>(&value)) return {*d, *d};
    return fallback;
}

// A component within EPS of zero becomes +EPS, even when it was slightly negative, so no zero
// scale gets through. Larger negative values pass unchanged: -0.5 stays -0.5 and still flips the
// axis.
double AtLeastEps(double component) { return std::fabs(component) < EPS ? EPS : component; }

platform::Vec2 AtLeastEps(platform::Vec2 v) { return {AtLeastEps(v.x), AtLeastEps(v.y)}; }

TrackValue Value2(platform::Vec2 v) { return script::Vec{{v.x, v.y, 0, 0}, 2}; }

// The tracks a sprite evaluation reads, found in one pass over the sprite's map (most sprites
// carry two or three tracks, so this beats a lookup per name).
struct SpriteTracks {
    Track* time_factor = nullptr;
    Track* time_offset = nullptr;
    Track* position = nullptr;
    Track* offset = nullptr;
    Track* size = nullptr;
    Track* scale = nullptr;
    Track* alpha = nullptr;
    Track* alpha_clamp = nullptr;
    Track* angle = nullptr;
    Track* scroll = nullptr;
    Track* texoffset = nullptr;
    Track* texsize = nullptr;
    Track* intensity = nullptr;
    Track* color = nullptr;
    Track* events = nullptr;
    // Lets EvalSpriteState skip InStaticSpans: when no track has a span, that function could only
    // answer false.
    bool has_spans = false;   // some track carries static spans
};

// The pointers lead into the map's own tracks, so the result must not be kept past a change that
// removes one of them. A null member means the sprite has no track of that name.
SpriteTracks FindSpriteTracks(TrackMap& tracks) {
    SpriteTracks found;
    // string_view compares lengths before bytes: most names are told apart without a memcmp.
    static constexpr std::pair<std::string_view, Track* SpriteTracks::*> kNames[] = {
        {"time_factor", &SpriteTracks::time_factor}, {"time_offset", &SpriteTracks::time_offset},
        {"position", &SpriteTracks::position},       {"offset", &SpriteTracks::offset},
        {"size", &SpriteTracks::size},               {"scale", &SpriteTracks::scale},
        {"alpha", &SpriteTracks::alpha},             {"alpha_clamp", &SpriteTracks::alpha_clamp},
        {"angle", &SpriteTracks::angle},             {"scroll", &SpriteTracks::scroll},
        {"texoffset", &SpriteTracks::texoffset},     {"texsize", &SpriteTracks::texsize},
        {"intensity", &SpriteTracks::intensity},     {"color", &SpriteTracks::color},
        {"events", &SpriteTracks::events},
    };
    for (auto& [name, track] : tracks) {
        // Counted before the name is matched, because InStaticSpans looks at the whole map,
        // including tracks whose names are not in the table.
        if (!track.static_spans.empty()) found.has_spans = true;
        const std::string_view view(name);
        for (const auto& [known, member] : kNames)
            if (view == known) {
                found.*member = &track;
                break;
            }
    }
    return found;
}

// The static-span shortcut: every track read from the description carries a span list, the
// static ones too (whose list is empty); when every one of them has a span holding t, nothing
// changes at t. An empty list prevents it, so a one-key track keeps frames animating. Tracks of
// other origin (constant tracks, the implicit event track) carry no list and do not count.
bool InStaticSpans(const Sprite& sprite, double t) {
    // Stays false when no track carries a span list, so a sprite with nothing but constant tracks
    // is evaluated normally rather than taken for unchanging.
    bool any = false;
    for (const auto& [name, track] : sprite.tracks) {
        if (!track.has_span_list) continue;
        bool inside = false;
        for (const StaticSpan& span : track.static_spans)
            if (span.from_time <= t && t <= span.to_time) {
                inside = true;
                break;
            }
        // One track outside its spans settles it. With spans 0 to 2 on one track and 3 to 4 on
        // another, t = 1 gives false.
        if (!inside) return false;
        any = true;
    }
    return any;
}

// Whether ProcessTrackEvents would fire a key at `time`: the same test, without the call. Spares
// building the Lua values of a sprite whose keys are all spent, which is nearly every sprite.
bool AnyKeyDue(const Track& track, double time) {
    const double t = time - track.offset;
    // Before the track's offset has passed, no key can be due.
    if (t < 0) return false;
    const double length = track.length.value_or(0);
    for (const Key& key : track.keys) {
        const double count = key.call_count;
        // Without looping a key fires once, however many lengths have gone by since.
        if (!track.loop && count >= 1) continue;
        if (std::floor((t - key.time) / length) >= count) return true;
    }
    return false;
}

// Visits every record by index, each held for its call: a callback may add or drop records.
template <typename T, typename F>
void VisitRecords(const NamedCollection<T>& records, F&& f) {
    // The size is read again at each turn, so a record appended by a callback is visited in this
    // same pass, and an index survives the growth of the list where an iterator might not.
    for (std::size_t i = 0; i < records.entries().size(); ++i) {
        const std::shared_ptr<T> record = records.entries()[i].record;
        f(*record);
    }
}

void SetRotation(platform::SceneNode& node, double angle, bool world) {
    if (world)
        node.SetWorldAngle(angle);
    else
        node.SetAngle(angle);
}

}  // namespace

// Turns sprite time into a whole frame index from 0 to frames_count - 1. With 4 frames at 8 fps, t
// = 1.75 gives f = 14: "loop" yields 14 mod 4 = 2, "mirror" yields 1, "clamp_to_start" yields 0
// and other modes yield 3.
int SpriteFrame(double t, double fps, int frames_count, const std::string& repeat_mode) {
    // Also keeps zero out of the modulo divisions below.
    if (frames_count <= 1) return 0;
    const double n = frames_count;
    double f = t * fps;
    // Negative time, as for a sprite whose start lies ahead, holds the first frame.
    if (f < 0 || std::isnan(f)) f = 0;
    if (f >= n) {
        if (repeat_mode == "loop") {
            f = std::fmod(f, n);
        } else if (repeat_mode == "mirror") {
            // A mirror cycle is 2n frames long and shows both end frames twice: 0 1 2 3 3 2 1 0
            // for n = 4. At f = 14, q is 6, past the turn, so the frame is 3 - (6 mod 4) = 1.
            const double q = std::fmod(f, 2 * n);
            f = q >= n ? n - 1 - std::fmod(std::floor(q), n) : q;
        } else if (repeat_mode == "clamp_to_start") {
            f = 0;
        } else {
            f = n - 1;   // "clamp_to_end" and every other mode, "mirror_once" included
        }
    }
    // An infinite time makes fmod NaN: the first frame then.
    if (std::isnan(f)) return 0;
    return static_cast<int>(std::floor(f));
}

// The group counterpart of SpriteFrame, working on a frame position. The fraction survives going
// forward but is dropped on the way back. Here "mirror_once" does play backwards: with 4 frames,
// position 5.5 gives 3 - 1 = 2, and from position 8 on it rests at 0.
double ClampFrame(double p, int frames_count, const std::string& repeat_mode) {
    const double n = frames_count;
    if (p < 0) return 0;
    if (p < n) return p;
    if (repeat_mode == "loop") return std::fmod(p, n);
    if (repeat_mode == "mirror") {
        const double q = std::fmod(p, 2 * n);
        return q < n ? q : n - 1 - std::fmod(std::floor(q), n);
    }
    if (repeat_mode == "mirror_once") return p >= 2 * n ? 0 : n - 1 - std::fmod(std::floor(p), n);
    if (repeat_mode == "clamp_to_start") return 0;
    return n - 1;
}

TrackValue EvalTextLineTrackState(TextLine& line, const std::string& track_name, double time, const Vars* vars,
                                  const TrackValue& default_value) {
    // The first track of that name answers, even when it yields no value; a later one with the
    // same name is not tried.
    for (Track& track : line.tracks)
        if (track.name == track_name) {
            TrackValue value = EvalTrackState(&track, vars, time);
            return std::holds_alternative<std::monostate>(value) ? default_value : value;
        }
    return default_value;
}

// `fsms` may be null: handlers then get an empty events value, and the state machine and auto
// event steps are skipped.
ScreenEval::ScreenEval(Game& game, script::Engine& engine, ScreenControl& control, FsmRuntime* fsms,
                       ScreenEvalHooks hooks)
    : game_(game), engine_(engine), control_(control), fsms_(fsms), hooks_(std::move(hooks)) {}

ScreenEval::~ScreenEval() = default;

// A plain pointer without ownership, read afresh at each use because a handler may have switched
// the screen in between.
AnimationScreen* ScreenEval::Current() const { return game_.current_screen.get(); }

const Vars* ScreenEval::CurrentVars() const {
    const AnimationScreen* screen = Current();
    return screen ? &screen->vars : nullptr;
}

script::Value ScreenEval::Events() const { return fsms_ ? fsms_->events().LuaValue() : script::Value(); }

// Sets the baselines from which the next evaluation measures its steps. With the "default" timer
// at 5 now and at 5.25 on the next update, scripts receive dt = 0.25, not the whole 5.25.
void ScreenEval::SetScreenCurrentTimes(AnimationScreen& screen) {
    screen.last_update_time = TimeOf(screen.FindTimer("default"));
    screen.ui_last_update_time = TimeOf(screen.FindTimer("ui"));
}

// The order of the steps matters: groups set visibility and alpha factors before the sprite walk
// uses them, and inherited alpha follows once the sprites' own alphas are known. The screen is
// checked for being current after the timers and after the scripts; from there on the remaining
// steps finish on the kept screen even if a handler switches to another.
void ScreenEval::EvalAnimationScreenState(const AnimationScreenPtr& screen_ptr) {
    if (!screen_ptr) return;
    // Kept for the whole evaluation: a callback below may tear the screen down.
    const AnimationScreenPtr keep = screen_ptr;
    AnimationScreen& screen = *keep;

    // 1. Timers: the screen's own first, so a declared timer that runs on one of them reads its
    // time of this update.
    {
        // The timers are gathered before the first Update, so the map is not being walked while
        // they run.
        std::vector<TimerPtr> timers;
        timers.reserve(screen.timers.size());
        for (const char* own : {"screen", "default", "ui"})
            if (auto it = screen.timers.find(own); it != screen.timers.end()) timers.push_back(it->second);
        for (const auto& [name, timer] : screen.timers)
            if (name != "screen" && name != "default" && name != "ui") timers.push_back(timer);
        // The game's main timer may also be listed by a screen; it is passed over so that
        // evaluating the screen does not advance it.
        for (const TimerPtr& timer : timers)
            if (timer && timer != game_.main_timer) timer->Update();
    }

    // 2. Time steps.
    const double default_time = TimeOf(screen.FindTimer("default"));
    const double ui_time = TimeOf(screen.FindTimer("ui"));
    const double dt = default_time - screen.last_update_time;
    const double ui_dt = ui_time - screen.ui_last_update_time;
    // Stored before the early returns and the scripts, so the elapsed time is not counted a second
    // time by a later evaluation.
    screen.last_update_time = default_time;
    screen.ui_last_update_time = ui_time;

    // 3.
    if (game_.current_screen != keep) return;

    // 4. Scripts, from a copy: an Update may change the table.
    if (game_.scripts) {
        const std::vector<ScreenScriptPtr> scripts = game_.scripts->update_scripts();
        for (const ScreenScriptPtr& script : scripts) script->Call("Update", {script::Value(dt), script::Value(ui_dt)});
    }

    // 5.
    if (game_.current_screen != keep) return;

    // 6. Sprite groups.
    VisitRecords(screen.sprite_groups, [&](SpriteGroup& group) { EvalSpriteGroupState(group, TimeOf(group.timer)); });

    // 7. The sprite walk, by index: event keys may append to the list while it runs.
    std::vector<SpritePtr> next;
    next.reserve(screen.update_sprite_list.size());
    std::size_t walked = 0;
    for (; walked < screen.update_sprite_list.size(); ++walked) {
        // Copied rather than referenced: an event key that appends a sprite may reallocate the
        // list, and the copy also keeps the sprite alive through its own handlers.
        const SpritePtr sprite = screen.update_sprite_list[walked];
        EvalSpriteState(*sprite, &screen.vars, TimeOf(sprite->timer), true);
        // A static sprite leaves the list once evaluated. One with a way must keep moving, and one
        // with a parent stays so that its recorded position and inherited alpha keep following
        // that parent. A manually updated sprite stays for the position refresh.
        const bool settled = !sprite->manual_updated && sprite->is_static && sprite->static_initialized &&
                             sprite->way.empty() && sprite->parent.empty();
        const bool stays = sprite->is_active && !settled;
        // Clearing the mark of a sprite that drops out allows AddSpriteToUpdateList to append it
        // again later, even during this same walk.
        sprite->is_in_update_sprite_list = stays;
        if (stays) next.push_back(sprite);
    }

    // 8. State machines.
    if (fsms_) fsms_->ProcessFsms(screen.fsms);

    // 9. Inherited alpha over every sprite the list holds now, walked or appended since.
    alpha_cache_.clear();
    // The old list is still whole here, so sprites that just dropped out get their inherited alpha
    // once more. Sprites added by keys or state machines take part too, though their tracks are
    // first evaluated on the next update. A sprite listed twice costs just a cache lookup the
    // second time.
    for (std::size_t i = 0; i < screen.update_sprite_list.size(); ++i) {
        const SpritePtr sprite = screen.update_sprite_list[i];
        UpdateSpriteFullAlpha(*sprite, alpha_cache_);
    }
    // The cache is keyed by sprite address and must not carry over to an update in which sprites
    // or alphas have changed.
    alpha_cache_.clear();

    // 10. The next list, then what was appended after the walk (their marks are set).
    for (std::size_t i = walked; i < screen.update_sprite_list.size(); ++i)
        if (screen.update_sprite_list[i]->is_in_update_sprite_list) next.push_back(screen.update_sprite_list[i]);
    screen.update_sprite_list = std::move(next);

    // 11. Text lines.
    VisitRecords(screen.text_lines, [&](TextLine& line) { EvalTextLineState(line, TimeOf(line.timer), &screen.vars); });

    // 12. Cameras.
    VisitRecords(screen.cameras, [&](Camera& camera) {
        // An installed hook replaces the built-in camera evaluation completely; the two do not
        // both run.
        if (hooks_.eval_camera_state)
            hooks_.eval_camera_state(camera, TimeOf(camera.timer));
        else
            EvalCameraState(camera, &screen.vars, TimeOf(camera.timer));
    });

    // 13. Auto events.
    if (fsms_) fsms_->ClearAutoResetEvents();

    // 14. The scene graph: the root, then every extra scene, at the "default" time. The scenes are
    // taken first: an animation's finish handler may make a scene.
    std::vector<std::shared_ptr<platform::Scene>> scenes;
    scenes.reserve(screen.scenes.size());
    for (const auto& [name, scene] : screen.scenes) scenes.push_back(scene);
    if (const platform::SceneNodePtr root = screen.node) root->Update(default_time);
    for (const std::shared_ptr<platform::Scene>& scene : scenes)
        if (scene) scene->Update(default_time);
}

// `time` is the timer's reading; the sprite's start time is taken off below. The early returns all
// come before step 20, so a pass that ends in one of them runs no event keys.
void ScreenEval::EvalSpriteState(Sprite& sprite, const Vars* vars, double time, bool do_events) {
    // 1, 2.
    if (!sprite.is_active) return;
    platform::Sprite* node = sprite.node.get();
    // The node may have been carried along by a moving parent although no track changed, so the
    // recorded world position is refreshed even when evaluation is skipped.
    auto fast_recompute = [&] {
        if (!node) return;
        const platform::Vec3 p = node->WorldPosition();
        sprite.position = {p.x, p.y};
    };
    // A static sprite gets one full evaluation. Clearing `static_initialized`, as group blending
    // does, asks for another.
    if (sprite.manual_updated || (sprite.is_static && sprite.static_initialized && sprite.way.empty())) {
        fast_recompute();
        return;
    }
    SpriteTracks tracks = FindSpriteTracks(sprite.tracks);
    // `track` may be null: the position, size and angle steps also run for a way alone, with no
    // track of their own.
    auto value = [&](Track* track, double at, const TrackValue& fallback) {
        TrackValue v = EvalTrackState(track, vars, at);
        return std::holds_alternative<std::monostate>(v) ? fallback : v;
    };

    // 3. Time.
    double t = time - sprite.start_time;
    if (tracks.time_factor) t *= Number(value(tracks.time_factor, t, 0.0), 0);
    if (tracks.time_offset) t += Number(value(tracks.time_offset, t, 0.0), 0);

    // 4.
    if (tracks.has_spans && InStaticSpans(sprite, t)) {
        fast_recompute();
        return;
    }

    // 5, 6. Frame and material.
    const int frame = SpriteFrame(t, sprite.fps, sprite.frames_count, sprite.repeat_mode);
    if (sprite.materials && node) {
        const std::vector<std::string>& materials = *sprite.materials;
        // `frames_count` is independent of the list's length: with 5 frames and 3 materials, frame
        // 4 is logged instead of reading past the end.
        if (frame >= 0 && static_cast<std::size_t>(frame) < materials.size()) {
            // The comparison avoids setting the same material again on each update.
            if (node->Material() != materials[frame]) node->SetMaterial(materials[frame]);
        } else {
            Log("Bad frame ", static_cast<unsigned>(frame), " (frames=", static_cast<unsigned>(sprite.frames_count), ")");
            node->SetMaterial("");
        }
    }

    // 7. Way.
    WayState way;
    const bool has_way = !sprite.way.empty();
    if (has_way) {
        // Way time starts at 0 on the first evaluation that sees the way, measured in the sprite's
        // own scaled time. A way first seen at t = 3 is evaluated at 2 when t reaches 5.
        // SetSpriteWay clears the mark to start over.
        if (!sprite.start_way_time) sprite.start_way_time = t;
        const AnimationScreen* current = Current();
        way = EvalWayState(t - *sprite.start_way_time, current ? current->ways.Find(sprite.way) : nullptr);
    }

    // 8.
    const platform::Vec2 offset = tracks.offset ? Pair(value(tracks.offset, t, Value2({0, 0})), {0, 0})
                                                : platform::Vec2{0, 0};
    if (!node) {
        // A static sprite without a node counts as done as well, so later passes stop at the top
        // until the mark is cleared.
        if (sprite.is_static) sprite.static_initialized = true;
        return;
    }

    // 9.
    const bool bound_under_parent = node->IsAttached() && !sprite.parent.empty();

    // 10, 11. Position.
    if (!sprite.is_manual_position && !(bound_under_parent && sprite.is_world_position) &&
        (tracks.position || has_way || tracks.offset)) {
        // Track, way and offset add up: (100, 50) with way (10, 0) and offset (0, -5) lands at
        // (110, 45). A way or an offset alone also gets here and starts from (0, 0). A
        // world-positioned sprite bound under a parent is left where it is.
        const platform::Vec2 base = Pair(value(tracks.position, t, Value2({0, 0})), {0, 0});
        const platform::Vec2 p{base.x + way.x + offset.x, base.y + way.y + offset.y};
        sprite.position = p;
        // The kept z is read in the same space it is written back to; mixing the two would shift
        // the depth of a node under a parent.
        if (sprite.is_world_position)
            node->SetWorldPosition({p.x, p.y, node->WorldPosition().z});
        else
            node->SetPosition({p.x, p.y, node->Position().z});
    }
    {
        const platform::Vec3 p = node->WorldPosition();
        sprite.position = {p.x, p.y};
    }

    // 12. Scale and size.
    if (!sprite.is_manual_scale && !(bound_under_parent && sprite.is_world_scale) && (tracks.size || has_way)) {
        // A scale track has an effect only together with a size track or a way, since the step is
        // otherwise skipped.
        if (tracks.scale) sprite.scale = AtLeastEps(Pair(value(tracks.scale, t, Value2(sprite.scale)), sprite.scale));
        const platform::Vec2 size = Pair(value(tracks.size, t, Value2({1, 1})), {1, 1});
        // Size (64, 32) with scale factor (2, 1) and way scale (0.5, 1) gives size (64, 32); a
        // scale of (2, 2) then puts (128, 64) on the node. Size and scale are kept away from zero
        // separately, before they are multiplied.
        sprite.size = AtLeastEps(platform::Vec2{size.x * sprite.scale_factor.x * way.scale_x,
                                                size.y * sprite.scale_factor.y * way.scale_y});
        const platform::Vec2 s{sprite.size.x * sprite.scale.x, sprite.size.y * sprite.scale.y};
        if (sprite.is_world_scale)
            node->SetWorldScale(s);
        else
            node->SetScale(s);
    }

    // 13. Alpha.
    if (!sprite.manual_alpha) {
        // A track value of 0.8 with factor 0.5 and opacity 0.5 gives 0.2. `sprite.alpha` holds
        // this own value without the parent's share, which UpdateSpriteFullAlpha later multiplies
        // in on the node.
        sprite.alpha = tracks.alpha
                           ? Number(value(tracks.alpha, t, node->Alpha()), node->Alpha()) * sprite.alpha_factor *
                                 sprite.opacity
                           : sprite.alpha_factor * sprite.opacity;
        node->SetAlpha(sprite.alpha);
    }
    // Applies to manual alpha too. Only the node is zeroed here; `sprite.alpha` keeps the computed
    // value.
    if (node->Alpha() < sprite.invisible_alpha) node->SetAlpha(0);

    // 14.
    if (tracks.alpha_clamp)
        node->SetAlphaReference(
            Number(value(tracks.alpha_clamp, t, node->AlphaReference()), node->AlphaReference()));

    // 15. Orientation.
    if (!sprite.is_manual_orientation && !(bound_under_parent && sprite.is_world_orientation) &&
        (tracks.angle || has_way)) {
        // The way's turn is added to the track's angle, so a way alone can also rotate the sprite.
        sprite.angle = Number(value(tracks.angle, t, 0.0), 0) + way.angle;
        SetRotation(*node, sprite.angle, sprite.is_world_orientation);
    }

    // 16, 17. Texture window.
    if (tracks.scroll) {
        const platform::Vec2 s = Pair(value(tracks.scroll, t, Value2({0, 0})), {0, 0});
        node->SetRenderProperty("render.texture_scroll", {s.x, s.y, 0, 0});
    }
    if (tracks.texoffset)
        node->SetTextureOffset(Pair(value(tracks.texoffset, t, Value2(node->TextureOffset())), node->TextureOffset()));
    if (tracks.texsize)
        node->SetTextureSize(Pair(value(tracks.texsize, t, Value2(node->TextureSize())), node->TextureSize()));

    // 18. Colour; the node's alpha stays.
    if (tracks.intensity) {
        // Intensity takes precedence: with both tracks present the colour track is not read and
        // `sprite.color` keeps its old value.
        sprite.intensity = Number(value(tracks.intensity, t, sprite.intensity), sprite.intensity);
        node->SetRgb(sprite.intensity, sprite.intensity, sprite.intensity);
    } else if (tracks.color) {
        const script::Vec current{{sprite.color.r, sprite.color.g, sprite.color.b, sprite.color.a}, 4};
        const TrackValue c = value(tracks.color, t, current);
        if (const script::Vec* v = std::get_if<script::Vec>(&c)) {
            sprite.color.r = v->v[0];
            sprite.color.g = v->v[1];
            sprite.color.b = v->v[2];
            // A three-component colour leaves the stored alpha alone, and the node does not
            // receive the fourth component in either case.
            if (v->size >= 4) sprite.color.a = v->v[3];
        } else if (const double* d = std::get_if<double>(&c)) {
            sprite.color.r = sprite.color.g = sprite.color.b = *d;
        }
        node->SetRgb(sprite.color.r, sprite.color.g, sprite.color.b);
    }

    // 19.
    {
        // Read again after scale and rotation are applied, so that the event handlers below see
        // the final world position.
        const platform::Vec3 origin = node->LocalToWorld({0, 0, 0});
        sprite.position = {origin.x, origin.y};
    }

    // 20. Events. The node is kept: a key may tear the screen down.
    if (do_events && tracks.events && AnyKeyDue(*tracks.events, t)) {
        const std::shared_ptr<platform::Sprite> keep_node = sprite.node;
        ProcessTrackEvents(tracks.events, t, Events(), ScreenRecordValue(engine_, sprite));
    }

    // 21.
    if (sprite.is_static) sprite.static_initialized = true;
}

// Runs the keys without evaluating the rest of the sprite. There is no check for an active sprite
// here, so that decision is the caller's.
void ScreenEval::EvalSpriteEvents(Sprite& sprite, const Vars* vars, double time) {
    auto events = sprite.tracks.find("events");
    if (events == sprite.tracks.end() || events->second.keys.empty()) return;
    // The qualifier is required: inside the class the plain name would find this method instead of
    // the free function.
    vellory::EvalSpriteEvents(sprite.tracks, sprite.start_time, vars, time, Events(), ScreenRecordValue(engine_, sprite));
}

// Runs before the sprite walk so that visibility and alpha factors take effect in the same update.
// Step 1 activates or deactivates the members as a whole; the later steps choose which of them are
// shown.
void ScreenEval::EvalSpriteGroupState(SpriteGroup& group, double time) {
    // Members are held for the pass: their handlers run and may change the group.
    const std::vector<SpritePtr> members = group.sprites;

    // 1. A pending visibility change.
    if (group.need_change_visibility) {
        // Cleared before any handler runs, so a request to show or hide made by a member's handler
        // is kept for the next update.
        group.need_change_visibility = false;
        group.visible = group.need_visible;
        if (!group.visible) {
            for (const SpritePtr& member : members) control_.DeactivateSprite(member.get());
        } else {
            for (const SpritePtr& member : members) {
                // Activation restarts each member's time. They are hidden right after, because the
                // frame chosen below decides which ones appear.
                control_.ActivateSprite(member.get());
                control_.HideSprite(member.get());
            }
        }
    }
    // 2.
    if (!group.visible) return;

    // 3, 4.
    const double t = time - group.start_time;
    const int n = group.frames_count;
    int frame = 0;
    int next_frame = 0;
    double blend = 0;
    const bool blends = n > 1;
    if (blends) {
        const double pos = t * group.fps;
        // An infinite time leaves NaN after the modulo: frame 0 then, never a cast of NaN.
        auto index = [&](double p) {
            // The clamped position is cut to a whole frame. With 4 looping frames and position
            // 3.25, `frame` is 3, `next_frame` comes from 4.25 and wraps to 0, and `blend` is
            // 0.25.
            const double clamped = std::floor(ClampFrame(p, n, group.repeat_mode));
            return std::isnan(clamped) ? 0 : static_cast<int>(clamped);
        };
        frame = index(pos);
        next_frame = index(pos + 1);
        blend = pos - std::floor(pos);
        // Past the end the position keeps growing, and its fraction would go on cycling: 5.5 of 4
        // frames would give 0.5 again and again. The blend is pinned instead to 1 on the last
        // frame, or to 0 on the first in the next line.
        if (frame == n - 1 && group.repeat_mode == "clamp_to_end" && pos >= n) blend = 1;
        if (frame == 0 && group.repeat_mode == "clamp_to_start" && pos >= n) blend = 0;
    }

    // 5.
    if (frame < 0 || static_cast<std::size_t>(frame) >= members.size()) {
        // Returning before the hide pass leaves the members' visibility as it was. An empty group
        // ends up here as well, with frame 0.
        Log("Bad frame ", static_cast<unsigned>(frame), " (frames=", static_cast<unsigned>(n), ")");
        return;
    }

    // 6, 7.
    for (const SpritePtr& member : members) control_.HideSprite(member.get());
    const bool all = group.animation_mode == "all";
    if (all) {
        // This mode builds up: frame 2 shows members 0, 1 and 2. The bound holds because `frame`
        // was checked against the member count.
        for (int i = 0; i <= frame; ++i) control_.ShowSprite(members[i].get());
    } else {
        control_.ShowSprite(members[frame].get());
    }

    // 8. Blending; the factors reach the nodes in this update's sprite walk.
    if (!group.blend_frames || !blends) return;
    // A static sprite that has settled ignores a new alpha factor and may have left the list.
    // Clearing the mark and listing it again makes the coming walk apply the factor.
    auto mark = [this](Sprite& sprite) {
        sprite.static_initialized = false;
        if (AnimationScreen* current = Current()) AddSpriteToUpdateList(*current, sprite);
    };
    // At a clamped end the next frame equals the current one, and there is nothing to cross-fade.
    if (!all && next_frame != frame && static_cast<std::size_t>(next_frame) < members.size()) {
        Sprite& shown = *members[frame];
        Sprite& coming = *members[next_frame];
        // The hide pass took this member out along with the others, so it must be shown again to
        // fade in. With a blend of 0.25 the current member gets 0.75 and the coming one 0.25.
        control_.ShowSprite(&coming);
        shown.alpha_factor = 1 - blend;
        coming.alpha_factor = blend;
        mark(shown);
        mark(coming);
    } else if (all) {
        Sprite& shown = *members[frame];
        // With members accumulating, just the newest one fades in over the length of its frame.
        shown.alpha_factor = blend;
        mark(shown);
    }
}

void ScreenEval::EvalTextLineState(TextLine& line, double time, const Vars* vars) {
    // 1.
    if (!line.is_active) return;
    if (line.is_static && line.static_initialized) return;
    platform::TextLine* node = line.node.get();
    // Returns before the static mark is set, so a static line that has no node yet is still
    // evaluated once it gets one.
    if (!node) return;

    Track* offset_track = nullptr;
    Track* position = nullptr;
    Track* scale_track = nullptr;
    Track* size_track = nullptr;
    Track* alpha = nullptr;
    Track* angle = nullptr;
    Track* color = nullptr;
    // Every match overwrites the pointer, so the last track of a given name counts.
    for (Track& track : line.tracks) {
        const std::string& name = track.name;
        if (name == "offset") offset_track = &track;
        else if (name == "position") position = &track;
        else if (name == "scale") scale_track = &track;
        else if (name == "size") size_track = &track;
        else if (name == "alpha") alpha = &track;
        else if (name == "angle") angle = &track;
        else if (name == "color") color = &track;
    }
    auto value = [&](Track* track, double at, const TrackValue& fallback) {
        TrackValue v = EvalTrackState(track, vars, at);
        return std::holds_alternative<std::monostate>(v) ? fallback : v;
    };

    // 2, 3, 4.
    const double t = time - line.start_time;
    const platform::Vec2 offset =
        offset_track ? Pair(value(offset_track, t, Value2({0, 0})), {0, 0}) : platform::Vec2{0, 0};
    // An offset track alone does not move the line; it is added only where there is a position
    // track.
    if (position) {
        const platform::Vec2 p = Pair(value(position, t, Value2({0, 0})), {0, 0});
        line.position = script::Vec{{p.x + offset.x, p.y + offset.y, 0, 0}, 2};
        node->SetWorldPosition({line.position.v[0], line.position.v[1], line.z});
    }

    // 5, 6.
    const platform::Vec2 scale =
        scale_track ? AtLeastEps(Pair(value(scale_track, t, Value2({1, 1})), {1, 1})) : platform::Vec2{1, 1};
    if (size_track) {
        const platform::Vec2 s = Pair(value(size_track, t, Value2({1, 1})), {1, 1});
        // `line.size` records the size without the scale: size (2, 2) with scale (1.5, 1) stores
        // (2, 2) and puts (3, 2) on the node. A scale track without a size track changes nothing.
        line.size = script::Vec{{s.x, s.y, 0, 0}, 2};
        node->SetWorldScale({s.x * scale.x, s.y * scale.y});
    }

    // 7. The stroke copy's alpha does not follow.
    if (alpha) {
        const double a = Number(value(alpha, t, node->GetColor().a), node->GetColor().a);
        // This turns the text white, so the colour step has to come later to restore the line's
        // colour. The shadow fades in proportion: alpha 0.5 with shadow alpha 0.6 gives it 0.3.
        node->SetColor({1, 1, 1, a});
        if (line.shadow_text_line) line.shadow_text_line->SetAlpha(a * line.shadow_alpha);
    }

    // 8.
    if (angle) {
        line.angle = Number(value(angle, t, 0.0), 0);
        node->SetAngle(line.angle);
    }

    // 9. Alpha kept.
    if (color) {
        const TrackValue c = value(color, t, line.color);
        // A plain number is not taken as grey here; the line keeps the colour it had.
        if (const script::Vec* v = std::get_if<script::Vec>(&c)) line.color = *v;
        node->SetRgb(line.color.v[0], line.color.v[1], line.color.v[2]);
    }

    // 10.
    if (line.is_static) line.static_initialized = true;
}

void ScreenEval::EvalCameraState(Camera& camera, const Vars* vars, double time) {
    if (!camera.is_active) return;
    static constexpr std::pair<platform::CameraParam, std::string_view> kParams[] = {
        {platform::CameraParam::Left, "left"},   {platform::CameraParam::Right, "right"},
        {platform::CameraParam::Top, "top"},     {platform::CameraParam::Bottom, "bottom"},
        {platform::CameraParam::ZNear, "znear"}, {platform::CameraParam::ZFar, "zfar"},
        {platform::CameraParam::FovX, "fovx"},   {platform::CameraParam::FovY, "fovy"},
    };
    auto find = [&](std::string_view name) -> Track* {
        auto it = camera.tracks.find(std::string(name));
        return it == camera.tracks.end() ? nullptr : &it->second;
    };
    double t = time - camera.start_time;
    // A factor without a number counts as 1, so the camera's time runs on unscaled, unlike a
    // sprite's.
    if (Track* factor = find("time_factor")) t *= Number(EvalTrackState(factor, vars, t), 1);
    if (Track* size = find("size")) {
        const TrackValue value = EvalTrackState(size, vars, t);
        const platform::Vec2 s = Pair(value, {1, 1});
        camera.size = script::Vec{{s.x, s.y, 0, 0}, 2};
        if (camera.node) camera.node->SetScale(s);
    }
    for (const auto& [param, name] : kParams) {
        Track* track = find(name);
        if (!track) continue;
        const TrackValue result = EvalTrackState(track, vars, t);
        const double* value = std::get_if<double>(&result);
        // A track without a number at this time leaves the camera parameter at its last value.
        if (!value) continue;
        auto stored = camera.params.find(param);
        // An exact comparison is enough: a constant track gives the same number again, and the
        // node is then not touched.
        if (stored != camera.params.end() && stored->second == *value) continue;
        camera.params[param] = *value;
        if (camera.node) camera.node->SetParam(param, *value);
    }
    // There is no switch for events as there is for sprites, so an evaluation requested through
    // the hook fires due keys too.
    if (Track* events = find("events"); events && AnyKeyDue(*events, t))
        ProcessTrackEvents(events, t, Events(), ScreenRecordValue(engine_, camera));
}

// An unknown name raises through GetSprite; an absent argument does nothing. Setting the same way
// again restarts it from its beginning at the next evaluation.
void ScreenEval::SetSpriteWay(const SpriteArg& arg, const std::string& way_name) {
    Sprite* sprite = control_.GetSprite(arg);
    if (!sprite) return;
    sprite->way = way_name;
    sprite->start_way_time.reset();
}

void ScreenEval::AddSpriteToUpdateList(AnimationScreen& screen, Sprite& sprite) {
    if (sprite.is_in_update_sprite_list) return;
    SpritePtr held = screen.sprites.FindPtr(sprite.name);
    // The list needs a shared pointer, found by name first as the quick route. Another record may
    // hold that name, so identity is checked before falling back to a scan of the sprite list.
    if (held.get() != &sprite) {
        held.reset();
        for (const SpritePtr& candidate : screen.sprite_list)
            if (candidate.get() == &sprite) {
                held = candidate;
                break;
            }
    }
    // A sprite this screen does not own is neither listed nor marked; a mark without an entry
    // would block later attempts to add it.
    if (!held) return;
    sprite.is_in_update_sprite_list = true;
    screen.update_sprite_list.push_back(std::move(held));
}

// Multiplies alpha down the parent chain: own 0.5 under a parent of 0.8 under a root of 0.5 gives
// 0.2. The product goes to the node and not to `sprite.alpha`, so repeated calls do not compound.
// The cache lets siblings share their parent's result.
double ScreenEval::UpdateSpriteFullAlpha(Sprite& sprite, AlphaCache& cache) {
    if (auto it = cache.find(&sprite); it != cache.end()) return it->second;
    double alpha;
    const SpritePtr parent = sprite.parent_sprite.lock();
    if (sprite.manual_alpha) {
        // Manual alpha ends the chain: the node's value is taken as it stands, the parent is not
        // consulted, and children inherit from here.
        alpha = sprite.node ? sprite.node->Alpha() : sprite.alpha;
    } else if (!parent) {
        alpha = sprite.alpha;
    } else {
        // Marked first: a parent chain that loops back reads this sprite's own alpha.
        cache[&sprite] = sprite.alpha;
        alpha = sprite.alpha * UpdateSpriteFullAlpha(*parent, cache);
        if (sprite.node) sprite.node->SetAlpha(alpha);
    }
    cache[&sprite] = alpha;
    return alpha;
}

// The hooks capture this object, so it must outlive their use. Screen and variables are looked up
// when a hook is called, not at installation, so the hooks go on working after a screen switch.
void ScreenEval::InstallScreenHooks(ScreenHooks& hooks) {
    // Events are off because ScreenHooks has a separate hook for them, installed next.
    hooks.eval_sprite_state = [this](Sprite& sprite, double time) { EvalSpriteState(sprite, CurrentVars(), time, false); };
    hooks.eval_sprite_events = [this](Sprite& sprite, double time) { EvalSpriteEvents(sprite, CurrentVars(), time); };
    hooks.add_sprite_to_update_list = [this](Sprite& sprite) {
        if (AnimationScreen* screen = Current()) AddSpriteToUpdateList(*screen, sprite);
    };
    hooks.update_sprite_full_alpha = [this](Sprite& sprite) {
        // A fresh cache for each call: these requests come at arbitrary moments, when alphas from
        // an earlier pass may be out of date.
        AlphaCache cache;
        UpdateSpriteFullAlpha(sprite, cache);
    };
    hooks.eval_text_line_state = [this](TextLine& line, double time) { EvalTextLineState(line, time, CurrentVars()); };
    hooks.eval_camera_state = [this](Camera& camera, double time) {
        if (hooks_.eval_camera_state)
            hooks_.eval_camera_state(camera, time);
        else
            EvalCameraState(camera, CurrentVars(), time);
    };
}

}  // namespace vellory
