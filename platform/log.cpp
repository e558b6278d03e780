// platform/log.cpp: the log line, its sink and the secret scrubber.
#include "platform/log.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <utility>
#include <algorithm>

namespace vellory::platform {
namespace {
bool g_debug = false;
const auto g_start = std::chrono::steady_clock::now();
LogSink& Sink() {
    static LogSink sink;
    return sink;
}

bool IsValueEnd(char c) { return c == '&' || c == '"' || c == '\'' || c == ' ' || c == ',' || c == '}' || c == '#' || c == '\n'; }
}  // namespace

void SetDebugLogging(bool on) { g_debug = on; }
bool DebugLogging() { return g_debug; }
void SetLogSink(LogSink sink) { Sink() = std::move(sink); }

namespace {
struct ScriptCallLog {
    bool active = false;
    std::size_t written = 0;
    std::size_t dropped = 0;
};
ScriptCallLog& CallLog() {
    static ScriptCallLog log;
    return log;
}
}  // namespace

void BeginScriptCallLog() { CallLog() = ScriptCallLog{true, 0, 0}; }

void EndScriptCallLog() {
    ScriptCallLog& log = CallLog();
    const std::size_t dropped = log.dropped;
    log = ScriptCallLog{};
    if (dropped > 0)
        WriteLogLine("Log: " + std::to_string(dropped) + " more lines of one script call dropped");
}

void WriteLogLine(const std::string& line) {
    if (ScriptCallLog& log = CallLog(); log.active && ++log.written > kScriptCallLogLines) {
        ++log.dropped;
        return;
    }
    if (Sink()) {
        Sink()(line);
        return;
    }
    const std::chrono::duration<double> since = std::chrono::steady_clock::now() - g_start;
    std::cerr << LogLinePrefix(since.count()) << line << '\n';
}

std::string LogLinePrefix(double seconds_since_start) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "[%9.3f] ", seconds_since_start);
    return buf;
}

namespace detail {
void Append(std::ostringstream& out, std::string_view s) {
    if (s.size() <= kLogValueLimit) {
        out << s;
        return;
    }
    size_t cut = kLogValueLimit;
    // Not inside a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    out << s.substr(0, cut) << "... (" << s.size() << " bytes)";
}

void Append(std::ostringstream& out, double d) {
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) {
        out << static_cast<long long>(d);
        return;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14g", d);
    out << buf;
}
}  // namespace detail

namespace {
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The character at `i`, literal or percent-encoded ("%3D" is '='), and how many bytes it takes.
// Redirects carry their own query encoded inside another one, so both forms hide a secret.
std::pair<char, size_t> CharAt(std::string_view text, size_t i) {
    if (text[i] == '%' && i + 2 < text.size()) {
        int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
        if (hi >= 0 && lo >= 0) return {static_cast<char>(hi * 16 + lo), 3};
    }
    return {text[i], 1};
}

// Whether the key at `i` starts a word: not right after a letter, digit or underscore, an
// encoded character ("%23access_token") counting as a separator.
bool StartsWord(std::string_view text, size_t i) {
    if (i == 0) return true;
    if (i >= 3 && text[i - 3] == '%' && HexDigit(text[i - 2]) >= 0 && HexDigit(text[i - 1]) >= 0) return true;
    char p = text[i - 1];
    return !(std::isalnum(static_cast<unsigned char>(p)) || p == '_');
}
}  // namespace

namespace {
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; }

// Names compare without regard to case and separators: "ACCESS_TOKEN", "accessToken" and
// "access-token" are one name.
bool IsSecretName(std::string_view name) {
    static constexpr std::string_view kNames[] = {"token",       "accesstoken", "refreshtoken", "oauthtoken",
                                                  "authtoken",   "idtoken",     "sessiontoken", "authkey",
                                                  "oauthtokensecret"};
    std::string folded;
    for (char c : name)
        if (c != '_' && c != '-') folded.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return std::find(std::begin(kNames), std::end(kNames), folded) != std::end(kNames);
}
}  // namespace

std::string ScrubSecrets(std::string_view text) {
    // Values of secret names, as a URL query ("token=...") or JSON ("token":"..."), plain or
    // percent-encoded; a JSON string ends at its first unescaped quote.
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    auto at = [&](size_t j) { return CharAt(text, j); };
    while (i < text.size()) {
        // An encoded character is one separator: "%23access_token" starts a name after it.
        if (text[i] == '%' && at(i).second == 3) {
            out.append(text.substr(i, 3));
            i += 3;
            continue;
        }
        if (!IsNameChar(text[i]) || !StartsWord(text, i)) {
            out.push_back(text[i++]);
            continue;
        }
        size_t end = i;
        while (end < text.size() && IsNameChar(text[end])) ++end;
        const std::string_view name = text.substr(i, end - i);
        auto keep = [&] {
            out.append(name);
            i = end;
        };
        if (!IsSecretName(name)) {
            keep();
            continue;
        }
        size_t j = end;
        if (j < text.size() && (at(j).first == '"' || at(j).first == '\'')) j += at(j).second;
        while (j < text.size() && at(j).first == ' ') j += at(j).second;
        if (j >= text.size() || (at(j).first != '=' && at(j).first != ':')) {
            keep();
            continue;
        }
        j += at(j).second;
        while (j < text.size() && at(j).first == ' ') j += at(j).second;
        char quote = 0;
        if (j < text.size() && (at(j).first == '"' || at(j).first == '\'')) {
            quote = at(j).first;
            j += at(j).second;
        }
        size_t k = j;
        if (quote) {
            while (k < text.size() && at(k).first != quote) {
                // An escaped quote (or backslash) belongs to the value.
                if (at(k).first == '\\' && k + at(k).second < text.size()) k += at(k).second;
                k += at(k).second;
            }
        } else {
            while (k < text.size() && !IsValueEnd(at(k).first)) k += at(k).second;
        }
        k = std::min(k, text.size());
        out.append(text.substr(i, j - i));
        if (k > j) out.append("***");
        i = k;
    }
    return out;
}

}  // namespace vellory::platform
