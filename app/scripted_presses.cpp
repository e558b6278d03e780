// app/scripted_presses.cpp: scripted presses of named sprites. Header: app/scripted_presses.h.
#include "app/scripted_presses.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/application.h"
#include "core/screen/screen.h"
#include "core/screen/sprites.h"
#include "platform/host.h"
#include "platform/log.h"

namespace vellory {

// Plays timed presses as touches from the host's idle callback. Parsed presses wait in a
// time-ordered list; when one is due, Frame has SpriteScreenCentre find the sprite on the screen
// current at that moment, sends "began" there and keeps the point. The next call sends "ended" at
// that same point. With debug logging on, Frame also lists the names a press can use.
std::optional<ScriptedPress> ParseScriptedPress(const std::string& text) {
    // The last @ divides the text, so a name may hold one: "a@b@2" presses "a@b" at 2 seconds.
    const auto at = text.rfind('@');
    if (at == std::string::npos || at == 0 || at + 1 == text.size()) return std::nullopt;
    const std::string seconds = text.substr(at + 1);
    char* end = nullptr;
    const double value = std::strtod(seconds.c_str(), &end);
    // The time is known not to be empty here, so text without a number leaves `end` on a character
    // and is refused too.
    if (*end || !(value >= 0) || !std::isfinite(value)) return std::nullopt;
    return ScriptedPress{text.substr(0, at), value};
}

std::optional<platform::Vec2> SpriteScreenCentre(Application& app, const std::string& name, std::string& why) {
    Shell& shell = app.shell();
    const AnimationScreenPtr screen = shell.HasGame() ? shell.game().current_screen : nullptr;
    if (!screen) {
        why = "no current screen";
        return std::nullopt;
    }
    const auto sprite = screen->sprites.FindPtr(name);
    if (!sprite || !sprite->node) {
        why = "no sprite '" + name + "' on screen '" + screen->name + "'";
        return std::nullopt;
    }
    const auto render = app.screen_services().render_state.screen;
    const platform::SceneNodePtr root = sprite->node->Root();
    const platform::Vec3 centre = sprite->node->WorldPosition();
    if (render) {
        // Topmost first, as the input manager looks for the zone under a touch.
        const auto viewports = render->Viewports();
        for (auto it = viewports.rbegin(); it != viewports.rend(); ++it) {
            const platform::Viewport& viewport = **it;
            const auto& camera = viewport.GetCamera();
            // Comparing roots makes sure the camera looks at the scene the sprite is in; another
            // scene's camera would give a meaningless point.
            if (!viewport.input_enabled || !viewport.area || !camera ||
                camera->GetProjection() != platform::Projection::Orthographic || camera->Root() != root)
                continue;
            const double l = camera->Param(platform::CameraParam::Left);
            const double r = camera->Param(platform::CameraParam::Right);
            const double t = camera->Param(platform::CameraParam::Top);
            const double b = camera->Param(platform::CameraParam::Bottom);
            // A camera of no width or height would divide by zero below.
            if (r == l || t == b) continue;
            // The inverse of Viewport::ScreenToWorld.
            const platform::Vec3 local = camera->WorldToLocal(centre);
            // With l = -512, r = 512 and local.x = 256, u is 768 / 1024 = 0.75, which is 768
            // pixels into an area 1024 wide. v grows downwards from the top edge.
            const double u = (local.x - l) / (r - l);
            const double v = (t - local.y) / (t - b);
            // Out of this viewport's view; one further down may still show the sprite.
            if (u < 0 || u > 1 || v < 0 || v > 1) continue;
            const platform::ScreenArea& area = *viewport.area;
            return platform::Vec2{area.left + u * area.width, area.top + v * area.height};
        }
    }
    why = "sprite '" + name + "' of screen '" + screen->name + "' is in no viewport taking touches";
    return std::nullopt;
}

ScriptedPresses::ScriptedPresses(Application& app, std::vector<ScriptedPress> presses)
    : app_(app), presses_(std::move(presses)), start_(app.host().clock().Now()) {
    // Frame looks only at the next press, so they must be in time order. The stable sort keeps
    // presses of equal time in the order given.
    std::stable_sort(presses_.begin(), presses_.end(),
                     [](const ScriptedPress& a, const ScriptedPress& b) { return a.at < b.at; });
    idle_ = app_.host().ConnectIdle([this] { Frame(); });
}

// The idle callback holds `this`, so it has to be disconnected before the object goes.
ScriptedPresses::~ScriptedPresses() { app_.host().DisconnectIdle(idle_); }

void ScriptedPresses::LogPressableSprites() {
    Shell& shell = app_.shell();
    const AnimationScreenPtr screen = shell.HasGame() ? shell.game().current_screen : nullptr;
    // The weak pointer doesn't keep an old screen alive, and once expired it locks to null, so a
    // new screen is never taken for the logged one.
    if (!screen || screen == logged_screen_.lock()) return;
    logged_screen_ = screen;
    std::string names;
    screen->sprites.ForEach([&](const std::string& name, const Sprite& sprite) {
        if (!name.empty() && !sprite.input_handlers.empty()) names += (names.empty() ? "" : " ") + name;
    });
    platform::LogDebug("Screen '", screen->name, "' sprites --press can tap: ", names.empty() ? "none" : names);
}

void ScriptedPresses::Frame() {
    if (platform::DebugLogging()) LogPressableSprites();
    if (down_) {
        app_.touch_queue().ProcessInputEvent(platform::InputEvent::Touch("ended", down_->x, down_->y));
        down_.reset();
        return;   // the next press goes down a frame later at the earliest, as a finger would
    }
    const double now = app_.host().clock().Now() - start_;
    // At most one press starts per call. Two presses both at 1 s go down two calls apart, with the
    // first one's release between them.
    if (next_ >= presses_.size() || presses_[next_].at > now) return;
    // Moves on before the lookup, so a skipped press is not tried again.
    const ScriptedPress& press = presses_[next_++];
    std::string why;
    const auto point = SpriteScreenCentre(app_, press.sprite, why);
    if (!point) {
        Log("Press '", press.sprite, "' at ", press.at, " s skipped: ", why);
        return;
    }
    // A point was found, so there is a current screen to name. The touch is sent even when input
    // is locked; the log just notes it.
    Log("Press '", press.sprite, "' on '", app_.shell().game().current_screen->name, "' at ", press.at, " s",
        app_.touch_queue().input_locked() ? " (input locked: the screen takes no touch yet)" : "");
    app_.touch_queue().ProcessInputEvent(platform::InputEvent::Touch("began", point->x, point->y));
    down_ = point;
}

}  // namespace vellory
