// core/screen/screen_eval.h: the per-update evaluation of the current screen (timers, scripts, groups,
// the sprite update list, machines, inherited alpha, text lines, cameras, auto events, the scene
// graph), and the evaluation of one sprite, sprite group or text line at a time.
// Other half: core/screen/screen_eval.cpp.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/screen/screen.h"
#include "core/screen/screen_control.h"
#include "core/screen/tracks.h"
#include "script/engine.h"

namespace vellory {

struct Camera;
struct Game;
struct Sprite;
struct SpriteGroup;
struct TextLine;
class FsmRuntime;

// The smallest magnitude of a scale or size component.
inline constexpr double EPS = 0.0001;

// What the evaluation lets others replace.
struct ScreenEvalHooks {
    // Step 12 for one camera at its timer's time; default: ScreenEval::EvalCameraState.
    std::function<void(Camera& camera, double time)> eval_camera_state;
};

// The cache of one inherited-alpha pass.
using AlphaCache = std::unordered_map<const Sprite*, double>;

// The frame of a sprite's frame animation at sprite time `t`: 0 with one frame or none.
int SpriteFrame(double t, double fps, int frames_count, const std::string& repeat_mode);
// ClampFrame of a sprite group: the position `p` (in frames) brought into 0..n by the repeat mode.
double ClampFrame(double p, int frames_count, const std::string& repeat_mode);

// EvalTextLineTrackState: the value of the line's track `track_name` at `time`, or
// `default_value` when the line has no such track or it yields none.
TrackValue EvalTextLineTrackState(TextLine& line, const std::string& track_name, double time, const Vars* vars,
                                  const TrackValue& default_value);

// The evaluation over `game.current_screen`. Holds references only, which must outlive it.
//
// Errors of scripts, snippets, machines and handlers are not caught: the evaluation ends where
// one is raised. A screen torn down by one of its own callbacks stays alive until the
// evaluation returns (it holds the screen and the sprite it works on); steps 3 and 5 then end it.
class ScreenEval {
public:
    // `fsms` may be null: then there are no machines to process and no event flags (none).
    ScreenEval(Game& game, script::Engine& engine, ScreenControl& control, FsmRuntime* fsms = nullptr,
               ScreenEvalHooks hooks = {});
    ~ScreenEval();
    ScreenEval(const ScreenEval&) = delete;
    ScreenEval& operator=(const ScreenEval&) = delete;

    // EvalAnimationScreenState: one evaluation of `screen`, in the documented order of steps.
    void EvalAnimationScreenState(const AnimationScreenPtr& screen);
    // For the screen switch, when `screen` becomes current: `last_update_time` and
    // `ui_last_update_time` take its "default" and "ui" timers' times. (A new screen record's
    // update list starts empty; its start fills it.)
    void SetScreenCurrentTimes(AnimationScreen& screen);

    // EvalSpriteState: the sprite at `time` (its timer's time) with the variables `vars` (may be
    // null); event keys fire only with `do_events`. The way is the current screen's of its name.
    void EvalSpriteState(Sprite& sprite, const Vars* vars, double time, bool do_events);
    // EvalSpriteEvents: the activation's event pass at `time`.
    void EvalSpriteEvents(Sprite& sprite, const Vars* vars, double time);
    // EvalSpriteGroupState: applies a pending visibility change, then shows the frame at `time`.
    // Logs "Bad frame %u (frames=%u)" when the group has no member for the frame.
    void EvalSpriteGroupState(SpriteGroup& group, double time);
    // EvalTextLineState: the line at `time`; a settled static line returns at once.
    void EvalTextLineState(TextLine& line, double time, const Vars* vars);

    // SetSpriteWay: puts the sprite on the current screen's way `way_name`, from its first point
    // at the sprite's next evaluation. Throws GetSprite's error for an unknown name, changing
    // nothing; an unknown way gives the neutral point.
    void SetSpriteWay(const SpriteArg& sprite, const std::string& way_name);

    // EvalCameraState: the camera's size and projection parameters from its tracks at `time`
    // (its timer's time), each parameter written only when its value changed, then its event
    // keys. An inactive camera: nothing.
    void EvalCameraState(Camera& camera, const Vars* vars, double time);

    // AddSpriteToUpdateList: appends the sprite (once) and sets its mark. Nothing for a sprite
    // that is not one of `screen`'s.
    void AddSpriteToUpdateList(AnimationScreen& screen, Sprite& sprite);
    // UpdateSpriteFullAlpha: the sprite's inherited alpha, written to the node of a sprite bound
    // under a parent sprite (unless manual_alpha); each sprite once per `cache`.
    double UpdateSpriteFullAlpha(Sprite& sprite, AlphaCache& cache);

    // Fills the control operations' hooks with this evaluation (state, events, update list,
    // inherited alpha, text lines, cameras; over the current screen and its variables).
    // `localize` and `events` are left as they are.
    void InstallScreenHooks(ScreenHooks& hooks);

    ScreenEvalHooks& hooks() { return hooks_; }

private:
    AnimationScreen* Current() const;
    const Vars* CurrentVars() const;
    script::Value Events() const;

    Game& game_;
    script::Engine& engine_;
    ScreenControl& control_;
    FsmRuntime* fsms_;
    ScreenEvalHooks hooks_;
    AlphaCache alpha_cache_;   // reused by every pass of step 9
};

}  // namespace vellory
