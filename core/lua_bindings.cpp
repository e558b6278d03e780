// core/lua_bindings.cpp: every global of core/ that Lua sees, in one place.
#include <cmath>

#include "core/screen/animated_sprites.h"
#include "core/application.h"
#include "core/screen/camera_fit.h"
#include "core/screen/cameras.h"
#include "core/settings/constants.h"
#include "core/screen/fsm.h"
#include "core/screen/input_zones.h"
#include "core/settings/localization.h"
#include "core/helpers/json.h"
#include "core/helpers/money.h"
#include "core/screen/scene_nodes.h"
#include "core/screen/screen_control.h"
#include "core/screen/screen_eval.h"
#include "core/screen/screen_runtime.h"
#include "core/screen/screen_scripts.h"
#include "core/screen/screen_start.h"
#include "core/screen/text_helpers.h"
#include "core/screen/touch_queue.h"
#include "core/screen/sprites.h"
#include "core/screen/text_lines.h"
#include "core/helpers/url_helpers.h"
#include "core/helpers/utilities.h"
#include "core/helpers/utilities_lua.h"
#include "platform/host.h"
#include "platform/log.h"
#include "script/binder.h"
#include "script/engine.h"

// --- Screen objects and their control operations (conversions; the bindings end BindCore) ---

namespace vellory::script {

// A screen object as Lua passes it: a name (text or number), the record, or nil.
template <typename T>
struct Convert<ObjectArg<T>> {
    // lua_type answers LUA_TNONE for a position past the last argument, so an omitted trailing
    // argument and an explicit nil both give an ObjectArg with neither name nor record. Numbers
    // are named beside strings because lua_type tells them apart. What is left goes to the
    // conversion of T, which accepts or refuses it as a record.
    static ObjectArg<T> Get(lua_State* L, int i) {
        const int type = lua_type(L, i);
        if (type == LUA_TNONE || type == LUA_TNIL) return {};
        if (type == LUA_TSTRING || type == LUA_TNUMBER) return ObjectArg<T>(Convert<std::string>::Get(L, i));
        return ObjectArg<T>(Convert<T>::Get(L, i));
    }
};

// Every remaining argument as screen objects (put it last).
template <typename T>
struct Convert<std::vector<ObjectArg<T>>> {
    // Reads from `i` up to the last argument, so a binding can have nothing after this parameter.
    // The top is read once, before the loop. A nil in the middle still takes its place: called
    // with (a, nil, b) from `i`, the list has three entries and the second is empty. With no
    // arguments left the list is empty.
    static std::vector<ObjectArg<T>> Get(lua_State* L, int i) {
        std::vector<ObjectArg<T>> args;
        for (int at = i, top = lua_gettop(L); at <= top; ++at) args.push_back(Convert<ObjectArg<T>>::Get(L, at));
        return args;
    }
};


// Whether the value at `i` is a record of type T (a userdata with T's metatable).
template <typename T>
bool IsRecordOf(lua_State* L, int i) {
    // The userdata test comes first, and lua_getmetatable pushes nothing when it returns 0, so
    // this early return leaves the Lua stack as it was.
    if (lua_type(L, i) != LUA_TUSERDATA || !lua_getmetatable(L, i)) return false;
    Handles<T>(Engine::From(L)).metatable.Push(L);
    // lua_rawequal compares the two tables by identity and runs no `__eq`. Both the value's own
    // metatable and T's are on the stack here, which is why two entries are popped before the
    // answer is returned.
    const bool same = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    return same;
}

// What a colour fade works on: a sprite (name or record) or a text-line record.
struct ColorTarget {
    // One of the two fields counts: when `line` is set, `sprite` stays as constructed, so users of
    // a ColorTarget test `line` first and fall back to `sprite`.
    SpriteArg sprite;
    TextLine* line = nullptr;
};

template <>
struct Convert<ColorTarget> {
    // The text-line test has to come first: whatever fails it is converted as a sprite, and a
    // TextLine record would then be read as the wrong type. A plain name therefore means a sprite
    // here; a text line can be passed by its record alone.
    static ColorTarget Get(lua_State* L, int i) {
        ColorTarget target;
        if (IsRecordOf<TextLine>(L, i)) {
            // The conversion returns a reference to the record itself, so `line` borrows the
            // screen's record and is meant for the length of the call, not for keeping.
            target.line = &Convert<TextLine>::Get(L, i);
            return target;
        }
        target.sprite = Convert<SpriteArg>::Get(L, i);
        return target;
    }
};


// A Lua list of sprites (names or records), as the colour helpers take it.
struct SpriteList {
    std::vector<SpriteArg> sprites;
};

template <>
struct Convert<SpriteList> {
    static SpriteList Get(lua_State* L, int i) {
        SpriteList list;
        // Checked before the raw reads below, because lua_rawlen also answers for strings and
        // userdata and lua_rawgeti needs a real table at the index.
        if (lua_type(L, i) != LUA_TTABLE) Fail("Sprite list expected, got %s", luaL_typename(L, i));
        // Raw reads: a script's __len or __index must not run inside a bound call.
        const auto n = static_cast<lua_Integer>(lua_rawlen(L, i));
        // Lua lists start at 1, so the bound is inclusive: a length of 3 reads the keys 1, 2 and
        // 3. An empty table runs no round and gives an empty list.
        for (lua_Integer k = 1; k <= n; ++k) {
            lua_rawgeti(L, i, k);
            // The element just pushed is named by its absolute position, lua_gettop, and not as
            // -1, so the index still means the same slot if the conversion pushes something of its
            // own.
            list.sprites.push_back(Convert<SpriteArg>::Get(L, lua_gettop(L)));
            // Removes the element before the next read; without it a long list would grow the Lua
            // stack by one slot a round.
            lua_pop(L, 1);
        }
        return list;
    }
};

// Sprites as the position search takes them: every value of a Lua table (a list or the screen's
// map), records or names, read raw.
struct SpriteSet {
    std::vector<SpriteArg> sprites;
};

template <>
struct Convert<SpriteSet> {
    // Unlike SpriteList, which walks the keys 1 to n, this visits the values under whatever keys
    // the table has, so a map from names to records works as well as a list. Lua fixes no order
    // for such a walk, so the order of `sprites` must not be relied on.
    static SpriteSet Get(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TTABLE) TypeError(L, i, "table");
        SpriteSet set;
        // The walk keeps a key and a value on the stack, so a relative index such as -1 would stop
        // pointing at the table. The absolute form stays right throughout.
        const int table = lua_absindex(L, i);
        // A nil key is how lua_next is told to start from the first entry.
        lua_pushnil(L);
        while (lua_next(L, table) != 0) {
            // The value is converted and the key below it is left alone. That matters for
            // lua_next: turning a number key into a string in place would make the following step
            // fail to find its position.
            set.sprites.push_back(Convert<SpriteArg>::Get(L, lua_gettop(L)));
            // Pops the value and keeps the key, which the next lua_next takes as its starting
            // point. When the walk ends lua_next has removed the key itself, so the stack is back
            // where it began.
            lua_pop(L, 1);
        }
        return set;
    }
};

// A Lua table passed on as itself, so writes into it are seen by its owner.
struct KeptTable {
    Value value;
};

template <>
struct Convert<KeptTable> {
    // Tables::Keep asks for the table itself and not its contents copied out. LoadVar and LoadVars
    // depend on this: they fill in the caller's vars table, and variables written to a copy would
    // be lost to the script.
    static KeptTable Get(lua_State* L, int i) { return KeptTable{ToValue(L, i, Tables::Keep)}; }
};

}  // namespace vellory::script

namespace vellory {
namespace {

// Turns a C++ record into a Value by way of the Lua stack: the record is pushed in its handle
// form, read back as a Value and popped. The ScreenRecordValue overloads below give this to
// callers that know just the record types, without the conversion templates.
template <typename T>
script::Value RecordValue(script::Engine& engine, T& record) {
    // A record type has no metatable until bind.Type<T> has run for it. Before that there is no
    // handle form to push, so the answer is the none value, which Lua sees as nil, instead of an
    // error.
    if (script::Handles<T>(engine).metatable.Empty()) return {};
    lua_State* L = engine.state();
    script::Convert<T>::Push(L, record);
    script::Value value = script::ToValue(L, -1);
    // Balances the push above. The Value was made before the pop, so it no longer depends on the
    // stack slot.
    lua_pop(L, 1);
    return value;
}

}  // namespace

// One overload for each record type, so calling code picks the type through overload resolution
// and the RecordValue template can stay local to this source.
script::Value ScreenRecordValue(script::Engine& engine, Sprite& record) { return RecordValue(engine, record); }
script::Value ScreenRecordValue(script::Engine& engine, TextLine& record) { return RecordValue(engine, record); }
script::Value ScreenRecordValue(script::Engine& engine, SpriteGroup& record) { return RecordValue(engine, record); }
script::Value ScreenRecordValue(script::Engine& engine, FsmState& record) { return RecordValue(engine, record); }
script::Value ScreenRecordValue(script::Engine& engine, SceneNodeRecord& record) { return RecordValue(engine, record); }
// Cameras differ from the other records: one whose `exposed` flag is off gives the none value, so
// scripts see nil for it even though the record exists.
script::Value ScreenRecordValue(script::Engine& engine, Camera& record) {
    return record.exposed ? RecordValue(engine, record) : script::Value();
}

}  // namespace vellory

namespace vellory {
namespace {

using script::Binder;
using script::CallbackPtr;
using script::Value;
using script::Values;

// A Lua number or numeric text as an amount: reals lose their fraction, as the counters do.
std::optional<MoneyAmount> ToAmount(const Value& value) {
    // Nil is passed on as "no amount" and is not an error here; FormatMoneyString receives the
    // empty optional, while FormatWageringString turns it into an empty text.
    if (value.IsNone()) return std::nullopt;
    // Integers are taken before the reals so that they keep all 64 bits; going through a double
    // would round values above 2^53.
    if (value.kind() == Value::Kind::Integer) return MoneyAmount(value.AsInteger());
    // WholeAmount decides whether the real can be an amount. When it gives none, the number
    // travels on as text: 1e20 becomes "1e+20" and an infinity becomes "inf".
    if (value.kind() == Value::Kind::Number) {
        if (auto whole = WholeAmount(value.AsNumber())) return MoneyAmount(*whole);
        // No amount (infinities, nan, past 64 bits): its text goes on, and the formatter refuses it
        // naming the function that was called.
        return MoneyAmount(Format("%.14g", value.AsNumber()));
    }
    if (value.IsText()) return MoneyAmount(value.AsText());
    // Reached by values that are neither nil, number nor text, such as a table, a flag or a
    // function. Fail does not return, which is why no value follows it.
    Fail("FormatMoneyString(value) - unable to convert value: %s", value.KindName());
}

// Declared ahead of its definition because TimerTable, which comes first, wraps the actions its
// operations start.
Value TimerActionTable(script::Engine& engine, const TimerActionPtr& action);

// A typed C++ function as one Lua function value: what a pack version of a global is made of.
template <typename F>
Value LuaFunction(script::Engine& engine, F fn) {
    // Binder attaches typed functions to a table, so a throwaway table with the one field "f" is
    // made just to get the function out of it. The Value returned holds the function; the table is
    // left to Lua's collector.
    Binder ops = Binder::NewTable(engine);
    ops.Function("f", std::move(fn));
    return engine.GetField(ops.table(), "f");
}

// Meant to be the first step of a pack's property function, before the configuration is touched.
// Fail leaves by an exception, so a refused name is neither read nor changed. `operation` is the
// Lua name of the function, so the pack's author sees which call was refused.
void RefuseSecretProperty(const char* operation, const std::string& name) {
    if (IsSecretProfileProperty(name))
        Fail("%s (%s) - secret property is not open to content packs", operation, name.c_str());
}

// Packs' application data: the advertising id is a device id, and the push address is where the
// client sends its ids; neither is a pack's to read or change.
constexpr const char* kPackApplicationDataLua = R"lua(
local get, set, hidden, fixed = ...
local function refuse(operation, key, what)
  error(operation .. " (" .. tostring(key) .. ") - " .. what .. " is not open to content packs", 3)
end
return function(key)
  if hidden[key] then refuse("ApplicationDataGet", key, "secret value") end
  return get(key)
end, function(key, value)
  if hidden[key] or fixed[key] then refuse("ApplicationDataSet", key, "this value") end
  return set(key, value)
end
)lua";

// The timers handed to Lua by their identifier, so a timer table passed back (a parent) finds
// its timer; entries are weak and a forged identifier finds nothing.
std::unordered_map<std::int64_t, std::weak_ptr<Timer>>& TimersById() {
    // A single map for the whole program, built at the first call and not tied to one engine. Its
    // values are weak pointers so that being listed here does not keep a timer alive.
    static std::unordered_map<std::int64_t, std::weak_ptr<Timer>> timers;
    return timers;
}

// The identifier is the timer's address, so it is unique among living timers but can come back
// once a timer is gone. TimerTable copes by writing its own entry under the identifier each time,
// which replaces a dead one left at the same address.
std::int64_t TimerId(const TimerPtr& timer) {
    return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(timer.get()));
}

