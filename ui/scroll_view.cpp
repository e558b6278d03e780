// ui/scroll_view.cpp: the scroll view and its Lua global (ui/scroll_view.h).
#include "ui/scroll_view.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "core/application.h"
#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/screen/screen_control.h"
#include "core/shell/shell.h"
#include "core/screen/sprites.h"
#include "core/helpers/utilities.h"
#include "platform/log.h"
#include "script/binder.h"
#include "script/callback.h"

namespace vellory::ui {

namespace {

// A pack that calls Update with no time passing must not grow the buffer without end.
constexpr std::size_t kMaxInputEvents = 256;

// Division leaves values a hair off a whole cell. Within TABLE_SCROLL_EPS the whole number is
// returned, so a cell count or index compares exactly; farther away the fraction is kept, as for a
// half-scrolled cell.
double Snap(double value) {
    const double whole = std::round(value);
    return std::abs(value - whole) <= TABLE_SCROLL_EPS ? whole : value;
}

// NaN is caught first because std::clamp would hand it back unchanged, and it would then reach the
// node's position.
double Clamp01(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); }

// Floored: the offset from a cell's start edge, never negative.
double FlooredMod(double a, double m) { return a - m * std::floor(a / m); }

// A zero range or track length gives 0 instead of infinity or NaN.
double Ratio(double part, double whole) { return whole != 0 ? part / whole : 0; }

}  // namespace

// The start position is read before SetScrollRange, which measures both limits from it. The view
// then listens for the node's detaching, the point at which it lets go of callbacks and input. The
// timer comes as a function so that it is looked up at each animated scroll and may be absent.
ScrollView::ScrollView(platform::SceneNodePtr node, bool horizontal, bool vertical, double range_x, double range_y,
                       std::function<TimerPtr()> ui_timer)
    : node_(std::move(node)), ui_timer_(std::move(ui_timer)), horizontal_(horizontal), vertical_(vertical) {
    if (!node_) Fail("CreateScrollView - no content node");
    initial_position_ = node_->Position();
    SetScrollRange(range_x, range_y);
    detach_connection_ = node_->ConnectBeforeDetach([this](platform::SceneNode&) { OnDetach(); });
}

ScrollView::~ScrollView() {
    // The detach handler holds a bare `this`, so it is disconnected before anything else is taken
    // down. The running animation and the input handlers follow.
    detach_connection_.Disconnect();
    if (animated_scroll_action_) animated_scroll_action_->Stop();
    DisconnectInputHandlers(input_handlers_);
}

// The axes run in opposite directions from the start position: content moves left in x and up in
// y. With a start of (10, 5) and a range of 300 by 200, x may go from -290 to 10 and y from 5 to
// 205. The node itself isn't moved here.
void ScrollView::SetScrollRange(double x, double y) {
    minimum_ = {initial_position_.x - x, initial_position_.y, initial_position_.z};
    maximum_ = {minimum_.x + x, minimum_.y + y, minimum_.z};
}

void ScrollView::SetScrollEnabled(bool horizontal, bool vertical) {
    horizontal_ = horizontal;
    vertical_ = vertical;
}

// Sizes are optional because a plain view has no cells. Without a cell size touches select
// nothing, and without a table size GetCellsCount is 0, so no cell reaches the delegate.
void ScrollView::SetTableParams(std::optional<double> cell_size, std::optional<double> table_size) {
    cell_size_ = cell_size;
    table_size_ = table_size;
}

void ScrollView::KeepInputHandler(InputHandlerEntryPtr entry) {
    if (!entry) return;
    // A handler that arrives after the detach is disconnected at once, since the clean-up in
    // OnDetach has already run.
    if (detached_) entry->connection.Disconnect();
    else input_handlers_.push_back(std::move(entry));
}

// The flag goes up first so that KeepInputHandler refuses newcomers from here on. Clearing the
// callback and the delegate releases the script functions they hold, even while the script still
// keeps the view.
void ScrollView::OnDetach() {
    detached_ = true;
    scroll_callback_ = nullptr;
    delegate_.reset();
    pressed_cell_.reset();
    CancelAnimation();
    DisconnectInputHandlers(input_handlers_);
}

