#include "slot_machine/slot_template.h"

#include <exception>

#include "platform/error.h"
#include "platform/log.h"

namespace vellory {

std::shared_ptr<SlotTemplate> SlotTemplate::Create(SlotTemplateEnvironment env, const platform::Node& desc,
                                                   bool phone_ui, SlotHooks hooks) {
    // Everything outside input is checked first, so a failure leaves nothing half-built.
    std::optional<SlotDescriptionShape> shape;
    std::optional<SlotInitAnswer> init;
    try {
        shape = CheckSlotDescription(desc, phone_ui);
        platform::NodePtr answer = env.stored_slot_init ? env.stored_slot_init() : nullptr;
        if (!answer) Fail("invalid slot init format, no stored answer");
        init = ReadSlotInit(*answer, shape->items_count);
    } catch (const Error& e) {
        Log("Slot set-up failed: ", e.what());
        if (env.leave_slot) env.leave_slot(e.what());
        return nullptr;
    }
    return std::make_shared<SlotTemplate>(Key{}, std::move(env), *shape, std::move(*init), std::move(hooks));
}

SlotTemplate::SlotTemplate(Key, SlotTemplateEnvironment env, SlotDescriptionShape shape, SlotInitAnswer init,
                           SlotHooks hooks)
    : env_(std::move(env)), shape_(shape), init_(std::move(init)), hooks_(std::move(hooks)) {}

bool SlotTemplate::OnSlotSpinResponse(const platform::NodePtr& event) {
    if (!awaiting_answer_) {
        Log("slot.spin answer ignored: no spin waits for one");
        return false;
    }
    awaiting_answer_ = false;
    last_spin_ = event;
    return true;
}

void SlotTemplate::DeclareOperations(Operations& ops) {
    using script::Value;
    ops.Add("OnSlotSpinResponse", [this](const script::Values& args) {
        if (args.empty() || args[0].kind() != Value::Kind::Node) Fail("OnSlotSpinResponse: event expected");
        return Value(OnSlotSpinResponse(args[0].AsNode()));
    });
    ops.Add("IsSpinning", [this](const script::Values&) { return Value(awaiting_answer_); });
    ops.Add("GetLinesCount", [this](const script::Values&) {
        return Value(static_cast<double>(shape_.lines_count));
    });
}

void BindSlotTemplate(script::Engine& engine, std::function<SlotTemplateEnvironment()> make_env,
                      std::function<void(std::shared_ptr<ScreenScript>)> keep) {
    using script::Value;
    script::Engine* e = &engine;
    auto create = script::Callback::Make([e, make_env, keep](const script::Values& args) -> Value {
        if (args.empty() || args[0].kind() != Value::Kind::Node)
            Fail("CreateLevelTemplateSlots: the GameScript element expected");
        const platform::NodePtr& desc = args[0].AsNode();
        script::CallbackPtr lookup = args.size() > 1 && args[1].IsFunction() ? args[1].AsFunction() : nullptr;
        SlotTemplateEnvironment env = make_env ? make_env() : SlotTemplateEnvironment{};
        const bool phone_ui = env.phone_ui;
        std::shared_ptr<SlotTemplate> slot = SlotTemplate::Create(std::move(env), *desc, phone_ui, SlotHooks(lookup));
        if (!slot) return Value();
        auto script = std::make_shared<ScreenScript>(*e, "level", slot);
        if (keep) keep(script);
        return script->LuaValue();
    });
    // The hook table stays Lua's own: each hook is looked up in it when it is called.
    const script::FunctionRef& wrap = engine.SharedFunction("slot_template.create", R"(
        return function(create)
          return function(xml_desc, event_handler)
            local function lookup(name, ...)
              if type(event_handler) ~= "table" then return false end
              local hook = rawget(event_handler, name)
              if hook == nil then return false end
              return true, hook(...)
            end
            return create(xml_desc, lookup)
          end
        end)");
    script::Values made = engine.CallKeepingTables(wrap, {Value(create)});
    engine.SetGlobal("CreateLevelTemplateSlots", made.at(0));
}

}  // namespace vellory
