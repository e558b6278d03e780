// script/engine.cpp: the interpreter and the pcall path (script/engine.h).
#include "script/engine.h"

#include "script/callback.h"

#include <cstdio>
#include <cstdlib>

#include <lua.hpp>

#include "platform/log.h"
#include "script/convert.h"
#include "script/handle.h"
#include "script/convert_internal.h"

namespace vellory::script {
namespace {

// Lua's out-of-memory error would unwind through C++ frames that may not expect it; abort instead.
void* Allocate(void*, void* ptr, size_t, size_t new_size) {
    if (new_size == 0) {
        std::free(ptr);
        return nullptr;
    }
    void* result = std::realloc(ptr, new_size);
    if (!result) {
        std::fputs("Lua: out of memory\n", stderr);
        std::abort();
    }
    return result;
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

}  // namespace

Engine::Engine() {
    L_ = lua_newstate(Allocate, nullptr);
    if (!L_) std::abort();
    *static_cast<Engine**>(lua_getextraspace(L_)) = this;
    lua_atpanic(L_, Panic);
    lua_setwarnf(L_, Warn, &warn_buffer_);
    luaL_openlibs(L_);
    InstallValueTypes(*this);
}

Engine::~Engine() {
    handles_.clear();
    shared_functions_.clear();
    lua_close(L_);   // finalizers of bound functions release the references they hold
    if (live_refs_ != 0) Log("Error: Lua engine destroyed with ", live_refs_, " live references");
}

const FunctionRef& Engine::SharedFunction(const std::string& key, std::string_view code) {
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
    const int status = lua_pcall(L, nargs, nresults, base);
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
    lua_State* L = L_;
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
    lua_State* L = L_;
    TopRestorer restore(L);
    // Text only: precompiled chunks can crash the interpreter, and packs come from outside.
    if (luaL_loadbufferx(L, code.data(), code.size(), chunk_name.c_str(), "t") != LUA_OK) {
        const char* text = lua_tostring(L, -1);
        throw ScriptError(text ? text : "?", "");
    }
    if (env && !env->Empty()) {
        env->Push(L);
        if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
    }
    return FunctionRef(*this, L, -1);
}

Values Engine::RunChunk(std::string_view code, const std::string& chunk_name, const Ref* env) {
    FunctionRef chunk = Load(code, chunk_name, env);
    return Call(chunk);
}

Values Engine::RunString(std::string_view code, const std::string& chunk_name) {
    return RunChunk(code, chunk_name, nullptr);
}

Ref Engine::NewTable() {
    lua_newtable(L_);
    Ref table(*this, L_, -1);
    lua_pop(L_, 1);
    return table;
}

Ref Engine::Globals() {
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
    TopRestorer restore(L_);
    PushField(*this, L_, table, key);
    return ToValue(L_, -1);
}

void Engine::SetField(const Ref& table, const std::string& key, const Value& value) {
    TopRestorer restore(L_);
    lua_pushcfunction(L_, SetTableFunction);
    table.Push(L_);
    lua_pushlstring(L_, key.data(), key.size());
    Push(L_, value);
    ProtectedCall(L_, 3, 0);
}

bool Engine::HasFunction(const Ref& table, const std::string& key) {
    TopRestorer restore(L_);
    PushField(*this, L_, table, key);
    return Callable(L_, -1);
}

Values Engine::CallField(const Ref& table, const std::string& key, const Values& args) {
    TopRestorer restore(L_);
    PushField(*this, L_, table, key);
    if (!Callable(L_, -1)) Fail("Function '%s' not found", key.c_str());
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
