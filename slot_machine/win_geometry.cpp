/*
 * Builds frames around winning cells and cuts a payline into the pieces that run outside them.
 * CutPayline drives the work: for each segment it walks from start to end, asks
 * FindSquareIntersection for the nearest edge crossing of each frame, and uses IsPointInsideSquare
 * to decide whether the stretch just passed is drawn or dropped. The functions keep no state
 * between calls.
 */
#include "slot_machine/win_geometry.h"

#include <algorithm>
#include <cmath>

namespace vellory {
namespace {

using platform::Vec2;

constexpr double kNoCrossing = 99999999;
constexpr double kNoBest = 9999999;
// Each step moves past one frame; more steps than this only come from degenerate frames.
constexpr int kMaxStepsPerSegment = 256;

double Distance(Vec2 a, Vec2 b) { return std::hypot(b.x - a.x, b.y - a.y); }

}  // namespace

// Y grows upwards here: centre (50, 0) with h = 10 puts the top corners at y = 10 and the bottom
// ones at y = -10.
WinFrame CellFrame(Vec2 c, double h) {
    return {{c.x - h, c.y + h}, {c.x + h, c.y + h}, {c.x - h, c.y - h}, {c.x + h, c.y - h}};
}

WinFrame WideReelFrame(Vec2 top, Vec2 bottom, double h) {
    return {{top.x - h, top.y + h}, {top.x + h, top.y + h}, {bottom.x - h, bottom.y - h}, {bottom.x + h, bottom.y - h}};
}

std::optional<Vec2> FindSegmentsIntersection(Vec2 s1, Vec2 e1, Vec2 s2, Vec2 e2) {
    const double d = (e2.y - s2.y) * (e1.x - s1.x) - (e2.x - s2.x) * (e1.y - s1.y);
    // Zero means parallel segments or one of no length; overlapping collinear segments also report
    // no crossing.
    if (d == 0) return std::nullopt;
    const double ua = ((e2.x - s2.x) * (s1.y - s2.y) - (e2.y - s2.y) * (s1.x - s2.x)) / d;
    const double ub = ((e1.x - s1.x) * (s1.y - s2.y) - (e1.y - s1.y) * (s1.x - s2.x)) / d;
    // Written as a negated "inside" test so that a NaN parameter is rejected too.
    if (!(ua > -WIN_EPS && ua < 1 + WIN_EPS && ub > -WIN_EPS && ub < 1 + WIN_EPS)) return std::nullopt;
    return Vec2{s1.x + ua * (e1.x - s1.x), s2.y + ub * (e2.y - s2.y)};
}

std::pair<std::optional<Vec2>, double> FindSquareIntersection(Vec2 start, Vec2 end, const WinFrame& f) {
    std::optional<Vec2> best;
    double best_distance = kNoCrossing;
    const std::pair<Vec2, Vec2> edges[] = {
        {f.top_left, f.top_right}, {f.bottom_left, f.bottom_right}, {f.top_left, f.bottom_left}, {f.top_right, f.bottom_right}};
    for (const auto& [a, b] : edges) {
        std::optional<Vec2> c = FindSegmentsIntersection(start, end, a, b);
        if (!c) continue;
        const double distance = Distance(start, *c);
        if (distance < best_distance) {   // on a tie the edge tested first stays
            best = c;
            best_distance = distance;
        }
    }
    return {best, best_distance};
}

bool IsPointInsideSquare(Vec2 p, const WinFrame& f) {
    // A point lying exactly on an edge counts as inside.
    const double margin = 10 * WIN_EPS;
    const double left = std::min(f.top_left.x, f.bottom_left.x), right = std::max(f.top_right.x, f.bottom_right.x);
    const double top = std::max(f.top_left.y, f.top_right.y), bottom = std::min(f.bottom_left.y, f.bottom_right.y);
    return left - margin < p.x && p.x < right + margin && bottom - margin < p.y && p.y < top + margin;
}

// With a line from (0, 0) to (100, 0) and a frame spanning x 40 to 60, the first step emits 0 to
// 40 and moves p to 41, the second finds the exit at 60 and emits nothing, and the third finds no
// crossing and emits 61 to 100.
std::vector<LinePiece> CutPayline(const std::vector<Vec2>& points, const std::vector<WinFrame>& frames) {
    std::vector<LinePiece> pieces;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const int segment = static_cast<int>(i - 1);
        Vec2 p = points[i - 1];
        const Vec2 q = points[i];
        const double length = Distance(p, q);
        // Repeated points would divide by zero below; the segment number still counts them.
        if (length == 0) continue;
        const Vec2 dir{(q.x - p.x) / length, (q.y - p.y) / length};
        for (int step = 0; step < kMaxStepsPerSegment; ++step) {
            const WinFrame* best_frame = nullptr;
            std::optional<Vec2> best;
            double best_distance = kNoBest;
            bool stopped = false;
            for (const WinFrame& frame : frames) {
                // The rest of the segment lies within this frame, so it is dropped unless an
                // earlier frame already gave a crossing.
                if (IsPointInsideSquare(p, frame) && IsPointInsideSquare(q, frame)) {
                    stopped = true;
                    break;
                }
                auto [crossing, distance] = FindSquareIntersection(p, q, frame);
                if (crossing && distance < best_distance) {
                    best = crossing;
                    best_distance = distance;
                    best_frame = &frame;
                }
            }
            if (!best) {
                if (!stopped) pieces.push_back({p, q, segment});
                break;
            }
            const Vec2 c = *best;
            const bool q_inside = IsPointInsideSquare(q, *best_frame);
            if (!IsPointInsideSquare(p, *best_frame)) pieces.push_back({p, c, segment});   // entering the frame
            // The segment ends inside this frame, so nothing after the crossing is drawn.
            if (q_inside) break;
            // Moves one unit beyond the crossing; starting from c itself would find the same edge
            // again at distance 0.
            p = Vec2{c.x + dir.x, c.y + dir.y};
        }
    }
    return pieces;
}

}  // namespace vellory