// The timer of a Lua timer table, or null for anything else.
TimerPtr TimerOfValue(const Value& value) {
    if (!value.IsTable()) return nullptr;
    // TimerTable puts a function under this key instead of a plain number. A table without it, or
    // with something else there, is taken as not being a timer.
    const Value id = value.AsTable()->Get(Value("__timer_id"));
    if (!id.IsFunction()) return nullptr;
    const Value number = id.AsFunction()->Call();
    // The identifier is made as a 64-bit integer, so a real number or a text cannot be one and is
    // turned away before the map is searched.
    if (number.kind() != Value::Kind::Integer) return nullptr;
    auto it = TimersById().find(number.AsInteger());
    // lock() gives null when the timer has ended but its entry has not been swept yet, so a stale
    // identifier reads the same as an unknown one.
    return it == TimersById().end() ? nullptr : it->second.lock();
}

// A timer reaches Lua as a table of its operations, called with a dot, sharing the timer.
Value TimerTable(script::Engine& engine, const TimerPtr& timer, const platform::ClockSource& source) {
    // Registering the timer comes with making its table, because the identifier in a table is
    // useful just as long as TimersById can resolve it. The closures below each hold a TimerPtr by
    // value, so the timer lives for as long as Lua holds one of them, even after C++ has let go of
    // it.
    auto& known = TimersById();
    // Dead entries are swept when the map holds more than 256, so small maps are not walked on
    // each call. With 257 entries of which 200 have expired, 57 stay and the new one makes 58.
    // Live entries are kept however many there are.
    if (known.size() > 256) std::erase_if(known, [](const auto& entry) { return entry.second.expired(); });
    known[TimerId(timer)] = timer;
    Binder ops = Binder::NewTable(engine);
    // The closures take the engine as a pointer copied by value. They live inside that engine's
    // Lua state, so they have no use beyond it.
    script::Engine* e = &engine;
    // `args` collects the arguments after the function and travels with the action. The action
    // that comes back is wrapped in its own table, so a script can stop or pause it separately
    // from the timer.
    ops.Function("StartPeriodicCall", [e, timer](double delay, CallbackPtr func, Values args) {
        return TimerActionTable(*e, timer->StartPeriodicCall(delay, std::move(func), std::move(args)));
    });
    // SlowAction may give no action back, and Lua then gets nil. The two calls around it wrap
    // their result without such a test, so a null must be filtered here before TimerActionTable
    // makes closures over it.
    ops.Function("SlowAction", [e, timer](std::optional<double> time, CallbackPtr func, std::optional<double> delay) {
        auto action = timer->SlowAction(time, std::move(func), delay);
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
    // The child starts running unless told otherwise, while the global CreateTimer leaves a new
    // timer stopped unless told to start it. `source` is held by reference, so the clock has to
    // outlive the functions made here. The child gets a full table of its own through the same
    // function, and can have children in turn.
    ops.Function("CreateChildTimer", [e, timer, &source](std::optional<bool> auto_update, std::optional<bool> started) {
        return TimerTable(*e, Timer::Create(source, auto_update.value_or(false), started.value_or(true), timer), source);
    });
    // What TimerOfValue calls to get from a Lua table back to the timer. It is a function, like
    // the other fields, so no raw number stands in the table.
    ops.Function("__timer_id", [timer] { return TimerId(timer); });
    return ops.TableValue();
}

// The closures share the action, so a script that keeps the table keeps the action. The engine
// must already have run kCoreLua, since the wrapper called at the end is a global defined there.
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
    // The wrapper sets the metatable on this very table, which is then returned, so the OnStop
    // field works from the moment the script receives it.
    Value table = ops.TableValue();
    engine.CallGlobal("__VelloryWrapTimerAction", {table});
    return table;
}

// BindCore runs this chunk with the application data table as `...` and keeps the function it
// returns as the index of `game`. In the timer-action metatable, OnStop is stored as "__on_stop"
// and not under its own name: the key OnStop stays absent, so a second assignment reaches
// `__newindex` again and updates the C++ action. Stored directly, later assignments would bypass
// it. `__metatable = false` keeps scripts from fetching or replacing the metatable.
const char* kCoreLua = R"lua(
local store = ...
function ApplicationDataSet(key, value) store[key] = value end
function ApplicationDataGet(key) return store[key] end

local wrap_mt = {
  __metatable = false,
  __newindex = function(t, k, v)
    if k == "OnStop" then rawget(t, "__set_on_stop")(v); rawset(t, "__on_stop", v) else rawset(t, k, v) end
  end,
  __index = function(t, k) if k == "OnStop" then return rawget(t, "__on_stop") end end,
}
function __VelloryWrapTimerAction(t) setmetatable(t, wrap_mt) end

-- The game object as scripts see it reads its fields from the shell.
return function(_, k)
  if k == "main_timer" then return __GetMainTimer() end
  if k == "scripts" then return __GetGameScripts() end
  if k == "current_screen" then return __GetCurrentScreen() end
  if k == "events" then return __GetGameEvents() end
end
)lua";

}  // namespace

// Declared here because BindCore, which calls both as its last steps, stands before their
// definitions.
void BindScreenRuntime(Binder& bind, Application& app);
void BindScreenSurface(Binder& bind, Application& app);

// An emitter reaches Lua as a table of its operations, sharing the emitter.
Value EmitterTable(script::Engine& engine, const platform::SoundEmitterPtr& emitter) {
    // No emitter gives nil, so a script can test the result of PlaySound before using it.
    if (!emitter) return Value();
    Binder ops = Binder::NewTable(engine);
    ops.Function("SetGain", [emitter](double gain) { emitter->SetGain(gain); });
    ops.Function("GetGain", [emitter] { return emitter->Gain(); });
    // An omitted offset starts the sound at 0.
    ops.Function("Play", [emitter](std::optional<double> offset) { emitter->Play(offset.value_or(0)); });
    ops.Function("Stop", [emitter] { emitter->Stop(); });
    ops.Function("IsPlaying", [emitter] { return emitter->IsPlaying(); });
    ops.Function("GetSoundName", [emitter] { return emitter->SoundName(); });
    return ops.TableValue();
}

// A parent node as Lua names it: a sprite of the current screen (name or record), else none.
platform::SceneNodePtr ParentNodeOf(Application& app, const SpriteArg& parent) {
    // Null stands for "no parent" in two cases: there is no current screen, or the argument names
    // nothing. The second is tested here so that a nil parent does not reach the sprite lookup.
    ScreenRuntime* runtime = app.runtime();
    if (!runtime || (!parent.record && !parent.by_name)) return nullptr;
    return runtime->control().GetSpriteNode(parent);
}

// The operations share the instance through `in`, so it lives as long as Lua holds one of them.
// Results with several components go out as a script::Vec, whose four slots are filled up with
// zeros and whose last number says how many of them count.
Value AnimationInstanceTable(script::Engine& engine, Application& app, const AnimationSpriteInstancePtr& instance) {
    Binder ops = Binder::NewTable(engine);
    auto in = instance;
    // A missing callback becomes a null pointer, while `offset` and `pause` are passed on as
    // optionals, so the instance can still tell "not given" from a given 0.
    ops.Function("Show", [in](const std::string& name, std::optional<CallbackPtr> on_end, std::optional<double> offset,
                              std::optional<double> pause) { in->Show(name, on_end.value_or(nullptr), offset, pause); });
    ops.Function("Hide", [in] { in->Hide(); });
    ops.Function("Enqueue", [in](const std::string& name, std::optional<CallbackPtr> on_start, std::optional<CallbackPtr> on_end,
                                 std::optional<double> offset, std::optional<double> pause) {
        in->Enqueue(name, on_start.value_or(nullptr), on_end.value_or(nullptr), offset, pause);
    });
    ops.Function("SetPosition", [in](double x, double y, std::optional<double> z) { in->SetPosition(x, y, z); });
    // Three components count here; the pivot, scale and size getters below have two.
    ops.Function("GetPosition", [in] {
        platform::Vec3 p = in->GetPosition();
        return script::Vec{{p.x, p.y, p.z, 0}, 3};
    });
    ops.Function("SetPivotPosition", [in](double x, double y) { in->SetPivotPosition(x, y); });
    ops.Function("GetPivotPosition", [in] {
        platform::Vec2 p = in->GetPivotPosition();
        return script::Vec{{p.x, p.y, 0, 0}, 2};
    });
    ops.Function("SetScale", [in](double sx, double sy) { in->SetScale(sx, sy); });
    ops.Function("GetScale", [in] {
        platform::Vec2 p = in->GetScale();
        return script::Vec{{p.x, p.y, 0, 0}, 2};
    });
    ops.Function("GetSize", [in] {
        platform::Vec2 p = in->GetSize();
        return script::Vec{{p.x, p.y, 0, 0}, 2};
    });
    ops.Function("SetAngle", [in](double angle) { in->SetAngle(angle); });
    ops.Function("GetAngle", [in] { return in->GetAngle(); });
    ops.Function("SetAlpha", [in](double alpha) { in->SetAlpha(alpha); });
    ops.Function("GetAlpha", [in] { return in->GetAlpha(); });
    // Scene nodes have no Lua form: the parent is named by a sprite of the screen.
    ops.Function("SetParent", [in, &app](SpriteArg parent) { in->SetParent(ParentNodeOf(app, parent)); });
    ops.Function("GetCurrentAnimationName", [in] { return in->GetCurrentAnimationName(); });
    ops.Function("SetAnimationFps", [in](const std::string& name, double fps) { in->SetAnimationFps(name, fps); });
    ops.Function("SetAnimationDuration", [in](const std::string& name, double d) { in->SetAnimationDuration(name, d); });
    ops.Function("GetAnimationDuration", [in](const std::string& name) { return in->GetAnimationDuration(name); });
    // The argument is a bare Value because it has two forms. A number scales both axes alike, 2
    // giving (2, 2); a vector gives its first two components, (2, 3) giving 2 across and 3 down.
    // Everything else is an error.
    ops.Function("SetAnimationScale", [in](const std::string& name, Value scale) {
        if (scale.IsNumber()) in->SetAnimationScale(name, platform::Vec2{scale.AsNumber(), scale.AsNumber()});
        else if (scale.kind() == Value::Kind::Vector)
            in->SetAnimationScale(name, platform::Vec2{scale.AsVec().v[0], scale.AsVec().v[1]});
        else Fail("SetAnimationScale: a number or a vector expected");
    });
    return ops.TableValue();
}

// Reads the array part of the table in order. Numbers are accepted as names, since the entries go
// through AnyToString, and a value that is not a table gives an empty list.
std::vector<std::string> FrameNames(const Value& list) {
    std::vector<std::string> names;
    if (!list.IsTable()) return names;
    for (const Value& v : list.AsTable()->array) names.push_back(AnyToString(v));
    return names;
}

// The packs in the file system: slot screens, the lobby and the buy-chips window.
void BindPackMount(Binder& bind, Application& app) {
    // `packs` is a reference to the application's object, and the closures capture that object,
    // not this local name, so they stay valid after the function returns for as long as the
    // application lives.
    PackMount& packs = app.pack_mount();
    // The two paths are joined as they stand; no separator is added after DOWNLOADS_PATH.
    bind.Set("LOBBY_DOWNLOAD_PAK_PATH", Value(std::string(DOWNLOADS_PATH) + "lobby_resources/lobby.zip"));
    bind.Set("LOBBY_DOWNLOADED_VERSION_PATH", Value(std::string(DOWNLOADS_PATH) + "lobby_resources/version.txt"));
    bind.Set("MAX_BUY_CHIPS_WINDOWS_HISTORY", Value(MAX_BUY_CHIPS_WINDOWS_HISTORY));
    bind.Global("SetSlotScreen", [&packs](const std::string& name, std::optional<bool> skip) {
        packs.SetSlotScreen(name, skip.value_or(false));
    });
    bind.Global("MountCurrentSlot", [&packs] { packs.MountCurrentSlot(); });
    bind.Global("UnmountCurrentSlot", [&packs] { packs.UnmountCurrentSlot(); });
    bind.Global("UnmountSlotResources", [&packs] { packs.UnmountSlotResources(); });
    bind.Global("IsSlotMounted", [&packs] { return packs.IsSlotMounted(); });
    bind.Global("MountLobby", [&packs](std::optional<CallbackPtr> handler) { packs.MountLobby(handler.value_or(nullptr)); });
    bind.Global("UnmountLobby", [&packs] { packs.UnmountLobby(); });
    bind.Global("IsLobbyMounted", [&packs] { return packs.IsLobbyMounted(); });
    // Gives nil when there is no downloaded lobby. Otherwise the four fields are copied to a new
    // table, so what a script writes into it does not reach the pack code.
    bind.Global("GetDownloadedLobbyInfo", [&packs] {
        std::optional<SlotInfo> info = packs.GetDownloadedLobbyInfo();
        if (!info) return Value();
        Value record = Value::NewTable();
        record.Set(Value("version"), Value(info->version));
        record.Set(Value("platform"), Value(info->platform));
        record.Set(Value("resolution"), Value(info->resolution));
        record.Set(Value("format"), Value(info->format));
        return record;
    });
    // The three handlers as one list: three optional callbacks in a row trip a false
    // maybe-uninitialized warning in optimized builds.
    bind.Global("MountBuyChipsWindow", [&packs](script::Values handlers) {
        // Absent and nil handlers both become null, so a script may pass nil for the first and
        // still give the third. The message counts as Lua does: index 0 is reported as handler 1.
        // Handlers after the third are not looked at.
        auto handler = [&handlers](std::size_t i) -> CallbackPtr {
            if (i >= handlers.size() || handlers[i].IsNone()) return nullptr;
            if (!handlers[i].IsFunction()) Fail("MountBuyChipsWindow - handler %zu is not a function", i + 1);
            return handlers[i].AsFunction();
        };
        // The three arguments are converted before the call is made, so a wrong handler stops the
        // operation before mounting has begun.
        packs.MountBuyChipsWindow(handler(0), handler(1), handler(2));
    });
    bind.Global("UnmountBuyChipsWindow", [&packs] { packs.UnmountBuyChipsWindow(); });
}