void ScrollView::CancelAnimation() {
    if (animated_scroll_action_) {
        // The member is emptied before Stop, so code reached from Stop finds no animation under
        // way and can't stop it twice.
        TimerActionPtr action = std::move(animated_scroll_action_);
        animated_scroll_action_ = nullptr;
        action->Stop();
    }
    deceleration_time_ = 0;
    return_time_ = {0, 0};
}

void ScrollView::Scrolled() {
    if (!scroll_callback_) return;
    const std::function<void()> callback = scroll_callback_;   // it may clear itself
    // An error in the listener is logged and goes no further, so a failing script can't cut short
    // the Update or animation step that moved the content.
    try {
        callback();
    } catch (const std::exception& e) {
        platform::Log(e.what());
    }
}

void ScrollView::CallDelegate(Cell which, const PressedCell& cell) {
    if (!delegate_) return;
    // Indices past the table would index past the caller's list.
    if (cell.index < 1 || cell.index > GetCellsCount()) return;
    // Called on a copy, because the cell function may replace or clear the delegate while it is
    // running.
    const ScrollTableDelegate delegate = *delegate_;
    const auto& fn = which == Cell::Pressed     ? delegate.OnCellPressed
                     : which == Cell::Cancelled ? delegate.OnCellTouchCancelled
                                                : delegate.OnCellClick;
    if (!fn) return;
    try {
        fn(cell.index, cell.x, cell.y);
    } catch (const std::exception& e) {
        platform::Log(e.what());
    }
}

// Starts a gesture: any animation stops under the finger, and old and new positions are made equal
// so the first Update sees no jump. The view must be owned by a shared_ptr, which also keeps it
// alive through the delegate call. If both axes are on, the cell is sought along x.
void ScrollView::OnBeginTouch(double x, double y) {
    auto self = shared_from_this();
    CancelAnimation();
    touched_ = true;
    last_x_ = new_x_ = x;
    last_y_ = new_y_ = y;
    last_input_events_.clear();
    pressed_cell_.reset();
    if (!delegate_ || !cell_size_) return;
    const double s = *cell_size_;
    const double ox = x - node_->Position().x, oy = y - node_->Position().y;
    double index = 0;
    // Cells count from 1. Across, 120 from the content's origin with cells of 50 gives ceil(2.4) =
    // 3. Down, half a cell is added because the origin lies in the middle of the first cell: with
    // a size of -50, -60 gives ceil(1.2 + 0.5) = 2.
    if (horizontal_) index = std::ceil(ox / s);
    else if (vertical_) index = std::ceil(oy / s + 0.5);
    else return;
    // Tested while still a double: a zero cell size yields infinity or NaN, and converting such a
    // value to int is undefined.
    if (!(index > 0) || index > INT_MAX) return;   // NaN included
    PressedCell cell{static_cast<int>(index), ox, oy};
    // Along the scroll axis the offset becomes the distance from the cell's edge: 120 with cells
    // of 50 gives 20. The other coordinate stays relative to the content's origin. The absolute
    // size keeps the result positive when the cell size is negative.
    if (horizontal_) cell.x = FlooredMod(ox, std::abs(s));
    else cell.y = FlooredMod(oy + s * 0.5, std::abs(s));
    if (cell.index > GetCellsCount()) return;
    // Stored before the delegate is told, so a callback that scrolls or starts another touch works
    // on complete state.
    pressed_cell_ = cell;
    CallDelegate(Cell::Pressed, cell);
}

void ScrollView::OnDrag(double x, double y) {
    if (!touched_) return;
    // Drags just record the latest point; Update turns the difference into movement once per
    // frame, however many drags came in between.
    new_x_ = x;
    new_y_ = y;
}

void ScrollView::OnEndTouch() {
    if (!touched_) return;
    touched_ = false;
    // The release is finished by the next Update, so the last drag is still applied and counted in
    // the speed.
    needs_process_touch_end_ = true;
}

