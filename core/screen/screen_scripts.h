// core/screen/screen_scripts.h: screen scripts and where they come from: the Has/Call protocol with its
// Lua and native kinds, the GameScript resolver and its declarations, the scripts of `game`, and
// the environment that script files run in. Other half: core/screen/screen_scripts.cpp.
//
// Script environments. Script files (screen scripts of the shipped data and of downloaded packs)
// never run with the global table as _ENV. Each pack ("/lobby", "/pack3", ...; "" for the shipped
// data) gets one environment table, shared by that pack's files:
//   - reads find, in this order, the pack's own writes, then the safe Lua subset (the base
//     functions assert, error, getmetatable, ipairs, next, pairs, pcall, print, rawequal, rawget,
//     rawlen, rawset, select, setmetatable, tonumber, tostring, type, xpcall, warn, _VERSION;
//     copies of string, table, math, utf8 and coroutine; `load` of text chunks only, whose default
//     environment is the pack's; `collectgarbage` with "collect" and "count" only), then the
//     globals that the system made script-visible with ScriptEnvironments::Allow (the client's one
//     allow-list is core/content/pack_allow_list.cpp), read live from the global table (so a binding
//     added later is seen);
//   - every other name reads as nil: io, os, package, require, dofile, loadfile and debug among
//     them, and whatever else sits in the global table (files, packs, tokens);
//   - writes stay in the pack's environment; `_G` names the environment itself, whose metatable
//     is protected.
// Writes of one pack are not seen by another, nor by the system's own globals.
// A global with a pack version (SetPackVersion) reads, in a pack's environment, as that version
// made for the pack; a global guarded for packs that has no version reads as nil there. The
// shipped data's environment ("") reads the global itself.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/node.h"
#include "script/engine.h"
#include "script/function_ref.h"
#include "script/snippet.h"
#include "script/value.h"

namespace vellory::platform {
class FileSystem;
}

namespace vellory {

class ScriptEnvironments {
public:
    explicit ScriptEnvironments(script::Engine& engine);
    ScriptEnvironments(const ScriptEnvironments&) = delete;
    ScriptEnvironments& operator=(const ScriptEnvironments&) = delete;

    // Makes the global `name` (a bound operation, getter, constant or `game`) readable by scripts.
    // Throws Error "Global '%s' can't be visible to scripts" for io, os, package, debug, require,
    // dofile and loadfile, which the rule above keeps out whatever a binding asks.
    void Allow(const std::string& name);
    void Allow(const std::vector<std::string>& names);
    bool IsAllowed(const std::string& name);

    // Packs get `name` only as the version `make` builds for each of them (from the pack's name
    // and environment): the compile routes, which must compile in the pack's environment, and the
    // operations that refuse secrets or redirections to packs. Guard alone leaves packs nothing.
    using PackVersion = std::function<script::Value(const std::string& pack, const script::Ref& env)>;
    void Guard(const std::string& name);
    void SetPackVersion(const std::string& name, PackVersion make);

    // The environment of `pack`, made on first use; it lives until Forget or the end of this object.
    const script::Ref& For(const std::string& pack);
    // Drops a pack's environment (after its pack is unmounted): its next file starts afresh.
    void Forget(const std::string& pack);

    // The pack a virtual file name belongs to: "/lobby/data/a.lua" -> "/lobby"; "data/a.lua" -> "".
    static std::string PackOf(const std::string& virtual_name);
    // The pack that supplies `name` through `fs` (its search paths and mounts); "" for the shipped
    // data and for a missing file.
    static std::string PackOfFile(const platform::FileSystem& fs, const std::string& name);

    // While a scope lives, snippets compiled without an environment of their own compile in the
    // environment of `pack` ("": the system's, that is the global table), and current_pack()
    // names it. Scopes nest; the one before comes back, also when the load inside fails.
    class PackScope {
    public:
        PackScope(ScriptEnvironments& environments, const std::string& pack);
        ~PackScope();
        PackScope(const PackScope&) = delete;
        PackScope& operator=(const PackScope&) = delete;

    private:
        ScriptEnvironments& environments_;
        std::string before_;
        script::CompileEnvironmentScope compile_;
    };
    const std::string& current_pack() const { return current_pack_; }

