// core/timers/lua_bindings.cpp: timers and timed actions in Lua.
#include "core/timers/timer_tables.h"

#include <cstdint>
#include <unordered_map>

#include "core/application.h"
#include "platform/error.h"
#include "platform/host.h"
#include "script/binder.h"

namespace vellory {
namespace {

using script::Binder;
using script::CallbackPtr;
using script::Value;
using script::Values;

// The timers handed to Lua by their identifier, so a timer table passed back (a parent) finds
// its timer; entries are weak and a forged identifier finds nothing.
TimerIndex& TimersById() {
    // One index serves every engine and table in the process, built on the first call and kept
    // until exit.
    static TimerIndex timers;
    return timers;
}

// The identifier is the timer's own address, so it is unique only among timers alive at the same
// time. A later timer may get the address of a destroyed one, and TimerTable then remembers it
// under that number again.
std::int64_t TimerId(const TimerPtr& timer) {
    return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(timer.get()));
}

// The timer of a Lua timer table, or null for anything else.
TimerPtr TimerOfValue(const Value& value) {
    if (!value.IsTable()) return nullptr;
    // The identifier is reached by calling the table's own __timer_id function, the one TimerTable
    // adds. A plain number in that field is not accepted, nor is a result that is not an integer.
    const Value id = value.AsTable()->Get(Value("__timer_id"));
    if (!id.IsFunction()) return nullptr;
    const Value number = id.AsFunction()->Call();
    if (number.kind() != Value::Kind::Integer) return nullptr;
    return TimersById().Find(number.AsInteger());
}

}  // namespace

Value TimerTable(script::Engine& engine, const TimerPtr& timer, const platform::ClockSource& source) {
    // Remembered before the table exists, so a table that reaches Lua can be resolved as a parent
    // from its first use.
    TimersById().Remember(TimerId(timer), timer);
    Binder ops = Binder::NewTable(engine);
    // The functions outlive this call, so they hold the engine by pointer and the timer by
    // shared_ptr. The engine must outlive them, while the timer stays alive as long as one of them
    // does.
    script::Engine* e = &engine;
    ops.Function("StartPeriodicCall", [e, timer](double delay, CallbackPtr func, Values args) {
        return TimerActionTable(*e, timer->StartPeriodicCall(delay, std::move(func), std::move(args)));
    });
    ops.Function("SlowAction", [e, timer](std::optional<double> time, CallbackPtr func, std::optional<double> delay) {
        auto action = timer->SlowAction(time, std::move(func), delay);
        // Timer::SlowAction gives null when the time is absent; Lua then gets an empty value
        // instead of a table.
        return action ? TimerActionTable(*e, action) : Value();
    });
    ops.Function("DelayedAction", [e, timer](double delay, CallbackPtr func, Values args) {
        return TimerActionTable(*e, timer->DelayedAction(delay, std::move(func), std::move(args)));
    });
    ops.Function("Update", [timer] { timer->Update(); });
    ops.Function("Stop", [timer] { timer->Stop(); });
    ops.Function("Start", [timer] { timer->Start(); });
    ops.Function("Reset", [timer] { timer->Reset(); });
    ops.Function("IsStarted", [timer] { return timer->IsStarted(); });
    ops.Function("GetTime", [timer] { return timer->GetTime(); });
    // The clock source is held by reference and must outlive the table. A child starts running
    // unless told otherwise, whereas the global CreateTimer makes a stopped timer by default.
    ops.Function("CreateChildTimer", [e, timer, &source](std::optional<bool> auto_update, std::optional<bool> started) {
        // With a parent given, Create takes the new clock from the parent's; the source is passed
        // along for the child's own table.
        return TimerTable(*e, Timer::Create(source, auto_update.value_or(false), started.value_or(true), timer), source);
    });
    ops.Function("__timer_id", [timer] { return TimerId(timer); });
    return ops.TableValue();
}

Value TimerActionTable(script::Engine& engine, const TimerActionPtr& action) {
    Binder ops = Binder::NewTable(engine);
    ops.Function("IsStopped", [action] { return action->IsStopped(); });
    ops.Function("Stop", [action] { action->Stop(); });
    ops.Function("Pause", [action] { action->Pause(); });
    ops.Function("Resume", [action] { action->Resume(); });
    ops.Function("GetTime", [action] { return action->GetTime(); });
    ops.Function("Update", [action] { action->Update(); });
    // `action.OnStop = f` reaches the action itself, so stops made in C++ run it too.
    ops.Function("__set_on_stop", [action](std::optional<CallbackPtr> f) { action->OnStop = f.value_or(nullptr); });
    Value table = ops.TableValue();
    // The result of the wrapper is not used and the same table is returned, so the wrapper has to
    // change it in place. The global must exist before the first action table is made.
    engine.CallGlobal("__VelloryWrapTimerAction", {table});
    return table;
}

void BindTimers(Binder& bind, Application& app) {
    script::Engine& engine = bind.engine();
    script::Engine* e = &engine;
    TimerRegistry& timers = app.timers();

    // Timers.
    bind.Set("DEFAULT_CALL_DELAY", Value(DEFAULT_CALL_DELAY));
    bind.Global("CreateTimer", [e, &app](std::optional<bool> auto_update, std::optional<bool> started, Value parent) {
        TimerPtr parent_timer = TimerOfValue(parent);
        // Nil or false means a root timer. Anything else must resolve to a living timer, so a
        // wrong argument fails here instead of quietly giving a timer with no parent.
        if (parent.Truthy() && !parent_timer) Fail("CreateTimer: parent_timer is not a timer");
        return TimerTable(*e, Timer::Create(app.host().clock(), auto_update.value_or(false), started.value_or(false), parent_timer),
                          app.host().clock());
    });
    bind.Global("StartPeriodicCall", [e, &timers](const std::string& name, double delay, CallbackPtr func, Values args) {
        return TimerActionTable(*e, timers.StartPeriodicCall(name, delay, std::move(func), std::move(args)));
    });
    bind.Global("SlowAction", [e, &timers](const std::string& name, std::optional<double> time, CallbackPtr func,
                                           std::optional<double> delay) {
        // The name is looked up first, so an unknown timer fails even when the time is absent.
        auto action = timers.SlowAction(name, time, std::move(func), delay);
        return action ? TimerActionTable(*e, action) : Value();
    });
    bind.Global("__DelayedActionByName", [e, &timers](const std::string& name, double delay, CallbackPtr func, Values args) {
        return TimerActionTable(*e, timers.DelayedAction(name, delay, std::move(func), std::move(args)));
    });
    // DelayedAction takes a timer table or a name as its first argument. The table form calls the
    // table's own function with a dot, without passing the table itself; the rest goes to the
    // by-name function bound above.
    engine.RunString(R"lua(
function DelayedAction(timer, delay, func, ...)
  if type(timer) == "table" then return timer.DelayedAction(delay, func, ...) end
  return __DelayedActionByName(timer, delay, func, ...)
end
)lua", "=core timers");
}

}  // namespace vellory