// Advances the view by one frame, in a fixed order: take the drag since the last call, note it for
// the speed, move the content, then stop here if a finger is down. Otherwise a release is settled,
// the glide is stepped and content outside its limits is drawn back. Time that is negative or not
// finite counts as 0.
void ScrollView::Update(double dt) {
    auto self = shared_from_this();   // a callback may drop the owner's last handle
    if (!std::isfinite(dt) || dt < 0) dt = 0;
    const double dx = horizontal_ ? new_x_ - last_x_ : 0;
    const double dy = vertical_ ? new_y_ - last_y_ : 0;
    last_x_ = new_x_;
    last_y_ = new_y_;

    for (InputEvent& e : last_input_events_) e.time_to_live -= dt;
    if (!last_input_events_.empty()) {
        // Samples older than SPEED_CALC_BUFFER are dropped, except the newest one. After a single
        // long frame all of them would be gone, and the release speed would rest on the frame just
        // being added.
        const InputEvent newest = last_input_events_.front();
        std::erase_if(last_input_events_, [](const InputEvent& e) { return e.time_to_live < 0; });
        if (newest.time_to_live < 0) last_input_events_.push_front(newest);
    }
    last_input_events_.push_front({dx, dy, SPEED_CALC_BUFFER, dt});
    if (last_input_events_.size() > kMaxInputEvents) last_input_events_.pop_back();

    // Turning back ends the old momentum at once. With 30 stored and a drag of -5 the product is
    // negative, so the store becomes 0 before the new drag is added below.
    if (dx * acceleration_.x < 0) acceleration_.x = 0;
    if (dy * acceleration_.y < 0) acceleration_.y = 0;

    const bool moved = dx != 0 || dy != 0;
    // A press turns into a scroll when one frame's movement passes CELL_RELEASE_DRAG. The cell is
    // cleared before the delegate hears of it, so the release can't report it as clicked as well.
    if (moved && (touched_ || needs_process_touch_end_) && pressed_cell_ &&
        (std::abs(dx) > CELL_RELEASE_DRAG || std::abs(dy) > CELL_RELEASE_DRAG)) {
        const PressedCell cell = *pressed_cell_;
        pressed_cell_.reset();
        CallDelegate(Cell::Cancelled, cell);
    }
    acceleration_stop_time_ = std::max(0.0, acceleration_stop_time_ - dt);
    if (moved) {
        const platform::Vec3 p = node_->Position();
        node_->SetPosition({p.x + dx, p.y + dy, p.z});
        // Momentum builds up with the distance dragged and later serves as the glide's speed. Each
        // movement also restarts the time after which a resting finger loses it.
        acceleration_.x += dx * ACCELERATION_PER_PIXEL;
        acceleration_.y += dy * ACCELERATION_PER_PIXEL;
        acceleration_stop_time_ = ACCELERATION_STOP_TIME;
        Scrolled();
    }
    // A finger held still until the time runs out wipes the momentum, so letting go after a pause
    // starts no glide.
    if (touched_ && acceleration_stop_time_ == 0) acceleration_ = {0, 0};
    // While a finger is down there is no glide and no return, so content can be dragged past its
    // limits and held there.
    if (touched_) return;

    if (needs_process_touch_end_) {
        needs_process_touch_end_ = false;
        double sx = 0, sy = 0, st = 0;
        for (const InputEvent& e : last_input_events_) {
            sx += e.dx;
            sy += e.dy;
            st += e.dt;
        }
        last_input_events_.clear();
        constexpr double kInf = std::numeric_limits<double>::infinity();
        // Mean speed over the kept samples: drags of 4 and 2 in two frames of 0.02 give 6 / 0.04 =
        // 150. Movement with no time passed counts as infinitely fast, so it is never taken for a
        // click.
        const double speed_x = st > 0 ? std::abs(sx / st) : (sx != 0 ? kInf : 0);
        const double speed_y = st > 0 ? std::abs(sy / st) : (sy != 0 ? kInf : 0);
        // A return that the touch interrupted is forgotten; the axis step below begins a new one
        // from where the content was let go.
        back_start_x_.reset();
        back_start_y_.reset();
        deceleration_time_ = DECELERATION_TIME;
        const std::optional<PressedCell> cell = pressed_cell_;
        pressed_cell_.reset();
        // Both axes must be slow for the touch to count as a tap. The glide is then cancelled, and
        // the cell is reported if it was not given up by dragging.
        if (speed_x < SPEED_STOP_THRESHOLD && speed_y < SPEED_STOP_THRESHOLD) {
            deceleration_time_ = 0;
            if (cell) CallDelegate(Cell::Click, *cell);
        }
    }
    deceleration_time_ = std::max(0.0, deceleration_time_ - dt);

    bool scrolled = false;
    // Falls evenly from 1 to 0 over DECELERATION_TIME, so with half the time left the content
    // glides at half its stored speed. At 0 the momentum adds nothing more.
    const double factor = deceleration_time_ / DECELERATION_TIME;
    const double step_x = horizontal_ ? acceleration_.x * factor : 0;
    const double step_y = vertical_ ? acceleration_.y * factor : 0;
    platform::Vec3 p = node_->Position();
    if (step_x != 0 || step_y != 0) {
        p.x += step_x * dt;
        p.y += step_y * dt;
        scrolled = true;
    }
    return_time_.x = std::max(0.0, return_time_.x - dt);
    return_time_.y = std::max(0.0, return_time_.y - dt);

    // Draws one coordinate back inside its limits. The first frame outside records the start and
    // kills the speed; later frames place the coordinate by the time left, overriding the glide.
    // With a minimum of 0 and a start of -40, half the time left gives -20 and none left gives 0,
    // where the return ends.
    auto axis = [&scrolled](double& coord, double minimum, double maximum, std::optional<double>& start,
                            double& return_time, double& speed) {
        if (start) {
            const double r = return_time / RETURN_TIME;
            if (*start < minimum) coord = minimum - (minimum - *start) * r;
            else if (*start > maximum) coord = maximum + (*start - maximum) * r;
            scrolled = true;
            if (return_time == 0) start.reset();
            return;
        }
        if (coord < minimum || coord > maximum) {
            start = coord;
            speed = 0;
        }
        // Reached while no return is running, so the clock is full when one begins.
        return_time = RETURN_TIME;
    };
    axis(p.x, minimum_.x, maximum_.x, back_start_x_, return_time_.x, acceleration_.x);
    axis(p.y, minimum_.y, maximum_.y, back_start_y_, return_time_.y, acceleration_.y);
    if (scrolled) {
        node_->SetPosition(p);
        Scrolled();
    }
}

