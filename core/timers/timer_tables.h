// core/timers/timer_tables.h: a timer and a timed action as the Lua tables of their operations.
// Other half: core/timers/lua_bindings.cpp.
#pragma once

#include "core/timers/timers.h"
#include "platform/clock.h"
#include "script/engine.h"
#include "script/value.h"

namespace vellory {

// A timer reaches Lua as a table of its operations, called with a dot, sharing the timer.
script::Value TimerTable(script::Engine& engine, const TimerPtr& timer, const platform::ClockSource& source);
script::Value TimerActionTable(script::Engine& engine, const TimerActionPtr& action);

}  // namespace vellory
