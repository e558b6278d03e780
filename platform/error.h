// platform/error.h: the one error type of the system. script/errors.h adds ScriptError.
#pragma once

#include <stdexcept>
#include <string>

namespace vellory {

// A failure with a documented message ("Timer '%s' not found").
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws Error with the printf-formatted message; GCC checks the arguments.
[[gnu::format(printf, 1, 2)]] [[noreturn]] void Fail(const char* fmt, ...);

// The same message as a string, for logging without throwing.
[[gnu::format(printf, 1, 2)]] std::string Format(const char* fmt, ...);

}  // namespace vellory
