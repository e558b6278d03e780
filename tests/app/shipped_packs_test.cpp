// tests/app/shipped_packs_test.cpp: the shipped lobby and the sample lobby and buy-chips packs
// (zipped by the build into VELLORY_PACKS_DIR) running on the shipped data, driven by presses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/scripted_presses.h"
#include "core/application.h"
#include "core/settings/application_data.h"
#include "core/screen/sprites.h"
#include "core/screen/text_lines.h"
#include "platform/node.h"
#include "platform/vfs.h"
#include "script/engine.h"
#include "tests/support/shipped_strings.h"
#include "tests/support/core_world.h"
#include "ui/ui_windows.h"

namespace vellory {
namespace {

using script::Value;
using ::testing::ElementsAre;

const std::string kPacks = VELLORY_PACKS_DIR;
const std::string kDownloads = "/system/appdata/Quenvar/Vellory/Downloads_1/";

class ShippedLobby : public testing::CoreWorld {
protected:
    void SetUp() override {
        Build(ShippedDataOptions());
        app->pack_mount().hooks().DownloadSlotResource = [this](const std::string& path, bool, SlotDownloadCallbacks) {
            slot_downloads.push_back(path);
        };
        app->shell().Main();
        Run(0.1);
    }
    void TearDown() override {
        presses.reset();
        TearDownWorld();
    }
    platform::FileSystem& fs() { return host->fs(); }
    void Run(double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += 1.0 / 64) Step(1.0 / 64);
    }
    // Presses relative to now, then the run until the last has gone up.
    void Press(std::vector<ScriptedPress> list, double run) {
        presses.reset();
        presses.emplace(*app, std::move(list));
        Run(run);
    }
    std::string Screen() {
        const auto& screen = app->shell().game().current_screen;
        return screen ? screen->name : "";
    }
    bool Active(const std::string& sprite) {
        const auto record = app->shell().game().current_screen->sprites.FindPtr(sprite);
        return record && record->is_active;
    }
    std::string Text(const std::string& line) {
        const auto record = app->shell().game().current_screen->text_lines.FindPtr(line);
        return record && record->node ? record->node->Text() : "<no line '" + line + "'>";
    }
    // The start button into the lobby, as a player would.
    void EnterLobby() {
        Press({{"start_button", 0.5}}, 2.0);
        ASSERT_EQ(Screen(), "lobby");
    }
    void MountLobbyPack() {
        fs().CreateFolder(kDownloads + "lobby_resources");
        std::filesystem::copy_file(kPacks + "/lobby.zip", fs().RealPath(kDownloads + "lobby_resources/lobby.zip"),
                                   std::filesystem::copy_options::overwrite_existing);
        fs().WriteFile(kDownloads + "lobby_resources/version.txt",
                       "<info version='3' platform='pad' resolution='1024x768' format='png'/>");
        app->pack_mount().MountLobby(script::Callback::Make([](const script::Values&) { return Value(); }));
    }
    // What the camera fit asks a bar: the window's size first, then its height.
    double BarHeight(const char* id, int width = 1024, int height = 768) {
        ScreenScript* bar = app->shell().game().scripts->Find(id);
        bar->Call("OnSizeChanged", {Value(width), Value(height)});
        return bar->Call("GetHeight").AsNumber();
    }