platform::Vec2 ScrollView::ScrollPosition() const {
    const platform::Vec3& p = node_->Position();
    return {p.x - minimum_.x, p.y - minimum_.y};
}

// Position as a share of each axis's range, 0 at the minimum and 1 at the maximum. Since x starts
// at its maximum, untouched content reads 1 across and 0 up. Unclamped, it leaves that span while
// content is pulled past a limit; an axis without range reads 0.
platform::Vec2 ScrollView::RelativeScrollPosition(bool clamped) const {
    const platform::Vec3& p = node_->Position();
    platform::Vec2 r{Ratio(p.x - minimum_.x, maximum_.x - minimum_.x), Ratio(p.y - minimum_.y, maximum_.y - minimum_.y)};
    if (clamped) r = {Clamp01(r.x), Clamp01(r.y)};
    return r;
}

// Takes shares of the range, as RelativeScrollPosition gives them, and doesn't clamp them. Drag
// still waiting for Update and any unfinished return are discarded first, or they would pull the
// content off its target.
void ScrollView::ScrollTo(double x, double y, bool animated) {
    CancelAnimation();
    last_x_ = new_x_;
    last_y_ = new_y_;
    last_input_events_.clear();
    back_start_x_.reset();
    back_start_y_.reset();
    const platform::Vec3 start = node_->Position();
    const platform::Vec3 target{minimum_.x + (maximum_.x - minimum_.x) * x, minimum_.y + (maximum_.y - minimum_.y) * y,
                                start.z};
    // Without animation, or with no timer to be had, the content jumps to the target and the
    // listener is told once.
    TimerPtr ui = animated && ui_timer_ ? ui_timer_() : nullptr;
    if (!ui) {
        node_->SetPosition(target);
        Scrolled();
        return;
    }
    std::weak_ptr<ScrollView> weak = weak_from_this();
    // The view holds the action that runs this callback, so the callback holds the view weakly; a
    // strong pointer would tie them in a circle. From -100 to -20, a progress of 0.25 gives -80. A
    // call without a number goes straight to the target.
    auto step = script::Callback::Make([weak, start, target](const script::Values& args) {
        auto self = weak.lock();
        if (!self) return script::Value();
        const double t = !args.empty() && args[0].IsNumber() ? args[0].AsNumber() : 1;
        self->node_->SetPosition({start.x + (target.x - start.x) * t, start.y + (target.y - start.y) * t, start.z});
        // Let go before the listener is called, so that a scroll it starts is not wiped out
        // afterwards.
        if (t >= 1) self->animated_scroll_action_ = nullptr;
        self->Scrolled();
        return script::Value();
    });
    animated_scroll_action_ = ui->SlowAction(ANIMATED_SCROLL_DURATION, step);
}

