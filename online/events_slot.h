// online/events_slot.h: the parsers of the slot-machine, bonus-game and double-game events
// ("slots.update", "slot.init", "slot.spin", "slot.fsgain", "select.spins", "timebonus.update",
// "bonus.init", "bonus.money", "bonus.pick", "bonus.exit", "double.init", "double.try",
// "double.exit"). Other half: online/events_slot.cpp.
//
// Most hand the event to the current `level` script when it has the operation. A malformed event
// raises vellory::Error and changes nothing.
#pragma once

#include "online/online.h"

namespace vellory::online {

// Enters the parsers above in online.parsers. online.session must be set and outlive them.
void RegisterSlotEvents(Online& online);

}  // namespace vellory::online
