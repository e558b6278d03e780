// tests/slot_machine/slot_stand_in_world.h: the sample slot pack against the stand-in game server
// over loopback, on the manual clock: the pack mounted as a downloaded slot, the real dialog
// script on the slot screen, and helpers that read the headless scene and press its sprites.
#pragma once

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/scripted_presses.h"
#include "core/settings/application_data.h"
#include "core/helpers/money.h"
#include "core/content/sound.h"
#include "core/screen/sprites.h"
#include "core/screen/text_lines.h"
#include "online/session_data.h"
#include "slot_machine/module.h"
#include "tests/online/connection_world.h"
#include "tests/online/stand_in_world.h"
#include "ui/ui_windows.h"

namespace vellory::testing {

using script::Value;

// Both arrays count from 0, while the script's geometry calls count from 1: GetReelCenterX(2)
// answers kReelX[1], which is -160.
constexpr double kRowY[] = {160, 0, -160};       // the pack's rows, top first
constexpr double kReelX[] = {-320, -160, 0, 160, 320};
// Comes to 72, so a frame is 144 wide and neighbouring frames, 160 apart at their centres, leave a
// gap of 16.
constexpr double kFrameHalf = 160.0 / 2 * 0.9;   // half a row times slot_line_square_size

class SlotStandIn : public StandInWorld {
protected:
    // `start_money`: a new player's coins on the stand-in (hundredths); none keeps its default.
    // `adjust` changes the stand-in's options (its slot's data) before it starts.
    explicit SlotStandIn(std::optional<std::int64_t> start_money = std::nullopt,
                         const std::function<void(devserver::DevServerOptions&)>& adjust = {}) {
        // The options are fixed when a server is constructed, so changing them means stopping the
        // inherited one and starting another, before the client below is started.
        if (start_money || adjust) {
            server->Stop();
            devserver::DevServerOptions options;
            options.slots.push_back(devserver::LoadSlotData(kStandInData + "/slots/gold_rush/slot.json"));
            if (start_money) {
                options.start_money = *start_money;
                options.welcome_coins = 0;
            }
            // Runs last, so it can override the start money and finds the gold_rush data already
            // at options.slots[0].
            if (adjust) adjust(options);
            server = std::make_unique<devserver::DevServer>(std::move(options));
            server->Start();
        }
        std::filesystem::copy(kStandInData, data.path(), std::filesystem::copy_options::recursive);
        // Written after the copy, since it replaces the copied screen list, and before
        // StartClient. The temporary stream closes at the end of the statement, so the file is
        // complete by then.
        std::ofstream(data.path() / "data/animations/screens.xml", std::ios::trunc)
            << R"(<?xml version="1.0" encoding="utf-8"?><Screens>)"
               R"(<AnimationScreen Name="main_menu" ResourceGroups="lobby"><GameScript Name="ui_windows" Source="t/ui"/></AnimationScreen>)"
               R"(<AnimationScreen Name="loader" ResourceGroups="loading"/>)"
               R"(<AnimationScreen Name="lobby" ResourceGroups="lobby"><GameScript Name="ui_windows" Source="t/ui"/></AnimationScreen>)"
               R"(</Screens>)";
        std::filesystem::create_directories(home.path() / "appdata/slots/gold_rush");
        std::filesystem::copy_file(std::string(VELLORY_PACKS_DIR) + "/gold_rush.zip",
                                   home.path() / "appdata/slots/gold_rush/slot.zip");
        std::filesystem::copy_file(std::string(VELLORY_PACKS_DIR) + "/gold_rush_bonus.zip",
                                   home.path() / "appdata/slots/gold_rush/bonus.zip");
        // The set-up goes in through StartClient's callback because it needs `app` and `module` to
        // exist.
        StartClient([this] {
            app->resolver().RegisterNative("t/ui", [this](const platform::NodePtr&, const script::Value&) {
                return std::make_shared<RecordingScript>(ui_calls);
            });
            ui::RegisterUiWindows(*app);
            slots = std::make_unique<SlotMachineModule>(*app, *module);
            // record_ui_states is read at each install, so a test that wants the real SetUiState
            // must clear it before entering the slot.
            slots->SetInstallControls([this](SlotTemplate& slot) {
                if (record_ui_states)
                    slot.controls().SetUiState = [this](bool enabled) { entry_ui_states.push_back(enabled); };
            });
            PackMountHooks& h = app->pack_mount().hooks();
            h.IsSlotResourceDownloaded = [](const std::string& path, bool) { return path == "gold_rush"; };
            // Must lead to the two archives copied above:
            // "/system/appdata/slots/gold_rush/slot.zip" stands for the copy under home's appdata.
            h.GetSlotPath = [](const std::string& path, bool is_bonus) {
                return "/system/appdata/slots/" + path + (is_bonus ? "/bonus.zip" : "/slot.zip");
            };
            h.GetDownloadedSlotInfo = [](const std::string&, bool) {
                return std::optional<SlotInfo>(SlotInfo{1, "pad", "1024x768", "png"});
            };
        });
        app->app_data().Set(OS_TYPE, Value("Android"));
        Value desc = Value::NewTable();
        desc.Set(Value("path"), Value("gold_rush"));
        // The same id as the slotId that LogInAndEnterSlot sends in slot.init.
        desc.Set(Value("id"), Value(1.0));
        app->app_data().Set(SLOTS_DESCS, Value::List({desc}));
    }
    ~SlotStandIn() override {
        // The module holds on to the app and the session module it was built from, so it goes
        // before the client is stopped.
        slots.reset();
        StopClient();
    }

