// slot_machine/spin_money.h: the money rules of one spin: whether the player may spin, what the
// shown balance becomes, and which bet a player short of money falls back to.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace vellory {

struct SpinMoneyInput {
    long long balance = 0;        // as the screen shows it
    long long server_money = 0;   // the game server's last balance
    long long first_bet = 0;      // money of the first entry of the bet list
    long long bet = 0;            // money of the current bet per line (0 without a bet)
    int active_lines = 0;
    bool double_bet = false;
    bool bonus_spin = false;
    bool free_spins_left = false;
    bool battle = false;
};

enum class SpinMoneyVerdict { Play, NoMoney, NotEnoughMoney };

// The stake as taken off the balance: doubled with the double bet.
long long SpinStake(const SpinMoneyInput& in);
// The not-enough test compares with the stake the spin really takes, doubled bet included, so the
// shown balance can never be lowered below zero by a spin that passed it.
SpinMoneyVerdict CheckSpinMoney(const SpinMoneyInput& in);
long long BalanceAfterStake(long long balance, long long stake);

// The bet list position of `bet_id`; the first bet when the list no longer holds it (the list is
// rebuilt on reconnect), none for an empty list.
std::optional<std::size_t> CurrentBetIndex(const std::vector<long long>& bet_ids, long long bet_id);

struct AffordableSpin {
    std::size_t bet_index = 0;
    int lines = 0;
};
// From the current bet down to the first, the first bet whose stake on `active_lines` fits the
// balance; else the first bet on as many lines as the balance pays for. None when not even one
// line of a positive bet fits: the player then gets the no-money window.
std::optional<AffordableSpin> FindAffordableSpin(const std::vector<long long>& bet_money, std::size_t current_index,
                                                 int active_lines, long long balance);

}  // namespace vellory