    std::vector<std::string> slot_downloads;
    std::optional<ScriptedPresses> presses;
};

// Without a lobby pack the shipped lobby offers the sample slot; its button launches the slot
// through the pack mounting, which asks for the slot's pack.
TEST_F(ShippedLobby, SlotButtonLaunchesTheSampleSlot) {
    EnterLobby();
    EXPECT_TRUE(Active("slot_button_1"));
    EXPECT_FALSE(Active("slot_button_2"));
    EXPECT_EQ(Text("slot_label_1"), "Gold Rush");
    EXPECT_EQ(BarHeight("top_ui"), 0);

    Press({{"slot_button_1", 0.2}}, 0.5);
    EXPECT_THAT(slot_downloads, ElementsAre("gold_rush"));
    EXPECT_TRUE(log.Contains("Lobby: launching slot 'gold_rush'"));
}

// The mounted lobby pack fills the slot list, brings its strings and replaces the lobby's
// scripts: its hall shows a machine per slot, its bars answer the camera fit, and a press on a
// machine launches that slot.
TEST_F(ShippedLobby, LobbyPackReplacesTheLobbyScripts) {
    MountLobbyPack();
    ASSERT_TRUE(fs().IsMounted("/lobby"));
    const Value descs = app->app_data().Get(SLOTS_DESCS);
    ASSERT_TRUE(descs.IsTable());
    ASSERT_EQ(descs.AsTable()->array.size(), 1u);
    EXPECT_EQ(descs.AsTable()->array[0][Value("path")], Value("gold_rush"));
    EXPECT_EQ(descs.AsTable()->array[0][Value("slot_resource_path")], Value("packs/gold_rush.zip"));

    EnterLobby();
    EXPECT_TRUE(Active("slot_button_1"));
    EXPECT_FALSE(Active("slot_button_4"));
    EXPECT_EQ(Text("slot_label_1"), "Gold Rush");
    EXPECT_EQ(Text("bottom_bar_hint"), "Pick a slot machine");
    EXPECT_EQ(BarHeight("top_ui"), 72);
    EXPECT_EQ(BarHeight("bottom_ui", 1024, 600), 40);

    Press({{"slot_button_1", 0.2}}, 0.5);
    EXPECT_THAT(slot_downloads, ElementsAre("gold_rush"));
}

// Back in the hall after a slot the player has not rated, the lobby pack asks for a rating once;
// a rated slot, or the hall opened again, asks nothing.
TEST_F(ShippedLobby, RatingWindowAfterAnUnratedSlot) {
    ui::RegisterUiWindows(*app);
    MountLobbyPack();
    const Value id = app->app_data().Get(SLOTS_DESCS).AsTable()->array[0][Value("id")];
    ASSERT_TRUE(id.IsNumber());
    engine.RunString("slots = {{id = " + std::to_string(static_cast<long long>(id.AsNumber())) + ", voted = false}} function GetSlots() return slots end", "=slots");
    app->app_data().Set("LobbyRatingSlot", id);
    EnterLobby();
    Run(0.3);
    EXPECT_TRUE(Active("rating_window_bg")) << log.Joined();
    EXPECT_TRUE(app->app_data().Get("LobbyRatingSlot").IsNone());
    engine.RunString("slots[1].voted = true", "=rated");
    app->app_data().Set("LobbyRatingSlot", id);
    engine.RunString("SetCurrentScreen('lobby')", "=again");
    Run(1.0);
    EXPECT_EQ(Screen(), "lobby");
    EXPECT_FALSE(Active("rating_window_bg"));
}

// The lobby pack's battles panel opens from its button and lists no mode, and offers no search,
// while the server has sent no battle offers; its close hides it again.
TEST_F(ShippedLobby, BattlesPanelOpensFromTheLobbyPack) {
    MountLobbyPack();
    EnterLobby();
    EXPECT_TRUE(Active("battles_button"));
    EXPECT_FALSE(Active("battles_window_background"));
    Press({{"battles_button", 0.2}}, 0.5);
    EXPECT_TRUE(Active("battles_window_background"));
    EXPECT_FALSE(Active("battles_mode_button_1"));
    EXPECT_FALSE(Active("battles_search_button"));
    EXPECT_TRUE(log.Contains("Lobby: battles panel with 0 modes"));
    engine.RunString("game.scripts.lobby.OnBattleSearch() game.scripts.lobby.HideBattlesWindow()", "=test");
    EXPECT_FALSE(Active("battles_window_background"));
}

// What the connection calls on the lobby's scripts without asking for it first is there, in the
// shipped lobby and in the pack's: a missing one would drop the rest of each such message.
TEST_F(ShippedLobby, LobbyScriptsAnswerWhatTheSystemCalls) {
    const std::vector<std::pair<const char*, std::vector<const char*>>> called = {
        {"lobby", {"OnAchievementComplete", "OnAchievementGroupComplete", "OnTopNotification", "OnTopUsersReceived",
                   "OnGiftsUpdate", "OnMegaGrantTaken", "OnSimpleGrantTaken", "OnGrantUpdate", "OnBattleInvite",
                   "OnTutorialUpdate", "OnUserDiamondsUpdated", "IsPromoOpened", "OpenPromoActions",
                   "OnPromoActionsUpdated", "OnPowerupUpdated", "OnPlayerSelectedAchievementUpdated"}},
        {"top_ui", {"OnUserLevelUpdated", "OnUserDiamondsUpdated", "OnUserMoneyUpdated", "MoneyForceUpdate",
                    "OnSizeChanged", "GetHeight"}},
        {"bottom_ui", {"OnSizeChanged", "GetHeight"}},
    };
    EnterLobby();
    for (const bool pack : {false, true}) {
        SCOPED_TRACE(pack ? "lobby pack" : "shipped lobby");
        if (pack) {
            MountLobbyPack();
            engine.RunString("SetCurrentScreen('lobby')", "=test");
            Run(1.0);
            ASSERT_EQ(BarHeight("top_ui"), 72);
        }
        for (const auto& [id, ops] : called) {
            ScreenScript* script = app->shell().game().scripts->Find(id);
            ASSERT_TRUE(script) << id;
            for (const char* op : ops) EXPECT_TRUE(script->Has(op)) << id << "." << op;
        }
    }
}

// The buy-chips pack of the lobby pack's record downloads and mounts; the shop entry's steps
// (its strings, its layout, its script) show the shop, whose screen lock keeps presses from the
// hall below, and whose close button hides it again.
TEST_F(ShippedLobby, BuyChipsPackMountsAndShowsTheShop) {
    ui::RegisterUiWindows(*app);
    // The shop pack's record takes a whole address: the lobby joins its path to the resource server.
    for (const char* name : {"GAMES_RESOURCES_SERVER_DEV", "GAMES_RESOURCES_SERVER_QA", "GAMES_RESOURCES_SERVER_LIVE"})
        engine.SetGlobal(name, script::Value("http://127.0.0.1:9/"));
    MountLobbyPack();
    EnterLobby();
    std::vector<std::string> urls;
    app->pack_mount().hooks().DownloadFile = [&](const std::string& url, const std::string& save_path,
                                                 const std::string&, PackMountHooks::FileReports reports) {
        urls.push_back(url);
        std::filesystem::copy_file(kPacks + "/buy_chips.zip", fs().RealPath(save_path));
        reports.finished();
    };
    engine.RunString(R"(
        MountBuyChipsWindow(function()
            LoadLocalizationResource("buy_chips")
            PrepareAnimationScreenPart("data/animations/buy_chips.xml")
            game.scripts.buy_chips_window.ShowBuyChips()
        end, nil, function() error("the buy-chips pack failed") end))", "=test");
    EXPECT_THAT(urls, ElementsAre("http://127.0.0.1:9/packs/buy_chips.zip"));
    ASSERT_TRUE(fs().IsMounted("/buy_chips"));
    EXPECT_EQ(Text("buy_chips_title"), "Get more chips");
    EXPECT_EQ(Text("buy_chips_offer_3_text"), "150,000 chips");
    EXPECT_TRUE(Active("buy_chips_offer_1"));

    Press({{"slot_button_1", 0.2}, {"buy_chips_close_button", 0.4}}, 0.8);
    EXPECT_TRUE(slot_downloads.empty());
    EXPECT_FALSE(Active("buy_chips_offer_1"));
}

// The shop is a window of the dialogs' stack: it takes the loading window's place, pauses the
// game (the screen's "default" timer stands) while it shows, and the back key hides it.
TEST_F(ShippedLobby, ShopIsAWindowThatPausesAndTheBackKeyCloses) {
    ui::RegisterUiWindows(*app);
    MountLobbyPack();
    EnterLobby();
    app->pack_mount().hooks().DownloadFile = [&](const std::string&, const std::string& save_path, const std::string&,
                                                 PackMountHooks::FileReports reports) {
        std::filesystem::copy_file(kPacks + "/buy_chips.zip", fs().RealPath(save_path));
        reports.finished();
    };
    engine.RunString(R"(
        game.scripts.ui_windows.ShowLoadingWindow(40)
        MountBuyChipsWindow(function()
            LoadLocalizationResource("buy_chips")
            PrepareAnimationScreenPart("data/animations/buy_chips.xml")
            game.scripts.buy_chips_window.ShowBuyDiamonds()
        end, nil, function() error("the buy-chips pack failed") end))", "=test");
    auto& windows = *app->shell().game().scripts->Find("ui_windows")->As<ui::UiWindows>();
    auto default_time = [&] { return app->shell().game().current_screen->FindTimer("default")->GetTime(); };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round) engine.RunString("game.scripts.buy_chips_window.ShowBuyChips()", "=test");
        EXPECT_EQ(windows.manager().StackSize(), 1u) << "the shop took the loading window's place";
        EXPECT_TRUE(Active("buy_chips_background"));
        EXPECT_EQ(Text("buy_chips_title"), round ? "Get more chips" : "Get more diamonds");
        EXPECT_TRUE(engine.RunString("return game.scripts.buy_chips_window.IsShown()", "=t").at(0).Truthy());
        EXPECT_TRUE(app->shell().IsGamePaused());
        const double paused_at = default_time();
        Run(0.5);
        EXPECT_EQ(default_time(), paused_at);
        EXPECT_FALSE(Active("loading_window_background"));

