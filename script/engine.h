// script/engine.h: the one Lua interpreter of the process and every call from C++ into Lua.
// Other folders use it without Lua headers; script/binder.h is the way in from Lua.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/convert.h"
#include "script/errors.h"
#include "script/function_ref.h"
#include "script/small_blocks.h"
#include "script/value.h"

struct lua_State;

namespace vellory::script {

class HandleTableBase;

// What one engine lets scripts use. A call from C++ into Lua (with every call nested in it, Lua
// finalizers included) may run `instructions` VM instructions; past them it fails with "script ran
// too long". While a call runs, the state may hold `memory_bytes`; past them Lua raises its "not
// enough memory" error, which the C++ build of Lua unwinds as an exception through C++ frames.
struct EngineLimits {
    std::int64_t instructions = 200'000'000;
    std::size_t memory_bytes = std::size_t{256} << 20;
};

// Owns one lua_State (standard libraries open). Create it first and destroy it last: every Ref,
// FunctionRef, Callback and handle table must be gone before it. Close it while everything its
// bound functions reach is still alive, so that finalizers left by scripts run safely.
//
// Every call into Lua is a lua_pcall with a message handler that keeps luaL_traceback apart: a
// failure throws ScriptError whose what() is the Lua error message unchanged. Calls may nest
// (C++ -> Lua -> C++ -> Lua); they run on the main thread.
class Engine {
public:
    explicit Engine(EngineLimits limits = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    const EngineLimits& limits() const { return limits_; }
    void SetLimits(const EngineLimits& limits) { limits_ = limits; }
    // Bytes the state holds now.
    std::size_t MemoryInUse() const { return memory_.used; }
    // Asked while scripts run; when it answers true the running script fails with "script
    // interrupted" (a signal, the end of the run). Empty: never.
    void SetInterrupt(std::function<bool()> pending) { interrupt_ = std::move(pending); }

    // Runs every pending finalizer and closes the state. Afterwards every call fails with Error
    // "Lua engine is closed", and references still held let go without touching Lua.
    void Close();
    bool Closed() const { return L_ == nullptr; }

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
    // While reuse is on (CompileReuseScope), a text compiled before under reuse is rebuilt under
    // its own chunk name from what that compile made: a new function, as a compile would make it.
    FunctionRef Load(std::string_view code, const std::string& chunk_name, const Ref* env = nullptr);
    // Loads rebuilt that way since the engine started (for tests).
    std::size_t ReusedLoads() const { return reused_loads_; }
    // What reuse keeps at most; when full it starts again.
    static constexpr std::size_t kMaxReuseBytes = std::size_t{1} << 20;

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
    // The same when table[key] is callable, none otherwise: one look-up where Has then Call take two.
    std::optional<Values> CallFieldIfPresent(const Ref& table, const std::string& key, const Values& args = {});

    // A function compiled once per engine from `code` (a chunk returning the function) and kept
    // under `key` until the engine goes: for helpers that many records share.
    const FunctionRef& SharedFunction(const std::string& key, std::string_view code);

    // The environment that snippets compile in when their caller names none; null is the global
    // table. Set while text is compiled on behalf of a pack (CompileEnvironmentScope).
    const Ref* compile_environment() const { return compile_environment_; }
    void set_compile_environment(const Ref* env) { compile_environment_ = env; }

    // Reuse of compiled texts, on while a CompileReuseScope lives.
    void BeginCompileReuse() { ++reuse_depth_; }
    void EndCompileReuse() { --reuse_depth_; }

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
    // Called by the count hook: the reason the running script must stop, or nullptr.
    const char* HookCheck(lua_State* L);
    // True while the running call must stop, and outside calls (where only finalizers run).
    bool Stopping() const { return stop_reason_ != nullptr || depth_ == 0; }

    struct Memory {
        std::size_t used = 0;
        std::size_t limit = 0;   // 0: none (outside calls into Lua)
        SmallBlocks blocks;      // outlives the state: destroyed after Close
    };

private:
    lua_State* Live() const;
    Values CallReading(const FunctionRef& fn, const Values& args, Tables tables);

    EngineLimits limits_;
    Memory memory_;
    int depth_ = 0;                 // calls into Lua now running
    std::int64_t budget_left_ = 0;
    const char* stop_reason_ = nullptr;   // set when the running outermost call must stop
    std::function<bool()> interrupt_;
    lua_State* L_ = nullptr;
    int live_refs_ = 0;
    const Ref* compile_environment_ = nullptr;
    std::string pending_error_;
    std::string warn_buffer_;
    std::vector<std::unique_ptr<HandleTableBase>> handles_;
    std::map<std::string, FunctionRef> shared_functions_;
    // A text's dump, split around the chunk name.
    struct KeptCompile {
        std::string before_name;
        std::string after_name;
    };
    void Keep(std::string_view code, const std::string& chunk_name);
    bool LoadKept(std::string_view code, const std::string& chunk_name);
    int reuse_depth_ = 0;
    std::size_t reuse_bytes_ = 0;
    std::size_t reused_loads_ = 0;
    std::map<std::string, KeptCompile, std::less<>> kept_compiles_;
};

// Screens repeat their snippets, and a screen is loaded anew each time it is shown: under a scope a
// text compiled once is not compiled again (Engine::Load), in that load or a later one. Scopes nest.
class CompileReuseScope {
public:
    explicit CompileReuseScope(Engine& engine) : engine_(engine) { engine.BeginCompileReuse(); }
    ~CompileReuseScope() { engine_.EndCompileReuse(); }
    CompileReuseScope(const CompileReuseScope&) = delete;
    CompileReuseScope& operator=(const CompileReuseScope&) = delete;

private:
    Engine& engine_;
};

}  // namespace vellory::script
