// script/snippet.cpp: snippets and script files (script/snippet.h).
#include "script/snippet.h"

#include <cctype>

#include "platform/error.h"
#include "platform/vfs.h"
#include "script/callback.h"

namespace vellory::script {
namespace {

bool ValidName(const std::string& name) {
    if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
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
    std::string code = "return function(";
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (!ValidName(params[i])) Fail("Invalid snippet parameter '%s'", params[i].c_str());
        if (i) code += ", ";
        code += params[i];
    }
    // The source starts on the wrapper's line, so line numbers in messages match the description;
    // the newline before `end` keeps a trailing comment from swallowing it.
    code += ") ";
    code += source;
    code += "\nend";
    Values made = engine.RunChunk(code, chunk_name, env ? env : engine.compile_environment());
    Snippet snippet;
    if (made.empty() || !made.front().IsFunction() || !made.front().AsFunction()->lua())
        Fail("Snippet '%s' did not compile to a function", chunk_name.c_str());
    snippet.fn_ = made.front().AsFunction()->lua()->Clone();
    return snippet;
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
