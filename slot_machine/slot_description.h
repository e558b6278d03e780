// slot_machine/slot_description.h: the slot description (the GameScript element of a slot
// screen) checked whole before the set-up builds anything from it.
#pragma once

#include <cstddef>

#include "platform/node.h"

namespace vellory {

struct SlotDescriptionShape {
    std::size_t items_count = 0;   // symbols: the server's symbol n is item n + 1
    std::size_t lines_count = 0;   // paylines
};

// Throws Error "Attribute '%s' not found in '%s'" or "Element '%s' not found in '%s'" for the
// first required attribute or element missing, with the element it belongs to.
SlotDescriptionShape CheckSlotDescription(const platform::Node& desc, bool phone_ui);

}  // namespace vellory
