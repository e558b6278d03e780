// slot_machine/battle_hooks.h: the battle on the real slot screen: its overlay built from the
// application data and the session, its services over the screen, the dialogs and the
// connection, and the `level` operations the battle events call. Other half:
// slot_machine/battle_hooks.cpp.
#pragma once

#include <memory>

#include "core/screen/screen_scripts.h"
#include "slot_machine/battle_overlay.h"

namespace vellory {

class Application;
class SlotTemplate;
namespace online {
class OnlineModule;
}

// The overlay of a battle slot screen; its set-up errors (a missing element) are the template's.
std::unique_ptr<BattleOverlay> MakeScreenBattleOverlay(Application& app, online::OnlineModule& online, SlotTemplate& slot);

// OnBattleInfoUpdated, OnBattleStart, OnBattleInterrupt, OnBattleResult, OnBattleInvite,
// ShowPendingPrizesInBattle, UpdateBattleInfoOverlay, ShowBattleResult; each does nothing outside
// a battle.
void DeclareBattleOperations(SlotTemplate& slot, NativeScript::Operations& ops);

}  // namespace vellory
