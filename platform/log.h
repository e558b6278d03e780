// platform/log.h: the one log line. Every argument is joined into one line; secrets are scrubbed.
#pragma once

#include <cstddef>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>

namespace vellory::platform {

// Verbose lines (LogDebug) are written only while this is set (the DEBUG constant).
void SetDebugLogging(bool on);
bool DebugLogging();

// Where lines go: stderr by default; tests install a sink that records them.
using LogSink = std::function<void(const std::string& line)>;
void SetLogSink(LogSink sink);   // empty sink restores stderr

// Writes one line as given. Callers that log outside text (URLs, native commands)
// pass it through ScrubSecrets first; Log() does so for every line. On stderr the line starts
// with the time since the process started (LogLinePrefix); a sink gets the line alone.
void WriteLogLine(const std::string& line);

// Lines written while a script call runs (a pack's code among them) count against a budget of
// kScriptCallLogLines; past it they are dropped, and EndScriptCallLog writes one line saying how
// many. Calls do not nest here: the engine marks its outermost calls only.
inline constexpr std::size_t kScriptCallLogLines = 500;
void BeginScriptCallLog();
void EndScriptCallLog();

// "[   12.345] " for 12.345 s: a run's log reads as a timeline.
std::string LogLinePrefix(double seconds_since_start);

// Strips the values of "access_token" and "token" query or JSON keys from a text:
// "x?access_token=abc&y=1" -> "x?access_token=***&y=1". Other text unchanged.
std::string ScrubSecrets(std::string_view text);

// A text argument longer than this is cut in the log line, its full size noted: a property or
// a message of megabytes must not become a log line of megabytes.
inline constexpr std::size_t kLogValueLimit = 2048;

namespace detail {
void Append(std::ostringstream& out, std::string_view s);
inline void Append(std::ostringstream& out, const char* s) { if (s) Append(out, std::string_view(s)); }
inline void Append(std::ostringstream& out, bool b) { out << (b ? "true" : "false"); }
void Append(std::ostringstream& out, double d);   // shortest form, 14 significant digits
inline void Append(std::ostringstream& out, float d) { Append(out, static_cast<double>(d)); }
template <typename T>
  requires std::is_integral_v<T>
void Append(std::ostringstream& out, T v) { out << v; }
}  // namespace detail

// Joins the arguments with no separator, scrubs secrets, writes the line.
template <typename... Args>
void Log(const Args&... args) {
    std::ostringstream out;
    (detail::Append(out, args), ...);
    WriteLogLine(ScrubSecrets(out.str()));
}

template <typename... Args>
void LogDebug(const Args&... args) {
    if (DebugLogging()) Log(args...);
}

}  // namespace vellory::platform

namespace vellory {
using platform::Log;
using platform::LogDebug;
}  // namespace vellory