void BindSound(Binder& bind, script::Engine& engine, Application& app) {
    SoundPlayer& sound = app.sound();
    script::Engine* e = &engine;
    bind.Set("DEFAULT_SOUND_GROUP_NAME", Value(DEFAULT_SOUND_GROUP_NAME));
    bind.Set("DEFAULT_SOUND_FADE_IN_TIME", Value(DEFAULT_SOUND_FADE_IN_TIME));
    // Copied from the C++ list once, at binding time. Scripts get a table of their own, and a
    // change they make to it does not alter the constant that C++ uses.
    auto spared = std::make_shared<script::Table>();
    for (const char* name : DONT_PAUSE_SOUNDS) spared->array.emplace_back(name);
    bind.Set("DONT_PAUSE_SOUNDS", Value(spared));
    bind.Global("InitSoundPlayer", [&sound] { sound.InitSoundPlayer(); });
    // Volume, group and offset stay optional all the way to the player, which picks what an
    // omitted one means. The result is an operation table, or nil when no emitter came back.
    bind.Global("PlaySound", [e, &sound](const std::string& name, std::optional<double> volume,
                                         std::optional<std::string> group, std::optional<double> offset) {
        return EmitterTable(*e, sound.PlaySound(name, volume, std::move(group), offset));
    });
    bind.Global("UpdateSoundsVolume", [&sound] { sound.UpdateSoundsVolume(); });
    bind.Global("SetSoundGroupGain", [&sound](const std::string& group, double gain) { sound.SetSoundGroupGain(group, gain); });
    // Both flags count as false when left out.
    bind.Global("PauseSounds", [&sound](std::optional<bool> dont_pause_music, std::optional<bool> force_pause) {
        sound.PauseSounds(dont_pause_music.value_or(false), force_pause.value_or(false));
    });
    bind.Global("ResumeSounds", [&sound] { sound.ResumeSounds(); });
    bind.Global("PlayStoredSound", [&sound](const std::string& name, std::optional<double> gain) { sound.PlayStoredSound(name, gain); });
    bind.Global("StopStoredSound", [&sound](const std::string& name) { sound.StopStoredSound(name); });
    bind.Global("PlayMusic", [&sound](const std::string& name) { sound.PlayMusic(name); });
    bind.Global("UpdateMusicVolume", [&sound] { sound.UpdateMusicVolume(); });
    bind.Global("FadeOutSound", [&sound](double duration) { sound.FadeOutSound(duration); });
    bind.Global("FadeOutMusic", [&sound](double duration) { sound.FadeOutMusic(duration); });
    bind.Global("StopMusic", [&sound] { sound.StopMusic(); });

    bind.Set("ANIMATION_SPRITE_UPDATE_FREQUENCY", Value(ANIMATION_SPRITE_UPDATE_FREQUENCY));
    bind.Set("DEFAULT_FPS", Value(DEFAULT_FPS));
    // Builds a class from a table of animation names to frame lists and returns two operations
    // over it. The class outlives this call because both closures hold `cls`.
    bind.Global("CreateAnimationSpriteClass", [e, &app](Value decls, std::optional<std::string> base_frame_name,
                                                        std::optional<double> fps) {
        // Declared animations load by name order: a caller that relies on the base frame names it.
        std::map<std::string, std::vector<std::string>> sorted;
        // Table fields come in no useful order, so they are gathered in a std::map first; the
        // names then load in ascending text order, the same on each run. With "walk" and "idle"
        // declared, "idle" comes first.
        if (decls.IsTable())
            for (const auto& [key, list] : decls.AsTable()->fields) sorted[AnyToString(key)] = FrameNames(list);
        std::vector<std::pair<std::string, std::vector<std::string>>> ordered(sorted.begin(), sorted.end());
        auto cls = AnimationSpriteClass::Create(
            [&app]() -> ScreenControl* {
                // The class is given a function that finds the screen control, not the control
                // itself. The lookup happens when the class asks, so it follows screen changes and
                // yields null between screens instead of a pointer to one that has gone.
                ScreenRuntime* runtime = app.runtime();
                return runtime ? &runtime->control() : nullptr;
            },
            ordered, base_frame_name, fps);
        Binder ops = Binder::NewTable(*e);
        ops.Function("LoadAnimation", [cls](std::optional<std::string> name, Value frames, std::optional<double> anim_fps) {
            // A missing frame list and an empty one are kept apart: without a table `names` stays
            // empty as an optional, while an empty table gives a present list with no names.
            std::optional<std::vector<std::string>> names;
            if (frames.IsTable()) names = FrameNames(frames);
            cls->LoadAnimation(name, names, anim_fps);
        });
        ops.Function("CreateInstance", [e, &app, cls](SpriteArg parent, std::optional<std::string> timer_name) {
            // The parent is resolved once, when the instance is made. Later changes go through the
            // instance's SetParent.
            return AnimationInstanceTable(*e, app, cls->CreateInstance(ParentNodeOf(app, parent), std::move(timer_name)));
        });
        return ops.TableValue();
    });
}

