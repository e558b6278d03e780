// devserver/slot_data.cpp: reading a slot data file and the spin arithmetic. Header: slot_data.h.
#include "devserver/slot_data.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "platform/error.h"

namespace vellory::devserver {
namespace {

using json = nlohmann::json;

// Every check of the reader ends here, so each message names the file and the fault.
[[noreturn]] void Bad(const std::string& origin, const std::string& what) {
    Fail("Bad slot data in file '%s': %s", origin.c_str(), what.c_str());
}

// A value that is not an object gives the same "missing" message as an absent key, so callers can
// pass array entries without testing them first. The returned reference points into the parsed
// document and is valid only while that document lives.
const json& Field(const json& object, const char* key, const std::string& origin, const std::string& where) {
    if (!object.is_object() || !object.contains(key)) Bad(origin, "missing '" + std::string(key) + "' in " + where);
    return object.at(key);
}

// The number must be written as an integer: 3 passes, while 3.0 is parsed as a floating-point
// value and refused.
std::int64_t Int(const json& object, const char* key, const std::string& origin, const std::string& where) {
    const json& v = Field(object, key, origin, where);
    if (!v.is_number_integer()) Bad(origin, "'" + std::string(key) + "' in " + where + " is not a whole number");
    return v.get<std::int64_t>();
}

std::string Text(const json& object, const char* key, const std::string& origin, const std::string& where) {
    const json& v = Field(object, key, origin, where);
    if (!v.is_string()) Bad(origin, "'" + std::string(key) + "' in " + where + " is not a text");
    return v.get<std::string>();
}

// An empty array passes here; where at least one entry is required, ParseSlotData tests the filled
// container afterwards.
const json& Array(const json& object, const char* key, const std::string& origin, const std::string& where) {
    const json& v = Field(object, key, origin, where);
    if (!v.is_array()) Bad(origin, "'" + std::string(key) + "' in " + where + " is not an array");
    return v;
}

SymbolKind KindOf(const std::string& text, const std::string& origin) {
    if (text == "normal") return SymbolKind::Normal;
    if (text == "wild") return SymbolKind::Wild;
    if (text == "scatter") return SymbolKind::Scatter;
    if (text == "bonus") return SymbolKind::Bonus;
    Bad(origin, "unknown symbol kind '" + text + "' (expected normal, wild, scatter or bonus)");
}

// Scatter and bonus symbols count wherever they land, so the limit is the whole window of 5 * 3 =
// 15 cells. The paytable has its own limit of one symbol per reel.
void CheckCount(std::int64_t count, const std::string& origin, const std::string& where) {
    if (count < 1 || count > kReelCount * kRowCount) Bad(origin, "count " + std::to_string(count) + " in " + where);
}

// The entry for the largest count not above n: more symbols than the table lists pay its top row.
template <typename Map>
typename Map::const_iterator AtMost(const Map& table, int n) {
    // upper_bound finds the first key above n, so the entry before it is the one wanted. With keys
    // 3, 4 and 5, n = 6 gives the row of 5, while n = 2 gives end(), meaning no win. An empty
    // table gives end() too.
    auto it = table.upper_bound(n);
    if (it == table.begin()) return table.end();
    return std::prev(it);
}

}  // namespace

// ParseSlotData refuses a second scatter symbol, so in a parsed slot the first match is the only
// one.
int SlotData::scatter_symbol() const {
    for (const auto& s : symbols)
        if (s.kind == SymbolKind::Scatter) return s.id;
    return -1;
}

int SlotData::bonus_symbol() const {
    for (const auto& s : symbols)
        if (s.kind == SymbolKind::Bonus) return s.id;
    return -1;
}

// The pointer goes into `bets`, so it dangles once that vector changes or the slot is destroyed.
// An unknown id gives null.
const BetStep* SlotData::FindBet(int bet_id) const {
    for (const auto& b : bets)
        if (b.id == bet_id) return &b;
    return nullptr;
}

// The order of the sections matters: strips and paytable are checked against the symbols, and
// scripted stops against the strip lengths. The first fault leaves through Bad, so the caller gets
// a complete slot or an error, never a half-filled one.
SlotData ParseSlotData(std::string_view json_text, const std::string& origin) {
    json root;
    try {
        // Only the parsing is inside the try. The code below tests a value's type before reading
        // it, because a mismatched get would throw the library's own exception, without the file
        // name.
        root = json::parse(json_text);
    } catch (const json::exception& e) {
        Bad(origin, e.what());
    }
    if (!root.is_object()) Bad(origin, "the root is not an object");
    SlotData slot;
    slot.id = static_cast<int>(Int(root, "id", origin, "the root"));
    slot.path = Text(root, "path", origin, "the root");
    slot.game_name = Text(root, "gameName", origin, "the root");
    // Level and feature may be left out, but when present they must be whole numbers like the
    // required fields.
    slot.level = root.contains("level") ? static_cast<int>(Int(root, "level", origin, "the root")) : 1;
    slot.feature = root.contains("feature") ? static_cast<int>(Int(root, "feature", origin, "the root")) : 0;

    const json& symbols = Array(root, "symbols", origin, "the root");
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        const std::string where = "symbol " + std::to_string(i);
        SlotSymbol s;
        s.id = static_cast<int>(Int(symbols[i], "id", origin, where));
        // The id must equal the position, because the paytable check and EvaluateSpin use a symbol
        // id directly as an index into `symbols`. The third entry, for example, must have id 2.
        if (s.id != static_cast<int>(i)) Bad(origin, "symbol ids must run 0, 1, 2, ... (" + where + " has id " + std::to_string(s.id) + ")");
        s.name = Text(symbols[i], "name", origin, where);
        s.kind = KindOf(Text(symbols[i], "kind", origin, where), origin);
        slot.symbols.push_back(std::move(s));
    }
    if (slot.symbols.empty()) Bad(origin, "no symbols");
    int scatters = 0, bonuses = 0;
    for (const auto& s : slot.symbols) {
        scatters += s.kind == SymbolKind::Scatter;
        bonuses += s.kind == SymbolKind::Bonus;
    }
    // scatter_symbol() and bonus_symbol() return the first match, so a second one would never be
    // counted in a spin. Several wild symbols are allowed.
    if (scatters > 1 || bonuses > 1) Bad(origin, "more than one scatter or bonus symbol");
    // This reads `slot.symbols` by reference, so it works only after the loop above has filled the
    // list. The range is tested on the 64-bit value before it is narrowed to int.
    auto check_symbol = [&](std::int64_t id, const std::string& where) {
        if (id < 0 || id >= static_cast<std::int64_t>(slot.symbols.size())) Bad(origin, "unknown symbol " + std::to_string(id) + " in " + where);
        return static_cast<int>(id);
    };

