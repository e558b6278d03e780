// A battle on the sample slot against the stand-in game server over loopback, on the manual clock:
// the search found by the server, the overlay, the start counter with the controls locked, spins
// whose scores move the bars, and the result window; the rival leaving mid-battle.
#include <gtest/gtest.h>

#include "slot_machine/slot_controls.h"
#include "tests/slot_machine/slot_stand_in_world.h"
#include "ui/player_dialogs/battle_operations.h"

namespace vellory::testing {
namespace {

class BattleStandIn : public SlotStandIn {
protected:
    explicit BattleStandIn(const std::function<void(devserver::DevServerOptions&)>& adjust = {})
        : SlotStandIn(std::nullopt, adjust) {}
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
    // A found battle on the slot played to its result window; the server's record starts afresh.
    void PlayABattleToTheResult() {
        FindRivalAndEnterSlot();
        SlotTemplate* slot = slots->current();
        ASSERT_TRUE(slot && slot->battle());
        ASSERT_NO_FATAL_FAILURE(PlayToTheResult(*slot));
        server->ClearReceived();
    }
    // Three spins to the battle's result window.
    void PlayToTheResult(SlotTemplate& slot) {
        Until([&] { return slot.battle()->battle_started(); }, "the counter's close");
        for (int spin = 0; spin < 3; ++spin) {
            server->ForceNextStops({0, 0, 0, 0, 0});
            ASSERT_TRUE(slot.Play()) << spin;
            Until([&] { return !slot.spin_started(); }, "the spin's end");
        }
        Until([&] { return TopWindow() == ui::BATTLE_RESULT_WINDOW; }, "the result window");
    }
    // How often the sound of that name played on this screen (its latest emitter).
    int Played(const std::string& sound) {
        int count = 0;
        for (const auto& e : app->sound().system().Emitters())
            if (e->SoundName() == sound) count += e->PlayCount();
        return count;
    }
    bool Playing(const std::string& sound) {
        for (const auto& e : app->sound().system().Emitters())
            if (e->SoundName() == sound && e->IsPlaying()) return true;
        return false;
    }
    ui::UiWindows* Windows() {
        ScreenScript* s = app->shell().game().scripts->Find("ui_windows");
        return s ? s->As<ui::UiWindows>() : nullptr;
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

    // An invitation while the battle runs is dropped, not queued.
    server->SendInvite(2);
    Wait(0.5);
    EXPECT_EQ(TopWindow(), "");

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
    EXPECT_TRUE(log.Contains("Battle: result won, coins 20000, rating 10"));

    // After the result an invitation replaces the result window; its decline brings the result back.
    server->ClearReceived();
    server->SendInvite(2);
    Until([&] { return TopWindow() == ui::BATTLE_INVITE_WINDOW; }, "the invitation over the result");
    EXPECT_EQ(Text("battle_invite_window_name"), "Rita");
    Lua("game.scripts.ui_windows.BattleInviteCancel()");
    Until([&] { return Received("battle.cancelinvite") == 1; }, "the decline at the server");
    EXPECT_EQ(TopWindow(), ui::BATTLE_RESULT_WINDOW);
    EXPECT_EQ(ScreenName(), "gold_rush");
}

// In a battle the round's notices do not stop play: a level-up during a spin waits for the reels and
// then shows as the compact level notice, the game unpaused and the controls on.
TEST_F(BattleStandIn, ALevelUpDuringABattleSpinShowsAsACompactNoticeAfterIt) {
    FindRivalAndEnterSlot();
    SlotTemplate* slot = slots->current();
    ASSERT_TRUE(slot && slot->battle());
    Until([&] { return slot->battle()->battle_started(); }, "the battle's start", 1000);
    const online::UserLevel* level = module->session().GetUserLevel();
    ASSERT_TRUE(level);
    server->ForceNextStops({1, 2, 3, 4, 5});
    ASSERT_TRUE(slot->Play());
    EXPECT_EQ(Lua("return game.scripts.level.OnUserLevelUp()"), Value(true));
    Turn();
    EXPECT_FALSE(Active("battle_info_window_background")) << "nothing while the reels turn";
    Until([&] { return !slot->spin_started(); }, "the spin's end");
    Until([&] { return Active("battle_info_window_background"); }, "the level notice");
    EXPECT_EQ(Text("battle_info_window_title"), "Level " + std::to_string(level->id) + "!");
    EXPECT_EQ(Text("battle_info_window_line_1"), "You reached level " + std::to_string(level->id) + ".");
    EXPECT_FALSE(Lua("return game.scripts.ui_windows.IsWindowPausedGame()").Truthy());
    EXPECT_TRUE(slot->slot_controls()->ui_state());
    EXPECT_NE(TopWindow(), "new_level_window") << "no full dialog in a battle";
}

// A screen switch while the start counter runs: its main-timer action finds its screen gone and
// does nothing; the next screen runs on.
TEST_F(BattleStandIn, ScreenSwitchUnderTheStartCounterLeavesNothingBehind) {
    FindRivalAndEnterSlot();
    Until([&] { return TopWindow() == ui::BATTLE_START_COUNTER; }, "the start counter");
    Lua("SetCurrentScreen('lobby')");
    Until([&] { return ScreenName() == "lobby"; }, "the lobby");
    Wait(4);
    EXPECT_FALSE(log.Contains("Battle: started"));
    EXPECT_EQ(ScreenName(), "lobby");
}

TEST_F(BattleStandIn, RivalLeavingShowsTheAlertAndItsCloseGoesToTheLobby) {
    FindRivalAndEnterSlot();
    server->InterruptBattle();
    Until([&] { return TopWindow() == "alert_window"; }, "the opponent-left alert");
    Lua("game.scripts.ui_windows.OnCancelPressed()");
    Until([&] { return ScreenName() == "lobby"; }, "the lobby");
    EXPECT_TRUE(app->app_data().Get(BATTLE_INTERRUPTED).Truthy());
    EXPECT_FALSE(app->app_data().Get(IS_BATTLE_ACTIVE).Truthy()) << "the next slot is no battle";
}

// The overlay asks for both players' photos over its avatar frames, with the photos the search
// answer named, once the screen has updated; "battle.ready" follows.
TEST_F(BattleStandIn, OverlayShowsBothPhotosOverItsFrames) {
    std::vector<std::string> asked;
    app->SetPhotoMaker([&](const std::string& placeholder, const std::string& url, const std::string& camera) {
        asked.push_back(placeholder + " " + url + " " + camera);
        return std::make_shared<int>(0);
    });
    FindRivalAndEnterSlot();
    Until([&] { return Received("battle.ready") == 1; }, "battle.ready");
    const Value players = app->app_data().Get(BATTLE_PLAYERS_INFO);
    const std::string rival = players[Value("opponent")][Value("photo")].AsText();
    EXPECT_NE(rival.find("avatars/rita.png"), std::string::npos);
    EXPECT_EQ(asked, (std::vector<std::string>{"battle_overlay_player_avatar  slots_camera",
                                                "battle_overlay_opponent_avatar " + rival + " slots_camera"}));
    EXPECT_EQ(slots->current()->battle()->photo_count(), 2u);
}

// Invitations during a slot, once the battle's result is in: one that lapses sends
// "battle.interrupt" and brings the result back; the next, accepted, searches for its inviter
// from the slot screen.
TEST_F(BattleStandIn, InvitationsAfterTheResultLapseOrAreAccepted) {
    ASSERT_NO_FATAL_FAILURE(PlayABattleToTheResult());
    server->SendInvite(2);
    Until([&] { return TopWindow() == ui::BATTLE_INVITE_WINDOW; }, "the invitation over the result");
    Wait(31.5);
    EXPECT_EQ(Received("battle.interrupt"), 1u);
    EXPECT_EQ(Received("battle.cancelinvite"), 0u);
    EXPECT_EQ(TopWindow(), ui::BATTLE_RESULT_WINDOW);
    EXPECT_EQ(ScreenName(), "gold_rush");

    server->SendInvite(1, devserver::kSecondRivalUserId);
    Until([&] { return TopWindow() == ui::BATTLE_INVITE_WINDOW; }, "the second invitation");
    EXPECT_EQ(Text("battle_invite_window_name"), "Sam");
    Lua("game.scripts.ui_windows.BattleInviteAccept()");
    EXPECT_EQ(TopWindow(), ui::BATTLE_SEARCH_WINDOW);
    Until([&] { return Received("battle.search") == 1; }, "the aimed search");
    for (const auto& request : server->received()) {
        if (request.event == "battle.search") {
            EXPECT_NE(request.json.find("\"userId\":900002"), std::string::npos) << request.json;
        }
    }
}

// Two invitations after the result: the second waits behind the first and keeps its own ids;
// the first's decline brings the second with its own full countdown, and the second's decline,
// which replaced no result window, goes to the lobby.
TEST_F(BattleStandIn, OverlappingInvitationsAfterTheResultKeepTheirOwn) {
    ASSERT_NO_FATAL_FAILURE(PlayABattleToTheResult());
    server->SendInvite(2);
    server->SendInvite(1, devserver::kSecondRivalUserId);
    Until([&] { return TopWindow() == ui::BATTLE_INVITE_WINDOW; }, "the invitation over the result");
    Wait(3);
    ui::BattleDialogs* battles = ui::BattleDialogsOf(*Windows());
    ASSERT_TRUE(battles);
    EXPECT_EQ(battles->shown_invitation(), std::make_pair(std::int64_t{2}, std::int64_t{devserver::kRivalUserId}));
    EXPECT_EQ(Text("battle_invite_window_name"), "Rita");
    EXPECT_LE(battles->invite_countdown()->time_left(), 27);

    Lua("game.scripts.ui_windows.BattleInviteCancel()");
    Until([&] { return Received("battle.cancelinvite") == 1; }, "the first decline");
    EXPECT_EQ(TopWindow(), ui::BATTLE_INVITE_WINDOW);
    EXPECT_EQ(battles->shown_invitation(),
              std::make_pair(std::int64_t{1}, std::int64_t{devserver::kSecondRivalUserId}));
    EXPECT_EQ(Text("battle_invite_window_name"), "Sam");
    EXPECT_EQ(battles->invite_countdown()->time_left(), 30);

    Lua("game.scripts.ui_windows.BattleInviteCancel()");
    Until([&] { return Received("battle.cancelinvite") == 2; }, "the second decline");
    EXPECT_NE(server->received().back().json.find("\"userId\":900002"), std::string::npos) << server->received().back().json;
    Until([&] { return ScreenName() == "lobby"; }, "the lobby");
}

// The clock on the scene: it holds the duration under the counter, counts down, warns through the
// last five seconds and changes to the final sound at 0.
TEST_F(BattleStandIn, TheClockEndsWithItsSounds) {
    FindRivalAndEnterSlot();
    SlotTemplate* slot = slots->current();
    ASSERT_TRUE(slot && slot->battle());
    Until([&] { return TopWindow() == ui::BATTLE_START_COUNTER; }, "the start counter");
    EXPECT_EQ(Text("battle_overlay_timer"), "120");
    Until([&] { return slot->battle()->battle_started(); }, "the counter's close");
    Until([&] { return Text("battle_overlay_timer") == "6"; }, "six seconds left", 6000);
    EXPECT_EQ(Played("battle_time_ending"), 0);
    Until([&] { return Text("battle_overlay_timer") == "5"; }, "five seconds left", 100);
    EXPECT_EQ(Played("battle_time_ending"), 1);
    EXPECT_TRUE(Playing("battle_time_ending"));
    Wait(3);
    EXPECT_EQ(Played("battle_time_ending"), 1) << "one warning through the last seconds";
    EXPECT_EQ(Played("battle_time_ending_started"), 0);
    Until([&] { return Text("battle_overlay_timer") == "0"; }, "the time up", 300);
    Turn();
    EXPECT_FALSE(Playing("battle_time_ending"));
    EXPECT_EQ(Played("battle_time_ending_started"), 1);
    Wait(2);
    EXPECT_EQ(Played("battle_time_ending_started"), 1);
    EXPECT_EQ(Text("battle_overlay_timer"), "0");
}

// The stand-in's result of each status: its own variant of the result window with its sound, the
// share box up and ticked only for a win, the coins where the variant shows them.
class BattleResultStandIn : public BattleStandIn, public ::testing::WithParamInterface<int> {
protected:
    BattleResultStandIn()
        : BattleStandIn([](devserver::DevServerOptions& o) { o.battle_result_status = GetParam(); }) {}
};

TEST_P(BattleResultStandIn, EachStatusShowsItsWindow) {
    struct Variant { const char* overlay; const char* sound; const char* coins_line; long long coins; bool share; };
    const Variant variants[] = {
        {"battle_result_win_overlay_1", "battle_win_window", "battle_result_win_coins_count", 20000, true},
        {"battle_result_defeat_overlay_1", "battle_lose_window", nullptr, 0, false},
        {"battle_result_draw_overlay_1", "battle_draw_window", "battle_result_draw_coins_count", 10000, false},
    };
    const Variant& v = variants[GetParam()];
    FindRivalAndEnterSlot();
    SlotTemplate* slot = slots->current();
    ASSERT_TRUE(slot && slot->battle());
    ASSERT_NO_FATAL_FAILURE(PlayToTheResult(*slot));
    for (const Variant& other : variants) EXPECT_EQ(Active(other.overlay), &other == &v) << other.overlay;
    EXPECT_EQ(Played(v.sound), 1);
    EXPECT_EQ(Active("battle_result_win_check"), v.share);
    EXPECT_EQ(Active("battle_result_win_check_zone"), v.share);
    if (v.coins_line) EXPECT_EQ(Text(v.coins_line), Money(v.coins));
    EXPECT_EQ(ui::BattleResultOf(*Windows()).battle_result_win_check, v.share);
    EXPECT_FALSE(slot->slot_controls()->ui_state()) << "no spin after the result";
}

INSTANTIATE_TEST_SUITE_P(Statuses, BattleResultStandIn, ::testing::Values(0, 1, 2));

// The sample slot as shipped carries every overlay element in its plain and its "_ex" form (the
// phone's target battle), and the clock's and the target's elements once, with the dial's 59 frames.
TEST_F(BattleStandIn, TheSampleSlotCarriesTheOverlayInBothForms) {
    LogInAndEnterSlot();
    const AnimationScreen& screen = *app->shell().game().current_screen;
    std::vector<std::string> sprites = {"battle_overlay_background"}, lines;
    for (const char* who : {"player", "opponent"}) {
        const std::string p = std::string("battle_overlay_") + who;
        for (const char* s : {"_leader_stroke", "_first_progress_bar", "_second_progress_bar", "_avatar"}) sprites.push_back(p + s);
        for (const char* l : {"_name", "_level", "_score"}) lines.push_back(p + l);
    }
    for (const std::string& name : sprites) {
        EXPECT_TRUE(screen.sprites.Find(name)) << name;
        EXPECT_TRUE(screen.sprites.Find(name + "_ex")) << name << "_ex";
    }
    for (const std::string& name : lines) {
        EXPECT_TRUE(screen.text_lines.Find(name)) << name;
        EXPECT_TRUE(screen.text_lines.Find(name + "_ex")) << name << "_ex";
    }
    for (const char* name : {"battle_overlay_timer_background", "battle_overlay_score_background"})
        EXPECT_TRUE(screen.sprites.Find(name)) << name;
    for (const char* name : {"battle_overlay_timer", "battle_overlay_score_title", "battle_overlay_score_value"})
        EXPECT_TRUE(screen.text_lines.Find(name)) << name;
    for (int frame = 0; frame < 59; ++frame)
        EXPECT_TRUE(screen.sprites.Find("timer_" + std::to_string(frame) + ".png")) << frame;
}

}  // namespace
}  // namespace vellory::testing
