// slot_machine/slot_init.h: the stored "slot.init" answer, read and checked whole before the slot
// entry applies any of it, so a malformed answer leaves no half-built screen.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/node.h"

namespace vellory {

inline constexpr std::size_t SLOT_REELS_COUNT = 5;

struct PaytablePay {
    int count = 0;
    std::string win;
    std::optional<std::string> max_win;
};

struct PaytableRow {
    int id = 0;
    std::vector<PaytablePay> pays;
};

struct SlotInitAnswer {
    int bonus_mode = 0;
    bool double_occured = false;
    long long bet_id = 0;
    int lines = 0;
    std::vector<std::vector<int>> symbols;   // one strip per reel, server symbol numbers
    std::vector<int> reels;                  // stop positions from 0
    std::vector<PaytableRow> paytable;
    bool is_first = false;
};

// Throws Error: "invalid slot init format, unsupported symbols array count", "invalid reel size",
// "Unsupported count for bonus game", the field reader's messages for missing or mistyped
// fields, and "invalid slot init format, ..." for a symbol without an item (`items_count` items
// in the description) or a stop position outside its strip.
SlotInitAnswer ReadSlotInit(const platform::Node& event, std::size_t items_count);

}  // namespace vellory