    const json& reels = Array(root, "reels", origin, "the root");
    if (reels.size() != kReelCount) Bad(origin, "expected 5 reels, found " + std::to_string(reels.size()));
    for (std::size_t r = 0; r < reels.size(); ++r) {
        const std::string where = "reel " + std::to_string(r + 1);
        // A strip shorter than the window would show the same strip position in two rows, since
        // CellSymbol wraps around the end.
        if (!reels[r].is_array() || reels[r].size() < kRowCount) Bad(origin, where + " needs at least 3 symbols");
        std::vector<int> strip;
        for (const auto& v : reels[r]) {
            if (!v.is_number_integer()) Bad(origin, where + " holds a value that is not a symbol number");
            strip.push_back(check_symbol(v.get<std::int64_t>(), where));
        }
        slot.reels.push_back(std::move(strip));
    }

    const json& paylines = Array(root, "paylines", origin, "the root");
    for (std::size_t l = 0; l < paylines.size(); ++l) {
        const std::string where = "payline " + std::to_string(l + 1);
        if (!paylines[l].is_array() || paylines[l].size() != kReelCount) Bad(origin, where + " needs one row per reel");
        std::vector<int> rows;
        for (const auto& v : paylines[l]) {
            // The type test must come first, as the two range tests read the value as an integer.
            if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() >= kRowCount)
                Bad(origin, where + " holds a row outside 0 to 2");
            rows.push_back(v.get<int>());
        }
        slot.paylines.push_back(std::move(rows));
    }
    if (slot.paylines.empty()) Bad(origin, "no paylines");
    slot.lines = static_cast<int>(slot.paylines.size());

    // Rows that name the same symbol merge into one table, and a repeated count takes the later
    // win. Wild symbols may have a row of their own, which pays lines made of wilds alone.
    for (const auto& row : Array(root, "paytable", origin, "the root")) {
        const int symbol = check_symbol(Int(row, "symbol", origin, "the paytable"), "the paytable");
        if (slot.symbols[symbol].kind == SymbolKind::Scatter || slot.symbols[symbol].kind == SymbolKind::Bonus)
            Bad(origin, "the paytable lists the scatter or bonus symbol " + std::to_string(symbol));
        const std::string where = "the paytable row of symbol " + std::to_string(symbol);
        for (const auto& pay : Array(row, "pays", origin, where)) {
            const std::int64_t count = Int(pay, "count", origin, where);
            if (count < 1 || count > kReelCount) Bad(origin, "count " + std::to_string(count) + " in " + where);
            const std::int64_t win = Int(pay, "win", origin, where);
            if (win <= 0) Bad(origin, "a win that is not above 0 in " + where);
            slot.pays[symbol][static_cast<int>(count)] = win;
        }
    }

    // The table is required only when a scatter symbol exists; without one, a "scatter" key in the
    // file is not read.
    if (slot.scatter_symbol() >= 0) {
        for (const auto& pay : Array(root, "scatter", origin, "the root")) {
            const std::int64_t count = Int(pay, "count", origin, "the scatter table");
            CheckCount(count, origin, "the scatter table");
            // A scatter win of 0 tells the client to let the player choose free spins: never send one.
            const std::int64_t win = Int(pay, "win", origin, "the scatter table");
            if (win <= 0) Bad(origin, "a scatter win that is not above 0");
            const std::int64_t spins = Int(pay, "freeSpins", origin, "the scatter table");
            if (spins < 0) Bad(origin, "negative free spins in the scatter table");
            // Both maps get the same keys. EvaluateSpin finds a key in the first and reads the
            // second with at(), which would throw if they differed.
            slot.scatter_pays[static_cast<int>(count)] = win;
            slot.scatter_free_spins[static_cast<int>(count)] = static_cast<int>(spins);
        }
    }
    if (slot.bonus_symbol() >= 0) {
        const json& bonus = Field(root, "bonus", origin, "the root");
        for (const auto& entry : Array(bonus, "picks", origin, "the bonus")) {
            const std::int64_t count = Int(entry, "count", origin, "the bonus picks");
            CheckCount(count, origin, "the bonus picks");
            const std::int64_t picks = Int(entry, "picks", origin, "the bonus picks");
            if (picks < 1) Bad(origin, "a bonus game without picks");
            slot.bonus_picks[static_cast<int>(count)] = static_cast<int>(picks);
        }
        for (const auto& v : Array(bonus, "prizes", origin, "the bonus")) {
            if (!v.is_number_integer() || v.get<std::int64_t>() <= 0) Bad(origin, "a bonus prize that is not a whole number above 0");
            slot.bonus_prizes.push_back(v.get<std::int64_t>());
        }
        // A bonus win needs a number of picks and a prize for each pick, so neither list may be
        // empty once a bonus symbol exists.
        if (slot.bonus_picks.empty() || slot.bonus_prizes.empty()) Bad(origin, "the bonus needs picks and prizes");
    }

    std::set<int> bet_ids;
    for (const auto& b : Array(root, "bets", origin, "the root")) {
        BetStep step;
        step.id = static_cast<int>(Int(b, "id", origin, "the bets"));
        step.money = Int(b, "money", origin, "the bets");
        if (step.money <= 0) Bad(origin, "a bet step that is not above 0");
        // insert reports false for an id already in the set. FindBet returns the first match, so a
        // second step with the same id could never be reached.
        if (!bet_ids.insert(step.id).second) Bad(origin, "bet id " + std::to_string(step.id) + " twice");
        slot.bets.push_back(step);
    }
    if (slot.bets.empty()) Bad(origin, "no bet steps");
    // The key is optional, but when it is present it must hold an array; a null value is refused.
    if (auto scripted = root.find("scriptedStops"); scripted != root.end()) {
        for (const auto& entry : Array(root, "scriptedStops", origin, "the root")) {
            std::vector<int> stops;
            if (!entry.is_array() || entry.size() != slot.reels.size()) Bad(origin, "scripted stops of another reel count");
            for (std::size_t r = 0; r < entry.size(); ++r) {
                // Each stop is compared with the strip of its own reel, as strips may differ in
                // length: a strip of 30 symbols takes 0 to 29.
                if (!entry[r].is_number_integer() || entry[r].get<std::int64_t>() < 0 ||
                    entry[r].get<std::size_t>() >= slot.reels[r].size())
                    Bad(origin, "a scripted stop outside its strip");
                stops.push_back(entry[r].get<int>());
            }
            slot.scripted_stops.push_back(std::move(stops));
        }
    }
    return slot;
}

