// tests/script/binder_test.cpp: bound globals, argument errors in Lua's wording, records by handle,
// operation tables.
#include <map>
#include <memory>

#include "script/binder.h"
#include "script/handle.h"
#include "tests/script/lua_fixture.h"

namespace vellory::script {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// The record behind most of the tests below: it has methods, a plain field, a read-only counter
// and a table for open-ended fields, so one type reaches each kind of member that a bound type can
// declare.
struct Timer {
    // Passes the member name rather than n, which has already been moved from. This works because
    // members initialise in declaration order and name is declared before exposed.
    Timer(Engine& engine, std::string n) : name(std::move(n)), exposed(engine, *this, name) {}
    void Start() { ++starts; }
    void SetDelay(double d) { delay = d; }
    double Delay() const { return delay; }

    std::string name;
    double delay = 0;
    int starts = 0;
    Table extra;
    // Declared last, so it is built after the name it is given and destroyed first, while name and
    // extra still exist.
    Exposed<Timer> exposed;
};

// A second exposed type, used to provoke type mismatches. It is bound without Extra, so an unknown
// field raises an error here, where on Timer it reads as nil.
struct Sprite {
    explicit Sprite(Engine& engine) : exposed(engine, *this, "logo") {}
    int frame = 0;
    Exposed<Sprite> exposed;
};

// A record that takes its handle slot only when first handed to Lua.
struct Coin {
    // No name is given to the token. The lazy test changes name after construction and Lua then
    // sees 'gold', not 'copper'.
    explicit Coin(Engine& engine, std::string n) : name(std::move(n)), exposed(engine, *this) {}
    std::string name;
    int value = 0;
    LazyExposed<Coin> exposed;
};

// A bound type whose record never gets an Exposed token.
struct Plain {
    int x = 0;
};

// Owns the timers. Each sits in its own heap allocation, so a Timer& handed to Lua or to a test
// stays valid until Destroy or the end of the fixture, whatever else is added or removed.
class Timers {
public:
    explicit Timers(Engine& engine) : engine_(engine) {}
    // Sets up a timer and returns a reference into the map. The repeat flag has no effect on the
    // timer; it gives the binding a third, boolean argument to check.
    Timer& CreateTimer(const std::string& name, double delay, bool repeat) {
        // Checked before the map is written, so a duplicate name leaves the existing timer and its
        // handle alone instead of replacing the record under it.
        if (by_name_.count(name)) Fail("Timer '%s' already exists", name.c_str());
        // The right side of an assignment is evaluated first, so the Timer exists before
        // operator[] adds the entry, and a throwing constructor leaves no empty slot. The
        // reference names the unique_ptr inside the map.
        auto& timer = by_name_[name] = std::make_unique<Timer>(engine_, name);
        timer->delay = delay;
        (void)repeat;
        return *timer;
    }
    Timer& GetTimer(const std::string& name) {
        if (auto it = by_name_.find(name); it != by_name_.end()) return *it->second;
        Fail("Timer '%s' not found", name.c_str());
    }
    // Erasing destroys the Timer together with its Exposed token, which is what turns handles
    // still held by Lua stale. An unknown name is ignored.
    void Destroy(const std::string& name) { by_name_.erase(name); }

private:
    Engine& engine_;
    std::map<std::string, std::unique_ptr<Timer>> by_name_;
};

// Binds functions and types over records that are members of this fixture. Derived members are
// destroyed before the base, so the records go before anything that LuaTest itself holds.
class Binding : public LuaTest {
protected:
    void SetUp() override {
        {
            // The enclosing braces end the life of both binders before LuaTest::SetUp runs.
            Binder bind(engine);
            // The member function is a template argument here and an ordinary pointer on the next
            // line; both forms must behave alike.
            bind.Global<&Timers::CreateTimer>("CreateTimer", timers);
            bind.Global("GetTimer", &Timers::GetTimer, timers);
            bind.Global("DestroyTimer", [this](const std::string& name) { timers.Destroy(name); });
            bind.Global("TimerDelay", [](const Timer& t) { return t.delay; });
            // A pointer parameter accepts nil as null, so MaybeTimer(nil) gives "none". A value of
            // the wrong type is still refused: MaybeTimer(1) raises "Timer expected, got number".
            bind.Global("MaybeTimer", [](Timer* t) { return t ? t->name : std::string("none"); });
            bind.Global("GetSprite", [this]() -> Sprite& { return sprite; });
            bind.Global("Unexposed", [this]() -> Plain& { return unexposed; });
            // Dereferences coin on each call, so it follows a replaced record. Lua must not call
            // it while coin is null.
            bind.Global("GetCoin", [this]() -> Coin& { return *coin; });
            bind.Global("CoinValue", [](const Coin& c) { return c.value; });
            // int is narrower than a Lua integer, so the conversion has a range to check: 2^40 is
            // out of range, 1.5 has no integer form, and the string '12' arrives as 12.
            bind.Global("Count", [](int n) { return n; });
            bind.Global("Flag", [](bool b) { return b; });
            // A missing argument and nil both become nullopt, so Optional(nil, 3) gives "-/3". A
            // present value of the wrong type is still an error at its own position.
            bind.Global("Optional", [](std::optional<std::string> s, std::optional<double> d) {
                return s.value_or("-") + "/" + (d ? std::to_string(static_cast<int>(*d)) : "-");
            });
            // Values takes all remaining arguments, nils included: Rest(1, nil, 2, 3) is 1 plus 3
            // extra values, which makes 4.
            bind.Global("Rest", [](int first, Values rest) { return first + static_cast<int>(rest.size()); });
            // The last, empty Value still counts as a result, so Lua receives three values and not
            // two.
            bind.Global("Many", [] { return Values{1, "two", Value()}; });
            bind.Global("Nothing", [] {});
            bind.Global("NoneOpt", []() -> std::optional<int> { return std::nullopt; });
            bind.Global("List", [] { return std::vector<std::string>{"a", "b"}; });
            bind.Global("NodeName", [](platform::NodePtr node) { return node->Name(); });
            bind.Global("CallWith", [](CallbackPtr cb, Value arg) { return cb->Call({arg}); });

            // The same checks as string.rep, to compare the wording with Lua's own.
            Binder mine = Binder::NewTable(engine);
            mine.Function("rep", [](const std::string& s, std::int64_t n, std::optional<std::string> sep) {
                std::string out;
                // The separator goes before every copy but the first: 'a', 2, 7 builds "a7a". A
                // count of zero or less skips the loop and gives an empty string, as string.rep
                // does.
                for (std::int64_t i = 0; i < n; ++i) out += (i ? sep.value_or("") : "") + s;
                return out;
            });
            bind.Set("mine", mine.TableValue());

            // Covers the ways to declare a member: methods by pointer, template argument or
            // lambda, and properties by field or getter. In Describe the Timer& is the receiver
            // and is not counted, so a missing prefix is reported as argument #1.
            bind.Type<Timer>("Timer")
                .Method("Start", &Timer::Start)
                .Method("SetDelay", &Timer::SetDelay)
                .Method<&Timer::Delay>("Delay")
                .Method("Describe", [](Timer& t, const std::string& prefix) { return prefix + t.name; })
                .Property("delay", &Timer::delay)
                .ReadOnly("name", &Timer::name)
                .ReadOnly("starts", [](const Timer& t) { return t.starts; })
                .Extra(&Timer::extra);
            bind.Type<Sprite>("Sprite").Property("frame", &Sprite::frame);
            bind.Type<Plain>("Plain");
            bind.Type<Coin>("Coin").Property("value", &Coin::value);
        }
        LuaTest::SetUp();
    }

