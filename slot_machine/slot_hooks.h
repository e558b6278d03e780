// slot_machine/slot_hooks.h: the slot pack's optional hooks. Each is looked up when it is called,
// so a pack may set or drop one at any time, and runs protected: an error is logged and the
// caller goes on as if the pack had given no such hook.
#pragma once

#include <optional>
#include <string>

#include "script/callback.h"
#include "script/value.h"

namespace vellory {

class SlotHooks {
public:
    // `lookup(name, args...)` answers (false) for an absent hook, (true, results...) otherwise;
    // null behaves as an empty hook table.
    explicit SlotHooks(script::CallbackPtr lookup = nullptr) : lookup_(std::move(lookup)) {}

    // The hook's first result; none when the hook is absent or failed.
    std::optional<script::Value> Call(const std::string& name, const script::Values& args = {}) const;
    // A boolean hook: `fallback` when absent or failed.
    bool Ask(const std::string& name, bool fallback, const script::Values& args = {}) const;

private:
    script::CallbackPtr lookup_;
};

}  // namespace vellory
