// tests/support/layout_sprite_screen.h: a current screen of plain layout sprites, with its
// "screen", "default" and "ui" timers on the manual clock, for code that measures sprites by
// their layouts (flip-books and what builds them).
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/screen/screen_control.h"
#include "core/screen/sprites.h"
#include "platform/clock.h"
#include "script/engine.h"
#include "tests/support/log_oracle.h"

namespace vellory::testing {

struct LayoutSpriteScreen {
    LayoutSpriteScreen() : control(game, engine, services) {
        game.main_timer = Timer::Create(clock, false, true);
        screen = std::make_shared<AnimationScreen>(engine);
        screen->node = platform::SceneNode::Create("screen");
        for (const char* name : {"screen", "default", "ui"}) screen->timers[name] = Timer::Create(clock, true, true);
        game.current_screen = screen;
    }
    void AddLayoutSprite(const std::string& name, double left, double width, double height, const std::string& material) {
        auto sprite = std::make_shared<Sprite>(engine, name);
        sprite->layout = platform::Node::Create("Layout");
        const std::pair<const char*, std::string> attrs[] = {{"Left", std::to_string(left)},
                                                             {"Top", "0"},
                                                             {"Width", std::to_string(width)},
                                                             {"Height", std::to_string(height)},
                                                             {"Material", material}};
        for (const auto& [child, value] : attrs) sprite->layout->AddChild(child)->SetAttribute("Value", value);
        screen->sprites.Add(name, sprite);
    }
    // Time passes on the "default" timer in steps of 1/64 s (exact in binary).
    void Elapse(double seconds) {
        for (double left = seconds; left > 1e-12; left -= 1.0 / 64) {
            clock.Advance(1.0 / 64);
            screen->timers.at("default")->Update();
        }
    }

    LogOracle log;
    platform::ManualClockSource clock;
    script::Engine engine;
    ScreenServices services;
    Game game;
    ScreenControl control;
    std::shared_ptr<AnimationScreen> screen;
};

}  // namespace vellory::testing
