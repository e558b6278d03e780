// script/snippet.h: Lua snippets from descriptions, compiled once with named parameters, and
// script files read through the virtual file system. Other half: script/snippet.cpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "script/engine.h"
#include "script/function_ref.h"
#include "script/value.h"

namespace vellory::platform {
class FileSystem;
}

namespace vellory::script {

// A snippet is compiled once, at load, into a function of <params> whose body is <source>, and
// nothing of it runs then; calling it never compiles again. It accepts what the body of
// `function(<params>) <source> end` accepts, with the same messages (a top-level `...` is an error).
class Snippet {
public:
    Snippet() = default;
    // Throws ScriptError with the compiler's message. Name the chunk after its origin
    // ("=data/screens/lobby.xml:42 <button onclick>") so errors point at the description.
    static Snippet Compile(Engine& engine, std::string_view source, const std::string& chunk_name,
                           const std::vector<std::string>& params = {}, const Ref* env = nullptr);

    // A snippet over a function made otherwise (a closure shared by many keys). Throws Error for
    // an empty reference.
    static Snippet FromFunction(FunctionRef fn);

    // Runs under lua_pcall; an error throws ScriptError with the message unchanged.
    Values Call(const Values& args = {}) const;
    Value CallFirst(const Values& args = {}) const;   // the first result, none without one

    bool Empty() const { return fn_.Empty(); }
    const FunctionRef& function() const { return fn_; }

private:
    FunctionRef fn_;
};

// Snippets compiled while it lives, without an environment of their own, take `env`; the one
// before comes back when it goes, also when the load inside fails.
class CompileEnvironmentScope {
public:
    CompileEnvironmentScope(Engine& engine, const Ref* env)
        : engine_(engine), before_(engine.compile_environment()) {
        engine.set_compile_environment(env);
    }
    ~CompileEnvironmentScope() { engine_.set_compile_environment(before_); }
    CompileEnvironmentScope(const CompileEnvironmentScope&) = delete;
    CompileEnvironmentScope& operator=(const CompileEnvironmentScope&) = delete;

private:
    Engine& engine_;
    const Ref* before_;
};

// Runs the Lua file `name` read through `fs` (chunk name "@<name>") and returns what it returns.
// Throws Error "Can't open file '%s'" when it is missing, ScriptError when it fails.
Values RunScriptFile(Engine& engine, const platform::FileSystem& fs, const std::string& name,
                     const Ref* env = nullptr);

}  // namespace vellory::script
