// script/engine.cpp: the interpreter and the pcall path (script/engine.h).
#include "script/engine.h"

#include "script/callback.h"

#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>

#include <lua.hpp>

#include "platform/log.h"
#include "script/convert.h"
#include "script/handle.h"
#include "script/convert_internal.h"

namespace vellory::script {
namespace {

// Past the limit the allocator fails and Lua raises "not enough memory", which the C++ build of
// Lua throws through C++ frames. Shrinking never fails: Lua relies on it.
void* Allocate(void* ud, void* ptr, size_t old_size, size_t new_size) {
    auto& memory = *static_cast<Engine::Memory*>(ud);
    const size_t old = ptr ? old_size : 0;
    if (new_size == 0) {
        if (ptr) memory.blocks.Release(ptr, old);
        memory.used -= old;
        return nullptr;
    }
    if (new_size > old && memory.limit != 0 && memory.used - old + new_size > memory.limit) return nullptr;
    void* result = memory.blocks.Resize(ptr, old, new_size);
    if (!result) return nullptr;
    memory.used = memory.used - old + new_size;
    return result;
}

// Instructions between two looks at the budget.
constexpr int kHookStep = 1000;

void Hook(lua_State* L, lua_Debug*) {
    if (const char* reason = Engine::From(L).HookCheck(L)) luaL_error(L, "%s", reason);
}

// Lua runs finalizers with hooks off, and message handlers too when the hook raised the error:
// such a function would escape the budget. So setmetatable takes __gc out of the metatable (a
// later write there marks nothing) and gives the object one sentinel, whose finalizer runs the
// __gc of the object's metatable then in a thread of its own, where the hook counts; xpcall skips
// its handler once a call must stop.
constexpr const char* kHookedWrappers = R"lua(
local stopping, sentinel = ...
local setmetatable, getmetatable, rawget, rawset, xpcall, create, resume, error, type = setmetatable,
    debug.getmetatable, rawget, rawset, xpcall, coroutine.create, coroutine.resume, error, type
local finalizers = setmetatable({}, { __mode = "k" })   -- metatable -> its __gc
local sentinels = setmetatable({}, { __mode = "k" })    -- object -> its sentinel, while the object lives
local function set(t, mt)
    local finalized = false
    if type(mt) == "table" then
        local gc = rawget(mt, "__gc")
        if gc ~= nil then
            finalizers[mt] = gc
            rawset(mt, "__gc", nil)
        end
        finalized = finalizers[mt] ~= nil
    end
    local result = setmetatable(t, mt)
    if finalized and sentinels[t] == nil then
        sentinels[t] = sentinel(function()
            local gc = finalizers[getmetatable(t)]
            if gc == nil then return end
            local ok, message = resume(create(function() return gc(t) end))
            if not ok then error(message, 0) end
        end)
    end
    return result
end
local function protected(f, handler, ...)
    if handler ~= nil then
        local h = handler
        handler = function(e)
            if stopping() then return e end
            return h(e)
        end
    end
    return xpcall(f, handler, ...)
end
return set, protected
)lua";

int StoppingFunction(lua_State* L) {
    lua_pushboolean(L, Engine::From(L).Stopping());
    return 1;
}

constexpr const char* kSentinelMetatable = "vellory.sentinel";

// A userdata that calls its function when it is collected.
int NewSentinel(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_newuserdatauv(L, 0, 1);
    lua_pushvalue(L, 1);
    lua_setiuservalue(L, -2, 1);
    luaL_setmetatable(L, kSentinelMetatable);
    return 1;
}

int SentinelGc(lua_State* L) {
    if (!luaL_testudata(L, 1, kSentinelMetatable) || lua_getiuservalue(L, 1, 1) != LUA_TFUNCTION) return 0;
    lua_pushnil(L);
    lua_setiuservalue(L, 1, 1);   // once
    lua_call(L, 0, 0);
    return 0;
}

// Headroom outside calls into Lua: finalizers that run there stay bounded, and the small pushes of
// C++ code (which no protected call covers) do not fail first.
std::size_t OutsideLimit(const EngineLimits& limits) {
    return limits.memory_bytes == 0 ? 0 : limits.memory_bytes + limits.memory_bytes / 4;
}

int Panic(lua_State* L) {
    const char* message = lua_tostring(L, -1);
    std::fprintf(stderr, "Lua error outside a protected call: %s\n", message ? message : "?");
    std::abort();
}

// Turns the error object into {message, traceback}. It runs inside Lua, so nothing here owns
// C++ objects. Non-string error objects go through __tostring, as the stand-alone interpreter does.
int MessageHandler(lua_State* L) {
    if (lua_type(L, 1) != LUA_TSTRING && lua_type(L, 1) != LUA_TNUMBER) {
        if (!(luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING))
            lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
        lua_replace(L, 1);
    }
    lua_settop(L, 1);
    lua_createtable(L, 2, 0);
    lua_pushvalue(L, 1);
    lua_rawseti(L, -2, 1);
    luaL_traceback(L, L, nullptr, 1);
    lua_rawseti(L, -2, 2);
    return 1;
}

// Field access with metamethods, run under lua_pcall so that an __index error is a ScriptError.
int GetTableFunction(lua_State* L) {
    lua_gettable(L, 1);
    return 1;
}
int SetTableFunction(lua_State* L) {
    lua_settable(L, 1);
    return 0;
}

void Warn(void* ud, const char* message, int to_continue) {
    auto* buffer = static_cast<std::string*>(ud);
    if (buffer->empty() && !to_continue && message[0] == '@') return;   // control messages
    buffer->append(message);
    if (to_continue) return;
    Log("Lua warning: ", *buffer);
    buffer->clear();
}

bool Callable(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TFUNCTION) return true;
    if (luaL_getmetafield(L, index, "__call") == LUA_TNIL) return false;
    lua_pop(L, 1);
    return true;
}