// The order of the steps matters. The core Lua chunk runs first, since it defines
// ApplicationDataGet and ApplicationDataSet, which the pack versions further down fetch as
// globals, and the wrapper that timer actions call. Record types are bound before the operations
// that hand records out. The functions made here refer to the application's parts directly, so
// `app` must outlive their use.
void BindCore(script::Engine& engine, Application& app) {
    Binder bind(engine);
    // These are references to the application's own objects. A lambda that captures such a name by
    // reference refers to the object behind it, so the bindings do not dangle once BindCore has
    // returned.
    Shell& shell = app.shell();
    PlayerConfig& config = app.config();
    TimerRegistry& timers = app.timers();
    script::Engine* e = &engine;

    // Application data: the store is a Lua table, so Lua gets back the very values it stored.
    Values game_index =
        engine.Call(engine.Load(kCoreLua, "=core"), {Value(std::make_shared<script::Ref>(app.app_data().table().Clone()))});
    // Every script shares `game` and the JSON writer: views that no script can write, rawset included.
    bind.Set("game", script::ReadOnlyView(engine, game_index.at(0), "game"));
    // Each key becomes a global of the same name as its constant, holding the key's text, so
    // scripts can write ApplicationDataGet(SOME_KEY) without repeating the text.
    for (const auto& key : APPLICATION_DATA_KEYS) bind.Set(std::string(key.name), Value(std::string(key.text)));

    BindSound(bind, engine, app);
    BindPackMount(bind, app);

    // Shell.
    bind.Global("Main", [&shell] { shell.Main(); });
    bind.Global("Update", [&shell] { shell.Update(); });
    // A nil function is passed as null, and `keep` is false unless given.
    bind.Global("ExecuteOnNextUpdate", [&shell](std::optional<CallbackPtr> func, std::optional<bool> keep) {
        shell.ExecuteOnNextUpdate(func.value_or(nullptr), keep.value_or(false));
    });
    // `finish_load` stays a plain Value, so its kind is left for the screen switch to judge; the
    // two flags default to false.
    bind.Global("SetCurrentScreen", [&app](const std::string& name, std::optional<bool> skip, Value finish_load,
                                           std::optional<bool> really_set) {
        app.screen_switch().SetCurrentScreen(name, skip.value_or(false), finish_load, really_set.value_or(false));
    });
    // Without a game, or with a game that has no screen yet, the function receives a null screen.
    // The game is tested first because shell.game() is asked for just when there is one.
    bind.Global("SetInputState", [&shell](bool state) {
        SetInputState(shell.HasGame() ? shell.game().current_screen.get() : nullptr, state);
    });
    // Takes a Sprite reference, so a script passes the record here; the operations with a
    // SpriteArg further down also accept a name.
    bind.Global("IsPointInsideSprite", [](Sprite& sprite, double x, double y) { return IsPointInsideSprite(sprite, x, y); });
    bind.Global("IsRectIntersectSprite", [](Sprite& sprite, double min_x2, double min_y2, double max_x2, double max_y2) {
        return IsRectIntersectSprite(sprite, min_x2, min_y2, max_x2, max_y2);
    });
    bind.Global("OnWindowResize", [&app] { app.screen_switch().OnWindowResize(); });
    // The names are turned into resource groups before anything is unloaded. A value that is not a
    // table gives an empty list, and the call is still made with it.
    bind.Global("UnloadUnnededResources", [&app](Value names) {
        std::vector<ResourceGroupEntry> groups;
        if (names.IsTable())
            for (const Value& name : names.AsTable()->array) groups.push_back(LoadResourceGroup(name.AsText()));
        app.screen_switch().UnloadUnnededResources(groups);
    });
    bind.Global("AddResolutionSearchPathes", [&shell](std::optional<std::string> prefix) {
        shell.AddResolutionSearchPathes(prefix.value_or(""));
    });
    bind.Global("OnApplicationExit", [&shell] { shell.OnApplicationExit(); });
    bind.Global("OnWindowClose", [&shell] { shell.OnWindowClose(); });
    bind.Global("UpdateGameOptions", [&shell] { shell.UpdateGameOptions(); });
    bind.Global("ReloadScripts", [&shell] { shell.ReloadScripts(); });
    bind.Global("ReloadAll", [&shell] { shell.ReloadAll(); });
    bind.Global("StartProfiler", [&shell] { shell.StartProfiler(); });
    bind.Global("PrintStatCounters", [&shell] { shell.PrintStatCounters(); });
    bind.Global("OnApplicationActivate", [&shell] { shell.hooks().OnApplicationActivate(); });
    bind.Global("OnApplicationDeactivate", [&shell] { shell.hooks().OnApplicationDeactivate(); });
    bind.Global("GetPlatform", [&shell] { return shell.device().GetPlatform(); });
    bind.Global("IsGamePaused", [&shell] { return shell.IsGamePaused(); });
    // Pause, resume and the window events (core/shell/activation.h).
    Activation& activation = app.activation();
    bind.Global("PauseGame", [&activation](std::optional<bool> dont_pause_music) {
        activation.PauseGame(dont_pause_music.value_or(false));
    });
    bind.Global("ResumeGame", [&activation] { activation.ResumeGame(); });
    // A handle that is not a number (the platform's own object) counts as present and not 0.
    bind.Global("OnWindowChangedHandle", [&activation](Value handle) {
        // Three outcomes: nil leaves this empty, a number loses its fraction and is passed on, so
        // 0 stays 0, and another kind of value gives 1.
        std::optional<std::int64_t> number;
        if (handle.IsNumber())
            number = static_cast<std::int64_t>(handle.AsNumber());
        else if (!handle.IsNone())
            number = 1;
        activation.OnWindowChangedHandle(number);
    });
    bind.Global("OnWindowShown", [&activation] { activation.OnWindowShown(); });
    bind.Global("OnWindowHidden", [&activation] { activation.OnWindowHidden(); });
    bind.Set("GAME_DESC", Value(Shell::GAME_DESC));
    bind.Set("SCREEN_WIDTH", Value(Shell::SCREEN_WIDTH));
    bind.Set("SCREEN_HEIGHT", Value(Shell::SCREEN_HEIGHT));
    bind.Set("TOUCH_SIZE", Value(Shell::TOUCH_SIZE));
    // The functions starting with two underscores in this group serve the index function of `game`
    // in kCoreLua. They run on each read of the field, so scripts see the present game after a
    // reload, and nil when there is none.
    bind.Global("__GetGameScripts", [&shell] { return shell.HasGame() ? shell.game().scripts->LuaValue() : Value(); });
    // A new table is made on each read, so two reads of game.main_timer give different tables over
    // one timer. Compare timers by what they do, not with `==`; as a parent, either table works,
    // since TimerOfValue goes by the identifier.
    bind.Global("__GetMainTimer", [e, &shell, &app] {
        return shell.HasGame() ? TimerTable(*e, shell.game().main_timer, app.host().clock()) : Value();
    });

    // Timers.
    bind.Set("DEFAULT_CALL_DELAY", Value(DEFAULT_CALL_DELAY));
    bind.Global("CreateTimer", [e, &app](std::optional<bool> auto_update, std::optional<bool> started, Value parent) {
        // A timer table is resolved back to its C++ timer here. Nil and false both mean no parent;
        // a true value that is not a living timer is an error and does not quietly give a timer
        // without a parent.
        TimerPtr parent_timer = TimerOfValue(parent);
        if (parent.Truthy() && !parent_timer) Fail("CreateTimer: parent_timer is not a timer");
        // Both flags default to false, so a timer made without arguments stands still until Start
        // is called.
        return TimerTable(*e, Timer::Create(app.host().clock(), auto_update.value_or(false), started.value_or(false), parent_timer),
                          app.host().clock());
    });
    bind.Global("StartPeriodicCall", [e, &timers](const std::string& name, double delay, CallbackPtr func, Values args) {
        return TimerActionTable(*e, timers.StartPeriodicCall(name, delay, std::move(func), std::move(args)));
    });
    // As with a timer's own SlowAction, no action gives nil.
    bind.Global("SlowAction", [e, &timers](const std::string& name, std::optional<double> time, CallbackPtr func,
                                           std::optional<double> delay) {
        auto action = timers.SlowAction(name, time, std::move(func), delay);
        return action ? TimerActionTable(*e, action) : Value();
    });
    // The form that finds its timer by name. Scripts normally reach it through the DelayedAction
    // wrapper defined next.
    bind.Global("__DelayedActionByName", [e, &timers](const std::string& name, double delay, CallbackPtr func, Values args) {
        return TimerActionTable(*e, timers.DelayedAction(name, delay, std::move(func), std::move(args)));
    });
    // The first argument of DelayedAction may be a timer table or a timer name, and the typed C++
    // binding takes a text there. This wrapper chooses: a table is asked for its own
    // DelayedAction, called with a dot because its functions already know their timer, and
    // everything else goes to the lookup by name.
    engine.RunString(R"lua(
function DelayedAction(timer, delay, func, ...)
  if type(timer) == "table" then return timer.DelayedAction(delay, func, ...) end
  return __DelayedActionByName(timer, delay, func, ...)
end
)lua", "=core timers");

    // Settings and profiles.
    bind.Global("GetGameProperty", [&config](const std::string& name) { return config.GetGameProperty(name); });
    // The value is stored as text through AnyToString: true becomes "true", 5 becomes "5", and nil
    // becomes the text "nil". SetProfileProperty below treats nil differently.
    bind.Global("SetGameProperty", [&config](const std::string& name, Value value) {
        config.SetGameProperty(name, AnyToString(value));
    });
    bind.Global("GetDefaultGameProperty", [&config](const std::string& name) { return config.GetDefaultGameProperty(name); });
    bind.Global("LoadPlayersProfiles", [&config] { config.LoadPlayersProfiles(); });
    bind.Global("PlayersProfilesCount", [&config] { return config.PlayersProfilesCount(); });
    bind.Global("CurrentProfileIndex", [&config] { return config.CurrentProfileIndex(); });
    bind.Global("SetCurrentProfileIndex", [&config](int index) { config.SetCurrentProfileIndex(index); });
    bind.Global("ProfileName", [&config](int index) { return config.ProfileName(index); });
    bind.Global("AddPlayerProfile", [&config](const std::string& name) { config.AddPlayerProfile(name); });
    bind.Global("DeleteProfile", [&config](int index) { config.DeleteProfile(index); });
    bind.Global("GetProfileProperty", [&config](const std::string& name) { return config.GetProfileProperty(name); });
    bind.Global("GetGlobalProfileProperty", [&config](int index, const std::string& name) {
        return config.GetGlobalProfileProperty(index, name);
    });
    // Nil is passed on as an empty optional instead of the text "nil", so the configuration can
    // tell "no value" from a value. Other kinds are turned into text as in SetGameProperty.
    bind.Global("SetProfileProperty", [&config](const std::string& name, Value value) {
        config.SetProfileProperty(name, value.IsNone() ? std::nullopt : std::optional<std::string>(AnyToString(value)));
    });
    bind.Global("DeleteProfileProperties", [&config](const std::string& prefix) { config.DeleteProfileProperties(prefix); });
    bind.Global("SavePlayersProfiles", [&config] { config.SavePlayersProfiles(); });
    bind.Global("SaveCurrentPlayerProfile", [&config] { config.SaveCurrentPlayerProfile(); });
    bind.Global("BeginProfileUpdate", [&config] { config.BeginProfileUpdate(); });
    bind.Global("EndProfileUpdate", [&config] { config.EndProfileUpdate(); });
    bind.Global("LoadDefaultPlayerState", [&config] { config.LoadDefaultPlayerState(); });
    bind.Global("LoadDefaultGameState", [&config] { config.LoadDefaultGameState(); });
    // Publishes the property keys under their constant names, so scripts and C++ spell a key from
    // one list.
    for (const auto& key : kPropertyKeyConstants) bind.Set(key.constant, Value(key.key));
    ScriptEnvironments& environments = app.environments();
    // Content packs get this function in place of the global of the same name. The check runs
    // first and the rest repeats the global, so a change to the global's behaviour has to be made
    // here too.
    environments.SetPackVersion("GetProfileProperty", [e, &config](const std::string&, const script::Ref&) {
        return LuaFunction(*e, [&config](const std::string& name) {
            RefuseSecretProperty("GetProfileProperty", name);
            return config.GetProfileProperty(name);
        });
    });
    // The index selects the profile but plays no part in the check: a secret name is refused for
    // whichever profile is asked.
    environments.SetPackVersion("GetGlobalProfileProperty", [e, &config](const std::string&, const script::Ref&) {
        return LuaFunction(*e, [&config](int index, const std::string& name) {
            RefuseSecretProperty("GetGlobalProfileProperty", name);
            return config.GetGlobalProfileProperty(index, name);
        });
    });
    // The check stands before the value is converted or stored. The treatment of nil has to stay
    // the same as in the global SetProfileProperty.
    environments.SetPackVersion("SetProfileProperty", [e, &config](const std::string&, const script::Ref&) {
        return LuaFunction(*e, [&config](const std::string& name, Value value) {
            RefuseSecretProperty("SetProfileProperty", name);
            config.SetProfileProperty(name, value.IsNone() ? std::nullopt : std::optional<std::string>(AnyToString(value)));
        });
    });
    {
        // Used as a set: a key is hidden when the table holds true for it. Hidden keys can be
        // neither read nor written by a pack; those in `fixed` below can be read but not written.
        auto hidden = std::make_shared<script::Table>();
        hidden->Set(Value(std::string(ADVERTISING_IDENTIFIER)), Value(true));
        auto fixed = std::make_shared<script::Table>();
        fixed->Set(Value(std::string(PUSH_NOTIFICATIONS_SERVER_URL)), Value(true));
        const Values made = engine.Call(engine.Load(kPackApplicationDataLua, "=pack application data"),
                                        {engine.GetGlobal("ApplicationDataGet"), engine.GetGlobal("ApplicationDataSet"),
                                         Value(hidden), Value(fixed)});
        // The chunk returns the reader first and the writer second. Both hold the original global
        // functions as they were at this moment, so replacing the globals later does not change
        // what packs call, and the two sets stay out of the scripts' reach as locals of the chunk.
        const Value get = made.at(0), set = made.at(1);
        // One function is made in advance and given to each pack, unlike the versions built with
        // LuaFunction, because nothing in it depends on which pack asks.
        environments.SetPackVersion("ApplicationDataGet", [get](const std::string&, const script::Ref&) { return get; });
        environments.SetPackVersion("ApplicationDataSet", [set](const std::string&, const script::Ref&) { return set; });
    }

    // Shared constants.
    bind.Set("BONUS_SCREEN_NAME_SUFFIX", Value(std::string(BONUS_SCREEN_NAME_SUFFIX)));
    bind.Set("DOWNLOADS_VERSION", Value(DOWNLOADS_VERSION));
    bind.Set("APP_DATA_PATH", Value(std::string(APP_DATA_PATH)));
    bind.Set("CACHE_PATH", Value(std::string(CACHE_PATH)));
    bind.Set("DOWNLOADS_PATH", Value(std::string(DOWNLOADS_PATH)));
    // Read once, while binding. Lua keeps this value even if the logging state changes later.
    bind.Set("DEBUG", Value(platform::DebugLogging()));
    bind.Set("NO_COMING_SOON", Value(NO_COMING_SOON));
    bind.Set("GAMES_RESOURCES_INDEX", Value(std::string(GAMES_RESOURCES_INDEX)));
    bind.Set("PROMO_ACTIONS_INDEX", Value(std::string(PROMO_ACTIONS_INDEX)));
    bind.Set("APP_ENGINE_VERSION", Value(APP_ENGINE_VERSION));
    bind.Set("LOBBY_ENGINE_VERSION", Value(LOBBY_ENGINE_VERSION));
    bind.Set("PROTOCOL_ENGINE_VERSION", Value(PROTOCOL_ENGINE_VERSION));
    bind.Set("SLOTS_ENGINE_VERSION", Value(SLOTS_ENGINE_VERSION));
    bind.Set("AMAZON_STORE_NAME", Value(std::string(AMAZON_STORE_NAME)));
    bind.Set("WINDOW_NAME", Value(std::string(WINDOW_NAME)));

    // Helper library: text, numbers, node trees, geometry, bits. The container helpers are Lua.
    engine.RunString(kUtilitiesLua, "=utilities");
    bind.Global("AnyToString", [](Value v) { return AnyToString(v); });
    // Takes the place of Lua's own print. It differs in two ways that scripts can notice: no tabs
    // stand between the arguments, and the written text is returned.
    bind.Global("print", [](Values args) { return Print(args); });
    bind.Global("FunctionCallString", [](const std::string& name, Values args) { return FunctionCallString(name, args); });
    bind.Global("tonumbers", [](Values args) { return ToNumbers(args); });
    // `str` is a plain Value so that nil and numbers are accepted: 1.5 split at "." gives "1" and
    // "5".
    bind.Global("SplitString", [](Value str, const std::string& terminal, std::optional<bool> as_table) -> Values {
        // Nil in gives exactly one nil out, which is not the same to Lua as no results at all, for
        // instance when the call is the last argument of another.
        if (str.IsNone()) return {Value()};
        std::vector<Value> pieces;
        for (auto& piece : SplitString(AnyToString(str), terminal)) pieces.emplace_back(std::move(piece));
        // With the flag the pieces come as one list; without it each is a result of its own. "a,b"
        // split at "," gives {"a", "b"} in the first case and the two values "a", "b" in the
        // second.
        if (as_table.value_or(false)) return {Value::List(std::move(pieces))};
        return pieces;
    });
    bind.Global("StringToVec", [](const std::string& str) { return StringToVec(str); });
    // A nil node becomes a null pointer, which the reader answers with `fallback`, so scripts can
    // chain lookups without testing for nil between them.
    bind.Global("GetNodeChildAttribute", [](std::optional<platform::NodePtr> node, const std::string& child, Value fallback) {
        return GetNodeChildAttributeValue(node.value_or(nullptr), child, fallback);
    });
    bind.Global("GetNodeChildArray", [](std::optional<platform::NodePtr> node, const std::string& child, Value fallback) {
        return GetNodeChildArrayValue(node.value_or(nullptr), child, fallback);
    });
    // Returns a table with the fields x and y, not a vector. An object of 200 by 100 in a zone of
    // 100 by 100 is the wider of the two, so it takes the zone's width and gives x = 100, y = 50.
    bind.Global("GetAspectFitSize", [](double ow, double oh, double zw, double zh) {
        auto size = GetAspectFitSize(ow, oh, zw, zh);
        Value out = Value::NewTable();
        out.Set("x", size.x);
        out.Set("y", size.y);
        return out;
    });
    // The lowest bit comes first in the list: 6, binary 110, gives {0, 1, 1}, and 0 gives an empty
    // list.
    bind.Global("NumberToBitsTable", [](std::int64_t v) {
        std::vector<Value> bits;
        for (int b : NumberToBitsTable(v)) bits.emplace_back(b);
        return Value::List(std::move(bits));
    });
    // The inverse of NumberToBitsTable: {0, 1, 1} gives 0 + 2 + 4 = 6. The array part is read in
    // order, so the position of an entry decides its weight.
    bind.Global("BitsTableToNumber", [](script::TablePtr bits) {
        std::vector<std::int64_t> list;
        for (const auto& b : bits->array) list.push_back(b.AsInteger());
        return BitsTableToNumber(list);
    });
    // Works on 32 bits for the accepted range: 0 gives 4294967295, and -1, which stands for the
    // same 32 set bits, gives 0.
    bind.Global("BitwiseNot", [](std::int64_t v) { return BitwiseNot(v); });
    bind.Global("BitwiseOr", [](std::int64_t a, std::int64_t b) { return BitwiseOr(a, b); });
    // A negative argument takes its 32-bit form first, so -1 and 255 give 255.
    bind.Global("BitwiseAnd", [](std::int64_t a, std::int64_t b) { return BitwiseAnd(a, b); });
    // The sign is not carried along: -8 is read as 4294967288, and shifted by 1 it gives
    // 2147483644, not -4.
    bind.Global("BitwiseShiftRight", [](std::int64_t v, std::int64_t n) { return BitwiseShiftRight(v, n); });

    // The JSON writer.
    Binder json = Binder::NewTable(engine);
    json.Function("encode", [](Value value) { return JsonEncode(value); });
    bind.Set("JsonCoder", script::ReadOnlyView(engine, json.TableValue(), "JsonCoder"));

    // Localization.
    Localization& localization = app.localization();
    // The language stays optional, so an omitted one reaches the localization as "not given" and
    // not as an empty text.
    bind.Global("LoadLocalization", [&localization](std::optional<std::string> language) {
        localization.LoadLocalization(language);
    });
    bind.Global("GetLocalizedString", [&localization](const std::string& key) {
        return localization.GetLocalizedString(key);
    });
    bind.Global("GetCurrentLocale", [&localization] { return localization.GetCurrentLocale(); });
    bind.Global("GetCurrentLocaleIndex", [&localization] { return localization.GetCurrentLocaleIndex(); });
    bind.Global("LoadLocalizationResource", [&localization](const std::string& name, std::optional<bool> full_path) {
        localization.LoadLocalizationResource(name, full_path.value_or(false));
    });
    bind.Global("UnloadLocalizationResource", [&localization](const std::string& name) {
        localization.UnloadLocalizationResource(name);
    });
    bind.Global("LoadPackLocalization", [&localization](const std::string& mount_point) {
        return localization.LoadPackLocalization(mount_point);
    });
    // A pack adds its own mount's texts to the search paths, never another folder's.
    app.environments().SetPackVersion("LoadPackLocalization", [e, &localization](const std::string& pack, const script::Ref&) {
        // `pack` is copied into the function, because the function is kept by the pack's scripts
        // after the maker has returned.
        return LuaFunction(*e, [&localization, pack](const std::string& mount_point) {
            // An exact text comparison: the mount point must be spelled just as the pack's own is.
            // The test comes before the load, so a refused call changes nothing.
            if (mount_point != pack)
                Fail("LoadPackLocalization (%s) - a content pack loads only its own localization", mount_point.c_str());
            return localization.LoadPackLocalization(mount_point);
        });
    });
    bind.Global("OnChangeLocalizationRequest", [&localization](const std::string& locale) {
        localization.OnChangeLocalizationRequest(locale);
    });

    // Screen variables and screen snippets.
    bind.Global("GetVarValue", [e](Value vars, const std::string& name) { return GetVarValue(*e, vars, name); });
    bind.Global("TryGetVar", [e](Value vars, const std::string& name, Value fallback) {
        return TryGetVar(*e, vars, name, fallback);
    });
    // Missing code is compiled as an empty text. An empty snippet comes back as nil and not as a
    // function that does nothing, so callers can test whether there is a handler.
    bind.Global("CreateScreenEventHandler", [e](std::optional<std::string> code) {
        script::Snippet snippet = CreateScreenEventHandler(*e, code.value_or(""), "=CreateScreenEventHandler");
        // The snippet is local and ends here, so the result takes its own reference to the
        // compiled function through Clone.
        return snippet.Empty() ? Value() : Value(std::make_shared<script::Callback>(snippet.function().Clone()));
    });
    // A pack's handler made from text compiles in that pack's environment, never the global table.
    app.environments().SetPackVersion("CreateScreenEventHandler", [e, &app](const std::string& pack, const script::Ref&) {
        return LuaFunction(*e, [e, &app, pack](std::optional<std::string> code) {
            // The scope must be a named local: it has to be in force while the code below is
            // compiled, and a temporary would end before that. It closes when the function
            // returns, also when compiling fails with an error.
            ScriptEnvironments::PackScope scope(app.environments(), pack);
            script::Snippet snippet = CreateScreenEventHandler(*e, code.value_or(""), "=CreateScreenEventHandler");
            return snippet.Empty() ? Value() : Value(std::make_shared<script::Callback>(snippet.function().Clone()));
        });
    });

    // Resources, platform, URLs and paths.
    ResourceHelpers& resources = app.resource_helpers();
    bind.Global("UnloadUnusedResources", [&resources] { resources.UnloadUnusedResources(); });
    bind.Global("PerformUnloadUnusedResources", [&resources] { resources.PerformUnloadUnusedResources(); });
    bind.Global("NeedsDownloadLobby", [&app] { return NeedsDownloadLobby(app.app_data()); });
    bind.Global("NeedsDownloadSlots", [&app] { return NeedsDownloadSlots(app.app_data()); });
    bind.Global("HasUnlimitedInternet", [&app] { return HasUnlimitedInternet(app.host().properties()); });
    bind.Global("GetRequestParam", [](const std::string& request, const std::string& param) {
        return GetRequestParam(request, param);
    });
    bind.Global("GetPercentEscapedUrl", [](const std::string& url) { return GetPercentEscapedUrl(url); });
    bind.Global("UrlToFileName", [](const std::string& url) { return UrlToFileName(url); });
    bind.Global("GetLastPathComponent", [](const std::string& path) { return GetLastPathComponent(path); });
    bind.Global("GetPathExtension", [](const std::string& path) { return GetPathExtension(path); });
    bind.Global("GetPathWithoutExtension", [](const std::string& path) { return GetPathWithoutExtension(path); });

    // Money.
    bind.Global("FormatMoneyString", [](Value value, std::optional<int> limit, std::optional<bool> force,
                                        std::optional<bool> exact) {
        return FormatMoneyString(ToAmount(value), limit, force, exact);
    });
    // Nil gives an empty text here, decided in the binding because the formatter takes an amount
    // and not an optional one.
    bind.Global("FormatWageringString", [](Value value) {
        auto amount = ToAmount(value);
        return amount ? FormatWageringString(*amount) : std::string();
    });

    // --- Screen objects and their control operations -------------------------------------------
    // Records reach Lua by handle: a record of a screen that is gone reads as gone. Sprites,
    // groups and cameras keep their extra fields in a map Lua cannot reach yet, so they have no
    // open-ended fields here. GetSpriteNode is C++ only: scene nodes have no Lua conversion.
    {
        // Binding a type creates the metatable that IsRecordOf compares with and RecordValue
        // needs, so records of a type can reach Lua from this point on. For sprites `z` can be
        // written from scripts, while the active and shown flags are read-only and change through
        // the operations below.
        bind.Type<Sprite>("Sprite")
            .ReadOnly("name", &Sprite::name)
            .ReadOnly("is_active", &Sprite::is_active)
            .ReadOnly("is_shown", &Sprite::is_shown)
            .ReadOnly("start_is_active", &Sprite::start_is_active)
            .ReadOnly("start_is_visible", &Sprite::start_is_visible)
            .ReadOnly("layout", &Sprite::layout)
            .Property("z", &Sprite::z);
        // Extra lets scripts keep fields of their own on the record: a key that is not declared
        // here is held in TextLine::fields. States and state machines below are bound the same
        // way.
        bind.Type<TextLine>("TextLine")
            .ReadOnly("name", &TextLine::name)
            .ReadOnly("is_active", &TextLine::is_active)
            .ReadOnly("start_is_active", &TextLine::start_is_active)
            .ReadOnly("start_is_visible", &TextLine::start_is_visible)
            .Property("z", &TextLine::z)
            .Extra(&TextLine::fields);
        bind.Type<Camera>("Camera")
            .ReadOnly("name", &Camera::name)
            .ReadOnly("is_active", &Camera::is_active)
            .ReadOnly("start_is_active", &Camera::start_is_active);
        // Visibility is read-only on the record; scripts change it with ShowSpriteGroup and
        // HideSpriteGroup.
        bind.Type<SpriteGroup>("SpriteGroup")
            .ReadOnly("name", &SpriteGroup::name)
            .ReadOnly("start_visible", &SpriteGroup::start_visible)
            .ReadOnly("need_visible", &SpriteGroup::need_visible)
            .ReadOnly("visible", &SpriteGroup::visible);
        bind.Type<FsmState>("FsmState").ReadOnly("name", &FsmState::name).Extra(&FsmState::fields);
        bind.Type<Fsm>("Fsm")
            .ReadOnly("name", &Fsm::name)
            .ReadOnly("start_state", &Fsm::start_state)
            .ReadOnly("current_state", [](const Fsm& fsm) -> const FsmState* { return fsm.current_state.get(); })
            .Extra(&Fsm::fields);

        // The screen as scripts see it: one table per screen (keyed weakly by its vars table), so
        // `game.current_screen` and a creator's `screen` are the same value.
        engine.RunString(R"lua(
local screens = setmetatable({}, { __mode = "k" })
function __VelloryScreenTable(name, vars)
  local t = screens[vars]
  if not t then t = { name = name, vars = vars }; screens[vars] = t end
  return t
end
)lua", "=core screens");
        auto screen_value = [e](AnimationScreen& screen) { return DefaultScreenValue(*e, screen); };
        // One services object, owned by the application, is shared by the ScreenControl objects
        // made below. It is completed here, before a screen operation can be called from Lua.
        ScreenServices* services = &app.screen_services();
        // The hooks ask the application each time they are called and hold no copies, so they
        // follow a change of events table or of language.
        services->hooks.events = [&app] { return app.events().LuaValue(); };
        // Set once while binding; the global InitRender below replaces it on demand.
        services->render_state = InitRender();
        services->window = &app.host().window();
        services->hooks.localize = [&app](const std::string& key) { return app.localization().GetLocalizedString(key); };
        // Without a game there is no current screen: every operation then does nothing.
        auto with = [&shell, e, services](auto&& op) {
            using R = decltype(op(std::declval<ScreenControl&>()));
            // The empty result fits the type of the operation: null for a pointer, false for a
            // flag, nothing for void. It also means that the type returned by `op` has to be
            // default-constructible.
            if (!shell.HasGame()) return R();
            // A fresh control is made for each call over the game of that moment, so nothing here
            // holds on to a game that a reload has replaced.
            ScreenControl control(shell.game(), *e, *services);
            return op(control);
        };
        using SpriteArgs = std::vector<SpriteArg>;
        using TextLineArgs = std::vector<TextLineArg>;

        // Both the game and its screen are tested, since a game exists before its first screen
        // does. The value comes from DefaultScreenValue, so repeated reads can give one and the
        // same table.
        bind.Global("__GetCurrentScreen", [&shell, screen_value] {
            if (!shell.HasGame() || !shell.game().current_screen) return Value();
            return screen_value(*shell.game().current_screen);
        });
        bind.Global("InitRender", [services] { services->render_state = InitRender(); });
        bind.Global("GetSprite", [with](SpriteArg sprite, std::optional<bool> ignore_errors) -> Sprite* {
            // A record needs no lookup and is returned as it is, even without a game. Nil takes
            // this path too, having neither name nor record, and comes back as nil.
            if (!sprite.by_name) return sprite.record;
            return with([&](ScreenControl& c) { return c.GetSprite(sprite, ignore_errors.value_or(false)); });
        });
        bind.Global("GetTextLine", [with](TextLineArg line) -> TextLine* {
            // The same shortcut as in GetSprite: a record or nil comes straight back, and a name
            // alone is searched on the screen.
            if (!line.by_name) return line.record;
            return with([&](ScreenControl& c) { return c.GetTextLine(line); });
        });
        // `no_on_activate` is false unless given, here and in ActivateSprite.
        bind.Global("SetSpriteActive", [with](SpriteArg sprite, bool state, std::optional<bool> no_on_activate) {
            with([&](ScreenControl& c) { c.SetSpriteActive(sprite, state, no_on_activate.value_or(false)); });
        });
        bind.Global("ActivateSprite", [with](SpriteArg sprite, std::optional<bool> no_on_activate) {
            with([&](ScreenControl& c) { c.ActivateSprite(sprite, no_on_activate.value_or(false)); });
        });
        bind.Global("DeactivateSprite", [with](SpriteArg sprite) { with([&](ScreenControl& c) { c.DeactivateSprite(sprite); }); });
        // The state stands before the sprites because the list takes up the remaining arguments:
        // SetSpritesActive(true, "a", "b") switches both.
        bind.Global("SetSpritesActive", [with](bool state, SpriteArgs sprites) {
            with([&](ScreenControl& c) { c.SetSpritesActive(state, sprites); });
        });
        bind.Global("ActivateSprites", [with](SpriteArgs sprites) { with([&](ScreenControl& c) { c.ActivateSprites(sprites); }); });
        bind.Global("DeactivateSprites", [with](SpriteArgs sprites) {
            with([&](ScreenControl& c) { c.DeactivateSprites(sprites); });
        });
        bind.Global("IsSpriteActive", [with](SpriteArg sprite) {
            return with([&](ScreenControl& c) { return c.IsSpriteActive(sprite); });
        });
        bind.Global("ShowSprite", [with](SpriteArg sprite) { with([&](ScreenControl& c) { c.ShowSprite(sprite); }); });
        bind.Global("HideSprite", [with](SpriteArg sprite) { with([&](ScreenControl& c) { c.HideSprite(sprite); }); });
        bind.Global("ShowSprites", [with](SpriteArgs sprites) { with([&](ScreenControl& c) { c.ShowSprites(sprites); }); });
        bind.Global("HideSprites", [with](SpriteArgs sprites) { with([&](ScreenControl& c) { c.HideSprites(sprites); }); });
        bind.Global("ShowSpriteGroup", [with](SpriteGroupArg group) {
            with([&](ScreenControl& c) { c.ShowSpriteGroup(group); });
        });
        bind.Global("HideSpriteGroup", [with](SpriteGroupArg group) {
            with([&](ScreenControl& c) { c.HideSpriteGroup(group); });
        });
        // The parent is given by name, while the child may be a name or a record.
        bind.Global("SetSpriteParent", [with](SpriteArg child, const std::string& parent) {
            with([&](ScreenControl& c) { c.SetSpriteParent(child, parent); });
        });
        // `is_world` is false unless given, here and for the angle below.
        bind.Global("SetSpritePosition", [with](SpriteArg sprite, double x, double y, std::optional<bool> is_world) {
            with([&](ScreenControl& c) { c.SetSpritePosition(sprite, x, y, is_world.value_or(false)); });
        });
        bind.Global("SetSpriteAngle", [with](SpriteArg sprite, double angle, std::optional<bool> is_world) {
            with([&](ScreenControl& c) { c.SetSpriteAngle(sprite, angle, is_world.value_or(false)); });
        });
        bind.Global("SetSpriteScaleFactor", [with](SpriteArg sprite, double sx, double sy) {
            with([&](ScreenControl& c) { c.SetSpriteScaleFactor(sprite, sx, sy); });
        });
        // Without a sprite list: the screen's sprites.
        bind.Global("GetSpritesByPosition", [with](double x, double y, std::optional<double> width,
                                                   std::optional<double> height,
                                                   std::optional<script::SpriteSet> sprites) {
            return with([&](ScreenControl& c) {
                // An absent list and an empty one mean different things: left unset, the screen's
                // own sprites are searched, while an empty table gives a present but empty list.
                std::optional<std::vector<Sprite*>> list;
                if (sprites) {
                    list.emplace();
                    // The second argument is the ignore_errors flag, the same that GetSprite
                    // offers to scripts. Names are resolved one by one, so a table may mix names
                    // and records.
                    for (const SpriteArg& sprite : sprites->sprites) list->push_back(c.GetSprite(sprite, true));
                }
                // Without a width and a height the search area is 0 by 0, which is a single point.
                return c.GetSpritesByPosition(x, y, width.value_or(0), height.value_or(0), list);
            });
        });
        bind.Global("ShowTextLine", [with](TextLineArg line) { with([&](ScreenControl& c) { c.ShowTextLine(line); }); });
        bind.Global("HideTextLine", [with](TextLineArg line) { with([&](ScreenControl& c) { c.HideTextLine(line); }); });
        bind.Global("ActivateTextLine", [with](TextLineArg line) {
            with([&](ScreenControl& c) { c.ActivateTextLine(line); });
        });
        bind.Global("DeactivateTextLine", [with](TextLineArg line) {
            with([&](ScreenControl& c) { c.DeactivateTextLine(line); });
        });
        bind.Global("SetTextLineActive", [with](TextLineArg line, bool state) {
            with([&](ScreenControl& c) { c.SetTextLineActive(line, state); });
        });
        bind.Global("SetTextLinesActive", [with](bool state, TextLineArgs lines) {
            with([&](ScreenControl& c) { c.SetTextLinesActive(state, lines); });
        });
        bind.Global("ActivateTextLines", [with](TextLineArgs lines) {
            with([&](ScreenControl& c) { c.ActivateTextLines(lines); });
        });
        bind.Global("DeactivateTextLines", [with](TextLineArgs lines) {
            with([&](ScreenControl& c) { c.DeactivateTextLines(lines); });
        });
        bind.Global("SetCameraState", [with](CameraArg camera, bool state) {
            with([&](ScreenControl& c) { c.SetCameraState(camera, state); });
        });
        // The step between frame numbers is 1 unless given. Needs no screen, so it is bound
        // without `with`.
        bind.Global("GetAnimationNames", [](const std::string& series, std::optional<double> step) {
            return GetAnimationNames(series, step.value_or(1));
        });
        auto prepare = [&app, &shell, e, services, screen_value](const std::string& file,
                                                                 std::optional<std::string> scene) {
            // An error and not a silent return as in `with`: a part that was not loaded would
            // leave the script working with objects that do not exist.
            if (!shell.HasGame()) Fail("PrepareAnimationScreenPart (%s) - no current screen", file.c_str());
            ScreenControl control(shell.game(), *e, *services);
            PrepareAnimationScreenPart(control, app.LoadContext(), file, scene,
                                       [&app] { app.resource_helpers().PerformUnloadUnusedResources(); }, screen_value);
        };
        bind.Global("PrepareAnimationScreenPart", prepare);
        // A pack's part loads from its own mount and the shipped data, and compiles in its environment.
        app.environments().SetPackVersion("PrepareAnimationScreenPart", [e, &app, prepare](const std::string& pack,
                                                                                           const script::Ref&) {
            return LuaFunction(*e, [&app, prepare, pack](const std::string& file, std::optional<std::string> scene) {
                // The path is settled before the environment is entered, and `prepare` is given
                // the confined path in place of the one the script passed.
                const std::string confined = ScriptEnvironments::ConfineToPack(app.host().fs(), pack, file,
                                                                               "PrepareAnimationScreenPart");
                // In force during `prepare`, so that code inside the part is compiled in the
                // pack's environment. It ends with the function, whether the load succeeds or
                // fails.
                ScriptEnvironments::PackScope scope(app.environments(), pack);
                prepare(confined, scene);
            });
        });
    }
    BindScreenRuntime(bind, app);
    BindScreenSurface(bind, app);
}

