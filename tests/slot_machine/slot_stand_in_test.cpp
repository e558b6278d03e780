// The sample slot pack against the stand-in game server over loopback, on the manual clock: the
// pack mounted as a downloaded slot, the screen built from its description and the stored entry
// answer, and a forced spin from the request to the counted win, asserted on the headless scene.
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "tests/slot_machine/slot_stand_in_world.h"

namespace vellory::testing {
namespace {

using script::Value;

TEST_F(SlotStandIn, EnteringBuildsTheScreenFromTheStoredEntryAndShowsTheLastSpin) {
    LogInAndEnterSlot();
    SlotTemplate* slot = slots->current();
    ASSERT_TRUE(slot && slot->scene());
    ExpectReelsShow(*slot, slot->init().reels);
    // Paytable rows of the data file, written as the server sends them.
    EXPECT_EQ(Text("gr_pay_3_5"), "250");
    EXPECT_EQ(Text("gr_pay_10_3"), "2");
    EXPECT_EQ(Text("gr_lines_text"), std::to_string(slot->active_lines()));
    EXPECT_EQ(Text("gr_top_balance"), Money(module->session().GetUserMoney()));
    EXPECT_EQ(slot->scene()->lines().size(), 20u);
    EXPECT_EQ(slot->scene()->lines()[3].line_sprites.size(), 4u) << "a V payline: four segments";
    // The pack's script and its geometry questions reach the same table.
    EXPECT_EQ(Lua("return game.scripts.level.GetReelCenterX(2)"), Value(-160.0));
    EXPECT_EQ(Lua("return game.scripts.level.GetLineCenterY(3)"), Value(-160.0));
    EXPECT_EQ(Lua("local c = game.scripts.level.GetSlotsCenter() return c.x + c.y"), Value(0.0));
    EXPECT_EQ(Lua("return game.scripts.level.GetSpinStats().spins"), Value(0.0));
    // A pack's odd arguments get a clear error, never a read outside the reels.
    for (const char* call : {"GetReelCenterX, 6", "GetReelCenterX, 0", "GetReelCenterX, 'x'", "GetLineCenterY, 4",
                             "GetLineCenterY", "GetReelCenterX, 1e300", "GetLineCenterY, 0/0"})
        EXPECT_EQ(Lua(std::string("return (pcall(game.scripts.level.") + call + "))"), Value(false)) << call;
}

TEST_F(SlotStandIn, AForcedSpinStopsInOrderAndShowsItsWinLinesFramesAndCount) {
    LogInAndEnterSlot();
    SlotTemplate* slot = slots->current();
    ASSERT_TRUE(slot && slot->scene());
    EXPECT_EQ(entry_ui_states, (std::vector<bool>{false, true})) << "disabled for the set-up, back for the last spin";
    std::vector<bool> ui_states;
    slot->controls().SetUiState = [&](bool enabled) { ui_states.push_back(enabled); };
    const long long before = slot->balance();

    // Five gold bars across the middle row.
    server->ForceNextStops({0, 0, 0, 0, 0});
    server->ClearReceived();
    ASSERT_TRUE(slot->Play());
    EXPECT_EQ(ui_states, std::vector<bool>{false});
    EXPECT_LT(slot->balance(), before) << "the stake is taken at the start";
    EXPECT_EQ(Text("gr_top_balance"), Money(slot->balance()));
    Wait(0.3);
    EXPECT_EQ(Text("gr_win_text"), "0") << "a quarter second into the spin";
    EXPECT_TRUE(slot->engine()->IsSpinning());
    EXPECT_GT(std::abs(slot->engine()->Offset(*slot->engine()->reels()[0])), 0) << "the first reel moves";

    Until([&] { return !slot->spin_started(); }, "the spin's end");
    EXPECT_EQ(Received("slot.spin"), 1u);
    EXPECT_EQ(landed, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(slot->stops(), (std::vector<int>{0, 0, 0, 0, 0}));
    ExpectReelsShow(*slot, slot->stops());
    EXPECT_EQ(ui_states.back(), true) << "the controls come back";
    ScreenSounds* sounds = app->sound().current();
    ASSERT_TRUE(sounds);
    EXPECT_TRUE(sounds->sound_groups[DEFAULT_SOUND_GROUP_NAME].emitters.count("gr_win")) << "the win sound";
    EXPECT_TRUE(sounds->sound_groups[DEFAULT_SOUND_GROUP_NAME].emitters.count("gr_reel_stop")) << "the stop sound";

    // The win lines' first pass shows every winning payline whole; the frames wait for the pass
    // of their own win line.
    const std::vector<WinLine>& wins = slot->GetWinLines();
    ASSERT_FALSE(wins.empty());
    const auto middle = std::find_if(wins.begin(), wins.end(), [](const WinLine& w) { return w.line == 1; });
    ASSERT_NE(middle, wins.end());
    EXPECT_EQ(middle->symbols, (std::vector<int>{5, 6, 7, 8, 9}));
    for (const auto& piece : slot->scene()->lines()[0].line_sprites)
        EXPECT_EQ(piece->Parent(), slot->scene()->win_animations_node()) << "the whole middle payline";
    const std::size_t middle_index = static_cast<std::size_t>(middle - wins.begin());
    const WinLineSprites& shown = slot->scene()->win_line_sprites()[middle_index];
    for (const auto& bar : shown.line_sprites) EXPECT_FALSE(bar->IsAttached());

    // The win counts up on the "ui" timer and the balance ends on the server's money.
    const long long payout = slot->wins().total_payout;
    ASSERT_GT(payout, 0);
    EXPECT_NE(Text("gr_win_text"), Money(payout)) << "counting";
    Wait(1.2);
    EXPECT_EQ(Text("gr_win_text"), Money(payout));
    EXPECT_EQ(slot->balance(), module->session().GetUserMoney());
    EXPECT_EQ(Text("gr_top_balance"), Money(slot->balance()));
    EXPECT_EQ(Text("gr_balance"), Money(slot->balance()));

    // Each win line's own pass: a frame around each of its cells, the payline only in the gaps.
    Until([&] { return !shown.line_sprites.empty() && shown.line_sprites[0]->IsAttached(); },
          "the middle win line's own pass", 2000);
    for (const auto& piece : slot->scene()->lines()[0].line_sprites) EXPECT_FALSE(piece->IsAttached());
    ASSERT_EQ(shown.frame_bars, 20u);
    for (const auto& bar : shown.line_sprites)
        EXPECT_EQ(bar->Parent(), slot->scene()->win_animations_node()) << "every piece is on the scene";
    const platform::Vec3 top = shown.line_sprites[0]->WorldPosition();
    EXPECT_NEAR(top.x, kReelX[0], 1e-6);
    EXPECT_NEAR(top.y, kRowY[1] + kFrameHalf, 1e-6) << "the first frame's top edge";
    EXPECT_EQ(shown.line_sprites.size() - shown.frame_bars, 4u) << "the payline only between the five frames";
    for (std::size_t i = shown.frame_bars; i < shown.line_sprites.size(); ++i) {
        const auto& piece = shown.line_sprites[i];
        EXPECT_NEAR(piece->Size().x, 160 - 2 * kFrameHalf - 1, 1e-6);
        EXPECT_NEAR(piece->WorldPosition().y, kRowY[1], 1e-6);
    }

    // The next spin takes the win lines off the scene; the bonus symbol on reel 1 lands with its
    // own stop sound.
    server->ForceNextStops({20, 0, 0, 0, 0});
    ASSERT_TRUE(slot->Play());
    for (const auto& bar : shown.line_sprites) EXPECT_FALSE(bar->IsAttached());
    Until([&] { return !slot->spin_started(); }, "the second spin's end");
    EXPECT_TRUE(sounds->sound_groups[DEFAULT_SOUND_GROUP_NAME].emitters.count("gr_bonus_stop"));
}

// A spin answer whose stop, payline or five-of-a-kind symbol has no place on this slot: logged,
// the reels land where they are, no win line is built, the controls come back and the balance is
// the server's. The server's own answer, coming after, is a stray and changes nothing.
TEST_F(SlotStandIn, AnOutOfRangeSpinAnswerEndsTheSpinWithoutWins) {
    LogInAndEnterSlot();
    SlotTemplate* slot = slots->current();
    ASSERT_TRUE(slot && slot->scene());
    const std::string wins = R"("bonus":false,"freeSpins":0,"totalPayout":500,)";
    const struct {
        const char* what;
        std::string answer;
    } cases[] = {
        {"a stop outside its strip", R"({"event":"slot.spin","betId":1,"reels":[0,0,999,0,0],)" + wins + R"("wins":[]})"},
        {"a payline above the slot's twenty",
         R"({"event":"slot.spin","betId":1,"reels":[0,0,0,0,0],)" + wins +
             R"("wins":[{"type":1,"line":21,"payout":500,"symbols":[5,6,7]}]})"},
        {"a cell outside the fifteen",
         R"({"event":"slot.spin","betId":1,"reels":[0,0,0,0,0],)" + wins +
             R"("wins":[{"type":1,"line":1,"payout":500,"symbols":[5,6,15]}]})"},
        {"a five of a kind of no symbol",
         R"({"event":"slot.spin","betId":1,"reels":[0,0,0,0,0],)" + wins +
             R"("fiveInRowSymbolId":40,"fiveInRowSymbolPayout":1,"wins":[]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<bool> ui_states;
        slot->controls().SetUiState = [&](bool enabled) { ui_states.push_back(enabled); };
        const std::vector<int> before = slot->stops();
        ASSERT_TRUE(slot->Play());
        log.Expect("slot.spin answer malformed");
        ASSERT_TRUE(slot->OnSlotSpinResponse(platform::ParseJson(c.answer, "test")));
        log.Expect("slot.spin answer ignored");
        Until([&] { return !slot->spin_started(); }, "the spin's end");
        Wait(0.5);   // the server's answer comes and is ignored
        EXPECT_EQ(slot->stops(), before);
        ExpectReelsShow(*slot, before);
        EXPECT_TRUE(slot->GetWinLines().empty());
        EXPECT_TRUE(slot->scene()->win_line_sprites().empty());
        EXPECT_EQ(ui_states.back(), true);
        EXPECT_EQ(slot->balance(), module->session().GetUserMoney());
    }
}

TEST_F(SlotStandIn, AMalformedSpinAnswerEndsTheRestOfItsMessage) {
    LogInAndEnterSlot();
    SlotTemplate* slot = slots->current();
    ASSERT_TRUE(slot && slot->scene());
    const std::vector<int> before = slot->stops();
    ASSERT_TRUE(slot->Play());
    log.Expect("slot.spin answer malformed: invalid slot spin format, reel position '999'");
    log.Expect("ERROR: Event 'slot.spin' failed, rest of the message dropped");
    connection().OnVornConnectionMessage(
        0, 1,
        R"([{"event":"slot.spin","betId":1,"reels":[0,0,999,0,0],"bonus":false,"freeSpins":0,"totalPayout":0,"wins":[]},)"
        R"({"event":"after.the.spin"}])");
    EXPECT_FALSE(log.Contains("after.the.spin")) << "the event after the faulty one is not parsed";
    log.Expect("slot.spin answer ignored");
    Until([&] { return !slot->spin_started(); }, "the spin's end");
    Wait(0.5);   // the server's own answer comes and is ignored
    EXPECT_EQ(slot->stops(), before);
    EXPECT_TRUE(slot->GetWinLines().empty());
}

// A stored entry the slot cannot build from, or a failure of another kind while building, sends
// the player back to the lobby with the alert; no slot and no reel stays on a screen.
TEST_F(SlotStandIn, AnEntryThatCannotBeBuiltSendsThePlayerBack) {
    GuestLogIn();
    std::ifstream in(kStandInData + "/slots/gold_rush/slot.json");
    const nlohmann::json data = nlohmann::json::parse(in);
    const nlohmann::json four_stops = {{"event", "slot.init"}, {"betId", 1},        {"lines", 20},
                                       {"symbols", data["reels"]}, {"reels", {0, 0, 0, 0}}, {"paytable", nlohmann::json::array()},
                                       {"bonus", false},       {"freeSpins", 0},    {"totalPayout", 0},
                                       {"wins", nlohmann::json::array()}};
    const struct {
        const char* what;
        const char* error;
        bool foreign_throw;
    } cases[] = {
        {"five strips, four stops", "Slot set-up failed: invalid slot init format, 4 reel positions for 5 reels", false},
        {"a standard library fault", "Slot set-up failed: a fault outside the project's errors", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.foreign_throw) {
            Lua(R"(VornConnectionSendStoredMessage("slot.init", 1, {event = "slot.init", slotId = 1}, function() end))");
            Until([&] { return AllAnswered() && connection().GetStoredResponse("slot.init"); }, "the slot entry answered");
            slots->SetInstallControls([](SlotTemplate&) { throw std::out_of_range("a fault outside the project's errors"); });
        } else {
            connection().OnStoredMessageLoaded("slot.init", platform::ParseJson(four_stops.dump(), "test"));
        }
        log.Expect(c.error);
        log.Expect("Can't create script 'level'");
        app->pack_mount().SetSlotScreen("gold_rush", true);
        Until([&] { return ScreenName() == "lobby"; }, "the way back to the lobby");
        EXPECT_FALSE(slots->current());
        Until([&] {
            return std::any_of(ui_calls.begin(), ui_calls.end(),
                               [](const std::string& call) { return call.rfind("ShowAlertWindow", 0) == 0; });
        }, "the alert");
        Wait(0.5);
        EXPECT_EQ(std::count_if(ui_calls.begin(), ui_calls.end(),
                                [](const std::string& call) {
                                    return call.rfind("ShowAlertWindow", 0) == 0 &&
                                           call.find("[Connection error]") != std::string::npos;
                                }),
                  1) << "one alert, on the lobby";
        ui_calls.clear();
    }
}

TEST_F(SlotStandIn, EnteringDropsAPendingBattleInvitation) {
    app->app_data().Set(BATTLE_INVITE_DATA, Value("an invitation"));
    LogInAndEnterSlot();
    EXPECT_TRUE(app->app_data().Get(BATTLE_INVITE_DATA).IsNone());
}

}  // namespace
}  // namespace vellory::testing
