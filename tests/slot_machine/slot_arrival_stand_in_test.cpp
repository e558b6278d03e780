// The sample slot's arrival against the stand-in over loopback: what the entry brings up on the
// next update, the mega-lines display of a 99-line spin, and the cells a free-spins choice dims.
#include <nlohmann/json.hpp>

#include "core/settings/player_config.h"
#include "core/shell/screen_switch.h"
#include "online/session_data.h"
#include "tests/slot_machine/slot_stand_in_world.h"
#include "tests/support/zip_folder.h"

namespace vellory::testing {
namespace {

class SlotArrival : public SlotStandIn {
protected:
    explicit SlotArrival(const std::function<void(devserver::DevServerOptions&)>& adjust = {})
        : SlotStandIn(std::nullopt, adjust) {
        record_ui_states = false;
    }
    // `before_slot` runs once the player is logged in, before the slot screen is built.
    SlotTemplate& Enter(const std::function<void()>& before_slot = {}) {
        GuestLogIn();
        if (before_slot) before_slot();
        Lua(R"(VornConnectionSendStoredMessage("slot.init", 1, {event = "slot.init", slotId = 1}, function() end))");
        // The screen is switched only once the answer to slot.init is stored, so the slot is built
        // with its entry data at hand.
        Until([&] { return AllAnswered() && connection().GetStoredResponse("slot.init"); }, "the slot entry answered");
        app->pack_mount().SetSlotScreen("gold_rush", true);
        Until([&] { return ScreenName() == "gold_rush" && slots->current(); }, "the slot template");
        SlotTemplate* slot = slots->current();
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot
        // compile in a function that returns a reference.
        EXPECT_TRUE(slot && slot->scene());
        Turn();   // the deferred follow-ups
        return *slot;
    }
    // A line that does not exist counts as inactive, so a false result alone does not prove that
    // the name is right.
    bool LineActive(const std::string& line) {
        TextLine* record = app->shell().game().current_screen->text_lines.Find(line);
        return record && record->is_active;
    }
    // The sharp symbol sprite that a cell (0..14) shows under the reels' stops.
    static platform::Sprite& CellSprite(const SlotTemplate& slot, int cell) {
        // Cells run row by row over five reels: the remainder by 5 is the reel and the quotient is
        // the row, so cell 12 is reel 2, row 2.
        const auto& items = slot.engine()->reels()[static_cast<std::size_t>(cell % 5)]->items;
        // The row is added to the reel's stop and wrapped round the strip: with the stop on the
        // last item, row 1 shows item 0. Stops must not be negative, as the sum becomes unsigned
        // before the modulo.
        const std::size_t at = static_cast<std::size_t>(slot.stops()[static_cast<std::size_t>(cell % 5)] + cell / 5);
        return *items[at % items.size()].sprite;
    }
    // The red of each cell's sprite.
    std::vector<double> CellGreys(const SlotTemplate& slot) {
        // One channel is enough to tell a dimmed cell (0.5) from a plain one (1).
        std::vector<double> greys;
        for (int cell = 0; cell < SLOT_CELLS_COUNT; ++cell) greys.push_back(CellSprite(slot, cell).GetColor().r);
        return greys;
    }
    // A spin whose answer (in place of the server's) offers free spins to choose on the scatters of
    // cells 0, 6 and 12; back once the win-line cycle has come to the choice.
    void SpinIntoAChoice(SlotTemplate& slot) {
        // The spin must be under way before an answer is handed in, so callers wait for live
        // controls first. A failed ASSERT here leaves only this helper, not the calling test.
        ASSERT_TRUE(slot.Play());
        ASSERT_TRUE(slot.OnSlotSpinResponse(platform::ParseJson(
            R"({"event":"slot.spin","betId":1,"reels":[0,0,0,0,0],"bonus":false,"freeSpins":0,"totalPayout":0,)"
            R"("wins":[{"type":3,"line":0,"payout":0,"symbols":[0,6,12]}]})",
            "test")));
        // Dimmed symbols are the sign that the choice has been reached, so the slot must have none
        // when the helper starts, or the wait would end at once.
        Until([&] { return !slot.dimmed_symbols().empty(); }, "the choice", 1000);
    }
    // One active marker on either side of one line is enough for true, so false means that all of
    // them are hidden. Lines may lack some markers, hence the null check.
    bool MarkersShown(const SlotTemplate& slot) {
        for (const Payline& line : slot.scene()->lines())
            for (Sprite* marker : {line.left_enabled, line.right_enabled, line.left_disabled, line.right_disabled})
                if (marker && marker->is_active) return true;
        return false;
    }
};

TEST_F(SlotArrival, AFirstVisitWithoutBonusSpinsOpensNothingAndTheEntryDropsTheBonusTutorialFlag) {
    // The flag is planted between login and slot entry, so its absence afterwards shows that the
    // entry removed it.
    SlotTemplate& slot = Enter([&] { app->config().SetProfileProperty("DontShowBonusTutorial", "1"); });
    ASSERT_TRUE(slot.init().is_first);
    EXPECT_FALSE(slot.active_paytable_page());
    EXPECT_FALSE(app->config().GetProfileProperty("DontShowBonusTutorial"));
}

class BonusSpinsSlotArrival : public SlotArrival {
protected:
    // The bit is OR-ed in, so the first slot keeps whatever other features it already has.
    BonusSpinsSlotArrival()
        : SlotArrival([](devserver::DevServerOptions& options) { options.slots[0].feature |= online::SLOT_FEATURE_BONUS_SPINS; }) {}
};

TEST_F(BonusSpinsSlotArrival, AFirstVisitOpensThePaytableAtItsLastPageOneUpdateLater) {
    SlotTemplate& slot = Enter();
    ASSERT_TRUE(slot.init().is_first);
    EXPECT_EQ(slot.active_paytable_page(), 3);
    EXPECT_TRUE(Active("gr_paytable_page3"));
    EXPECT_FALSE(Active("gr_paytable_page"));
    // With the paytable open, the same button closes it and brings the play button back.
    Press("gr_paytable");
    EXPECT_FALSE(slot.active_paytable_page());
    EXPECT_TRUE(Active("play_button"));
}

TEST_F(SlotArrival, AMegaLinesSpinReplacesTheLinesCountUntilItEnds) {
    SlotTemplate& slot = Enter();
    Until([&] { return Active("play_button"); }, "live controls");
    // Markers have to be visible beforehand, or finding them hidden during the spin would prove
    // nothing.
    ASSERT_TRUE(MarkersShown(slot));
    slot.SetNextSpinParams(SpinParams{.mega_lines = true});
    // Emptying the record here makes the later count of slot.spin cover this spin alone.
    server->ClearReceived();
    ASSERT_TRUE(slot.Play());
    // These checks follow Play without a wait: the display changes as the spin starts, not when
    // its answer comes.
    EXPECT_TRUE(slot.mega_spins_activated());
    EXPECT_TRUE(Active("gr_mega_lines"));
    EXPECT_FALSE(LineActive("gr_lines_text"));
    EXPECT_FALSE(MarkersShown(slot));
    Until([&] { return !slot.spin_started(); }, "the spin's end");
    // Stops the test before back() could be called on an empty record.
    ASSERT_EQ(Received("slot.spin"), 1u);
    EXPECT_EQ(nlohmann::json::parse(server->received().back().json)["lines"], 99);
    EXPECT_FALSE(slot.mega_spins_activated());
    EXPECT_FALSE(Active("gr_mega_lines"));
    EXPECT_TRUE(LineActive("gr_lines_text"));
    EXPECT_TRUE(MarkersShown(slot));
    // The 99 lines held for that one spin; the count is back at the slot's own number.
    EXPECT_EQ(slot.active_lines(), static_cast<int>(slot.shape().lines_count));
}

TEST_F(SlotArrival, AnEntryOnNinetyNineLinesWithFreeSpinsLeftShowsTheMegaLines) {
    SlotTemplate& slot = Enter();
    Until([&] { return Active("play_button"); }, "live controls");
    slot.SetNextSpinParams(SpinParams{.mega_lines = true});
    server->ForceNextStops({11, 27, 11, 0, 0});   // scatters on reels 1 to 3: free spins
    ASSERT_TRUE(slot.Play());
    Until([&] { return !slot.spin_started(); }, "the spin's end");
    // The rest of the test needs a series still open, since that is what the entry answer carries
    // the 99 lines for.
    ASSERT_GT(slot.wins().free_spins, 0);
    // Back through the lobby: the entry answer keeps the 99 lines of the series.
    app->screen_switch().SetCurrentScreen("lobby", false, {}, false);
    Until([&] { return ScreenName() == "lobby"; }, "the lobby");
    Lua(R"(VornConnectionSendStoredMessage("slot.init", 1, {event = "slot.init", slotId = 1}, function() end))");
    Until([&] { return AllAnswered() && connection().GetStoredResponse("slot.init"); }, "the slot entry answered");
    app->pack_mount().SetSlotScreen("gold_rush", true);
    // Comparing addresses keeps the wait from ending on the template of the first visit.
    Until([&] { return ScreenName() == "gold_rush" && slots->current() && slots->current() != &slot; }, "the slot again");
    SlotTemplate& again = *slots->current();
    // The line count is right as soon as the template exists, while the mega-lines display is
    // checked only after one more update.
    EXPECT_EQ(again.active_lines(), 99);
    Turn();
    EXPECT_TRUE(Active("gr_mega_lines"));
    EXPECT_FALSE(LineActive("gr_lines_text"));
}

TEST_F(SlotArrival, AFreeSpinsChoiceDimsEveryOtherCellUntilTheNextSpin) {
    SlotTemplate& slot = Enter();
    Until([&] { return Active("play_button"); }, "live controls");
    SpinIntoAChoice(slot);
    const std::vector<double> greys = CellGreys(slot);
    for (int cell = 0; cell < SLOT_CELLS_COUNT; ++cell)
        EXPECT_EQ(greys[static_cast<std::size_t>(cell)], cell == 0 || cell == 6 || cell == 12 ? 1 : 0.5) << "cell " << cell;
    // Fifteen cells less the three offered ones.
    EXPECT_EQ(slot.dimmed_symbols().size(), 12u);
    // Dimming is gone straight after Play, before any answer to the new spin is waited for.
    ASSERT_TRUE(slot.Play());
    EXPECT_TRUE(slot.dimmed_symbols().empty());
    EXPECT_EQ(CellGreys(slot), std::vector<double>(SLOT_CELLS_COUNT, 1.0)) << "undimmed as the next spin starts";
}

TEST_F(SlotArrival, TheDebugBonusFinishSetsTheMoneyAndShowsTheBonusEndedWindow) {
    Enter([&] { connection().SetVornPort("Dev"); });   // the debug methods exist off "Live" only
    Lua("game.scripts.level.DebugShowBonusFinish()");
    EXPECT_EQ(app->app_data().Get(BONUS_GAME_MONEY), Value(100000.0));
    EXPECT_TRUE(Active("info_window_share_bonus_overlay1"));
    EXPECT_EQ(FindSprite("info_window_share_bonus_icon")->node->Material(), "gr_bonus");
    EXPECT_EQ(Lua("return game.scripts.level.GetBonusSpinSymbolSprite()"), Value()) << "the sample slot has none";
}

// The list is parked after login but before the slot screen exists, and the Turn that closes Enter
// is the update that takes it. An emptied key is the sign that it was taken.
TEST_F(SlotArrival, AchievementNoticesParkedWhileNoScreenTookThemShowOnTheSlot) {
    // Entered without its deferred run: the notices wait for the next update.
    Enter([&] {
        Lua(R"(ApplicationDataSet(PENDING_ACHIEVEMENTS_COMPLETE_EVENTS,
                 {{event = "achievement.complete", data = {id = 1, group_id = 1, current = 1, prize_type = 0}}}))");
    });
    EXPECT_TRUE(app->app_data().Get(PENDING_ACHIEVEMENTS_COMPLETE_EVENTS).IsNone());
}

}  // namespace
}  // namespace vellory