// Takes the number of cells to pass over, so 0 is the table's start. Across, content moves left
// from its maximum: with a range of 300 and cells of 50, cell 2 is 100 along, a share of 1 - 1/3,
// which puts x 100 below the maximum, and GetFirstVisibleCell then reads 2. Cells past the range
// stop at its end.
void ScrollView::ScrollToCell(double cell, bool animated) {
    if (!cell_size_ || (!horizontal_ && !vertical_)) return;
    const double distance = std::abs(*cell_size_) * cell;
    if (horizontal_) ScrollTo(1 - Clamp01(Ratio(distance, maximum_.x - minimum_.x)), 0, animated);
    else ScrollTo(0, Clamp01(Ratio(distance, maximum_.y - minimum_.y)), animated);
}

// Callers must have checked that a cell size is set, as it is read here without a test. Each
// passes a distance for both axes; x wins if both are on, and a view with neither gives 0.
double ScrollView::TableValue(double numerator_h, double numerator_v) const {
    const double s = std::abs(*cell_size_);
    if (horizontal_) return Snap(numerator_h / s);
    if (vertical_) return Snap(numerator_v / s);
    return 0;
}

// Cells scrolled past the start, with a fraction when one is partly hidden: 125 scrolled with
// cells of 50 gives 2.5.
double ScrollView::GetFirstVisibleCell() const {
    if (!cell_size_) return 0;
    const platform::Vec3& p = node_->Position();
    return TableValue(maximum_.x - p.x, p.y - minimum_.y);
}

double ScrollView::GetLastVisibleCell() const {
    if (!cell_size_ || !table_size_) return 0;
    const platform::Vec3& p = node_->Position();
    return TableValue(maximum_.x - p.x + *table_size_, p.y - minimum_.y + *table_size_);
}

// The whole content is the scroll range plus the part in view. A range of 300 with a table size of
// 200 and cells of 50 makes 10 cells.
double ScrollView::GetCellsCount() const {
    if (!cell_size_ || !table_size_) return 0;
    return TableValue(maximum_.x - minimum_.x + *table_size_, maximum_.y - minimum_.y + *table_size_);
}

// ---- Lua ----

