// core/screen/touch_queue.h: the touch queue between the window's input events and the input manager.
// A touch that begins and ends between two updates must still be seen pressed by two screen
// evaluations, so its end (and what follows) is held back and handed on at the end of a later
// update; movements pass at once. Also the input lock of screen switches, SetInputState and the
// hit tests on a sprite's evaluated rectangle. Other half: core/screen/touch_queue.cpp.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/input/input_manager.h"

namespace vellory {

struct AnimationScreen;
struct Sprite;

// One held-back event: the window's event, handed on unchanged, and its touch phase.
struct QueuedInputEvent {
    platform::InputEvent event;
    std::string type;
};

struct TouchQueueHooks {
    // The input manager's processing of one event. Default: nothing.
    std::function<void(const platform::InputEvent& event)> hand_on;
    // ExecuteOnNextUpdate, not surviving a screen switch. Default: nothing is queued, so a touch
    // never settles.
    std::function<void(std::function<void()> action)> execute_on_next_update;
};

// The cycle states, from touch_begin_active (B), touch_begin_updated (U), touch_end_active (E).
enum class TouchCycle {
    NoTouch,             // none set
    FreshTouch,          // B: began, not yet through a whole update
    SettledTouch,        // B U
    FreshTouchEnded,     // B E: its end is held back
    SettledTouchEnded,   // B U E: touch events are held back until a held-back "ended" is handed on
};
const char* TouchCycleName(TouchCycle state);   // "no touch", "fresh touch", ...

// Made once per process: a game rebuilt by a reload keeps it. One thread; the queue exists only
// to carry events across update boundaries.
class TouchQueue {
public:
    explicit TouchQueue(TouchQueueHooks hooks = {});
    TouchQueue(const TouchQueue&) = delete;
    TouchQueue& operator=(const TouchQueue&) = delete;

    TouchQueueHooks& hooks() { return hooks_; }

    // ProcessInputEvent: every input event. While the input is locked it is dropped without a
    // trace; an event without a phase is handed on at once; a touch is handed on or held back
    // by the cycle state, which it may change.
    void ProcessInputEvent(const platform::InputEvent& event);

    // The drain, the last step of every update. In a settled cycle that saw an end, held-back
    // events are handed on up to and including the first "ended", which closes the cycle; then
    // the last "began" left and what follows it are submitted again (the rest dropped). While a
    // touch is open, an action is queued for the next update that marks it settled.
    void DrainTouchQueue();

    // input_locked: set by a screen switch, cleared two queued-action steps later.
    void SetInputLocked(bool locked) { state_->input_locked = locked; }
    bool input_locked() const { return state_->input_locked; }

    TouchCycle State() const;
    bool touch_begin_active() const { return state_->begin_active; }
    bool touch_begin_updated() const { return state_->begin_updated; }
    bool touch_end_active() const { return state_->end_active; }
    const std::deque<QueuedInputEvent>& input_queue() const { return queue_; }

private:
    struct Flags {
        bool begin_active = false;
        bool begin_updated = false;
        bool end_active = false;
        bool input_locked = false;
    };

    void HandOn(const platform::InputEvent& event);
    void HoldBack(const platform::InputEvent& event) { queue_.push_back({event, *event.phase}); }

    TouchQueueHooks hooks_;
    // Shared with the queued settle actions, which do nothing once the queue is gone.
    std::shared_ptr<Flags> state_ = std::make_shared<Flags>();
    std::deque<QueuedInputEvent> queue_;
};

// SetInputState: input of every viewport of every camera of the screen on or off, cameras that
// are off included. Nothing without a screen.
void SetInputState(AnimationScreen* screen, bool state);

// The sprite's evaluated rectangle: centred on its `position`, of its `size` (no "scale" track
// factor, no parents' scale). Edges belong to it; rectangles that only touch intersect.
bool IsPointInsideSprite(const Sprite& sprite, double x, double y);
bool IsRectIntersectSprite(const Sprite& sprite, double min_x2, double min_y2, double max_x2, double max_y2);

}  // namespace vellory