// Restores the stack top when a C++ frame leaves, by return or by exception.
class TopRestorer {
public:
    explicit TopRestorer(lua_State* L) : L_(L), top_(lua_gettop(L)) {}
    ~TopRestorer() { lua_settop(L_, top_); }
    int top() const { return top_; }

private:
    lua_State* L_;
    int top_;
};

void CheckStack(lua_State* L, std::size_t extra) {
    if (extra > 1000000 || !lua_checkstack(L, static_cast<int>(extra))) Fail("Lua stack overflow");
}

// The matchers of the string library work in C, outside the instruction budget, and backtrack:
// a pattern with k repetitions can take about (n+1)^k steps over n characters. Each call is
// refused up front when that estimate passes the bound. The estimate is pessimistic (k repetitions
// over n characters split them in about n^k/k! ways), so the bound is a few milliseconds at most.
constexpr double kMaxMatchSteps = 2e7;
enum MatchKind { kFind, kMatch, kGmatch, kGsub };
const char* const kMatchNames[] = {"find", "match", "gmatch", "gsub"};

bool HasPatternSpecials(const char* p, std::size_t m) {
    for (std::size_t i = 0; i < m; ++i)
        if (std::strchr("^$*+?.([%-", p[i]) && p[i] != '\0') return true;
    return false;
}

// The estimated worst-case steps of matching the pattern over `n` characters: one factor of n+1
// per repetition (also %b and back-references), one more for the start positions tried, times
// the pattern's items.
double MatchSteps(const char* p, std::size_t m, std::size_t n) {
    std::size_t i = 0;
    int repeats = 1;
    double items = 1;
    if (m > 0 && p[0] == '^') {
        repeats = 0;
        i = 1;
    }
    while (i < m) {
        const char c = p[i];
        if (c == '(' || c == ')') {
            ++i;
            continue;
        }
        ++items;
        if (c == '%' && i + 1 < m) {
            const char d = p[i + 1];
            if (d == 'b') {
                ++repeats;
                i += 4;
                continue;
            }
            if (d >= '0' && d <= '9') ++repeats;
            i += 2;
            if (d != 'f') goto quantifier;
            if (i >= m || p[i] != '[') continue;
        }
        if (p[i] == '[') {
            ++i;
            if (i < m && p[i] == '^') ++i;
            do {
                if (i >= m) break;
                if (p[i++] == '%' && i < m) ++i;
            } while (i < m && p[i] != ']');
            ++i;
        } else {
            ++i;
        }
    quantifier:
        if (i < m && std::strchr("*+-?", p[i])) {
            ++repeats;
            ++i;
        }
    }
    return std::pow(static_cast<double>(n) + 1, repeats) * items;
}

