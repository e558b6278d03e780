// script/errors.h: Error (platform/error.h) and ScriptError, a Lua error that came back to C++.
#pragma once

#include <string>

#include "platform/error.h"

namespace vellory::script {

// what() is the Lua error message unchanged; the traceback is kept apart.
class ScriptError : public Error {
public:
    ScriptError(const std::string& message, std::string traceback)
        : Error(message), traceback_(std::move(traceback)) {}
    const std::string& traceback() const { return traceback_; }

private:
    std::string traceback_;
};

}  // namespace vellory::script

namespace vellory {
using script::ScriptError;
}
