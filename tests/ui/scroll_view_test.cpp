// The scroll view at exact times: the content follows, flings, returns and maps touches to cells.
#include "ui/scroll_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace vellory {
namespace {

using ui::ScrollView;

constexpr double kFrame = 1.0 / 60;

class ScrollViewTest : public ::testing::Test {
public:
    std::shared_ptr<ScrollView> Make(bool h, bool v, double rx, double ry) {
        content->AttachTo(root);
        return std::make_shared<ScrollView>(content, h, v, rx, ry, [this] { return ui_timer; });
    }
    // One frame: the "ui" timer and the view advance together.
    void Frame(ScrollView& view, double dt = kFrame) {
        clock.Advance(dt);
        if (ui_timer) ui_timer->Update();
        view.Update(dt);
    }
    // A drag of `per_frame` units on x or y for `frames` frames, then a release.
    void Swipe(ScrollView& view, double x0, double y0, double dx, double dy, int frames) {
        view.OnBeginTouch(x0, y0);
        for (int i = 1; i <= frames; ++i) {
            view.OnDrag(x0 + dx * i, y0 + dy * i);
            Frame(view);
        }
        view.OnEndTouch();
    }
    double X() const { return content->Position().x; }
    double Y() const { return content->Position().y; }

    platform::ManualClockSource clock;
    TimerPtr ui_timer = Timer::Create(clock, false, true);
    platform::SceneNodePtr root = platform::SceneNode::Create("root");
    platform::SceneNodePtr content = platform::SceneNode::Create("content");
};

// The finger moves the content only at the next update; several moves in one frame are one move.
TEST_F(ScrollViewTest, ContentFollowsTheFingerAtTheNextUpdate) {
    auto view = Make(true, true, 1000, 1000);
    int callbacks = 0;
    view->SetScrollCallback([&] { ++callbacks; });
    view->OnBeginTouch(0, 0);
    view->OnDrag(-10, 5);
    view->OnDrag(-30, 20);
    EXPECT_EQ(X(), 0);
    Frame(*view);
    EXPECT_EQ(X(), -30);
    EXPECT_EQ(Y(), 20);
    EXPECT_EQ(callbacks, 1);
    for (int i = 0; i < 7; ++i) Frame(*view);   // no move, no callback; the rest clears the fling
    EXPECT_EQ(callbacks, 1);
    view->OnEndTouch();
    view->OnEndTouch();   // an untouched view ignores it
    view->OnDrag(500, 500);
    Frame(*view);
    EXPECT_EQ(X(), -30);
    // A disabled axis ignores the drag.
    view->SetScrollEnabled(false, true);
    view->OnBeginTouch(0, 0);
    view->OnDrag(100, 10);
    Frame(*view);
    EXPECT_EQ(X(), -30);
    EXPECT_EQ(Y(), 30);
}

// 100 units to the left in 5 frames: 500 units/s of fling, falling linearly to 0 over 2 s.
TEST_F(ScrollViewTest, AQuickSwipeFlingsWithDecayingSpeed) {
    auto view = Make(true, false, 10000, 0);
    content->SetPosition({0, 0, 0});
    Swipe(*view, 0, 0, -20, 0, 5);
    EXPECT_EQ(X(), -100);
    EXPECT_DOUBLE_EQ(view->acceleration().x, -500);
    Frame(*view);   // the release frame already flies with the factor (2 - dt) / 2
    EXPECT_NEAR(X(), -100 - 500 * (2 - kFrame) / 2 * kFrame, 1e-9);
    for (int i = 0; i < 119; ++i) Frame(*view);   // 2 s in all
    const double after = X();
    EXPECT_NEAR(after, -600, 5);
    Frame(*view);
    EXPECT_EQ(X(), after);   // the fling is over
}

TEST_F(ScrollViewTest, FlingSpeedRules) {
    struct Case {
        const char* name;
        std::function<void(ScrollViewTest&, ScrollView&)> run;
        double speed;
    };
    const Case cases[] = {
        {"a finger resting 0.1 s clears the speed, so the release has no fling",
         [](ScrollViewTest& t, ScrollView& v) {
             v.OnBeginTouch(0, 0);
             for (int i = 1; i <= 5; ++i) {
                 v.OnDrag(-20.0 * i, 0);
                 t.Frame(v);
             }
             for (int i = 0; i < 7; ++i) t.Frame(v);
             v.OnEndTouch();
             t.Frame(v);
         },
         0},
        {"a reversal keeps only the speed built after it",
         [](ScrollViewTest& t, ScrollView& v) {
             v.OnBeginTouch(0, 0);
             v.OnDrag(-50, 0);
             t.Frame(v);
             v.OnDrag(-20, 0);
             t.Frame(v);
         },
         150},
        {"a new touch after 0.1 s of rest starts from 0",
         [](ScrollViewTest& t, ScrollView& v) {
             t.Swipe(v, 0, 0, -20, 0, 5);
             t.Frame(v);
             v.OnBeginTouch(0, 0);
             for (int i = 0; i < 7; ++i) t.Frame(v);
         },
         0},
        {"a second swipe within 0.1 s of the last move adds to the leftover speed",
         [](ScrollViewTest& t, ScrollView& v) {
             t.Swipe(v, 0, 0, -20, 0, 5);
             v.OnBeginTouch(0, 0);
             v.OnDrag(-20, 0);
             t.Frame(v);
         },
         -600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        content = platform::SceneNode::Create("content");
        auto view = Make(true, false, 10000, 0);
        c.run(*this, *view);
        EXPECT_DOUBLE_EQ(view->acceleration().x, c.speed);
    }
}

TEST_F(ScrollViewTest, TouchStopsAFlingAtOnce) {
    auto view = Make(true, false, 10000, 0);
    Swipe(*view, 0, 0, -20, 0, 5);
    Frame(*view);
    Frame(*view);
    const double x = X();
    view->OnBeginTouch(0, 0);
    Frame(*view);
    EXPECT_EQ(X(), x);
}

// Past the minimum the content overshoots by one frame's step, then slides back in 0.5 s.
TEST_F(ScrollViewTest, ReturnsToTheRangeAlongALine) {
    auto view = Make(true, false, 100, 0);   // x in [-100, 0]
    Swipe(*view, 0, 0, -30, 0, 5);           // -150, flinging left
    EXPECT_EQ(X(), -150);
    Frame(*view);   // release: one fling step, then the return starts here
    const double start = X();
    EXPECT_LT(start, -150);
    EXPECT_DOUBLE_EQ(view->acceleration().x, 0);
    Frame(*view);
    EXPECT_NEAR(X(), -100 - (-100 - start) * (0.5 - kFrame) / 0.5, 1e-9);
    const auto relative = view->RelativeScrollPosition(false);
    EXPECT_LT(relative.x, 0);
    EXPECT_EQ(view->RelativeScrollPosition(true).x, 0);
    for (int i = 0; i < 29; ++i) Frame(*view);
    EXPECT_NEAR(X(), -100, 1e-9);
    Frame(*view);
    EXPECT_NEAR(X(), -100, 1e-9);
}

TEST_F(ScrollViewTest, RelativePositionPastTheMaximumAndOnAFlatAxis) {
    auto view = Make(false, true, 0, 300);
    view->OnBeginTouch(0, 0);
    view->OnDrag(0, 350);
    Frame(*view);
    view->OnEndTouch();
    Frame(*view);
    Frame(*view);
    EXPECT_GT(view->RelativeScrollPosition(false).y, 1);
    EXPECT_EQ(view->RelativeScrollPosition(true).y, 1);
    EXPECT_EQ(view->RelativeScrollPosition(false).x, 0);   // range 0
}

// Ten vertical cells of 50 in 200 visible: range 300.
TEST_F(ScrollViewTest, TableQueriesSnapWithinTheEpsilon) {
    auto view = Make(false, true, 0, 300);
    EXPECT_EQ(view->GetCellsCount(), 0);
    EXPECT_EQ(view->GetFirstVisibleCell(), 0);
    view->SetTableParams(-50, 200);
    EXPECT_EQ(view->GetCellsCount(), 10);
    const struct {
        double scrolled, first, last;
    } cases[] = {{125, 2.5, 6.5}, {146, 2.92, 6.92}, {149, 3, 7}, {151, 3, 7}, {0, 0, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scrolled);
        content->SetPosition({0, c.scrolled, 0});
        EXPECT_DOUBLE_EQ(view->GetFirstVisibleCell(), c.first);
        EXPECT_DOUBLE_EQ(view->GetLastVisibleCell(), c.last);
    }
    // Horizontal: counted from the maximum, to the right.
    content = platform::SceneNode::Create("row");
    auto row = Make(true, false, 300, 0);
    row->SetTableParams(50, 200);
    content->SetPosition({-125, 0, 0});
    EXPECT_DOUBLE_EQ(row->GetFirstVisibleCell(), 2.5);
    EXPECT_DOUBLE_EQ(row->GetCellsCount(), 10);
}

TEST_F(ScrollViewTest, ScrollToCellAnimatedAndNot) {
    auto view = Make(false, true, 0, 300);
    view->SetTableParams(-50, 200);
    int callbacks = 0;
    view->SetScrollCallback([&] { ++callbacks; });
    view->ScrollToCell(4, true);
    EXPECT_EQ(Y(), 0);
    EXPECT_TRUE(view->animating());
    for (int i = 0; i < 9; ++i) Frame(*view);   // 0.15 s
    EXPECT_NEAR(Y(), 100, 1e-6);
    for (int i = 0; i < 9; ++i) Frame(*view);
    EXPECT_NEAR(view->ScrollPosition().y, 200, 1e-9);
    EXPECT_FALSE(view->animating());
    EXPECT_GE(callbacks, 18);
    view->ScrollToCell(9, false);
    EXPECT_EQ(view->ScrollPosition().y, 300);
    // A touch stops a running animation.
    view->ScrollToCell(0, true);
    Frame(*view);
    const double y = Y();
    view->OnBeginTouch(0, 0);
    Frame(*view);
    Frame(*view);
    EXPECT_EQ(Y(), y);
    // Without a "ui" timer the animated scroll jumps.
    ui_timer = nullptr;
    view->ScrollToCell(2, true);
    EXPECT_EQ(view->ScrollPosition().y, 100);
    // Without a cell size, nothing.
    view->SetTableParams(std::nullopt, 200);
    view->ScrollToCell(5, false);
    EXPECT_EQ(view->ScrollPosition().y, 100);
}

// The delegate sees presses, cancels and clicks; indices outside the table never reach it.
TEST_F(ScrollViewTest, CellsThroughTheDelegate) {
    std::vector<std::string> seen;
    auto record = [&seen](const char* what) {
        return [&seen, what](int i, double x, double y) {
            seen.push_back(std::string(what) + " " + std::to_string(i) + " " + std::to_string(int(x)) + " " +
                           std::to_string(int(y)));
        };
    };
    auto view = Make(false, true, 0, 300);
    view->SetTableParams(-50, 200);
    view->SetTableDelegate(ui::ScrollTableDelegate{record("press"), record("cancel"), record("click")});
    struct Case {
        const char* name;
        double ox, oy;
        std::vector<double> moves;   // y per frame, then a release
        std::vector<std::string> expect;
    };
    const Case cases[] = {
        {"a tap presses cell 2 (floored modulo) and clicks it", -10, -60, {}, {"press 2 -10 15", "click 2 -10 15"}},
        {"a 5-unit move in one update cancels", -10, -60, {5}, {"press 2 -10 15", "cancel 2 -10 15"}},
        {"3-unit moves never cancel", -10, -60, {3, 3, 3}, {"press 2 -10 15", "click 2 -10 15"}},
        {"cell 1 is centred on the node", 0, 20, {}, {"press 1 0 45", "click 1 0 45"}},
        {"above cell 1 no cell", 0, 30, {}, {}},
        {"past the last cell nothing", 0, -530, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        content->SetPosition({0, 0, 0});
        view->OnBeginTouch(c.ox, c.oy);
        double y = c.oy;
        for (double dy : c.moves) {
            y += dy;
            view->OnDrag(c.ox, y);
            Frame(*view);
        }
        view->OnEndTouch();
        Frame(*view);
        EXPECT_EQ(seen, c.expect);
        for (int i = 0; i < 40; ++i) Frame(*view);   // settle any return
    }
    // A fast release flings instead of clicking.
    seen.clear();
    content->SetPosition({0, 0, 0});
    view->OnBeginTouch(0, -60);
    view->OnDrag(0, -57);
    Frame(*view, 0.001);
    view->OnEndTouch();
    Frame(*view, 0.001);
    EXPECT_EQ(seen, (std::vector<std::string>{"press 2 0 15"}));
    // A raising delegate is logged and the view goes on.
    view->SetTableDelegate(ui::ScrollTableDelegate{[](int, double, double) { throw Error("delegate broke"); }, {}, {}});
    content->SetPosition({0, 0, 0});
    view->OnBeginTouch(0, -60);
    view->OnDrag(0, -40);
    Frame(*view);
    EXPECT_EQ(Y(), 20);
}

// Horizontal cells start at the node; the x offset is floored into [0, |size|).
TEST_F(ScrollViewTest, HorizontalCellIndex) {
    std::vector<int> pressed;
    std::vector<double> xs;
    auto view = Make(true, false, 300, 0);
    view->SetTableParams(50, 200);
    view->SetTableDelegate(ui::ScrollTableDelegate{[&](int i, double x, double) {
                                                       pressed.push_back(i);
                                                       xs.push_back(x);
                                                   },
                                                   {}, {}});
    view->OnBeginTouch(120, 7);
    view->OnBeginTouch(-10, 7);   // before cell 1
    view->OnBeginTouch(50, 7);
    EXPECT_EQ(pressed, (std::vector<int>{3, 1}));
    EXPECT_EQ(xs, (std::vector<double>{20, 0}));
}

// Detaching the content stops every callback.
TEST_F(ScrollViewTest, DetachingTheContentStopsCallbacks) {
    auto view = Make(false, true, 0, 300);
    view->SetTableParams(-50, 200);
    int calls = 0;
    view->SetScrollCallback([&] { ++calls; });
    view->SetTableDelegate(ui::ScrollTableDelegate{[&](int, double, double) { ++calls; }, {}, {}});
    view->ScrollToCell(3, true);
    EXPECT_EQ(calls, 0);
    content->Detach();
    EXPECT_TRUE(view->detached());
    EXPECT_FALSE(view->animating());
    view->OnBeginTouch(0, -60);
    view->OnDrag(0, -30);
    Frame(*view);
    view->ScrollToCell(1, false);
    EXPECT_EQ(calls, 0);
}

// What a pack may hand it: nothing leaves a NaN index or grows without end.
TEST_F(ScrollViewTest, HostileNumbers) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    auto view = Make(true, true, nan, inf);
    int presses = 0;
    view->SetTableDelegate(ui::ScrollTableDelegate{[&](int, double, double) { ++presses; }, {}, {}});
    for (double size : {nan, 0.0, inf, -1e308, 1e-308}) {
        view->SetTableParams(size, nan);
        view->OnBeginTouch(1e308, -1e308);
        view->OnDrag(nan, inf);
        view->Update(nan);
        view->Update(-1);
        view->OnEndTouch();
        view->Update(0);
        view->ScrollToCell(inf, true);
        view->ScrollToCell(nan, false);
        (void)view->GetCellsCount();
        (void)view->RelativeScrollPosition(true);
    }
    for (int i = 0; i < 100000; ++i) view->Update(0);
    EXPECT_EQ(presses, 0);
}

}  // namespace
}  // namespace vellory
