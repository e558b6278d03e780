// core/screen/animated_sprites.cpp: animated sprite classes and instances. Contracts in
// core/screen/animated_sprites.h.
#include "core/screen/animated_sprites.h"

#include <cmath>
#include <cstdlib>

#include "core/screen/screen.h"
#include "core/screen/screen_control.h"
#include "core/screen/sprites.h"
#include "core/helpers/utilities.h"
#include "platform/error.h"

namespace vellory {
namespace {

// The number may be followed by other text: "12px" gives 12. strtod leaves `end` at the start when
// it finds no number, so unreadable text gets the fallback just as a missing child does.
double LayoutNumber(const platform::NodePtr& layout, const char* child, double fallback) {
    std::optional<std::string> text = GetNodeChildAttribute(layout, child);
    if (!text) return fallback;
    char* end = nullptr;
    const double value = std::strtod(text->c_str(), &end);
    return end == text->c_str() ? fallback : value;
}

// The fallback covers absent or empty text only. Anything else goes through StringToVec, of which
// the first two components are used.
platform::Vec2 LayoutVec(const platform::NodePtr& layout, const char* child, platform::Vec2 fallback) {
    std::optional<std::string> text = GetNodeChildAttribute(layout, child);
    if (!text || text->empty()) return fallback;
    script::Vec v = StringToVec(*text);
    return {v.v[0], v.v[1]};
}

}  // namespace

// --- class ---

std::shared_ptr<AnimationSpriteClass> AnimationSpriteClass::Create(
    ScreenControlFn control, const std::vector<std::pair<std::string, std::vector<std::string>>>& animation_decls,
    const std::optional<std::string>& base_frame_name, std::optional<double> fps) {
    // The constructor is private, so make_shared cannot reach it. The class must live in a
    // shared_ptr because CreateInstance calls shared_from_this.
    std::shared_ptr<AnimationSpriteClass> cls(new AnimationSpriteClass(std::move(control)));
    if (base_frame_name) {
        // A named base frame has to be measured before any animation, since LoadAnimation takes
        // offsets against `base_` and otherwise adopts the first frame it loads.
        cls->base_ = cls->MeasureFrame(*base_frame_name, *base_frame_name);
        cls->base_->offset = {0, 0};
    }
    for (const auto& [name, frames] : animation_decls) cls->LoadAnimation(name, frames, fps);
    return cls;
}

// The control is asked for on every call and not kept, so measuring and timing follow whichever
// screen control the function returns at that moment.
ScreenControl& AnimationSpriteClass::control() const {
    ScreenControl* control = control_ ? control_() : nullptr;
    if (!control) Fail("No screen for animated sprites");
    return *control;
}

// Turns the layout of one sprite into a frame, leaving `offset` for the caller to fill in. The
// animation name serves the error text only.
AnimationFrame AnimationSpriteClass::MeasureFrame(const std::string& sprite_name, const std::string& animation_name) const {
    Sprite* sprite = control().GetSprite(SpriteArg(sprite_name));
    if (!sprite->layout)
        Fail("Layout '%s' not found for animation '%s'", sprite_name.c_str(), animation_name.c_str());
    const platform::NodePtr& layout = sprite->layout;
    AnimationFrame f;
    const double left = LayoutNumber(layout, "Left", 0), top = LayoutNumber(layout, "Top", 0);
    const double width = LayoutNumber(layout, "Width", 0), height = LayoutNumber(layout, "Height", 0);
    // Layout tops grow downwards while scene y grows upwards, hence the negated centre: Left 10,
    // Top 20, Width 100, Height 40 give (60, -40).
    f.position = {left + width / 2, -(top + height / 2)};
    f.size = {width, height};
    f.material = GetNodeChildAttribute(layout, "Material").value_or("");
    f.tex_size = LayoutVec(layout, "TexSize", {1, 1});
    f.tex_offset = LayoutVec(layout, "TexOffset", {0, 0});
    // Opacity is stored on a scale of 255, so 51 becomes 0.2, and a layout without it is opaque.
    f.alpha = LayoutNumber(layout, "Opacity", 255) / 255;
    return f;
}

// Loading a name that already exists replaces its frames, fps and scale. Running instances find
// their animation by name at each evaluation, so they go on with the new frames.
void AnimationSpriteClass::LoadAnimation(const std::optional<std::string>& name,
                                         const std::optional<std::vector<std::string>>& frames, std::optional<double> fps) {
    if (!name) Fail("Name not defined for animation");
    if (!frames || frames->empty()) Fail("No frames for animation '%s'", name->c_str());
    SpriteAnimation animation;
    animation.name = *name;
    animation.fps = fps.value_or(DEFAULT_FPS);
    // Without a base so far, the first frame becomes it and gets offset (0, 0). Against a base at
    // (60, -40), a frame at (65, -30) gets offset (5, 10).
    std::optional<AnimationFrame> base = base_;
    for (const std::string& frame_name : *frames) {
        AnimationFrame f = MeasureFrame(frame_name, *name);
        if (!base) base = f;
        f.offset = {f.position.x - base->position.x, f.position.y - base->position.y};
        animation.frames.push_back(std::move(f));
    }
    // Built aside: a failing frame leaves the class as it was.
    base_ = base;
    animations_[*name] = std::move(animation);
}

// The reference points into the map, where adding other animations does not move it.
SpriteAnimation& AnimationSpriteClass::Get(const std::string& name) {
    auto it = animations_.find(name);
    if (it == animations_.end()) throw Error("No animation with name '" + name + "'");
    return it->second;
}

std::shared_ptr<AnimationSpriteInstance> AnimationSpriteClass::CreateInstance(platform::SceneNodePtr parent_node,
                                                                              std::optional<std::string> timer_name) {
    if (!parent_node) {
        // With no screen either, the parent stays null and the instance is still created; SetFrame
        // then skips the attaching.
        AnimationScreen* screen = control().screen();
        if (screen) parent_node = screen->node;
    }
    return std::make_shared<AnimationSpriteInstance>(shared_from_this(), std::move(parent_node),
                                                     timer_name.value_or("default"));
}

// --- instance ---

AnimationSpriteInstance::AnimationSpriteInstance(AnimationSpriteClassPtr cls, platform::SceneNodePtr parent,
                                                 std::string timer_name)
    : cls_(std::move(cls)), node_(platform::Sprite::Create()), parent_(std::move(parent)), timer_name_(std::move(timer_name)) {
    node_->SetPosition({0, 0, 0});
    node_->SetScalePivotEnabled(false);
}

// Looked up anew for each show, so an instance started after a screen change runs on the timer of
// the screen that is current then.
Timer& AnimationSpriteInstance::ShowTimer() const {
    AnimationScreen* screen = cls_->control().screen();
    if (!screen) Fail("Timer '%s' not found", timer_name_.c_str());
    return screen->GetTimer(timer_name_);
}

// Hide advances the queue generation, which lets a loop end in progress notice that its queue was
// replaced. An unknown name fails in Enqueue, after the hiding, so the previous animation is gone
// by then.
void AnimationSpriteInstance::Show(const std::string& animation_name, script::CallbackPtr on_end_animation,
                                   std::optional<double> time_offset, std::optional<double> pause_duration) {
    queue_.clear();
    Hide();
    Enqueue(animation_name, nullptr, std::move(on_end_animation), time_offset, pause_duration);
}

void AnimationSpriteInstance::Hide() {
    queue_.clear();
    // Counted even when nothing is shown: a callback may hide and then fill the queue again, and
    // OnQueueLoopEnd could not tell that queue from its own by emptiness alone.
    ++queue_generation_;
    if (!shown_) return;
    if (action_) action_->Stop();
    action_.reset();
    ++next_show_id_;   // a running evaluation ends with its show
    // This resets the id to 0, which no show carries because ids are incremented before use. A
    // periodic call still holding the old id therefore stops matching.
    show_ = {};
    current_frame_.reset();
    node_->Detach();
    shown_ = false;
}

void AnimationSpriteInstance::Enqueue(const std::string& animation_name, script::CallbackPtr on_start_animation,
                                      script::CallbackPtr on_end_animation, std::optional<double> time_offset,
                                      std::optional<double> pause_duration) {
    if (!cls_->Has(animation_name)) Fail("Animation '%s' not found", animation_name.c_str());
    queue_.push_back({animation_name, std::move(on_start_animation), std::move(on_end_animation),
                      time_offset.value_or(0), pause_duration.value_or(0)});
    // While something is shown the entry just waits, and OnQueueLoopEnd moves on to it when the
    // running loop ends.
    if (shown_) return;
    QueueItem& item = queue_.back();
    // Copied because ShowOne evaluates at once, and a loop end reached there may run callbacks
    // that erase the entry `item` refers to.
    const script::CallbackPtr on_start = item.on_start_animation;
    ShowOne(item.animation_name, item.time_offset, item.pause_duration, true);
    // The time offset belongs to the first run only. The last entry stays queued and repeats, and
    // its repeats start from the beginning.
    if (!queue_.empty()) queue_.back().time_offset = 0;
    if (on_start) on_start->Call();
}

// Starts one run of an animation in place of the current one. It leaves the queue alone, so
// Enqueue and OnQueueLoopEnd keep it in step.
void AnimationSpriteInstance::ShowOne(const std::string& animation_name, double time_offset, double pause_duration,
                                      bool with_end) {
    SpriteAnimation& animation = cls_->Get(animation_name);
    Timer& timer = ShowTimer();
    current_animation_name_ = animation_name;
    if (action_) action_->Stop();
    action_.reset();
    const platform::Vec2 anim_scale = animation.scale.value_or(platform::Vec2{1, 1});
    current_frame_.reset();
    // A fresh state is unbound, has frame index -1 and no material, which makes the first SetFrame
    // attach the node and write all its parameters.
    show_ = {};
    show_.id = ++next_show_id_;
    show_.animation = animation_name;
    // The animation's scale is taken at the start, so a later SetAnimationScale shows from the
    // next run on.
    show_.scale = {scale_.x * anim_scale.x, scale_.y * anim_scale.y};
    // The pause is part of the loop: 12 frames at 24 fps with a pause of 0.5 make a loop of 1
    // second, with frames in its first half.
    show_.loop_length = static_cast<double>(animation.frames_count()) / animation.fps + pause_duration;
    show_.time_offset = time_offset;
    show_.has_end = with_end;

    const std::uint64_t id = show_.id;
    // The timer's callback holds the instance weakly, so a running animation does not keep it
    // alive. A dead instance or a changed id answers false without evaluating.
    std::weak_ptr<AnimationSpriteInstance> weak = weak_from_this();
    action_ = timer.StartPeriodicCall(1.0 / ANIMATION_SPRITE_UPDATE_FREQUENCY,
                                      script::Callback::Make([weak, id](const script::Values&) {
                                          auto self = weak.lock();
                                          if (!self || self->show_.id != id) return script::Value(false);
                                          self->Evaluate(id);
                                          return script::Value();
                                      }));
    // The first evaluation does not wait for the timer. A time offset of a whole loop or more ends
    // a loop right here, and that can start another show inside this call.
    Evaluate(id);
    // Reached when the instance was hidden before this show. If a callback inside Evaluate hid it
    // or began another show, the id differs and that newer state is left alone.
    if (show_.id == id && !shown_) {
        SetFrame(0);
        shown_ = true;
    }
}

// Derives everything from the elapsed time, so late ticks skip frames and do not slow the
// animation. With 12 frames at 24 fps and a loop of 1 second, t = 1.25 gives 0.25 within the loop,
// frame 6, and loop 1.
void AnimationSpriteInstance::Evaluate(std::uint64_t show_id) {
    SpriteAnimation& animation = cls_->Get(show_.animation);
    const double t = (action_ ? action_->GetTime() : 0) + show_.time_offset;
    const double length = show_.loop_length;
    // A loop length of zero would make fmod and the division below meaningless, so it stays at
    // frame 0 of loop 0. fmod keeps the sign, and the clamp below holds a negative time at frame
    // 0.
    const double in_loop = length > 0 ? std::fmod(t, length) : 0;
    const double frame = std::floor(std::max(0.0, in_loop) * animation.fps);
    const double loop = length > 0 ? std::floor(t / length) : 0;
    // Past the last frame means the pause: in the same example t = 0.75 gives frame 18 of 12.
    // Clearing `bound` makes the next SetFrame attach the node again.
    if (frame >= static_cast<double>(animation.frames_count())) {
        node_->Detach();
        show_.bound = false;
    } else {
        SetFrame(static_cast<int>(frame));
    }
    // A stall that skips several loops reports once.
    if (show_.id == show_id && loop > show_.loops_reported && show_.has_end) {
        // Stored before the call because OnQueueLoopEnd may put a new show into `show_`, and
        // writing afterwards would spoil that show's count.
        show_.loops_reported = loop;
        OnQueueLoopEnd();
    }
}

void AnimationSpriteInstance::SetFrame(int index) {
    // Done before the index is compared: an animation of one frame returns from its pause with the
    // same index and still has to be attached.
    if (!show_.bound) {
        if (parent_) node_->AttachTo(parent_);
        show_.bound = true;
    }
    if (index == show_.frame_index) return;
    SpriteAnimation& animation = cls_->Get(show_.animation);
    if (index < 0 || static_cast<std::size_t>(index) >= animation.frames_count())
        Fail("No frame %u in animation '%s' (frames_count=%u)", static_cast<unsigned>(index), show_.animation.c_str(),
             static_cast<unsigned>(animation.frames_count()));
    show_.frame_index = index;
    // A copy, so the setters can go on using the frame even if the class reloads the animation.
    current_frame_ = animation.frames[static_cast<std::size_t>(index)];
    WriteFrame();
}

// Needs a current frame and a base frame. SetFrame provides the first, and loading any animation
// sets the second.
void AnimationSpriteInstance::WriteFrame() {
    const AnimationFrame& f = *current_frame_;
    const AnimationFrame& base = *cls_->base_frame();
    const platform::Vec2 s = show_.scale;
    // The offset grows with the scale: position (100, 50), offset (5, 10) and scale 2 put the node
    // at (110, 70).
    node_->SetPosition({position_.x + f.offset.x * s.x, position_.y + f.offset.y * s.y, position_.z});
    // `pivot_` is a fraction of the base frame, converted here to a fraction of this frame so that
    // the pivot point stays put between frames. Pivot 0.5, base width 100, offset 10 and frame
    // width 50 give (50 - 10) / 50 = 0.8.
    node_->SetPivot({(pivot_.x * base.size.x - f.offset.x) / f.size.x, (pivot_.y * base.size.y - f.offset.y) / f.size.y});
    node_->SetScale({f.size.x * s.x, f.size.y * s.y});
    node_->SetAlpha(f.alpha * alpha_);
    node_->SetTextureSize(f.tex_size);
    node_->SetTextureOffset(f.tex_offset);
    ++node_writes_;
    if (f.material != show_.last_material) {
        node_->SetMaterial(f.material);
        show_.last_material = f.material;
    }
}

// Runs the end callback, moves to the next entry and starts it. Either callback may change the
// queue, so the state is checked again after each.
void AnimationSpriteInstance::OnQueueLoopEnd() {
    if (queue_.empty()) return;
    const std::uint64_t generation = queue_generation_;
    // Copied out of the queue, since the callback may clear the entry that holds it.
    const script::CallbackPtr on_end = queue_.front().on_end_animation;
    if (on_end) on_end->Call();
    // The callback may have emptied or replaced the queue; a replaced one runs on its own.
    if (queue_.empty() || generation != queue_generation_) return;
    // The last entry is kept and so repeats until another is enqueued. A queue of A and B plays A
    // once and then loops B.
    if (queue_.size() > 1) queue_.erase(queue_.begin());
    // A copy, because an Enqueue from the start callback can reallocate the vector.
    const QueueItem head = queue_.front();
    if (head.on_start_animation) {
        head.on_start_animation->Call();
        if (queue_.empty() || generation != queue_generation_) return;
    }
    // Even a lone repeating animation starts as a new show, which picks up changes to its fps and
    // scale.
    ShowOne(head.animation_name, head.time_offset, head.pause_duration, true);
    if (!queue_.empty()) queue_.front().time_offset = 0;
}

void AnimationSpriteInstance::SetPosition(double x, double y, std::optional<double> z) {
    const platform::Vec3 wanted{x, y, z.value_or(position_.z)};
    if (wanted == position_) return;
    position_ = wanted;
    // Without a frame there is no offset to apply; WriteFrame uses the stored position once a
    // frame is set.
    if (!current_frame_) return;
    const AnimationFrame& f = *current_frame_;
    node_->SetPosition({x + f.offset.x * scale_.x, y + f.offset.y * scale_.y, position_.z});
}

void AnimationSpriteInstance::SetPivotPosition(double x, double y) {
    const platform::Vec2 wanted{x, y};
    if (wanted == pivot_) return;
    pivot_ = wanted;
    if (!current_frame_) return;
    const AnimationFrame& f = *current_frame_;
    node_->SetPivot({x - f.offset.x / f.size.x, y - f.offset.y / f.size.y});
}

void AnimationSpriteInstance::SetScale(double sx, double sy) {
    const platform::Vec2 wanted{sx, sy};
    if (wanted == scale_) return;
    scale_ = wanted;
    if (!current_frame_) return;
    node_->SetScale({current_frame_->size.x * sx, current_frame_->size.y * sy});
    const AnimationFrame& f = *current_frame_;
    // The offset is scaled with the frame, so a new scale moves the node as well.
    node_->SetPosition({position_.x + f.offset.x * sx, position_.y + f.offset.y * sy, position_.z});
}

platform::Vec2 AnimationSpriteInstance::GetSize() const {
    if (!current_frame_) return {0, 0};
    return {current_frame_->size.x * scale_.x, current_frame_->size.y * scale_.y};
}

void AnimationSpriteInstance::SetAngle(double angle) {
    if (!current_frame_ || angle == angle_) return;
    angle_ = angle;
    node_->SetAngle(angle);
}

void AnimationSpriteInstance::SetAlpha(double alpha) {
    alpha_ = alpha;
    // The instance's alpha multiplies the frame's own: 0.5 on a frame of 0.5 gives 0.25.
    if (current_frame_) node_->SetAlpha(current_frame_->alpha * alpha);
}

void AnimationSpriteInstance::SetParent(platform::SceneNodePtr parent) {
    parent_ = std::move(parent);
    // A detached node just remembers the parent for the next SetFrame. A null parent leaves an
    // attached node where it is.
    if (node_->IsAttached() && parent_) node_->AttachTo(parent_);
}

void AnimationSpriteInstance::SetAnimationFps(const std::string& name, double fps) { cls_->Get(name).fps = fps; }

void AnimationSpriteInstance::SetAnimationDuration(const std::string& name, double duration) {
    SpriteAnimation& animation = cls_->Get(name);
    // Spreads the frames over the duration, pauses excluded: 30 frames in 2 seconds give 15 fps. A
    // running show keeps the loop length it started with.
    animation.fps = static_cast<double>(animation.frames_count()) / duration;
}

double AnimationSpriteInstance::GetAnimationDuration(const std::string& name) {
    SpriteAnimation& animation = cls_->Get(name);
    return static_cast<double>(animation.frames_count()) / animation.fps;
}

void AnimationSpriteInstance::SetAnimationScale(const std::string& name, platform::Vec2 scale) { cls_->Get(name).scale = scale; }

}  // namespace vellory
