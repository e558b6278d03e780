// tests/support/log_oracle.cpp
#include "tests/support/log_oracle.h"

#include <gtest/gtest.h>

#include "platform/log.h"

namespace vellory::testing {
namespace {
bool LooksLikeFailure(const std::string& line) {
    // An alert's lines are what the player read ("The download failed."); the fault behind it has
    // a line of its own.
    for (const char* prefix : {"Alert shown", "Alert OK pressed: ", "Alert closed: "})
        if (line.rfind(prefix, 0) == 0) return false;
    // The search is by case-sensitive substring, so "0 errors found" counts as a failure while
    // "FAILED" alone does not.
    for (const char* word : {"ERROR", "Error", "error", "WARNING", "Warning", "failed", "Failed", "Invalid", "Can't"})
        if (line.find(word) != std::string::npos) return true;
    return false;
}
}  // namespace

LogOracle::LogOracle() {
    // The sink keeps a bare pointer to this object, so the oracle must stay at one address until
    // its destructor detaches it.
    platform::SetLogSink([this](const std::string& line) { lines_.push_back(line); });
}

LogOracle::~LogOracle() {
    // Detached before the checks, since a line logged during the loops would grow the vector they
    // walk.
    platform::SetLogSink({});
    // Lines dropped by Clear() no longer count, so a fragment seen only before it fails here.
    for (const auto& fragment : expected_)
        EXPECT_TRUE(Contains(fragment)) << "expected a log line with: " << fragment << "\nlog:\n" << Joined();
    for (const auto& line : lines_) {
        if (!LooksLikeFailure(line)) continue;
        bool declared = false;
        // One fragment covers every line that contains it: "load failed" excuses both "load
        // failed: a" and "load failed: b".
        for (const auto& fragment : expected_) declared = declared || line.find(fragment) != std::string::npos;
        EXPECT_TRUE(declared) << "undeclared log line: " << line;
    }
}

void LogOracle::Expect(const std::string& fragment) { expected_.push_back(fragment); }

bool LogOracle::Contains(const std::string& fragment) const {
    for (const auto& line : lines_)
        if (line.find(fragment) != std::string::npos) return true;
    return false;
}

std::string LogOracle::Joined() const {
    std::string out;
    for (const auto& line : lines_) out += line + "\n";
    return out;
}

}  // namespace vellory::testing
