// tests/support/log_oracle.h: the log as oracle. Every line a test writes is recorded;
// a line that looks like a warning or error fails the test unless the test declared it.
#pragma once

#include <string>
#include <vector>

namespace vellory::testing {

// Install once per test (a fixture member). Restores stderr logging when destroyed.
class LogOracle {
public:
    LogOracle();
    ~LogOracle();

    // Declares that a line containing `fragment` is expected; the test fails at the end
    // unless some line contained it.
    void Expect(const std::string& fragment);
    // Every line so far.
    const std::vector<std::string>& Lines() const { return lines_; }
    bool Contains(const std::string& fragment) const;
    std::string Joined() const;   // all lines, one per row
    void Clear() { lines_.clear(); }

private:
    std::vector<std::string> lines_;
    std::vector<std::string> expected_;
};

}  // namespace vellory::testing
