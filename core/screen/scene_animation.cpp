// core/screen/scene_animation.cpp: scene animation playback. Header: core/screen/scene_animation.h.
#include "core/screen/scene_animation.h"

#include <cstdlib>
#include <exception>
#include <vector>

#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/screen/screen_control.h"
#include "core/screen/sprites.h"
#include "core/helpers/utilities.h"
#include "platform/error.h"
#include "platform/log.h"
#include "platform/resources.h"

namespace vellory {

namespace {

// The non-looping stop waits this long on "default", so it never runs inside the controller's
// own notification.
constexpr double kDelayedStop = 0.001;

// Yields nullopt both for a missing child and for text that does not begin with a number. strtod
// leaves end at the start of the text when it converts nothing, so "abc" is rejected while "12px"
// gives 12.
std::optional<double> LayoutNumber(const platform::NodePtr& layout, const char* child) {
    std::optional<std::string> text = GetNodeChildAttribute(layout, child);
    if (!text) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text->c_str(), &end);
    if (end == text->c_str()) return std::nullopt;
    return value;
}

platform::Vec2 ToVec2(const script::Vec& v) { return {v.v[0], v.v[1]}; }

}  // namespace

// The record is exposed under name_, not the name parameter, because that one has already been
// moved from. This relies on name_ being declared before exposed_, since members are initialised
// in declaration order.
PlayingAnimation::PlayingAnimation(Key, SceneAnimations& player, std::string name, bool looping,
                                   script::CallbackPtr on_finish, bool dont_unbind)
    : player_(&player),
      player_alive_(player.alive_),
      name_(std::move(name)),
      looping_(looping),
      on_finish_(std::move(on_finish)),
      dont_unbind_(dont_unbind),
      exposed_(player.control_.engine(), *this, name_) {}

// The work that can throw on a bad asset or layout is done on locals, and the members are filled
// only afterwards. A failed Play therefore leaves the handle stopped, and it can be tried again.
void PlayingAnimation::Play() {
    if (root_ || animation_) return;
    if (player_alive_.expired()) return;
    SceneAnimations& player = *player_;
    std::shared_ptr<AnimationScreen> screen = player.game_.current_screen;
    if (!screen) Fail("PlayAnimation - no current screen");

    Log("play '", name_, "' ", looping_);
    auto asset = player.scenes_.Get(name_);
    platform::SceneNodePtr root = asset->Instantiate();
    auto animation = platform::AnimationController::Create(asset, root);
    // Bound nowhere yet: a Layout error leaves nothing on the screen.
    player.BindLayout(*root);
    root->AttachTo(screen->node);

    asset_ = asset;
    root_ = root;
    animation_ = animation;
    screen_ = screen;
    animation_->Play();
    animation_->SetLooping(looping_);
    // The handle owns the controller, so a strong capture in the controller's callback would form
    // a cycle and neither would be freed.
    std::weak_ptr<PlayingAnimation> weak = weak_from_this();
    finish_connection_ = animation_->ConnectFinish([weak] {
        if (auto self = weak.lock()) self->OnControllerFinished();
    });

    SceneAnimations::ScreenState& state = player.StateOf(screen);
    // Indices count up and are not reused while the screen's state exists. Two handles get 0 and
    // 1; if the first stops and plays again it gets 2, so it moves behind the other in the map's
    // order.
    index_ = state.playing_animations_index++;
    state.playing_animations[*index_] = shared_from_this();
    // Places the new root at the current time of "default" instead of leaving that to a later
    // tick. It comes last because due actions may run here and even stop this handle, which by now
    // is fully registered.
    player.TickClocks(*this);
}

