// The sample slot's controls, its win-line cycle and its dialogs against the stand-in game server,
// on the manual clock: presses go through the touch queue and the zones, and everything is read
// back from the headless scene.
#include <nlohmann/json.hpp>

#include "slot_machine/slot_controls.h"
#include "slot_machine/win_line_cycle.h"
#include "tests/slot_machine/slot_stand_in_world.h"

namespace vellory::testing {
namespace {

// The real controls run the set-up's SetUiState calls.
class SlotControlsStandIn : public SlotStandIn {
protected:
    explicit SlotControlsStandIn(std::optional<std::int64_t> start_money = std::nullopt) : SlotStandIn(start_money) {
        record_ui_states = false;
    }

    SlotTemplate& Enter() {
        LogInAndEnterSlot();
        SlotTemplate* slot = slots->current();
        EXPECT_TRUE(slot && slot->slot_controls() && slot->win_line_cycle());
        Until([&] { return Active("play_button"); }, "the controls enabled after the entry");
        return *slot;
    }
    bool OnScene(const std::vector<std::shared_ptr<platform::Sprite>>& sprites) {
        return !sprites.empty() && std::all_of(sprites.begin(), sprites.end(), [](const auto& s) { return s->IsAttached(); });
    }
    bool PaylineShown(const SlotTemplate& slot, int line) {
        return OnScene(slot.scene()->lines()[static_cast<std::size_t>(line - 1)].line_sprites);
    }
    // The last "slot.spin" the stand-in received.
    nlohmann::json LastSpin() {
        for (auto it = server->received().rbegin(); it != server->received().rend(); ++it)
            if (it->event == "slot.spin") return nlohmann::json::parse(it->json);
        ADD_FAILURE() << "no slot.spin received";
        return nlohmann::json::object();
    }
    bool WinLineShown(const SlotTemplate& slot, std::size_t index) {
        return OnScene(slot.scene()->win_line_sprites()[index].line_sprites);
    }
    // A touch of `phase` ("began", "moved", "ended") over the centre of `sprite`, `down` render
    // units below it, then one turn.
    void Touch(const std::string& phase, const std::string& sprite, double down = 0) {
        Until([&] { return !app->touch_queue().input_locked(); }, "the screen taking touches");
        std::string why;
        const std::optional<platform::Vec2> at = SpriteScreenCentre(*app, sprite, why);
        ASSERT_TRUE(at) << why;
        app->touch_queue().ProcessInputEvent(platform::InputEvent::Touch(phase, at->x, at->y + down));
        Turn();
    }
    // A spin whose answer is `answer` in place of the server's, which comes later and is ignored.
    void SpinWithAnswer(SlotTemplate& slot, const std::string& answer) {
        ASSERT_TRUE(slot.Play());
        ASSERT_TRUE(slot.OnSlotSpinResponse(platform::ParseJson(answer, "test")));
        Until([&] { return !slot.spin_started(); }, "the spin's end");
    }
};

TEST_F(SlotControlsStandIn, BetAndLinesStepsWrapOnTheScreen) {
    SlotTemplate& slot = Enter();
    // The level allows bets 1 to 3 of seven (1, 2 and 5 coins a line).
    Lua("game.scripts.level.ActivateLines(1)");
    slot.SetBet(1, 1);
    ASSERT_EQ(Text("gr_bet_text"), "1");
    std::vector<std::string> bets;
    for (int i = 0; i < 3; ++i) {
        Press("gr_bet_more");
        bets.push_back(Text("gr_bet_text"));
    }
    EXPECT_EQ(bets, (std::vector<std::string>{"2", "5", "1"})) << "past the level's maximum back to the first";
    Press("gr_bet_less");
    EXPECT_EQ(Text("gr_bet_text"), "5") << "below the first to the level's maximum";
    EXPECT_EQ(slot.bet_id(), 3);

    Press("gr_lines_less");
    EXPECT_EQ(Text("gr_lines_text"), "20") << "below one line to all twenty";
    EXPECT_EQ(Text("gr_total_bet_text"), "100");
    EXPECT_TRUE(Active("gr_line20_left") && Active("gr_line20_right"));
    EXPECT_FALSE(Active("gr_line20_left_d"));
    EXPECT_TRUE(PaylineShown(slot, 20)) << "the active lines' paylines show";

    Press("gr_lines_more");
    EXPECT_EQ(Text("gr_lines_text"), "1") << "past twenty back to one";
    EXPECT_EQ(Text("gr_total_bet_text"), "5");
    EXPECT_TRUE(Active("gr_line1_left") && !Active("gr_line1_left_d"));
    EXPECT_TRUE(Active("gr_line2_left_d") && !Active("gr_line2_left"));
    EXPECT_TRUE(PaylineShown(slot, 1));
    EXPECT_FALSE(PaylineShown(slot, 2));

    // Disabled for the spin: the steps' buttons show their disabled looks and the next spin
    // carries the lines chosen.
    server->ClearReceived();
    ScreenSounds* sounds = app->sound().current();
    ASSERT_TRUE(sounds);
    EXPECT_FALSE(sounds->sound_groups[DEFAULT_SOUND_GROUP_NAME].emitters.count("spin_click"));
    Press("play_button");
    EXPECT_TRUE(slot.spin_started());
    EXPECT_TRUE(sounds->sound_groups[DEFAULT_SOUND_GROUP_NAME].emitters.count("spin_click")) << "the start click";
    EXPECT_TRUE(Active("gr_bet_more_d") && !Active("gr_bet_more"));
    EXPECT_TRUE(Active("play_button_d") && !Active("play_button"));
    Until([&] { return !slot.spin_started() && Active("play_button"); }, "the controls back after the spin");
    ASSERT_EQ(Received("slot.spin"), 1u);
    const nlohmann::json spin = LastSpin();
    EXPECT_EQ(spin.value("lines", 0), 1);
    EXPECT_EQ(spin.value("betId", 0), 3);
}

// Held two seconds, the bet-more button jumps to the level's maximum, and the click that ends the
// hold is swallowed; a later plain click steps (and wraps) as usual.
TEST_F(SlotControlsStandIn, ALongPressOnBetMoreJumpsToTheMaximum) {
    SlotTemplate& slot = Enter();
    slot.SetBet(1, 1);
    Touch("began", "gr_bet_more");
    Wait(LONG_PRESS_DURATION + 0.1);
    EXPECT_EQ(Text("gr_bet_text"), "5");
    Touch("ended", "gr_bet_more");
    Turn();
    EXPECT_EQ(Text("gr_bet_text"), "5") << "the ending click swallowed";
    Press("gr_bet_more");
    EXPECT_EQ(Text("gr_bet_text"), "1");

    // A click within the two seconds cancels the long press.
    Touch("began", "gr_bet_more");
    Wait(0.5);
    Touch("ended", "gr_bet_more");
    EXPECT_EQ(Text("gr_bet_text"), "2");
    Wait(LONG_PRESS_DURATION);
    EXPECT_EQ(Text("gr_bet_text"), "2");
}

class SlotLowMoney : public SlotControlsStandIn {
protected:
    SlotLowMoney() : SlotControlsStandIn(3000) {}   // 30 coins
};

TEST_F(SlotLowMoney, NotEnoughMoneyForTheSpinOpensTheMoneyDialogWhosePlayFitsTheBalance) {
    SlotTemplate& slot = Enter();
    slot.SetBet(3, 20);   // 100 coins a spin
    server->ClearReceived();
    Press("play_button");
    EXPECT_FALSE(slot.spin_started());
    EXPECT_TRUE(Active("info_no_current_bet_two_button_right")) << "the money dialog over the slot";
    Wait(0.5);
    EXPECT_EQ(Received("slot.spin"), 0u);

    // Its play button (what the button's click runs) plays the largest spin the balance covers.
    Lua("game.scripts.ui_windows.OnCancelPressed()");
    Until([&] { return Received("slot.spin") == 1; }, "the affordable spin sent");
    Until([&] { return !Active("info_no_current_bet_two_button_right"); }, "the dialog closed");
    const nlohmann::json spin = LastSpin();
    const long long bet = spin.value("betId", 0LL);
    const long long lines = spin.value("lines", 0LL);
    const long long price[] = {0, 100, 200, 500};
    ASSERT_TRUE(bet >= 1 && bet <= 3);
    EXPECT_LE(price[bet] * lines, 3000);
    EXPECT_GE(lines, 1);
    Until([&] { return !slot.spin_started(); }, "the spin's end");
    EXPECT_GE(slot.balance(), 0);
}

// One scenario per row of the win-line continuation that the sample slot reaches, each with an
// answer that leads there; what follows each pass is read on the scene at the pass boundaries.
TEST_F(SlotControlsStandIn, WinLinePassesAndTheirContinuation) {
    SlotTemplate& slot = Enter();
    const std::string head = R"({"event":"slot.spin","betId":1,"reels":[0,0,0,0,0],)";

    {
        SCOPED_TRACE("plain wins: all lines, each win in turn, then all lines again");
        SpinWithAnswer(slot, head + R"("bonus":false,"freeSpins":0,"totalPayout":300,"wins":[)"
                                    R"({"type":1,"line":1,"payout":200,"symbols":[5,6,7,8,9]},)"
                                    R"({"type":1,"line":2,"payout":100,"symbols":[0,1,2]}]})");
        EXPECT_TRUE(PaylineShown(slot, 1) && PaylineShown(slot, 2));
        EXPECT_FALSE(WinLineShown(slot, 0));
        EXPECT_TRUE(Active("play_button"));
        Wait(LINE_ANIMATION_DURATION);
        EXPECT_TRUE(WinLineShown(slot, 0));
        EXPECT_FALSE(WinLineShown(slot, 1) || PaylineShown(slot, 2));
        Wait(LINE_ANIMATION_DURATION);
        EXPECT_TRUE(WinLineShown(slot, 1));
        EXPECT_FALSE(WinLineShown(slot, 0));
        Wait(LINE_ANIMATION_DURATION);
        EXPECT_TRUE(PaylineShown(slot, 1) && PaylineShown(slot, 2)) << "the cycle begins again";
        EXPECT_FALSE(WinLineShown(slot, 1));
    }
    {
        SCOPED_TRACE("new free spins: the scatter win alone, then the next spin at once, free");
        server->ClearReceived();
        SpinWithAnswer(slot, head + R"("bonus":false,"freeSpins":5,"totalPayout":100,"wins":[)"
                                    R"({"type":1,"line":1,"payout":50,"symbols":[5,6,7,8,9]},)"
                                    R"({"type":3,"line":0,"payout":50,"symbols":[0,6,12]}]})");
        Wait(LINE_ANIMATION_DURATION);
        EXPECT_TRUE(WinLineShown(slot, 1)) << "the scatter win";
        EXPECT_FALSE(slot.spin_started());
        const long long balance = slot.balance();
        Wait(LINE_ANIMATION_DURATION);
        EXPECT_TRUE(slot.spin_started()) << "the first free spin";
        EXPECT_EQ(slot.balance(), balance) << "a free spin takes no stake";
        Until([&] { return !slot.spin_started(); }, "the free spin's end");
        EXPECT_EQ(Received("slot.spin"), 2u);
    }
    {
        SCOPED_TRACE("a bonus game: all lines, the bonus win alone, then the cycle hands over");
        SpinWithAnswer(slot, head + R"("bonus":true,"freeSpins":0,"totalPayout":200,"wins":[)"
                                    R"({"type":1,"line":1,"payout":200,"symbols":[5,6,7,8,9]},)"
                                    R"({"type":2,"line":0,"payout":0,"symbols":[0,1,2]}]})");
        EXPECT_FALSE(Active("play_button")) << "the controls stay off for the bonus";
        Wait(LINE_ANIMATION_DURATION);
        EXPECT_TRUE(WinLineShown(slot, 1)) << "the bonus win";
        EXPECT_FALSE(WinLineShown(slot, 0) || PaylineShown(slot, 1));
        Wait(LINE_ANIMATION_DURATION);
        // The hand-over: the stored "bonus.init" and the way to the bonus screen; this stand-in
        // never dealt a bonus, so it refuses the request and the player lands in the lobby.
        Until([&] { return Received("bonus.init") == 1; }, "the bonus request");
        Until([&] { return ScreenName() != "gold_rush"; }, "the slot screen left");
    }
}

TEST_F(SlotControlsStandIn, FreeSpinsLeftStartTheNextSpinAfterTheAutoPlayDelay) {
    SlotTemplate& slot = Enter();
    SpinWithAnswer(slot, R"({"event":"slot.spin","betId":1,"reels":[0,0,0,0,0],"bonus":false,"freeSpins":3,)"
                         R"("totalPayout":200,"wins":[{"type":1,"line":1,"payout":200,"symbols":[5,6,7,8,9]}]})");
    // Free spins run: the all-lines pass is the short one, then the win, then the delay.
    Wait(FREE_SPINS_LINE_ANIMATION_DURATION);
    EXPECT_TRUE(WinLineShown(slot, 0));
    Wait(FREE_SPINS_LINE_ANIMATION_DURATION);
    EXPECT_FALSE(slot.spin_started()) << "FreeSpinsAutoPlayDelay first";
    EXPECT_FALSE(Active("play_button")) << "the controls stay off";
    Wait(0.5);
    EXPECT_TRUE(slot.spin_started());
}

// A spin whose answer never comes: at the time-out the stake comes back, the reconnect alert
// shows over the slot, and the reconnect closes it.
TEST_F(SlotControlsStandIn, TheReconnectAlertShowsOverTheSlotAndClosesOnReconnect) {
    SlotTemplate& slot = Enter();
    auto alert_shown = [&] {
        ScreenScript* windows = app->shell().game().scripts->Find("ui_windows");
        return windows && windows->Call("IsAlertWindowShown", {}).Truthy();
    };
    ASSERT_FALSE(alert_shown());
    const long long before = slot.balance();
    server->HoldAnswers(true);
    ASSERT_TRUE(slot.Play());
    EXPECT_LT(slot.balance(), before);
    log.Expect("slot.spin answer timed out");
    Until(alert_shown, "the reconnect alert", 1000);
    EXPECT_EQ(slots->current(), &slot) << "over the slot";
    EXPECT_TRUE(Active("alert_window_background"));
    EXPECT_FALSE(slot.spin_started());
    EXPECT_EQ(slot.balance(), before) << "the stake shown again";
    EXPECT_EQ(Text("gr_top_balance"), Money(before));

    // The reconnect goes through the loader, as every reconnect of the connection does; once the
    // link is back no alert is left on whatever screen is current.
    server->HoldAnswers(false);
    Until([&] { return !connection().IsReconnecting() && AllAnswered(); }, "the reconnect");
    EXPECT_FALSE(alert_shown());
}

}  // namespace
}  // namespace vellory::testing
