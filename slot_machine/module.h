// slot_machine/module.h: the slot machine over one application: the slot template bound for Lua
// (CreateLevelTemplateSlots) and registered as a native GameScript creator. Other half:
// slot_machine/lua_bindings.cpp.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "slot_machine/slot_template.h"

namespace vellory { class Application; }
namespace vellory::online { class OnlineModule; }

namespace vellory {

// The services of the application's current screen for a slot screen: its records, counts in
// text lines, and its scripts by name.
SlotScreenServices MakeSlotScreenServices(Application& app, std::function<long long()> diamonds);

class SlotMachineModule {
public:
    // Binds the global and registers the creator. Both arguments must outlive the module.
    SlotMachineModule(Application& app, online::OnlineModule& online);
    SlotMachineModule(const SlotMachineModule&) = delete;
    SlotMachineModule& operator=(const SlotMachineModule&) = delete;

    // The template of the current slot screen, nullptr when none.
    SlotTemplate* current() const;
    // Runs on every new template before its set-up: where the controls and the win-line cycle
    // install their SlotControlsHooks.
    void SetInstallControls(std::function<void(SlotTemplate&)> install) { install_controls_ = std::move(install); }

private:
    SlotTemplateEnvironment Environment();
    // The set-up's last steps: deferred actions, the bonus-game flag, the slot's features.
    void SetUpArrival(SlotTemplateEnvironment& env);
    void LeaveSlot();

    Application& app_;
    online::OnlineModule& online_;
    std::weak_ptr<const void> screen_;           // the screen the kept template belongs to
    std::shared_ptr<ScreenScript> kept_;         // made through the Lua global
    std::weak_ptr<SlotTemplate> native_;         // made by the resolver: its screen script holds it
    std::function<void(SlotTemplate&)> install_controls_;
};

}  // namespace vellory
