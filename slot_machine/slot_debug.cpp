// slot_machine/slot_debug.cpp: the slot's test methods, declared only off the live servers: they
// ask the server for free spins and show, without playing, what a spin or a server event brings.
#include <array>
#include <random>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/log.h"
#include "script/callback.h"
#include "slot_machine/slot_template.h"

namespace vellory {
namespace {

// Paylines 1..99 as rows of reels 1..5: T top, M middle, B bottom.
constexpr const char* kLinesSymbols =
    "MMMMM TTTTT BBBBB TMBMT BMTMB MTTTM MBBBM TTMBB BBMTT MBMTM MTMBM TMMMT BMMMB TMTMT BMBMB MMTMM MMBMM TTBTT "
    "BBTBB TBBBT BTTTB MBTBM MTBTM TBTBT BTBTB BTMBT TBMTB TBMBT BTMTB BMTTM TMBBM TTBBB BBTTT MTBMB MBTMT TMTMB "
    "BMBMT MBBTT TTMMB BBMMT BTTTT TBBBB BBBBT TTTTB MTMTM MBMBM TMBBB BMTTT TMMMM BMMMM TTTTM TTTMM TTTMB TTMTT "
    "TTMMT TTMMM TTMBM TMTTT TMTMM BTMTM TBMBM TMTBT BMBTB TMMMB BMMMT TMMBB MTTTT MTTMM MTTMB TMMTM MTMMB MTMBB "
    "MMTTT MMTTM MMTMB TTBMT MMMTT MMBBB BBBBM MMMMB TMTBM MBBBB MBMTT BBMTM BBMMM BMBMM TTTBT BBBTB BTBBB TBTTT "
    "BBTMB MTMMM MBMMM MMBMT BMBBB TBMMM BTMMM MMMBT MMMTB";

}  // namespace

// Each payline takes six characters of the text, five row letters and a space, and becomes five
// cell numbers, one per reel. Cells count from the top left in rows of five, so "MTTTM" gives 5,
// 1, 2, 3, 9.
std::vector<std::array<int, 5>> DebugLinesSymbols() {
    std::vector<std::array<int, 5>> lines;
    const std::string text = kLinesSymbols;
    // The last group has no space after it, so the bound asks for five characters and not six: in
    // an 11-character text the group at 6 is still read.
    for (std::size_t at = 0; at + 5 <= text.size(); at += 6) {
        std::array<int, 5> cells{};
        for (int reel = 0; reel < 5; ++reel) {
            const char row = text[at + static_cast<std::size_t>(reel)];
            // T is row 0, M row 1 and every other letter row 2, so a mistyped letter in the table
            // would silently read as the bottom row.
            cells[static_cast<std::size_t>(reel)] = (row == 'T' ? 0 : row == 'M' ? 1 : 2) * 5 + reel;
        }
        lines.push_back(cells);
    }
    return lines;
}

// Registers each test under its script name. The stored functions hold `this`, so they may run
// only while the template lives; the `ops` reference is used during this call alone.
void SlotTemplate::DeclareDebugOperations(Operations& ops) {
    using script::Value;
    auto action = [&ops](const char* name, std::function<void()> run) { ops.AddAction(name, std::move(run)); };
    action("DebugRequestFreeSpins", [this] {
        // The sender may be empty, and then the test does nothing. The reset below uses the same
        // sender with a count of 0.
        if (env_.send_debug_free_spins) env_.send_debug_free_spins(5);
    });
    action("DebugResetFreeSpins", [this] {
        if (env_.send_debug_free_spins) env_.send_debug_free_spins(0);
    });
    action("DebugShowFiveInRow", [this] {
        // The window call carries only the count of 5, so the payout is written into `wins_`
        // first, replacing the value the last spin left there.
        wins_.five_in_row_payout = 10000;
        ShowFiveInRowWindow(5);
    });
    action("DebugShowBonusFinish", [this] {
        if (env_.set_bonus_game_money) env_.set_bonus_game_money(100000);
        ShowBonusEndedWindow();
    });
    // Shared body of the win and loose tests. It builds a "slot.fsgain" event and puts it through
    // OnFreeSpinsGain before showing the results, so a test run changes the same state as a real
    // event does.
    auto results = [this](bool win) {
        // The controls are disabled on phones only, and `scene_` is tested first because it may be
        // null.
        if (scene_ && scene_->phone_ui()) SetUiState(false);
        // Static, so both tests draw from one generator that is seeded once, on the first run.
        static std::mt19937 random{std::random_device{}()};
        // A win pays a whole number of millions: a draw of 37 gives 37000000. A loss pays 0 but
        // still reports 1 to 20 spins below.
        const long long payout = win ? std::uniform_int_distribution<long long>(1, 100)(random) * 1000000 : 0;
        const long long count = std::uniform_int_distribution<long long>(1, 20)(random);
        nlohmann::ordered_json gain{{"event", "slot.fsgain"}, {"slotId", env_.slot_id}, {"count", count}, {"payout", payout}};
        OnFreeSpinsGain(platform::ParseJson(gain.dump(), "debug"));
        ShowFreeSpinsResults();
    };
    action("DebugShowFreeSpinsWin", [results] { results(true); });
    action("DebugShowFreeSpinsLoose", [results] { results(false); });
    // Makes a spin answer in which every payline wins, then sends it through ReadSpinWins, the bar
    // building, the animation and the win table.
    action("DebugShowAllLines", [this] {
        // Through the wire's own form: JSON text read back into a node tree, as an answer comes.
        nlohmann::ordered_json answer{{"event", "slot.spin"}, {"totalPayout", 0}, {"bonus", false}, {"freeSpins", 0}};
        nlohmann::ordered_json wins = nlohmann::ordered_json::array();
        const std::vector<std::array<int, 5>> lines = DebugLinesSymbols();
        // The table may hold more lines than the slot has, so the smaller count is used: a slot
        // with 20 paylines gets 20 wins, and a slot with more than the table gets only the
        // table's.
        const std::size_t count = std::min<std::size_t>(lines.size(), shape_.lines_count);
        // Answers number lines from 1 while the table counts from 0, hence k + 1. The symbols are
        // the cell numbers of DebugLinesSymbols.
        for (std::size_t k = 0; k < count; ++k)
            wins.push_back({{"type", 1}, {"line", k + 1}, {"payout", 100}, {"symbols", lines[k]}});
        answer["wins"] = wins;
        const platform::NodePtr node = platform::ParseJson(answer.dump(), "DebugShowAllLines");
        // A throw leaves `wins_` as it was, because the assignment happens only after the whole
        // answer has been read. The test then ends without touching the screen.
        try {
            wins_ = ReadSpinWins(*node, shape_.lines_count, shape_.items_count, true);
        } catch (const Error& e) {
            Log("DebugShowAllLines: ", e.what());
            return;
        }
        // The bars are made before the animation is started, since BuildWinLines drops the bars of
        // the previous win and fills the list anew.
        if (scene_ && env_.engine) scene_->BuildWinLines(wins_, StopPositions(), *env_.engine);
        if (controls_.AnimateAllWinLines) controls_.AnimateAllWinLines();
        ShowWinTable(true);
    });
    action("DebugShowNewLevel", [this] { ShowLevelUpWindow(); });
    // Reports five groups of five achievements, each group's members first and then the group
    // itself. `current` is read in blocks of five, so group 5 starts at index 20 with 387.
    action("DebugShowAllAchievements", [this] {
        const double current[25] = {1,  1,  500, 5, 20, 16, 10, 300, 300, 50, 10, 10, 10, 1, 1, 200, 50000000,
                                    100000000, 50000000, 300000000, 387, 750, 10, 100, 1};
        const double prizes[5] = {5000000, 10000000, 50000000, 100000000, 2000};
        for (int group = 1; group <= 5; ++group) {
            // Groups 1 to 4 use ids 0 to 19 without a gap; group 5 starts at 22, so ids 20 and 21
            // are not sent.
            const int first = group == 5 ? 22 : (group - 1) * 5;
            // Group 5 alone has prize type 1, and the type is the same for its members and for the
            // group.
            const double type = group == 5 ? 1 : 0;
            for (int i = 0; i < 5; ++i) {
                Value a = Value::NewTable();
                a.Set(Value("id"), Value(static_cast<double>(first + i)));
                a.Set(Value("group_id"), Value(static_cast<double>(group)));
                a.Set(Value("current"), Value(current[(group - 1) * 5 + i]));
                a.Set(Value("prize_type"), Value(type));
                OnAchievementComplete(a);
            }
            Value g = Value::NewTable();
            g.Set(Value("id"), Value(static_cast<double>(group)));
            g.Set(Value("prize"), Value(prizes[group - 1]));
            g.Set(Value("prize_type"), Value(type));
            OnAchievementGroupComplete(g);
        }
    });
    action("DebugShowPrizes", [this] {
        // Steps through the samples 1 to kDebugPrizeSamples, one per call. At the last one the
        // remainder is 0, so the next call starts again at 1.
        debug_window_ = debug_window_ % kDebugPrizeSamples + 1;
        ShowDebugPrize(debug_window_);
    });
    action("DebugShowTopNotifications", [this] {
        // Pairs of place and top type, sent one after another without waiting; the stage is 2 in
        // each.
        const int samples[5][2] = {{90, 0}, {9, 1}, {3, 2}, {2, 0}, {1, 1}};
        for (const auto& s : samples) {
            Value info = Value::NewTable();
            info.Set(Value("place"), Value(static_cast<double>(s[0])));
            info.Set(Value("top_type"), Value(static_cast<double>(s[1])));
            info.Set(Value("top_stage"), Value(2.0));
            OnTopNotification(info);
        }
    });
}

// Shows one numbered sample. Achievement samples go through the template's own handlers, the
// others straight to the window script. A number without a case does nothing.
void SlotTemplate::ShowDebugPrize(int sample) {
    using script::Value;
    // Builds a fresh table on each call, so no sample shares a record with another.
    auto record = [](std::initializer_list<std::pair<const char*, Value>> fields) {
        Value r = Value::NewTable();
        for (const auto& [name, value] : fields) r.Set(Value(name), value);
        return r;
    };
    // Does nothing when no window script is connected. It returns void, which lets a case end with
    // `return show(...)` and need no break.
    auto show = [this](const char* op, script::Values args = {}) {
        if (env_.call_ui_windows) env_.call_ui_windows(op, args);
    };
    switch (sample) {
    case 1: return show("ShowWelcomeWindow", {Value(10000.0), Value(10.0)});
    case 2:
        OnAchievementComplete(record({{"id", Value(0.0)}, {"group_id", Value(1.0)}, {"current", Value(1.0)},
                                      {"prize_type", Value(0.0)}}));
        return;
    // The first member of group 5, with the same id and value as in DebugShowAllAchievements; case
    // 2 is likewise the first of group 1.
    case 3:
        OnAchievementComplete(record({{"id", Value(22.0)}, {"group_id", Value(5.0)}, {"current", Value(387.0)},
                                      {"prize_type", Value(1.0)}}));
        return;
    case 4:
        OnAchievementGroupComplete(record({{"id", Value(1.0)}, {"prize", Value(5000000.0)}, {"prize_type", Value(0.0)}}));
        return;
    case 5:
        OnAchievementGroupComplete(record({{"id", Value(5.0)}, {"prize", Value(2000.0)}, {"prize_type", Value(1.0)}}));
        return;
    case 6: return show("ShowHelloCombinedWindow", {Value(10.0), Value(20000.0), Value(30.0)});
    case 7: return show("ShowInfoWindowDataTransferWindow");
    case 8: return show("ShowNoMoneyWindow");
    case 9: return show("ShowNotEnoughMoneyWindow");
    case 10: return show("ShowWinnerOfBestPlayerWindow", {Value(1.0), Value(1.0), Value(1.0), Value(1000.0)});
    case 11: return show("ShowWinnerOfBestPlayerWindow", {Value(2.0), Value(2.0), Value(2.0), Value(1000.0)});
    case 12: return show("ShowWinnerOfBestPlayerWindow", {Value(3.0), Value(0.0), Value(1.0), Value(1000.0)});
    case 13: return show("ShowBattleLoseWindow", {Value(true)});
    case 14: return show("ShowBattleDrawWindow", {Value(10000.0), Value(true)});
    case 15: return show("ShowBattleWinWindow", {Value(10000.0), Value(10.0), Value(false), Value(true)});
    case 16:
        // No photo address: a sample must not fetch anything; the window shows its placeholder.
        return show("ShowBattleInviteWindow",
                    {Value(1.0),
                     record({{"user_id", Value(1.0)}, {"first_name", Value("First")}, {"last_name", Value("Last")},
                             {"rating", Value(1000.0)}, {"wins", Value(500.0)}, {"loses", Value(300.0)},
                             {"level", Value(400.0)}, {"photo", Value("")}}),
                     Value(true)});
    // The window takes a callback argument, so the sample passes one that does nothing and returns
    // an empty value.
    case 17:
        return show("ShowNotHaveCoinsEnoughForBattleWindow",
                    {Value(script::Callback::Make([](const script::Values&) { return Value(); }))});
    case 18: return show("ShowNoDiamondWindow");
    case 19: return show("ShowNewGameWindow", {Value(4.0)});
    case 20: return show("ShowBonusByLevelWindow", {Value(100.0), Value(150.0)});
    default: return;
    }
}

}  // namespace vellory
