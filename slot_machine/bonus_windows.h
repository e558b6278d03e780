// slot_machine/bonus_windows.h: the globals BonusActivateWindow, BonusDeactivateWindow,
// BonusShowWindowByAlphaNoBloker, BonusShowWindowByAlpha and BonusHideWindowByAlpha, with which a
// bonus screen's script shows and hides its windows.
#pragma once

namespace vellory {

class Application;

void BindBonusWindowFunctions(Application& app);

}  // namespace vellory