// The end hook runs for looping and non-looping handles alike. For a non-looping one it runs
// before Stop, which is only queued here; without a "default" timer on the screen no stop is
// queued.
void PlayingAnimation::OnControllerFinished() {
    if (player_alive_.expired()) return;
    if (!looping_) {
        auto screen = screen_.lock();
        TimerPtr timer = screen ? screen->FindTimer("default") : nullptr;
        if (timer) {
            std::weak_ptr<PlayingAnimation> weak = weak_from_this();
            timer->DelayedAction(kDelayedStop, script::Callback::Make([weak](const script::Values&) {
                                     if (auto self = weak.lock()) self->Stop();
                                     return script::Value();
                                 }));
        }
    }
    if (player_->hooks_.on_animation_end) player_->hooks_.on_animation_end(name_);
}

// on_finish runs while the root and controller are still held, so a playing handle still reads as
// playing inside the callback and a Play from there does nothing. If the callback throws, nothing
// below has been changed yet.
void PlayingAnimation::Stop() {
    auto keep = shared_from_this();   // the screen's map may hold the last reference
    if (on_finish_) on_finish_->Call();
    if (root_ && !dont_unbind_) root_->Detach();
    if (animation_) {
        // Stop would put the nodes back on the first frame; a root left on the screen keeps the
        // frame it shows, and the controller dies with our reference (the root holds it weakly).
        if (dont_unbind_)
            animation_->Pause();
        else
            animation_->Stop();
    }
    // The registration dies with the controller: read it before letting go.
    if (finish_connection_.Connected()) {
        Log("stop '", name_, "'");
        finish_connection_.Disconnect();
    }
    animation_.reset();
    root_.reset();
    if (index_) {
        const int index = *index_;
        // Cleared before the erase, so the handle no longer claims a key by the time its map entry
        // goes.
        index_.reset();
        auto screen = screen_.lock();
        if (screen && !player_alive_.expired())
            if (auto* state = player_->FindState(*screen)) state->playing_animations.erase(index);
    }
}

// The controller is tested again after the tick because a due action may have called Stop on this
// handle, which resets animation_. Resume and Seek follow the same pattern.
void PlayingAnimation::Pause() {
    if (!animation_ || player_alive_.expired()) return;
    player_->TickClocks(*this);
    if (animation_) animation_->Pause();
}

void PlayingAnimation::Resume() {
    if (!animation_ || player_alive_.expired()) return;
    player_->TickClocks(*this);
    if (animation_) animation_->Resume();
}

void PlayingAnimation::Seek(double time) {
    if (!animation_ || player_alive_.expired()) return;
    player_->TickClocks(*this);
    if (animation_) animation_->Seek(time);
}

// Stop keeps asset_, so a handle that has played once still reports its length when stopped.
double PlayingAnimation::GetDuration() const { return asset_ ? asset_->Length() : 0; }

SceneAnimations::SceneAnimations(Game& game, platform::SceneLibrary& scenes, ScreenControl& control,
                                 SceneAnimationHooks hooks)
    : game_(game), scenes_(scenes), control_(control), hooks_(std::move(hooks)) {}

// Destroying alive_ expires player_alive_ in the handles that scripts or callbacks still hold.
// They test that before touching player_, which would otherwise dangle.
SceneAnimations::~SceneAnimations() = default;

PlayingAnimationPtr SceneAnimations::PlayAnimation(const std::string& name, bool looping,
                                                   script::CallbackPtr on_finish, bool dont_unbind) {
    auto handle = std::make_shared<PlayingAnimation>(PlayingAnimation::Key{}, *this, name, looping,
                                                     std::move(on_finish), dont_unbind);
    // Recorded before Play, so the screen keeps the handle even when Play throws. Without a
    // current screen nothing is recorded, and Play raises the error.
    if (auto screen = game_.current_screen) StateOf(screen).handles.push_back(handle);
    handle->Play();
    return handle;
}

const std::map<int, PlayingAnimationPtr>& SceneAnimations::playing_animations(const AnimationScreen& screen) const {
    // Static because the function returns a reference; a local empty map would be gone by the time
    // the caller read it.
    static const std::map<int, PlayingAnimationPtr> kNone;
    const ScreenState* state = FindState(screen);
    return state ? state->playing_animations : kNone;
}

