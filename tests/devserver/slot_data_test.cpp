// tests/devserver/slot_data_test.cpp: slot data files and spin outcomes (devserver/slot_data.h).
#include "devserver/slot_data.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/error.h"
#include "tests/support/log_oracle.h"

namespace vellory::devserver {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Loads or parses slot files into SlotData, spins them with fixed stops through EvaluateSpin, and
// compares the wins, payouts, free spins and bonus picks with worked values. The rule tests build
// a small slot from text, with reel strips of just three symbols, so that stop 0 shows exactly the
// columns a test wrote. The shipped slot is checked at chosen stops instead. Bad stops and bad
// files must raise an Error whose text names the fault.
const std::string kGoldRush = std::string(VELLORY_SOURCE_DATA) + "/slots/gold_rush/slot.json";

// A small slot: symbol 0 bonus, 1 scatter, 2 wild, 3 and 4 normal. Strips are chosen per test by
// the stops; rows below are what reels show at stop 0 (top, middle, bottom).
std::string SmallSlot(const std::string& reels, const std::string& extra = "") {
    // The extra text goes in after the last key, so it has to start with a comma. It may repeat a
    // key already written, such as "paylines": the bad-file cases count on the later value
    // replacing the earlier one.
    return R"({"id": 7, "path": "small", "gameName": "Small", "level": 1,
      "symbols": [{"id": 0, "name": "b", "kind": "bonus"}, {"id": 1, "name": "s", "kind": "scatter"},
                  {"id": 2, "name": "w", "kind": "wild"}, {"id": 3, "name": "x", "kind": "normal"},
                  {"id": 4, "name": "y", "kind": "normal"}],
      "reels": )" + reels + R"(,
      "paylines": [[1, 1, 1, 1, 1], [0, 0, 0, 0, 0]],
      "paytable": [{"symbol": 2, "pays": [{"count": 5, "win": 100}]},
                   {"symbol": 3, "pays": [{"count": 3, "win": 5}, {"count": 4, "win": 10}]},
                   {"symbol": 4, "pays": [{"count": 4, "win": 8}]}],
      "scatter": [{"count": 3, "win": 2, "freeSpins": 10}, {"count": 4, "win": 4, "freeSpins": 12}],
      "bonus": {"picks": [{"count": 3, "picks": 3}], "prizes": [1, 2]},
      "bets": [{"id": 1, "money": 100}])" + extra + "}";
}

// Columns of one reel, top to bottom, as a strip of three.
std::string Reels(std::initializer_list<std::array<int, 3>> columns) {
    std::string out = "[";
    for (const auto& c : columns) {
        // The opening bracket is one character, so a longer string means a reel is already written
        // and a comma is due.
        if (out.size() > 1) out += ", ";
        out += "[" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + "]";
    }
    return out + "]";
}

// One stop for each of the five reels.
const std::vector<int> kZero{0, 0, 0, 0, 0};

// The documented stops of the shipped slot are what other suites force; they must keep their outcome.
TEST(SlotData, ShippedSlotKeepsItsDocumentedSpins) {
    const std::vector<SlotData> shipped = LoadSlotFolder(VELLORY_SOURCE_DATA);
    // Asserted rather than expected, because front() on an empty vector is undefined.
    ASSERT_EQ(shipped.size(), 1u);
    const SlotData& slot = shipped.front();
    EXPECT_EQ(slot.path, "gold_rush");
    EXPECT_EQ(slot.id, 1);
    EXPECT_EQ(slot.lines, 20);
    EXPECT_EQ(slot.bonus_symbol(), 0);
    EXPECT_EQ(slot.scatter_symbol(), 1);
    ASSERT_EQ(slot.bets.front().money, 100);

    // The arguments after the stops are the lines played and the bet per line, so this spin stakes
    // 20 x 100 = 2000.
    const SpinOutcome line = EvaluateSpin(slot, kZero, 20, 100);
    ASSERT_EQ(line.wins.size(), 1u);
    EXPECT_EQ(line.wins[0].type, 1);
    EXPECT_EQ(line.wins[0].line, 1);
    // Cells are numbered row by row across the five reels: row x 5 + reel, both from 0. The middle
    // row is therefore 5 to 9, and the bottom row starts at 10.
    EXPECT_THAT(line.wins[0].cells, ElementsAre(5, 6, 7, 8, 9));
    EXPECT_EQ(line.total_payout, 25000);   // gold bar x5 pays 250 line bets
    EXPECT_EQ(line.five_in_row_symbol, 3);
    EXPECT_EQ(line.five_in_row_payout, 25000);

    const SpinOutcome scatter = EvaluateSpin(slot, {10, 0, 10, 0, 10}, 20, 100);
    ASSERT_EQ(scatter.wins.size(), 1u);
    EXPECT_EQ(scatter.wins[0].type, 3);
    EXPECT_EQ(scatter.wins[0].line, 0);
    EXPECT_THAT(scatter.wins[0].cells, ElementsAre(5, 7, 9));
    EXPECT_EQ(scatter.total_payout, 4000);   // 2 total bets of 20 lines x 100
    EXPECT_EQ(scatter.free_spins_won, 10);

    const SpinOutcome bonus = EvaluateSpin(slot, {19, 19, 19, 0, 0}, 20, 100);
    ASSERT_EQ(bonus.wins.size(), 1u);
    EXPECT_EQ(bonus.wins[0].type, 2);
    EXPECT_THAT(bonus.wins[0].cells, ElementsAre(10, 11, 12));
    EXPECT_EQ(bonus.bonus_picks, 3);
    // Three bonus symbols award picks only; the spin itself pays no coins.
    EXPECT_EQ(bonus.total_payout, 0);

    const SpinOutcome none = EvaluateSpin(slot, {3, 3, 3, 3, 3}, 20, 100);
    EXPECT_TRUE(none.wins.empty());
    EXPECT_EQ(none.free_spins_won + none.bonus_picks + none.total_payout, 0);
}

