// slot_machine/win_line_cycle.h: the win-line cycle of a slot screen. Lua side:
// slot_machine/controls_bindings.cpp.
#pragma once

namespace vellory {

inline constexpr double LINE_ANIMATION_DURATION = 2;              // seconds of a pass
inline constexpr double FREE_SPINS_LINE_ANIMATION_DURATION = 1;   // a pass while free spins run
inline constexpr double LINE_ANIMATION_PERIOD = 0.5;              // one blink

}  // namespace vellory
