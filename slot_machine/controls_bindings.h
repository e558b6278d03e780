// slot_machine/controls_bindings.h: the slot controls and the win-line cycle as operations of the
// `level` script, and their constants as globals. Other half: slot_machine/controls_bindings.cpp.
#pragma once

#include "core/screen/screen_scripts.h"

namespace vellory {

class Application;
class SlotControls;
class WinLineCycle;

// Adds BetLess, BetMore, LinesLess, LinesMore, AllLinesPlay, ActivateLines, SetUiState,
// OnDragSlotsStarted, OnDragSlots, OnDragSlotsEnded, ForceActivateTurbo and SetPlayButtonHidden.
void DeclareControlOperations(SlotControls& controls, NativeScript::Operations& ops);

// Adds StopWinAnimation, ClearWinLines and SetSlotVisible.
void DeclareWinLineCycleOperations(WinLineCycle& cycle, NativeScript::Operations& ops);

// DRAG_THRESHOLD, LONG_PRESS_DURATION and the win-line cycle's timings, readable by packs.
void BindSlotControlGlobals(Application& app);

}  // namespace vellory
