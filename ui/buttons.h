// ui/buttons.h: two small widgets every screen shares: the activity indicator (a spinner turning on
// a screen timer) and the screen script `buttons`, which gives named buttons a normal and a pressed
// look and switches them as touches arrive. Other half: ui/buttons.cpp, which binds both for Lua.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/screen/screen_scripts.h"
#include "core/timers/timers.h"
#include "platform/scene.h"

namespace vellory {
class Application;
}

namespace vellory::ui {

// Seconds between two steps of -45 degrees: a full turn every 0.8 s.
inline constexpr double ACTIVITY_INDICATOR_ROTATION_SPEED = 1.0 / 10;
inline constexpr const char* STATE_DEACTIVATED = "deactivated";

class ActivityIndicator {
public:
    // `timer` is the screen timer that drives it, named `timer_name` in errors; it starts turning
    // at once, so a missing timer (null) throws Error "Timer '<name>' not found" here.
    ActivityIndicator(TimerPtr timer, const std::string& timer_name, double size, bool scale_inherit);
    ~ActivityIndicator();
    ActivityIndicator(const ActivityIndicator&) = delete;
    ActivityIndicator& operator=(const ActivityIndicator&) = delete;

    // Unattached; the caller places, attaches and detaches it.
    const std::shared_ptr<platform::Sprite>& GetSprite() const { return activity_indicator_; }
    // Nothing when it turns already.
    void Start();
    // Leaves the sprite at its angle; nothing when stopped.
    void Stop();
    bool turning() const { return activity_indicator_action_ != nullptr; }

private:
    TimerPtr timer_;
    std::string timer_name_;
    std::shared_ptr<platform::Sprite> activity_indicator_;
    TimerActionPtr activity_indicator_action_;
};

// What a look switch does to the screen: names the screen lacks are skipped by the screen.
struct ButtonScreen {
    std::function<void(const std::vector<std::string>& sprites)> activate_sprites, deactivate_sprites;
    std::function<void(const std::vector<std::string>& lines)> activate_text_lines, deactivate_text_lines;
};

class Buttons : public NativeScript {
public:
    explicit Buttons(ButtonScreen screen) : screen_(std::move(screen)) {}

    void DeclareOperations(Operations& ops) override;

    // A known name keeps the lists of its first registration: the mark is cleared and the normal
    // look shown again.
    void AddButton(const std::string& name, std::vector<std::string> active_sprites,
                   std::vector<std::string> active_text_lines, std::vector<std::string> pressed_sprites,
                   std::vector<std::string> pressed_text_lines);
    // Ignored for a disabled name and a name never registered.
    void OnPressed(const std::string& name);
    void OnClick(const std::string& name);
    void OnEnterTouch(const std::string& name);
    void OnLeaveTouch(const std::string& name);
    void SetButtonActive(const std::string& name, bool state, bool deactivate_elements = false);
    // A touch ended anywhere on the screen: every held button lets go.
    void OnScreenTouchUp();

    // The screen's touch-up reaches OnScreenTouchUp through this sprite's zone; kept alive here.
    void KeepScreenEventsSprite(std::shared_ptr<platform::Sprite> sprite) { screen_events_sprite_ = std::move(sprite); }

private:
    struct Look {
        std::vector<std::string> sprites, text_lines;
    };
    struct Button {
        Look active, pressed;
        std::string state;   // "" or STATE_DEACTIVATED
        bool is_pressed = false;
    };
    Button* Enabled(const std::string& name);
    void ShowLook(Button& button, bool pressed);

    ButtonScreen screen_;
    std::map<std::string, Button> buttons_;
    std::set<std::string> disabled_buttons_;
    std::shared_ptr<platform::Sprite> screen_events_sprite_;
};

// Registers the script creator under the source "buttons" and binds CreateActivityIndicator and
// the widgets' constants for every screen, dialog and pack.
void RegisterButtons(Application& app);

}  // namespace vellory::ui
