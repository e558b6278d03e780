// script/engine.h: the one Lua interpreter of the process and every call from C++ into Lua.
// Other folders use it without Lua headers; script/binder.h is the way in from Lua.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/convert.h"
#include "script/errors.h"
#include "script/function_ref.h"
#include "script/value.h"

struct lua_State;

namespace vellory::script {

class HandleTableBase;

// Owns one lua_State (standard libraries open; an allocator that aborts when memory runs out, so
// no Lua out-of-memory error can unwind C++ frames). Create it first and destroy it last: every
// Ref, FunctionRef, Callback and handle table must be gone before it.
//
// Every call into Lua is a lua_pcall with a message handler that keeps luaL_traceback apart: a
// failure throws ScriptError whose what() is the Lua error message unchanged. Calls may nest
// (C++ -> Lua -> C++ -> Lua); they run on the main thread.
class Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The engine owning `L` (any thread of its state).
    static Engine& From(lua_State* L);
    lua_State* state() const { return L_; }

    // Calls the function with the arguments; returns every result.
    Values Call(const FunctionRef& fn, const Values& args = {});
    // Call, with tables among the results kept as themselves (Opaque values) rather than copied:
    // for results whose identity matters, such as a script instance that Lua code shares.
    Values CallKeepingTables(const FunctionRef& fn, const Values& args = {});
    // Compiles and runs a chunk; returns what it returns. Compile and run errors throw ScriptError.
    // `chunk_name` follows Lua ("=name" as is, "@file" as a file name).
    Values RunString(std::string_view code, const std::string& chunk_name);
    // Same, with `env` (a table) as the chunk's _ENV when given.
    Values RunChunk(std::string_view code, const std::string& chunk_name, const Ref* env = nullptr);
    // Compiles a chunk without running it. Throws ScriptError with the compiler's message.
    FunctionRef Load(std::string_view code, const std::string& chunk_name, const Ref* env = nullptr);

    void SetGlobal(const std::string& name, const Value& value);
    Value GetGlobal(const std::string& name);
    // Throws Error "Global function '%s' not found" when the global is not a function.
    Values CallGlobal(const std::string& name, const Values& args = {});

    // Tables kept by reference (operation tables, screen vars, pack environments).
    Ref NewTable();
    Ref Globals();
    Value GetField(const Ref& table, const std::string& key);        // honours __index
    void SetField(const Ref& table, const std::string& key, const Value& value);
    bool HasFunction(const Ref& table, const std::string& key);      // a callable entry
    // Calls table[key](args...) with a dot: no self. Throws Error "Function '%s' not found".
    Values CallField(const Ref& table, const std::string& key, const Values& args = {});

    // A function compiled once per engine from `code` (a chunk returning the function) and kept
    // under `key` until the engine goes: for helpers that many records share.
    const FunctionRef& SharedFunction(const std::string& key, std::string_view code);

    // The environment that snippets compile in when their caller names none; null is the global
    // table. Set while text is compiled on behalf of a pack (CompileEnvironmentScope).
    const Ref* compile_environment() const { return compile_environment_; }
    void set_compile_environment(const Ref* env) { compile_environment_ = env; }

    // Registry references alive now (Ref, FunctionRef, Opaque values, Lua callbacks).
    int LiveRefCount() const { return live_refs_; }

    // Internal to the bridge --------------------------------------------------------------------
    // Calls the function below `nargs` arguments on top of `L`'s stack under lua_pcall, leaving
    // `nresults` results (LUA_MULTRET for all); on failure pops everything it pushed and throws
    // ScriptError.
    void ProtectedCall(lua_State* L, int nargs, int nresults);
    // Error text of the trampoline: written by its inner frame, raised by its outer one.
    void SetPendingError(const char* message);
    const std::string& PendingError() const { return pending_error_; }
    // Handle tables, one per record type, indexed by a type number (script/handle.h).
    HandleTableBase* FindHandles(int type_id) const;
    HandleTableBase& AddHandles(int type_id, std::unique_ptr<HandleTableBase> table);
    void CountRef(int delta) { live_refs_ += delta; }

private:
    Values CallReading(const FunctionRef& fn, const Values& args, Tables tables);

    lua_State* L_ = nullptr;
    int live_refs_ = 0;
    const Ref* compile_environment_ = nullptr;
    std::string pending_error_;
    std::string warn_buffer_;
    std::vector<std::unique_ptr<HandleTableBase>> handles_;
    std::map<std::string, FunctionRef> shared_functions_;
};

}  // namespace vellory::script
