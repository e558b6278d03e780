// The money rules of one spin: the stake really taken decides, the balance never goes negative,
// and a player short of money falls back to a bet that is playable or to the no-money window.
#include "slot_machine/spin_money.h"

#include <gtest/gtest.h>

namespace vellory {
namespace {

TEST(SpinMoneyTest, TheVerdictWeighsTheStakeReallyTaken) {
    const auto base = [] {
        SpinMoneyInput in;
        in.balance = 150;
        in.server_money = 150;
        in.first_bet = 1;
        in.bet = 10;
        in.active_lines = 10;   // stake 100
        return in;
    };
    const struct {
        const char* what;
        void (*change)(SpinMoneyInput&);
        SpinMoneyVerdict verdict;
    } cases[] = {
        {"a stake the balance covers", [](SpinMoneyInput&) {}, SpinMoneyVerdict::Play},
        {"a doubled stake above the balance", [](SpinMoneyInput& in) { in.double_bet = true; },
         SpinMoneyVerdict::NotEnoughMoney},
        {"a doubled bonus spin", [](SpinMoneyInput& in) { in.double_bet = in.bonus_spin = true; },
         SpinMoneyVerdict::Play},
        {"free spins left", [](SpinMoneyInput& in) { in.balance = in.server_money = 0; in.free_spins_left = true; },
         SpinMoneyVerdict::Play},
        {"server money below the first bet", [](SpinMoneyInput& in) { in.server_money = 0; },
         SpinMoneyVerdict::NoMoney},
        {"a battle short of the stake, even as a bonus spin",
         [](SpinMoneyInput& in) { in.battle = in.bonus_spin = true; in.balance = 99; }, SpinMoneyVerdict::NoMoney},
        {"no line", [](SpinMoneyInput& in) { in.active_lines = 0; }, SpinMoneyVerdict::NotEnoughMoney},
        {"no bet", [](SpinMoneyInput& in) { in.bet = 0; }, SpinMoneyVerdict::NotEnoughMoney},
    };
    for (const auto& c : cases) {
        SpinMoneyInput in = base();
        c.change(in);
        EXPECT_EQ(CheckSpinMoney(in), c.verdict) << c.what;
    }
    EXPECT_EQ(BalanceAfterStake(150, 200), 0);
    EXPECT_EQ(BalanceAfterStake(150, 100), 50);
}

TEST(SpinMoneyTest, AMissingCurrentBetFallsBackToTheFirst) {
    EXPECT_EQ(CurrentBetIndex({4, 5, 6}, 6), 2u);
    EXPECT_EQ(CurrentBetIndex({4, 5, 6}, 9), 0u);
    EXPECT_FALSE(CurrentBetIndex({}, 9));
}

TEST(SpinMoneyTest, AShortPlayerGetsAPlayableBetOrNone) {
    const std::vector<long long> bets{1, 5, 10, 50};
    const struct {
        std::size_t current;
        int lines;
        long long balance;
        std::optional<AffordableSpin> expect;
    } cases[] = {
        {3, 20, 120, AffordableSpin{1, 20}},   // 50 and 10 too dear on 20 lines, 5 fits
        {3, 20, 7, AffordableSpin{0, 7}},      // even the first bet: fewer lines
        {9, 20, 25, AffordableSpin{0, 20}},    // a current index past the list starts at its end
        {3, 0, 30, AffordableSpin{0, 1}},      // no line active: at least one
        {3, 20, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = FindAffordableSpin(bets, c.current, c.lines, c.balance);
        ASSERT_EQ(got.has_value(), c.expect.has_value()) << c.balance;
        if (got) {
            EXPECT_EQ(got->bet_index, c.expect->bet_index) << c.balance;
            EXPECT_EQ(got->lines, c.expect->lines) << c.balance;
        }
    }
    EXPECT_FALSE(FindAffordableSpin({0, 0}, 1, 5, 100)) << "a zero bet never divides";
}

}  // namespace
}  // namespace vellory
