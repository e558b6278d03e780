// The sample slot's set-up around its screen against the stand-in over loopback: the back key
// through the host's global call, the slots camera fitted to the window between the bars, the
// first-spin tutorial and its arrow, and the records the getters hand to the pack.
#include <nlohmann/json.hpp>

#include "platform/scene.h"
#include "screens/module.h"
#include "tests/support/zip_folder.h"
#include "tests/slot_machine/slot_stand_in_world.h"

namespace vellory::testing {
namespace {

using platform::CameraParam;

class SlotSetUp : public SlotStandIn {
protected:
    // The screens' module brings the global back-key chain, as the program has it.
    SlotSetUp() {
        record_ui_states = false;
        const PackMountHooks mounted = app->pack_mount().hooks();   // the sample pack, already in place
        screens = std::make_unique<screens::ScreensModule>(*app, *module);
        app->pack_mount().hooks() = mounted;
    }
    ~SlotSetUp() override { screens.reset(); }
    std::unique_ptr<screens::ScreensModule> screens;
    // The host's way in: the device's back key and a resize reach the globals as the host calls them.
    void HostCall(const std::string& global) {
        host->PostGlobalCall(global, {});
        Turn();
    }
    std::vector<std::string> Tutorials() {
        std::vector<std::string> steps;
        for (const auto& request : server->received())
            if (request.event == "tutorial.complete")
                steps.push_back(nlohmann::json::parse(request.json).value("step", nlohmann::json()).dump());
        return steps;
    }
};

TEST_F(SlotSetUp, TheBackKeyLeavesForTheLobbyOnlyWhenNoDialogOrBattleHoldsThePlayer) {
    LogInAndEnterSlot();
    Until([&] { return Active("play_button"); }, "live controls");
    server->ClearReceived();
    // A dialog takes the key first: it closes and the slot stays.
    Lua("game.scripts.ui_windows.ShowNoMoneyWindow()");
    Turn();
    ASSERT_TRUE(Lua("return game.scripts.ui_windows.IsWindowPausedGame()").Truthy());
    HostCall("OnBackPressed");
    EXPECT_FALSE(Lua("return game.scripts.ui_windows.IsWindowPausedGame()").Truthy());
    EXPECT_EQ(ScreenName(), "gold_rush");
    // While a battle keeps the control off, the key does nothing either.
    Lua("game.scripts.top_ui.SetBackToLobbyButtonState(false)");
    HostCall("OnBackPressed");
    Wait(0.2);
    EXPECT_EQ(ScreenName(), "gold_rush");
    EXPECT_EQ(Received("slot.exit"), 0u);

    Lua("game.scripts.top_ui.SetBackToLobbyButtonState(true)");
    HostCall("OnBackPressed");
    Until([&] { return ScreenName() == "lobby"; }, "the lobby");
    EXPECT_EQ(Received("slot.exit"), 1u);
    EXPECT_TRUE(log.Contains("Gold Rush: back to the lobby"));
    // The pack's own screen-loss function, put in at its creation, ran once through the template's.
    Wait(0.2);
    std::size_t left = 0;
    for (const std::string& line : log.Lines()) left += line.find("Gold Rush: the slot screen is left") != std::string::npos;
    EXPECT_EQ(left, 1u);
}

TEST_F(SlotSetUp, TheSlotsCameraKeepsItsLayoutAtTheReferenceSizeAndFitsEveryOtherBetweenTheBars) {
    LogInAndEnterSlot();
    SlotTemplate* slot = slots->current();
    ASSERT_TRUE(slot && slot->scene());
    const platform::Camera& camera = *slot->scene()->camera();
    struct Case {
        int width, height;
        double left, right, top, bottom;
    };
    // The zone is 1024 by 700 around (0, -20); the top bar is 64 pixels high, there is no bottom bar.
    const Case cases[] = {
        {1024, 768, -512, 512, 384, -384},   // the reference size: the description's bounds
        {1280, 768, -640, 640, 384, -384},   // the reference height: one unit per pixel sideways
        {800, 600, -522, 522, 413, -370},    // the frame is wider than the zone: its height fills it
        {1024, 768, -512, 512, 396, -372},   // back at the reference size: fitted anew, not left
        {768, 1024, -512, 512, 705, -660},   // taller: the zone's width fills the frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        host->window().SetClientSize(c.width, c.height);
        HostCall("OnWindowResize");
        Turn();
        EXPECT_EQ(camera.Param(CameraParam::Left), c.left);
        EXPECT_EQ(camera.Param(CameraParam::Right), c.right);
        EXPECT_EQ(camera.Param(CameraParam::Top), c.top);
        EXPECT_EQ(camera.Param(CameraParam::Bottom), c.bottom);
    }
    // A pack's own call with sizes the window cannot have is refused and changes nothing.
    for (const char* size : {", 0/0, 600", ", 800, -1", ", 1e300, 600", ", '800', 600", ""})
        EXPECT_EQ(Lua(std::string("return (pcall(game.scripts.level.OnSizeChanged") + size + "))"), Value(false))
            << size;
    EXPECT_EQ(camera.Param(CameraParam::Top), 705);
}

TEST_F(SlotSetUp, ANewPlayersFirstSpinCompletesTheTutorialStepAndTheArrowShowsUntilThen) {
    LogInAndEnterSlot();
    SlotTemplate* slot = slots->current();
    ASSERT_TRUE(slot);
    Until([&] { return log.Contains("Gold Rush: the play arrow points at the play button"); }, "the play arrow");
    EXPECT_FALSE(slot->spin_tutorial_completed());
    server->ClearReceived();
    for (int spin = 0; spin < 2; ++spin) {
        Until([&] { return Active("play_button"); }, "live controls");
        Press("play_button");
        Until([&] { return !slot->spin_started(); }, "the spin's end");
    }
    EXPECT_EQ(Tutorials(), (std::vector<std::string>{"2"})) << "sent once, by the first spin";
    EXPECT_TRUE(slot->spin_tutorial_completed());
}

// The server gives the steps as texts: "2" counts as the first spin done, so no arrow shows.
TEST_F(SlotSetUp, AFirstSpinDoneAsATextStepShowsNoArrow) {
    GuestLogIn();
    module->session().fields().tutorials = {Value("1"), Value("2")};
    Lua(R"(VornConnectionSendStoredMessage("slot.init", 1, {event = "slot.init", slotId = 1}, function() end))");
    Until([&] { return AllAnswered() && connection().GetStoredResponse("slot.init"); }, "the slot entry answered");
    app->pack_mount().SetSlotScreen("gold_rush", true);
    Until([&] { return ScreenName() == "gold_rush" && slots->current(); }, "the slot template");
    EXPECT_TRUE(slots->current()->spin_tutorial_completed());
    Wait(0.1);
    EXPECT_FALSE(log.Contains("the play arrow"));
}

TEST_F(SlotSetUp, TheGettersHandThePackTheScreensOwnRecords) {
    LogInAndEnterSlot();
    // The very records every other script gets: names, states and identity hold.
    EXPECT_EQ(Lua("return game.scripts.level.GetPlayButtonSprite().name"), Value("play_button"));
    EXPECT_EQ(Lua("local l = game.scripts.level return l.GetTotalBetTextLine() == l.GetTotalBetTextLine()"),
              Value(true));
    EXPECT_EQ(Lua("return game.scripts.level.GetTotalBetTextLine().name"), Value("gr_total_bet_text"));
    // The camera node serves the camera fit a pack runs itself.
    Lua("UpdateGameCameraSize(2048, 768, 1024, 700, 0, -20, 1024/700, nil, nil, nil, nil, nil,"
        " game.scripts.level.GetCamera(), 1024, 768, true)");
    EXPECT_EQ(slots->current()->scene()->camera()->Param(CameraParam::Left), -1024);
    EXPECT_TRUE(Lua("return game.scripts.level.GetBonusSpinSymbolSprite()").IsNone()) << "the sample has none";
}

// The boosters panel is not the screen's own: the set-up loads it from its part, with its script and
// the two material libraries it draws with, and the controls drive it from then on.
TEST_F(SlotSetUp, TheBoostersPanelComesFromItsPartWithItsScriptAndMaterials) {
    LogInAndEnterSlot();
    Until([&] { return Active("play_button"); }, "live controls");
    Sprite* start = FindSprite("gr_auto_start");
    ASSERT_TRUE(start && start->node);
    EXPECT_TRUE(start->is_active) << "the controls are on: SetState reached the panel";
    EXPECT_EQ(start->node->Material(), "gr_auto_button");
    EXPECT_EQ(Lua("return type(game.scripts.boosters_overlay.Start)"), Value("function"));
    for (const std::string& line : log.Lines())
        EXPECT_EQ(line.find("boosters_overlay"), std::string::npos) << "nothing about the panel is missing: " << line;
    Press("gr_auto_start");
    EXPECT_TRUE(log.Contains("Gold Rush: auto spins started"));
}

// A pack from before the panel shipped (no part, no libraries) still plays: the set-up logs what is
// missing and goes on, with live controls and no panel.
TEST_F(SlotSetUp, ASlotPackWithoutThePanelStillPlays) {
    TempDir pack;
    std::filesystem::copy(std::string(VELLORY_PACKS_DIR) + "/staged/gold_rush", pack.path(),
                          std::filesystem::copy_options::recursive);
    std::filesystem::remove(pack.path() / "data/animations/boosters_overlay.xml");
    std::filesystem::remove_all(pack.path() / "data/res/materials/boosters_overlay_layers.xmtl");
    ZipFolder(pack.path(), home.path() / "appdata/slots/gold_rush/slot.zip");
    log.Expect("The slot goes on without its boosters panel");
    log.Expect("Failed to load resource");
    LogInAndEnterSlot();
    SlotTemplate* slot = slots->current();
    ASSERT_TRUE(slot);
    Until([&] { return Active("play_button"); }, "live controls");
    EXPECT_EQ(FindSprite("gr_auto_start"), nullptr);
    server->ClearReceived();
    Press("play_button");
    Until([&] { return Received("slot.spin") == 1 && !slot->spin_started(); }, "the spin's end");
    EXPECT_EQ(ScreenName(), "gold_rush");
}

// Every method of the level table, as the pack and the layouts call them; off "Live" the debug
// methods come after them.
constexpr const char* kLevelMethods[] = {
    "ActivateDoubleBet", "ActivateLines", "AddFreeSpinsWithAnimation", "AllLinesPlay", "BetLess", "BetMore",
    "ClearWinLines", "ForceActivateTurbo", "GetActiveBetIndex", "GetActiveLinesCount", "GetBet", "GetBonusMaxWin",
    "GetBonusSpinSymbolSprite", "GetCamera", "GetPayTable", "GetPlayButtonSprite", "GetReelCenterX", "GetLineCenterY",
    "GetSlotsCenter", "GetTotalBet", "GetTotalBetTextLine", "HasSpinStartSound", "HideFreeSpinsResults", "IsAllLines",
    "IsMaxBet", "LinesLess", "LinesMore", "OnAchievementComplete", "OnAchievementGroupComplete",
    "OnBattleInfoUpdated", "OnBattleInterrupt", "OnBattleInvite", "OnBattleResult", "OnBattleStart",
    "OnDoubleWindowClosed", "OnDragSlots", "OnDragSlotsEnded", "OnDragSlotsStarted", "OnFreeSpinsGain", "OnGiftsSent",
    "OnLostScreen", "OnSizeChanged", "OnSlotSpinResponse", "OnTopNotification", "OnUserLevelUp",
    "OnUnsupportedEventReceived", "OpenWinTable", "PaymentTable", "PaymentTableForward", "PaymentTableBack", "Play",
    "ResetAutoSpins", "ResumeFreeSpins", "SetAutoSpinPaused", "SetHasMoreAutoSpins", "SetNextSpinParams",
    "SetPlayButtonHidden", "SetSlotVisible", "SetUiState", "SetWinValue", "ShowPendingPrizesInBattle", "ShowWinTable",
    "StopWinAnimation", "Update", "UpdateBalanceText",
    // The battle's overlay update and result, which the round's end calls by name.
    "UpdateBattleInfoOverlay", "ShowBattleResult",
    // Off "Live" only.
    "DebugRequestFreeSpins", "DebugResetFreeSpins", "DebugShowFiveInRow", "DebugShowBonusFinish",
    "DebugShowFreeSpinsWin", "DebugShowFreeSpinsLoose", "DebugShowAllLines", "DebugShowNewLevel",
    "DebugShowAllAchievements", "DebugShowTopNotifications", "DebugShowPrizes",
};
static_assert(std::size(kLevelMethods) == 67 + 11);

TEST_F(SlotSetUp, EveryMethodOfTheLevelTableIsBound) {
    connection().SetVornPort(online::VORN_DEV_PORT);
    LogInAndEnterSlot();
    const script::FunctionRef kind_of = engine.Load("return type(game.scripts.level[...])", "=kind");
    for (const char* name : kLevelMethods) {
        SCOPED_TRACE(name);
        EXPECT_EQ(engine.Call(kind_of, {Value(name)}).at(0).AsText(), "function");
    }
}

TEST_F(SlotSetUp, TheSharePathIsTheSlotsOwnUnlessTheScreenNamesOne) {
    Value desc = Value::NewTable();
    desc.Set(Value("path"), Value("gold_rush"));
    desc.Set(Value("id"), Value(1.0));
    desc.Set(Value("vorn_path"), Value("gold-rush"));
    Value other = Value::NewTable();
    other.Set(Value("vorn_path"), Value("no-id"));
    app->app_data().Set(SLOTS_DESCS, Value::List({other, desc}));
    connection().SetVornPort(online::VORN_DEV_PORT);   // for the debug method that shows the notice
    LogInAndEnterSlot();
    Lua("shared = nil game.scripts.ui_windows.ShowFiveInRowWindow = function(...) shared = select(6, ...) end");
    Lua("game.scripts.level.DebugShowFiveInRow()");
    EXPECT_EQ(Lua("return shared"), Value("gold-rush"));
}

}  // namespace
}  // namespace vellory::testing
