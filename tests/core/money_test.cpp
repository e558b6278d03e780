// tests/core/money_test.cpp: FormatMoneyString and FormatWageringString (core/helpers/money.h).
#include "core/helpers/money.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/error.h"

namespace vellory {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

constexpr std::nullopt_t _ = std::nullopt;

struct MoneyCase {
    std::int64_t value;
    std::optional<int> limit;
    std::optional<bool> force;
    std::optional<bool> exact;
    const char* text;
};

// The documented worked examples, one row each.
const MoneyCase kWorkedExamples[] = {
    {0, _, _, _, "0"},
    {5, _, _, _, "0.05"},
    {100, _, _, _, "1"},
    {150, _, _, _, "1.50"},
    {150, _, false, _, "1"},
    {100, _, true, _, "1.00"},
    {12345, _, _, _, "123.45"},
    {100000, _, _, _, "1,000"},
    {123456789, _, _, _, "1,234,567.89"},
    {1234567, 10, _, _, "12,345.67"},
    {1234567, 9, _, _, "12.34K"},
    {1234567, 9, _, true, "12,345.67"},
    {1234567, 8, _, _, "12,345"},
    {1234567, 5, _, _, "12K"},
    {1000000, 6, _, _, "10,000"},
    {1000000, 5, _, _, "10K"},
    {1000100, 6, _, _, "10K"},
    {1099900, 6, _, _, "10.99K"},
    {123456789, 12, _, _, "1,234.56K"},
    {123456789, 11, _, _, "1,234,567"},
    {123456789, 7, _, _, "1,234K"},
    {123456789, 6, _, _, "1.23M"},
    {100000000, 7, _, _, "1M"},
    {100000000, 5, true, _, "1.00M"},
    {150000000, 7, _, _, "1,500K"},
    {150000000, 6, _, _, "1.50M"},
    {123456789012, 7, _, _, "1,234M"},
    {123456789012, 6, _, _, "1.23B"},
    {123456789012345, 6, _, _, "1.23T"},
    {5000000000000000, 7, _, _, "50T"},
    {99999, 4, _, _, "999"},
    {999999, 4, _, _, "9K"},
    {250000, 4, _, _, "2K"},
};

// Beyond the examples: the exact-length flag at a larger step, amounts past 2^53 that a real
// would round, a run through every step, and zero with forced cents.
const MoneyCase kMoreCases[] = {
    {123456789, 6, _, true, "1,234K"},   // as long as the limit: M does not apply
    {500000000000000000, _, _, _, "5,000,000,000,000,000"},
    {9007199254740993, _, _, _, "90,071,992,547,409.93"},   // 2^53 + 1: no real holds it
    {100000000000000, 6, _, _, "1T"},
    {999999999, 6, _, _, "9.99M"},
    {0, 4, true, _, "0"},
};

void Check(const MoneyCase& c) {
    SCOPED_TRACE(::testing::Message() << c.value << " limit " << c.limit.value_or(-1));
    EXPECT_EQ(FormatMoneyString(MoneyAmount{c.value}, c.limit, c.force, c.exact), c.text);
    // The text of the same number gives the same result.
    EXPECT_EQ(FormatMoneyString(MoneyAmount{std::to_string(c.value)}, c.limit, c.force, c.exact), c.text);
}

TEST(FormatMoneyString, WorkedExamples) {
    for (const auto& c : kWorkedExamples) Check(c);
}

TEST(FormatMoneyString, LargeAmountsAndThresholds) {
    for (const auto& c : kMoreCases) Check(c);
}

TEST(FormatMoneyString, AbsentValueGivesEmptyText) {
    EXPECT_EQ(FormatMoneyString(std::nullopt, 6, true), "");
}

TEST(FormatMoneyString, TextValues) {
    EXPECT_EQ(FormatMoneyString(MoneyAmount{" 12345 "}), "123.45");
    EXPECT_EQ(FormatMoneyString(MoneyAmount{"12345.9"}), "123.45");   // the fraction is dropped
    EXPECT_THAT([] { FormatMoneyString(MoneyAmount{"12a"}); },
                ThrowsMessage<Error>(StrEq("FormatMoneyString(value) - unable to convert value: 12a")));
}

// Negative amounts and limits below 4 have no caller; they must still give a sane text.
TEST(FormatMoneyString, NegativeAmountsAndTinyLimits) {
    EXPECT_EQ(FormatMoneyString(MoneyAmount{std::int64_t{-150}}), "-1.50");
    EXPECT_EQ(FormatMoneyString(MoneyAmount{std::int64_t{-123456789}}, 6), "-1.23M");
    EXPECT_EQ(FormatMoneyString(MoneyAmount{std::int64_t{999999}}, 1), "9K");
    EXPECT_EQ(FormatMoneyString(MoneyAmount{std::int64_t{5000000000000000}}, 0), "50T");
    EXPECT_FALSE(FormatMoneyString(MoneyAmount{std::numeric_limits<std::int64_t>::min()}, 4).empty());
}

TEST(FormatWageringString, Examples) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0"},          {5, "0.05"},          {50, "0.5"},           {1234, "12.34"},
        {99999, "999.99"}, {100000, "1,000"},    {123456, "1,234"},     {123456789, "1,234,567"},
        {100099, "1,000"}, {-5, ""},             {5000000000000000, "50,000,000,000,000"},
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(FormatWageringString(MoneyAmount{value}), text);
    }
    EXPECT_EQ(FormatWageringString(MoneyAmount{"1234"}), "12.34");
    EXPECT_THAT([] { FormatWageringString(MoneyAmount{""}); },
                ThrowsMessage<Error>(StrEq("FormatWageringString(value) - unable to convert value: ")));
}

}  // namespace
}  // namespace vellory
