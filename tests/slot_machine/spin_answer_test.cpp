// A spin answer is read whole and every server value that becomes an index is range-checked.
#include "slot_machine/spin_answer.h"

#include <gtest/gtest.h>

#include "tests/support/expect_error.h"

namespace vellory {
namespace {

platform::NodePtr Json(const std::string& text) { return platform::ParseJson(text, "test"); }

// Both arguments are pasted in as raw JSON. `extra` lands right after the wins array, so a
// non-empty value has to begin with its own comma. The fixed reels 0 to 4 also serve the stops
// test below.
std::string Spin(const std::string& wins, const std::string& extra = "") {
    return R"({"event":"slot.spin","bonus":"true","freeSpins":2,"totalPayout":350,"reels":[0,1,2,3,4],"wins":)" + wins +
           extra + "}";
}

TEST(SpinAnswerTest, WinsAreReadInOrderWithBonusAndScatterRules) {
    const std::string wins =
        R"([{"type":1,"line":3,"payout":100,"symbols":[5,6,7]},)"
        R"({"type":2,"line":4,"payout":50,"symbols":[0,7,14]},)"
        R"({"type":3,"line":0,"payout":0,"symbols":[1,2]},)"
        R"({"type":3,"line":0,"payout":0,"symbols":[3,4,8]}])";
    // Here 5 is the number of paylines and 4 the number of symbols, the limits that the error
    // cases below run into. The last argument is true for an entry answer.
    const SpinWins w = ReadSpinWins(*Json(Spin(wins, R"(,"fiveInRowSymbolId":2,"fiveInRowSymbolPayout":900)")), 5, 4, false);
    EXPECT_TRUE(w.bonus_occured);
    EXPECT_EQ(w.free_spins, 2);
    EXPECT_EQ(w.total_payout, 350);
    // The server counts symbols from 0 and the result from 1, so id 2 is read as 3.
    EXPECT_EQ(w.five_in_row_symbol, 3);
    EXPECT_EQ(w.five_in_row_payout, 900);
    ASSERT_EQ(w.win_lines.size(), 4u);
    EXPECT_EQ(w.win_lines[0].symbols, (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(w.win_lines[1].line, 0) << "a bonus win has no payline";
    EXPECT_EQ(w.win_lines[1].payline, 4) << "but keeps its payline's look";
    EXPECT_EQ(w.choose_free_spins, (std::vector<int>{3, 4, 8})) << "the later scatter win decides";
    EXPECT_FALSE(w.new_free_spins_added);

    // The same four wins without the two five-in-row fields: three are left once the bonus win is
    // dropped. The bonus flag stays true because it comes from the answer's own "bonus" field, not
    // from the list of wins.
    const SpinWins entry = ReadSpinWins(*Json(Spin(wins)), 5, 4, true);
    EXPECT_EQ(entry.win_lines.size(), 3u) << "the entry answer's bonus win is left out";
    EXPECT_TRUE(entry.bonus_occured);
    EXPECT_FALSE(entry.five_in_row_symbol);
}

TEST(SpinAnswerTest, OutOfRangeValuesMakeTheAnswerMalformed) {
    // Values sit just past a limit where there is one. Cell 14 is accepted in the test above and
    // 15 is refused; symbol ids start at 0, so with four symbols id 4 is the first unknown one.
    const struct {
        std::string json;
        const char* message;
    } cases[] = {
        {Spin(R"([{"type":1,"line":6,"payout":1,"symbols":[0]}])"), "invalid slot spin format, payline 6 of 5"},
        {Spin(R"([{"type":1,"line":-1,"payout":1,"symbols":[0]}])"), "invalid slot spin format, payline -1 of 5"},
        {Spin(R"([{"type":1,"line":1,"payout":1,"symbols":[15]}])"), "invalid slot spin format, cell '15'"},
        {Spin(R"([{"type":4,"line":1,"payout":1,"symbols":[1]}])"), "invalid slot spin format, win type 4"},
        {Spin("[]", R"(,"fiveInRowSymbolId":4,"fiveInRowSymbolPayout":1)"),
         "invalid slot spin format, unknown five-in-row symbol 4"},
    };
    for (const auto& c : cases)
        testing::ExpectErrorMessage([&] { ReadSpinWins(*Json(c.json), 5, 4, false); }, c.message);
    EXPECT_THROW(ReadSpinWins(*Json(R"({"event":"slot.spin","freeSpins":0,"totalPayout":0,"wins":[]})"), 5, 4, false),
                 Error)
        << "bonus is required";
    // The two five-in-row fields go together: leaving out both is fine, as the entry answer above
    // shows, but an id alone is refused.
    EXPECT_THROW(ReadSpinWins(*Json(Spin("[]", R"(,"fiveInRowSymbolId":1)")), 5, 4, false), Error)
        << "a five of a kind needs its payout";
}

TEST(SpinAnswerTest, StopsMustLieInsideTheirStrips) {
    const std::vector<std::size_t> strips{5, 5, 5, 5, 5};
    // With five stops per strip the last valid position is 4, which reel 5 uses here.
    EXPECT_EQ(ReadSpinStops(*Json(Spin("[]")), strips), (std::vector<int>{0, 1, 2, 3, 4}));
    // Positions count from 0 but the messages count reels from 1, so the fifth entry is named reel
    // 5. In the last case the extra 0 would be a valid position, so only the number of entries can
    // be at fault.
    const struct {
        const char* reels;
        const char* message;
    } cases[] = {
        {"[0,1,2,3,5]", "invalid slot spin format, reel position '5' out of range on reel 5"},
        {"[0,-1,2,3,4]", "invalid slot spin format, reel position '-1' out of range on reel 2"},
        {"[0,1,2,3]", "invalid slot spin format, 4 reel positions"},
        {"[0,1,2,3,4,0]", "invalid slot spin format, more reel positions than reels"},
    };
    for (const auto& c : cases)
        testing::ExpectErrorMessage(
            [&] { ReadSpinStops(*Json(std::string(R"({"event":"slot.spin","reels":)") + c.reels + "}"), strips); },
            c.message);
}

}  // namespace
}  // namespace vellory