int BoundedMatch(lua_State* L) {
    const auto kind = static_cast<MatchKind>(lua_tointeger(L, lua_upvalueindex(2)));
    const int subject_type = lua_type(L, 1), pattern_type = lua_type(L, 2);
    if ((subject_type == LUA_TSTRING || subject_type == LUA_TNUMBER) &&
        (pattern_type == LUA_TSTRING || pattern_type == LUA_TNUMBER)) {
        std::size_t n = 0, m = 0;
        lua_tolstring(L, 1, &n);
        const char* p = lua_tolstring(L, 2, &m);
        const bool plain = kind == kFind && (lua_toboolean(L, 4) || !HasPatternSpecials(p, m));
        const double steps = plain ? (static_cast<double>(n) + 1) * (static_cast<double>(m) + 1) : MatchSteps(p, m, n);
        if (steps > kMaxMatchSteps)
            return luaL_error(L, "string.%s: the pattern is too costly for a text of %d characters", kMatchNames[kind],
                              static_cast<int>(n));
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// Replaces the matchers in the string library itself, which is also what methods on strings
// (the string metatable's __index) reach.
void BoundStringMatching(lua_State* L) {
    lua_getglobal(L, "string");
    for (int kind = kFind; kind <= kGsub; ++kind) {
        lua_getfield(L, -1, kMatchNames[kind]);
        lua_pushinteger(L, kind);
        lua_pushcclosure(L, BoundedMatch, 2);
        lua_setfield(L, -2, kMatchNames[kind]);
    }
    lua_pop(L, 1);
}

// The engine whose state is being closed (one engine per thread).
thread_local const Engine* g_closing = nullptr;

}  // namespace

bool StateClosing(lua_State* L) { return g_closing != nullptr && &Engine::From(L) == g_closing; }

Engine::Engine(EngineLimits limits) : limits_(limits), budget_left_(limits.instructions) {
    L_ = lua_newstate(Allocate, &memory_);
    if (!L_) std::abort();
    *static_cast<Engine**>(lua_getextraspace(L_)) = this;
    lua_atpanic(L_, Panic);
    lua_setwarnf(L_, Warn, &warn_buffer_);
    luaL_openlibs(L_);
    BoundStringMatching(L_);
    InstallValueTypes(*this);
    luaL_newmetatable(L_, kSentinelMetatable);
    lua_pushcfunction(L_, SentinelGc);
    lua_setfield(L_, -2, "__gc");
    lua_pushboolean(L_, 0);
    lua_setfield(L_, -2, "__metatable");
    lua_pop(L_, 1);
    if (luaL_loadbufferx(L_, kHookedWrappers, std::strlen(kHookedWrappers), "=base", "t") != LUA_OK)
        std::abort();
    lua_pushcfunction(L_, StoppingFunction);
    lua_pushcfunction(L_, NewSentinel);
    if (lua_pcall(L_, 2, 2, 0) != LUA_OK) std::abort();
    lua_setglobal(L_, "xpcall");
    lua_setglobal(L_, "setmetatable");
    // Threads made later copy the hook of the thread that makes them.
    lua_sethook(L_, Hook, LUA_MASKCOUNT, kHookStep);
    memory_.limit = OutsideLimit(limits_);
}

Engine::~Engine() {
    Close();
    handles_.clear();
    if (live_refs_ != 0) Log("Error: Lua engine destroyed with ", live_refs_, " live references");
}

void Engine::Close() {
    if (!L_) return;
    shared_functions_.clear();
    kept_compiles_.clear();
    budget_left_ = limits_.instructions;
    memory_.limit = OutsideLimit(limits_);
    // Finalizers run here, under the budget, with the handle tables still in place; finalizers of
    // bound functions release the references they hold.
    g_closing = this;
    lua_close(L_);
    g_closing = nullptr;
    L_ = nullptr;
}

lua_State* Engine::Live() const {
    if (!L_) Fail("Lua engine is closed");
    return L_;
}

const char* Engine::HookCheck(lua_State* L) {
    const char* reason = nullptr;
    if (stop_reason_)
        reason = stop_reason_;
    else if (interrupt_ && interrupt_())
        reason = "script interrupted";
    else if ((budget_left_ -= kHookStep) < 0)
        reason = "script ran too long";
    if (!reason) {
        // A coroutine that was running when an earlier call had to stop goes back to the usual step.
        if (lua_gethookcount(L) != kHookStep) lua_sethook(L, Hook, LUA_MASKCOUNT, kHookStep);
        return nullptr;
    }
    if (depth_ == 0)
        budget_left_ = limits_.instructions;   // a finalizer outside any call: the next one starts afresh
    else if (!stop_reason_) {
        stop_reason_ = reason;
        // From now on every instruction fails, so no pcall loop in the script keeps it going.
        lua_sethook(L, Hook, LUA_MASKCOUNT, 1);
        if (L != L_) lua_sethook(L_, Hook, LUA_MASKCOUNT, 1);
    }
    return reason;
}

const FunctionRef& Engine::SharedFunction(const std::string& key, std::string_view code) {
    Live();
    if (auto it = shared_functions_.find(key); it != shared_functions_.end()) return it->second;
    Values made = RunString(code, "=" + key);
    if (made.empty() || !made[0].IsFunction() || !made[0].AsFunction()->lua())
        Fail("Shared function '%s' is no Lua function", key.c_str());
    return shared_functions_.emplace(key, made[0].AsFunction()->lua()->Clone()).first->second;
}

Engine& Engine::From(lua_State* L) { return **static_cast<Engine**>(lua_getextraspace(L)); }

void Engine::ProtectedCall(lua_State* L, int nargs, int nresults) {
    const int base = lua_gettop(L) - nargs;   // the function
    lua_pushcfunction(L, MessageHandler);
    lua_insert(L, base);
    // Nested calls share the budget of the outermost one.
    const bool outermost = depth_ == 0;
    if (outermost) {
        budget_left_ = limits_.instructions;
        memory_.limit = limits_.memory_bytes;
        platform::BeginScriptCallLog();
    }
    ++depth_;
    const int status = lua_pcall(L, nargs, nresults, base);
    --depth_;
    if (outermost) {
        platform::EndScriptCallLog();
        if (stop_reason_) {
            Log("Error: ", stop_reason_, " (a call into Lua stopped after ", limits_.instructions - budget_left_,
                " instructions)");
            stop_reason_ = nullptr;
            lua_sethook(L_, Hook, LUA_MASKCOUNT, kHookStep);
            if (L != L_) lua_sethook(L, Hook, LUA_MASKCOUNT, kHookStep);
        }
        budget_left_ = limits_.instructions;
        memory_.limit = OutsideLimit(limits_);
    }
    lua_remove(L, base);
    if (status == LUA_OK) return;
    std::string message, traceback;
    if (lua_type(L, -1) == LUA_TTABLE) {
        lua_rawgeti(L, -1, 1);
        if (const char* text = lua_tostring(L, -1)) message = text;
        lua_rawgeti(L, -2, 2);
        if (const char* text = lua_tostring(L, -1)) traceback = text;
        lua_pop(L, 3);
    } else {
        // The handler itself failed (LUA_ERRERR): Lua left its own message.
        if (const char* text = lua_tostring(L, -1)) message = text;
        lua_pop(L, 1);
    }
    throw ScriptError(message, std::move(traceback));
}

Values Engine::CallReading(const FunctionRef& fn, const Values& args, Tables tables) {
    if (fn.Empty()) Fail("Call of an empty function reference");
    lua_State* L = Live();
    TopRestorer restore(L);
    CheckStack(L, args.size() + 4);
    fn.Push(L);
    PushValues(L, args);
    ProtectedCall(L, static_cast<int>(args.size()), LUA_MULTRET);
    return ToValues(L, restore.top() + 1, lua_gettop(L), tables);
}

Values Engine::Call(const FunctionRef& fn, const Values& args) { return CallReading(fn, args, Tables::Copy); }

Values Engine::CallKeepingTables(const FunctionRef& fn, const Values& args) {
    return CallReading(fn, args, Tables::Keep);
}

FunctionRef Engine::Load(std::string_view code, const std::string& chunk_name, const Ref* env) {
    lua_State* L = Live();
    TopRestorer restore(L);
    if (reuse_depth_ == 0 || !LoadKept(code, chunk_name)) {
        // Text only: precompiled chunks can crash the interpreter, and packs come from outside.
        if (luaL_loadbufferx(L, code.data(), code.size(), chunk_name.c_str(), "t") != LUA_OK) {
            const char* text = lua_tostring(L, -1);
            throw ScriptError(text ? text : "?", "");
        }
        if (reuse_depth_ > 0) Keep(code, chunk_name);
    }
    if (env && !env->Empty()) {
        env->Push(L);
        if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
    }
    return FunctionRef(*this, L, -1);
}

namespace {

// A dump of a main function: a header of fixed size, its count of upvalues, then its source (the
// chunk name) as its size plus one in groups of 7 bits, most significant first, the last group
// marked by 0x80, then the name's bytes. Only dumps made by Engine::Keep are loaded back.
constexpr std::size_t kDumpNameAt = 4 + 1 + 1 + 6 + 3 + sizeof(lua_Integer) + sizeof(lua_Number) + 1;

// The chunk name as a dump holds it; the name as Lua takes it, up to its first NUL.
void AppendDumpName(std::string& out, const std::string& chunk_name) {
    const std::string_view name(chunk_name.c_str());
    std::size_t size = name.size() + 1;
    char groups[sizeof(std::size_t) * 8 / 7 + 1];
    std::size_t n = 0;
    do {
        groups[sizeof groups - ++n] = static_cast<char>(size & 0x7f);
        size >>= 7;
    } while (size != 0);
    groups[sizeof groups - 1] = static_cast<char>(groups[sizeof groups - 1] | 0x80);
    out.append(groups + sizeof groups - n, n);
    out += name;
}

int AppendDump(lua_State*, const void* bytes, size_t size, void* out) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(bytes), size);
    return 0;
}

}  // namespace