    // The file that `pack` may load under `name`: only the pack's own mount and the shipped data
    // (never /profile, /system or another pack). A relative name is the pack's own copy, else the
    // shipped one, else (missing) named in the pack for the loader's own error; an absolute name
    // must lie in the pack's mount. The system ("") loads anything.
    // Throws Error "%s (%s) - file is outside the pack '%s'" with `what` and the name.
    static std::string ConfineToPack(const platform::FileSystem& fs, const std::string& pack, const std::string& name,
                                     const char* what);

private:
    struct PackEnvironment {
        script::Ref env;
        script::Ref own;          // the pack versions of guarded globals (false: none)
    };
    void PutVersion(const std::string& pack, PackEnvironment& environment, const std::string& name);

    script::Engine& engine_;
    script::Ref allowed_;         // Lua set of script-visible names, read by every environment
    script::FunctionRef make_;    // fills a fresh table as an environment
    std::map<std::string, PackVersion> versions_;
    std::map<std::string, PackEnvironment> by_pack_;
    std::string current_pack_;
};

// A screen script written in C++ (`level`, `ui_windows`, `buttons`). It declares its operations
// once, when it is wrapped in a ScreenScript; C++ callers that know the class call it directly.
class NativeScript {
public:
    using Operation = std::function<script::Value(const script::Values& args)>;
    class Operations {
    public:
        Operations& Add(std::string name, Operation op);
        // An operation without arguments or result.
        Operations& AddAction(std::string name, std::function<void()> run);
        // `OnSizeChanged (width, height)`: a missing or non-number size reads as 0.
        Operations& AddSizeChanged(std::function<void(double width, double height)> on_size);
        const std::vector<std::pair<std::string, Operation>>& entries() const { return entries_; }

    private:
        std::vector<std::pair<std::string, Operation>> entries_;
    };

    virtual ~NativeScript() = default;
    // Operations may capture `this`: they are only run while the script lives.
    virtual void DeclareOperations(Operations& ops) = 0;
};

// The instance of a screen script, answering Has and Call by operation name. Both kinds hold a
// Lua table and every call by name goes through it with a dot and no self
// (`game.scripts.level.Update(dt, ui_dt)`):
//   - a Lua script: the table its creator returned (a userdata with __index works too);
//   - a native script: a fresh table of closures over the C++ object, so a pack may add or replace
//     entries and the pack's entries win. A closure called after its script is gone (Lua kept the
//     table) raises Error "Script '%s' is gone".
class ScreenScript {
public:
    ScreenScript(script::Engine& engine, std::string name, script::Ref instance);
    ScreenScript(script::Engine& engine, std::string name, std::shared_ptr<NativeScript> native);
    ScreenScript(const ScreenScript&) = delete;
    ScreenScript& operator=(const ScreenScript&) = delete;

    const std::string& name() const { return name_; }
    // True when the operation is a callable entry of the table (honours __index).
    bool Has(const std::string& op) const;
    // The first result, none without one. Throws Error "Function '%s' not found" for an absent
    // operation; a Lua error comes back as ScriptError with its message unchanged.
    script::Value Call(const std::string& op, const script::Values& args = {}) const;
    script::Values CallMulti(const std::string& op, const script::Values& args = {}) const;
    // Call's first result when the script has `op`, none when it has not.
    std::optional<script::Value> CallIfHas(const std::string& op, const script::Values& args = {}) const;

