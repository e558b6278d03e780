/*
 * Pure integer arithmetic on the values handed in, with no state kept between calls: the stake
 * feeds the verdict and the lowered balance, and a bet index feeds the search for a cheaper spin.
 */
#include "slot_machine/spin_money.h"

#include <algorithm>

namespace vellory {

long long SpinStake(const SpinMoneyInput& in) { return in.bet * (in.double_bet ? 2 : 1) * in.active_lines; }

SpinMoneyVerdict CheckSpinMoney(const SpinMoneyInput& in) {
    const long long stake = SpinStake(in);
    const bool paying = !in.bonus_spin && !in.free_spins_left;
    // Battles compare the balance even for free and bonus spins.
    if ((paying && in.server_money < in.first_bet) || (in.battle && in.balance < stake))
        return SpinMoneyVerdict::NoMoney;
    // A stake of zero, from no bet or no lines, is refused too.
    if (paying && (in.balance < stake || stake <= 0)) return SpinMoneyVerdict::NotEnoughMoney;
    return SpinMoneyVerdict::Play;
}

long long BalanceAfterStake(long long balance, long long stake) { return std::max(0LL, balance - stake); }

std::optional<std::size_t> CurrentBetIndex(const std::vector<long long>& bet_ids, long long bet_id) {
    if (bet_ids.empty()) return std::nullopt;
    auto it = std::find(bet_ids.begin(), bet_ids.end(), bet_id);
    return it == bet_ids.end() ? 0 : static_cast<std::size_t>(it - bet_ids.begin());
}

std::optional<AffordableSpin> FindAffordableSpin(const std::vector<long long>& bet_money, std::size_t current_index,
                                                 int active_lines, long long balance) {
    if (bet_money.empty() || balance <= 0) return std::nullopt;
    // With bets 10, 20, 50 at index 2, nine lines and balance 200, 450 fails and 180 fits, giving
    // index 1. With balance 50, the division below gives five lines.
    if (active_lines >= 1)
        for (std::size_t i = std::min(current_index, bet_money.size() - 1) + 1; i-- > 0;)
            if (bet_money[i] > 0 && bet_money[i] * active_lines <= balance)
                return AffordableSpin{i, active_lines};
    if (bet_money[0] <= 0) return std::nullopt;
    const long long lines = balance / bet_money[0];
    if (lines < 1) return std::nullopt;
    return AffordableSpin{0, static_cast<int>(std::min<long long>(lines, std::max(active_lines, 1)))};
}

}  // namespace vellory
