// The sample slot pack against the stand-in game server over loopback, on the manual clock: the
// pack mounted as a downloaded slot, the screen built from its description and the stored entry
// answer, and a forced spin from the request to the counted win, asserted on the headless scene.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/application_data.h"
#include "core/money.h"
#include "core/sound.h"
#include "core/text_lines.h"
#include "online/session_data.h"
#include "slot_machine/module.h"
#include "tests/online/connection_world.h"
#include "tests/online/stand_in_world.h"

namespace vellory::testing {
namespace {

using script::Value;

constexpr double kRowY[] = {160, 0, -160};       // the pack's rows, top first
constexpr double kReelX[] = {-320, -160, 0, 160, 320};
constexpr double kFrameHalf = 160.0 / 2 * 0.9;   // half a row times slot_line_square_size

class SlotStandIn : public StandInWorld {
protected:
    SlotStandIn() {
        std::filesystem::copy(kStandInData, data.path(), std::filesystem::copy_options::recursive);
        std::ofstream(data.path() / "data/animations/screens.xml", std::ios::trunc)
            << R"(<?xml version="1.0" encoding="utf-8"?><Screens>)"
               R"(<AnimationScreen Name="main_menu" ResourceGroups="lobby"><GameScript Name="ui_windows" Source="t/ui"/></AnimationScreen>)"
               R"(<AnimationScreen Name="loader" ResourceGroups="loading"/>)"
               R"(<AnimationScreen Name="lobby" ResourceGroups="lobby"><GameScript Name="ui_windows" Source="t/ui"/></AnimationScreen>)"
               R"(</Screens>)";
        std::filesystem::create_directories(home.path() / "appdata/slots/gold_rush");
        std::filesystem::copy_file(std::string(VELLORY_PACKS_DIR) + "/gold_rush.zip",
                                   home.path() / "appdata/slots/gold_rush/slot.zip");
        StartClient([this] {
            app->resolver().RegisterNative("t/ui", [this](const platform::NodePtr&, const script::Value&) {
                return std::make_shared<RecordingScript>(ui_calls);
            });
            slots = std::make_unique<SlotMachineModule>(*app, *module);
            slots->SetInstallControls([this](SlotTemplate& slot) {
                slot.controls().SetUiState = [this](bool enabled) { entry_ui_states.push_back(enabled); };
            });
            PackMountHooks& h = app->pack_mount().hooks();
            h.IsSlotResourceDownloaded = [](const std::string& path, bool) { return path == "gold_rush"; };
            h.GetSlotPath = [](const std::string& path, bool) { return "/system/appdata/slots/" + path + "/slot.zip"; };
            h.GetDownloadedSlotInfo = [](const std::string&, bool) {
                return std::optional<SlotInfo>(SlotInfo{1, "pad", "1024x768", "png"});
            };
        });
        app->app_data().Set(OS_TYPE, Value("Android"));
        Value desc = Value::NewTable();
        desc.Set(Value("path"), Value("gold_rush"));
        desc.Set(Value("id"), Value(1.0));
        app->app_data().Set(SLOTS_DESCS, Value::List({desc}));
    }
    ~SlotStandIn() override {
        slots.reset();
        StopClient();
    }

    void OnTurn() override {
        SlotTemplate* slot = slots ? slots->current() : nullptr;
        if (!slot || !slot->engine()) return;
        const auto& reels = slot->engine()->reels();
        for (std::size_t r = 0; r < reels.size(); ++r) {
            if (reels[r]->spinning) was_spinning[r] = true;
            if (!reels[r]->spinning && was_spinning[r]) {
                was_spinning[r] = false;
                landed.push_back(static_cast<int>(r) + 1);
            }
        }
    }

    void LogInAndEnterSlot() {
        GuestLogIn();
        Lua(R"(VornConnectionSendStoredMessage("slot.init", 1, {event = "slot.init", slotId = 1}, function() end))");
        Until([&] { return AllAnswered() && connection().GetStoredResponse("slot.init"); }, "the slot entry answered");
        app->pack_mount().SetSlotScreen("gold_rush", true);
        Until([&] { return ScreenName() == "gold_rush" && slots->current(); }, "the slot template");
    }

    std::string Text(const std::string& line) {
        TextLine* record = app->shell().game().current_screen->text_lines.Find(line);
        return record && record->node ? record->node->Text() : "<none>";
    }
    static std::string Money(long long value) {
        return FormatMoneyString(MoneyAmount(static_cast<std::int64_t>(value)), std::nullopt, value % 100 != 0);
    }
    // Each reel's top-row item is the answer's stop: (stop + row) of the strip in each row.
    void ExpectReelsShow(const SlotTemplate& slot, const std::vector<int>& stops) {
        const auto& reels = slot.engine()->reels();
        ASSERT_EQ(reels.size(), 5u);
        for (std::size_t r = 0; r < 5; ++r) {
            const auto& items = reels[r]->items;
            ASSERT_EQ(items.size(), slot.init().symbols[r].size() + 3);
            for (int row = 0; row < 3; ++row) {
                const StripItem& item = items[static_cast<std::size_t>(stops[r] + row)];
                const platform::Vec3 at = item.sprite->WorldPosition();
                EXPECT_NEAR(at.x, kReelX[r], 1e-6) << "reel " << r + 1;
                EXPECT_NEAR(at.y, kRowY[row], 1e-6) << "reel " << r + 1 << " row " << row;
                EXPECT_EQ(item.sprite->Alpha(), 1);
                EXPECT_EQ(item.blured_sprite->Alpha(), 0);
                const int symbol = slot.init().symbols[r][static_cast<std::size_t>(stops[r] + row) % slot.init().symbols[r].size()];
                EXPECT_EQ(item.sprite->Material(), "gr_" + slot.scene()->items()[static_cast<std::size_t>(symbol)].id);
            }
        }
    }

    std::vector<std::string> ui_calls;
    std::unique_ptr<SlotMachineModule> slots;
    bool was_spinning[5] = {};
    std::vector<int> landed;
    std::vector<bool> entry_ui_states;
};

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
    EXPECT_EQ(Text("gr_win_text"), "0");
    Wait(0.3);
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

    // The middle-row payline: a frame around each of its five cells, the payline only in the gaps.
    const std::vector<WinLine>& wins = slot->GetWinLines();
    ASSERT_FALSE(wins.empty());
    const auto middle = std::find_if(wins.begin(), wins.end(), [](const WinLine& w) { return w.line == 1; });
    ASSERT_NE(middle, wins.end());
    EXPECT_EQ(middle->symbols, (std::vector<int>{5, 6, 7, 8, 9}));
    const WinLineSprites& shown = slot->scene()->win_line_sprites()[static_cast<std::size_t>(middle - wins.begin())];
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

    // The win counts up on the "ui" timer and the balance ends on the server's money.
    const long long payout = slot->wins().total_payout;
    ASSERT_GT(payout, 0);
    EXPECT_NE(Text("gr_win_text"), Money(payout)) << "counting";
    Wait(1.2);
    EXPECT_EQ(Text("gr_win_text"), Money(payout));
    EXPECT_EQ(slot->balance(), module->session().GetUserMoney());
    EXPECT_EQ(Text("gr_top_balance"), Money(slot->balance()));
    EXPECT_EQ(Text("gr_balance"), Money(slot->balance()));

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

}  // namespace
}  // namespace vellory::testing
