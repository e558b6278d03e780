// slot_machine/reel_strip.h: the symbol strip of one reel: its sharp and blurred sprites in
// culling groups, built from the symbols of the slot's entry answer.
#pragma once

#include <vector>

#include "slot_machine/spin_engine.h"

namespace vellory {

inline constexpr int SYMBOLS_GROUP_SIZE = 20;
// Rows a culling group stays bound before its first item reaches the top row.
inline constexpr int SYMBOLS_GROUP_OVERLAP = 5;

// Fills `reel` with strip size + 3 items, the last three repeating the first three symbols so a
// strip scrolled past its end continues seamlessly. Throws Error "invalid reel size" below 3.
void BuildReelStrip(Reel& reel, const std::vector<SymbolLookPtr>& symbols, double line_interval);

}  // namespace vellory
