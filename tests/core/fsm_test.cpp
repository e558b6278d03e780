// tests/core/fsm_test.cpp: state-machine records and their loader (core/screen/fsm.h) over fixture parts.
#include "core/screen/fsm.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/screen/screen.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/vfs.h"
#include "script/errors.h"
#include "tests/support/log_oracle.h"
#include "tests/support/temp_dir.h"

namespace vellory {
namespace {

using script::Value;
using script::Values;
using ::testing::ElementsAre;

// Builds a script table from name and value pairs to pass as an event, state or junction argument.
// Table({}) stands for an event table with no flag set, where reading any flag gives nil.
Value Table(std::vector<std::pair<std::string, Value>> fields) {
    Value table = Value::NewTable();
    for (auto& [key, value] : fields) table.Set(Value(key), value);
    return table;
}

// Loads parts through the registered loaders into a real screen and leaves the machines unstarted,
// so the tests inspect the loaded records and call their snippets directly, without a runtime.
class FsmLoad : public ::testing::Test {
protected:
    // Members are constructed in declaration order, so home has to stay declared before fs, and
    // engine before screen.
    FsmLoad() : fs({home.path(), std::string(VELLORY_FIXTURES) + "/core/text_fsm"}), screen(engine) {
        fs.AddSearchPath(".");
        RegisterFsmLoaders(loaders);
        // The timers have to exist before a part is loaded: a machine's timer is looked up during
        // the load, and an unknown name fails it with an error such as "Timer 'blink' not found".
        for (const char* name : {"screen", "default", "ui"}) screen.timers[name] = Timer::Create(clock, false, true);
    }
    void LoadPart(const std::string& file) {
        ScreenLoadContext context{engine, fs, clock, loaders, nullptr};
        LoadAnimationScreenPart(context, screen, platform::LoadXmlFile(fs, file), nullptr, file);
    }
    // Lists the junction targets in stored order, which matters because the runtime takes the
    // first junction that holds. A junction made from NextState gets a prefix, so a plain one to
    // "halt" followed by NextState "stop" gives "halt", "next:stop".
    std::vector<std::string> Targets(const FsmState& state) {
        std::vector<std::string> targets;
        for (const FsmJunction& junction : state.junctions)
            targets.push_back((junction.next_state ? "next:" : "") + junction.state);
        return targets;
    }
    // Evaluates a condition with hand-made arguments. The junction argument is a table holding
    // only the target name, so a condition under test can read junction.state and no other
    // junction field. The first result is judged by truthiness and need not be a boolean.
    bool Condition(const FsmJunction& junction, double time, const Value& event, const Value& state) {
        return junction.condition_fn.CallFirst({Value(time), event, state, Table({{"state", Value(junction.state)}})})
            .Truthy();
    }

    testing::LogOracle log;
    testing::TempDir home;
    platform::ManualClockSource clock;
    script::Engine engine;
    platform::FileSystem fs;
    ElementLoaders loaders;
    AnimationScreen screen;
};

TEST_F(FsmLoad, GoodMachineHoldsWhatTheDescriptionSays) {
    LoadPart("fsm_good.xml");
    // This has to be an ASSERT, because entries()[1] and entries()[2] are indexed further down.
    ASSERT_EQ(screen.fsms.size(), 4u);   // two named, two unnamed in load order
    EXPECT_EQ(screen.fsms.NamedCount(), 2u);

    const Fsm* reels = screen.fsms.Find("reels");
    ASSERT_NE(reels, nullptr);
    EXPECT_EQ(reels->start_state, "idle");
    // The machine shares the screen's own timer object; it does not get one of its own.
    EXPECT_EQ(reels->timer, screen.timers["ui"]);
    // Loading only builds the records. The start state is kept as a name, and it is entered by the
    // runtime's first update.
    EXPECT_EQ(reels->current_state, nullptr);
    EXPECT_FALSE(reels->initialized);
    // The count is of distinct names: the repeated "spin" takes one place beside "idle" and
    // "stop".
    ASSERT_EQ(reels->states.size(), 3u);

    // The states know their machine; unnamed machines default to the "default" timer.
    const FsmState* idle = reels->FindState("idle");
    ASSERT_NE(idle, nullptr);
    // The link back to the machine is weak, so holding a state does not keep its machine alive,
    // and the link must be locked before use.
    EXPECT_EQ(idle->fsm.lock().get(), reels);
    EXPECT_FALSE(idle->on_enter.Empty());
    EXPECT_FALSE(idle->on_update.Empty());
    EXPECT_TRUE(idle->on_exit.Empty());
    EXPECT_EQ(idle->animation_sprite, std::nullopt);
    EXPECT_EQ(idle->animation, std::nullopt);
    EXPECT_THAT(Targets(*idle), ElementsAre("spin", "idle"));

    EXPECT_EQ(screen.fsms.entries()[1].record->timer, screen.timers["default"]);
    EXPECT_EQ(screen.fsms.entries()[2].record->timer, screen.timers["screen"]);
    // A machine without any states still loads without an error.
    EXPECT_TRUE(screen.fsms.Find("reels2")->states.empty());

    // A later state of one name is the state: its element's junctions and NextState are gone.
    const FsmState* spin = reels->FindState("spin");
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->animation, "data/scenes/again.xscene");
    EXPECT_EQ(spin->animation_sprite, std::nullopt);
    EXPECT_TRUE(spin->junctions.empty());

