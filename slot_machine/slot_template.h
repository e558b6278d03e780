// slot_machine/slot_template.h: the `level` script of a slot screen, created by the global
// CreateLevelTemplateSlots (xml_desc, event_handler). Its operations reach Lua as a table of
// self-less closures; a pack may add or replace entries, and every call by name goes through that
// table, while the template's inner steps call C++ directly.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/screen_scripts.h"
#include "platform/node.h"
#include "slot_machine/slot_description.h"
#include "slot_machine/slot_hooks.h"
#include "slot_machine/slot_init.h"

namespace vellory {

struct SlotTemplateEnvironment {
    // The kept answer to "slot.init"; null when none is kept.
    std::function<platform::NodePtr()> stored_slot_init;
    // The set-up failed with this error: back to the lobby with the connection-error alert.
    std::function<void(const std::string& error)> leave_slot;
    bool phone_ui = false;   // the screen variable `phone_ui` chooses the phone layout
};

class SlotTemplate : public NativeScript {
    struct Key {};

public:
    // Checks the description and the stored answer before building anything; on a failure the
    // error is logged, `leave_slot` runs and the result is null.
    static std::shared_ptr<SlotTemplate> Create(SlotTemplateEnvironment env, const platform::Node& desc,
                                                bool phone_ui, SlotHooks hooks);
    SlotTemplate(Key, SlotTemplateEnvironment env, SlotDescriptionShape shape, SlotInitAnswer init,
                 SlotHooks hooks);

    void DeclareOperations(Operations& ops) override;

    // A spin was sent and waits for its answer.
    void SpinSent() { awaiting_answer_ = true; }
    // False (logged) when no spin awaits an answer: a stray answer must not overwrite the stops
    // that the reels show.
    bool OnSlotSpinResponse(const platform::NodePtr& event);

    const SlotDescriptionShape& shape() const { return shape_; }
    const SlotInitAnswer& init() const { return init_; }
    const SlotHooks& hooks() const { return hooks_; }
    bool awaiting_answer() const { return awaiting_answer_; }

private:
    SlotTemplateEnvironment env_;
    SlotDescriptionShape shape_;
    SlotInitAnswer init_;
    SlotHooks hooks_;
    bool awaiting_answer_ = false;
    platform::NodePtr last_spin_;
};

// Binds CreateLevelTemplateSlots. `make_env` gives the environment of the slot screen being built.
// The template lives as long as `keep` holds it: the caller drops it with its screen.
void BindSlotTemplate(script::Engine& engine, std::function<SlotTemplateEnvironment()> make_env,
                      std::function<void(std::shared_ptr<ScreenScript>)> keep);

}  // namespace vellory
