/*
 * Turns a server spin answer into numbers that can serve as indices: one reader gathers the wins
 * and totals, the other the stop positions. Both go through an EventReader over the event node and
 * stop at the first value out of range, so the caller gets a complete result or an exception.
 * Neither keeps any state, and they don't depend on each other.
 */
#include "slot_machine/spin_answer.h"

#include <string>

#include "online/event_reader.h"
#include "platform/error.h"

namespace vellory {

SpinWins ReadSpinWins(const platform::Node& event, std::size_t lines_count, std::size_t items_count,
                      bool ignore_bonus_win) {
    const online::EventReader in = online::EventReader::ForEvent(event);
    SpinWins w;
    w.bonus_occured = in.Flag("bonus");
    if (!in.Has("bonus")) in.Text("bonus");   // required: raises
    w.free_spins = in.Integer("freeSpins");
    w.total_payout = in.Integer("totalPayout");
    // Symbol ids count from 0 and items from 1: with 8 items, id 7 passes and becomes item 8,
    // while id 8 fails. The payout is required only when the symbol is present.
    if (std::optional<std::int64_t> five = in.OptionalInteger("fiveInRowSymbolId")) {
        if (*five < 0 || static_cast<std::size_t>(*five) >= items_count)
            Fail("invalid slot spin format, unknown five-in-row symbol %lld", static_cast<long long>(*five));
        w.five_in_row_symbol = static_cast<int>(*five) + 1;
        w.five_in_row_payout = in.Integer("fiveInRowSymbolPayout");
    }
    for (const online::EventReader& win_in : in.Objects("wins")) {
        WinLine win;
        const std::int64_t type = win_in.Integer("type");
        if (type < 1 || type > 3) Fail("invalid slot spin format, win type %lld", static_cast<long long>(type));
        win.type = static_cast<WinType>(type);
        const std::int64_t line = win_in.Integer("line");
        // Equality passes because paylines count from 1 and 0 means none: with 20 lines, 0 to 20
        // are valid and 21 fails.
        if (line < 0 || static_cast<std::size_t>(line) > lines_count)
            Fail("invalid slot spin format, payline %lld of %zu", static_cast<long long>(line), lines_count);
        win.line = win.payline = static_cast<int>(line);
        win.payout = win_in.Integer("payout");
        for (const std::string& text : win_in.Texts("symbols")) {
            std::optional<std::int64_t> cell = online::ParseInteger(text);
            if (!cell || *cell < 0 || *cell >= SLOT_CELLS_COUNT)
                Fail("invalid slot spin format, cell '%s'", text.c_str());
            win.symbols.push_back(static_cast<int>(*cell));
        }
        // The payout decides what a scatter win signals; either way the win is still added to
        // win_lines.
        if (win.type == WinType::Scatter) {
            if (win.payout == 0)
                w.choose_free_spins = win.symbols;
            else
                w.new_free_spins_added = true;
        }
        if (win.type == WinType::Bonus) {
            win.line = 0;
            // Skipped only after the checks above, so a malformed bonus win fails even when bonus
            // wins are ignored.
            if (ignore_bonus_win) continue;
        }
        w.win_lines.push_back(std::move(win));
    }
    return w;
}

std::vector<int> ReadSpinStops(const platform::Node& event, const std::vector<std::size_t>& strip_sizes) {
    const online::EventReader in = online::EventReader::ForEvent(event);
    std::vector<int> stops;
    for (const std::string& text : in.Texts("reels")) {
        // The number of stops read so far is the index of the current reel, so it must be checked
        // before it indexes strip_sizes.
        const std::size_t r = stops.size();
        if (r >= strip_sizes.size()) Fail("invalid slot spin format, more reel positions than reels");
        std::optional<std::int64_t> n = online::ParseInteger(text);
        if (!n || *n < 0 || static_cast<std::size_t>(*n) >= strip_sizes[r])
            Fail("invalid slot spin format, reel position '%s' out of range on reel %zu", text.c_str(), r + 1);
        stops.push_back(static_cast<int>(*n));
    }
    if (stops.size() != strip_sizes.size()) Fail("invalid slot spin format, %zu reel positions", stops.size());
    return stops;
}

}  // namespace vellory
