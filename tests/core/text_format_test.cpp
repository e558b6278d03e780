// tests/core/text_format_test.cpp: the safe formatter over outside texts.
#include "core/helpers/text_format.h"

#include <gtest/gtest.h>

#include <limits>

namespace vellory {
namespace {

using script::Value;
using script::Values;

// Rows of kCases fill these fields by position, so a new or moved field means changing every row;
// three of the four are plain C strings, and swapping two of those would still compile.
struct FormatCase {
    const char* name;
    // Conversions take values from left to right, and text that is not understood takes none: in
    // "%x %s %n" with one value "v", the value goes to %s, giving "%x v %n".
    const char* format;
    Values values;
    // For "%.0f" with 2.5 this is "2", not "3": 2.5 is an exact tie, and ties round to the even
    // digit.
    const char* expected;
};

// Must stay above kCases, whose rows use it with both signs.
const double kInf = std::numeric_limits<double>::infinity();

// Every conversion, and what a misused format from a string file gives instead of garbage
// (localized texts used as printf formats).
const FormatCase kCases[] = {
    {"integer", "Level %d", {Value(7)}, "Level 7"},
    {"i is d", "%i/%i", {Value(1), Value(-2)}, "1/-2"},
    {"real for d truncates toward zero", "%d h", {Value(2.9)}, "2 h"},
    {"negative real for d truncates toward zero", "%d", {Value(-2.9)}, "-2"},
    {"small negative real gives 0, not -0", "%d", {Value(-0.5)}, "0"},
    {"numeric text for d", "%d", {Value("42.7")}, "42"},
    {"non-numeric text for d gives empty", "[%d]", {Value("abc")}, "[]"},
    {"infinity for d is kept", "%d %d", {Value(kInf), Value(-kInf)}, "inf -inf"},
    {"huge real for d", "%d", {Value(1e20)}, "100000000000000000000"},
    {"text", "Hi %s!", {Value("Ann")}, "Hi Ann!"},
    {"number for s", "%s|%s", {Value(3), Value(0.1)}, "3|0.1"},
    {"flag for s", "%s", {Value(true)}, "true"},
    {"outside text is not re-read as a format", "%s", {Value("%s %d %n")}, "%s %d %n"},
    {"f default six decimals", "%f", {Value(1.5)}, "1.500000"},
    {"f with decimals", "%.2f coins", {Value(3.14159)}, "3.14 coins"},
    {"f with zero decimals rounds", "%.0f", {Value(2.5)}, "2"},
    {"g", "%g", {Value(0.0001)}, "0.0001"},
    {"percent sign", "100%% sure", {}, "100% sure"},
    {"missing values give empty", "%s and %d and %f", {Value("a")}, "a and  and "},
    {"surplus values ignored", "%s", {Value("a"), Value("b")}, "a"},
    {"trailing percent kept", "50%", {Value(1)}, "50%"},
    {"unknown conversion kept, takes no value", "%x %s %n", {Value("v")}, "%x v %n"},
    {"width and flags kept as text", "%5d|%-s|%s", {Value("v")}, "%5d|%-s|v"},
    {"precision for g is not understood", "%.2g %s", {Value("v")}, "%.2g v"},
    {"too many decimals refused", "%.99f %s", {Value("v")}, "%.99f v"},
    {"table for s gives empty", "[%s]", {Value::NewTable()}, "[]"},
};

// Each case: exact output for the format and the values given.
TEST(TextFormat, Conversions) {
    for (const auto& c : kCases) {
        // The trace lasts for one pass of the loop, so a failure names only its own row.
        SCOPED_TRACE(c.name);
        // EXPECT_EQ, unlike ASSERT_EQ, lets the loop go on after a mismatch, so one run reports
        // every failing row.
        EXPECT_EQ(FormatText(c.format, c.values), c.expected);
    }
}

}  // namespace
}  // namespace vellory
