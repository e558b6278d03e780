// platform/log.cpp: the log line, its sink and the secret scrubber.
#include "platform/log.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>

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

void WriteLogLine(const std::string& line) {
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

std::string ScrubSecrets(std::string_view text) {
    // Values of the keys access_token and token, as a URL query ("token=...") or JSON ("token":"...").
    static constexpr std::string_view kKeys[] = {"access_token", "token"};
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        bool replaced = false;
        for (auto key : kKeys) {
            if (text.compare(i, key.size(), key) != 0) continue;
            // A whole word: not preceded by a letter, digit or underscore.
            if (i > 0) {
                char p = text[i - 1];
                if (std::isalnum(static_cast<unsigned char>(p)) || p == '_') continue;
            }
            size_t j = i + key.size();
            bool json = false;
            if (j < text.size() && (text[j] == '"' || text[j] == '\'')) { json = true; ++j; }
            while (json && j < text.size() && text[j] == ' ') ++j;
            if (j >= text.size() || (text[j] != '=' && text[j] != ':')) continue;
            ++j;
            while (j < text.size() && text[j] == ' ') ++j;
            char quote = 0;
            if (j < text.size() && (text[j] == '"' || text[j] == '\'')) quote = text[j++];
            size_t k = j;
            if (quote)
                while (k < text.size() && text[k] != quote) ++k;
            else
                while (k < text.size() && !IsValueEnd(text[k])) ++k;
            out.append(text.substr(i, j - i));
            if (k > j) out.append("***");
            i = k;
            replaced = true;
            break;
        }
        if (!replaced) out.push_back(text[i++]);
    }
    return out;
}

}  // namespace vellory::platform