        EXPECT_TRUE(engine.RunString("return game.scripts.ui_windows.OnBackPressed()", "=back").at(0).Truthy());
        EXPECT_EQ(windows.manager().StackSize(), 0u);
        EXPECT_FALSE(engine.RunString("return game.scripts.buy_chips_window.IsShown()", "=t").at(0).Truthy());
        Run(0.5);
        EXPECT_FALSE(Active("buy_chips_background"));
        EXPECT_FALSE(app->shell().IsGamePaused());
        EXPECT_GT(default_time(), paused_at);
    }
    // Under an error alert the show is refused: no page is open behind it.
    engine.RunString(R"(
        game.scripts.ui_windows.ShowAlertWindow(ALERT_TYPE_ERROR, nil, nil, nil, {"broken"})
        game.scripts.buy_chips_window.ShowBuyChips())", "=test");
    EXPECT_FALSE(engine.RunString("return game.scripts.buy_chips_window.IsShown()", "=t").at(0).Truthy());
    EXPECT_FALSE(Active("buy_chips_background"));
}

// Every language the client ships has each pack's strings, key for key.
TEST_F(ShippedLobby, PacksCarryEveryShippedLanguage) {
    const std::regex key("key=\"([A-Z0-9_.]+)\"");
    auto keys = [&](const std::string& file) {
        std::set<std::string> found;
        const std::string text = fs().ReadFile(file);
        for (std::sregex_iterator it(text.begin(), text.end(), key), end; it != end; ++it) found.insert((*it)[1]);
        return found;
    };
    const std::vector<std::string> locales = fs().List("locales");
    ASSERT_THAT(locales, ::testing::UnorderedElementsAreArray(testing::kShippedLocales));
    for (const auto& [pack, strings] : {std::pair{"lobby", "strings.xml"}, std::pair{"buy_chips", "buy_chips.xml"}}) {
        SCOPED_TRACE(pack);
        const std::string zip = std::string("/system/temp/") + pack + ".zip";
        fs().CreateFolder("/system/temp");
        std::filesystem::copy_file(kPacks + "/" + pack + ".zip", fs().RealPath(zip));
        fs().Mount(zip, "/check");
        std::optional<std::set<std::string>> first;
        for (const auto& locale : locales) {
            SCOPED_TRACE(locale);
            const auto found = keys("/check/locales/" + locale + "/data/strings/" + strings);
            EXPECT_FALSE(found.empty()) << pack << " ships no strings for " << locale;
            if (first) EXPECT_EQ(found, *first) << pack << ": the keys of " << locale << " differ from those of " << locales.front();
            else first = found;
        }
        fs().Unmount("/check");
    }
}

