// tests/script/convert_test.cpp: Value <-> Lua round trips: numbers, tables, cycles, identity.
#include "script/binder.h"
#include "script/convert.h"
#include "tests/script/lua_fixture.h"

namespace vellory::script {
namespace {

using ::testing::StrEq;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

class Conversion : public LuaTest {
protected:
    void SetUp() override {
        {
            Binder bind(engine);
            // Hands its arguments back through Value, so Lua sees what survived a round trip.
            bind.Global("Echo", [](Values args) { return args; });
        }
        LuaTest::SetUp();
    }
    Value Run(const std::string& code) {
        Values r = engine.RunString(code, "=s");
        return r.empty() ? Value() : r.front();
    }
};

// Integers stay integers and floats stay floats, both ways.
TEST_F(Conversion, NumbersKeepTheirSubtype) {
    Values r = engine.RunString("return 1, 1.0, 2^53, math.maxinteger, -0.5", "=s");
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].kind(), Value::Kind::Integer);
    EXPECT_EQ(r[1].kind(), Value::Kind::Number);
    EXPECT_EQ(r[2].kind(), Value::Kind::Number);
    EXPECT_EQ(r[3].AsInteger(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(r[4], Value(-0.5));
    Values types = engine.RunString(
        "local a, b, c = Echo(3, 3.0, math.mininteger) return math.type(a), math.type(b), c == math.mininteger", "=s");
    EXPECT_EQ(types[0], Value("integer"));
    EXPECT_EQ(types[1], Value("float"));
    EXPECT_EQ(types[2], Value(true));
}

TEST_F(Conversion, TablesCopyDeepWithSequenceInArray) {
    Value t = Run("return {10, 20, 30, name = 'n', [7] = 'seven', nested = {x = {true}}, [2.5] = 'r'}");
    const Table& table = *t.AsTable();
    ASSERT_EQ(table.array.size(), 3u);
    EXPECT_EQ(table.array[2], Value(30));
    EXPECT_EQ(table.fields.size(), 4u);
    EXPECT_EQ(t["name"], Value("n"));
    EXPECT_EQ(t[7], Value("seven"));
    EXPECT_EQ(t[2.5], Value("r"));
    EXPECT_EQ(t["nested"]["x"][1], Value(true));

    // Holes end the sequence.
    Value holes = Run("return {1, nil, 3}");
    EXPECT_EQ(holes.AsTable()->array.size(), 1u);
    EXPECT_EQ(holes[3], Value(3));

    // Back in Lua it is an equal structure.
    engine.SetGlobal("t", t);
    Values back = engine.RunString("return #t, t[3], t.nested.x[1], t[7], t[2.5]", "=s");
    EXPECT_EQ(back[0], Value(3));
    EXPECT_EQ(back[1], Value(30));
    EXPECT_EQ(back[2], Value(true));
    EXPECT_EQ(back[3], Value("seven"));
    EXPECT_EQ(back[4], Value("r"));
}

// A shared sub-table stays one table; a cycle is refused.
TEST_F(Conversion, SharingSurvivesAndCyclesAreRefused) {
    Value t = Run("local t = {name = 'root'} local shared = {} t.a = shared t.b = shared return t");
    EXPECT_EQ(t["a"], t["b"]);
    engine.SetGlobal("u", t);
    EXPECT_EQ(engine.RunString("return u.a == u.b", "=s"), Values{Value(true)});
    // Shared values in a cycle are never freed: a table inside itself is refused, not leaked.
    EXPECT_THAT([&] { Run("local t = {} t.self = {t} return t"); },
                ThrowsMessage<std::exception>(HasSubstr("A table that contains itself cannot be passed")));
}

// Userdata, threads and anything else come back as the very same Lua value.
TEST_F(Conversion, OpaqueValuesKeepIdentity) {
    Values r = engine.RunString("co = coroutine.create(print) return io.stdout, co", "=s");
    ASSERT_EQ(r[0].kind(), Value::Kind::Opaque);
    ASSERT_EQ(r[1].kind(), Value::Kind::Opaque);
    engine.SetGlobal("back", r[0]);
    engine.SetGlobal("back_co", r[1]);
    EXPECT_EQ(Run("return rawequal(back, io.stdout) and rawequal(back_co, co)"), Value(true));
    // Two Values of one Lua value compare equal.
    EXPECT_EQ(r[0], Run("return io.stdout"));
    EXPECT_NE(r[0], r[1]);
}

// Kept tables are the Lua table itself: changes on either side are seen by the other.
TEST_F(Conversion, KeptTablesAreReferences) {
    engine.RunString("vars = {count = 1}", "=s");
    lua_getglobal(L(), "vars");
    Value kept = ToValue(L(), -1, Tables::Keep);
    lua_pop(L(), 1);
    ASSERT_EQ(kept.kind(), Value::Kind::Opaque);
    engine.RunString("vars.count = 2", "=s");
    engine.SetGlobal("same", kept);
    EXPECT_EQ(Run("return rawequal(same, vars) and same.count"), Value(2));
}

TEST_F(Conversion, FunctionsBothWays) {
    Value add = Run("return function(a, b) return a + b end");
    EXPECT_EQ(add.AsFunction()->Call({2, 3}), Value(5));
    EXPECT_TRUE(add.AsFunction()->IsLua());
    // Pushed back, a Lua callback is the same function.
    engine.SetGlobal("add_back", add);
    EXPECT_EQ(Run("return add_back(1, 1)"), Value(2));

    engine.SetGlobal("native", Value(Callback::Make([](const Values& args) -> Value {
        return Value(static_cast<std::int64_t>(args.size()));
    })));
    EXPECT_EQ(Run("return native(1, nil, 3)"), Value(3));
}

TEST_F(Conversion, NodesShareTheTree) {
    auto root = platform::Node::Create("screen");
    root->SetAttribute("id", "lobby");
    root->SetAttribute("x", "1");
    root->AddChild("button")->SetAttribute("name", "play");
    root->AddChild("text");
    engine.SetGlobal("node", Value(root));
    Values r = engine.RunString(
        "local attrs = node:Attributes()"
        " return node:Name(), node:Attribute('id'), node:Attribute('missing'), #attrs, attrs[2].name, attrs[2].value,"
        " #node:Children(), node:Child('button'):Attribute('name'), node:Child('nope'), tostring(node)",
        "=s");
    ASSERT_EQ(r.size(), 10u);
    EXPECT_EQ(r[0], Value("screen"));
    EXPECT_EQ(r[1], Value("lobby"));
    EXPECT_TRUE(r[2].IsNone());
    EXPECT_EQ(r[3], Value(2));
    EXPECT_EQ(r[4], Value("x"));
    EXPECT_EQ(r[5], Value("1"));
    EXPECT_EQ(r[6], Value(2));
    EXPECT_EQ(r[7], Value("play"));
    EXPECT_TRUE(r[8].IsNone());
    EXPECT_EQ(r[9], Value("Node 'screen'"));
    EXPECT_EQ(Run("return node").AsNode(), root);
    EXPECT_EQ(Run("return node == Echo(node)"), Value(true));
}

// Vec pushes as a "Vec" userdata with x, y (z, w) fields and comes back as a Vec.
TEST_F(Conversion, VectorsAsUserdata) {
    engine.SetGlobal("v", Value(Vec{{1.5, -2, 0, 0}, 2}));
    Values r = engine.RunString("local before = v.x v.y = 4 return before, v.y, v.z, tostring(v), type(v), v", "=s");
    EXPECT_EQ(r[0], Value(1.5));
    EXPECT_EQ(r[1], Value(4.0));
    EXPECT_TRUE(r[2].IsNone());
    EXPECT_EQ(r[3], Value("1.5;4"));
    EXPECT_EQ(r[4], Value("userdata"));
    EXPECT_EQ(r[5], Value(Vec{{1.5, 4, 0, 0}, 2}));
    EXPECT_EQ(LuaPcallMessage("v.z = 1"), "Vec has no member 'z'");
    EXPECT_EQ(LuaPcallMessage("v.x = 'a'"), "invalid value for field 'x' of Vec (number expected, got string)");
}

TEST_F(Conversion, RefusedValuesLeaveTheStackAlone) {
    Value t = Value::NewTable();
    t.Set("ok", 1);
    t.AsTable()->fields.emplace_back(Value(std::nan("")), Value(1));
    const int top = lua_gettop(L());
    EXPECT_THAT([&] { Push(L(), t); }, ThrowsMessage<Error>(StrEq("Table index is NaN")));
    EXPECT_EQ(lua_gettop(L()), top);
    EXPECT_THAT([&] { engine.SetGlobal("t", t); }, ThrowsMessage<Error>(StrEq("Table index is NaN")));

    // A runaway nesting is refused instead of exhausting the C++ stack.
    EXPECT_THAT([&] { Run("local t = {} for i = 1, 100000 do t = {t} end return t"); },
                ThrowsMessage<Error>(StrEq("Table nested too deeply")));
}

}  // namespace
}  // namespace vellory::script
