// tests/script/value_test.cpp: Table keys and sequences, Value equality and accessors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "platform/error.h"
#include "script/value.h"

namespace vellory::script {
namespace {

using ::testing::ElementsAre;
using ::testing::ThrowsMessage;
using ::testing::StrEq;

std::vector<std::int64_t> ArrayInts(const Table& t) {
    std::vector<std::int64_t> out;
    for (const auto& v : t.array) out.push_back(v.AsInteger());
    return out;
}

// The array part always holds exactly the keys 1..n, whatever order keys are set in.
TEST(Table, SequenceFollowsIntegerKeys) {
    Table t;
    t.Set(3, "c");
    t.Set(2, "b");
    EXPECT_TRUE(t.array.empty());
    t.Set(1, "a");
    ASSERT_EQ(t.array.size(), 3u);
    EXPECT_TRUE(t.fields.empty());
    EXPECT_EQ(t.Get(3), Value("c"));

    // A real key with an integral value is that integer key, as in Lua.
    t.Set(2.0, "B");
    EXPECT_EQ(t.Get(2), Value("B"));
    t.Set(4.0, "d");
    EXPECT_EQ(t.array.size(), 4u);

    // A hole ends the sequence; what followed stays reachable as fields.
    t.Set(2, Value());
    EXPECT_EQ(t.array.size(), 1u);
    EXPECT_EQ(t.Get(2), Value());
    EXPECT_EQ(t.Get(3), Value("c"));
    EXPECT_EQ(t.Get(4), Value("d"));
    EXPECT_EQ(t.Size(), 3u);
}

TEST(Table, FieldsKeepInsertionOrderAndRemoveOnNone) {
    Table t;
    t.Set("b", 1);
    t.Set("a", 2);
    t.Set(2.5, true);
    t.Set("b", 3);
    ASSERT_EQ(t.fields.size(), 3u);
    EXPECT_EQ(t.fields[0].first, Value("b"));
    EXPECT_EQ(t.fields[0].second, Value(3));
    t.Set("a", Value());
    EXPECT_EQ(t.fields.size(), 2u);
    EXPECT_EQ(t.Find("a"), nullptr);
    EXPECT_EQ(t.Get(2.5), Value(true));
}

TEST(Table, RefusesKeysLuaRefuses) {
    Table t;
    EXPECT_THAT([&] { t.Set(Value(), 1); }, ThrowsMessage<Error>(StrEq("Table index is nil")));
    EXPECT_THAT([&] { t.Set(std::nan(""), 1); }, ThrowsMessage<Error>(StrEq("Table index is NaN")));
}

TEST(Value, ListSkipsHolesLikeLua) {
    Value list = Value::List({1, 2, Value(), 4});
    EXPECT_THAT(ArrayInts(*list.AsTable()), ElementsAre(1, 2));
    EXPECT_EQ(list[4], Value(4));
}

// Numbers compare by value across integer and real; tables, functions and nodes by identity.
TEST(Value, Equality) {
    EXPECT_EQ(Value(2), Value(2.0));
    EXPECT_NE(Value(2), Value(2.5));
    EXPECT_NE(Value(std::int64_t{9007199254740993}), Value(9007199254740992.0));
    EXPECT_NE(Value("1"), Value(1));
    EXPECT_EQ(Value(), Value());
    EXPECT_NE(Value(), Value(false));
    EXPECT_EQ(Value(Vec{{1, 2, 0, 0}, 2}), Value(Vec{{1, 2, 0, 0}, 2}));
    Value a = Value::NewTable(), b = Value::NewTable();
    EXPECT_NE(a, b);
    Value a2 = a;
    a2.Set("k", 1);
    EXPECT_EQ(a, a2);
    EXPECT_EQ(a["k"], Value(1));   // shared, as Lua tables are
}

TEST(Value, AccessorsNameTheKindTheyGot) {
    EXPECT_EQ(Value(3.0).AsInteger(), 3);
    EXPECT_THAT([] { Value(3.5).AsInteger(); }, ThrowsMessage<Error>(StrEq("number has no integer representation")));
    EXPECT_THAT([] { Value("x").AsNumber(); }, ThrowsMessage<Error>(StrEq("number expected, got string")));
    EXPECT_THAT([] { Value().AsText(); }, ThrowsMessage<Error>(StrEq("string expected, got nil")));
    EXPECT_THAT([] { Value(1).Set("k", 2); }, ThrowsMessage<Error>(StrEq("table expected, got number")));
    EXPECT_FALSE(Value().Truthy());
    EXPECT_FALSE(Value(false).Truthy());
    EXPECT_TRUE(Value(0).Truthy());
    EXPECT_TRUE(Value("").Truthy());
    EXPECT_EQ(Value(1)["k"], Value());
}

// Script numbers reach C++ ints only through IntOf: the edges of the int range and what lies past.
TEST(Value, IntOfTakesOnlyNumbersThatFitAnInt) {
    const double max = 2147483647.0, min = -2147483648.0;
    const struct {
        Value value;
        std::optional<int> expected;
    } cases[] = {
        {Value(3.9), 3}, {Value(-3.9), -3}, {Value(std::int64_t{7}), 7},
        {Value(max), 2147483647}, {Value(max + 0.5), 2147483647}, {Value(max + 1), std::nullopt},
        {Value(min), -2147483647 - 1}, {Value(min - 0.5), -2147483647 - 1}, {Value(min - 1), std::nullopt},
        {Value(std::nan("")), std::nullopt}, {Value(HUGE_VAL), std::nullopt}, {Value(-HUGE_VAL), std::nullopt},
        {Value("1"), std::nullopt}, {Value(), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(IntOf(c.value), c.expected) << c.value.KindName();
}

}  // namespace
}  // namespace vellory::script