// Every sound the sample slot and its bonus name is declared in the shipped library: an
// undeclared one plays nothing and logs at every use.
TEST_F(ShippedLobby, SampleSlotSoundsAreDeclared) {
    std::set<std::string> declared;
    for (const auto& sound : platform::LoadXmlFile(fs(), "data/sounds.xsnd")->ChildrenNamed("Sound"))
        declared.insert(sound->AttributeOr("Name", ""));
    fs().CreateFolder("/system/temp");
    std::filesystem::copy_file(kPacks + "/gold_rush.zip", fs().RealPath("/system/temp/gold_rush.zip"),
                               std::filesystem::copy_options::overwrite_existing);
    fs().Mount("/system/temp/gold_rush.zip", "/check");
    std::size_t named = 0;
    for (const std::string file : {"/check/data/animations/gold_rush.xml", "/check/data/animations/gold_rush_bonus.xml"}) {
        if (!fs().Exists(file)) continue;
        const std::string text = fs().ReadFile(file);
        const std::regex attribute("([A-Za-z]*Sound)=\"([^\"]*)\"");
        for (std::sregex_iterator it(text.begin(), text.end(), attribute), end; it != end; ++it) {
            std::istringstream names((*it)[2].str());
            for (std::string name; names >> name; ++named)
                EXPECT_TRUE(declared.count(name)) << (*it)[1] << " '" << name << "' of " << file << " is not declared";
        }
    }
    fs().Unmount("/check");
    EXPECT_GT(named, 5u);
}

}  // namespace
}  // namespace vellory
