// slot_machine/win_geometry.h: the shapes of a win line: a frame around each winning cell and
// the win's payline cut where it passes through the frames, so it runs between them.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "platform/scene.h"

namespace vellory {

inline constexpr double WIN_EPS = 0.0001;

struct WinFrame {
    platform::Vec2 top_left, top_right, bottom_left, bottom_right;
};

struct LinePiece {
    platform::Vec2 from, to;
    int segment = 0;   // the payline segment it belongs to: pieces of one segment share a depth
};

// The square of half-side `h` around `center`; a wide reel's frame spans from its top cell's
// centre to its bottom cell's, `h` beyond each.
WinFrame CellFrame(platform::Vec2 center, double h);
WinFrame WideReelFrame(platform::Vec2 top_center, platform::Vec2 bottom_center, double h);

// The crossing of two segments, none for parallel ones; both parameters must lie within
// (-EPS, 1 + EPS), so segments meeting at an end point cross there.
std::optional<platform::Vec2> FindSegmentsIntersection(platform::Vec2 start1, platform::Vec2 end1,
                                                       platform::Vec2 start2, platform::Vec2 end2);
// The crossing with the frame's edges (top, bottom, left, right) nearest to `line_start`, and its
// distance; none and 99999999 without a crossing.
std::pair<std::optional<platform::Vec2>, double> FindSquareIntersection(platform::Vec2 line_start,
                                                                       platform::Vec2 line_end, const WinFrame& frame);
// Strictly inside the frame widened by 10 EPS on every side.
bool IsPointInsideSquare(platform::Vec2 point, const WinFrame& frame);

// The payline through `points`, left out inside the frames.
std::vector<LinePiece> CutPayline(const std::vector<platform::Vec2>& points, const std::vector<WinFrame>& frames);

}  // namespace vellory