namespace {

using script::Value;
using script::Values;

Value Pair(platform::Vec2 v) {
    Value t = Value::NewTable();
    t.Set(Value("x"), Value(v.x));
    t.Set(Value("y"), Value(v.y));
    return t;
}

// Expects a table; the caller checks. The function is looked up once, when the delegate is set, so
// later changes to the script's table have no effect. An entry that isn't a function gives an
// empty callback, which CallDelegate skips.
std::function<void(int, double, double)> CellCallback(const Value& delegate, const char* name) {
    const Value fn = delegate.AsTable()->Get(Value(name));
    if (!fn.IsFunction()) return {};
    std::shared_ptr<script::Callback> callback = fn.AsFunction();
    return [callback](int index, double x, double y) {
        callback->Call({Value(static_cast<std::int64_t>(index)), Value(x), Value(y)});
    };
}

// Text that can't be read as a number gives 0, like an absent attribute, so a bar with a faulty
// track still gets built.
double LayoutNumber(const Sprite& sprite, const char* name) {
    try {
        return std::stod(GetNodeChildAttributeOr(sprite.layout, name, "0"));
    } catch (const std::exception&) {
        return 0;
    }
}

std::string Field(const Value& record, const char* name) {
    const Value v = record.IsTable() ? record.AsTable()->Get(Value(name)) : Value();
    return v.IsText() ? v.AsText() : "";
}

}  // namespace

// Builds the view and joins it to the current screen's input. The handlers kept by the view refer
// back to it weakly, so the caller's pointer decides how long it lives. With no screen the view is
// still returned, but no zone or bar is attached and animated scrolls become jumps.
std::shared_ptr<ScrollView> CreateScreenScrollView(Application& app, const platform::SceneNodePtr& node, bool horizontal,
                                                   bool vertical, double range_x, double range_y,
                                                   const std::optional<std::string>& zone, const ScrollerBars& bars) {
    std::shared_ptr<AnimationScreen> screen = app.shell().HasGame() ? app.shell().game().current_screen : nullptr;
    std::weak_ptr<AnimationScreen> weak_screen = screen;
    auto view = std::make_shared<ScrollView>(node, horizontal, vertical, range_x, range_y, [weak_screen]() -> TimerPtr {
        auto live = weak_screen.lock();
        return live ? live->FindTimer("ui") : nullptr;
    });
    std::weak_ptr<ScrollView> weak = view;
    auto control = [&app]() { return ScreenControl(app.shell().game(), app.engine(), app.screen_services()); };
    auto attach = [&app, screen, view](const platform::SceneNodePtr& node, platform::InputNotification n,
                                       platform::InputHandler handler) {
        // The view keeps each handler, so they are disconnected with it or when its node is
        // detached.
        view->KeepInputHandler(AttachInputZoneToNode(app.input_zones(), screen->script_objects.input, node, n,
                                                     std::move(handler)));
    };
    if (zone && screen) {
        Sprite* sprite = control().GetSprite(SpriteArg(*zone));
        using N = platform::InputNotification;
        attach(sprite->node, N::Press, [weak](const platform::ViewportPtr&, N, const platform::TouchContext& t) {
            if (auto v = weak.lock()) v->OnBeginTouch(t.x, t.y);
        });
        attach(sprite->node, N::PressMove, [weak](const platform::ViewportPtr&, N, const platform::TouchContext& t) {
            if (auto v = weak.lock()) v->OnDrag(t.x, t.y);
        });
        attach(sprite->node, N::ScreenTouchUp, [weak](const platform::ViewportPtr&, N, const platform::TouchContext&) {
            if (auto v = weak.lock()) v->OnEndTouch();
        });
    }
    if (screen) {
        const std::pair<const std::optional<ScrollerBar>*, platform::Vec2> axes[] = {{&bars.horizontal, {1, 0}},
                                                                                      {&bars.vertical, {0, 1}}};
        for (const auto& [bar, factor] : axes) {
            if (!*bar) continue;
            Sprite* track = control().GetSprite(SpriteArg((*bar)->zone));
            Sprite* handle = control().GetSprite(SpriteArg((*bar)->sprite));
            const std::string pressed = (*bar)->pressed_sprite;
            const double left = LayoutNumber(*track, "Left"), width = LayoutNumber(*track, "Width");
            const double top = LayoutNumber(*track, "Top"), height = LayoutNumber(*track, "Height");
            // Shared by the three handlers of this bar, so that moves and releases count only
            // after a press on its own handle.
            auto started = std::make_shared<bool>(false);
            std::weak_ptr<AnimationScreen> own = screen;
            auto set_pressed = [&app, own, pressed](bool on) {
                auto live = own.lock();
                // The control works on the game's current screen, so after a change of screen the
                // pressed picture is left alone instead of being sought on another one.
                if (pressed.empty() || !live || !app.shell().HasGame() || app.shell().game().current_screen != live) return;
                ScreenControl c(app.shell().game(), app.engine(), app.screen_services());
                if (c.FindSprite(SpriteArg(pressed))) c.SetSpriteActive(SpriteArg(pressed), on);
            };
            using N = platform::InputNotification;
            attach(handle->node, N::Press, [started, set_pressed](const platform::ViewportPtr&, N, const platform::TouchContext&) {
                *started = true;
                set_pressed(true);
            });
            attach(handle->node, N::ScreenTouchUp,
                   [started, set_pressed](const platform::ViewportPtr&, N, const platform::TouchContext&) {
                       if (!*started) return;
                       *started = false;
                       set_pressed(false);
                   });
            // A copy is made because a structured binding can't be relied on in a lambda's capture
            // list.
            const platform::Vec2 f = factor;
            attach(handle->node, N::ScreenTouchMove,
                   [weak, started, f, left, width, top, height](const platform::ViewportPtr&, N,
                                                               const platform::TouchContext& t) {
                       auto v = weak.lock();
                       if (!v || !*started) return;
                       // The touch's place along the track becomes a share of it. With Left 50 and
                       // Width 200, x = 150 gives 0.5. Top counts downwards while touches count
                       // upwards, hence the sign: Top 100, Height 400 and y = -200 give 0.25. The
                       // factor zeroes the axis this bar doesn't serve.
                       v->ScrollToRelative(Clamp01(Ratio(t.x - left, width)) * f.x,
                                           Clamp01(Ratio(-top - t.y, height)) * f.y);
                   });
        }
    }

    return view;
}