    Timers timers{engine};
    Sprite sprite{engine};
    Plain unexposed;
    std::unique_ptr<Coin> coin = std::make_unique<Coin>(engine, "copper");
};

// Argument errors are worded as Lua words them: the same text as a standard library function
// raises for the same arguments (Lua adds a position, which a C++ error has not).
TEST_F(Binding, ArgumentErrorsMatchLuaWording) {
    // Mixes calls that fail with calls that succeed. In the last one the string '2' converts to a
    // count and the number 7 to a separator, so results are compared as well as messages.
    const char* kArgs[] = {"", "nil", "{}", "'a'", "'a', 1.5", "'a', 'x'", "'a', {}", "'a', 2, {}", "'a', '2', 7"};
    for (const char* args : kArgs) {
        SCOPED_TRACE(args);
        Values lua = engine.RunString(std::string("return pcall(function() return string.rep(") + args + ") end)", "=s");
        Values ours = engine.RunString(std::string("return pcall(function() return mine.rep(") + args + ") end)", "=s");
        ASSERT_EQ(lua.size(), 2u);
        ASSERT_EQ(ours.size(), 2u);
        EXPECT_EQ(ours[0], lua[0]);
        std::string expected = lua[1].AsText();
        // In "s:1: bad argument" the first ": " is at index 3, so the text from index 5 on is
        // kept. A successful result has no position and is compared whole.
        if (!lua[0].Truthy()) expected = expected.substr(expected.find(": ") + 2);   // "s:1: " position
        EXPECT_EQ(ours[1].AsText(), expected);
    }
}

TEST_F(Binding, ArgumentErrors) {
    struct Case {
        const char* code;
        const char* message;
    };
    const Case kCases[] = {
        {"CreateTimer('spin', nil)", "bad argument #2 to 'CreateTimer' (number expected, got nil)"},
        {"CreateTimer('spin')", "bad argument #2 to 'CreateTimer' (number expected, got no value)"},
        {"CreateTimer('spin', 1, 'yes')", "bad argument #3 to 'CreateTimer' (boolean expected, got string)"},
        {"Count(2^40)", "bad argument #1 to 'Count' (value out of range)"},
        {"Count(1.5)", "bad argument #1 to 'Count' (number has no integer representation)"},
        {"TimerDelay(GetSprite())", "bad argument #1 to 'TimerDelay' (Timer expected, got Sprite)"},
        {"TimerDelay({})", "bad argument #1 to 'TimerDelay' (Timer expected, got table)"},
        {"MaybeTimer(1)", "bad argument #1 to 'MaybeTimer' (Timer expected, got number)"},
        {"NodeName('x')", "bad argument #1 to 'NodeName' (Node expected, got string)"},
        {"CallWith(3)", "bad argument #1 to 'CallWith' (function expected, got number)"},
        {"Rest()", "bad argument #1 to 'Rest' (number expected, got no value)"},
        {"Optional(1, {})", "bad argument #2 to 'Optional' (number expected, got table)"},
        {"Unexposed()", "Plain is not exposed to Lua"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(LuaPcallMessage(c.code), c.message);
    }
    // The same text reaches C++.
    EXPECT_THAT([&] { engine.RunString("CreateTimer('spin')", "=s"); },
                ThrowsMessage<ScriptError>(StrEq("bad argument #2 to 'CreateTimer' (number expected, got no value)")));
}

TEST_F(Binding, ArgumentsAndResults) {
    // A call in the middle of a list yields exactly one value, so the result counts of Nothing and
    // Many are taken through select('#'), giving 0 and 3. NoneOpt shows that an empty optional
    // arrives as nil.
    Values r = engine.RunString(
        "return Optional(), Optional('a', 2), Optional(nil, 3), Rest(1, nil, 2, 3), select('#', Nothing()),"
        " select('#', Many()), NoneOpt(), #List(), List()[2], Flag(nil), Flag(true), Count('12'),"
        " CallWith(function(x) return x .. '!' end, 'hi'), MaybeTimer(nil)",
        "=s");
    const Values expected = {"-/-", "a/2", "-/3", 4, 0, 3, Value(), 2, "b", false, true, 12, "hi!", "none"};
    // Must stop the test on a mismatch, since the loop below indexes both lists by the same
    // position.
    ASSERT_EQ(r.size(), expected.size());
    for (std::size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i], expected[i]) << "result " << i + 1;
    Values many = engine.RunString("return Many()", "=s");
    ASSERT_EQ(many.size(), 3u);
    EXPECT_EQ(many[1], Value("two"));
}

// Records are handles: one record is one userdata (so it works as a table key), members through __index.
TEST_F(Binding, RecordsThroughHandles) {
    // Each method is called with a dot and with a colon, and both must act on the same record: two
    // Start calls make starts 2, and SetDelay(4) then SetDelay(5) leaves 5. Using the second
    // handle as a table key proves that it is the same userdata, not just an equal one.
    Values r = engine.RunString(
        "local t = CreateTimer('spin', 1.5, false)"
        " local again = GetTimer('spin')"
        " local other = CreateTimer('other', 2, true)"
        " local by_record = {[t] = 'found'}"
        " t.Start() t:Start() t.SetDelay(4) t:SetDelay(5)"
        " return t == again, rawequal(t, again) and by_record[again], t == other, t.name, t.delay, t.starts, t:Delay(), t.Describe('id:'),"
        " t:Describe('self:'), tostring(t), TimerDelay(again), MaybeTimer(t)",
        "=s");
    const Values expected = {true, "found", false, "spin", 5.0, 2, 5.0, "id:spin", "self:spin", "Timer 'spin'", 5.0, "spin"};
    ASSERT_EQ(r.size(), expected.size());
    for (std::size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i], expected[i]) << "result " << i + 1;
    EXPECT_EQ(timers.GetTimer("spin").starts, 2);