// The state machines' events, scene-animation playback and the text, colour and variable helpers.
void BindScreenRuntime(Binder& bind, Application& app) {
    using script::ColorTarget;
    using script::KeptTable;
    using script::SpriteList;
    script::Engine* e = &bind.engine();
    bind.Global("__GetGameEvents", [&app] { return app.events().LuaValue(); });
    // With a screen the event goes through its state machines. Without one it is written straight
    // to the events table, so the value is not lost and a later reader of `game.events` finds it.
    bind.Global("SetManualEvent", [&app](const std::string& name, Value value) {
        if (ScreenRuntime* runtime = app.runtime()) runtime->fsm().SetManualEvent(name, value);
        else app.events().Set(name, value);
    });
    // Unlike a manual event this one is dropped when there is no screen; there is no value to keep
    // for later.
    bind.Global("SetAutoEvent", [&app](const std::string& name) {
        if (ScreenRuntime* runtime = app.runtime()) runtime->fsm().SetAutoEvent(name);
    });
    bind.Global("OnAnimationEnd", [&app](const std::string& name) {
        if (ScreenRuntime* runtime = app.runtime()) runtime->fsm().OnAnimationEnd(name);
    });

    bind.Global("PlayAnimation", [&app, e](const std::string& name, std::optional<bool> looping,
                                           std::optional<CallbackPtr> on_finish, std::optional<bool> dont_unbind) {
        ScreenRuntime* runtime = app.runtime();
        // Fails instead of returning nil, because callers use the returned table at once.
        if (!runtime) Fail("PlayAnimation - no current screen");
        PlayingAnimationPtr handle = runtime->animations().PlayAnimation(
            name, looping.value_or(false), on_finish.value_or(nullptr), dont_unbind.value_or(false));
        // An operation table over the handle; it keeps the handle alive, and a handle whose
        // player went with its game does nothing.
        Binder ops = Binder::NewTable(*e);
        // Each operation holds the handle by value. The table can therefore be kept by a script
        // after this call, and the handle lasts as long as one of its functions does.
        ops.Function("Play", [handle] { handle->Play(); });
        ops.Function("Stop", [handle] { handle->Stop(); });
        ops.Function("Pause", [handle] { handle->Pause(); });
        ops.Function("Resume", [handle] { handle->Resume(); });
        ops.Function("Seek", [handle](double time) { handle->Seek(time); });
        ops.Function("GetDuration", [handle] { return handle->GetDuration(); });
        ops.Function("IsPlaying", [handle] { return handle->IsPlaying(); });
        return ops.TableValue();
    });

    auto helpers = [&app](auto&& op) {
        ScreenRuntime* runtime = app.runtime();
        // Stops the operation with an error where `with` in BindCore would do nothing. Code inside
        // `op` can therefore use app.runtime() without testing it again.
        if (!runtime) Fail("No current screen");
        // The services and the TextHelpers object live for this one call. What has to survive
        // between calls is in the application's own timers and registry, which are passed in.
        TextHelperServices services{&app.timers(), &app.app_data(), TextLineFonts{&app.fonts(), {}}};
        TextHelpers text(runtime->control(), services, app.text_helper_registry());
        return op(text);
    };
    bind.Global("ChangeSpriteColorSlowly", [helpers, &app](const std::string& timer, ColorTarget target, script::Vec color,
                                                     double time, std::optional<CallbackPtr> on_change) {
        helpers([&](TextHelpers& text) {
            const platform::Color c = ColorFromVec(color);
            // A text line is handled first and leaves here, since `sprite` means nothing in that
            // case.
            if (target.line) return text.ChangeSpriteColorSlowly(timer, *target.line, c, time, on_change.value_or(nullptr));
            // The name or record is resolved on the screen that `helpers` has just found to exist.
            Sprite* sprite = app.runtime()->control().GetSprite(target.sprite);
            text.ChangeSpriteColorSlowly(timer, *sprite, c, time, on_change.value_or(nullptr));
        });
    });
    // The whole list shares one timer name, one target colour and one duration.
    bind.Global("ChangeSpritesColorSlowly", [helpers](const std::string& timer, SpriteList sprites, script::Vec color,
                                                      double time, std::optional<CallbackPtr> on_change) {
        helpers([&](TextHelpers& text) {
            text.ChangeSpritesColorSlowly(timer, sprites.sprites, ColorFromVec(color), time, on_change.value_or(nullptr));
        });
    });
    bind.Global("SetSpritesColor", [helpers](SpriteList sprites, script::Vec color) {
        helpers([&](TextHelpers& text) { text.SetSpritesColor(sprites.sprites, ColorFromVec(color)); });
    });
    bind.Global("PrintRelativeCoordinates", [helpers](SpriteArg sprite, double x, double y) {
        helpers([&](TextHelpers& text) { text.PrintRelativeCoordinates(sprite, x, y); });
    });
    // The three optional settings at the end may be omitted independently: missing callbacks
    // become null and `prev_change_aware` false, while the duration is passed on as "not given".
    bind.Global("SetNumberInStringSlowly", [helpers](TextLineArg line, double start_val, double end_val,
                                                     std::optional<double> duration, std::optional<CallbackPtr> format,
                                                     std::optional<CallbackPtr> on_finish,
                                                     std::optional<bool> prev_change_aware) {
        helpers([&](TextHelpers& text) {
            text.SetNumberInStringSlowly(line, start_val, end_val, duration, format.value_or(nullptr),
                                         on_finish.value_or(nullptr), prev_change_aware.value_or(false));
        });
    });
    // The node is required, and `vars` is the script's own table, so the variable read from the
    // node appears in it directly.
    bind.Global("LoadVar", [helpers](platform::NodePtr node, KeptTable vars) {
        helpers([&](TextHelpers& text) { text.LoadVar(*node, vars.value); });
    });
    bind.Global("LoadVars", [helpers](platform::NodePtr node, KeptTable vars) {
        helpers([&](TextHelpers& text) { text.LoadVars(*node, vars.value); });
    });
    // A pack's vars: the Expression of a node compiles in the pack's environment.
    app.environments().SetPackVersion("LoadVar", [e, &app, helpers](const std::string& pack, const script::Ref&) {
        return LuaFunction(*e, [&app, helpers, pack](platform::NodePtr node, KeptTable vars) {
            // An Expression is compiled while the node is being read, so the scope has to be open
            // around the whole LoadVar call.
            ScriptEnvironments::PackScope scope(app.environments(), pack);
            helpers([&](TextHelpers& text) { text.LoadVar(*node, vars.value); });
        });
    });
    app.environments().SetPackVersion("LoadVars", [e, &app, helpers](const std::string& pack, const script::Ref&) {
        return LuaFunction(*e, [&app, helpers, pack](platform::NodePtr node, KeptTable vars) {
            // As for LoadVar, with one scope covering the whole set of nodes.
            ScriptEnvironments::PackScope scope(app.environments(), pack);
            helpers([&](TextHelpers& text) { text.LoadVars(*node, vars.value); });
        });
    });
    bind.Global("ChangeVarBySine", [helpers](const std::string& timer, const std::string& var, double time,
                                             double min_value, double max_value) {
        helpers([&](TextHelpers& text) { text.ChangeVarBySine(timer, var, time, min_value, max_value); });
    });
    bind.Global("ShowPendingAchievementsCompleteWindows", [helpers] {
        return helpers([&](TextHelpers& text) { return text.ShowPendingAchievementsCompleteWindows(); });
    });
    // Works on text alone, so it does not go through `helpers` and can be called without a screen.
    bind.Global("ProcessStringWithReplacements", [](const std::string& str, Value replacements) {
        return ProcessStringWithReplacements(str, ReplacementsFromValue(replacements));
    });
    bind.Global("SetTextLineTextWithReplacements", [helpers, &app](TextLineArg line, const std::string& str, Value replacements,
                                                             std::optional<script::Vec> color_factor) {
        helpers([&](TextHelpers& text) {
            TextLine* record = app.runtime()->control().GetTextLine(line);
            // A missing text line, or one that has no scene node, is passed over without an error,
            // as there is nothing to write the text into.
            if (!record || !record->node) return;
            // Stays empty without a colour argument, so "no factor" is told apart from a given
            // colour.
            std::optional<platform::Color> factor;
            if (color_factor) factor = ColorFromVec(*color_factor);
            SetTextLineTextWithReplacements(*record->node, str, ReplacementsFromValue(replacements), factor);
        });
    });
}

}  // namespace vellory

