// The slot template against the stand-in game server over loopback, on the manual clock: the
// entry answer sets the slot up, a forced spin lands on the answer's stops and the balance ends
// on the server's money.
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "online/session_data.h"
#include "slot_machine/module.h"
#include "tests/online/connection_world.h"
#include "tests/online/stand_in_world.h"

namespace vellory::testing {
namespace {

// The sample slot's description: its eleven symbols and twenty paylines, on the tablet layout.
std::string SlotDescription() {
    std::ostringstream out;
    out << R"(<GameScript Name="level" Source="CreateLevelTemplateSlots" MinCameraZone="zone" WinSound="win" )"
           R"(FreeSpinsEndSound="fs_end" FreeSpinsSpinningSound="fs1" SpinningSound="spin1" ScatterLineMaterial="frame" )"
           R"(ScatterLineColor="1;1;0" LinesTextLine="lines" BetTextLine="bet" TotalBetTextLine="total" WinTextLine="win" )"
           R"(FreeSpinsWinCountTextLine="fc" FreeSpinsWinPayoutTextLine="fp" FreeSpinsAutoPlayDelay="0.5" )"
           R"(FreeSpinsResultsSprites="r" FreeSpinsLooseSprites="l" FreeSpinsWinSprites="w" FreeSpinsLooseTextLines="lt" )"
           R"(FreeSpinsWinTextLines="wt" Line1Pivot="l1" Line2Pivot="l2" ReelsAfterSprite="back" Reel1Pivot="r1" )"
           R"(Reel2Pivot="r2" Reel3Pivot="r3" Reel4Pivot="r4" Reel5Pivot="r5" ReelsClipZone="clip" BalanceTextLine="b">)"
           R"(<PadUI PlayButton.Enabled="p" PlayButton.Disabled="pd" AllLinesButton.Enabled="a" AllLinesButton.Disabled="ad" )"
           R"(BetMoreButton.Enabled="b" BetMoreButton.Disabled="bd" LinesMoreButton.Enabled="m" )"
           R"(LinesMoreButton.Disabled="md" PaymentTableButton.Enabled="t" PaymentTableButton.Disabled="td" )"
           R"(PlayButton.TextEnabled="pt" PlayButton.TextDisabled="ptd" AllLinesButton.TextEnabled="at" )"
           R"(AllLinesButton.TextDisabled="atd" PaymentTableButton.TextEnabled="tt" PaymentTableButton.TextDisabled="ttd" )"
           R"(BetLessButton.Enabled="bl" BetLessButton.Disabled="bld" LinesLessButton.Enabled="ll" )"
           R"(LinesLessButton.Disabled="lld" MaxBalanceSymbols="9"><SymbolsPayTableLines/><PaytablePages/></PadUI><Items>)";
    for (int i = 0; i < 11; ++i) out << "<Item Id=\"s" << i << "\" Sprite=\"s" << i << "\" BluredSprite=\"b" << i << "\"/>";
    out << R"(</Items><Lines AfterSprite="lb">)";
    for (int i = 0; i < 20; ++i) out << R"(<Line Material="m" Color="1;0;0"><Points/></Line>)";
    out << "</Lines></GameScript>";
    return out.str();
}

class SlotStandIn : public StandInWorld {
protected:
    SlotStandIn() {
        std::filesystem::copy(kStandInData, data.path(), std::filesystem::copy_options::recursive);
        std::ofstream(data.path() / "data/animations/screens.xml", std::ios::trunc)
            << R"(<?xml version="1.0" encoding="utf-8"?><Screens>)"
               R"(<AnimationScreen Name="main_menu" ResourceGroups="lobby"><GameScript Name="ui_windows" Source="t/ui"/></AnimationScreen>)"
               R"(<AnimationScreen Name="loader" ResourceGroups="loading"/>)"
               R"(<AnimationScreen Name="lobby" ResourceGroups="lobby"><GameScript Name="ui_windows" Source="t/ui"/></AnimationScreen>)"
               R"(<AnimationScreen Name="slot_1" ResourceGroups="lobby"><GameScript Name="ui_windows" Source="t/ui"/>)"
            << SlotDescription() << "</AnimationScreen></Screens>";
        StartClient([this] {
            app->resolver().RegisterNative("t/ui", [this](const platform::NodePtr&, const script::Value&) {
                return std::make_shared<RecordingScript>(ui_calls);
            });
            slots = std::make_unique<SlotMachineModule>(*app, *module);
        });
    }
    ~SlotStandIn() override {
        slots.reset();
        StopClient();
    }

    void LogInAndEnterSlot() {
        GuestLogIn();
        Lua(R"(VornConnectionSendStoredMessage("slot.init", 1, {event = "slot.init", slotId = 1}, function() end))");
        Until([&] { return AllAnswered() && connection().GetStoredResponse("slot.init"); }, "the slot entry answered");
        Lua(R"(SetCurrentScreen("slot_1"))");
        Until([&] { return ScreenName() == "slot_1" && slots->current(); }, "the slot template");
    }

    std::vector<std::string> ui_calls;
    std::unique_ptr<SlotMachineModule> slots;
};

TEST_F(SlotStandIn, AForcedSpinLandsOnTheAnswersStopsAndEndsOnTheServersMoney) {
    LogInAndEnterSlot();
    ASSERT_TRUE(slots->current());
    SlotTemplate& slot = *slots->current();
    ASSERT_EQ(slot.init().symbols.size(), 5u);
    EXPECT_EQ(slot.stops(), slot.init().reels) << "the last spin is shown";
    const long long before = slot.balance();
    EXPECT_EQ(before, module->session().GetUserMoney());

    server->ForceNextStops({0, 1, 2, 3, 4});
    server->ClearReceived();
    ASSERT_TRUE(slot.Play());
    EXPECT_LT(slot.balance(), before) << "the stake is taken at the start";
    Until([&] { return !slot.spin_started(); }, "the spin's end");
    EXPECT_EQ(Received("slot.spin"), 1u);
    EXPECT_EQ(slot.stops(), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(slot.balance(), module->session().GetUserMoney());
    for (const WinLine& win : slot.wins().win_lines)
        for (int cell : win.symbols) EXPECT_LT(cell, SLOT_CELLS_COUNT);
}

}  // namespace
}  // namespace vellory::testing
