// devserver/slot_data.h: one slot machine's data file (strips, paylines, paytable, bet steps) and
// the outcome of a spin computed from it. The client's sample slot pack reads the same file.
// Format: docs/formats.md, "Slot data files".
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vellory::devserver {

inline constexpr int kReelCount = 5;
inline constexpr int kRowCount = 3;

enum class SymbolKind { Normal, Wild, Scatter, Bonus };

struct SlotSymbol {
    int id = 0;               // the server's symbol number; the pack's Item at that position
    std::string name;         // the pack's Item Id
    SymbolKind kind = SymbolKind::Normal;
};

struct BetStep {
    int id = 0;
    std::int64_t money = 0;   // bet per line, hundredths
};

struct SlotData {
    int id = 0;
    std::string path;         // the slot pack's name
    std::string game_name;
    int level = 1;            // the player level that opens the slot
    int lines = 0;            // pay lines of the slot (= paylines.size())
    int feature = 0;          // sum of slot feature bits
    std::vector<SlotSymbol> symbols;                   // by id, from 0
    std::vector<std::vector<int>> reels;               // kReelCount strips of symbol ids
    std::vector<std::vector<int>> paylines;            // per payline: the row (0..2) on each reel
    std::map<int, std::map<int, std::int64_t>> pays;   // symbol -> count -> multiple of the line bet
    std::map<int, std::int64_t> scatter_pays;          // count -> multiple of the total bet (never 0)
    std::map<int, int> scatter_free_spins;             // count -> free spins started
    std::map<int, int> bonus_picks;                    // bonus symbols -> picks of the bonus game
    std::vector<std::int64_t> bonus_prizes;            // multiples of the total bet, one drawn per pick
    std::vector<BetStep> bets;
    // "scriptedStops": the stops of a player's first paid spins, when the server plays a script
    // (DevServerOptions::scripted_outcomes); each lies within the strips.
    std::vector<std::vector<int>> scripted_stops;

    int scatter_symbol() const;   // -1 when none
    int bonus_symbol() const;     // -1 when none
    const BetStep* FindBet(int id) const;
};

// Reads and checks a slot data file. Errors: vellory::Error naming the file, e.g.
// "Bad slot data in file '%s': %s".
SlotData ParseSlotData(std::string_view json_text, const std::string& origin);
SlotData LoadSlotData(const std::string& file_path);
// Every "<data_dir>/slots/<name>/slot.json", in name order. Error: "No slot data files under '%s'".
std::vector<SlotData> LoadSlotFolder(const std::string& data_dir);

// One win as the client reads it from "wins": type 1 line, 2 bonus, 3 scatter.
struct SpinWin {
    int type = 1;
    int line = 0;               // 1-based payline, 0 without one
    std::int64_t payout = 0;    // hundredths
    std::vector<int> cells;     // row * 5 + reel
    int symbol = -1;            // the paying symbol (line wins)
    int count = 0;              // symbols in the win
};

struct SpinOutcome {
    std::vector<int> stops;     // top-row strip position per reel, from 0
    std::vector<SpinWin> wins;  // line wins in payline order, then scatter, then bonus
    std::int64_t total_payout = 0;
    int free_spins_won = 0;
    int bonus_picks = 0;        // > 0: the bonus game was won with that many picks
    int five_in_row_symbol = -1;
    std::int64_t five_in_row_payout = 0;
};

// The symbol a cell shows with the given stops.
int CellSymbol(const SlotData& slot, const std::vector<int>& stops, int cell);

// Evaluates `lines` paylines (1..lines, capped at the slot's count) with `line_bet` per line.
// Errors: "Bad stops" when the stops do not fit the strips.
SpinOutcome EvaluateSpin(const SlotData& slot, const std::vector<int>& stops, int lines, std::int64_t line_bet);

}  // namespace vellory::devserver