int SceneAnimations::playing_animations_index(const AnimationScreen& screen) const {
    const ScreenState* state = FindState(screen);
    return state ? state->playing_animations_index : 0;
}

void SceneAnimations::StopAll(const std::shared_ptr<AnimationScreen>& screen) {
    if (!screen) return;
    ScreenState* state = FindState(*screen);
    if (!state) return;
    // Stop edits the map; each on_finish may start or stop others.
    std::vector<PlayingAnimationPtr> handles;
    for (auto& [index, handle] : state->playing_animations) handles.push_back(handle);
    // Keeps the records alive through the stops below; they die with this list.
    std::vector<PlayingAnimationPtr> kept = std::move(state->handles);
    // Walks the copied list, so a handle that an earlier on_finish already stopped is stopped
    // again here, and its own on_finish is called again.
    for (auto& handle : handles) {
        try {
            handle->Stop();
        } catch (const std::exception& e) {
            Log("Error: stop '", handle->name(), "': ", e.what());
        }
    }
    states_.erase(std::weak_ptr<AnimationScreen>(screen));
}

// Creates the entry on first use and drops those of dead screens on the way. The map's nodes stay
// put, so a returned reference survives later insertions for other screens.
SceneAnimations::ScreenState& SceneAnimations::StateOf(const std::shared_ptr<AnimationScreen>& screen) {
    std::erase_if(states_, [](const auto& entry) { return entry.first.expired(); });
    return states_[screen];
}

// The map is ordered by ownership, and a plain reference gives no weak key to look up, so the
// entries are scanned. An expired key locks to null and cannot match.
SceneAnimations::ScreenState* SceneAnimations::FindState(const AnimationScreen& screen) const {
    for (auto& [key, state] : states_) {
        auto locked = key.lock();
        if (locked.get() == &screen) return const_cast<ScreenState*>(&state);
    }
    return nullptr;
}

void SceneAnimations::TickClocks(PlayingAnimation& handle) {
    // An action run by either timer may drop the last other reference to the handle, and root_ is
    // still read at the end.
    auto keep = handle.shared_from_this();
    if (game_.main_timer) game_.main_timer->Update();
    // An action of main_timer may have switched the screen: read it again.
    std::shared_ptr<AnimationScreen> screen = game_.current_screen;
    TimerPtr timer = screen ? screen->FindTimer("default") : nullptr;
    if (!timer) return;
    timer->Update();
    // Tested only now because a due action may have stopped the handle and cleared its root.
    if (handle.root_) handle.root_->Update(timer->GetTime());
}

// Walks the whole tree depth first, and nodes without a "Layout" are passed through to their
// children. A named sprite gives its depth while x and y stay as the scene set them.
void SceneAnimations::BindLayout(platform::SceneNode& node) {
    if (const std::string* layout_name = node.Property("Layout")) {
        Sprite* sprite = control_.GetSprite(SpriteArg(*layout_name));
        platform::Vec3 position = node.Position();
        position.z = sprite->z;
        node.SetPosition(position);
        const platform::NodePtr& layout = sprite->layout;
        auto width = LayoutNumber(layout, "Width");
        auto height = LayoutNumber(layout, "Height");
        // Scale changes only when both sizes parse: Width 200 and Height 100 give {200, 100},
        // while Width alone leaves the node's scale as it was.
        if (width && height) node.SetScale({*width, *height});
        if (auto* target = dynamic_cast<platform::Sprite*>(&node)) {
            if (sprite->node) target->SetMaterial(sprite->node->Material());
            if (auto size = GetNodeChildAttribute(layout, "TexSize")) target->SetTextureSize(ToVec2(StringToVec(*size)));
            if (auto offset = GetNodeChildAttribute(layout, "TexOffset"))
                target->SetTextureOffset(ToVec2(StringToVec(*offset)));
        }
    }
    for (const platform::SceneNodePtr& child : node.Children()) BindLayout(*child);
}

}  // namespace vellory
