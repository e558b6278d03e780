// slot_machine/spin_engine.cpp: the reel spin engine.
#include "slot_machine/spin_engine.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/error.h"

namespace vellory {

namespace {

using platform::Vec3;

// A row boundary computed from sums of decimal steps may fall a hair short of itself.
constexpr double kRowTolerance = 1e-9;

// Counts whole rows from 0, rounding towards minus infinity. With an interval of 0.1, an offset of
// 0.3 divides to just under 3 and still gives row 3 thanks to the tolerance; -0.05 gives -1.
int RowOf(double offset, double line_interval) {
    return static_cast<int>(std::floor(offset / line_interval + kRowTolerance));
}

// The whole text must be one finite number: "5px" fails because parsing stops before the end, and
// "inf" or "nan" parse but are refused, since they would spoil every position computed from them.
double Number(const platform::Node& desc, const char* name) {
    const platform::NodeText* text = desc.Attribute(name);
    if (!text) Fail("Slot description: attribute '%s' not found", name);
    double value = 0;
    const char* end = text->data() + text->size();
    auto [ptr, ec] = std::from_chars(text->data(), end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        Fail("Slot description: attribute '%s' is not a number: '%s'", name, text->c_str());
    return value;
}

// The fallback covers only an absent attribute; one that is present but malformed still fails in
// Number.
double NumberOr(const platform::Node& desc, const char* name, double fallback) {
    return desc.Attribute(name) ? Number(desc, name) : fallback;
}

std::string Text(const platform::Node& desc, const char* name) {
    const platform::NodeText* text = desc.Attribute(name);
    if (!text) Fail("Slot description: attribute '%s' not found", name);
    return *text;
}

double Clamp01(double x) { return std::clamp(x, 0.0, 1.0); }

void SetAlphas(const StripItem& item, double sharp) {
    item.sprite->SetAlpha(sharp);
    item.blured_sprite->SetAlpha(1 - sharp);
}

// SetAlphas can't make an item invisible, because one of its two sprites would always show.
void Hide(const StripItem& item) {
    item.sprite->SetAlpha(0);
    item.blured_sprite->SetAlpha(0);
}

// A linear spline clamped at its ends.
double SplineAt(const std::vector<std::pair<double, double>>& keys, double t) {
    if (keys.empty()) return 0;
    // Keys are searched in list order, so their times should ascend. With keys (0, 0) and (0.2,
    // 1), a time of 0.05 gives 0.25.
    if (t <= keys.front().first) return keys.front().second;
    for (std::size_t i = 1; i < keys.size(); ++i) {
        if (t <= keys[i].first) {
            const auto& [t0, v0] = keys[i - 1];
            const auto& [t1, v1] = keys[i];
            return t1 > t0 ? v0 + (v1 - v0) * (t - t0) / (t1 - t0) : v1;
        }
    }
    return keys.back().second;
}

// An empty spline ends at 0, which makes RunStop land the reel as soon as its travel is over.
double SplineEnd(const std::vector<std::pair<double, double>>& keys) {
    double largest = 0;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (i == 0 || keys[i].first > largest) largest = keys[i].first;
    return largest;
}

}  // namespace

// Result lies in [0, m), unlike fmod, which keeps the sign of x: -0.25 modulo 1 gives 0.75. A
// modulus that isn't positive gives 0. A tiny negative remainder can round up to m itself when m
// is added, hence the last test.
double FlooredMod(double x, double m) {
    if (!(m > 0)) return 0;
    double r = std::fmod(x, m);
    if (r < 0) r += m;
    return r >= m ? 0 : r;
}

// The engine has to be owned by a shared_ptr, because PrepareStop takes a weak pointer to it for
// its delayed action.
SpinEnginePtr SpinEngine::Create(SpinEngineEnvironment env, std::function<void()> on_stop_handler,
                                 std::shared_ptr<SpinEngineEvents> event_handler) {
    return std::make_shared<SpinEngine>(Key{}, std::move(env), std::move(on_stop_handler), std::move(event_handler));
}

SpinEngine::SpinEngine(Key, SpinEngineEnvironment env, std::function<void()> on_stop_handler,
                       std::shared_ptr<SpinEngineEvents> event_handler)
    : env_(std::move(env)), on_stop_handler_(std::move(on_stop_handler)), event_handler_(std::move(event_handler)) {
    // A private root stands in when no screen node is given, so that attaching reels needs no null
    // checks.
    if (!env_.screen_node) env_.screen_node = platform::SceneNode::Create();
}

// Without a timer the clock stands at 0, and a spin makes no progress.
double SpinEngine::Now() const { return env_.timer ? env_.timer->GetTime() : 0; }

// A reel is locked when its direction is empty or lies beyond the list; otherwise the value tells
// whether it spins downward. Callers test this before they read the direction.
bool SpinEngine::Unlocked(std::size_t index) const {
    return index < spinning_directions_.size() && spinning_directions_[index].has_value();
}

// Read back from the scene node, not stored, so it reflects whatever last moved the reel: a
// scroll, a spin or a landing.
double SpinEngine::Offset(const Reel& reel) const { return reel.node->Position().y - reel.start_position.y; }

// Reel indices count from 0 inside the engine and from 1 for the event handlers.
void SpinEngine::Notify(const std::function<void(int)> SpinEngineEvents::*which, std::size_t index) {
    if (!event_handler_) return;
    const auto& fn = (*event_handler_).*which;
    if (fn) fn(static_cast<int>(index) + 1);
}

// Must run before a spin: it takes over the reels, unlocks them and derives both timing sets.
// Delays are divided by 1000 to match the timer, but BlurShowTime is used as it stands. Speed is
// given in rows and stored as a negative distance, since a downward reel loses height: 20 rows at
// an interval of 0.5 become -10.
void SpinEngine::Setup(std::vector<ReelPtr> reels, double line_interval, const platform::Node& desc,
                       std::optional<int> visible_lines_count) {
    if (!(line_interval > 0)) Fail("Slot description: the line interval must be positive");
    reels_ = std::move(reels);
    line_interval_ = line_interval;
    visible_lines_count_ = visible_lines_count;
    spinning_directions_.assign(5, true);

    stop_sound_ = Text(desc, "StopSound");
    blur_show_time_ = Number(desc, "BlurShowTime");
    if (!(blur_show_time_ > 0)) Fail("Slot description: attribute 'BlurShowTime' must be positive");
    const double start_delay = Number(desc, "SpinStartDelay");
    const double speed = Number(desc, "SpinSpeed");
    const double stop_delay = Number(desc, "SpinStopDelay");
    const double spin_delay = Number(desc, "SpinDelay");
    normal_.spin_start_delay = start_delay / 1000;
    normal_.spin_speed = -speed * line_interval;
    normal_.spin_stop_delay = stop_delay / 1000;
    normal_.spin_delay = spin_delay / 1000;
    // Missing fast values come from the normal ones: half the start and stop delays, twice the
    // speed and a quarter of the spin delay.
    fast_.spin_start_delay = NumberOr(desc, "FastSpinStartDelay", start_delay / 2) / 1000;
    fast_.spin_speed = -NumberOr(desc, "FastSpinSpeed", speed * 2) * line_interval;
    fast_.spin_stop_delay = NumberOr(desc, "FastSpinStopDelay", stop_delay / 2) / 1000;
    fast_.spin_delay = NumberOr(desc, "FastSpinDelay", spin_delay / 4) / 1000;
    const std::string turbo = desc.AttributeOr("TurboSound", "");
    turbo_sound_ = turbo.empty() ? std::nullopt : std::optional<std::string>(turbo);

    const std::string start_anim = Text(desc, "SpinStartAnim");
    if (start_anim == "instantly") {
        reel_spinup_time_ = 0;
        for (Timing* set : {&normal_, &fast_}) set->reel_spinup_acceleration = 0;
    } else if (start_anim == "default") {
        reel_spinup_time_ = DEFAULT_SPINUP_TIME;
        // Chosen so that the reel reaches exactly spin_speed when the spin-up time is over, with
        // no jump in speed.
        for (Timing* set : {&normal_, &fast_}) set->reel_spinup_acceleration = set->spin_speed / DEFAULT_SPINUP_TIME;
    } else {
        Fail("Unsupported start animation type %s", start_anim.c_str());
    }

    const std::string stop_anim = Text(desc, "SpinStopAnim");
    stop_spline_.reset();
    // Without a StopSpline child the key list is empty, and the reel then stops just as with
    // "instantly".
    if (stop_anim == "spline") {
        std::vector<std::pair<double, double>> keys;
        if (auto spline = desc.Child("StopSpline")) {
            for (const auto& key : spline->ChildrenNamed("Key"))
                keys.emplace_back(Number(*key, "Time"), Number(*key, "Value"));
        }
        stop_spline_ = std::move(keys);
    } else if (stop_anim != "instantly") {
        Fail("Unsupported stop animation type %s", stop_anim.c_str());
    }

    // The empty case is handled apart because size() - 1 would wrap around to a huge unsigned
    // value.
    const double reels_after_first = reels_.empty() ? 0 : static_cast<double>(reels_.size() - 1);
    for (Timing* set : {&normal_, &fast_}) {
        // The time until the last reel has reached full speed. Five reels 0.2 apart with a spin-up
        // of 0.3 need 0.2 * 4 + 0.3 = 1.1; a spin delay of 0.5 then makes the minimum duration
        // 1.6.
        set->spinup_time = set->spin_start_delay * reels_after_first + reel_spinup_time_;
        set->spin_min_duration = set->spin_delay + set->spinup_time;
        set->reel_spinup_distance = set->reel_spinup_acceleration * reel_spinup_time_ * reel_spinup_time_ / 2;
    }
    // A copy, so the turbo changes made during a spin leave both base sets intact.
    current_ = normal_;
}

// The scissor is also kept for the temporary sprites that PrepareStop creates later.
void SpinEngine::SetReelsScissor(std::shared_ptr<platform::Scissor> scissor) {
    reels_scissor_ = std::move(scissor);
    for (const auto& reel : reels_) {
        for (const auto& item : reel->items) {
            item.sprite->SetScissor(reels_scissor_);
            item.blured_sprite->SetScissor(reels_scissor_);
        }
    }
}

void SpinEngine::BindReels() {
    for (const auto& reel : reels_) reel->node->AttachTo(env_.screen_node);
}

void SpinEngine::UnbindReels() {
    for (const auto& reel : reels_) reel->node->Detach();
}

// Takes a reel number from 1 and ignores one out of range. The position is in rows from 0:
// position 3 brings item 4 to the top row. It isn't wrapped to the strip length.
void SpinEngine::ScrollReel(int reel_index, double position) {
    if (reel_index < 1 || reel_index > ReelsCount()) return;
    Reel& reel = *reels_[reel_index - 1];
    const double offset = position * line_interval_;
    const Vec3& s = reel.start_position;
    reel.node->SetPosition({s.x, s.y + offset, s.z});
    Cull(reel, offset);
    SetVisibleRows(reel, offset, 0, 1);
}

// Returns false and changes nothing when a spin is running or all reels are locked.
bool SpinEngine::StartSpin(const std::optional<std::string>& spin_sound_name, bool fast_mode) {
    if (spin_started_) return false;
    bool any_unlocked = false;
    for (std::size_t i = 0; i < reels_.size(); ++i) any_unlocked = any_unlocked || Unlocked(i);
    if (!any_unlocked) return false;

    turbo_mode_activated_ = false;
    current_ = fast_mode ? fast_ : normal_;
    spin_started_ = true;
    // Invalidates delayed stops still pending from an earlier spin, which compare this number
    // before they act.
    ++spin_generation_;
    spin_start_time_ = Now();
    spin_stopping_ = false;
    needs_stop_spinning_ = false;
    for (std::size_t i = 0; i < reels_.size(); ++i) {
        if (!Unlocked(i)) continue;
        Reel& reel = *reels_[i];
        reel.spinning = true;
        // Outside the range 0 to 1, so the first MoveReel is sure to write the alphas.
        reel.items_alpha = -1;
        // The spin continues from where the reel rests now, so there is no jump on the first
        // frame.
        reel.spin_start_position = Offset(reel);
        reel.spin_stop_start_time.reset();
    }
    spin_sound_name_ = spin_sound_name;
    if (spin_sound_name_ && env_.play_stored_sound) env_.play_stored_sound(*spin_sound_name_);
    return true;
}

// Only records the request; Update acts on it once the minimum duration has passed. Call it after
// StartSpin, which clears the flag. Positions are item numbers from 1 for the top row, and reels
// beyond the end of the list keep their previous one.
void SpinEngine::StopSpin(const std::vector<int>& stop_positions, std::vector<std::optional<std::string>> stop_sounds) {
    needs_stop_spinning_ = true;
    stop_sounds_ = std::move(stop_sounds);
    const std::size_t n = std::min(stop_positions.size(), reels_.size());
    for (std::size_t i = 0; i < n; ++i) reels_[i]->stop_position = stop_positions[i];
}

// Ends the spin where it stands: no reel is landed and the stop handler isn't called. The new
// generation disarms the delayed stop of the next reel.
void SpinEngine::CancelSpin() {
    spin_started_ = false;
    spin_stopping_ = false;
    needs_stop_spinning_ = false;
    ++spin_generation_;
    if (spin_sound_name_ && env_.stop_stored_sound) env_.stop_stored_sound(*spin_sound_name_);
}

void SpinEngine::PrepareForBonusTurboMode() {
    if (!spin_started_ || turbo_mode_activated_) return;
    // Affects only gaps scheduled from now on; a delayed stop already handed to the timer keeps
    // its delay.
    current_.spin_stop_delay = BONUS_TURBO_SPIN_STOP_DELAY;
}

void SpinEngine::ActivateBonusTurboMode() {
    if (!spin_started_ || turbo_mode_activated_) return;
    // The flag limits the doubling below to once per spin.
    turbo_mode_activated_ = true;
    if (turbo_sound_) {
        if (spin_sound_name_ && env_.stop_stored_sound) env_.stop_stored_sound(*spin_sound_name_);
        if (env_.play_stored_sound) env_.play_stored_sound(*turbo_sound_);
        // Renamed so that the end or cancelling of the spin stops the turbo sound, which has
        // replaced the first one.
        spin_sound_name_ = turbo_sound_;
    }
    current_.spin_speed *= 2;
}

// Runs one frame in a fixed order: begin the stop if it is due, move the unlocked reels, then
// finish the spin if all of them have landed. Only the first unlocked reel is stopped from here;
// each PrepareStop schedules the next.
void SpinEngine::Update() {
    if (!spin_started_) return;
    const double now = Now();
    const double spin_time = now - spin_start_time_;
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < reels_.size() && !first; ++i)
        if (Unlocked(i)) first = i;
    if (!first) return;

