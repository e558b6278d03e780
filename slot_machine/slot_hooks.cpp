/*
 * Calls a pack's hook by name through one lookup callback and turns absence or failure into "no
 * answer", which Ask replaces with the caller's fallback.
 */
#include "slot_machine/slot_hooks.h"

#include <exception>

#include "platform/log.h"

namespace vellory {

std::optional<script::Value> SlotHooks::Call(const std::string& name, const script::Values& args) const {
    if (!lookup_) return std::nullopt;
    script::Values call_args{script::Value(name)};
    call_args.insert(call_args.end(), args.begin(), args.end());
    try {
        script::Values results = lookup_->CallMulti(call_args);
        if (results.empty() || !results.front().Truthy()) return std::nullopt;
        // A hook that ran but returned nothing gives an empty value, not none, so Ask then answers
        // false instead of the fallback.
        return results.size() > 1 ? results[1] : script::Value();
    } catch (const std::exception& e) {
        Log("Slot hook '", name, "' failed: ", e.what());
        return std::nullopt;
    }
}

bool SlotHooks::Ask(const std::string& name, bool fallback, const script::Values& args) const {
    std::optional<script::Value> answer = Call(name, args);
    return answer ? answer->Truthy() : fallback;
}

}  // namespace vellory
