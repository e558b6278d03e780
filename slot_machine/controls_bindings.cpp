// slot_machine/controls_bindings.cpp: the controls' operations and constants for Lua
// (slot_machine/controls_bindings.h).
#include "slot_machine/controls_bindings.h"

#include <cmath>
#include <limits>

#include "core/application.h"
#include "platform/error.h"
#include "slot_machine/slot_controls.h"
#include "slot_machine/win_line_cycle.h"

namespace vellory {
namespace {

using script::Value;
using script::Values;

// The shared empty value makes a missing argument look like an empty one, so handlers can test its
// type without checking the argument count first. It is static because the function returns a
// reference.
const Value& Arg(const Values& args, std::size_t i) {
    static const Value none;
    return i < args.size() ? args[i] : none;
}

// Reads a count that is zero or more. The range test is written as a negated "inside", so NaN, for
// which both comparisons are false, is refused too.
int Count(const Values& args, std::size_t i, const char* op) {
    const Value& v = Arg(args, i);
    // Outside int range the conversion itself would be undefined.
    if (!v.IsNumber() || !(v.AsNumber() >= 0 && v.AsNumber() <= std::numeric_limits<int>::max()))
        Fail("%s: a line count expected", op);
    // The cast drops a fraction: 2.9 from a script becomes 2.
    return static_cast<int>(v.AsNumber());
}

// Any finite number passes, negative or fractional. NaN and infinity are stopped here, before they
// can enter the drag arithmetic.
double Coordinate(const Values& args, std::size_t i, const char* op) {
    const Value& v = Arg(args, i);
    if (!v.IsNumber() || !std::isfinite(v.AsNumber())) Fail("%s: y expected", op);
    return v.AsNumber();
}

}  // namespace

void DeclareControlOperations(SlotControls& controls, NativeScript::Operations& ops) {
    // The operations capture this bare pointer, so the controls must outlive the operations table
    // that holds them.
    SlotControls* c = &controls;
    ops.AddAction("BetLess", [c] { c->BetLess(); });
    ops.AddAction("BetMore", [c] { c->BetMore(); });
    ops.AddAction("LinesLess", [c] { c->LinesLess(); });
    ops.AddAction("LinesMore", [c] { c->LinesMore(); });
    ops.AddAction("AllLinesPlay", [c] { c->AllLinesPlay(); });
    ops.AddAction("ForceActivateTurbo", [c] { c->ForceActivateTurbo(); });
    // The count is required, the text after it is optional: a missing or non-text second argument
    // reaches ActivateLines as an empty string.
    ops.Add("ActivateLines", [c](const Values& a) {
        const int count = Count(a, 0, "ActivateLines");
        c->ActivateLines(count, Arg(a, 1).IsText() ? Arg(a, 1).AsText() : std::string());
        return Value();
    });
    // Goes by truthiness, so the script need not pass a strict boolean.
    ops.Add("SetUiState", [c](const Values& a) {
        c->SetUiState(Arg(a, 0).Truthy());
        return Value();
    });
    ops.Add("SetPlayButtonHidden", [c](const Values& a) {
        c->SetPlayButtonHidden(Arg(a, 0).Truthy());
        return Value();
    });
    // The touch identifier is not used: any touch's moves count.
    ops.Add("OnDragSlotsStarted", [c](const Values& a) {
        c->OnDragSlotsStarted(Coordinate(a, 1, "OnDragSlotsStarted"));
        return Value();
    });
    ops.Add("OnDragSlots", [c](const Values& a) {
        c->OnDragSlots(Coordinate(a, 1, "OnDragSlots"));
        return Value();
    });
    ops.AddAction("OnDragSlotsEnded", [c] { c->OnDragSlotsEnded(); });
}

void DeclareWinLineCycleOperations(WinLineCycle& cycle, NativeScript::Operations& ops) {
    // As with the controls, only a pointer is captured: the cycle must outlive these operations.
    WinLineCycle* c = &cycle;
    ops.AddAction("StopWinAnimation", [c] { c->StopWinAnimation(); });
    ops.AddAction("ClearWinLines", [c] { c->ClearWinLines(); });
    ops.Add("SetSlotVisible", [c](const Values& a) {
        c->SetSlotVisible(Arg(a, 0).Truthy());
        return Value();
    });
}

void BindSlotControlGlobals(Application& app) {
    // The array's element type turns each constant into a double, the form in which it is handed
    // to the script as a number.
    const std::pair<const char*, double> constants[] = {
        {"DRAG_THRESHOLD", DRAG_THRESHOLD},
        {"LONG_PRESS_DURATION", LONG_PRESS_DURATION},
        {"LINE_ANIMATION_DURATION", LINE_ANIMATION_DURATION},
        {"FREE_SPINS_LINE_ANIMATION_DURATION", FREE_SPINS_LINE_ANIMATION_DURATION},
        {"LINE_ANIMATION_PERIOD", LINE_ANIMATION_PERIOD},
    };
    for (const auto& [name, value] : constants) app.engine().SetGlobal(name, Value(value));
}

}  // namespace vellory