    // spin_stopping_ lets this happen once per spin, however many frames follow.
    if (needs_stop_spinning_ && spin_time > current_.spin_min_duration && !spin_stopping_) {
        spin_stopping_ = true;
        reels_[*first]->spin_stop_start_time = now;
        Notify(&SpinEngineEvents::OnReelStopInitiated, *first);
        // The callee may have cancelled the spin or changed the reels.
        if (!spin_started_) return;
        PrepareStop(*first);
    }

    // spin_started_ alone wouldn't reveal a callback that cancels and restarts, as it would be
    // true again; the generation differs.
    const std::uint64_t generation = spin_generation_;
    for (std::size_t i = 0; i < reels_.size(); ++i) {
        if (!Unlocked(i)) continue;
        MoveReel(i, spin_time, now);
        // A landing callback may cancel the spin or start the next one.
        if (generation != spin_generation_ || !spin_started_) return;
    }

    // The spin ends only when every reel has landed: with stop gaps shorter than one row's
    // travel the last reel is not always the last to land.
    for (std::size_t i = 0; i < reels_.size(); ++i)
        if (Unlocked(i) && reels_[i]->spinning) return;
    // Cleared before the handler runs, so the handler can call StartSpin at once without being
    // refused.
    spin_started_ = false;
    needs_stop_spinning_ = false;
    if (spin_sound_name_ && env_.stop_stored_sound) env_.stop_stored_sound(*spin_sound_name_);
    if (on_stop_handler_) on_stop_handler_();
}

// Computes the position from the elapsed time instead of adding a step per frame, so the frame
// rate doesn't alter the path. Once the reel has a stop time, RunStop takes over.
void SpinEngine::MoveReel(std::size_t index, double spin_time, double now) {
    Reel& reel = *reels_[index];
    if (!reel.spinning) return;
    const bool downward = *spinning_directions_[index];
    if (reel.spin_stop_start_time && spin_time >= current_.spin_min_duration) {
        RunStop(index, now);
        return;
    }
    // Each reel starts one delay after its left neighbour, locked ones included, so t is negative
    // while it still waits.
    const double t = spin_time - static_cast<double>(index) * current_.spin_start_delay;
    const double u = reel_spinup_time_;
    const double sign = downward ? 1 : -1;
    const double v = current_.spin_speed * sign;
    const double a_acc = current_.reel_spinup_acceleration * sign;
    const double dist = current_.reel_spinup_distance * sign;

    // Fades from sharp to blurred after the reel starts: 0.1 into a blur time of 0.4 gives 0.75.
    const double alpha = 1 - Clamp01(t / blur_show_time_);
    double d = 0;
    if (spin_time < current_.spinup_time) {
        if (t <= 0) d = 0;
        else if (t < u) d = a_acc * t * t / 2;
        else d = dist + (t - u) * v;
    } else {
        d = dist + (t - u) * v;
    }
    // Wraps the strip round: from a start of 0, a distance of -3.5 on a length of 16 gives an
    // offset of 12.5.
    const double offset = FlooredMod(d + reel.spin_start_position, reel.length);
    const Vec3& s = reel.start_position;
    reel.node->SetPosition({s.x, s.y + offset, s.z});
    if (alpha != reel.items_alpha) {
        for (const auto& item : reel.items) SetAlphas(item, alpha);
        reel.items_alpha = alpha;
    }
    Cull(reel, offset);
    // While moving, one more row is partly in view at the bottom, hence the extra row.
    SetVisibleRows(reel, offset, 1, alpha);
}

// Swaps the long strip for a strip of 8 rows that joins the rows now in view to the final ones, so
// the reel reaches its stop by a short run from wherever it is. For an interval of 1, an offset of
// 12.5 and stop 4, a downward reel gets items 3, 4, 5, 6, 13, 14, 15, 16 and travels 3.5.
void SpinEngine::PrepareStop(std::size_t index) {
    Reel& reel = *reels_[index];
    const bool downward = !Unlocked(index) || *spinning_directions_[index];
    const double li = line_interval_;
    const double o = Offset(reel);
    const int top = RowOf(o, li) + 1;
    const double f = FlooredMod(o, li);
    reel.stop_start_offset = f;
    const int p = reel.stop_position;

    std::vector<int> numbers;
    int shift = 0;
    if (downward) {
        numbers = {p - 1, p, p + 1, p + 2, top, top + 1, top + 2, top + 3};
        // Places row 2, the stop item, at the node's origin, so it lies in the top row once the
        // node has come down to the start position.
        shift = -2;
    } else {
        numbers = {top, top + 1, top + 2, top + 3, p, p + 1, p + 2, p + 3};
        // Places the current rows first and the stop item at row 5, seven intervals below the
        // origin. The travel of 4 intervals less the fraction then lifts it to the top row.
        shift = 2;
    }
    const int count = static_cast<int>(reel.items.size());
    reel.stop_node->DetachChildren();
    reel.stop_items.clear();
    if (count > 0) {
        for (int i = 1; i <= 8; ++i) {
            // Wrapped into the item list: number 0 is the list's last item.
            const int wrapped = ((numbers[i - 1] - 1) % count + count) % count;
            const SymbolLookPtr& desc = reel.items[wrapped].desc;
            StripItem item{desc, platform::Sprite::Create(), platform::Sprite::Create()};
            const double y = -(i + shift) * li;
            item.sprite->SetMaterial(desc->material);
            item.sprite->SetTextureSize(desc->tex_size);
            item.sprite->SetTextureOffset(desc->tex_offset);
            item.sprite->SetPosition({0, y, 0});
            item.sprite->AttachTo(reel.stop_node);
            item.sprite->SetWorldScale(desc->scale);
            // Starts fully blurred, which stop_items_alpha = 0 below records, so RunStop rewrites
            // alphas only once they change.
            item.sprite->SetAlpha(0);
            item.sprite->SetScissor(reels_scissor_);
            item.blured_sprite->SetMaterial(desc->blured_material);
            item.blured_sprite->SetTextureSize(desc->blured_tex_size);
            item.blured_sprite->SetTextureOffset(desc->blured_tex_offset);
            item.blured_sprite->SetPosition({0, y, -SPIN_ENGINE_EPS});
            item.blured_sprite->AttachTo(reel.stop_node);
            item.blured_sprite->SetWorldScale(desc->blured_scale);
            item.blured_sprite->SetAlpha(1);
            item.blured_sprite->SetScissor(reels_scissor_);
            reel.stop_items.push_back(std::move(item));
        }
    }
    reel.node->Detach();
    const Vec3& s = reel.start_position;
    // Row 5 of a downward strip, or row 1 of an upward one, falls exactly where the top item was,
    // so the swap doesn't shift the picture.
    reel.stop_node->SetPosition({s.x, s.y + f + 3 * li, s.z});
    reel.stop_node->AttachTo(env_.screen_node);
    reel.stop_length = downward ? f + 3 * li : li - f + 3 * li;
    reel.stop_start_position = reel.stop_node->Position();
    reel.stop_items_alpha = 0;
    reel.stopping_started = false;

    std::optional<std::size_t> next;
    for (std::size_t j = index + 1; j < reels_.size() && !next; ++j)
        if (Unlocked(j)) next = j;
    if (!next || !env_.timer) return;
    // The weak pointer keeps the pending action from prolonging the engine's life, and the
    // generation makes it do nothing after a cancel or in a later spin.
    std::weak_ptr<SpinEngine> weak = weak_from_this();
    const std::uint64_t generation = spin_generation_;
    const std::size_t n = *next;
    env_.timer->DelayedAction(current_.spin_stop_delay, script::Callback::Make([weak, generation, n](const script::Values&) {
        auto self = weak.lock();
        if (!self || self->spin_generation_ != generation || !self->spin_started_) return script::Value();
        self->reels_[n]->spin_stop_start_time = self->Now();
        self->PrepareStop(n);
        return script::Value();
    }));
    // Sent when the gap before reel n begins, not when the reel starts to stop. The gap is already
    // scheduled, so a handler that shortens the delay affects the following reel.
    Notify(&SpinEngineEvents::OnReelStopInitiated, n);
}

// Runs the stop in two phases: travel at spin speed over stop_length, then the optional spline
// around the final place, and then Land.
void SpinEngine::RunStop(std::size_t index, double now) {
    Reel& reel = *reels_[index];
    const bool downward = *spinning_directions_[index];
    const double sigma = downward ? 1 : -1;
    const double v = current_.spin_speed * sigma;
    const double s = now - *reel.spin_stop_start_time;
    const double length = reel.stop_length;
    // A travel of 3.5 at a speed of -10 takes 0.35. A speed of 0 skips the travel instead of
    // dividing by it.
    const double run = v != 0 ? std::fabs(length / v) : 0;
    // Turns sharp during the last blur time before arrival: with a run of 0.35 and a blur time of
    // 0.2, the alpha is 0.5 at 0.25 and 1 at 0.35.
    const double alpha = 1 - Clamp01((run - s) / blur_show_time_);
    double d = 0;
    if (s < run) {
        d = s * v;
    } else {
        // Plays the stop sound once on arrival, preferring the reel's own over the common one.
        if (!reel.stopping_started) {
            const std::optional<std::string>* own = index < stop_sounds_.size() ? &stop_sounds_[index] : nullptr;
            const std::string& sound = own && own->has_value() ? **own : stop_sound_;
            if (env_.play_sound) env_.play_sound(sound);
            reel.stopping_started = true;
        }
        if (stop_spline_ && SplineEnd(*stop_spline_) > s - run) {
            // Spline values are rows away from the final place, and 0 is the place itself. For a
            // downward reel with a travel of 3.5 and an interval of 1, a value of -0.2 gives -3.7,
            // an overshoot of 0.2.
            d = sigma * (line_interval_ * SplineAt(*stop_spline_, s - run) - length);
        } else {
            Land(index);
            return;
        }
    }
    const Vec3& p = reel.stop_start_position;
    reel.stop_node->SetPosition({p.x, p.y + d, p.z});
    if (alpha != reel.stop_items_alpha) {
        for (const auto& item : reel.stop_items) SetAlphas(item, alpha);
        reel.stop_items_alpha = alpha;
    }
    if (visible_lines_count_) {
        // Finds the row just below the window of a downward reel. With an interval of 1, a
        // fraction of 0.5 and 3 visible lines, a distance of -1 gives 8 - 1 - 2 + 3 = 8, so row 8
        // is hidden.
        const int h = 8 + RowOf(d + reel.stop_start_offset, line_interval_) - 2 + *visible_lines_count_;
        if (h >= 1 && h <= 8 && static_cast<std::size_t>(h) <= reel.stop_items.size()) Hide(reel.stop_items[h - 1]);
    }
}

// Puts the real strip back in place of the temporary one, with the stop item in the top row: stop
// 4 gives an offset of 3 intervals.
void SpinEngine::Land(std::size_t index) {
    Reel& reel = *reels_[index];
    reel.spin_stop_start_time.reset();
    reel.spinning = false;
    reel.stop_node->Detach();
    reel.stop_node->DetachChildren();
    const double offset = (reel.stop_position - 1) * line_interval_;
    const Vec3& s = reel.start_position;
    reel.node->SetPosition({s.x, s.y + offset, s.z});
    reel.node->AttachTo(env_.screen_node);
    if (reel.items_alpha != 1) {
        for (const auto& item : reel.items) SetAlphas(item, 1);
        reel.items_alpha = 1;
    }
    reel.stop_items.clear();
    Cull(reel, offset);
    SetVisibleRows(reel, offset, 0, 1);
    // Comes last, when the reel is back in a resting state, because the handler may cancel the
    // spin or start another.
    Notify(&SpinEngineEvents::OnReelSpinStopped, index);
}

// Keeps attached only the groups whose range contains the offset, both ends included. binded
// mirrors the attachment, so the scene is touched only when a group enters or leaves.
void SpinEngine::Cull(Reel& reel, double offset) {
    for (auto& group : reel.items_groups) {
        const bool inside = group.min_y <= offset && offset <= group.max_y;
        if (inside == group.binded) continue;
        if (inside) group.node->AttachTo(reel.node);
        else group.node->Detach();
        group.binded = inside;
    }
}

// Does nothing unless a visible line count was set. With an interval of 1, an offset of 12.5, 3
// lines and 1 extra row, it shows items 13 to 16 and hides item 17 if there is one. Rows outside
// the list are skipped, not wrapped.
void SpinEngine::SetVisibleRows(Reel& reel, double offset, int extra_rows, double alpha) {
    if (!visible_lines_count_) return;
    const int top = RowOf(offset, line_interval_) + 1;
    const int count = static_cast<int>(reel.items.size());
    const int last_shown = top + *visible_lines_count_ + extra_rows - 1;
    for (int k = std::max(top, 1); k <= last_shown && k <= count; ++k) SetAlphas(reel.items[k - 1], alpha);
    const int hidden = last_shown + 1;
    if (hidden >= 1 && hidden <= count) Hide(reel.items[hidden - 1]);
}

}  // namespace vellory
