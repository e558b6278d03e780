// tests/core/animated_sprites_test.cpp: animated sprite classes, instances and queues
// (core/screen/animated_sprites.h) on a screen of plain layout sprites, on the manual clock.
#include "core/screen/animated_sprites.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/screen/screen_control.h"
#include "core/screen/screen_runtime.h"
#include "core/screen/sprites.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "script/engine.h"
#include "tests/support/layout_sprite_screen.h"

namespace vellory {
namespace {

using ::testing::ElementsAre;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

class AnimatedSprites : public ::testing::Test, protected vellory::testing::LayoutSpriteScreen {
protected:
    AnimatedSprites() {
        for (int i = 0; i < 10; ++i) AddLayoutSprite("f" + std::to_string(i), 10.0 * i, 4, 6, i % 2 ? "odd" : "even");
    }
    AnimationSpriteClassPtr MakeClass(int frames, double fps) {
        std::vector<std::string> names;
        for (int i = 0; i < frames; ++i) names.push_back("f" + std::to_string(i));
        return AnimationSpriteClass::Create([this] { return &control; }, {{"animate", names}, {"stay", {"f0", "f1"}}},
                                            std::nullopt, fps);
    }
    script::CallbackPtr Note(std::vector<std::string>& into, std::string what) {
        return script::Callback::Make([&into, what](const script::Values&) {
            into.push_back(what);
            return script::Value();
        });
    }
};

// The frame shown at exact times: floor(t x fps) within a loop, the node unbound during the pause, and
// the loop starting again at L = frames / fps + pause.
TEST_F(AnimatedSprites, FrameNumbersAtExactTimes) {
    struct Case { const char* name; int frames; double fps; double pause; double offset; double at; int frame; };
    const Case cases[] = {
        {"first frame", 10, 20, 0.5, 0, 0.25, 5},
        {"in the pause: last frame kept, node unbound", 10, 20, 0.5, 0, 0.75, 9},
        {"next loop", 10, 20, 0.5, 0, 1.125, 2},
        {"no pause wraps", 4, 8, 0, 0, 0.625, 1},
        {"offset first loop", 10, 20, 0.5, 0.25, 0.125, 7},
        {"offset gone next loop", 10, 20, 0.5, 0.25, 0.875, 2},
        {"slow fps", 3, 2, 0, 0, 1.0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto instance = MakeClass(c.frames, c.fps)->CreateInstance();
        instance->Show("animate", nullptr, c.offset, c.pause);
        Elapse(c.at);
        EXPECT_EQ(instance->CurrentFrameIndex(), c.frame);
        EXPECT_EQ(instance->GetNode()->IsAttached(), c.at != 0.75);
        instance->Hide();
    }
}

// The end callback runs once per loop, also after a stall across loops; node writes follow frame
// changes only, the material only when it differs.
TEST_F(AnimatedSprites, EndOncePerLoopAndWritesOnlyOnChange) {
    auto instance = MakeClass(2, 4)->CreateInstance();
    std::vector<std::string> calls;
    instance->Show("animate", Note(calls, "end"));
    EXPECT_EQ(instance->NodeWrites(), 1);
    Elapse(0.125);
    EXPECT_EQ(instance->NodeWrites(), 1) << "frame 0 holds for 0.25 s at 4 fps";
    Elapse(0.25);
    EXPECT_EQ(instance->NodeWrites(), 2);
    EXPECT_EQ(instance->GetNode()->Material(), "odd");
    EXPECT_EQ(instance->GetNode()->Position().x, 10) << "offset from the first frame loaded";
    Elapse(0.125);
    EXPECT_THAT(calls, ElementsAre("end"));
    screen->timers.at("default")->Stop();
    clock.Advance(2);
    screen->timers.at("default")->Start();
    Elapse(0);
    EXPECT_THAT(calls, ElementsAre("end"));
}

// Show then Enqueue: "animate" once, then the queue calls the next start before its show, and the
// last item repeats with its end and start at every loop; Enqueue on a hidden instance starts
// after the show has begun.
TEST_F(AnimatedSprites, QueueOrderOfCallbacks) {
    auto cls = MakeClass(2, 4);   // "animate" lasts 0.5 s, "stay" 0.5 s
    auto instance = cls->CreateInstance();
    std::vector<std::string> calls;
    auto on_start_hidden = script::Callback::Make([&](const script::Values&) {
        calls.push_back(instance->IsShown() ? "start shown" : "start hidden");
        return script::Value();
    });
    instance->Enqueue("animate", on_start_hidden, Note(calls, "end animate"));
    instance->Enqueue("stay", Note(calls, "start stay"), Note(calls, "end stay"));
    Elapse(0.5);
    EXPECT_EQ(instance->GetCurrentAnimationName(), "stay");
    Elapse(0.5);
    EXPECT_THAT(calls, ElementsAre("start shown", "end animate", "start stay", "end stay", "start stay"));

    EXPECT_THAT([&] { instance->Show("missing"); }, ThrowsMessage<Error>(StrEq("Animation 'missing' not found")));
    EXPECT_FALSE(instance->IsShown());
    EXPECT_THAT([&] { instance->SetAnimationFps("missing", 1); },
                ThrowsMessage<Error>(StrEq("No animation with name 'missing'")));
    instance->SetAngle(30);
    EXPECT_EQ(instance->GetAngle(), 0) << "no frame set: the angle is ignored";
}

// Frames that cannot be measured fail the load with their message.
TEST_F(AnimatedSprites, LoadErrors) {
    auto cls = MakeClass(1, 30);
    screen->sprites.Add("bare", std::make_shared<Sprite>(engine, "bare"));
    EXPECT_THAT([&] { cls->LoadAnimation(std::nullopt, std::vector<std::string>{"f0"}, {}); },
                ThrowsMessage<Error>(StrEq("Name not defined for animation")));
    EXPECT_THAT([&] { cls->LoadAnimation("a", std::nullopt, {}); }, ThrowsMessage<Error>(StrEq("No frames for animation 'a'")));
    EXPECT_THAT([&] { cls->LoadAnimation("a", std::vector<std::string>{"bare"}, {}); },
                ThrowsMessage<Error>(StrEq("Layout 'bare' not found for animation 'a'")));
}

}  // namespace
}  // namespace vellory