namespace vellory::testing {
namespace {

// A pack's own reels, on the slot screen's sprites: one reel of four symbols.
TEST_F(SlotArrival, APacksOwnSpinEngineSpinsAndLandsThroughHandlersLookedUpAtEachCall) {
    Enter();
    app->engine().SetGlobal(
        "reels_desc", Value(platform::ParseXml(R"(<GameScript StopSound="gr_reel_stop" BlurShowTime="0.1" SpinStartDelay="0")"
                                               R"( SpinSpeed="10" SpinStopDelay="100" SpinDelay="200")"
                                               R"( SpinStartAnim="instantly" SpinStopAnim="instantly"/>)",
                                               "test")));
    // The hooks table is still empty when the engine is created and set up; its handlers are added
    // afterwards, so they are heard only if the engine looks them up at each call.
    // OnReelStopInitiated raises on purpose: the reel must land all the same, with the error going
    // to the log.
    EXPECT_EQ(Lua(R"(
        heard = {}
        hooks = {}
        pack_engine = CreateSpinEngine(function() heard[#heard + 1] = 'landed' end, hooks)
        local count = 0
        for _ in pairs(pack_engine) do count = count + 1 end
        local items = {}
        for _, name in ipairs({'gr_fs_win', 'gr_fs_loose', 'gr_fs_results', 'gr_wt_header'}) do
          local s = GetSpriteNode(name)
          items[#items + 1] = {sprite = s, blured_sprite = GetSpriteNode(name == 'gr_wt_header' and 'gr_wt_footer' or 'gr_wt_line')}
        end
        pack_engine.Setup({{node = GetSpriteNode('gr_mega_lines'), length = 4, items = items}}, 1, reels_desc, 3)
        hooks.OnReelSpinStopped = function(reel) heard[#heard + 1] = 'reel ' .. reel end
        hooks.OnReelStopInitiated = function() error('a raising hook') end
        return count, pack_engine.ReelsCount(), pack_engine.StartSpin(nil, false)
    )"),
              Value(13.0));
    EXPECT_EQ(Lua("return pack_engine.ReelsCount()"), Value(1.0));
    Lua("pack_engine.StopSpin({3})");
    // The pack drives its engine by hand, so nothing moves without Update. The loop ends at the
    // second entry heard, or after 200 rounds of 0.02, which is 4 in all.
    for (int frame = 0; frame < 200 && Lua("return #heard") != Value(2.0); ++frame) {
        Lua("pack_engine.Update()");
        Wait(0.02);
    }
    // The order matters: the reel's own stop is reported before the end of the whole spin.
    EXPECT_EQ(Lua("return heard[1]"), Value("reel 1"));
    EXPECT_EQ(Lua("return heard[2]"), Value("landed"));
    EXPECT_EQ(Lua("return #heard"), Value(2.0)) << "one landing, one end";
    log.Expect("a raising hook");

    // An engine outlives nothing of its screen: once the screen is gone, so is the engine.
    app->screen_switch().SetCurrentScreen("lobby", false, {}, false);
    Until([&] { return ScreenName() == "lobby"; }, "the lobby");
    // The Lua global still holds the engine's table after the screen has gone, so each call must
    // raise an ordinary error, which pcall catches and returns as e.
    for (const char* op : {"Update", "StartSpin", "ReelsCount"})
        EXPECT_NE(Lua(std::string("local ok, e = pcall(pack_engine.") + op + ") return tostring(e)").AsText().find("spin engine is gone"),
                  std::string::npos)
            << op;
}

}  // namespace
}  // namespace vellory

namespace vellory::testing {
namespace {

// The sample slot zipped anew from the staged pack, with its scatter marked as the bonus-spin
// symbol and a free-spins choice of its own that marks each offered symbol.
class MarkedSampleSlot : public SlotArrival {
protected:
    // The base fixture is complete when this body runs, so its home folder exists. Both edits must
    // precede ZipFolder, and the zip must be in place before Enter mounts the slot.
    MarkedSampleSlot() {
        std::filesystem::copy(std::filesystem::path(VELLORY_PACKS_DIR) / "staged/gold_rush", pack.path(),
                              std::filesystem::copy_options::recursive);
        const std::string scatter = R"(<Item Id="scatter")";
        // The offset is the anchor's full length, so the new attribute lands right behind the Id.
        Insert("data/animations/gold_rush.xml", scatter, scatter.size(), R"( BonusSpin="true")");
        // With offset 0 the hook is defined ahead of the call that receives the hooks table. Its
        // alpha of 0.75 and its printed lines are the traces that the choice test looks for.
        Insert("data/scripts/gold_rush/level.lua", "  local level = CreateLevelTemplateSlots(element, hooks)", 0,
               "  function hooks.ShowChooseFreeSpins(symbols, z)\n"
               "    for _, s in ipairs(symbols) do s.node.alpha = 0.75 print('Choice offers cell ' .. s.index) end\n"
               "  end\n");
        ZipFolder(pack.path(), home.path() / "appdata/slots/gold_rush/slot.zip");
    }
    // Puts `text` into the pack's file, `offset` characters into the first `anchor`.
    void Insert(const std::string& file, const std::string& anchor, std::size_t offset, const std::string& text) {
        const std::filesystem::path path = pack.path() / file;
        std::ifstream in(path);
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Closed before the same path is opened again for writing.
        in.close();
        const std::size_t at = content.find(anchor);
        // A missing anchor fails the test and leaves the file untouched, instead of inserting at a
        // meaningless position.
        ASSERT_NE(at, std::string::npos) << anchor;
        content.insert(at + offset, text);
        std::ofstream(path, std::ios::trunc) << content;
    }
    TempDir pack;
};

TEST_F(MarkedSampleSlot, TheBonusSpinSpriteIsTheFirstVisibleCellShowingThatSymbol) {
    SlotTemplate& slot = Enter();
    Until([&] { return Active("play_button"); }, "live controls");
    server->ForceNextStops({11, 27, 11, 0, 0});   // scatters on reels 1 to 3
    ASSERT_TRUE(slot.Play());
    Until([&] { return !slot.spin_started(); }, "the spin's end");
    std::vector<int> positions;
    // CellSymbol is given positions counted from 1 while stops count from 0, so stop 11 becomes
    // 12.
    for (int stop : slot.stops()) positions.push_back(stop + 1);
    int first = -1;
    // Cells are tried from the top row down, left to right, and the search ends at the first
    // match. A cell without a symbol is passed over.
    for (int cell = 0; cell < SLOT_CELLS_COUNT && first < 0; ++cell)
        if (const SymbolDesc* symbol = slot.scene()->CellSymbol(cell, positions); symbol && symbol->bonus_spin) first = cell;
    ASSERT_GE(first, 0);
    // Marked through the pack's handle, read back on the cell's own sprite.
    Lua("game.scripts.level.GetBonusSpinSymbolSprite().alpha = 0.25");
    // CellSprite finds the sprite from the stops on its own, so a match shows that the pack was
    // handed the sprite really on screen in that cell.
    EXPECT_EQ(CellSprite(slot, first).Alpha(), 0.25);
}


TEST_F(MarkedSampleSlot, TheFreeSpinsChoiceHandsThePackEachScatterCellAndItsSprite) {
    SlotTemplate& slot = Enter();
    Until([&] { return Active("play_button"); }, "live controls");
    SpinIntoAChoice(slot);
    // The alpha of 0.75 comes only from the pack's hook, so the other cells staying at 1 shows
    // that it was offered just these three.
    for (int cell = 0; cell < SLOT_CELLS_COUNT; ++cell)
        EXPECT_EQ(CellSprite(slot, cell).Alpha(), cell == 0 || cell == 6 || cell == 12 ? 0.75 : 1) << "cell " << cell;
    // The index given to the pack is the cell number counted from 0, and it may stand anywhere in
    // a log line.
    for (const char* line : {"Choice offers cell 0", "Choice offers cell 6", "Choice offers cell 12"})
        EXPECT_TRUE(std::any_of(log.Lines().begin(), log.Lines().end(),
                                [&](const std::string& l) { return l.find(line) != std::string::npos; }))
            << line;
}

}  // namespace
}  // namespace vellory