    // A write from Lua must land in the C++ field itself, not in a copy kept by the handle.
    engine.RunString("GetTimer('spin').delay = 9", "=s");
    EXPECT_EQ(timers.GetTimer("spin").delay, 9.0);
}

TEST_F(Binding, RecordMemberErrors) {
    // t and s are globals so that the separate chunks run below can reach them.
    engine.RunString("t = CreateTimer('spin', 1, false) s = GetSprite()", "=s");
    // The two SetDelay cases expect the same text: the receiver passed by a colon call does not
    // shift the argument number.
    const struct {
        const char* code;
        const char* message;
    } kCases[] = {
        {"t.name = 'x'", "Timer.name is read-only"},
        {"t.Start = 1", "Timer.Start is read-only"},
        {"t.delay = 'soon'", "invalid value for field 'delay' of Timer (number expected, got string)"},
        {"return s.nope", "Sprite has no member 'nope'"},
        {"s.nope = 1", "Sprite has no member 'nope'"},
        {"return s[1]", "Sprite can't be indexed with a number"},
        {"t:SetDelay('x')", "bad argument #1 to 'SetDelay' (number expected, got string)"},
        {"t.SetDelay('x')", "bad argument #1 to 'SetDelay' (number expected, got string)"},
        {"t.Describe()", "bad argument #1 to 'Describe' (string expected, got no value)"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(LuaPcallMessage(c.code), c.message);
    }
}

// Open-ended fields live on the record; a Lua table stored there stays that table.
TEST_F(Binding, ExtraFieldsKeepLuaValues) {
    // The insert happens after list was stored on the record, so #list is 2 only if the record
    // holds that very table. Reading t.missing gives nil because Timer has extra fields to fall
    // back on.
    Values r = engine.RunString(
        "local t = CreateTimer('spin', 1, false) local list = {1} t.list = list t.label = 'x' table.insert(t.list, 2)"
        " return t.missing, rawequal(GetTimer('spin').list, list), #list, t.label",
        "=s");
    EXPECT_TRUE(r[0].IsNone());
    EXPECT_EQ(r[1], Value(true));
    EXPECT_EQ(r[2], Value(2));
    EXPECT_EQ(r[3], Value("x"));
    EXPECT_EQ(timers.GetTimer("spin").extra.Get("label"), Value("x"));
    timers.Destroy("spin");   // releases the kept table before the ref count is checked
}

// A record torn down in C++ reads as gone in Lua (never as freed memory), however Lua reaches it,
// even after its slot serves a new record.
TEST_F(Binding, StaleHandleReadsAsGone) {
    // Keeps both the handle and a method taken from it, so the method can later be called without
    // going through t.
    engine.RunString("t = CreateTimer('spin', 1, false) start = t.Start", "=s");
    timers.Destroy("spin");
    // t is still a global, so its userdata survives this collection and the stale handle stays
    // usable in the checks below.
    engine.RunString("collectgarbage('collect')", "=s");
    engine.RunString("fresh = CreateTimer('fresh', 2, false)", "=s");   // reuses the slot
    // Field read and write, both call styles, the saved method, use as an argument and an
    // open-ended field: each must notice the dead record.
    const char* kUses[] = {"return t.delay", "t.delay = 3", "t.Start()", "t:Start()", "start()", "return TimerDelay(t)",
                           "return t.list"};
    for (const char* code : kUses) {
        SCOPED_TRACE(code);
        // The message still says 'spin' although that Timer is freed and 'fresh' has been created
        // since, so the name cannot be read from the record at this point.
        EXPECT_EQ(LuaPcallMessage(code), "Timer 'spin' is gone");
    }
    EXPECT_THAT([&] { engine.RunString("t.Start()", "=s"); }, ThrowsMessage<ScriptError>(StrEq("Timer 'spin' is gone")));
    // Comparing and printing a stale handle do not raise; they give false and a text marked
    // "(gone)".
    Values r = engine.RunString("return fresh.delay, t == fresh, tostring(t)", "=s");
    EXPECT_EQ(r[0], Value(2.0));
    EXPECT_EQ(r[1], Value(false));
    EXPECT_EQ(r[2], Value("Timer 'spin' (gone)"));
}

// A lazily exposed record takes no slot until Lua first reaches it; it then behaves as any
// exposed record: one userdata per record, named as it was named by then, gone once it dies.
TEST_F(Binding, LazilyExposedRecordIsTheSameOnceReached) {
    HandleTableBase& table = Handles<Coin>(engine);
    // Counts are compared with this starting value, so the test does not depend on how many coins
    // are already live.
    const std::size_t before = table.LiveCount();
    coin->name = "gold";
    coin->exposed.Rename("gold");   // before any push: nothing to rename yet
    EXPECT_EQ(table.LiveCount(), before);

    // GetCoin runs twice here, yet the live count checked below rises by only one, because the
    // second push finds the slot taken by the first.
    Values r = engine.RunString("c = GetCoin() c.value = 7 return rawequal(c, GetCoin()), CoinValue(c), tostring(c)", "=s");
    EXPECT_EQ(r[0], Value(true));
    EXPECT_EQ(r[1], Value(7));
    EXPECT_EQ(r[2], Value("Coin 'gold'"));
    EXPECT_EQ(table.LiveCount(), before + 1);

    // Comes after the first push and does not change what the old handle reports: the message
    // below still says 'gold'.
    coin->exposed.Rename("silver");
    coin.reset();
    EXPECT_EQ(table.LiveCount(), before);
    EXPECT_EQ(LuaPcallMessage("return c.value"), "Coin 'gold' is gone");
    // A new record at a reused address is a new record to Lua.
    coin = std::make_unique<Coin>(engine, "tin");
    // c still refers to the dead coin, so it differs from the new one even if the allocator reuses
    // the address. The new value is the default 0, not the 7 written earlier.
    EXPECT_EQ(engine.RunString("return rawequal(c, GetCoin()), GetCoin().value", "=s"), (Values{false, 0}));
}

// An operation table is a real Lua table: a pack may replace or add entries, and calls by name
// go through the table, so the pack's entries win.
TEST_F(Binding, OperationTableCanBeExtended) {
    struct View {
        int updates = 0;
        double last = 0;
        void Update(double dt) {
            ++updates;
            last = dt;
        }
        std::string Name() const { return "view"; }
    } view;
    {
        // The binder lives only inside these braces. The table outlives it through the global
        // "view".
        Binder ops = Binder::NewTable(engine);
        // Both functions work on the local view object, so view must outlive every call made
        // through the table.
        ops.Function<&View::Update>("Update", view).Function("Name", &View::Name, view);
        engine.SetGlobal("view", ops.TableValue());
    }
    // Taken before the pack changes anything. The later calls look entries up by name in this same
    // table, so they see the replacements.
    Ref table = GlobalRef("view");
    engine.RunString("view.Update(0.5)", "=s");
    EXPECT_EQ(view.updates, 1);
    EXPECT_EQ(view.last, 0.5);

    // The pack saves the native function in a local first; calling view.Update from inside the
    // replacement would recurse. The wrapper doubles dt, so the 1.0 passed below reaches C++ as
    // 2.0.
    engine.RunString(
        "local native = view.Update"
        " view.Update = function(dt) native(dt * 2) end"
        " view.Extra = function() return view.Name() .. '+pack' end",
        "=pack");
    engine.CallField(table, "Update", {1.0});
    EXPECT_EQ(view.last, 2.0);
    EXPECT_TRUE(engine.HasFunction(table, "Extra"));
    EXPECT_FALSE(engine.HasFunction(table, "Missing"));
    EXPECT_EQ(engine.CallField(table, "Extra").at(0), Value("view+pack"));
    EXPECT_THAT([&] { engine.CallField(table, "Missing"); }, ThrowsMessage<Error>(StrEq("Function 'Missing' not found")));
    // Clears the global while view still exists, because the bound functions refer to this local
    // object.
    engine.SetGlobal("view", Value());
}


// Record addresses come and go in any order (screens retire their records while others live):
// every address held stays found with its slot, whatever was erased around it.
TEST(RecordSlotsTest, AgreesWithAMapThroughInsertsAndErases) {
    RecordSlots index;
    // A plain map serves as the model: each change is made to both containers, and they are then
    // compared.
    std::map<const void*, std::uint32_t> expected;
    // Only the addresses of these bytes are used as keys; their contents are not read.
    std::vector<char> records(4096);
    // The fixed start value makes every run replay the same sequence, so a failure can be
    // reproduced.
    std::uint32_t state = 12345;
    // Unsigned arithmetic wraps modulo 2^32 by definition. The low bits of such a generator repeat
    // quickly, so the address below is picked from bit 8 upwards.
    auto next = [&] { return state = state * 1103515245u + 12345u; };
    for (int step = 0; step < 20000; ++step) {
        const void* record = &records[(next() >> 8) % records.size()];
        // The second draw happens only for an address already held. If it says no, neither branch
        // runs and the entry stays, so Insert is called only for absent addresses.
        if (expected.count(record) && (next() & 1)) {
            index.Erase(record);
            expected.erase(record);
        } else if (!expected.count(record)) {
            // The step number serves as the slot, so an address inserted again gets a new value
            // and a leftover from its earlier stay would show.
            index.Insert(record, static_cast<std::uint32_t>(step));
            expected[record] = static_cast<std::uint32_t>(step);
        }
        // A full comparison costs 4096 lookups, so it runs on every thousandth step and on the
        // last one, 21 times in all.
        if (step % 1000 == 0 || step == 19999) {
            ASSERT_EQ(index.size(), expected.size());
            // Walks every address and not just the held ones, so an erased entry that is still
            // found fails the test too.
            for (const char& r : records) {
                const std::uint32_t* slot = index.Find(&r);
                auto it = expected.find(&r);
                // Both lookups must agree on presence before either result is dereferenced.
                ASSERT_EQ(slot != nullptr, it != expected.end());
                if (slot) {
                    ASSERT_EQ(*slot, it->second);
                }
            }
        }
    }
    index.Erase(&records[0]);   // absent or not, erasing twice is harmless
    index.Erase(&records[0]);
}

}  // namespace
}  // namespace vellory::script