namespace vellory::script {

// A sprite or a text-line record, for the operations that take either.
struct ModelArg {
    // One of the two is set, as in ColorTarget, and the users test `line` first. Both borrow
    // records owned by the screen.
    Sprite* sprite = nullptr;
    TextLine* line = nullptr;
};

template <>
struct Convert<ModelArg> {
    // Accepts records and no names, unlike ColorTarget. What is not a text line is converted as a
    // sprite, so the error for a wrong argument speaks of a sprite.
    static ModelArg Get(lua_State* L, int i) {
        ModelArg model;
        if (IsRecordOf<TextLine>(L, i)) {
            model.line = &Convert<TextLine>::Get(L, i);
            return model;
        }
        model.sprite = &Convert<Sprite>::Get(L, i);
        return model;
    }
};

// The camera the fit works on: a camera record of the screen, or a camera's scene node.
struct CameraNodeArg {
    // A borrowed pointer for the length of the call; the record or the scene keeps the node alive.
    platform::Camera* node = nullptr;
};

template <>
struct Convert<CameraNodeArg> {
    static CameraNodeArg Get(lua_State* L, int i) {
        // A camera record leads to its node directly. Other values have to be scene-node records,
        // and the conversion below reports those that are not.
        if (IsRecordOf<Camera>(L, i)) return CameraNodeArg{Convert<Camera>::Get(L, i).node.get()};
        SceneNodeRecord& record = Convert<SceneNodeRecord>::Get(L, i);
        // The static_cast after this has no check of its own, so the kind must be tested before
        // it. The node's name goes into the message to help find the wrong argument.
        if (record.node->Kind() != platform::NodeKind::Camera)
            Fail("SceneNode '%s' is not a camera", record.node->Name().c_str());
        return CameraNodeArg{static_cast<platform::Camera*>(record.node.get())};
    }
};

}  // namespace vellory::script

