// tests/ui/timed_screen.h: a recording screen for the dialogs whose "ui" and "default" timers run
// on a manual clock ("default" stops while the game is paused); Step runs one update.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/timers/timers.h"
#include "platform/clock.h"
#include "tests/ui/timer_actions.h"
#include "ui/window_manager.h"

namespace vellory::ui {

// Stands in for the screen services a window manager calls, keeping what a test can check in
// public fields: active sprites, line texts, the pause flag and queued actions. Calls that leave
// nothing to check are empty. Time moves only when the test calls Step, which advances the one
// clock both timers read.
class TimedScreen : public WindowServices {
public:
    TimedScreen() {
        ui->Start();
        game->Start();
    }
    void PauseGame() override {
        paused = true;
        game->Stop();
    }
    void ResumeGame() override {
        paused = false;
        game->Start();
    }
    void SetScreenInput(bool) override {}
    void SetCameraInput(const std::string&, bool) override {}
    void SetCameraState(const std::string&, bool) override {}
    void SetSpriteActive(const std::string& s, bool on) override {
        if (on) active.insert(s); else active.erase(s);
    }
    void SetSpriteTransparent(const std::string&, bool) override {}
    bool IsSpriteTransparent(const std::string&) override { return false; }
    void SetTextLine(const std::string& line, const std::string& text, bool) override {
        // An empty text leaves the line's last non-empty text in place, so clearing a line does
        // not show in texts.
        if (!text.empty()) texts[line] = text;
    }
    void ExecuteOnNextUpdate(std::function<void()> a) override { next.push_back(std::move(a)); }
    ActionPtr UiDelayedAction(double delay, std::function<void()> a) override { return On(ui, delay, std::move(a)); }
    void PlaySound(const std::string&) override {}
    void ClearUrlSpritesCache() override {}
    void ReleaseUnused() override {}

    ActionPtr On(const TimerPtr& timer, double delay, std::function<void()> a) { return ActionOn(timer, delay, std::move(a)); }
    void Step(double dt) {
        clock.Advance(dt);
        ui->Update();
        game->Update();
        // Taken after both timers update, so an action queued by a timer callback still runs in
        // this Step. The list is moved out first because an action may queue another: that one
        // lands in next and waits for the following Step, and the loop's iterators stay valid.
        auto run = std::move(next);
        next.clear();
        for (auto& a : run) a();
    }

    // Declared before the timers, since members initialise in this order and both are created from
    // it.
    platform::ManualClockSource clock;
    TimerPtr ui = Timer::Create(clock, false, true), game = Timer::Create(clock, false, true);
    bool paused = false;
    std::set<std::string> active;
    std::map<std::string, std::string> texts;
    std::vector<std::function<void()>> next;
};

// A window descriptor whose sprites are all of its own.
inline WindowDesc Desc(const std::string& name, std::vector<std::string> sprites = {}) {
    WindowDesc d;
    d.name = name;
    d.sprites = sprites;
    d.all_sprites = sprites;
    return d;
}

}  // namespace vellory::ui