// One row of the line-win table. The reels are written column by column, so a payline is read
// across them: in "leading wilds take the first normal symbol" the middle row is 2, 2, 3, 3, 4.
// The wilds join symbol 3 for a run of four, which pays 10 x 100 = 1000.
struct LineCase {
    const char* name;
    std::vector<std::array<int, 3>> reels;   // each reel's three rows
    int lines;
    std::vector<std::pair<int, int>> wins;   // (line, payout) per line win; line bet 100
};

// Middle row is payline 1, top row payline 2.
const LineCase kLineCases[] = {
    {"three in a row", {{4, 3, 4}, {3, 3, 4}, {4, 3, 3}, {4, 4, 3}, {3, 4, 4}}, 2, {{1, 500}}},
    {"leading wilds take the first normal symbol", {{4, 2, 4}, {3, 2, 4}, {4, 3, 3}, {4, 3, 3}, {3, 4, 4}}, 2, {{1, 1000}}},
    {"a wild inside the run", {{4, 3, 4}, {3, 2, 4}, {4, 3, 3}, {4, 4, 3}, {3, 4, 4}}, 2, {{1, 500}}},
    {"five wilds pay as wilds", {{4, 2, 4}, {3, 2, 4}, {4, 2, 3}, {4, 2, 3}, {3, 2, 4}}, 2, {{1, 10000}}},
    {"a scatter ends the line", {{4, 3, 4}, {3, 3, 4}, {4, 1, 3}, {4, 3, 3}, {3, 4, 4}}, 2, {}},
    {"a bonus symbol ends the line", {{4, 3, 4}, {3, 0, 4}, {4, 3, 3}, {4, 3, 3}, {3, 4, 4}}, 2, {}},
    {"a count without a pay wins nothing", {{3, 4, 4}, {3, 4, 4}, {4, 4, 3}, {3, 3, 3}, {4, 3, 3}}, 2, {}},
    {"only the lines played count", {{3, 4, 4}, {3, 3, 4}, {3, 4, 3}, {4, 4, 3}, {4, 4, 4}}, 1, {}},
    {"both lines", {{3, 3, 4}, {3, 3, 4}, {3, 3, 3}, {4, 3, 3}, {4, 4, 4}}, 2, {{1, 1000}, {2, 500}}},
};

// Each case is also a check on the line it doesn't list: an extra win on the other payline would
// fail the comparison. In "only the lines played count" the top row starts with three of symbol 3,
// worth 500, yet wins nothing because one line is played.
TEST(SlotData, LineWinsFollowWildsBreaksAndLinesPlayed) {
    for (const auto& c : kLineCases) {
        SCOPED_TRACE(c.name);
        std::string reels = "[";
        for (const auto& r : c.reels) reels += std::string(reels.size() > 1 ? ", " : "") + "[" + std::to_string(r[0]) + ", " +
                                               std::to_string(r[1]) + ", " + std::to_string(r[2]) + "]";
        const SlotData slot = ParseSlotData(SmallSlot(reels + "]"), "small.json");
        const SpinOutcome out = EvaluateSpin(slot, kZero, c.lines, 100);
        std::vector<std::pair<int, int>> got;
        std::int64_t sum = 0;
        for (const auto& w : out.wins) {
            EXPECT_EQ(w.type, 1);
            // The narrowing is harmless here, as the largest payout in the table is 10000.
            got.emplace_back(w.line, static_cast<int>(w.payout));
            sum += w.payout;
        }
        // Compares order as well as content, so wins must come in payline order, as in "both
        // lines".
        EXPECT_EQ(got, c.wins);
        // The total can equal the line wins alone because no case shows enough scatters to reach
        // the scatter table's lowest count of 3.
        EXPECT_EQ(out.total_payout, sum);
    }
}

