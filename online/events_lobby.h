// online/events_lobby.h: the parsers of the login, lobby and player events ("user.authenticate"
// (its session fields), "lobby.init", "user.level", "user.update", "user.details", "user.profile",
// "user.achievements", "migration.details", "migration.complete", "tutorial.update",
// "wheel.update"). Other half: online/events_lobby.cpp.
//
// Each parser reads the whole event before it changes anything: a malformed event raises
// vellory::Error (online/event_reader.h) and leaves the session as it was. The scripts it tells
// (`top_ui`, `lobby`, `level`, `ui_windows`) are called by name when present.
#pragma once

#include <string>
#include <string_view>

#include "online/online.h"

namespace vellory::online {

// The profile property of a guest account being moved into a network account.
inline constexpr std::string_view ACCOUNT_MIGRATION_IN_PROGRESS_ATTRIBUTE = "AccountMigrationInProgress";

// Enters the parsers above in online.parsers. online.session must be set and outlive them; the
// login outcome goes to online.session->hooks.on_authenticated when set.
void RegisterLobbyEvents(Online& online);

// The payment host of a "lobby.init" `loginServerUrl`: the text up to, not including, the first
// "/" at or after its 9th character; the whole text when it is 9 characters or shorter or has no
// such slash.
std::string LoginServerOf(const std::string& url);

}  // namespace vellory::online