SlotData LoadSlotData(const std::string& file_path) {
    std::ifstream in(file_path, std::ios::binary);
    if (!in) Fail("Can't open slot data file '%s'", file_path.c_str());
    std::ostringstream text;
    // An empty file leaves the text empty, which the JSON parser then refuses with an error naming
    // this file.
    text << in.rdbuf();
    return ParseSlotData(text.str(), file_path);
}

std::vector<SlotData> LoadSlotFolder(const std::string& data_dir) {
    const std::filesystem::path slots_dir = std::filesystem::path(data_dir) / "slots";
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // With the error code, a folder that can't be opened gives an empty range instead of an
    // exception, and so ends in the error below. Entries without a slot.json are passed over.
    for (const auto& entry : std::filesystem::directory_iterator(slots_dir, ec))
        if (std::filesystem::is_regular_file(entry.path() / "slot.json")) files.push_back(entry.path() / "slot.json");
    if (files.empty()) Fail("No slot data files under '%s'", slots_dir.c_str());
    // Directory iteration has no fixed order, so sorting makes the result repeatable. One bad file
    // makes the whole load fail.
    std::sort(files.begin(), files.end());
    std::vector<SlotData> slots;
    for (const auto& f : files) slots.push_back(LoadSlotData(f.string()));
    return slots;
}