    // Junctions in document order; an empty AnimationSprite is none.
    const FsmState* stop = reels->FindState("stop");
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->animation_sprite, std::nullopt);
    EXPECT_EQ(stop->animation, "data/scenes/stop.xscene");
    // Two junctions with the same target are both kept, since each may carry its own condition.
    EXPECT_THAT(Targets(*stop), ElementsAre("idle", "spin", "spin"));
}

// Snippets see their documented parameters, in their documented order.
TEST_F(FsmLoad, SnippetsAreCompiledWithTheirParameters) {
    LoadPart("fsm_good.xml");
    const FsmState& idle = *screen.fsms.Find("reels")->FindState("idle");
    const Value state = Table({{"name", Value("idle")}});

    // The snippet returns its parameters, so the results show which argument each name was bound
    // to. Handlers take the state before the event, while conditions take the event before the
    // state; mixing up the two orders would hand a snippet the wrong table.
    Values entered = idle.on_enter.Call({Value(2.5), state, Value("flags")});
    ASSERT_EQ(entered.size(), 3u);
    EXPECT_EQ(entered[0], Value(2.5));
    EXPECT_EQ(entered[1]["name"], Value("idle"));
    EXPECT_EQ(entered[2], Value("flags"));

    // Condition: time, event, state, junction.
    const FsmJunction& to_spin = idle.junctions[0];
    // This condition needs both the flag and enough time: it holds at 2 with spin set, fails at
    // 0.5 with the same flag, and fails at 2 without it.
    EXPECT_TRUE(Condition(to_spin, 2, Table({{"spin", Value(true)}}), state));
    EXPECT_FALSE(Condition(to_spin, 0.5, Table({{"spin", Value(true)}}), state));
    EXPECT_FALSE(Condition(to_spin, 2, Table({}), state));
    EXPECT_TRUE(Condition(idle.junctions[1], 0, Table({}), state));    // junction.state == state.name
    EXPECT_FALSE(Condition(idle.junctions[1], 0, Table({}), Table({{"name", Value("spin")}})));

    // Action: time, state, event.
    Values acted = to_spin.action.Call({Value(3), Value(), Value("ev")});
    ASSERT_EQ(acted.size(), 4u);
    EXPECT_EQ(acted[0], Value("go"));
    EXPECT_EQ(acted[1], Value(3));
    EXPECT_TRUE(acted[2].IsNone());
    EXPECT_EQ(acted[3], Value("ev"));
    EXPECT_TRUE(idle.junctions[1].action.Empty());

    // An absent or empty Condition is always true; "false" is not.
    const FsmState& stop = *screen.fsms.Find("reels")->FindState("stop");
    EXPECT_TRUE(Condition(stop.junctions[0], 0, Table({}), state));
    EXPECT_TRUE(Condition(stop.junctions[1], 0, Table({}), state));
    EXPECT_FALSE(Condition(stop.junctions[2], 0, Table({}), state));
}

// NextState adds a junction after the element's own, taken once the animation has ended.
TEST_F(FsmLoad, NextStateJunctionComesLastAndWaitsForTheAnimationEnd) {
    // NextState is an attribute of the state and is read before the child Junction in the text,
    // yet its junction must come last, so that "halt" wins when both could be taken.
    const std::string part =
        "<AnimationScreenPart><FSM Name='m' StartState='spin'>"
        "<State Name='spin' AnimationSprite='reel_blur' NextState='stop'>"
        "<Junction Condition='event.stop_now' State='halt'/></State></FSM></AnimationScreenPart>";
    fs.WriteFile("/profile/next.xml", part);
    LoadPart("/profile/next.xml");
    FsmState& spin = *screen.fsms.Find("m")->FindState("spin");
    EXPECT_EQ(spin.animation_sprite, "reel_blur");
    EXPECT_THAT(Targets(spin), ElementsAre("halt", "next:stop"));
    const FsmJunction& next = spin.junctions.back();
    // The junction carries no script at all; whether it may be taken is decided by
    // NextStateJunction from the marks in the state's events.
    EXPECT_TRUE(next.condition_fn.Empty());
    EXPECT_TRUE(next.action.Empty());

    // Only the animation-end mark counts: no marks gives false, an unrelated "other" gives false,
    // adding the end mark gives true, and clearing the marks gives false again.
    EXPECT_FALSE(NextStateJunction(spin));
    spin.events["other"] = true;
    EXPECT_FALSE(NextStateJunction(spin));
    spin.events[FSM_ON_END_ANIMATION] = true;
    EXPECT_TRUE(NextStateJunction(spin));
    spin.events.clear();
    EXPECT_FALSE(NextStateJunction(spin));
}