    const script::Ref& table() const { return table_; }
    // The table as a Value that pushes back as the very same Lua table.
    script::Value LuaValue() const;
    // The C++ object of a native script, nullptr for a Lua one.
    NativeScript* native() const { return native_.get(); }
    template <typename T>
    T* As() const {
        return dynamic_cast<T*>(native_.get());
    }

private:
    script::Engine* engine_;
    std::string name_;
    script::Ref table_;
    std::shared_ptr<NativeScript> native_;
};
using ScreenScriptPtr = std::shared_ptr<ScreenScript>;

// A native creator gets the GameScript element and the screen; nullptr means no script.
using NativeCreator =
    std::function<std::shared_ptr<NativeScript>(const platform::NodePtr& element, const script::Value& screen)>;

// What a GameScript source resolved to.
struct ScriptCreator {
    script::Value lua;         // the value its file returned (a creator when it is a function)
    NativeCreator native;      // set for a native creator
    std::string origin;        // the file that was run, or "native:" + source
};

// Script declaration `script`: `data` is the GameScript element, handed to the creator.
struct ScriptDeclaration {
    std::string name;          // may be empty
    std::string source;
    ScriptCreator creator;
    platform::NodePtr data;
    bool initialized = false;
};

// Resolves a GameScript source, in this order:
//   1. "/lobby/data/scripts/<source>.lua" when that file exists (the lobby pack may replace any script);
//   2. a native creator registered under the source;
//   3. "data/scripts/<source>.lua" through the search paths.
// A file runs once, at load, in the environment of the pack that supplies it (ScriptEnvironments);
// the value it returns is the creator.
class ScriptResolver {
public:
    ScriptResolver(script::Engine& engine, const platform::FileSystem& fs, ScriptEnvironments& environments);

    // A later registration under the same source replaces the earlier one.
    void RegisterNative(const std::string& source, NativeCreator creator);
    bool HasNative(const std::string& source) const { return natives_.count(source) > 0; }

    // Throws Error "Can't open file '%s'" for a missing file, ScriptError when it fails to run.
    ScriptCreator Resolve(const std::string& source);

    // The GameScript loader: reads `Name` (required, may be empty) and `Source` (required) and
    // resolves the source. Throws Error "Attribute '%s' not found in 'GameScript'" and the errors
    // of Resolve.
    ScriptDeclaration Load(const platform::NodePtr& element);

private:
    script::Engine& engine_;
    const platform::FileSystem& fs_;
    ScriptEnvironments& environments_;
    std::map<std::string, NativeCreator> natives_;
};

// InitScript: calls the creator with the declaration's element and the screen. Throws Error
// "Can't create script '%s'" (naming the script, or its source when unnamed) when it gives none,
// or a value that cannot answer by name (not a table or userdata); the creator's own errors pass.
ScreenScriptPtr CreateScript(script::Engine& engine, const ScriptDeclaration& declaration,
                             const script::Value& screen);

// `scripts` of `game`: instances by name, unnamed ones in creation order, and `update_scripts`.
// A script added under a name already held replaces that one in its place. Lua sees the named
// ones through lua_table() (bound as `game.scripts`), kept in step with every change.
class ScriptTable {
public:
    explicit ScriptTable(script::Engine& engine);
    ScriptTable(const ScriptTable&) = delete;
    ScriptTable& operator=(const ScriptTable&) = delete;

    void Add(ScreenScriptPtr script);
    // nullptr when absent (every caller tests presence first).
    ScreenScript* Find(const std::string& name) const;
    // A native script of class T under `name`, nullptr when absent or of another kind.
    template <typename T>
    T* FindScript(const std::string& name) const {
        ScreenScript* script = Find(name);
        return script ? script->As<T>() : nullptr;
    }

    // Every script, named and unnamed, in the order they were added.
    const std::vector<ScreenScriptPtr>& InOrder() const { return order_; }
    // The scripts that had `Update` when they were added, in that order.
    const std::vector<ScreenScriptPtr>& update_scripts() const { return updates_; }
    std::size_t size() const { return order_.size(); }

    // OnLostScreen(screen) on every script that has it, walking them in reverse. Walks a copy, so
    // a handler may change the table; the first error stops the walk and passes through.
    void CallOnLostScreen(const script::Value& screen) const;
    void Clear();

    const script::Ref& lua_table() const { return lua_table_; }
    script::Value LuaValue() const;

private:
    script::Engine& engine_;
    std::vector<ScreenScriptPtr> order_;
    std::vector<ScreenScriptPtr> updates_;
    script::Ref lua_table_;
};

// Step 6 of a screen's start: CreateScript for each declaration not yet initialized, in
// `start_scripts` order, each handled once (marked before its creator runs), storing the instance
// in `scripts`. Errors stop the start and pass through.
void InitScripts(script::Engine& engine, const std::vector<std::shared_ptr<ScriptDeclaration>>& start_scripts,
                 const script::Value& screen, ScriptTable& scripts);

}  // namespace vellory