// The function just compiled from `code` under `chunk_name` is on top of the stack.
void Engine::Keep(std::string_view code, const std::string& chunk_name) {
    if (kept_compiles_.find(code) != kept_compiles_.end()) return;
    std::string dump;
    if (lua_dump(L_, AppendDump, &dump, 0) != 0) return;
    std::string name;
    AppendDumpName(name, chunk_name);
    // A layout other than the one expected is left alone: the text then compiles every time.
    if (!std::string_view(dump).substr(std::min(kDumpNameAt, dump.size())).starts_with(name)) return;
    const std::size_t bytes = code.size() + dump.size() - name.size();
    if (bytes > kMaxReuseBytes) return;
    // Full: what was kept goes, and keeping starts again with the screens loaded now.
    if (reuse_bytes_ + bytes > kMaxReuseBytes) {
        kept_compiles_.clear();
        reuse_bytes_ = 0;
    }
    reuse_bytes_ += bytes;
    kept_compiles_.emplace(std::string(code),
                           KeptCompile{dump.substr(0, kDumpNameAt), dump.substr(kDumpNameAt + name.size())});
}

// On success the function is on top of the stack.
bool Engine::LoadKept(std::string_view code, const std::string& chunk_name) {
    auto it = kept_compiles_.find(code);
    if (it == kept_compiles_.end()) return false;
    const KeptCompile& kept = it->second;
    std::string dump;
    dump.reserve(kept.before_name.size() + chunk_name.size() + 8 + kept.after_name.size());
    dump += kept.before_name;
    AppendDumpName(dump, chunk_name);
    dump += kept.after_name;
    lua_State* L = L_;
    // Our own dump, never a pack's bytes: the only place a binary chunk is loaded.
    if (luaL_loadbufferx(L, dump.data(), dump.size(), chunk_name.c_str(), "b") != LUA_OK) {
        lua_pop(L, 1);
        return false;
    }
    ++reused_loads_;
    return true;
}