// A condition repeated in a part compiles once; each copy still names its own junction when it fails.
TEST_F(FsmLoad, RepeatedConditionsNameTheirOwnJunction) {
    // With the flag set the condition is true, and without it the condition raises, so one text
    // serves to check both the result and the name shown in the error.
    const std::string condition = "event.spin or error('no spin')";
    const std::string part = "<AnimationScreenPart><FSM Name='m' StartState='idle'>"
                             "<State Name='idle'><Junction Condition=\"" + condition + "\" State='spin'/></State>"
                             "<State Name='spin'><Junction Condition=\"" + condition + "\" State='idle'/></State>"
                             "</FSM></AnimationScreenPart>";
    fs.WriteFile("/profile/repeated.xml", part);
    // The counter belongs to the engine, so the test compares the difference: the first condition
    // is compiled and the second, with identical text, is the one reuse.
    const std::size_t before = engine.ReusedLoads();
    LoadPart("/profile/repeated.xml");
    EXPECT_EQ(engine.ReusedLoads(), before + 1);
    const Fsm& m = *screen.fsms.Find("m");
    for (const char* from : {"idle", "spin"}) {
        const FsmJunction& junction = m.FindState(from)->junctions[0];
        EXPECT_TRUE(Condition(junction, 0, Table({{"spin", Value(true)}}), Value()));
        try {
            Condition(junction, 0, Table({}), Value());
            // ADD_FAILURE does not leave the test, so the other state is still checked.
            ADD_FAILURE() << from << ": no error";
        } catch (const script::ScriptError& e) {
            // Lua cuts the name it shows to its own bound, the same way for both.
            EXPECT_THAT(e.what(), ::testing::AllOf(::testing::StartsWith("/profile/repeated.xml <FSM 'm' State '" +
                                                                         std::string(from) + "' Junction '" +
                                                                         junction.state + "'"),
                                                   ::testing::EndsWith(":1: no spin")));
        }
    }
}

TEST_F(FsmLoad, GetStateHandlerGivesNoneForEmptyCode) {
    EXPECT_TRUE(GetStateHandler(engine, "", "=test").Empty());
    // The code returns the parameters in reverse, so 1, 2, 3 come back as 3, 2, 1, which shows
    // that they are bound by name as time, state, event.
    script::Snippet handler = GetStateHandler(engine, "return event, state, time", "=test");
    Values out = handler.Call({Value(1), Value(2), Value(3)});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], Value(3));
    EXPECT_EQ(out[2], Value(1));
}

// One part that must fail to load, with the error expected. The compiler flag tells a snippet that
// does not compile from a fault the loader finds in the elements, and it decides how message is
// compared.
struct BadFsm {
    const char* file;
    const char* message;   // the whole message; for compiler errors the start of the chunk name
    bool compiler = false;
};

class BadFsmLoad : public FsmLoad, public ::testing::WithParamInterface<BadFsm> {};

TEST_P(BadFsmLoad, FailsNamingTheObject) {
    const BadFsm& bad = GetParam();
    try {
        LoadPart(std::string("bad/") + bad.file);
        FAIL() << "loaded " << bad.file;
    } catch (const ScriptError& error) {
        // Each handler also checks the row's flag, so an error of the wrong kind fails the test
        // even when its text would fit.
        EXPECT_TRUE(bad.compiler) << error.what();
        // Lua cuts long chunk names; the file and the object's start stay, then the compiler's words.
        EXPECT_THAT(error.what(), ::testing::StartsWith(std::string("bad/") + bad.file + " <" + bad.message));
        EXPECT_THAT(error.what(), ::testing::ContainsRegex(":[0-9]+: .*near"));
    } catch (const Error& error) {
        EXPECT_FALSE(bad.compiler) << error.what();
        // Loader errors are compared whole, so a change to their wording must be made in the table
        // below too.
        EXPECT_STREQ(error.what(), bad.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, BadFsmLoad,
    ::testing::Values(BadFsm{"fsm_no_timer.xml", "Timer 'blink' not found"},
                      BadFsm{"fsm_no_start.xml", "Attribute 'StartState' not found in FSM 'lights'"},
                      BadFsm{"state_no_name.xml", "Attribute 'Name' not found in 'State' of FSM 'lights'"},
                      BadFsm{"junction_no_state.xml",
                             "Attribute 'State' not found in 'Junction' of state 'on' of FSM 'lights'"},
                      BadFsm{"condition_syntax.xml", "FSM 'lights' State 'on' Junction", true},
                      BadFsm{"action_syntax.xml", "FSM 'lights' State 'on' Junction", true},
                      BadFsm{"on_enter_syntax.xml", "FSM 'lights' State 'on' OnEnter", true}),
    [](const ::testing::TestParamInfo<BadFsm>& info) {
        // The test name is the file name up to the first dot, so "fsm_no_timer.xml" becomes
        // "fsm_no_timer". GoogleTest accepts only letters, digits and underscores here and needs
        // unique names, which limits how fixture files may be named.
        std::string name = info.param.file;
        return name.substr(0, name.find('.'));
    });

}  // namespace
}  // namespace vellory
