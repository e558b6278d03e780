// online/events_common.h: what the event files share beyond the field readers: the timers the
// parsers schedule on and the application-data lists they park notices in.
#pragma once

#include "core/application.h"
#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/timers/timers.h"
#include "online/online.h"
#include "script/value.h"

namespace vellory::online {

// `main_timer` of `game`; nullptr before the game is built.
inline Timer* MainTimerOf(Online& online) {
    Shell& shell = online.app.shell();
    return shell.HasGame() ? shell.game().main_timer.get() : nullptr;
}

// The current screen's "ui" timer; nullptr without a current screen.
inline Timer* UiTimerOf(Online& online) {
    Shell& shell = online.app.shell();
    if (!shell.HasGame() || !shell.game().current_screen) return nullptr;
    return shell.game().current_screen->FindTimer("ui").get();
}

// Appends `item` to the list under `key`, making the list when the key holds none.
inline void AppendToAppDataList(Online& online, std::string_view key, script::Value item) {
    ApplicationData& data = online.app.app_data();
    // The store is a Lua table: what Get gives is a copy, so the list is written back whole.
    script::Value list = data.Get(key);
    if (!list.IsTable()) list = script::Value::NewTable();
    list.AsTable()->array.push_back(std::move(item));
    data.Set(key, list);
}

// The application-data flag `key` is set (any value Lua counts as true).
inline bool AppDataSet(Online& online, std::string_view key) { return online.app.app_data().Get(key).Truthy(); }

}  // namespace vellory::online
