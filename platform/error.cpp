// platform/error.cpp: Error factories.
#include "platform/error.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace vellory {
namespace {
// Builds printf-style text of any length, measuring it first and then writing it; Fail throws the
// result as an Error, Format returns it.
std::string VFormat(const char* fmt, va_list args) {
    va_list copy;
    // The measuring pass uses up the va_list it is given, so it works on a copy.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n < 0) return fmt;
    // The count leaves out the closing zero: "abc" gives 3 and needs 4 bytes.
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), fmt, args);
    return std::string(buf.data(), static_cast<size_t>(n));
}
}  // namespace

void Fail(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string message = VFormat(fmt, args);
    va_end(args);
    throw Error(message);
}

std::string Format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string message = VFormat(fmt, args);
    va_end(args);
    return message;
}

}  // namespace vellory
