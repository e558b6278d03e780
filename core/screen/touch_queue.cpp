// core/screen/touch_queue.cpp: the touch queue, the input state and the sprite hit tests. Header:
// core/screen/touch_queue.h.
#include "core/screen/touch_queue.h"

#include <algorithm>
#include <vector>

#include "core/screen/cameras.h"
#include "core/screen/screen.h"
#include "core/screen/sprites.h"

namespace vellory {
namespace {

// Sorts input events by the state of the current touch, either handing them to the hook at once or
// queueing them, and tests points and rectangles against sprites. `ProcessInputEvent` sets the
// begin and end flags from which `State` derives the cycle. `DrainTouchQueue`, run at the end of
// an update, releases queued events and schedules the action that marks an open touch as settled.
// An end queued in the touch's first update therefore leaves in the drain of the next one.
platform::Bounds SpriteRect(const Sprite& sprite) {
    const double hw = sprite.size.x / 2, hh = sprite.size.y / 2;
    return {sprite.position.x - hw, sprite.position.y - hh, sprite.position.x + hw, sprite.position.y + hh};
}

}  // namespace

const char* TouchCycleName(TouchCycle state) {
    switch (state) {
        case TouchCycle::NoTouch: return "no touch";
        case TouchCycle::FreshTouch: return "fresh touch";
        case TouchCycle::SettledTouch: return "settled touch";
        case TouchCycle::FreshTouchEnded: return "fresh touch ended";
        case TouchCycle::SettledTouchEnded: return "settled touch ended";
    }
    return "?";
}

TouchQueue::TouchQueue(TouchQueueHooks hooks) : hooks_(std::move(hooks)) {}

TouchCycle TouchQueue::State() const {
    const Flags& f = *state_;
    if (!f.begin_active) return TouchCycle::NoTouch;
    // The end flag counts only once a touch has begun; `begin_updated` then tells a fresh touch
    // from a settled one.
    if (f.end_active) return f.begin_updated ? TouchCycle::SettledTouchEnded : TouchCycle::FreshTouchEnded;
    return f.begin_updated ? TouchCycle::SettledTouch : TouchCycle::FreshTouch;
}

void TouchQueue::HandOn(const platform::InputEvent& event) {
    if (hooks_.hand_on) hooks_.hand_on(event);
}

void TouchQueue::ProcessInputEvent(const platform::InputEvent& event) {
    Flags& f = *state_;
    if (f.input_locked) return;
    if (!event.phase) {
        HandOn(event);
        return;
    }
    const std::string& phase = *event.phase;
    switch (State()) {
        case TouchCycle::NoTouch:
            // Set before the event is handed on, so an event fed from inside the handler already
            // meets an open touch. Other phases pass without opening one.
            if (phase == "began") f.begin_active = true;
            HandOn(event);
            break;
        case TouchCycle::FreshTouch:
            if (phase == "moved") {
                HandOn(event);
            } else {
                // Everything but a movement is queued, a second "began" included; only "ended"
                // also marks the end.
                if (phase == "ended") f.end_active = true;
                HoldBack(event);
            }
            break;
        case TouchCycle::SettledTouch:
            // This end is handed on at once, yet the flag makes later touch events wait for the
            // drain.
            if (phase == "ended") f.end_active = true;
            HandOn(event);
            break;
        case TouchCycle::FreshTouchEnded:
        case TouchCycle::SettledTouchEnded:
            HoldBack(event);
            break;
    }
}

void TouchQueue::DrainTouchQueue() {
    // Until the touch has settled, its queued events stay where they are for a later drain.
    if (state_->begin_updated) {
        if (state_->end_active) {
            // One at a time from the head: a handler may feed events meanwhile.
            while (!queue_.empty()) {
                QueuedInputEvent head = std::move(queue_.front());
                queue_.pop_front();
                HandOn(head.event);
                // The flags are overwritten in place, keeping the lock and the object that queued
                // actions point to.
                if (head.type == "ended") {
                    *state_ = Flags{false, false, false, state_->input_locked};
                    break;
                }
            }
        }
        // Emptied into a local list first, because submitting an event again may put it back into
        // `queue_`.
        std::vector<QueuedInputEvent> left(std::make_move_iterator(queue_.begin()),
                                           std::make_move_iterator(queue_.end()));
        queue_.clear();
        auto last_began = std::find_if(left.rbegin(), left.rend(),
                                       [](const QueuedInputEvent& e) { return e.type == "began"; });
        // `base()` points one past the found element, hence `prev`. From moved, began, ended,
        // began, moved, only the last two are submitted again.
        if (last_began != left.rend())
            for (auto it = std::prev(last_began.base()); it != left.end(); ++it) ProcessInputEvent(it->event);
    }
    if (state_->begin_active && hooks_.execute_on_next_update) {
        hooks_.execute_on_next_update([weak = std::weak_ptr<Flags>(state_)] {
            // The touch may have closed before the action runs, so the begin flag is checked
            // again.
            auto flags = weak.lock();
            if (flags && flags->begin_active) flags->begin_updated = true;
        });
    }
}

void SetInputState(AnimationScreen* screen, bool state) {
    if (!screen) return;
    // Only viewports present now are changed; one added later keeps its own setting.
    for (const auto& entry : screen->cameras.entries())
        for (const auto& viewport : entry.record->viewports) viewport->input_enabled = state;
}

bool IsPointInsideSprite(const Sprite& sprite, double x, double y) { return SpriteRect(sprite).Contains(x, y); }

bool IsRectIntersectSprite(const Sprite& sprite, double min_x2, double min_y2, double max_x2, double max_y2) {
    return SpriteRect(sprite).Intersects({min_x2, min_y2, max_x2, max_y2});
}

}  // namespace vellory