    // Finds a landing as a change from spinning on an earlier turn to not spinning now. Reels that
    // stop within the same turn are recorded in reel order, so `landed` tells their order only
    // across turns.
    void OnTurn() override {
        CloseFiveInRowNotice();
        SlotTemplate* slot = slots ? slots->current() : nullptr;
        // Turns also run during start-up and in the lobby, when there is no module, slot or engine
        // yet.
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
        // The slot screen is built from the stored slot.init answer, so that answer must be in
        // before SetSlotScreen is called.
        Until([&] { return AllAnswered() && connection().GetStoredResponse("slot.init"); }, "the slot entry answered");
        app->pack_mount().SetSlotScreen("gold_rush", true);
        Until([&] { return ScreenName() == "gold_rush" && slots->current(); }, "the slot template");
    }

    std::string Text(const std::string& line) {
        TextLine* record = app->shell().game().current_screen->text_lines.Find(line);
        return record && record->node ? record->node->Text() : "<none>";
    }
    static std::string Money(long long value) {
        // The last argument is true only when there are odd hundredths: 1250 passes true, 1200
        // passes false.
        return FormatMoneyString(MoneyAmount(static_cast<std::int64_t>(value)), std::nullopt, value % 100 != 0);
    }
    // Each reel's top-row item is the answer's stop: (stop + row) of the strip in each row.
    void ExpectReelsShow(const SlotTemplate& slot, const std::vector<int>& stops) {
        const auto& reels = slot.engine()->reels();
        // A failed ASSERT leaves this helper only; the calling test carries on.
        ASSERT_EQ(reels.size(), 5u);
        for (std::size_t r = 0; r < 5; ++r) {
            const auto& items = reels[r]->items;
            // The strip's items run three past its symbols, so a window at the last stop stays
            // inside them. With 30 symbols there are 33 items, and stop 29 reads items 29, 30 and
            // 31.
            ASSERT_EQ(items.size(), slot.init().symbols[r].size() + 3);
            for (int row = 0; row < 3; ++row) {
                const StripItem& item = items[static_cast<std::size_t>(stops[r] + row)];
                const platform::Vec3 at = item.sprite->WorldPosition();
                EXPECT_NEAR(at.x, kReelX[r], 1e-6) << "reel " << r + 1;
                EXPECT_NEAR(at.y, kRowY[row], 1e-6) << "reel " << r + 1 << " row " << row;
                // At rest the sharp sprite is fully visible and its blurred twin fully
                // transparent.
                EXPECT_EQ(item.sprite->Alpha(), 1);
                EXPECT_EQ(item.blured_sprite->Alpha(), 0);
                // Wraps past the strip's end: with 30 symbols, items 30 and 31 show symbols 0 and
                // 1.
                const int symbol = slot.init().symbols[r][static_cast<std::size_t>(stops[r] + row) % slot.init().symbols[r].size()];
                EXPECT_EQ(item.sprite->Material(), "gr_" + slot.scene()->items()[static_cast<std::size_t>(symbol)].id);
            }
        }
    }

    // Five of a kind brings up its notice after the spin, which pauses the game; these tests are
    // about the round, so the notice is closed at once, as a player would.
    void CloseFiveInRowNotice() {
        // Called on every turn, so it must cope with there being no game, screen or scripts yet.
        if (!close_five_in_row_notice || !app->shell().HasGame() || !app->shell().game().current_screen || !app->shell().game().scripts) return;
        if (!Active("info_window_share_five_in_row_overlay1")) return;
        if (ScreenScript* windows = app->shell().game().scripts->Find("ui_windows")) windows->Call("HideWindow", {});
    }
    Sprite* FindSprite(const std::string& name) {
        return app->shell().game().current_screen->sprites.Find(name);
    }
    bool Active(const std::string& sprite) {
        Sprite* record = FindSprite(sprite);
        // False for a sprite that is absent as well as for an inactive one.
        return record && record->is_active;
    }
    // A touch down and up at the centre of the sprite, through the touch queue and the zones.
    void Press(const std::string& sprite) {
        // Has to stay alive until Pending() reaches zero, hence the wait inside this scope.
        ScriptedPresses presses(*app, {ScriptedPress{sprite, 0}});
        Until([&] { return presses.Pending() == 0; }, "the press of " + sprite);
        Turn();
        Turn();
    }

    bool record_ui_states = true;   // the set-up's SetUiState calls recorded instead of made
    // Clear it before the spin to keep the notice open.
    bool close_five_in_row_notice = true;
    std::vector<std::string> ui_calls;
    std::unique_ptr<SlotMachineModule> slots;
    bool was_spinning[5] = {};
    // Reel numbers from 1, added to by every spin; a test that checks a later spin has to clear it
    // first.
    std::vector<int> landed;
    std::vector<bool> entry_ui_states;
};

}  // namespace vellory::testing
