// script/callback.h: one type for a handler that is either C++ or Lua.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "script/value.h"

namespace vellory::script {

class FunctionRef;

// A C++ handler (std::function) or a Lua function (a registry reference called under lua_pcall).
// Call() lets errors through (a Lua error arrives as ScriptError); SafeCall() logs the message
// and carries on, for handlers of widgets, queues and dialogs.
class Callback {
public:
    using Native = std::function<Value(const Values& args)>;

    explicit Callback(Native fn);
    explicit Callback(FunctionRef fn);
    ~Callback();

    static std::shared_ptr<Callback> Make(Native fn) { return std::make_shared<Callback>(std::move(fn)); }

    Value Call(const Values& args = {}) const;           // first result, none without one
    Values CallMulti(const Values& args = {}) const;     // every result
    bool IsLua() const;
    // The Lua function of a Lua callback; nullptr for a C++ one.
    const FunctionRef* lua() const { return lua_.get(); }

private:
    Native native_;
    std::unique_ptr<FunctionRef> lua_;
};
using CallbackPtr = std::shared_ptr<Callback>;

// Runs the callback; an error is logged as "<where>: <message>" and none is returned.
Value SafeCall(const Callback& callback, const Values& args, const std::string& where);

}  // namespace vellory::script
