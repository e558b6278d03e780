// A battle on the sample slot against the stand-in game server over loopback, on the manual clock:
// the search found by the server, the overlay, the start counter with the controls locked, spins
// whose scores move the bars, and the result window; the rival leaving mid-battle.
#include <gtest/gtest.h>

#include "slot_machine/slot_controls.h"
#include "tests/slot_machine/slot_stand_in_world.h"
#include "ui/player_dialogs/battle_dialogs.h"

namespace vellory::testing {
namespace {

class BattleStandIn : public SlotStandIn {
protected:
    // The search as the search window sends it, answered by the stand-in's rival; the slot entered
    // in battle mode, as the found search launches it.
    void FindRivalAndEnterSlot() {
        GuestLogIn();
        Lua(R"(VornConnectionSendMessage(1, {event = "battle.search", modeId = 1}))");
        Until([&] { return app->app_data().Get(BATTLE_PLAYERS_INFO).IsTable(); }, "the found rival");
        app->app_data().Set(IS_BATTLE_ACTIVE, Value(true));
        app->app_data().Set(IS_BATTLE_LOADING_STARTED, Value(true));   // as the battle loader leaves it
        Value init = Value::NewTable();
        init.Set(Value("mode_id"), Value(1));
        init.Set(Value("slot_id"), Value(1));
        init.Set(Value("slot_path"), Value("gold_rush"));
        app->app_data().Set(BATTLE_INIT_DATA, init);
        record_ui_states = false;
        LogInAndEnterSlotAgain();
    }
    void LogInAndEnterSlotAgain() {
        Lua(R"(VornConnectionSendStoredMessage("slot.init", 1, {event = "slot.init", slotId = 1}, function() end))");
        Until([&] { return AllAnswered() && connection().GetStoredResponse("slot.init"); }, "the slot entry answered");
        app->pack_mount().SetSlotScreen("gold_rush", true);
        Until([&] { return ScreenName() == "gold_rush" && slots->current(); }, "the slot template");
    }
    std::string TopWindow() {
        ScreenScript* s = app->shell().game().scripts->Find("ui_windows");
        auto* windows = s ? s->As<ui::UiWindows>() : nullptr;
        const ui::WindowDesc* top = windows ? windows->manager().Top() : nullptr;
        return top ? top->name : "";
    }
};

TEST_F(BattleStandIn, SearchedBattleRunsFromTheCounterToTheResult) {
    FindRivalAndEnterSlot();
    SlotTemplate* slot = slots->current();
    ASSERT_TRUE(slot && slot->battle());
    EXPECT_TRUE(Active("battle_overlay_background"));
    EXPECT_EQ(Text("battle_overlay_opponent_name"), "Rita");
    EXPECT_EQ(Text("battle_overlay_timer"), "120");

    // "battle.ready" a few updates later; the server starts the battle; the counter comes 0.1 s later.
    Until([&] { return Received("battle.ready") == 1; }, "battle.ready");
    Until([&] { return TopWindow() == ui::BATTLE_START_COUNTER; }, "the start counter");
    EXPECT_FALSE(slot->battle()->battle_started());
    ASSERT_TRUE(slot->slot_controls());
    EXPECT_FALSE(slot->slot_controls()->ui_state()) << "the controls stay locked under the counter";
    Wait(3.2);
    EXPECT_EQ(TopWindow(), "");
    EXPECT_TRUE(slot->battle()->battle_started());
    EXPECT_TRUE(slot->slot_controls()->ui_state());

    // Three spins: each ends with the player's score on the overlay; the third brings the result.
    for (int spin = 0; spin < 3; ++spin) {
        server->ForceNextStops({0, 0, 0, 0, 0});
        ASSERT_TRUE(slot->Play()) << spin;
        Until([&] { return !slot->spin_started(); }, "the spin's end");
    }
    EXPECT_GT(slot->battle()->shown_scores().first, 0);
    EXPECT_TRUE(Active("battle_overlay_player_leader_stroke")) << slot->battle()->shown_scores().first << " " << slot->battle()->shown_scores().second << log.Joined();
    Until([&] { return TopWindow() == ui::BATTLE_RESULT_WINDOW; }, "the result window");
    EXPECT_TRUE(Active("battle_result_win_overlay_1"));
    EXPECT_TRUE(Active("battle_result_win_check"));
    EXPECT_FALSE(slot->slot_controls()->ui_state()) << "no spin after the result";
}

TEST_F(BattleStandIn, RivalLeavingShowsTheAlertAndItsCloseGoesToTheLobby) {
    FindRivalAndEnterSlot();
    server->InterruptBattle();
    Until([&] { return TopWindow() == "alert_window"; }, "the opponent-left alert");
    Lua("game.scripts.ui_windows.OnCancelPressed()");
    Until([&] { return ScreenName() == "lobby"; }, "the lobby");
    EXPECT_TRUE(app->app_data().Get(BATTLE_INTERRUPTED).Truthy());
}

}  // namespace
}  // namespace vellory::testing
