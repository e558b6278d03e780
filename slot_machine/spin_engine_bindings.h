// slot_machine/spin_engine_bindings.h: the global CreateSpinEngine, with which a pack's script
// runs reels of its own on the current screen.
#pragma once

namespace vellory {

class Application;

void BindSpinEngineGlobal(Application& app);

}  // namespace vellory
