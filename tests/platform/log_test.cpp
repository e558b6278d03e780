// tests/platform/log_test.cpp: the joined log line and the secret scrubber.
#include <regex>

#include <gtest/gtest.h>

#include "platform/log.h"
#include "tests/support/log_oracle.h"

namespace vellory {
namespace {

TEST(Log, JoinsArgumentsIntoOneLine) {
    testing::LogOracle log;
    Log("a=", 1, " b=", 2.5, " c=", true, " d=", 3.0);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], "a=1 b=2.5 c=true d=3");
}

// On stderr each line starts with the seconds since start, in a column of fixed width.
TEST(Log, StderrLinesCarryTheTimeSinceStart) {
    EXPECT_EQ(platform::LogLinePrefix(12.3456), "[   12.346] ");
    EXPECT_EQ(platform::LogLinePrefix(0), "[    0.000] ");
    ::testing::internal::CaptureStderr();
    Log("hello");
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::regex_match(out, std::regex(R"(\[ *[0-9]+\.[0-9]{3}\] hello\n)"))) << out;
}

TEST(Log, DebugLinesOnlyWithDebugSet) {
    testing::LogOracle log;
    LogDebug("hidden");
    platform::SetDebugLogging(true);
    LogDebug("shown");
    platform::SetDebugLogging(false);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], "shown");
}

// A script call writes at most its budget of lines; the rest are counted in one line at its end,
// and the next call starts afresh.
TEST(Log, AScriptCallWritesABoundedNumberOfLines) {
    testing::LogOracle log;
    for (int call = 0; call < 2; ++call) {
        platform::BeginScriptCallLog();
        for (std::size_t i = 0; i < platform::kScriptCallLogLines + 250; ++i) Log("line ", i);
        platform::EndScriptCallLog();
    }
    Log("after");
    ASSERT_EQ(log.Lines().size(), 2 * (platform::kScriptCallLogLines + 1) + 1);
    EXPECT_EQ(log.Lines()[platform::kScriptCallLogLines], "Log: 250 more lines of one script call dropped");
    EXPECT_EQ(log.Lines()[platform::kScriptCallLogLines + 1], "line 0");
    EXPECT_EQ(log.Lines().back(), "after");
}

// Tokens in URLs, native commands and JSON never reach the log.
TEST(Log, ScrubsTokenValues) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"https://api/x?uid=1&access_token=abc123&v=5", "https://api/x?uid=1&access_token=***&v=5"},
        {"https://h/#access_token=zz&expires_in=0", "https://h/#access_token=***&expires_in=0"},
        {"{\"token\":\"s3cr3t\",\"id\":1}", "{\"token\":\"***\",\"id\":1}"},
        {"GetQuenvarToken#42 token=abc", "GetQuenvarToken#42 token=***"},
        {"my_token=keep tokens=keep", "my_token=keep tokens=keep"},
        {"no secrets here", "no secrets here"},
        // Encoded inside a redirect, in either case of hex digits.
        {"r=https%3A%2F%2Fh%2F%23access_token%3Dabc123%26expires_in%3D0",
         "r=https%3A%2F%2Fh%2F%23access_token%3D***%26expires_in%3D0"},
        {"q=%7B%22token%22%3a%22s3cr3t%22%7D", "q=%7B%22token%22%3a%22***%22%7D"},
        {"x=token%3Dtail", "x=token%3D***"},
        {"x=%ZZtoken=abc", "x=%ZZtoken=abc"},
        // Any case, any separators, the other secret names.
        {"ACCESS_TOKEN=abc&x=1", "ACCESS_TOKEN=***&x=1"},
        {"{\"Token\": \"s3cr3t\"}", "{\"Token\": \"***\"}"},
        {"u?accessToken=abc&oauth_token=def&refresh_token=ghi", "u?accessToken=***&oauth_token=***&refresh_token=***"},
        {"{\"authKey\":\"k1\",\"access-token\":\"k2\"}", "{\"authKey\":\"***\",\"access-token\":\"***\"}"},
        // A JSON string ends at its first unescaped quote only.
        {"{\"token\":\"ab\\\"cd\\\\\",\"id\":1}", "{\"token\":\"***\",\"id\":1}"},
        {"tokenizer=keep authKeys=keep", "tokenizer=keep authKeys=keep"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(platform::ScrubSecrets(c.in), c.out);
    }
}

// A huge value is cut, never split inside a character, and its size stays visible.
TEST(Log, CutsLongValues) {
    testing::LogOracle log;
    std::string huge(platform::kLogValueLimit - 1, 'a');
    huge += "\xC3\xA9";   // a two-byte character across the limit
    huge += std::string(10000, 'b');
    Log("'Big'='", huge, "'");
    ASSERT_EQ(log.Lines().size(), 1u);
    const std::string& line = log.Lines()[0];
    EXPECT_LT(line.size(), platform::kLogValueLimit + 64);
    EXPECT_EQ(line, "'Big'='" + std::string(platform::kLogValueLimit - 1, 'a') + "... (" +
                        std::to_string(huge.size()) + " bytes)'");
    Log(std::string(platform::kLogValueLimit, 'c'));
    EXPECT_EQ(log.Lines()[1], std::string(platform::kLogValueLimit, 'c'));
}

}  // namespace
}  // namespace vellory
