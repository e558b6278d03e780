// script/snippet.cpp: snippets and script files (script/snippet.h).
#include "script/snippet.h"

#include <optional>

#include "platform/error.h"
#include "platform/vfs.h"
#include "script/callback.h"

namespace vellory::script {
namespace {

// A Lua name: ASCII letters, digits and '_', not starting with a digit (as Lua's lexer reads
// them, whatever the C locale).
bool ValidName(const std::string& name) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (name.empty() || !letter(name[0])) return false;
    for (char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

}  // namespace

Snippet Snippet::FromFunction(FunctionRef fn) {
    if (fn.Empty()) Fail("Snippet of an empty function reference");
    Snippet snippet;
    snippet.fn_ = std::move(fn);
    return snippet;
}

Snippet Snippet::Compile(Engine& engine, std::string_view source, const std::string& chunk_name,
                         const std::vector<std::string>& params, const Ref* env) {
    std::size_t length = source.size() + 16;
    for (const std::string& param : params) {
        if (!ValidName(param)) Fail("Invalid snippet parameter '%s'", param.c_str());
        length += param.size() + 2;
    }
    if (!env) env = engine.compile_environment();

    // The chunk itself is the function: its arguments bound on the source's first line keep line
    // numbers in messages as in the description; the `;` keeps a source that starts with an
    // operator from continuing the `...`, the newline a trailing comment from swallowing the end.
    auto append_params = [&params](std::string& code, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            if (i) code += ", ";
            code += params[i];
        }
    };
    // Trailing parameters that the source never names are not declared: nothing can reach them,
    // and each declared local costs the compiler (screens compile dozens of snippets at load).
    std::size_t named = params.size();
    while (named > 0 && source.find(params[named - 1]) == std::string_view::npos) --named;
    std::string code;
    code.reserve(length);
    if (named > 0) {
        code += "local ";
        append_params(code, named);
        code += " = ...; ";
    }
    code += source;
    code += '\n';
    std::optional<FunctionRef> direct;
    std::string direct_error;
    try {
        direct.emplace(engine.Load(code, chunk_name, env));
    } catch (const ScriptError& e) {
        direct_error = e.what();
    }
    // A chunk takes `...` where the function of the parameters did not, and compilers word some
    // errors after the block they miss: the function form, compiled and never run, settles both.
    if (!direct || source.find("...") != std::string_view::npos) {
        code = "return function(";
        append_params(code, params.size());
        code += ") ";
        code += source;
        code += "\nend";
        engine.Load(code, chunk_name, env);
        // A source that compiles only by closing the function early is refused, not run.
        if (!direct) throw ScriptError(direct_error, "");
    }
    return FromFunction(std::move(*direct));
}

Values Snippet::Call(const Values& args) const {
    if (fn_.Empty()) return {};
    return fn_.engine()->Call(fn_, args);
}

Value Snippet::CallFirst(const Values& args) const {
    Values results = Call(args);
    return results.empty() ? Value() : std::move(results.front());
}

Values RunScriptFile(Engine& engine, const platform::FileSystem& fs, const std::string& name, const Ref* env) {
    const std::string code = fs.ReadFile(name);
    return engine.RunChunk(code, "@" + name, env);
}

}  // namespace vellory::script
