// app/scripted_presses.h: presses of named sprites at set times of a run without a player
// (`vellory --press NAME@SECONDS`). Each press is a touch down and, one frame later, up at the
// centre of the sprite, handed to the touch queue as the window would hand it, so it meets the
// input lock, the queue, the input manager and the zones like a finger. Other half:
// app/scripted_presses.cpp.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/scene.h"

namespace vellory {
class Application;
struct AnimationScreen;

struct ScriptedPress {
    std::string sprite;   // a sprite of the screen current at that time
    double at = 0;        // seconds from the start of the run
};

// "NAME@SECONDS": nullopt when the name is empty or the time is not a number of seconds >= 0.
std::optional<ScriptedPress> ParseScriptedPress(const std::string& text);

// The render-screen point over the centre of the named sprite of the current screen: its world
// position mapped through the topmost input-taking orthographic viewport that shows its scene
// there. nullopt, with the reason in `why`, when there is no such sprite or viewport.
std::optional<platform::Vec2> SpriteScreenCentre(Application& app, const std::string& name, std::string& why);

// Runs the presses once per host turn, after the turn's update. A name the current screen lacks
// is logged and the press skipped; nothing here ends the run.
class ScriptedPresses {
public:
    // Times count from now on the host's clock. The application must outlive this object.
    ScriptedPresses(Application& app, std::vector<ScriptedPress> presses);
    ~ScriptedPresses();
    ScriptedPresses(const ScriptedPresses&) = delete;
    ScriptedPresses& operator=(const ScriptedPresses&) = delete;

    // Presses not yet gone down.
    std::size_t Pending() const { return presses_.size() - next_; }

private:
    void Frame();
    // Under --debug, once per screen: the names of its sprites that take a touch.
    void LogPressableSprites();

    Application& app_;
    std::vector<ScriptedPress> presses_;   // in time order
    std::size_t next_ = 0;
    double start_ = 0;
    std::optional<platform::Vec2> down_;   // the touch down in the previous frame
    int idle_ = 0;
    std::weak_ptr<AnimationScreen> logged_screen_;
};

}  // namespace vellory
