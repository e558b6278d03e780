// A win's payline runs between its frames and is missing inside them.
#include "slot_machine/win_geometry.h"

#include <gtest/gtest.h>

namespace vellory {
namespace {

using platform::Vec2;

std::vector<std::pair<double, double>> Xs(const std::vector<LinePiece>& pieces) {
    std::vector<std::pair<double, double>> xs;
    for (const LinePiece& p : pieces) xs.emplace_back(p.from.x, p.to.x);
    return xs;
}

// Reels 10 apart, rows 10 apart; frames of half-side 3 around the winning cells of row 1.
TEST(WinGeometryTest, APaylineIsCutAtTheFramesOfItsWinningCells) {
    std::vector<Vec2> row1;
    for (int reel = 0; reel < 5; ++reel) row1.push_back({10.0 * reel, -10});
    const std::vector<WinFrame> frames{CellFrame(row1[0], 3), CellFrame(row1[1], 3), CellFrame(row1[2], 3)};
    const auto pieces = CutPayline(row1, frames);
    EXPECT_EQ(Xs(pieces), (std::vector<std::pair<double, double>>{{4, 7}, {14, 17}, {24, 30}, {30, 40}}));
    EXPECT_EQ(pieces[3].segment, 3);

    // A segment that lies inside one frame draws nothing; one through two frames draws three pieces.
    EXPECT_TRUE(CutPayline({{-1, -10}, {1, -10}}, {CellFrame({0, -10}, 3)}).empty());
    EXPECT_EQ(Xs(CutPayline({{-10, 0}, {30, 0}}, {CellFrame({0, 0}, 3), CellFrame({20, 0}, 3)})),
              (std::vector<std::pair<double, double>>{{-10, -3}, {4, 17}, {24, 30}}));
}

TEST(WinGeometryTest, CrossingsAndTheInsideTest) {
    EXPECT_FALSE(FindSegmentsIntersection({0, 0}, {10, 0}, {0, 1}, {10, 1})) << "parallel";
    EXPECT_EQ(FindSegmentsIntersection({0, 0}, {10, 0}, {10, -5}, {10, 5}), (Vec2{10, 0})) << "at an end point";
    EXPECT_EQ(FindSegmentsIntersection({0, -5}, {0, 5}, {-5, 0}, {5, 0}), (Vec2{0, 0}));

    const WinFrame frame = CellFrame({0, 0}, 1);
    auto [crossing, distance] = FindSquareIntersection({-5, 0}, {5, 0}, frame);
    EXPECT_EQ(crossing, (Vec2{-1, 0})) << "the nearest edge to the start";
    EXPECT_EQ(distance, 4);
    EXPECT_EQ(FindSquareIntersection({-5, 3}, {5, 3}, frame).second, 99999999);

    EXPECT_TRUE(IsPointInsideSquare({1.0005, 0}, frame)) << "widened by 10 EPS";
    EXPECT_FALSE(IsPointInsideSquare({1.002, 0}, frame));
    const WinFrame wide = WideReelFrame({20, 0}, {20, -20}, 3);
    EXPECT_TRUE(IsPointInsideSquare({20, -22}, wide));
    EXPECT_FALSE(IsPointInsideSquare({20, -24}, wide));
}

}  // namespace
}  // namespace vellory