namespace vellory {
namespace {

// The fourth slot is filled with 0 and the size tells Lua that three components count; the form
// for two-component vectors below does the same with two zeros.
script::Vec ToVec(const platform::Vec3& p) { return script::Vec{{p.x, p.y, p.z, 0}, 3}; }
script::Vec ToVec(const platform::Vec2& p) { return script::Vec{{p.x, p.y, 0, 0}, 2}; }

// Keeps the order of the list. The entries are read as texts, with no conversion from other kinds.
std::vector<std::string> PathList(const script::TablePtr& list) {
    std::vector<std::string> paths;
    for (const Value& path : list->array) paths.push_back(path.AsText());
    return paths;
}

platform::TextLine& TextNodeOf(SceneNodeRecord& record) {
    // Guards the cast below. The `text` property of SceneNode and CopyTextLine both rely on this,
    // so reading or setting `text` on another kind of node is an error that names the node.
    if (record.node->Kind() != platform::NodeKind::TextLine)
        Fail("SceneNode '%s' is not a text line", record.node->Name().c_str());
    return static_cast<platform::TextLine&>(*record.node);
}

// The arguments a touch handler function gets: viewport (none here), notification, context.
platform::InputHandler FunctionInputHandler(script::CallbackPtr func) {
    // The function is moved into the handler, which keeps it alive for as long as the zone holds
    // the handler.
    return [func = std::move(func)](const platform::ViewportPtr&, platform::InputNotification notification,
                                    const platform::TouchContext& touch) {
        // Built anew for each notification, so a script may keep or change the table without
        // affecting the next touch.
        Value context = Value::NewTable();
        context.Set("touch", touch.touch);
        context.Set("x", touch.x);
        context.Set("y", touch.y);
        func->Call({Value(), Value(std::string(platform::InputNotificationName(notification))), context});
    };
}

}  // namespace

// Scene nodes in Lua, and the operations that hand them out or take them, the sprite and text-line
// evaluation steps, scissors, input zones, the camera fit, synchronous resource loads, text lines
// made in code and the shell's frame-rate line.
void BindScreenSurface(Binder& bind, Application& app) {
    script::Engine* e = &bind.engine();
    Shell& shell = app.shell();

    // The properties go straight through to the node, and nothing is stored in the record, so
    // scripts and C++ see each other's changes at once. Setting `position` with two components
    // also sets the third to 0: (10, 20) gives (10, 20, 0), and an earlier third component is not
    // kept.
    bind.Type<SceneNodeRecord>("SceneNode")
        .ReadOnly("name", [](const SceneNodeRecord& r) { return r.node->Name(); })
        .Property("visible", [](const SceneNodeRecord& r) { return r.node->Visible(); },
                  [](SceneNodeRecord& r, bool on) { r.node->SetVisible(on); })
        .Property("alpha", [](const SceneNodeRecord& r) { return r.node->Alpha(); },
                  [](SceneNodeRecord& r, double a) { r.node->SetAlpha(a); })
        .Property("angle", [](const SceneNodeRecord& r) { return r.node->Angle(); },
                  [](SceneNodeRecord& r, double a) { r.node->SetAngle(a); })
        .Property("position", [](const SceneNodeRecord& r) { return ToVec(r.node->Position()); },
                  [](SceneNodeRecord& r, script::Vec p) { r.node->SetPosition({p.v[0], p.v[1], p.size > 2 ? p.v[2] : 0}); })
        .Property("scale", [](const SceneNodeRecord& r) { return ToVec(r.node->Scale()); },
                  [](SceneNodeRecord& r, script::Vec s) { r.node->SetScale({s.v[0], s.v[1]}); })
        .ReadOnly("world_position", [](const SceneNodeRecord& r) { return ToVec(r.node->WorldPosition()); })
        .ReadOnly("is_attached", [](const SceneNodeRecord& r) { return r.node->IsAttached(); })
        .Property("text", [](SceneNodeRecord& r) { return TextNodeOf(r).Text(); },
                  [](SceneNodeRecord& r, const std::string& text) { TextNodeOf(r).SetText(text); });

    // A node's Lua value: its record on the current screen, which takes it down with it.
    auto node_value = [e, &shell](const platform::SceneNodePtr& node) -> Value {
        // Tested before the screen, so a lookup that found no node gives nil and not an error
        // about the screen.
        if (!node) return Value();
        // The record lives in the current screen's script_objects, so without a screen there is
        // nowhere to keep it.
        if (!shell.HasGame() || !shell.game().current_screen) Fail("SceneNode '%s' - no current screen", node->Name().c_str());
        return RecordValue(*e, *shell.game().current_screen->script_objects.Record(*e, node));
    };
    auto runtime = [&app](const char* operation) -> ScreenRuntime& {
        ScreenRuntime* current = app.runtime();
        // Checks the runtime and its screen together. The callers below dereference current_screen
        // without a test and depend on this. `operation` is the Lua name that appears in the
        // message.
        if (!current || !current->game().current_screen) Fail("%s - no current screen", operation);
        return *current;
    };

    bind.Global("GetSpriteNode", [runtime, node_value](SpriteArg sprite) {
        return node_value(runtime("GetSpriteNode").control().GetSpriteNode(sprite));
    });
    bind.Global("SetSpriteVariablesByItsNode", [runtime](SpriteArg sprite) {
        runtime("SetSpriteVariablesByItsNode").control().SetSpriteVariablesByItsNode(sprite);
    });
    bind.Global("SetSpriteWay", [runtime](SpriteArg sprite, const std::string& way) {
        runtime("SetSpriteWay").eval().SetSpriteWay(sprite, way);
    });
    // The variables are the current screen's: the only ones a sprite's tracks read.
    bind.Global("EvalSpriteState", [runtime](Sprite& sprite, Value, double time, std::optional<bool> do_events) {
        ScreenRuntime& current = runtime("EvalSpriteState");
        current.eval().EvalSpriteState(sprite, &current.game().current_screen->vars, time, do_events.value_or(false));
    });
    // Here the time comes before the variables, the other way round than in EvalSpriteState. The
    // variables argument is ignored here too.
    bind.Global("EvalTextLineState", [runtime](TextLine& line, double time, Value) {
        ScreenRuntime& current = runtime("EvalTextLineState");
        current.eval().EvalTextLineState(line, time, &current.game().current_screen->vars);
    });

    // Scissors.
    bind.Global("CreateScissor", [node_value](double left, double top, double width, double height) {
        return node_value(CreateScissor(left, top, width, height));
    });
    // A record of a text line or of a sprite, told apart by ModelArg; names are not accepted.
    bind.Global("BindOrUpdateScissor", [](script::ModelArg model, double left, double top, double width, double height) {
        if (model.line) BindOrUpdateScissor(*model.line, left, top, width, height);
        else BindOrUpdateScissor(*model.sprite, left, top, width, height);
    });

    // Input zones. A text handler is a sprite snippet; compiled here, it takes the environment
    // of the pack whose script asked (the pack versions below).
    auto attach_sprite = [e, &app, runtime](SpriteArg sprite_arg, const std::string& notification, Value handler,
                                            std::optional<script::Vec> scale) {
        Sprite* found = runtime("AttachInputZone").control().GetSprite(sprite_arg);
        if (!found) Fail("AttachInputZone (nil) - sprite not found");
        Sprite& sprite = *found;
        // Stays empty when the handler is nil, and the zone is then attached with an empty
        // handler.
        platform::InputHandler bound;
        if (handler.IsFunction()) {
            bound = FunctionInputHandler(handler.AsFunction());
        } else if (handler.IsText()) {
            // The text is compiled once, now, and the result is shared with the handler, so a
            // touch runs ready code. Errors in the text appear while attaching and not at the
            // first touch.
            auto snippet = std::make_shared<const script::Snippet>(
                GetSpriteEventHandler(*e, handler.AsText(), "viewport, touch, x, y", "=AttachInputZone"));
            // The argument gives a bare reference, but a weak pointer needs the shared owner, so
            // the owner is looked for in the screen's list by address. If it is not there, `live`
            // stays null.
            SpritePtr live;
            if (app.shell().HasGame() && app.shell().game().current_screen)
                for (const SpritePtr& s : app.shell().game().current_screen->sprite_list)
                    if (s.get() == &sprite) live = s;
            // Weak, so that the input handler does not keep a sprite alive after its screen has
            // dropped it.
            std::weak_ptr<Sprite> weak = live;
            bound = SnippetInputHandler(snippet, [e, &app, weak](const platform::ViewportPtr&) {
                SpritePtr record = weak.lock();
                // A sprite that has gone gives no arguments at all. Otherwise the handler gets the
                // sprite's record, the events table as it is at the touch, and a none value in
                // third place.
                if (!record) return Values{};
                return Values{ScreenRecordValue(*e, *record), app.events().LuaValue(), Value()};
            });
        } else if (!handler.IsNone()) {
            Fail("AttachInputZone (%s) - handler must be a function or a text", sprite.name.c_str());
        }
        std::optional<platform::Vec2> zone_scale;
        // The zone scale has two axes, so further components of the vector are not used.
        if (scale) zone_scale = platform::Vec2{scale->v[0], scale->v[1]};
        AttachInputZone(app.input_zones(), sprite, InputNotificationFromName(notification), std::move(bound), zone_scale);
    };
    bind.Global("AttachInputZone", attach_sprite);
    app.environments().SetPackVersion("AttachInputZone", [e, &app, attach_sprite](const std::string& pack, const script::Ref&) {
        return LuaFunction(*e, [&app, attach_sprite, pack](SpriteArg sprite, const std::string& notification, Value handler,
                                                           std::optional<script::Vec> scale) {
            // A handler given as text is compiled inside attach_sprite, so the scope has to be
            // open around the whole call.
            ScriptEnvironments::PackScope scope(app.environments(), pack);
            attach_sprite(sprite, notification, handler, scale);
        });
    });
    bind.Global("AttachInputZoneToNode", [e, runtime, &app](SceneNodeRecord& node, const std::string& notification,
                                                            Value handler, std::optional<script::Vec> scale) -> Value {
        // An empty text means "no handler" and gives nil without attaching anything. It is tested
        // before the next check, which would otherwise refuse it, as it does a text with content.
        if (handler.IsText() && handler.AsText().empty()) return Value();
        if (!handler.IsFunction()) Fail("AttachInputZoneToNode (%s) - handler must be a function", node.node->Name().c_str());
        std::optional<platform::Vec2> zone_scale;
        if (scale) zone_scale = platform::Vec2{scale->v[0], scale->v[1]};
        // The entry is registered with the current screen's own input zones, which ties it to that
        // screen even though it was made from a script.
        ScreenInputZones& zones = runtime("AttachInputZoneToNode").game().current_screen->script_objects.input;
        InputHandlerEntryPtr entry = AttachInputZoneToNode(app.input_zones(), zones, node.node,
                                                           InputNotificationFromName(notification),
                                                           FunctionInputHandler(handler.AsFunction()), zone_scale);
        if (!entry) return Value();
        // The entry as a small operation table: the caller may disconnect it before the screen goes.
        Binder ops = Binder::NewTable(*e);
        // A weak pointer, so that a script which keeps the table does not hold the entry once the
        // screen has let it go.
        std::weak_ptr<InputHandlerEntry> weak = entry;
        // Calling it after the entry is gone does nothing.
        ops.Function("Disconnect", [weak] {
            if (auto live = weak.lock()) live->connection.Disconnect();
        });
        return ops.TableValue();
    });

    // Sprite snippets and sprites built from elements compile in the asking pack's environment.
    auto sprite_handler = [e](std::optional<std::string> code, std::optional<std::string> params) -> Value {
        // Missing code and missing parameters are both taken as empty texts. As with
        // CreateScreenEventHandler, an empty snippet comes back as nil.
        script::Snippet snippet = GetSpriteEventHandler(*e, code.value_or(""), params.value_or(""), "=GetSpriteEventHandler");
        return snippet.Empty() ? Value() : Value(std::make_shared<script::Callback>(snippet.function().Clone()));
    };
    bind.Global("GetSpriteEventHandler", sprite_handler);
    app.environments().SetPackVersion("GetSpriteEventHandler", [e, &app, sprite_handler](const std::string& pack,
                                                                                       const script::Ref&) {
        return LuaFunction(*e, [&app, sprite_handler, pack](std::optional<std::string> code, std::optional<std::string> params) {
            // Stays open while sprite_handler compiles the text, and closes before the finished
            // function is ever called.
            ScriptEnvironments::PackScope scope(app.environments(), pack);
            return sprite_handler(code, params);
        });
    });
    // Without a record the sprite joins the current screen (Lua never owns a record), as a
    // description's element would.
    auto load_sprite = [&app, runtime](platform::NodePtr element, std::optional<double> default_z,
                                       std::optional<Sprite*> sprite, Value) -> Sprite* {
        AnimationScreen& screen = *runtime("LoadSprite").game().current_screen;
        const ScreenLoadContext context = app.LoadContext();
        PartLoad load{context, screen, nullptr, "LoadSprite"};
        // The script passes a bare pointer, and the shared owner is found by comparing addresses
        // in the screen's list. A sprite that is not in the list is refused, since loading into it
        // would change an object of another screen.
        SpritePtr known;
        if (sprite && *sprite)
            for (const SpritePtr& s : screen.sprite_list)
                if (s.get() == *sprite) known = s;
        if (sprite && *sprite && !known) Fail("LoadSprite - the sprite is not on the current screen");
        // The depth is the given one, else that of the sprite being reloaded, else the next one
        // from the screen. The fallback is worked out before value_or chooses, so a new sprite
        // takes a depth from the screen even when `default_z` is given.
        SpritePtr loaded = LoadSprite(load, element, default_z.value_or(known ? known->z : screen.TakeDepth()), known);
        // A sprite that was known is already in both collections, and adding it again would list
        // it twice. A new one must go into both: by name for lookups and into the list that is
        // searched above.
        if (!known) {
            screen.sprites.Add(loaded->name, loaded);
            screen.sprite_list.push_back(loaded);
        }
        // A bare pointer is enough, since the screen now holds the sprite; Lua gets a handle to
        // it.
        return loaded.get();
    };
    bind.Global("LoadSprite", load_sprite);
    app.environments().SetPackVersion("LoadSprite", [e, &app, load_sprite](const std::string& pack, const script::Ref&) {
        return LuaFunction(*e, [&app, load_sprite, pack](platform::NodePtr element, std::optional<double> default_z,
                                                         std::optional<Sprite*> sprite, Value screen) {
            // Snippets inside the element are compiled during load_sprite, so the scope covers
            // that call. The screen argument is passed along for its position alone.
            ScriptEnvironments::PackScope scope(app.environments(), pack);
            return load_sprite(std::move(element), default_z, sprite, screen);
        });
    });

    // The camera fit, between the bars the pack scripts draw.
    bind.Global("UpdateGameCameraSize",
                [&app](int window_width, int window_height, double min_camera_width, double min_camera_height,
                       double min_camera_center_x, double min_camera_center_y, double min_ar,
                       std::optional<double> max_camera_width, std::optional<double> max_camera_height,
                       std::optional<double> max_camera_center_x, std::optional<double> max_camera_center_y,
                       std::optional<double> max_ar, script::CameraNodeArg camera, std::optional<int> reference_width,
                       std::optional<int> reference_height, std::optional<bool> min_zone_touch_inside,
                       std::optional<bool> constant_height) {
                    app.camera_fit().UpdateGameCameraSize(
                        window_width, window_height, min_camera_width, min_camera_height, min_camera_center_x,
                        min_camera_center_y, min_ar, max_camera_width, max_camera_height, max_camera_center_x,
                        max_camera_center_y, max_ar, *camera.node, reference_width,
                        reference_height, min_zone_touch_inside.value_or(false), constant_height.value_or(false));
                });

    // Synchronous loads: a binding keeps its group loaded for as long as Lua holds it.
    ResourceHelpers& resources = app.resource_helpers();
    // The closure owns the binding, so the group's lifetime follows the returned table: a script
    // that drops the table lets Lua's collector release the binding. Without a binding, IsLoaded
    // answers false.
    auto binding_value = [e](platform::ResourceBindingPtr binding) {
        Binder ops = Binder::NewTable(*e);
        ops.Function("IsLoaded", [binding] { return binding && binding->State() == platform::LoadState::Loaded; });
        return ops.TableValue();
    };
    bind.Global("LoadResource", [&resources, binding_value](const std::string& path) {
        return binding_value(resources.LoadResource(path));
    });
    bind.Global("LoadResources", [&resources, binding_value](script::TablePtr list) {
        return binding_value(resources.LoadResources(PathList(list)));
    });
    // A pack loads from its own mount and the shipped data only.
    app.environments().SetPackVersion("LoadResource", [e, &app, &resources, binding_value](const std::string& pack,
                                                                                        const script::Ref&) {
        return LuaFunction(*e, [&app, &resources, binding_value, pack](const std::string& path) {
            // The confined path is what gets loaded; the text from the script is used for nothing
            // else.
            return binding_value(resources.LoadResource(
                ScriptEnvironments::ConfineToPack(app.host().fs(), pack, path, "LoadResource")));
        });
    });
    app.environments().SetPackVersion("LoadResources", [e, &app, &resources, binding_value](const std::string& pack,
                                                                                         const script::Ref&) {
        return LuaFunction(*e, [&app, &resources, binding_value, pack](script::TablePtr list) {
            // Works on a copy of the names, so the script's own list keeps its texts. The paths
            // are confined one by one before the first load starts.
            std::vector<std::string> paths = PathList(list);
            for (std::string& path : paths)
                path = ScriptEnvironments::ConfineToPack(app.host().fs(), pack, path, "LoadResources");
            return binding_value(resources.LoadResources(paths));
        });
    });

    // Text lines made in code, and the shell's frame-rate line.
    auto text_helpers = [&app, runtime](const char* operation, auto&& op) {
        // Passing the operation's name lets the missing-screen error say which call it was.
        // Otherwise this does what `helpers` does in BindScreenRuntime, with objects that last for
        // the one call.
        ScreenRuntime& current = runtime(operation);
        TextHelperServices services{&app.timers(), &app.app_data(), TextLineFonts{&app.fonts(), {}}};
        TextHelpers text(current.control(), services, app.text_helper_registry());
        return op(text);
    };
    bind.Set("DEFAULT_SET_NUMBER_DURATION", Value(DEFAULT_SET_NUMBER_DURATION));
    // Size and position may both be omitted. The new node comes back as a record kept by the
    // current screen.
    bind.Global("CreateTextLine", [text_helpers, node_value](std::optional<script::Vec> size, std::optional<script::Vec> position) {
        return node_value(text_helpers("CreateTextLine", [&](TextHelpers& text) { return text.CreateTextLine(size, position); }));
    });
    bind.Global("CopyTextLine", [text_helpers, node_value](SceneNodeRecord& source) {
        // Refuses a node that is not a text line before the helpers are set up.
        const platform::TextLine& line = TextNodeOf(source);
        return node_value(text_helpers("CopyTextLine", [&](TextHelpers& text) { return text.CopyTextLine(line); }));
    });

    // Localization constants.
    {
        // The list is built from the C++ names and published as a read-only view, since scripts
        // share it and one of them could otherwise change it for the rest.
        std::vector<Value> locales;
        for (const char* locale : Localization::AVAILABLE_LOCALIZATIONS) locales.emplace_back(std::string(locale));
        bind.Set("AVAILABLE_LOCALIZATIONS", script::ReadOnlyView(*e, Value::List(std::move(locales)), "AVAILABLE_LOCALIZATIONS"));
        bind.Set("LOCALIZATION_PATH_FORMAT", Value(std::string(Localization::LOCALIZATION_PATH_FORMAT)));
    }

    // The shell's game object and its frame-rate meter. LoadGame builds the game anew (what a
    // reload does); LoadGameScreens reads "game.xml" into the current one again.
    bind.Global("LoadGame", [&shell] { shell.ReloadScripts(); });
    // Without a game there is nothing to read the screens into, so the call does nothing.
    bind.Global("LoadGameScreens", [&shell] {
        if (shell.HasGame()) shell.LoadGameScreens(shell.game());
    });
    // GAME_FPS and PROFILER_ENABLED are read once, at binding time, and do not follow later
    // changes in the shell. The running rate reaches scripts through FPS_LINE instead.
    bind.Set("GAME_FPS", Value(shell.GameFps()));
    bind.Set("PROFILER_ENABLED", Value(shell.ProfilerEnabled()));
    // FPS_LINE is a text line a script sets; the shell writes each measured rate into it.
    auto write_fps = std::make_shared<script::FunctionRef>(e->Load(
        "local fps = ...; local line = rawget(_G, 'FPS_LINE'); if line ~= nil then line.text = fps end", "=FPS_LINE"));
    // The function was compiled once above and is called for each new rate. It reads FPS_LINE with
    // rawget, so a missing global is simply nil and no `__index` on the global table runs; in that
    // case nothing is written.
    shell.SetFpsLine([e, write_fps](const std::string& fps) {
        // FPS_LINE can hold a value that has no writable `text`, and assigning to it raises a
        // script error. It is logged here and goes no further, so a wrong FPS_LINE does not
        // interrupt the shell's update.
        try {
            e->Call(*write_fps, {Value(fps)});
        } catch (const script::ScriptError& error) {
            Log("FPS_LINE: ", error.what());
        }
    });
}

}  // namespace vellory
