// slot_machine/spin_answer.h: the stops and wins of a "slot.spin" answer (the wins also of the
// "slot.init" answer), read and range-checked whole before any of it reaches the reels: server
// values become indices into strips, paylines and cells.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/node.h"

namespace vellory {

inline constexpr int SLOT_CELLS_COUNT = 15;   // 3 rows of 5 reels, cell = row * 5 + reel

enum class WinType { Line = 1, Bonus = 2, Scatter = 3 };

struct WinLine {
    WinType type = WinType::Line;
    int line = 0;                 // payline from 1; 0 for none (always 0 for a bonus win)
    int payline = 0;              // the payline whose look the win takes (a bonus win keeps its own)
    long long payout = 0;         // hundredths of a coin
    std::vector<int> symbols;     // winning cells
};

struct SpinWins {
    bool bonus_occured = false;
    long long free_spins = 0;
    long long total_payout = 0;
    std::optional<int> five_in_row_symbol;   // item number: server symbol id + 1
    long long five_in_row_payout = 0;
    bool new_free_spins_added = false;
    std::optional<std::vector<int>> choose_free_spins;   // cells of the last scatter win paying 0
    std::vector<WinLine> win_lines;
};

// Throws Error with the field reader's messages, or "invalid slot spin format, ..." for a payline
// above `lines_count`, a cell outside 0..14, a type outside 1..3 or a five-of-a-kind symbol
// without an item. Bonus wins are left out with `ignore_bonus_win`.
SpinWins ReadSpinWins(const platform::Node& event, std::size_t lines_count, std::size_t items_count,
                      bool ignore_bonus_win);

// The answer's stop positions, from 0, one per reel, each inside its strip of `strip_sizes`.
// Throws Error "invalid slot spin format, ..." otherwise.
std::vector<int> ReadSpinStops(const platform::Node& event, const std::vector<std::size_t>& strip_sizes);

}  // namespace vellory
