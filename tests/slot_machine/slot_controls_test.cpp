// The slot's controls over a fake screen: the bet and lines steps and their wraps, the swipe that
// spins once per gesture, the long presses and their swallow flags, the controls as one group.
#include "slot_machine/slot_controls.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/clock.h"
#include "script/engine.h"
#include "slot_machine/controls_bindings.h"
#include "tests/support/expect_error.h"
#include "tests/support/log_oracle.h"

namespace vellory {
namespace {

using script::Value;

class SlotControlsTest : public ::testing::Test {
protected:
    // Hooks are what the Lua table `hooks` holds at each call.
    SlotHooks Hooks() {
        script::FunctionRef make = engine.Load(R"(
            hooks = {}
            calls = {}
            return function(name, ...)
              local hook = rawget(hooks, name)
              if hook == nil then return false end
              calls[#calls + 1] = name
              return true, hook(...)
            end)", "=hooks");
        return SlotHooks(engine.Call(make).at(0).AsFunction());
    }

    void Make(bool phone = false, bool battle = false) {
        SlotControlsEnvironment env;
        env.phone_ui = phone;
        env.battle = battle;
        env.lines_count = 3;
        env.lines = {{"l1", "r1", "l1d", "r1d"}, {"l2", "", "l2d", ""}, {"l3", "r3", "l3d", "r3d"}};
        SlotControlNames& n = env.names;
        n.play = {"play", "play_d", {"play_t"}, {"play_td"}};
        n.bet_more = {"bet_more", "bet_more_d", {}, {}};
        n.bet_less = {"bet_less", "bet_less_d", {}, {}};
        n.lines_more = {"lines_more", "lines_more_d", {}, {}};
        n.lines_less = {"lines_less", "lines_less_d", {}, {}};
        n.paytable = {"pay", "pay_d", {"pay_t"}, {"pay_td"}};
        n.all_lines = {"all", "all_d", {"all_t"}, {"all_td"}};
        n.bet_text = "bet";
        n.total_bet_text = "total";
        n.lines_text = "lines";
        env.hooks = Hooks();
        env.timer = timer;
        env.bets = [this] { return bets; };
        env.max_bet_id = [this] { return max_bet_id; };
        env.bet_id = [this] { return bet_id; };
        env.active_lines = [this] { return active_lines; };
        env.set_bet = [this](long long id, int lines) {
            bet_id = id;
            active_lines = lines;
        };
        env.double_bet_active = [this] { return double_bet; };
        env.spin_started = [this] { return spinning; };
        env.play = [this](const SpinParams& p, bool no_start_sound) {
            plays.push_back({p, no_start_sound});
            return play_result;
        };
        env.stop_win_animation = [this] { ++stops; };
        env.show_paylines = [this](int count) { shown_paylines = count; };
        env.hide_lines = [this] { shown_paylines = 0; };
        env.set_sprite_active = [this](const std::string& s, bool on) { sprites[s] = on; };
        env.is_sprite_active = [this](const std::string& s) { return sprites[s]; };
        env.set_text_line_active = [this](const std::string& t, bool on) { text_lines[t] = on; };
        env.set_text = [this](const std::string& t, const std::string& text) { texts[t] = text; };
        env.play_sound = [this](const std::string& s) { sounds.push_back(s); };
        env.turbo_spins_left = [this] { return turbo; };
        env.boosters_set_state = [this](bool on) { boosters = on; };
        env.attach_touches = [this](const std::string& sprite, LongPressTouches t) { touches[sprite] = std::move(t); };
        controls = std::make_unique<SlotControls>(std::move(env));
        controls->SetUpLongPresses();
    }
    void Step(double seconds) {
        clock.Advance(seconds);
        timer->Update();
    }
    std::string Calls() {
        return engine.RunString("return table.concat(calls, ',')", "=calls").at(0).AsText();
    }

    testing::LogOracle log;
    script::Engine engine;
    platform::ManualClockSource clock;
    TimerPtr timer = Timer::Create(clock, false, true);

    std::vector<SlotBet> bets{{10, 100}, {11, 200}, {12, 500}, {13, 1000}, {14, 2500}};
    long long max_bet_id = 13;
    long long bet_id = 10;
    int active_lines = 1;
    bool double_bet = false;
    bool spinning = false;
    bool play_result = true;
    long long turbo = 0;
    std::optional<bool> boosters;
    int stops = 0;
    int shown_paylines = -1;
    std::vector<std::pair<SpinParams, bool>> plays;
    std::map<std::string, bool> sprites, text_lines;
    std::map<std::string, std::string> texts;
    std::vector<std::string> sounds;
    std::map<std::string, LongPressTouches> touches;
    std::unique_ptr<SlotControls> controls;
};

// The bet steps wrap within the first bet and the level's maximum; the lines within 1 and the count.
TEST_F(SlotControlsTest, StepsWrapAsDocumented) {
    Make();
    const struct {
        const char* name;
        long long bet_before;
        int lines_before;
        void (SlotControls::*step)();
        long long bet_after;
        int lines_after;
    } cases[] = {
        {"bet more steps up", 11, 2, &SlotControls::BetMore, 12, 2},
        {"bet more at the maximum gives the first", 13, 2, &SlotControls::BetMore, 10, 2},
        {"bet more above the maximum gives the first", 14, 2, &SlotControls::BetMore, 10, 2},
        {"bet less at the first gives the maximum", 10, 2, &SlotControls::BetLess, 13, 2},
        {"bet less above the maximum steps down", 14, 2, &SlotControls::BetLess, 13, 2},
        {"lines more at the count gives 1", 11, 3, &SlotControls::LinesMore, 11, 1},
        {"lines more steps up", 11, 1, &SlotControls::LinesMore, 11, 2},
        {"lines less at 1 gives the count", 11, 1, &SlotControls::LinesLess, 11, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bet_id = c.bet_before;
        active_lines = c.lines_before;
        ((*controls).*c.step)();
        EXPECT_EQ(bet_id, c.bet_after);
        EXPECT_EQ(active_lines, c.lines_after);
    }
}

// The texts, the markers, the paylines and the hooks follow a change of lines; a bet change calls
// OnBetChanged, a change of lines alone does not.
TEST_F(SlotControlsTest, ALinesStepRedrawsMarkersTextsAndHooks) {
    Make();
    engine.RunString("hooks.OnBetChanged = function() end; hooks.OnLinesChanged = function() end;"
                     "hooks.OnLineActivate = function(i, on) end", "=h");
    bet_id = 11;
    controls->LinesMore();
    EXPECT_EQ(texts["lines"], "2");
    EXPECT_EQ(texts["bet"], "2");
    EXPECT_EQ(texts["total"], "4");
    EXPECT_EQ(shown_paylines, 2);
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(sprites["l2"]);
    EXPECT_FALSE(sprites["l2d"]);
    EXPECT_FALSE(sprites["l3"]);
    EXPECT_TRUE(sprites["r3d"]);
    EXPECT_EQ(sprites.count(""), 0u);   // markers left out are skipped
    // First redraw: three lines reported, the first bet shown, then the lines changed.
    EXPECT_EQ(Calls(), "OnLineActivate,OnLineActivate,OnLineActivate,OnBetChanged,OnLinesChanged");
    controls->LinesMore();   // only line 3 changes
    EXPECT_EQ(Calls(), "OnLineActivate,OnLineActivate,OnLineActivate,OnBetChanged,OnLinesChanged,"
                       "OnLineActivate,OnLinesChanged");
    double_bet = true;
    controls->UpdateBetText();
    EXPECT_EQ(texts["total"], "12");
    EXPECT_TRUE(Calls().ends_with(",OnBetChanged"));
}

// During a spin or in a battle the count still changes, but nothing is redrawn or reported.
TEST_F(SlotControlsTest, LinesChangeUnseenWhileSpinningOrInBattle) {
    for (const bool battle : {false, true}) {
        SCOPED_TRACE(battle ? "battle" : "spin");
        texts.clear();
        Make(false, battle);
        spinning = !battle;
        active_lines = 1;
        controls->LinesMore();
        EXPECT_EQ(active_lines, 2);
        EXPECT_EQ(texts.count("lines"), 0u);
        EXPECT_EQ(stops, 0);
    }
    // The public form does nothing while the controls are disabled.
    Make();
    spinning = false;
    active_lines = 1;
    controls->ActivateLines(3, "click");
    EXPECT_EQ(active_lines, 1);
    EXPECT_TRUE(sounds.empty());
    controls->SetUiState(true);
    controls->ActivateLines(3, "click");
    EXPECT_EQ(active_lines, 3);
    EXPECT_EQ(sounds, std::vector<std::string>{"click"});
}

TEST_F(SlotControlsTest, BetStepsNameAMissingBet) {
    Make();
    max_bet_id = 99;
    testing::ExpectErrorMessage([&] { controls->BetMore(); }, "Can't find max bet index for id 99");
    max_bet_id = 13;
    bet_id = 77;
    testing::ExpectErrorMessage([&] { controls->BetLess(); }, "Can't find current bet index for id 77");
}

// A swipe refused for money leaves the play button enabled; the gesture still plays only once.
TEST_F(SlotControlsTest, OneSpinPerSwipeGesture) {
    Make();
    controls->SetUiState(true);
    play_result = false;
    controls->OnDragSlotsStarted(100);
    controls->OnDragSlots(90);    // exactly the threshold: no spin
    EXPECT_TRUE(plays.empty());
    for (double y = 70; y > 0; y -= 20) controls->OnDragSlots(y);
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_TRUE(plays[0].second);   // without the spin-start sound: the swipe played its own
    EXPECT_EQ(sounds, std::vector<std::string>{"spin_click"});
    controls->OnDragSlotsEnded();
    controls->OnDragSlots(-100);   // no gesture in progress
    controls->OnDragSlotsStarted(100);
    controls->OnDragSlots(50);
    EXPECT_EQ(plays.size(), 2u);
}

// Swipes need the enabled play button, or the pack's consent; the turbo booster changes the sound.
TEST_F(SlotControlsTest, SwipeNeedsEnabledPlayButtonOrPackConsent) {
    Make();
    controls->SetUiState(true);
    controls->SetPlayButtonHidden(true);
    EXPECT_FALSE(sprites["play"]);
    EXPECT_FALSE(sprites["play_d"]);
    EXPECT_FALSE(text_lines["play_t"]);
    controls->OnDragSlotsStarted(100);
    controls->OnDragSlots(0);
    EXPECT_TRUE(plays.empty());
    engine.RunString("hooks.IsDragForceEnabled = function() return true end;"
                     "hooks.GetSpinParams = function() return {mega_lines = true} end", "=h");
    turbo = 3;
    controls->OnDragSlotsStarted(100);
    controls->OnDragSlots(0);
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_TRUE(plays[0].first.mega_lines);
    EXPECT_EQ(sounds, std::vector<std::string>{"battle_turbo_spin_click"});
    // Options other than the boolean true count as false.
    engine.RunString("hooks.GetSpinParams = function() return {mega_lines = 0/0, bonus_spin = 1} end", "=h");
    controls->OnDragSlotsEnded();
    controls->OnDragSlotsStarted(100);
    controls->OnDragSlots(0);
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_FALSE(plays[1].first.mega_lines);
    EXPECT_FALSE(plays[1].first.bonus_spin);
}

// Every control follows the state together; a battle leaves all but play as set up.
TEST_F(SlotControlsTest, ControlsEnableAsOneGroup) {
    for (const bool battle : {false, true}) {
        SCOPED_TRACE(battle ? "battle" : "normal");
        sprites.clear();
        Make(false, battle);
        controls->SetUiState(true);
        EXPECT_TRUE(sprites["play"]);
        EXPECT_FALSE(sprites["play_d"]);
        EXPECT_TRUE(text_lines["play_t"]);
        EXPECT_EQ(boosters, true);
        for (const char* s : {"bet_more", "bet_less", "lines_more", "lines_less", "pay", "all"}) {
            SCOPED_TRACE(s);
            EXPECT_EQ(sprites.count(s) ? sprites[s] : false, !battle);
        }
        controls->SetUiState(false);
        EXPECT_FALSE(sprites["play"]);
        EXPECT_TRUE(sprites["play_d"]);
        EXPECT_EQ(boosters, false);
        if (!battle) {
            EXPECT_TRUE(sprites["bet_more_d"]);
            EXPECT_TRUE(text_lines["pay_td"]);
            EXPECT_TRUE(text_lines["all_td"]);
        }
    }
    // A state set while the play button is hidden shows when the button comes back.
    controls->SetPlayButtonHidden(true);
    controls->SetUiState(true);
    EXPECT_FALSE(sprites["play"]);
    controls->SetPlayButtonHidden(false);
    EXPECT_TRUE(sprites["play"]);
    EXPECT_FALSE(sprites["play_d"]);
}

// The phone layout has no less buttons' long presses and its paytable texts are fixed lines.
TEST_F(SlotControlsTest, PhoneLayoutPaytableTextsAndLongPresses) {
    Make(true);
    controls->SetUiState(true);
    EXPECT_TRUE(text_lines["paytable_button"]);
    EXPECT_FALSE(text_lines["paytable_button_d"]);
    EXPECT_EQ(text_lines.count("play_t"), 0u);
    EXPECT_EQ(touches.count("bet_less"), 0u);
    EXPECT_EQ(touches.count("bet_more"), 1u);
}

// A long press jumps after 2 s; the click that ends that touch is swallowed, and a click within
// 2 s cancels it.
TEST_F(SlotControlsTest, LongPressJumpsAndSwallowsItsOwnClick) {
    Make();
    LongPressTouches& more = touches.at("bet_more");
    more.on_press();
    Step(1.99);
    EXPECT_EQ(bet_id, 10);
    Step(0.02);
    EXPECT_EQ(bet_id, 13);   // the level's maximum
    EXPECT_EQ(sounds, std::vector<std::string>{"slots_click"});
    more.on_click();
    controls->BetMore();   // the click's own call
    more.on_touch_up();
    EXPECT_EQ(bet_id, 13);
    controls->BetMore();
    EXPECT_EQ(bet_id, 10);

    LongPressTouches& less = touches.at("lines_less");
    active_lines = 2;
    less.on_press();
    Step(1);
    less.on_click();
    controls->LinesLess();
    less.on_touch_up();
    Step(2);
    EXPECT_EQ(active_lines, 1);   // the click's own step, no long press
    touches.at("lines_more").on_press();
    Step(2.01);
    EXPECT_EQ(active_lines, 3);
    EXPECT_EQ(shown_paylines, 3);
}

// A long press whose touch slides off and ends elsewhere still jumps, but leaves no swallow flag
// behind to eat the next, unrelated press.
TEST_F(SlotControlsTest, SwallowFlagEndsWithItsTouch) {
    Make();
    LongPressTouches& more = touches.at("bet_more");
    // Fired while held, then the touch leaves: no click is coming.
    more.on_press();
    Step(2.01);
    EXPECT_EQ(bet_id, 13);
    more.on_leave();
    more.on_touch_up();
    controls->BetMore();
    EXPECT_EQ(bet_id, 10);
    // Released elsewhere before it fires.
    more.on_press();
    more.on_leave();
    more.on_touch_up();
    Step(2.01);
    EXPECT_EQ(bet_id, 13);
    controls->BetMore();
    EXPECT_EQ(bet_id, 10);
}

// The operations reach Lua through the level table, with their documented names.
TEST_F(SlotControlsTest, OperationsAreCallableFromLua) {
    Make();
    struct Level : NativeScript {
        SlotControls* controls;
        void DeclareOperations(Operations& ops) override { DeclareControlOperations(*controls, ops); }
    };
    auto level = std::make_shared<Level>();
    level->controls = controls.get();
    ScreenScript script(engine, "level", level);
    engine.SetGlobal("level", script.LuaValue());
    engine.RunString(R"(
        level.SetUiState(true)
        level.BetMore()
        level.ActivateLines(2, "s")
        level.OnDragSlotsStarted(1, 50)
        level.OnDragSlots(1, 20)
        level.OnDragSlotsEnded(1)
        level.ForceActivateTurbo()
    )", "=lua");
    EXPECT_EQ(bet_id, 11);
    EXPECT_EQ(active_lines, 2);
    EXPECT_EQ(plays.size(), 1u);
    EXPECT_TRUE(controls->turbo_force_activated());
    for (const char* bad : {"level.ActivateLines('x')", "level.ActivateLines(1e300)", "level.ActivateLines(0/0)",
                            "level.OnDragSlots(1, 0/0)"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(engine.RunString(bad, "=bad"), Error);
    }
    engine.RunString("level.AllLinesPlay()", "=all");
    EXPECT_EQ(active_lines, 3);
    EXPECT_EQ(plays.size(), 2u);
}

}  // namespace
}  // namespace vellory