// Cells run row by row: cell 7 is reel 7 % 5 = 2, row 7 / 5 = 1. The strip is a ring, so with stop
// 29 on a strip of 30 symbols, row 1 shows position 30 % 30 = 0. The stops must not be negative;
// EvaluateSpin checks that before calling.
int CellSymbol(const SlotData& slot, const std::vector<int>& stops, int cell) {
    const int reel = cell % kReelCount;
    const int row = cell / kReelCount;
    const auto& strip = slot.reels.at(reel);
    return strip[(stops.at(reel) + row) % strip.size()];
}

// The result depends on the arguments alone, with nothing drawn at random here. Prizes of a bonus
// game are not part of the total payout; the outcome carries just the number of picks.
SpinOutcome EvaluateSpin(const SlotData& slot, const std::vector<int>& stops, int lines, std::int64_t line_bet) {
    if (stops.size() != kReelCount) Fail("Bad stops: %zu values for %d reels", stops.size(), kReelCount);
    for (int r = 0; r < kReelCount; ++r)
        if (stops[r] < 0 || stops[r] >= static_cast<int>(slot.reels[r].size()))
            Fail("Bad stops: %d on reel %d of %zu symbols", stops[r], r + 1, slot.reels[r].size());
    SpinOutcome out;
    out.stops = stops;
    const int played = std::clamp(lines, 0, slot.lines);
    const std::int64_t total_bet = line_bet * std::max(lines, 0);

    for (int l = 0; l < played; ++l) {
        const auto& rows = slot.paylines[l];
        // Wilds stand in for the first other normal symbol; scatter and bonus symbols end a line.
        int target = -1, count = 0;
        // The run is read from the leftmost reel and stops at the first symbol that doesn't fit.
        // For wild, wild, 4, 4, 7 with normal symbols 4 and 7, the count reaches 2 with no target,
        // the third reel sets the target to 4, and the run ends with count 4.
        for (int r = 0; r < kReelCount; ++r) {
            const int s = CellSymbol(slot, stops, rows[r] * kReelCount + r);
            const SymbolKind kind = slot.symbols[s].kind;
            if (kind == SymbolKind::Scatter || kind == SymbolKind::Bonus) break;
            if (kind == SymbolKind::Wild || target < 0 || s == target) {
                if (kind != SymbolKind::Wild && target < 0) target = s;
                ++count;
                continue;
            }
            break;
        }
        // Only wilds were counted, so the line pays from a wild's own row. If several wild symbols
        // exist, the last one in the list is used.
        if (target < 0 && count > 0) {
            for (const auto& sym : slot.symbols)
                if (sym.kind == SymbolKind::Wild) target = sym.id;
        }
        // A scatter or bonus symbol on the first reel leaves both target and count unset, so the
        // line can't win.
        if (target < 0) continue;
        auto row_pays = slot.pays.find(target);
        if (row_pays == slot.pays.end()) continue;
        // The count must match exactly here, unlike the scatter and bonus tables: with rows for 3
        // and 5 alone, a run of 4 pays nothing.
        auto pay = row_pays->second.find(count);
        if (pay == row_pays->second.end()) continue;
        SpinWin win;
        win.type = 1;
        win.line = l + 1;
        win.payout = pay->second * line_bet;
        win.symbol = target;
        win.count = count;
        for (int r = 0; r < count; ++r) win.cells.push_back(rows[r] * kReelCount + r);
        // The strict comparison keeps the earlier payline when two full lines pay the same. A full
        // line that pays 0 is not recorded.
        if (count == kReelCount && win.payout > out.five_in_row_payout) {
            out.five_in_row_symbol = target;
            out.five_in_row_payout = win.payout;
        }
        out.total_payout += win.payout;
        out.wins.push_back(std::move(win));
    }

    auto cells_of = [&](int symbol) {
        std::vector<int> cells;
        // A slot without the symbol passes -1 and gets an empty list, which skips its block below.
        if (symbol < 0) return cells;
        for (int c = 0; c < kReelCount * kRowCount; ++c)
            if (CellSymbol(slot, stops, c) == symbol) cells.push_back(c);
        return cells;
    };
    const int scatter = slot.scatter_symbol();
    if (auto cells = cells_of(scatter); !cells.empty()) {
        // The count is taken before the cells are moved into the win.
        const int n = static_cast<int>(cells.size());
        // The win keeps the real number of symbols while the pay comes from the matched row: with
        // a top row of 5, six scatters pay that row and report count 6.
        if (auto pay = AtMost(slot.scatter_pays, n); pay != slot.scatter_pays.end()) {
            SpinWin win;
            win.type = 3;
            win.payout = pay->second * total_bet;
            win.symbol = scatter;
            win.count = n;
            win.cells = std::move(cells);
            out.free_spins_won = slot.scatter_free_spins.at(pay->first);
            out.total_payout += win.payout;
            out.wins.push_back(std::move(win));
        }
    }
    const int bonus = slot.bonus_symbol();
    if (auto cells = cells_of(bonus); !cells.empty()) {
        const int n = static_cast<int>(cells.size());
        if (auto picks = AtMost(slot.bonus_picks, n); picks != slot.bonus_picks.end()) {
            SpinWin win;
            // A bonus win keeps payout 0 and adds nothing to the total.
            win.type = 2;
            win.symbol = bonus;
            win.count = n;
            win.cells = std::move(cells);
            out.bonus_picks = picks->second;
            out.wins.push_back(std::move(win));
        }
    }
    return out;
}

}  // namespace vellory::devserver