Values Engine::RunChunk(std::string_view code, const std::string& chunk_name, const Ref* env) {
    FunctionRef chunk = Load(code, chunk_name, env);
    return Call(chunk);
}

Values Engine::RunString(std::string_view code, const std::string& chunk_name) {
    return RunChunk(code, chunk_name, nullptr);
}

Ref Engine::NewTable() {
    Live();
    lua_newtable(L_);
    Ref table(*this, L_, -1);
    lua_pop(L_, 1);
    return table;
}

Ref Engine::Globals() {
    Live();
    lua_rawgeti(L_, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    Ref table(*this, L_, -1);
    lua_pop(L_, 1);
    return table;
}

namespace {
// Pushes table[key] (with metamethods) on top of L, under lua_pcall.
void PushField(Engine& engine, lua_State* L, const Ref& table, const std::string& key) {
    lua_pushcfunction(L, GetTableFunction);
    table.Push(L);
    lua_pushlstring(L, key.data(), key.size());
    engine.ProtectedCall(L, 2, 1);
}
}  // namespace

Value Engine::GetField(const Ref& table, const std::string& key) {
    Live();
    TopRestorer restore(L_);
    PushField(*this, L_, table, key);
    return ToValue(L_, -1);
}

void Engine::SetField(const Ref& table, const std::string& key, const Value& value) {
    Live();
    TopRestorer restore(L_);
    lua_pushcfunction(L_, SetTableFunction);
    table.Push(L_);
    lua_pushlstring(L_, key.data(), key.size());
    Push(L_, value);
    ProtectedCall(L_, 3, 0);
}

bool Engine::HasFunction(const Ref& table, const std::string& key) {
    Live();
    TopRestorer restore(L_);
    PushField(*this, L_, table, key);
    return Callable(L_, -1);
}

Values Engine::CallField(const Ref& table, const std::string& key, const Values& args) {
    std::optional<Values> results = CallFieldIfPresent(table, key, args);
    if (!results) Fail("Function '%s' not found", key.c_str());
    return std::move(*results);
}

std::optional<Values> Engine::CallFieldIfPresent(const Ref& table, const std::string& key, const Values& args) {
    Live();
    TopRestorer restore(L_);
    PushField(*this, L_, table, key);
    if (!Callable(L_, -1)) return std::nullopt;
    CheckStack(L_, args.size() + 4);
    PushValues(L_, args);
    ProtectedCall(L_, static_cast<int>(args.size()), LUA_MULTRET);
    return ToValues(L_, restore.top() + 1, lua_gettop(L_));
}

void Engine::SetGlobal(const std::string& name, const Value& value) {
    SetField(Globals(), name, value);
}

Value Engine::GetGlobal(const std::string& name) { return GetField(Globals(), name); }

Values Engine::CallGlobal(const std::string& name, const Values& args) {
    Live();
    TopRestorer restore(L_);
    PushField(*this, L_, Globals(), name);
    if (!Callable(L_, -1)) Fail("Global function '%s' not found", name.c_str());
    CheckStack(L_, args.size() + 4);
    PushValues(L_, args);
    ProtectedCall(L_, static_cast<int>(args.size()), LUA_MULTRET);
    return ToValues(L_, restore.top() + 1, lua_gettop(L_));
}

void Engine::SetPendingError(const char* message) { pending_error_ = message ? message : ""; }

HandleTableBase* Engine::FindHandles(int type_id) const {
    if (type_id < 0 || static_cast<std::size_t>(type_id) >= handles_.size()) return nullptr;
    return handles_[type_id].get();
}

HandleTableBase& Engine::AddHandles(int type_id, std::unique_ptr<HandleTableBase> table) {
    if (static_cast<std::size_t>(type_id) >= handles_.size()) handles_.resize(type_id + 1);
    handles_[type_id] = std::move(table);
    return *handles_[type_id];
}

}  // namespace vellory::script
