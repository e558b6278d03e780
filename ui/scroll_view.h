// ui/scroll_view.h: the touch-driven scrolling widget: the content node follows the finger,
// flies on after a quick release, slides back past an edge, and in table mode reports cell
// presses and clicks to a delegate. No timer or frame hook of its own: the owner calls Update.
// Other half: ui/scroll_view.cpp, which also binds CreateScrollView for Lua.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/screen/input_zones.h"
#include "core/timers/timers.h"
#include "platform/scene.h"

namespace vellory {
class Application;
}

namespace vellory::ui {

inline constexpr double ACCELERATION_PER_PIXEL = 5;
inline constexpr double ACCELERATION_STOP_TIME = 0.1;
inline constexpr double ANIMATED_SCROLL_DURATION = 0.3;
inline constexpr double CELL_RELEASE_DRAG = 4;
inline constexpr double DECELERATION_TIME = 2;
inline constexpr double RETURN_TIME = 0.5;
inline constexpr double SPEED_CALC_BUFFER = 0.2;
inline constexpr double SPEED_STOP_THRESHOLD = 300;
inline constexpr double TABLE_SCROLL_EPS = 0.04;

// Cell callbacks, each (cell index from 1, x offset in the cell, y offset in the cell). Each
// runs protected: an error is logged with its message and the view goes on.
struct ScrollTableDelegate {
    std::function<void(int index, double x, double y)> OnCellPressed, OnCellTouchCancelled, OnCellClick;
};

class ScrollView : public std::enable_shared_from_this<ScrollView> {
public:
    // `ui_timer` gives the screen's "ui" timer for animated scrolls; null (or none) makes them jump.
    ScrollView(platform::SceneNodePtr node, bool horizontal, bool vertical, double range_x, double range_y,
               std::function<TimerPtr()> ui_timer = {});
    ~ScrollView();
    ScrollView(const ScrollView&) = delete;
    ScrollView& operator=(const ScrollView&) = delete;

    // Table queries: a result within TABLE_SCROLL_EPS of a whole number is that number.
    double GetCellsCount() const;
    double GetFirstVisibleCell() const;
    double GetLastVisibleCell() const;
    bool IsHorizontalScrollEnabled() const { return horizontal_; }
    bool IsVerticalScrollEnabled() const { return vertical_; }
    void SetMinimumX(double x) { minimum_.x = x; }
    void SetMaximumX(double x) { maximum_.x = x; }
    void SetMinimumY(double y) { minimum_.y = y; }
    void SetMaximumY(double y) { maximum_.y = y; }
    double GetMinimumX() const { return minimum_.x; }
    double GetMaximumX() const { return maximum_.x; }
    double GetMinimumY() const { return minimum_.y; }
    double GetMaximumY() const { return maximum_.y; }

    // World positions. Moves are applied by the next Update.
    void OnBeginTouch(double x, double y);
    void OnDrag(double x, double y);
    void OnEndTouch();
    void Update(double dt);

    platform::Vec2 ScrollPosition() const;
    void ScrollToRelative(double x, double y) { ScrollTo(x, y, false); }
    void ScrollToCell(double cell, bool animated);
    void SetTableParams(std::optional<double> cell_size, std::optional<double> table_size);
    void SetScrollCallback(std::function<void()> callback) { scroll_callback_ = std::move(callback); }
    void SetScrollEnabled(bool horizontal, bool vertical);
    void SetScrollRange(double x, double y);
    void SetTableDelegate(std::optional<ScrollTableDelegate> delegate) { delegate_ = std::move(delegate); }
    platform::Vec2 RelativeScrollPosition(bool clamped) const;

    // Handlers bound to zones for this view: released when the content node leaves its parent.
    void KeepInputHandler(InputHandlerEntryPtr entry);
    bool detached() const { return detached_; }
    bool animating() const { return animated_scroll_action_ != nullptr; }
    const platform::Vec2& acceleration() const { return acceleration_; }

private:
    struct InputEvent {
        double dx, dy, time_to_live, dt;
    };
    struct PressedCell {
        int index;
        double x, y;
    };
    enum class Cell { Pressed, Cancelled, Click };

    void CancelAnimation();
    void ScrollTo(double x, double y, bool animated);
    void Scrolled();
    void CallDelegate(Cell which, const PressedCell& cell);
    double TableValue(double numerator_h, double numerator_v) const;
    void OnDetach();

    platform::SceneNodePtr node_;
    std::function<TimerPtr()> ui_timer_;
    bool horizontal_, vertical_;
    platform::Vec3 initial_position_, minimum_, maximum_;
    platform::Vec2 acceleration_;
    double acceleration_stop_time_ = 0;
    double deceleration_time_ = 0;
    platform::Vec2 return_time_;
    std::optional<double> back_start_x_, back_start_y_;
    bool touched_ = false;
    bool needs_process_touch_end_ = false;
    double last_x_ = 0, last_y_ = 0, new_x_ = 0, new_y_ = 0;
    std::deque<InputEvent> last_input_events_;   // newest first
    std::optional<PressedCell> pressed_cell_;
    std::optional<double> cell_size_, table_size_;
    std::optional<ScrollTableDelegate> delegate_;
    std::function<void()> scroll_callback_;
    TimerActionPtr animated_scroll_action_;
    std::vector<InputHandlerEntryPtr> input_handlers_;
    platform::Connection detach_connection_;
    bool detached_ = false;
};

// A scroller bar: a handle sprite dragged along a zone sprite, with an optional pressed look.
struct ScrollerBar {
    std::string zone, sprite, pressed_sprite;
};
struct ScrollerBars {
    std::optional<ScrollerBar> horizontal, vertical;
};

// CreateScrollView on the current screen: a view of `node` whose touches come from the sprite
// `zone` (when given) and whose scroller bars move it. Throws the errors of GetSprite for names
// the screen lacks.
std::shared_ptr<ScrollView> CreateScreenScrollView(Application& app, const platform::SceneNodePtr& node, bool horizontal,
                                                   bool vertical, double range_x, double range_y,
                                                   const std::optional<std::string>& zone, const ScrollerBars& bars);

// Binds CreateScrollView for every screen, dialog and pack.
void RegisterScrollView(Application& app);

}  // namespace vellory::ui
