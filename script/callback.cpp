// script/callback.cpp: Callback and SafeCall (script/callback.h).
#include "script/callback.h"

#include "platform/log.h"
#include "script/engine.h"
#include "script/function_ref.h"

namespace vellory::script {

// Sends a call to the handler held: a Lua function goes through its engine, a C++ one is run
// directly. CallMulti picks the path by whether lua_ is set, and Call keeps only the first of its
// results. SafeCall wraps Call and stops anything derived from std::exception.
Callback::Callback(Native fn) : native_(std::move(fn)) {}
Callback::Callback(FunctionRef fn) : lua_(std::make_unique<FunctionRef>(std::move(fn))) {}
Callback::~Callback() = default;

bool Callback::IsLua() const { return lua_ != nullptr; }

Values Callback::CallMulti(const Values& args) const {
    if (lua_) return lua_->Empty() ? Values{} : lua_->engine()->Call(*lua_, args);
    if (!native_) return {};
    Value result = native_(args);
    // A none from C++ counts as no result, so the list comes back empty rather than holding one
    // none.
    if (result.IsNone()) return {};
    return {std::move(result)};
}

Value Callback::Call(const Values& args) const {
    Values results = CallMulti(args);
    return results.empty() ? Value() : std::move(results.front());
}

Value SafeCall(const Callback& callback, const Values& args, const std::string& where) {
    try {
        return callback.Call(args);
    } catch (const std::exception& e) {
        // Lua's own errors never reach here: Engine::Call turns them into ScriptError.
        Log(where, ": ", e.what());
        return {};
    }
}

}  // namespace vellory::script
