// tests/core/utilities_test.cpp: the helper library's C++ half (core/helpers/utilities.h) and the
// loaders' attribute table (core/screen/element_attributes.h).
#include "core/helpers/utilities.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/screen/element_attributes.h"
#include "platform/error.h"
#include "script/engine.h"
#include "script/errors.h"
#include "tests/support/log_oracle.h"

namespace vellory {
namespace {

using script::Value;
using script::Values;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Both readers run over the same table, so a text that one accepts and the other refuses fails
// here. A row whose expected value is left empty stands for text that is not a number at all,
// which is a different result from zero.
TEST(ParseNumber, FollowsLuasTextToNumberRule) {
    struct Case {
        const char* text;
        Value expected;   // none: not a number
    };
    // The rows sit on the edges of the 64-bit range. -9223372036854775808 is -2^63 and still fits
    // an integer, while 9223372036854775808 is one past the maximum of 2^63 - 1 and turns real.
    // Words such as "inf" and "nan", which strtod would accept, have to be refused.
    const Case cases[] = {
        {"12", std::int64_t{12}},
        {" -7\t", std::int64_t{-7}},
        {"+3", std::int64_t{3}},
        {"0x10", std::int64_t{16}},
        {"0xffffffffffffffff", std::int64_t{-1}},   // hexadecimal wraps, as in Lua
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", 9223372036854775808.0},   // too large: a real
        {"1.5", 1.5},
        {"1e2", 100.0},
        {".5", 0.5},
        {"", {}},
        {"  ", {}},
        {"abc", {}},
        {"1 2", {}},
        {"12a", {}},
        {"0x", {}},
        {"inf", {}},
        {"nan", {}},
        {"-infinity", {}},
        {"-0", std::int64_t{0}},
        {"-", {}},
        {"999999999999999", std::int64_t{999999999999999}},
        {"-1234567890123456789", std::int64_t{-1234567890123456789}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Value got = ParseNumber(c.text);
        // The kind is compared on its own, so a real 12.0 cannot pass for the integer 12.
        EXPECT_EQ(got.kind(), c.expected.kind());
        if (!c.expected.IsNone()) {
            EXPECT_TRUE(got == c.expected);
        }
        // The real reader gives the same number, as a double, and refuses the same texts.
        const std::optional<double> real = ParseNumberAsReal(c.text);
        EXPECT_EQ(real.has_value(), got.IsNumber());
        // The comparison is made in double, so for integers beyond 2^53, such as
        // -1234567890123456789, it shows that both readers round alike and not that every digit
        // survived.
        if (real && got.IsNumber()) {
            EXPECT_EQ(*real, got.AsNumber());
        }
    }
}

// Short decimals take a quick path: each must be the very double strtod reads, sign of zero included.
TEST(ParseNumber, ShortDecimalsReadAsStrtodReadsThem) {
    // The fixed texts gather around 15 and 16 digits, where a double stops holding every integer.
    // 9999999999999999 lies above 2^53 = 9007199254740992 and rounds to 10000000000000000, so a
    // shortcut that trusts its digits too far shows up here.
    std::vector<std::string> texts = {"-0.0", "0.0", "-0", "0.1", "0.000000000000001", "999999999999.999",
                                      "123456789012345.6", "1234567890123456", "-9999999999999999", "2.50", "1e2"};
    std::uint32_t state = 7;
    // A linear congruential generator with a fixed seed gives the same 20,000 texts on each run,
    // so a failure can be repeated. The unsigned product wraps at 2^32 by definition. The shift
    // drops the low 8 bits, which repeat with very short periods under such a modulus.
    auto next = [&](std::uint32_t n) { return ((state = state * 1664525u + 1013904223u) >> 8) % n; };
    for (int i = 0; i < 20000; ++i) {
        std::string text = next(2) ? "-" : "";
        // One to nine digits go on each side of the point, up to 18 together, with leading and
        // trailing zeros allowed, as in "-007.50". The length is drawn once in the loop's
        // initializer; drawing it in the condition would change it at every step.
        for (std::uint32_t d = 0, n = 1 + next(9); d < n; ++d) text += static_cast<char>('0' + next(10));
        text += '.';
        for (std::uint32_t d = 0, n = 1 + next(9); d < n; ++d) text += static_cast<char>('0' + next(10));
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const std::optional<double> got = ParseNumberAsReal(text);
        // The value is dereferenced below, so an empty result has to end the test here.
        ASSERT_TRUE(got.has_value());
        const double expected = text == "-0" ? 0.0 : std::strtod(text.c_str(), nullptr);   // an integer's zero has no sign
        EXPECT_EQ(*got, expected);
        // 0.0 and -0.0 compare equal, so the sign of a zero needs a check of its own.
        EXPECT_EQ(std::signbit(*got), std::signbit(expected));
    }
}

// Results keep the positions of their arguments: what cannot be read becomes none in its place and
// nothing is dropped. Numeric text is converted, a number passes through, and a boolean does not
// count as a number.
TEST(ParseNumber, ToNumbersKeepsOneResultPerArgument) {
    Values got = ToNumbers({Value("4"), Value(2.5), Value("x"), Value(), Value(true)});
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].AsInteger(), 4);
    EXPECT_EQ(got[1].AsNumber(), 2.5);
    EXPECT_TRUE(got[2].IsNone());
    EXPECT_TRUE(got[3].IsNone());
    EXPECT_TRUE(got[4].IsNone());
}

// Reals are written with up to 14 significant digits and no trailing ".0", so 1.0 reads "1". 1e20
// would need 21 digits and takes the exponent form. A vector prints just the components its size
// counts, here two of the four slots.
TEST(AnyToString, StandardTextForms) {
    const std::pair<Value, const char*> cases[] = {
        {Value("text"), "text"},
        {Value(std::int64_t{42}), "42"},
        {Value(1.0), "1"},
        {Value(-2.5), "-2.5"},
        {Value(0.1), "0.1"},
        {Value(1.0 / 3.0), "0.33333333333333"},   // 14 significant digits
        {Value(1e20), "1e+20"},
        {Value(true), "true"},
        {Value(false), "false"},
        {Value(), "nil"},
        {Value(script::Vec{{1, 2.5, 0, 0}, 2}), "(1, 2.5)"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(AnyToString(value), text);
    // The rest of a table's text is left open; the prefix alone is fixed.
    EXPECT_THAT(AnyToString(Value::NewTable()), ::testing::StartsWith("table: "));
}

// The line that Print returns is the line it logs. Arguments are joined with nothing between them
// and a none adds no text, so the spacing in "a=1 b=2" comes from the argument " b=" itself.
TEST(Print, JoinsArgumentsIntoOneLogLine) {
    testing::LogOracle log;
    EXPECT_EQ(Print({Value("a="), Value(1), Value(), Value(" b="), Value(2.0)}), "a=1 b=2");
    EXPECT_THAT(log.Lines(), ElementsAre("a=1 b=2"));
}

// A skipped none takes its comma with it: {none, true, none} gives "F( true)" and not "F( , true,
// )". The space after the opening parenthesis stays even when there are no arguments.
TEST(FunctionCallString, NameArgumentsAndSkippedNones) {
    EXPECT_EQ(FunctionCallString("Load", {Value(1), Value("x")}), "Load( 1, x)");
    EXPECT_EQ(FunctionCallString("F", {}), "F( )");
    EXPECT_EQ(FunctionCallString("F", {Value(), Value(true), Value()}), "F( true)");
}

TEST(SplitString, LiteralSeparatorAndEmptyPiecesDropped) {
    struct Case {
        const char* str;
        const char* terminal;
        std::vector<std::string> pieces;
    };
    // Empty pieces vanish at the start, in the middle and at the end. "a--b----c--" cuts into a,
    // b, empty, c, empty and keeps three; "abc" cut by itself leaves two empty pieces and so an
    // empty list.
    const Case cases[] = {
        {"  a  b ", " ", {"a", "b"}},
        {"", " ", {}},
        {"a.b.c", ".", {"a", "b", "c"}},   // "." is not a pattern
        {"a--b----c--", "--", {"a", "b", "c"}},
        {"%d+x%d+", "%d+", {"x"}},
        {"abc", "abc", {}},
        {"no separator", ";", {"no separator"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.str);
        EXPECT_EQ(SplitString(c.str, c.terminal), c.pieces);
    }
    // An empty separator would match at every position without moving forward, so it raises.
    EXPECT_THAT([] { SplitString("a", ""); },
                ThrowsMessage<Error>(StrEq("SplitString(str, terminal) - empty separator")));
}

// Reading stops at the fourth component or at the first piece that is not a number, and the result
// stands if at least two numbers were read by then. So "1;2;x;4" is a vector of two, while "1;x"
// raises although it starts well.
TEST(StringToVec, BuildsTwoToFourComponents) {
    EXPECT_EQ(StringToVec("1;2"), (script::Vec{{1, 2, 0, 0}, 2}));
    EXPECT_EQ(StringToVec("0.5;1;0"), (script::Vec{{0.5, 1, 0, 0}, 3}));
    EXPECT_EQ(StringToVec("1;2;3;4;5"), (script::Vec{{1, 2, 3, 4}, 4}));
    EXPECT_EQ(StringToVec("1;2;x;4"), (script::Vec{{1, 2, 0, 0}, 2}));   // a gap ends the vector
    EXPECT_EQ(StringToVec(" -1 ; 0x2 "), (script::Vec{{-1, 2, 0, 0}, 2}));
    EXPECT_EQ(StringToVec(";1;;2;"), (script::Vec{{1, 2, 0, 0}, 2}));   // empty pieces are skipped
    // Pieces longer than any number's usual text read whole too.
    const std::string long_piece = std::string(90, '0') + "1.5";
    EXPECT_EQ(StringToVec(long_piece + ";" + long_piece), (script::Vec{{1.5, 1.5, 0, 0}, 2}));
    // The odd character is the last of 94, so a reader that cut the text to a fixed length would
    // miss it and report a number.
    EXPECT_TRUE(ParseNumber(long_piece + "x").IsNone());
    // Each of these yields fewer than two numbers. Empty pieces do not count, so "1;;" holds one
    // number and ";;" none.
    for (const char* bad : {"1", "1;x", "x;1", "", ";;", "1;;"}) {
        SCOPED_TRACE(bad);
        EXPECT_THAT([&] { StringToVec(bad); },
                    ThrowsMessage<Error>(StrEq(std::string("StringToVec(str) - unable to convert string: ") + bad)));
    }
}

// A vector's components are the very numbers its pieces read as alone, whatever form a piece
// takes: a piece that starts like a plain number and goes on is read whole.
TEST(StringToVec, ComponentsReadAsTheirPiecesAlone) {
    // Many pieces begin like a plain number and then go on: "12x", "5-", "1e2", "0x10". A fast
    // reader that stopped at the first odd character would take "12x" for 12 and disagree with the
    // piece read alone.
    const char* texts[] = {"12;-40",   "12x;3",    "3;12x",     "1;2;3x;4", "1;2;-;4", "1.;2.5",  "-0;-0.0",
                           "-.5;.5",   "1e2;+3",   " 4;5 ",     "7;\t8",    "0x10;1",  "1;2;3;4",  "5-;1",
                           "1234567890123456;0.1234567890123456", "99999999999999999999;1", "0.1;0.2;0.3;1e-3"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // The pieces as SplitString gives them, each read on its own.
        std::vector<double> expected;
        for (const std::string& piece : SplitString(text, ";")) {
            if (expected.size() == 4) break;
            const std::optional<double> number = ParseNumberAsReal(piece);
            // The first unreadable piece ends the expected list. "1;2;3x;4" gives {1, 2} and
            // leaves out the 4, while "12x;3" gives nothing and has to raise.
            if (!number) break;
            expected.push_back(*number);
        }
        if (expected.size() < 2) {
            EXPECT_THROW(StringToVec(text), Error);
            continue;
        }
        const script::Vec got = StringToVec(text);
        // The loop below indexes by the expected size, so the sizes have to agree before it runs.
        ASSERT_EQ(got.size, static_cast<int>(expected.size()));
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(got.v[i], expected[i]);
            // "-0;-0.0" needs this: the first piece is an integer zero without a sign, the second
            // a real zero that keeps its minus, and plain equality sees no difference.
            EXPECT_EQ(std::signbit(got.v[i]), std::signbit(expected[i]));
        }
    }
}

// The search goes by time; id is there for the test, to tell keys of equal time apart.
struct Key {
    double time;
    int id;
};

// FindKeyRange answers with a pair of indices into the list, or nothing for an empty one. Turning
// them into ids lets a case name the keys it expects.
std::optional<std::pair<int, int>> Range(const std::vector<Key>& keys, double time) {
    auto r = FindKeyRange(keys, time);
    if (!r) return std::nullopt;
    return std::pair{keys[r->first].id, keys[r->second].id};
}

TEST(FindKeyRange, EnclosingKeys) {
    const std::vector<Key> keys = {{0, 10}, {1, 11}, {2, 12}};
    struct Case {
        double time;
        std::pair<int, int> ids;
    };
    // The lower key lies strictly before the time, so time 1 gives {10, 11} with the key at 1 as
    // the upper end. When no key lies before the time, as at 0 or -1, the first key fills both
    // places, and past the end the last key does.
    const Case cases[] = {
        {1.5, {11, 12}}, {0, {10, 10}}, {-1, {10, 10}}, {5, {12, 12}}, {1, {10, 11}}, {0.25, {10, 11}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(Range(keys, c.time), c.ids);
    }
    EXPECT_EQ(Range({}, 1), std::nullopt);
}

TEST(FindKeyRange, UnsortedKeysAndEqualTimesFollowTheWalk) {
    // Greatest time below, then the nearest later one; the first walked wins among equal times.
    EXPECT_EQ(Range({{2, 1}, {0, 2}, {1, 3}}, 1.5), (std::pair{3, 1}));
    // Two keys share time 0 and two share time 1. The first of each pair wins, hence ids 1 and 3.
    EXPECT_EQ(Range({{0, 1}, {0, 2}, {1, 3}, {1, 4}}, 0.5), (std::pair{1, 3}));
    // Every key is later than 1, so there is no lower one. The nearest later time is 2, its first
    // key is id 2, and that key fills both places.
    EXPECT_EQ(Range({{3, 1}, {2, 2}, {2, 3}}, 1), (std::pair{2, 2}));
}

class NodeReaders : public ::testing::Test {
protected:
    // The tree has one child for each shape the readers must tell apart: scalars of three types, a
    // filled list, an empty list and an object. The fixture is built anew for each test.
    platform::NodePtr root_ = platform::ParseJson(
        R"({"n": 5, "f": true, "s": "x", "arr": [1, "a", false], "empty": [], "obj": {"k": 1}})", "test");
};

TEST_F(NodeReaders, ChildAttributeIsAlwaysText) {
    EXPECT_EQ(GetNodeChildAttribute(root_, "n"), "5");
    EXPECT_EQ(GetNodeChildAttribute(root_, "f"), "true");
    EXPECT_EQ(GetNodeChildAttribute(root_, "s"), "x");
    EXPECT_EQ(GetNodeChildAttribute(root_, "missing"), std::nullopt);
    EXPECT_EQ(GetNodeChildAttribute(root_, "obj"), std::nullopt);   // a child without attribute
    EXPECT_EQ(GetNodeChildAttribute(nullptr, "n"), std::nullopt);
    EXPECT_EQ(GetNodeChildAttributeOr(root_, "missing", "d"), "d");

    // The stored number comes back as text even though the fallback is an integer. The fallback
    // itself keeps its own type, as the next check shows, so callers cannot rely on one kind for
    // both outcomes.
    EXPECT_EQ(GetNodeChildAttributeValue(root_, "n", Value(0)).AsText(), "5");
    Value fallback = GetNodeChildAttributeValue(root_, "missing", Value(0));
    EXPECT_EQ(fallback.kind(), Value::Kind::Integer);
    EXPECT_TRUE(GetNodeChildAttributeValue(nullptr, "n", Value()).IsNone());
}

// Nothing and an empty list are different answers: "empty" exists and yields a list of no items,
// while a scalar, a missing child or a null node yields no list at all.
TEST_F(NodeReaders, ChildArrayOfScalars) {
    EXPECT_THAT(GetNodeChildArray(root_, "arr").value(), ElementsAre("1", "a", "false"));
    EXPECT_THAT(GetNodeChildArray(root_, "empty").value(), IsEmpty());   // present but empty
    EXPECT_EQ(GetNodeChildArray(root_, "n"), std::nullopt);             // no children
    EXPECT_EQ(GetNodeChildArray(root_, "missing"), std::nullopt);
    EXPECT_EQ(GetNodeChildArray(nullptr, "arr"), std::nullopt);

    Value list = GetNodeChildArrayValue(root_, "arr", Value());
    ASSERT_TRUE(list.IsTable());
    ASSERT_EQ(list.AsTable()->array.size(), 3u);
    // The Value form is a Lua-style table indexed from 1, so index 2 is the second item.
    EXPECT_EQ(list[Value(2)].AsText(), "a");
    Value fallback = Value::NewTable();
    EXPECT_TRUE(GetNodeChildArrayValue(root_, "n", fallback) == fallback);
}

TEST(GetAspectFitSize, WiderObjectTakesZoneWidth) {
    struct Case {
        double ow, oh, zw, zh, x, y;
    };
    // The object's and the zone's width-to-height ratios decide the case. 300 by 100 has ratio 3
    // against the zone's 2, so the width becomes 100 and the height 100 * 100 / 300. 10 by 40 has
    // 0.25 against 3, so the height becomes 100 and the width 25.
    const Case cases[] = {
        {200, 100, 100, 100, 100, 50},
        {100, 200, 100, 100, 50, 100},
        {50, 50, 100, 100, 100, 100},   // equal ratios: the height rule
        {300, 100, 100, 50, 100, 100.0 / 3.0},
        {10, 40, 300, 100, 25, 100},
    };
    for (const auto& c : cases) {
        AspectFitSize s = GetAspectFitSize(c.ow, c.oh, c.zw, c.zh);
        EXPECT_DOUBLE_EQ(s.x, c.x);
        EXPECT_DOUBLE_EQ(s.y, c.y);
    }
}

TEST(BitOperations, TwosComplementOfNegatives) {
    EXPECT_THAT(NumberToBitsTable(0), IsEmpty());
    // Bits are listed from the lowest up, so 6 is 0, 1, 1, for 2 + 4. The list ends at the highest
    // set bit, which leaves zero with none; a negative number takes all 32 places.
    EXPECT_THAT(NumberToBitsTable(6), ElementsAre(0, 1, 1));
    EXPECT_EQ(NumberToBitsTable(-1), std::vector<int>(32, 1));
    EXPECT_EQ(BitsTableToNumber({0, 1, 1}), 6);
    EXPECT_EQ(BitsTableToNumber({}), 0);
    EXPECT_EQ(BitsTableToNumber({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}),
              2147483649);

    const std::int64_t k32 = 4294967296;
    EXPECT_EQ(BitwiseNot(0), 4294967295);
    // -5 is 0xfffffffb in 32 bits, and its inverse is 4. Results are read as unsigned, which is
    // why BitwiseNot(0) is 4294967295 and not -1.
    EXPECT_EQ(BitwiseNot(-5), 4);
    EXPECT_EQ(BitwiseNot(k32 - 1), 0);
    EXPECT_EQ(BitwiseNot(k32), k32 - 1);   // 33 bits, all inverted
    EXPECT_EQ(BitwiseOr(-1, 5), 4294967295);
    EXPECT_EQ(BitwiseOr(12, 3), 15);
    EXPECT_EQ(BitwiseAnd(0xfc0, 4095), 4032);
    EXPECT_EQ(BitwiseAnd(-1, 255), 255);
    // The shift fills with zeros: -2 becomes 4294967294 and half of that is 2147483647. A shift of
    // 200, far past the width, gives 0, where the bare C++ operator would be undefined.
    EXPECT_EQ(BitwiseShiftRight(-2, 1), 2147483647);
    EXPECT_EQ(BitwiseShiftRight(4032, 6), 63);
    EXPECT_EQ(BitwiseShiftRight(5, 200), 0);
}

TEST(BitOperations, OutOfRangeArgumentsRaise) {
    EXPECT_THAT([] { BitwiseNot(-4294967297); },
                ThrowsMessage<Error>(StrEq("Bit operation on a number out of range: -4294967297")));
    EXPECT_THAT([] { BitwiseShiftRight(1, -1); },
                ThrowsMessage<Error>(StrEq("BitwiseShiftRight(v, amount) - negative amount: -1")));
    std::vector<std::int64_t> long_list(64, 0);
    // The 64th bit is worth 2^63, one more than a signed 64-bit integer can hold.
    long_list.back() = 1;
    EXPECT_THAT([&] { BitsTableToNumber(long_list); },
                ThrowsMessage<Error>(StrEq("BitsTableToNumber(bits) - too many bits")));
}

// The container helpers of data/scripts/common/utilities.lua, run in a fresh engine. Each case is
// Lua that raises (through assert) when a property does not hold.
class UtilitiesLua : public ::testing::Test {
protected:
    // Running the script here defines its functions as globals of engine_, so the code each test
    // passes to Run can call them directly.
    UtilitiesLua() {
        std::ifstream file(VELLORY_SOURCE_DATA "/scripts/common/utilities.lua");
        std::stringstream code;
        code << file.rdbuf();
        Run(code.str(), "@data/scripts/common/utilities.lua");
    }

    // A Lua assert that fails arrives as a ScriptError and is recorded with its traceback. The
    // failure is non-fatal, which also lets the constructor use this function, where a fatal
    // assertion could not return.
    void Run(const std::string& code, const std::string& chunk = "=test") {
        try {
            engine_.RunString(code, chunk);
        } catch (const ScriptError& e) {
            ADD_FAILURE() << e.what() << "\n" << e.traceback();
        }
    }

    script::Engine engine_;
};

TEST_F(UtilitiesLua, ForEachStopsAtTheFirstResultFalseToo) {
    // Just nil lets the walk go on; false is a result like any other, stops it and is returned.
    // Arguments after the function are handed on to each call. Passing error as the callback
    // proves that a nil table never calls it.
    Run(R"(
        local seen = {}
        local r = ForEachInTable({"a", "b", "c"}, function(v, extra)
            seen[#seen + 1] = v .. extra
            if v == "b" then return false end
        end, "!")
        assert(r == false, tostring(r))
        assert(table.concat(seen, ",") == "a!,b!", table.concat(seen, ","))

        assert(ForEachInTable({1, 2}, function() end) == nil)
        assert(ForEachInTable(nil, error) == nil)
        assert(ForEachIndexInTable(nil, error) == nil)
        assert(ForEachIndexInTable({x = 5}, function(k, extra) return k .. extra end, "?") == "x?")
    )");
}

// A list built back to front still walks in index order, then the other keys.
TEST_F(UtilitiesLua, ListsWalkInIndexOrder) {
    // The reversed list is the walk order backwards, values only. "name" is walked last, so its
    // value "extra" comes first, then 20 down to 1, making 21 entries.
    Run(R"(
        local t = {}
        for i = 20, 1, -1 do t[i] = i end
        t.name = "extra"
        local order = {}
        ForEachIndexInTable(t, function(k) order[#order + 1] = tostring(k) end)
        assert(#order == 21, #order)
        for i = 1, 20 do assert(order[i] == tostring(i), table.concat(order, ",")) end
        assert(order[21] == "name")

        local reversed = GetReverseTable(t)
        assert(#reversed == 21 and reversed[1] == "extra" and reversed[2] == 20 and reversed[21] == 1)
        local r = GetReverseTable({1, 2, 3})
        assert(#r == 3 and r[1] == 3 and r[2] == 2 and r[3] == 1)

        -- Keyed by a constructor, the sequence sits in the hash part, where pairs gives 3, 1, 2.
        local hashed = {[3] = "c", [2] = "b", [1] = "a"}
        local values = {}
        ForEachInTable(hashed, function(v) values[#values + 1] = v end)
        assert(table.concat(values) == "abc", table.concat(values))
        assert(table.concat(GetReverseTable(hashed)) == "cba")
    )");
}

TEST_F(UtilitiesLua, EmptinessAndTryCall) {
    // {false} is not empty, because emptiness goes by keys and not by whether a value is true. The
    // counter ends at 1 since nil, a number and a callable table are passed over without an error.
    Run(R"(
        assert(IsTableEmpty(nil) and IsTableEmpty({}))
        assert(not IsTableEmpty({false}) and not IsTableEmpty({x = 1}))
        local called = 0
        TryCallFunction(function(...) called = called + 1; assert(select("#", ...) == 0) end)
        TryCallFunction(nil)
        TryCallFunction(5)
        TryCallFunction(setmetatable({}, {__call = error}))   -- only functions are called
        assert(called == 1)
    )");
}

// One draw per entry in walk order, the largest wins: the same seed gives the same pick.
TEST_F(UtilitiesLua, RandomPickTakesTheLargestDraw) {
    // The expected pick is worked out with the same seed, so GetRandomFromTable has to draw
    // exactly once per entry in index order; one extra draw would shift all the later ones. The
    // strict comparison keeps the earlier entry on a tie.
    Run(R"(
        local t = {"a", "b", "c", "d"}
        for seed = 1, 20 do
            math.randomseed(seed)
            local best, best_draw = nil, -1
            for _, v in ipairs(t) do
                local d = math.random()
                if d > best_draw then best, best_draw = v, d end
            end
            math.randomseed(seed)
            assert(GetRandomFromTable(t) == best, seed)
        end
        assert(GetRandomFromTable({}) == nil)
    )");
}

TEST_F(UtilitiesLua, SubtractAndSupplementInPlace) {
    // SubtractTables compares as Lua does: 1 equals 1.0, and tables are equal only when they are
    // the same table, so shared goes and the two separate empty tables keep "other" in place.
    // SupplementTable fills missing keys alone, and a stored false counts as present.
    Run(R"(
        local shared = {}
        local a = {x = 1, y = "s", same = shared, other = {}, w = 2, [1] = "first"}
        local b = {x = 1.0, y = "s", same = shared, other = {}, w = 3, [1] = "first"}
        local before = a
        SubtractTables(a, b)
        assert(a == before)
        assert(a.x == nil and a.y == nil and a.same == nil and a[1] == nil)
        assert(a.other ~= nil and a.w == 2)   -- another table, another value

        local c = {keep = false}
        SupplementTable(c, {keep = true, add = 2})
        assert(c.keep == false and c.add == 2)
    )");
}

TEST_F(UtilitiesLua, CopiesAreShallowAndNew) {
    // Copies share the inner tables, so a change inside one shows in both. Appending a table to
    // itself has to take the length first: a loop that followed the growing end would never
    // finish.
    Run(R"(
        local inner = {}
        local source = {1, 2, k = inner}
        local copy = GetTableCopy(source)
        assert(copy ~= source and copy.k == inner and copy[1] == 1 and copy[2] == 2)

        local list = {inner, "b"}
        local array = CopyArrayTable(list)
        assert(array ~= list and #array == 2 and array[1] == inner)

        local a = {1, 2}
        PushBackTable(a, {3, 4})
        assert(table.concat(a, ",") == "1,2,3,4")
        PushBackTable(a, a)
        assert(table.concat(a, ",") == "1,2,3,4,1,2,3,4")
    )");
}

// The Lua FindKeyRange returns the track's own key tables.
TEST_F(UtilitiesLua, FindKeyRangeReturnsTheTracksKeys) {
    // The results are the key tables themselves and not copies or indices, so a caller can compare
    // them by identity. The boundary rules match the C++ version, and an empty track gives nil.
    Run(R"(
        local k0, k1, k2 = {time = 0}, {time = 1}, {time = 2}
        local track = {keys = {k0, k1, k2}}
        local a, b = FindKeyRange(track, 1.5)
        assert(a == k1 and b == k2)
        a, b = FindKeyRange(track, 0)
        assert(a == k0 and b == k0)
        a, b = FindKeyRange(track, 5)
        assert(a == k2 and b == k2)
        assert(FindKeyRange({keys = {}}, 1) == nil)
    )");
}

}  // namespace
}  // namespace vellory

namespace vellory {
namespace {

// Each known name is found by itself alone, and a name one letter off (at any place) is not
// taken for it.
template <std::size_t N>
void ExpectFindsExactly(const detail::AttributeNames<N>& table, const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(std::string(names[i]));
        // Find answers with the name's position in the array the table was built from, and -1 for
        // a stranger.
        EXPECT_EQ(table.Find(names[i]), static_cast<int>(i));
        for (std::size_t at = 0; at < names[i].size(); ++at) {
            std::string off(names[i]);
            // The underscore occurs in none of the names used here, so the replacement always
            // makes a different name of the same length. Trying each position catches a search
            // that compares just some of the characters.
            off[at] = '_';
            EXPECT_EQ(table.Find(off), -1) << "changed at " << at;
        }
        // One character more checks that a known name is not accepted as a mere prefix.
        EXPECT_EQ(table.Find(std::string(names[i]) + "_"), -1);
    }
    EXPECT_EQ(table.Find(""), -1);
}

// The loaders find their attributes through a compact name table, names of every length; a
// table of a few names (keys, tracks) is searched another way and must tell them as well.
TEST(ElementAttributes, KnownNamesOfEveryLengthAreTold) {
    // There is one name for each length from 1 to 20, so any code that reads names in blocks meets
    // both full and partial blocks.
    static constexpr std::array<std::string_view, 20> kNames = {
        "a", "bc", "def", "ghij", "klmno", "pqrstu", "vwxyzAB", "CDEFGHIJ", "KLMNOPQRS", "TUVWXYZabc",
        "defghijklmn", "opqrstuvwxyz", "ABCDEFGHIJKLM", "NOPQRSTUVWXYZa", "bcdefghijklmnop", "qrstuvwxyzABCDEF",
        "GHIJKLMNOPQRSTUVW", "XYZabcdefghijklmno", "pqrstuvwxyzABCDEFGH", "IJKLMNOPQRSTUVWXYZab"};
    static constexpr detail::AttributeNames<20> kTable(kNames);
    ExpectFindsExactly(kTable, kNames);
    // "Event" and "Value" have the same length, so the small table cannot tell its names by length
    // alone.
    static constexpr std::array<std::string_view, 4> kFew = {"Time", "Event", "Value", "ab"};
    static constexpr detail::AttributeNames<4> kFewTable(kFew);
    ExpectFindsExactly(kFewTable, kFew);
}

}  // namespace
}  // namespace vellory
