// slot_machine/spin_engine.h: the reel spin engine: five (or any number of) endless symbol strips
// started one after another, stopped one after another on given positions, with blur cross-fades,
// a stop strip that hands each reel over to its target and an optional bounce.
//
// Positions are closed-form in the elapsed time of the screen's "default" timer, so a stopped
// timer freezes the reels and frame jitter never drifts them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/timers/timers.h"
#include "platform/node.h"
#include "platform/scene.h"

namespace vellory {

inline constexpr double DEFAULT_SPINUP_TIME = 0.5;
inline constexpr double BONUS_TURBO_SPIN_STOP_DELAY = 2;
inline constexpr double SPIN_ENGINE_EPS = 0.0001;

// How one symbol looks, sharp and motion-blurred.
struct SymbolLook {
    std::string material;
    platform::Vec2 tex_size{1, 1}, tex_offset{0, 0}, scale{1, 1};
    std::string blured_material;
    platform::Vec2 blured_tex_size{1, 1}, blured_tex_offset{0, 0}, blured_scale{1, 1};
};
using SymbolLookPtr = std::shared_ptr<const SymbolLook>;

struct StripItem {
    SymbolLookPtr desc;
    std::shared_ptr<platform::Sprite> sprite;
    std::shared_ptr<platform::Sprite> blured_sprite;
};

struct CullingGroup {
    platform::SceneNodePtr node;
    double min_y = 0, max_y = 0;
    bool binded = false;
};

struct Reel {
    platform::SceneNodePtr node = platform::SceneNode::Create();
    platform::SceneNodePtr stop_node = platform::SceneNode::Create();
    platform::Vec3 start_position;
    std::vector<StripItem> items;
    std::vector<CullingGroup> items_groups;
    double length = 0;
    int stop_position = 1;
    bool spinning = false;
    double items_alpha = 1;
    double spin_start_position = 0;
    std::optional<double> spin_stop_start_time;
    std::vector<StripItem> stop_items;
    double stop_start_offset = 0;
    double stop_length = 0;
    platform::Vec3 stop_start_position;
    double stop_items_alpha = 0;
    bool stopping_started = false;
};
using ReelPtr = std::shared_ptr<Reel>;

// What the engine needs of its screen: the "default" timer, the node the reels hang from, sounds.
struct SpinEngineEnvironment {
    TimerPtr timer;
    platform::SceneNodePtr screen_node;
    std::function<void(const std::string&)> play_sound;
    std::function<void(const std::string&)> play_stored_sound;
    std::function<void(const std::string&)> stop_stored_sound;
};

// Looked up at every call, so the owner may install them after creation. Reels count from 1.
struct SpinEngineEvents {
    std::function<void(int reel_index)> OnReelStopInitiated;
    std::function<void(int reel_index)> OnReelSpinStopped;
};

// One entry per reel: true runs downward, false upward, none holds the reel.
using SpinningDirections = std::vector<std::optional<bool>>;

class SpinEngine : public std::enable_shared_from_this<SpinEngine> {
    struct Key {};

public:
    struct Timing {
        double spin_start_delay = 0, spin_speed = 0, spin_stop_delay = 0, spin_delay = 0;
        double reel_spinup_acceleration = 0, spinup_time = 0, spin_min_duration = 0, reel_spinup_distance = 0;
    };

    // CreateSpinEngine.
    static std::shared_ptr<SpinEngine> Create(SpinEngineEnvironment env, std::function<void()> on_stop_handler,
                                              std::shared_ptr<SpinEngineEvents> event_handler);
    SpinEngine(Key, SpinEngineEnvironment env, std::function<void()> on_stop_handler,
               std::shared_ptr<SpinEngineEvents> event_handler);

    void ActivateBonusTurboMode();
    void BindReels();
    void CancelSpin();
    void PrepareForBonusTurboMode();
    int ReelsCount() const { return static_cast<int>(reels_.size()); }
    void ScrollReel(int reel, double position);
    void SetReelsScissor(std::shared_ptr<platform::Scissor> scissor);
    void SetSpinningDirections(SpinningDirections directions) { spinning_directions_ = std::move(directions); }
    // Throws Error for a missing attribute and "Unsupported start animation type %s" /
    // "Unsupported stop animation type %s".
    void Setup(std::vector<ReelPtr> reels, double line_interval, const platform::Node& xml_desc,
               std::optional<int> visible_lines_count);
    // False when refused: a spin runs already, or every reel is held (such a spin has no end).
    bool StartSpin(const std::optional<std::string>& spin_sound_name, bool fast_mode);
    void StopSpin(const std::vector<int>& stop_positions,
                  std::vector<std::optional<std::string>> stop_sounds = {});
    void UnbindReels();
    void Update();

    bool IsSpinning() const { return spin_started_; }
    bool IsTurboModeActivated() const { return turbo_mode_activated_; }
    const std::vector<ReelPtr>& reels() const { return reels_; }
    const SpinningDirections& spinning_directions() const { return spinning_directions_; }
    const Timing& normal() const { return normal_; }
    const Timing& fast() const { return fast_; }
    const Timing& current() const { return current_; }
    double blur_show_time() const { return blur_show_time_; }
    double line_interval() const { return line_interval_; }
    // The reel's offset: its node's y above the start position's.
    double Offset(const Reel& reel) const;

private:
    bool Unlocked(std::size_t index) const;
    double Now() const;
    void MoveReel(std::size_t index, double spin_time, double now);
    void RunStop(std::size_t index, double now);
    void PrepareStop(std::size_t index);
    void Land(std::size_t index);
    void Cull(Reel& reel, double offset);
    void SetVisibleRows(Reel& reel, double offset, int extra_rows, double alpha);
    void Notify(const std::function<void(int)> SpinEngineEvents::*which, std::size_t index);

    SpinEngineEnvironment env_;
    std::function<void()> on_stop_handler_;
    std::shared_ptr<SpinEngineEvents> event_handler_;
    std::vector<ReelPtr> reels_;
    double line_interval_ = 1;
    std::optional<int> visible_lines_count_;
    SpinningDirections spinning_directions_;
    std::string stop_sound_;
    double blur_show_time_ = 1;
    std::optional<std::string> turbo_sound_;
    std::optional<std::vector<std::pair<double, double>>> stop_spline_;
    double reel_spinup_time_ = 0;
    Timing normal_, fast_, current_;
    std::shared_ptr<platform::Scissor> reels_scissor_;

    bool spin_started_ = false;
    double spin_start_time_ = 0;
    bool spin_stopping_ = false;
    bool needs_stop_spinning_ = false;
    bool turbo_mode_activated_ = false;
    std::optional<std::string> spin_sound_name_;
    std::vector<std::optional<std::string>> stop_sounds_;
    std::uint64_t spin_generation_ = 0;   // scheduled stop starts of an ended spin do nothing
};
using SpinEnginePtr = std::shared_ptr<SpinEngine>;

// A floored modulo: the result has the sign of `m`, so negative offsets wrap into 0..m.
double FlooredMod(double x, double m);

}  // namespace vellory
