// online/events_battle.h: the parsers of the battle events ("battle.init", "battle.search",
// "battle.invite", "battle.cancelinvite", "battle.loading", "battle.start", "battle.info",
// "battle.result", "battle.interrupt"). Other half: online/events_battle.cpp.
//
// The offers go to the session data; the found players, an invitation parked on the loader, the
// opponent's loading progress and the interrupt go to the application data; the rest to the
// battle dialogs (`ui_windows`), the current `level` script or the `lobby`. A malformed event
// raises vellory::Error before anything changes.
#pragma once

#include <string>

#include "online/online.h"

namespace vellory::online {

// Enters the parsers above in online.parsers. online.session must be set and outlive them;
// online.connection, when set, gives the pending search and the stored requests.
void RegisterBattleEvents(Online& online);

// A battle player's photo as shown: a relative path joined to `login_server` with one "/"
// between them; a text beginning with "http", an empty one, or any photo while no login server
// is known, stays as it is.
std::string BattlePhoto(const std::string& photo, const std::optional<std::string>& login_server);

}  // namespace vellory::online
