// core/screen/scene_animation.h: scene animations played on the current screen (PlayAnimation and its
// PlayingAnimation handle). Lua side: core/lua_bindings.cpp.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/scene.h"
#include "script/callback.h"
#include "script/handle.h"

namespace vellory {

namespace platform {
class SceneLibrary;
}
struct AnimationScreen;
struct Game;
class ScreenControl;
class SceneAnimations;

// What playback calls on subsystems built beside it.
struct SceneAnimationHooks {
    // OnAnimationEnd of the state machines (FsmRuntime::OnAnimationEnd); default: nothing.
    std::function<void(const std::string& name)> on_animation_end;
};

// One PlayAnimation call. Playing (root and controller present, the controller maybe paused) or
// stopped. The screen it was made on keeps it alive as long as the screen lives, so a script's
// handle stays usable after Stop (to Play again) and reads as gone once the screen is gone. A
// handle keeps only weak links to its player and screen: used after either is gone it does
// nothing (Stop still calls on_finish).
class PlayingAnimation : public std::enable_shared_from_this<PlayingAnimation> {
    struct Key {};

public:
    PlayingAnimation(Key, SceneAnimations& player, std::string name, bool looping, script::CallbackPtr on_finish,
                     bool dont_unbind);
    PlayingAnimation(const PlayingAnimation&) = delete;
    PlayingAnimation& operator=(const PlayingAnimation&) = delete;

    // Starts a stopped handle from the beginning under a new index; nothing while it plays.
    // Throws GetSprite's error for a "Layout" naming no sprite (nothing is left on the screen),
    // SceneLibrary's for a missing or bad asset, and Error "PlayAnimation - no current screen".
    void Play();
    // Calls on_finish (every call, also when stopped; errors let through), then unbinds the root
    // unless dont_unbind, stops the controller and leaves the screen's playing_animations.
    void Stop();
    // Each ticks the clocks first (main_timer, "default", then the root), which may run due
    // actions. On a stopped handle they do nothing.
    void Pause();
    void Resume();
    void Seek(double time);
    // None while stopped.
    platform::SceneNodePtr GetRootNode() const { return root_; }
    // The asset's length in seconds; 0 before the asset was ever loaded.
    double GetDuration() const;

    const std::string& name() const { return name_; }
    bool looping() const { return looping_; }
    bool dont_unbind() const { return dont_unbind_; }
    bool IsPlaying() const { return root_ != nullptr; }
    // The key in the screen's playing_animations while playing.
    std::optional<int> index() const { return index_; }
    const std::shared_ptr<platform::AnimationController>& animation() const { return animation_; }

private:
    friend class SceneAnimations;
    void OnControllerFinished();

    SceneAnimations* player_;
    std::weak_ptr<bool> player_alive_;
    std::string name_;
    bool looping_;
    script::CallbackPtr on_finish_;
    bool dont_unbind_;
    std::weak_ptr<AnimationScreen> screen_;   // the screen it plays on
    std::shared_ptr<const platform::SceneAsset> asset_;
    platform::SceneNodePtr root_;
    std::shared_ptr<platform::AnimationController> animation_;
    platform::Connection finish_connection_;
    std::optional<int> index_;
    script::Exposed<PlayingAnimation> exposed_;   // Lua's handle; retired with the record
};
using PlayingAnimationPtr = std::shared_ptr<PlayingAnimation>;

// Playback over `game.current_screen`. The per-screen fields playing_animations and
// playing_animations_index live here, keyed weakly by the screen record: a screen seen for the
// first time starts empty at index 0, and an entry dies with its screen.
class SceneAnimations {
public:
    // The references must outlive the player.
    SceneAnimations(Game& game, platform::SceneLibrary& scenes, ScreenControl& control,
                    SceneAnimationHooks hooks = {});
    ~SceneAnimations();
    SceneAnimations(const SceneAnimations&) = delete;
    SceneAnimations& operator=(const SceneAnimations&) = delete;

    // PlayAnimation: a new handle, started at once (PlayingAnimation::Play and its errors).
    PlayingAnimationPtr PlayAnimation(const std::string& name, bool looping = false,
                                      script::CallbackPtr on_finish = nullptr, bool dont_unbind = false);

    // The screen's playing_animations (empty for a screen with none) and playing_animations_index.
    const std::map<int, PlayingAnimationPtr>& playing_animations(const AnimationScreen& screen) const;
    int playing_animations_index(const AnimationScreen& screen) const;

    // For the screen switch: stops every handle of `screen`'s playing_animations (their on_finish
    // run; an error is logged and the rest still stop) and forgets the screen's counter.
    void StopAll(const std::shared_ptr<AnimationScreen>& screen);

    SceneAnimationHooks& hooks() { return hooks_; }

private:
    friend class PlayingAnimation;
    struct ScreenState {
        std::map<int, PlayingAnimationPtr> playing_animations;
        int playing_animations_index = 0;
        std::vector<PlayingAnimationPtr> handles;   // every handle made on the screen, kept for scripts
    };
    ScreenState& StateOf(const std::shared_ptr<AnimationScreen>& screen);
    ScreenState* FindState(const AnimationScreen& screen) const;
    void TickClocks(PlayingAnimation& handle);
    void BindLayout(platform::SceneNode& node);

    Game& game_;
    platform::SceneLibrary& scenes_;
    ScreenControl& control_;
    SceneAnimationHooks hooks_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::map<std::weak_ptr<AnimationScreen>, ScreenState, std::owner_less<std::weak_ptr<AnimationScreen>>> states_;
};

}  // namespace vellory
