// core/screen/animated_sprites.h: flip-book animation of one scene sprite whose frames are sprites of
// the current screen's layout: classes of named animations, their instances and queues.
// Lua side: core/lua_bindings.cpp.
//
// A class measures each frame once from its sprite's layout, against the base frame, so frames of
// different sizes and places line up. An instance owns one scene sprite node and plays one show at
// a time as a periodic call on a timer of the current screen; the node's parameters are written
// only when the frame index changes, its material only when it differs. Callbacks run inside the
// timer's update and may show, hide and enqueue on the same instance: every step re-reads the
// instance after a callback and a show replaced meanwhile ends its own evaluation.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/timers/timers.h"
#include "platform/scene.h"
#include "script/callback.h"

namespace vellory {

class ScreenControl;

inline constexpr int ANIMATION_SPRITE_UPDATE_FREQUENCY = 60;
inline constexpr double DEFAULT_FPS = 30;

struct AnimationFrame {
    platform::Vec2 position;   // the layout rectangle's centre, y up
    platform::Vec2 size;
    std::string material;
    platform::Vec2 tex_size;
    platform::Vec2 tex_offset;
    double alpha = 1;
    platform::Vec2 offset;     // position minus the base frame's position
};

struct SpriteAnimation {
    std::string name;
    std::vector<AnimationFrame> frames;
    double fps = DEFAULT_FPS;
    std::optional<platform::Vec2> scale;
    std::size_t frames_count() const { return frames.size(); }
};

// The screen control of the current game: frames are looked up and instances timed through it.
using ScreenControlFn = std::function<ScreenControl*()>;

class AnimationSpriteInstance;

class AnimationSpriteClass : public std::enable_shared_from_this<AnimationSpriteClass> {
public:
    // CreateAnimationSpriteClass: the base frame first when named, then every declared animation
    // in the order given, all at `fps` (DEFAULT_FPS when absent). Errors are LoadAnimation's.
    static std::shared_ptr<AnimationSpriteClass> Create(
        ScreenControlFn control, const std::vector<std::pair<std::string, std::vector<std::string>>>& animation_decls,
        const std::optional<std::string>& base_frame_name, std::optional<double> fps);

    // Throws Error "Name not defined for animation", "No frames for animation '%s'", GetSprite's
    // error for a frame sprite the screen lacks, "Layout '%s' not found for animation '%s'".
    void LoadAnimation(const std::optional<std::string>& name, const std::optional<std::vector<std::string>>& frames,
                       std::optional<double> fps);
    // A hidden instance under `parent_node` (else the current screen's node), timed on
    // `timer_name` (else "default") of the current screen.
    std::shared_ptr<AnimationSpriteInstance> CreateInstance(platform::SceneNodePtr parent_node = nullptr,
                                                            std::optional<std::string> timer_name = {});

    bool Has(const std::string& name) const { return animations_.count(name) != 0; }
    // Throws Error "No animation with name '<name>'".
    SpriteAnimation& Get(const std::string& name);
    const std::optional<AnimationFrame>& base_frame() const { return base_; }
    ScreenControl& control() const;

private:
    explicit AnimationSpriteClass(ScreenControlFn control) : control_(std::move(control)) {}
    AnimationFrame MeasureFrame(const std::string& sprite_name, const std::string& animation_name) const;

    ScreenControlFn control_;
    std::optional<AnimationFrame> base_;
    std::map<std::string, SpriteAnimation> animations_;
};
using AnimationSpriteClassPtr = std::shared_ptr<AnimationSpriteClass>;

class AnimationSpriteInstance : public std::enable_shared_from_this<AnimationSpriteInstance> {
public:
    AnimationSpriteInstance(AnimationSpriteClassPtr cls, platform::SceneNodePtr parent, std::string timer_name);

    // Show: empties the queue, hides, then enqueues the animation, which plays at once and loops;
    // `on_end_animation` runs at the end of every loop.
    void Show(const std::string& animation_name, script::CallbackPtr on_end_animation = nullptr,
              std::optional<double> time_offset = {}, std::optional<double> pause_duration = {});
    void Hide();
    // Throws Error "Animation '%s' not found" before anything changes.
    void Enqueue(const std::string& animation_name, script::CallbackPtr on_start_animation = nullptr,
                 script::CallbackPtr on_end_animation = nullptr, std::optional<double> time_offset = {},
                 std::optional<double> pause_duration = {});

    void SetPosition(double x, double y, std::optional<double> z = {});
    platform::Vec3 GetPosition() const { return position_; }
    void SetPivotPosition(double x, double y);
    platform::Vec2 GetPivotPosition() const { return pivot_; }
    void SetScale(double sx, double sy);
    platform::Vec2 GetScale() const { return scale_; }
    // The current frame's size times the scale; (0, 0) while no frame is set.
    platform::Vec2 GetSize() const;
    void SetAngle(double angle);
    double GetAngle() const { return angle_; }
    void SetAlpha(double alpha);
    double GetAlpha() const { return alpha_; }
    const std::shared_ptr<platform::Sprite>& GetNode() const { return node_; }
    void SetParent(platform::SceneNodePtr parent);
    const std::string& GetCurrentAnimationName() const { return current_animation_name_; }

    // These act on the class's animation, so on every instance of the class.
    void SetAnimationFps(const std::string& name, double fps);
    void SetAnimationDuration(const std::string& name, double duration);
    double GetAnimationDuration(const std::string& name);
    void SetAnimationScale(const std::string& name, platform::Vec2 scale);

    bool IsShown() const { return shown_; }
    // The frame index of the running show (-1 while none is set or between loops).
    int CurrentFrameIndex() const { return show_.frame_index; }
    // How many times the node's parameters were written (a frame change each).
    int NodeWrites() const { return node_writes_; }

private:
    struct QueueItem {
        std::string animation_name;
        script::CallbackPtr on_start_animation;
        script::CallbackPtr on_end_animation;
        double time_offset = 0;
        double pause_duration = 0;
    };
    struct ShowState {
        std::uint64_t id = 0;
        std::string animation;
        platform::Vec2 scale{1, 1};
        double loop_length = 0;
        double time_offset = 0;
        bool bound = false;
        int frame_index = -1;
        std::string last_material;
        double loops_reported = 0;
        bool has_end = false;
    };

    void ShowOne(const std::string& animation_name, double time_offset, double pause_duration, bool with_end);
    void Evaluate(std::uint64_t show_id);
    void SetFrame(int index);
    void OnQueueLoopEnd();
    void WriteFrame();
    Timer& ShowTimer() const;

    AnimationSpriteClassPtr cls_;
    std::shared_ptr<platform::Sprite> node_;
    platform::SceneNodePtr parent_;
    std::string timer_name_;
    platform::Vec3 position_{0, 0, 0};
    platform::Vec2 pivot_{0, 0};
    platform::Vec2 scale_{1, 1};
    double angle_ = 0;
    double alpha_ = 1;
    bool shown_ = false;
    std::string current_animation_name_;
    std::optional<AnimationFrame> current_frame_;
    TimerActionPtr action_;
    std::vector<QueueItem> queue_;
    std::uint64_t queue_generation_ = 0;   // grows when Show or Hide replaces the queue
    ShowState show_;
    std::uint64_t next_show_id_ = 0;
    int node_writes_ = 0;
};
using AnimationSpriteInstancePtr = std::shared_ptr<AnimationSpriteInstance>;

}  // namespace vellory