// Scatters and bonus symbols count anywhere; more than the table lists pay its top row.
TEST(SlotData, ScatterAndBonusCountAnywhere) {
    const SlotData slot = ParseSlotData(
        SmallSlot(Reels({{1, 4, 0}, {4, 1, 4}, {0, 4, 1}, {1, 4, 1}, {4, 0, 4}})), "small.json");
    // Neither payline wins on these reels, since a scatter or bonus symbol breaks each one early.
    // That leaves the scatter and the bonus as the only two wins, scatter first.
    const SpinOutcome out = EvaluateSpin(slot, kZero, 2, 100);
    ASSERT_EQ(out.wins.size(), 2u);
    EXPECT_EQ(out.wins[0].type, 3);
    EXPECT_THAT(out.wins[0].cells, ElementsAre(0, 3, 6, 12, 13));   // five scatters: the row of four
    // The row for four scatters pays 4 total bets, and the total bet is 2 lines x 100 = 200,
    // giving 800.
    EXPECT_EQ(out.wins[0].payout, 4 * 200);
    EXPECT_EQ(out.free_spins_won, 12);
    EXPECT_EQ(out.wins[1].type, 2);
    // Bonus symbols need no common row: reel 3 top is cell 2, reel 5 middle is 9 and reel 1 bottom
    // is 10.
    EXPECT_THAT(out.wins[1].cells, ElementsAre(2, 9, 10));
    EXPECT_EQ(out.bonus_picks, 3);

    // Two scatters, at cells 0 and 6, fall short of the lowest listed count of 3, so they give
    // neither coins nor free spins.
    const SpinOutcome two = EvaluateSpin(
        ParseSlotData(SmallSlot(Reels({{1, 4, 3}, {4, 1, 4}, {3, 4, 4}, {4, 3, 4}, {4, 3, 4}})), "small.json"), kZero, 2, 100);
    EXPECT_TRUE(two.wins.empty());
    EXPECT_EQ(two.free_spins_won, 0);
}

TEST(SlotData, StopsOutsideTheStripsFail) {
    const SlotData slot = LoadSlotData(kGoldRush);
    // One stop too few, a stop past the end of the last strip, and a negative stop.
    for (const auto& stops : {std::vector<int>{0, 0, 0, 0}, std::vector<int>{0, 0, 0, 0, 32}, std::vector<int>{-1, 0, 0, 0, 0}}) {
        try {
            EvaluateSpin(slot, stops, 20, 100);
            // Reached only when the call didn't throw. Any exception other than Error escapes the
            // catch and fails the test as well.
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_THAT(e.what(), HasSubstr("Bad stops"));
        }
    }
}

// A whole file text with a fragment of the message it must raise.
struct BadFile {
    const char* name;
    std::string text;
    const char* message;
};

TEST(SlotData, BadFilesNameTheirFault) {
    // Valid reels, so that in the cases using them the appended key is the only fault.
    const std::string five = Reels({{3, 4, 3}, {3, 4, 3}, {3, 4, 3}, {3, 4, 3}, {3, 4, 3}});
    // Messages number reels and paylines from 1, so a fault in the first strip is reported as reel
    // 1. Symbols are named by their own id.
    const BadFile cases[] = {
        {"not json", "{", "Bad slot data in file 'bad.json': "},
        {"four reels", SmallSlot(Reels({{3, 4, 3}, {3, 4, 3}, {3, 4, 3}, {3, 4, 3}})), "expected 5 reels, found 4"},
        {"short strip", SmallSlot("[[3, 4], [3, 4, 3], [3, 4, 3], [3, 4, 3], [3, 4, 3]]"), "reel 1 needs at least 3 symbols"},
        {"unknown symbol", SmallSlot("[[3, 4, 9], [3, 4, 3], [3, 4, 3], [3, 4, 3], [3, 4, 3]]"), "unknown symbol 9 in reel 1"},
        {"row outside", SmallSlot(five, R"(, "paylines": [[1, 1, 3, 1, 1]])"), "payline 1 holds a row outside 0 to 2"},
        {"scatter pays nothing", SmallSlot(five, R"(, "scatter": [{"count": 3, "win": 0, "freeSpins": 10}])"), "a scatter win that is not above 0"},
        {"scatter in paytable", SmallSlot(five, R"(, "paytable": [{"symbol": 1, "pays": [{"count": 3, "win": 1}]}])"), "lists the scatter or bonus symbol 1"},
        {"bet twice", SmallSlot(five, R"(, "bets": [{"id": 1, "money": 100}, {"id": 1, "money": 200}])"), "bet id 1 twice"},
        {"missing id", R"({"path": "x"})", "missing 'id' in the root"},
        {"text for a number", SmallSlot(five, R"(, "id": "7")"), "'id' in the root is not a whole number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ParseSlotData(c.text, "bad.json");
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message));
            // Whatever the fault, the message must also quote the file name passed to
            // ParseSlotData.
            EXPECT_THAT(e.what(), HasSubstr("'bad.json'"));
        }
    }
}

}  // namespace
}  // namespace vellory::devserver