namespace {

// An entry that isn't a table leaves its bar unset, so a script may ask for one bar, both or none.
ScrollerBars BarsOf(const Value& scrollers) {
    ScrollerBars bars;
    if (!scrollers.IsTable()) return bars;
    for (auto [name, bar] : {std::pair{"horizontal", &bars.horizontal}, std::pair{"vertical", &bars.vertical}}) {
        const Value config = scrollers.AsTable()->Get(Value(name));
        if (config.IsTable()) *bar = ScrollerBar{Field(config, "zone"), Field(config, "sprite"), Field(config, "pressed_sprite")};
    }
    return bars;
}

}  // namespace

// Publishes the tuning constants and CreateScrollView to scripts. The bound function keeps
// references to the application and its engine, so both must outlive its use.
void RegisterScrollView(Application& app) {
    script::Engine* e = &app.engine();
    const std::pair<const char*, double> constants[] = {
        {"ACCELERATION_PER_PIXEL", ACCELERATION_PER_PIXEL}, {"ACCELERATION_STOP_TIME", ACCELERATION_STOP_TIME},
        {"ANIMATED_SCROLL_DURATION", ANIMATED_SCROLL_DURATION}, {"CELL_RELEASE_DRAG", CELL_RELEASE_DRAG},
        {"DECELERATION_TIME", DECELERATION_TIME}, {"RETURN_TIME", RETURN_TIME},
        {"SPEED_CALC_BUFFER", SPEED_CALC_BUFFER}, {"SPEED_STOP_THRESHOLD", SPEED_STOP_THRESHOLD},
        {"TABLE_SCROLL_EPS", TABLE_SCROLL_EPS}};
    for (const auto& [name, value] : constants) e->SetGlobal(name, Value(value));
    script::Binder bind(*e);
    bind.Global("CreateScrollView", [e, &app](SceneNodeRecord& content, std::optional<bool> horizontal,
                                              std::optional<bool> vertical, std::optional<double> range_x,
                                              std::optional<double> range_y, std::optional<std::string> zone,
                                              Value scrollers) -> Value {
        // Omitted arguments become false or 0: an axis is off unless asked for, and without a
        // range the content has nowhere to go.
        std::shared_ptr<ScrollView> view = CreateScreenScrollView(app, content.node, horizontal.value_or(false),
                                                                  vertical.value_or(false), range_x.value_or(0),
                                                                  range_y.value_or(0), zone, BarsOf(scrollers));
        // Each function put in this table holds the view by shared pointer, so the view lives as
        // long as the script keeps the table or any one of its functions.
        script::Binder ops = script::Binder::NewTable(*e);
        ops.Function("GetCellsCount", [view] { return view->GetCellsCount(); });
        ops.Function("GetFirstVisibleCell", [view] { return view->GetFirstVisibleCell(); });
        ops.Function("GetLastVisibleCell", [view] { return view->GetLastVisibleCell(); });
        ops.Function("IsHorizontalScrollEnabled", [view] { return view->IsHorizontalScrollEnabled(); });
        ops.Function("IsVerticalScrollEnabled", [view] { return view->IsVerticalScrollEnabled(); });
        ops.Function("SetMinimumX", [view](double v) { view->SetMinimumX(v); });
        ops.Function("SetMaximumX", [view](double v) { view->SetMaximumX(v); });
        ops.Function("SetMinimumY", [view](double v) { view->SetMinimumY(v); });
        ops.Function("SetMaximumY", [view](double v) { view->SetMaximumY(v); });
        ops.Function("GetMinimumX", [view] { return view->GetMinimumX(); });
        ops.Function("GetMaximumX", [view] { return view->GetMaximumX(); });
        ops.Function("GetMinimumY", [view] { return view->GetMinimumY(); });
        ops.Function("GetMaximumY", [view] { return view->GetMaximumY(); });
        ops.Function("OnBeginTouch", [view](double x, double y) { view->OnBeginTouch(x, y); });
        ops.Function("OnDrag", [view](double x, double y) { view->OnDrag(x, y); });
        ops.Function("OnEndTouch", [view] { view->OnEndTouch(); });
        // The script drives the view: touches just record state, and movement comes when this is
        // called. Without a time the frame counts as 0 long, but a waiting drag is still applied.
        ops.Function("Update", [view](std::optional<double> dt) { view->Update(dt.value_or(0)); });
        ops.Function("ScrollPosition", [view] { return Pair(view->ScrollPosition()); });
        ops.Function("ScrollToRelative", [view](std::optional<double> x, std::optional<double> y) {
            view->ScrollToRelative(x.value_or(0), y.value_or(0));
        });
        ops.Function("ScrollToCell", [view](double cell, std::optional<bool> animated) {
            view->ScrollToCell(cell, animated.value_or(false));
        });
        ops.Function("SetTableParams", [view](std::optional<double> cell_size, std::optional<double> table_size) {
            view->SetTableParams(cell_size, table_size);
        });
        ops.Function("SetScrollCallback", [view](Value callback) {
            // Passing anything but a function removes the listener.
            if (!callback.IsFunction()) return view->SetScrollCallback(nullptr);
            std::shared_ptr<script::Callback> fn = callback.AsFunction();
            view->SetScrollCallback([fn] { fn->Call(); });
        });
        ops.Function("SetScrollEnabled", [view](std::optional<bool> h, std::optional<bool> v) {
            view->SetScrollEnabled(h.value_or(false), v.value_or(false));
        });
        ops.Function("SetScrollRange", [view](std::optional<double> x, std::optional<double> y) {
            view->SetScrollRange(x.value_or(0), y.value_or(0));
        });
        ops.Function("SetTableDelegate", [view](Value delegate) {
            // Passing anything but a table removes the delegate, and cell touches are then no
            // longer reported.
            if (!delegate.IsTable()) return view->SetTableDelegate(std::nullopt);
            view->SetTableDelegate(ScrollTableDelegate{CellCallback(delegate, "OnCellPressed"),
                                                       CellCallback(delegate, "OnCellTouchCancelled"),
                                                       CellCallback(delegate, "OnCellClick")});
        });
        ops.Function("RelativeScrollPosition", [view](std::optional<bool> clamped) {
            return Pair(view->RelativeScrollPosition(clamped.value_or(false)));
        });
        return ops.TableValue();
    });
}

}  // namespace vellory::ui
