// tests/integration/road_test.cpp: the whole client on the shipped data against the stand-ins
// (game server, resource server with the settings service, the indexes and the build's zipped
// packs) over loopback: from the login screen through the loader to the lobby of the downloaded
// lobby pack, into the sample slot with its pack downloaded, a spin, back, and out. The client
// runs on the manual clock; sockets move in real time, so every wait turns both within a bound.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/client.h"
#include "app/scripted_presses.h"
#include "core/application.h"
#include "core/content/sound.h"
#include "core/settings/player_config.h"
#include "core/settings/application_data.h"
#include "core/screen/cameras.h"
#include "core/screen/sprites.h"
#include "core/screen/text_lines.h"
#include "core/settings/localization.h"
#include "devserver/game_server.h"
#include "devserver/online_services.h"
#include "devserver/resource_server.h"
#include "devserver/settings_service.h"
#include "devserver/slot_data.h"
#include "online/connection.h"
#include "online/session_data.h"
#include "platform/host.h"
#include "platform/http/http.h"
#include "platform/input/keyboard.h"
#include "platform/native/tcp_connection.h"
#include "platform/vfs.h"
#include "script/engine.h"
#include "slot_machine/module.h"
#include "tests/support/log_oracle.h"
#include "tests/support/shipped_strings.h"
#include "tests/support/screen_reads.h"
#include "tests/support/temp_dir.h"
#include "ui/loading_window.h"
#include "ui/ui_windows.h"
#include "ui/player_dialogs/achievement_windows.h"
#include "ui/player_dialogs/achievements_window.h"
#include "ui/player_dialogs/profile_window.h"
#include "ui/url_sprite.h"
#include "ui/dialog_calls.h"
#include "ui/player_dialogs/battle_operations.h"

namespace vellory::testing {
namespace {

const std::string kData = VELLORY_SOURCE_DATA;
const std::string kLobbyPak = "/system/appdata/Quenvar/Vellory/Downloads_1/lobby_resources/lobby.zip";

class Road : public ::testing::Test {
protected:
    Road() {
        devserver::DevServerOptions options;
        options.slots = devserver::LoadSlotFolder(kData);
        options.photo_base = photos.BaseUrl();
        game_server = std::make_unique<devserver::DevServer>(std::move(options));
        game_server->Start();
        const std::string address = "127.0.0.1:" + std::to_string(game_server->port());
        answer = {"", "", address, address, address};
        index.systems.push_back("Linux");
        ServeSettings();
        devserver::ResourceServerOptions resource_options;
        resource_options.root = served.path();
        resource_options.packs = VELLORY_PACKS_DIR;
        resources = std::make_unique<devserver::ResourceServer>(resource_options);
    }
    ~Road() override {
        StopClient();
        game_server->Stop();
    }

    // A run of the client over the test's home; the game server's address comes from the settings.
    void StartClient() {
        StopClient();
        platform::Host::Options options;
        options.roots = {home->path(), kData};
        options.clock = &clock;
        options.secrets = platform::Host::SecretsChoice::Memory;
        options.properties = {{"Operating System", "Linux"}};
        host = std::make_unique<platform::Host>(options);
        platform::native::InstallTcpGameConnection(*host);
        engine = std::make_unique<script::Engine>();
        app = std::make_unique<Application>(*host, *engine);
        client = std::make_unique<Client>(*app);
        client->UseResourceServer(resources->BaseUrl());
        app->shell().Main();
    }
    void StopClient() {
        presses.reset();
        client.reset();
        app.reset();
        if (engine) engine->Close();
        engine.reset();
        host.reset();
    }

    void Turn() {
        clock.Advance(0.02);
        host->Pump();
        game_server->Poll(1);
        host->http().Wait(1);
    }
    bool Until(const std::function<bool()>& done, const std::string& what, int max_turns = 3000) {
        for (int i = 0; i < max_turns; ++i) {
            if (done()) return true;
            Turn();
        }
        ADD_FAILURE() << "never came: " << what << " (screen '" << Screen() << "')\n" << log.Joined();
        return false;
    }
    // A press of the named sprite as a finger would, from the next frame.
    void Press(const std::string& sprite) {
        presses.reset();
        presses.emplace(*app, std::vector<ScriptedPress>{{sprite, 0}});
        Until([&] { return presses->Pending() == 0; }, "the press of " + sprite);
        for (int i = 0; i < 5; ++i) Turn();
    }
    void Wait(double seconds) {
        for (double t = 0; t < seconds; t += 0.02) Turn();
    }
    std::string Screen() {
        Shell& shell = app->shell();
        return shell.HasGame() && shell.game().current_screen ? shell.game().current_screen->name : "";
    }
    online::Connection& connection() { return client->online().connection(); }
    bool LoggedIn() { return connection().IsConnected() && connection().IsAllStoredMessagesLoaded(); }
    std::size_t Received(const std::string& event) const {
        std::size_t n = 0;
        for (const auto& request : game_server->received()) n += request.event == event;
        return n;
    }
    int Downloads(const std::string& pack) { return resources->RequestCount("/packs/" + pack); }

    // A new player's machine: nothing downloaded yet.
    void FreshHome() {
        StopClient();
        home = std::make_unique<TempDir>();
    }
    bool AlertShown() {
        const script::Values shown = engine->RunString(
            "local w = game.scripts and game.scripts.ui_windows return w and w.IsAlertWindowShown()", "=road");
        return !shown.empty() && shown[0].Truthy();
    }
    // The alert's button, as its OnClick calls it.
    void Close(const char* button) {
        engine->RunString(std::string("game.scripts.ui_windows.") + button + "()", "=road");
        for (int i = 0; i < 5; ++i) Turn();
    }
    void ServeSettings(devserver::SettingsFault fault = devserver::SettingsFault::None, const std::string& key = "path") {
        devserver::WriteDeliveryFolder(served.path(), answer, index, fault, key);
    }

    // Login screen, guest button, loader, lobby of the lobby pack; a first login's welcome closed.
    void EnterLobby() {
        ASSERT_TRUE(Until([&] { return Screen() == "main_menu"; }, "the login screen"));
        Press("device_id_l");
        ASSERT_TRUE(Until([&] { return Screen() == "lobby" && LoggedIn(); }, "the lobby"));
        Wait(0.2);
        if (Active("welcome_window_bg")) {
            welcomed = true;
            welcome_coins = Text("welcome_window_text_coins");
            Press("welcome_window_button_l");
            ASSERT_FALSE(Active("welcome_window_bg"));
        }
    }
    bool Active(const std::string& sprite) { return SpriteShown(*app, sprite); }
    std::string Text(const std::string& line) { return LineText(*app, line); }
    std::string LastReceived(const std::string& event) const {
        std::string json;
        for (const auto& request : game_server->received())
            if (request.event == event) json = request.json;
        return json;
    }

    std::size_t LogCount(const std::string& fragment) const {
        std::size_t n = 0;
        for (const std::string& line : log.Lines()) n += line.find(fragment) != std::string::npos;
        return n;
    }
    // Three winning spins of a started battle on `slot`, each with its five-of-a-kind battle notice,
    // up to the won result's window.
    void PlayBattleToTheResult(SlotTemplate& slot) {
        const std::size_t spins = Received("slot.spin");
        const std::size_t results = LogCount("Battle: result won");
        for (std::size_t spin = 1; spin <= 3; ++spin) {
            game_server->ForceNextStops({0, 0, 0, 0, 0});
            Press("play_button");
            ASSERT_TRUE(Until([&] { return Received("slot.spin") == spins + spin && !slot.spin_started(); },
                              "the spin's end"));
            // Five of a kind: in a battle its compact notice comes up after the spin and play goes on.
            Until([&] { return Active("battle_info_window_background"); }, "the five-of-a-kind battle notice");
            EXPECT_FALSE(Active("info_window_share_five_in_row_overlay1")) << "no full dialog in a battle";
        }
        ASSERT_TRUE(Until([&] { return LogCount("Battle: result won") > results; }, "the result"));
        ASSERT_TRUE(Until([&] { return Active("battle_result_window_bg"); }, "the result window"));
    }

    // A new run into the lobby, its battles panel and search, up to the battle's slot screen.
    void EnterABattleFromThePanel() {
        StartClient();
        ASSERT_NO_FATAL_FAILURE(EnterLobby());
        Press("battles_button");
        Press("battles_search_button");
        ASSERT_TRUE(Until([&] { return Screen() == "gold_rush" && client->slots().current() &&
                                       client->slots().current()->battle(); },
                          "the battle's slot"));
    }
    // The battle dialogs of the current screen, null before its first battle operation.
    ui::BattleDialogs* Battles() {
        ScreenScript* script = app->shell().game().scripts ? app->shell().game().scripts->Find("ui_windows") : nullptr;
        auto* windows = script ? script->As<ui::UiWindows>() : nullptr;
        return windows ? ui::BattleDialogsOf(*windows) : nullptr;
    }
    std::optional<std::pair<std::int64_t, std::int64_t>> ShownInvitation() {
        ui::BattleDialogs* b = Battles();
        return b ? b->shown_invitation() : std::nullopt;
    }
    int InviteTimeLeft() {
        ui::BattleDialogs* b = Battles();
        return b && b->invite_countdown() ? b->invite_countdown()->time_left() : -1;
    }
    // The materials of the photos on the current screen's root.
    std::vector<std::string> PhotoMaterials() {
        std::vector<std::string> out;
        for (const auto& child : app->shell().game().current_screen->node->Children())
            if (auto* sprite = dynamic_cast<platform::Sprite*>(child.get()); sprite && sprite->Name() == "url_sprite")
                out.push_back(sprite->Material());
        return out;
    }
    bool PhotoShows(const std::string& name) {
        for (const std::string& m : PhotoMaterials())
            if (m.find(name) != std::string::npos) return true;
        return false;
    }
    std::size_t PhotoRequests(const std::string& path) {
        const std::vector<std::string> asked = photos.Requests();
        return static_cast<std::size_t>(std::count(asked.begin(), asked.end(), path));
    }

    LogOracle log;
    devserver::PhotoServer photos;
    std::unique_ptr<TempDir> home = std::make_unique<TempDir>();
    TempDir served;
    platform::ManualClockSource clock;
    devserver::SettingsAnswer answer;
    devserver::IndexOptions index;
    std::unique_ptr<devserver::DevServer> game_server;
    std::unique_ptr<devserver::ResourceServer> resources;
    std::unique_ptr<platform::Host> host;
    std::unique_ptr<script::Engine> engine;
    std::unique_ptr<Application> app;
    std::unique_ptr<Client> client;
    std::optional<ScriptedPresses> presses;
    bool welcomed = false;
    std::string welcome_coins;
};

TEST_F(Road, FromTheLoginScreenToAWinningSpinAndBack) {
    StartClient();
    ASSERT_NO_FATAL_FAILURE(EnterLobby());
    // The settings named the game server, the indexes came, the lobby pack is downloaded and mounted.
    EXPECT_EQ(resources->RequestCount("/mobile/mobilesettings.ashx"), 1);
    EXPECT_EQ(resources->RequestCount("/games_resources.xml"), 1);
    EXPECT_EQ(resources->RequestCount("/promo_actions.xml"), 1);
    EXPECT_EQ(Downloads("lobby.zip"), 1);
    EXPECT_TRUE(host->fs().IsMounted("/lobby"));
    EXPECT_TRUE(app->app_data().Get(SLOTS_DESCS).IsTable());

    // The lobby pack's slot button: the slot's pack comes from the stand-in, then its screen.
    Press("slot_button_1");
    ASSERT_TRUE(Until([&] { return Screen() == "gold_rush" && client->slots().current() && LoggedIn(); },
                      "the slot screen"));
    EXPECT_EQ(Downloads("gold_rush.zip"), 1);
    EXPECT_EQ(Received("slot.init"), 1u);

    // Five gold bars across the middle row.
    SlotTemplate* slot = client->slots().current();
    const long long before = slot->balance();
    game_server->ForceNextStops({0, 0, 0, 0, 0});
    Wait(1);
    Press("play_button");
    ASSERT_TRUE(Until([&] { return Received("slot.spin") == 1 && !slot->spin_started(); }, "the spin's end"));
    EXPECT_EQ(slot->stops(), (std::vector<int>{0, 0, 0, 0, 0}));
    ASSERT_FALSE(slot->GetWinLines().empty());
    EXPECT_GT(slot->balance(), before) << "the win outweighs the stake";
    ASSERT_TRUE(Until([&] { return client->online().session().GetUserMoney() == slot->balance(); }, "the balance"));
    // The log tells a developer where the reels stopped, the win and the balance.
    EXPECT_TRUE(log.Contains("Dev server: spin on slot 1 stopped at 0 0 0 0 0, won ")) << log.Joined();
    EXPECT_TRUE(log.Contains("Gold Rush: spin 1 won"));
    // The same spin on the client's side, and the road's steps, without --debug.
    EXPECT_TRUE(log.Contains("Spin on slot 1 stopped at 0 0 0 0 0, won ")) << log.Joined();
    for (const char* step : {"Server settings arrived: ", "Games index arrived: ", "Promotions index arrived: ",
                             "Downloaded ", "Lobby pack version ", "Slot pack 'gold_rush' version "})
        EXPECT_TRUE(log.Contains(step)) << step;
    EXPECT_TRUE(client->RunStatus().rfind("Run ends on screen 'gold_rush', balance ", 0) == 0) << client->RunStatus();

    // Back to the lobby as a slot's back button goes there, with no download now; then out.
    engine->RunString("SetCurrentScreen('lobby')", "=road");
    ASSERT_TRUE(Until([&] { return Screen() == "lobby" && LoggedIn(); }, "the lobby again"));
    EXPECT_EQ(Downloads("lobby.zip"), 1);
    engine->RunString("PerformLogOut(function() road_logged_out = true end)", "=road");
    ASSERT_TRUE(Until([&] { return engine->GetGlobal("road_logged_out").Truthy(); }, "the logout"));

    // A second start over the same home finds both packs current.
    StartClient();
    ASSERT_NO_FATAL_FAILURE(EnterLobby());
    Press("slot_button_1");
    ASSERT_TRUE(Until([&] { return Screen() == "gold_rush" && client->slots().current(); }, "the slot screen again"));
    EXPECT_EQ(Downloads("lobby.zip"), 1);
    EXPECT_EQ(Downloads("gold_rush.zip"), 1);
}

// A battle as `./dev run --battle` plays it: the lobby pack's battles panel and its search, the
// search window counting down on the shipped lobby, the rival found, the battle loader, the start
// counter, three spins and the won result with its share box ticked.
TEST_F(Road, FromTheBattlesPanelThroughTheSearchToTheResult) {
    StartClient();
    ASSERT_NO_FATAL_FAILURE(EnterLobby());
    Press("battles_button");
    EXPECT_TRUE(log.Contains("Lobby: battles panel with 3 modes"));
    game_server->ClearReceived();
    Press("battles_search_button");
    EXPECT_TRUE(log.Contains("Lobby: searching a battle of mode 1"));
    ASSERT_TRUE(Until([&] { return Received("battle.search") == 1; }, "the search at the server"));
    ASSERT_TRUE(Until([&] { return Screen() == "gold_rush" && client->slots().current(); }, "the battle's slot"));
    EXPECT_TRUE(app->app_data().Get(IS_BATTLE_ACTIVE).Truthy());
    SlotTemplate* slot = client->slots().current();
    ASSERT_TRUE(slot->battle());
    ASSERT_TRUE(Until([&] { return slot->battle()->battle_started(); }, "the counter's close"));
    EXPECT_TRUE(log.Contains("Battle: the start counter"));
    ASSERT_NO_FATAL_FAILURE(PlayBattleToTheResult(*slot));
    const Sprite* check = app->shell().game().current_screen->sprites.Find("battle_result_win_check");
    ASSERT_TRUE(check);
    EXPECT_TRUE(check->is_active) << "the share box comes up ticked";
}

// The result window's own controls on the sample slot: the rating pop-up, then play again, which
// searches for the same mode and rival and plays a second battle; its close goes back to the lobby.
TEST_F(Road, TheBattleResultPlaysAgainAndClosesBackToTheLobby) {
    StartClient();
    ASSERT_NO_FATAL_FAILURE(EnterLobby());
    Press("battles_button");
    Press("battles_search_button");
    ASSERT_TRUE(Until([&] { return Screen() == "gold_rush" && client->slots().current(); }, "the battle's slot"));
    SlotTemplate* slot = client->slots().current();
    ASSERT_TRUE(slot->battle());
    ASSERT_TRUE(Until([&] { return slot->battle()->battle_started(); }, "the counter's close"));
    ASSERT_NO_FATAL_FAILURE(PlayBattleToTheResult(*slot));
    EXPECT_TRUE(Active("battle_result_win_check"));

    Press("battle_result_window_rating_popup_zone");
    EXPECT_TRUE(Active("battle_result_win_rating_popup"));
    Press("battle_result_window_rating_popup_zone");
    EXPECT_FALSE(Active("battle_result_win_rating_popup"));

    // Play again with the share box ticked: the guest has nothing to publish with, so the search
    // follows at once, for the battle just played.
    game_server->ClearReceived();
    Press("battle_result_window_one_button_pink_l");
    EXPECT_FALSE(Active("battle_result_window_bg"));
    ASSERT_TRUE(Until([&] { return Received("battle.search") == 1; }, "the search again"));
    EXPECT_NE(LastReceived("battle.search").find("\"modeId\":1"), std::string::npos) << LastReceived("battle.search");
    ASSERT_TRUE(Until([&] { return Screen() != "gold_rush"; }, "the battle loader"));
    ASSERT_TRUE(Until([&] { return Screen() == "gold_rush" && client->slots().current() &&
                                   client->slots().current()->battle(); },
                      "the second battle's slot"));
    slot = client->slots().current();
    ASSERT_TRUE(Until([&] { return slot->battle()->battle_started(); }, "the second counter's close"));
    ASSERT_NO_FATAL_FAILURE(PlayBattleToTheResult(*slot));

    // The close button: the window goes and the lobby comes.
    Press("battle_result_window_close_button_l");
    EXPECT_FALSE(Active("battle_result_window_bg"));
    ASSERT_TRUE(Until([&] { return Screen() == "lobby" && LoggedIn(); }, "the lobby"));
    EXPECT_FALSE(log.Contains("attempt to call")) << log.Joined();
}

// Each fault of the stand-ins ends in its alert on the loader, whose button leads to the login
// screen; with the fault gone the same player gets to the lobby. A dropped pack is fetched whole
// again; a slow one only takes longer.
TEST_F(Road, DeliveryFaultsEndInAnAlertAndThePlayerGoesOn) {
    using devserver::ResourceFault;
    using devserver::SettingsFault;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* logged;   // the log line of the failure; none: no alert
        int lobby_downloads;  // requests of the lobby pack until the lobby
        bool restart = false; // the player quits at the alert and starts again
    };
    const Case cases[] = {
        {"settings not JSON", [&] { ServeSettings(SettingsFault::NotJson); }, "Server settings error", 1},
        {"settings without the guest server", [&] { ServeSettings(SettingsFault::MissingKey, "guest"); }, "without 'guest'", 1},
        {"settings 404", [&] { resources->SetFault(ResourceFault::NotFound, "/mobile/mobilesettings.ashx"); },
         "Server settings could not be loaded", 1},
        {"games index link dropped", [&] { resources->SetFault(ResourceFault::DropMidBody, "/games_resources.xml"); },
         "could not be loaded", 1},
        {"lobby pack link dropped", [&] { resources->SetFault(ResourceFault::DropMidBody, "/packs/lobby.zip"); },
         "Lobby pack download failed", 2},
        {"lobby pack link dropped, then a restart",
         [&] { resources->SetFault(ResourceFault::DropMidBody, "/packs/lobby.zip"); }, "Lobby pack download failed", 2, true},
        {"lobby pack slow", [&] { resources->SetFault(ResourceFault::SlowBody, "/packs/lobby.zip"); }, nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshHome();
        resources->ClearFaults();
        ServeSettings();
        const int before = Downloads("lobby.zip");
        c.arrange();
        StartClient();
        if (c.logged) {
            log.Expect(c.logged);
            ASSERT_TRUE(Until([&] { return Screen() == "main_menu"; }, "the login screen"));
            Press("device_id_l");
            ASSERT_TRUE(Until([&] { return Screen() == "loader" && AlertShown(); }, "the alert"));
            EXPECT_FALSE(host->fs().IsMounted("/lobby"));
            resources->ClearFaults();
            ServeSettings();
            if (c.restart) StartClient();   // the guest who logged in comes back without the login screen
            else Close("OnOkPressed");
            EXPECT_FALSE(host->fs().IsMounted("/lobby"));
        }
        if (c.restart) ASSERT_TRUE(Until([&] { return Screen() == "lobby" && LoggedIn(); }, "the lobby after the restart"));
        else ASSERT_NO_FATAL_FAILURE(EnterLobby());
        EXPECT_TRUE(host->fs().IsMounted("/lobby"));
        EXPECT_EQ(Downloads("lobby.zip") - before, c.lobby_downloads);
    }
}

// The lobby pack's options button as a guest: both account buttons offer to connect; the sound
// switch writes the settings and the player hears the change; the logout alert closed leaves the
// options window hidden; its OK logs out through the loader to the login screen.
TEST_F(Road, OptionsWindowSoundSwitchAndTheLogoutAlert) {
    StartClient();
    ASSERT_NO_FATAL_FAILURE(EnterLobby());
    app->config().SetGameProperty("SoundEnabled", "false");
    Press("options_button");
    ASSERT_TRUE(Active("options_window_background"));
    EXPECT_TRUE(Active("options_window_sound_off_icon"));
    EXPECT_FALSE(Active("options_window_sound_on_icon"));
    EXPECT_EQ(Text("options_window_title_text"), "Options");
    EXPECT_EQ(Text("options_window_sound_text"), "Sound on");
    EXPECT_EQ(Text("options_window_vk_text"), "Connect");
    EXPECT_EQ(Text("options_window_fb_text"), "Connect");

    auto click_gain = [&]() -> std::optional<double> {
        std::optional<double> gain;
        for (const platform::HeardSound& heard : app->sound().system().Heard())
            if (heard.sound == "click") gain = heard.gain;
        return gain;
    };
    Press("options_window_sound_l");
    EXPECT_EQ(app->config().GetGameProperty("SoundEnabled"), "true");
    EXPECT_EQ(app->sound().EffectFactor(), 1);
    EXPECT_GT(click_gain().value_or(0), 0) << "the click of the switch is heard";
    EXPECT_TRUE(Active("options_window_sound_on_icon"));
    EXPECT_FALSE(Active("options_window_sound_off_icon"));
    EXPECT_EQ(Text("options_window_sound_text"), "Sound off");
    Press("options_window_sound_l");
    EXPECT_EQ(app->config().GetGameProperty("SoundEnabled"), "false");
    EXPECT_EQ(app->sound().EffectFactor(), 0);
    EXPECT_EQ(click_gain().value_or(0), 0);
    EXPECT_TRUE(Active("options_window_sound_off_icon"));
    EXPECT_EQ(Text("options_window_sound_text"), "Sound on");

    engine->RunString("game.scripts.ui_windows.ShowLogoutWindow(function() SetCurrentScreen('main_menu') end)", "=road");
    Wait(0.1);
    ASSERT_TRUE(AlertShown());
    EXPECT_FALSE(Active("options_window_background"));
    Close("OnCancelPressed");
    EXPECT_FALSE(AlertShown());
    EXPECT_FALSE(Active("options_window_background")) << "the alert does not bring the options back";
    EXPECT_TRUE(LoggedIn());

    Press("options_button");
    engine->RunString("game.scripts.ui_windows.ShowLogoutWindow(function() SetCurrentScreen('main_menu') end)", "=road");
    Wait(0.1);
    Close("OnOkPressed");
    ASSERT_TRUE(Until([&] { return Screen() == "main_menu"; }, "the login screen after the logout"));
    EXPECT_FALSE(connection().IsConnected());
}

// As a guest an account button logs out at once, with no alert on the way.
TEST_F(Road, AGuestsAccountButtonLogsOutWithoutAsking) {
    StartClient();
    ASSERT_NO_FATAL_FAILURE(EnterLobby());
    Press("options_button");
    engine->RunString("game.scripts.ui_windows.LoginToVk()", "=road");
    EXPECT_FALSE(AlertShown());
    ASSERT_TRUE(Until([&] { return Screen() != "lobby"; }, "the logout"));
    EXPECT_FALSE(AlertShown());
}

// A slot pack that can't be fetched shows the download alert over the lobby; closed, the player
// presses the slot again and gets in.
TEST_F(Road, ASlotPackThatFailsLeavesThePlayerInTheLobby) {
    StartClient();
    ASSERT_NO_FATAL_FAILURE(EnterLobby());
    resources->SetFault(devserver::ResourceFault::NotFound, "/packs/gold_rush.zip");
    log.Expect("Download packs/gold_rush.zip failed");
    log.Expect("could not be brought in");
    Press("slot_button_1");
    ASSERT_TRUE(Until([&] { return Screen() == "lobby" && AlertShown(); }, "the download alert"));
    resources->ClearFaults();
    Close("OnCancelPressed");
    EXPECT_FALSE(AlertShown());
    Press("slot_button_1");
    ASSERT_TRUE(Until([&] { return Screen() == "gold_rush" && client->slots().current(); }, "the slot screen"));
}

// A login the game server refuses (its status, or an error in its place) leaves the player an
// alert on the loader, whatever the lobby's switch does meanwhile; its button leads to the lobby.
TEST_F(Road, ARefusedLoginEndsInTheLobbyAfterTheAlertsButton) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* logged;
    };
    const Case cases[] = {
        {"status 1", [&] { game_server->RefuseNextLogin(1); }, "Login refused by the game server: status 1"},
        {"status 2", [&] { game_server->RefuseNextLogin(2); }, "Login refused by the game server: status 2"},
        {"error 200", [&] { game_server->FailNextRequest(200, "user.authenticate"); }, nullptr},
        {"error 109", [&] { game_server->FailNextRequest(109, "user.authenticate"); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshHome();
        if (c.logged) log.Expect(c.logged);
        c.arrange();
        StartClient();
        ASSERT_TRUE(Until([&] { return Screen() == "main_menu"; }, "the login screen"));
        Press("device_id_l");
        ASSERT_TRUE(Until([&] { return AlertShown(); }, "the alert"));
        // Its lobby downloaded and mounted meanwhile, the loader still keeps the alert up.
        Wait(3);
        ASSERT_TRUE(AlertShown()) << "screen " << Screen();
        Close("OnOkPressed");
        ASSERT_TRUE(Until([&] { return Screen() == "lobby" && LoggedIn() && !AlertShown(); }, "the lobby"));
    }
}

// Another pack's zip in place of a slot's (its flag and record intact) is found when its screen
// can't be loaded: deleted, with the download alert in the lobby, and fetched again on the next entry.
TEST_F(Road, AWrongPackIsDownloadedAgain) {
    StartClient();
    ASSERT_NO_FATAL_FAILURE(EnterLobby());
    const std::string slot_zip = "/system/appdata/Quenvar/Vellory/Downloads_1/slots/gold_rush/slot/slot.zip";
    Press("slot_button_1");
    ASSERT_TRUE(Until([&] { return Screen() == "gold_rush" && client->slots().current() && LoggedIn(); }, "the slot"));
    const std::string lobby_pack = host->fs().ReadFile(kLobbyPak);
    StartClient();   // the wrong zip is there from the start of a run
    host->fs().WriteFile(slot_zip, lobby_pack);
    ASSERT_TRUE(Until([&] { return Screen() == "lobby" && LoggedIn(); }, "the lobby after the restart"));

    log.Expect("holds no loadable screen 'gold_rush'");
    log.Expect("SetCurrentScreen(gold_rush) failed");
    Press("slot_button_1");
    ASSERT_TRUE(Until([&] { return Screen() == "lobby" && AlertShown(); }, "the download alert in the lobby"));
    EXPECT_FALSE(host->fs().Exists(slot_zip));
    Close("OnCancelPressed");
    Press("slot_button_1");
    ASSERT_TRUE(Until([&] { return Screen() == "gold_rush" && client->slots().current(); }, "the slot downloaded again"));
    EXPECT_EQ(Downloads("gold_rush.zip"), 2);
}

// No file can grow while the limit holds, as on a full disk.
class FullDisk {
public:
    FullDisk() {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit none{0, old_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~FullDisk() { setrlimit(RLIMIT_FSIZE, &old_); }

private:
    rlimit old_{};
};

// A start with no room to write comes up on the login screen; what needs the disk ends in an
// alert whose button leads on, and with room again the same player gets to the lobby.
TEST_F(Road, AStartOnAFullDisk) {
    FreshHome();
    std::optional<FullDisk> full(std::in_place);
    log.Expect("The device id can't be kept, going on without it: Can't write file");
    log.Expect("The cache could not be prepared, going on without it: Can't write file");
    log.Expect("Can't write file");
    StartClient();
    ASSERT_TRUE(Until([&] { return Screen() == "main_menu"; }, "the login screen"));
    Press("device_id_l");
    ASSERT_TRUE(Until([&] { return AlertShown(); }, "the alert"));
    full.reset();
    Close("OnOkPressed");
    ASSERT_NO_FATAL_FAILURE(EnterLobby());
}

// Every language the window offers leads from the login screen to the lobby in its own words.
TEST_F(Road, EveryOfferedLanguageReachesTheLobby) {
    for (const std::string& locale : kShippedLocales) {
        SCOPED_TRACE(locale);
        FreshHome();
        StartClient();
        ASSERT_TRUE(Until([&] { return Screen() == "main_menu"; }, "the login screen"));
        app->localization().ChangeLocale(locale);
        Wait(2);   // the login screen comes again, through the loading screen
        ASSERT_NO_FATAL_FAILURE(EnterLobby());
        EXPECT_EQ(app->localization().GetCurrentLocale(), locale);
        EXPECT_NE(app->localization().GetLocalizedString("LOBBY_PICK_A_SLOT"), "LOBBY_PICK_A_SLOT");
        EXPECT_FALSE(log.Contains("Lobby mount error"));
    }
}


// The player's windows on the lobby pack's hall, each brought by the stand-in or the hall and
// closed by its own controls: the welcome of a first login, a best-player prize collected, an
// achievement and a group (selected as the shown group), a leaderboard place, and the level bar's
// progress popup.
TEST_F(Road, ThePlayersWindowsComeAndGoByTheirControls) {
    StartClient();
    EnterLobby();
    EXPECT_TRUE(welcomed);
    EXPECT_EQ(welcome_coins, "5K");

    game_server->GivePrize(0, 1, 150000, 0);
    ASSERT_TRUE(Until([&] { return Active("winner_of_best_player_window_bg"); }, "the prize window"));
    EXPECT_EQ(Text("winner_of_best_player_window_text_win_3_2"), "in the coins rating");
    Press("winner_of_best_player_window_button_check_zone");
    EXPECT_FALSE(Active("winner_of_best_player_window_check"));
    Press("winner_of_best_player_window_get_button_l");
    ASSERT_TRUE(Until([&] { return Received("prize.collect") == 1; }, "the collect"));
    EXPECT_NE(LastReceived("prize.collect").find("\"id\":10"), std::string::npos) << LastReceived("prize.collect");
    EXPECT_FALSE(Active("winner_of_best_player_window_bg"));

    game_server->CompleteAchievement(3, 1);
    ASSERT_TRUE(Until([&] { return Active("achievements_complete_window_bg"); }, "the achievement window"));
    EXPECT_EQ(Text("achievements_complete_window_text_1"), "Achievement 3");
    Press("achievements_complete_window_close_l");
    EXPECT_FALSE(Active("achievements_complete_window_bg"));

    game_server->CompleteGroup(2, 10, 1);
    ASSERT_TRUE(Until([&] { return Active("achievements_group_complete_bg"); }, "the group window"));
    EXPECT_EQ(Text("achievements_group_complete_text_chips"), "10");
    Press("achievements_group_complete_window_button_check_zone");
    Press("achievements_group_complete_right_button_l");
    ASSERT_TRUE(Until([&] { return Received("achievement.select") == 1; }, "the selection"));
    EXPECT_NE(LastReceived("achievement.select").find("\"id\":2"), std::string::npos) << LastReceived("achievement.select");
    EXPECT_NE(LastReceived("achievement.select").find("\"checked\":true"), std::string::npos);
    EXPECT_FALSE(Active("achievements_group_complete_bg"));

    game_server->ReachPlace(2, 1);
    ASSERT_TRUE(Until([&] { return Active("top_notification_background"); }, "the leaderboard notice"));
    EXPECT_EQ(Text("top_notification_title"), "Top three!");
    Press("top_notification_check_box_zone");
    Press("top_notification_close_btn");
    EXPECT_FALSE(Active("top_notification_background"));

    Press("top_bar_level");
    ASSERT_TRUE(Until([&] { return Active("popup_top_window_bg"); }, "the level-progress popup"));
    EXPECT_EQ(Text("popup_top_window_count_next_level"), "2");
    Press("popup_top_window_bg");
    EXPECT_FALSE(Active("popup_top_window_bg"));
    Wait(0.5);
    EXPECT_FALSE(app->shell().IsGamePaused());
    EXPECT_EQ(Received("share.post"), 0u);
}


// A level reached on the slot screen brings the level-up window with the new level's values; its
// share box cleared, OK hides it and the slot plays on. On the lobby the same level shows nothing.
TEST_F(Road, ALevelReachedInTheSlotShowsTheLevelUpWindow) {
    StartClient();
    EnterLobby();
    game_server->ReachNextLevel();
    Wait(0.5);
    EXPECT_FALSE(Active("new_level_window_background"));
    Press("slot_button_1");
    ASSERT_TRUE(Until([&] { return Screen() == "gold_rush" && client->slots().current() && LoggedIn(); },
                      "the slot screen"));
    Wait(0.5);
    game_server->ReachNextLevel();
    ASSERT_TRUE(Until([&] { return Active("new_level_window_background"); }, "the level-up window"));
    EXPECT_EQ(Text("new_level_window_level_value"), "3");
    EXPECT_EQ(Text("new_level_window_bonus_value"), "300");
    EXPECT_EQ(Text("new_level_window_title_line_1"), "Congratulations!");
    EXPECT_TRUE(Active("new_level_window_short_plates"));
    EXPECT_TRUE(app->shell().IsGamePaused());
    Press("new_level_window_check_zone");
    EXPECT_FALSE(Active("new_level_window_check"));
    Press("new_level_window_one_button");
    EXPECT_FALSE(Active("new_level_window_background"));
    // A guest at level 3 is then asked to connect a social network; its close lets the slot play on.
    ASSERT_TRUE(Until([&] { return Active("info_social_connecting_window_background"); }, "the social-connecting prompt"));
    EXPECT_EQ(Text("info_social_connecting_window_text_vk_button"), "VK");
    EXPECT_TRUE(app->shell().IsGamePaused());
    Press("info_social_connecting_window_close_l");
    EXPECT_FALSE(Active("info_social_connecting_window_background"));
    Wait(0.5);
    EXPECT_FALSE(app->shell().IsGamePaused());
    EXPECT_EQ(Received("share.post"), 0u);
}


// The happy-time promotions the stand-in pushes, shown by the lobby pack's hall one at a time: the
// value of each kind, "promo.check" once the window shows, the countdown that closes the deposit
// bonus at 0, the coins gift collected ("gifts.take" with the gift's id as text) through the
// collected-coins window, the free-spins gift without a gift closing, the sale and slot closed
// by their close button; the hall is usable after each.
TEST_F(Road, HappyTimePromotionsOfEachKind) {
    StartClient();
    EnterLobby();
    auto shown = [&](const char* overlay) { return Until([&] { return Active(overlay); }, overlay); };

    game_server->PushHappyTime(101, 3, 50, 2);
    ASSERT_TRUE(shown("info_window_happy_hour_overlay_1"));
    EXPECT_EQ(Text("info_window_happy_hour_blocker_text_1_1"), "50%");
    // Its border plays the shipped frames.
    const std::string frame = BorderFrame(*app, "Border_anim_");
    EXPECT_NE(frame, "");
    Wait(0.2);
    EXPECT_NE(BorderFrame(*app, "Border_anim_"), frame);
    EXPECT_EQ(Received("promo.check"), 1u);
    EXPECT_NE(LastReceived("promo.check").find("101"), std::string::npos) << LastReceived("promo.check");
    ASSERT_TRUE(Until([&] { return !Active("info_window_happy_hour_overlay_1"); }, "the countdown's close", 200));

    game_server->GiveSystemGift(0, "g-7");
    game_server->PushHappyTime(102, 1, 150000, 60);
    ASSERT_TRUE(shown("info_window_happy_hour_overlay_2"));
    EXPECT_FALSE(Active("info_window_close_button"));
    EXPECT_EQ(Received("promo.check"), 2u);
    Press("info_window_one_button");
    ASSERT_TRUE(Until([&] { return Received("gifts.take") == 1; }, "the gift taken"));
    EXPECT_NE(LastReceived("gifts.take").find("\"giftId\":\"g-7\""), std::string::npos) << LastReceived("gifts.take");
    ASSERT_TRUE(shown("info_window_get_coins_overlay_1"));
    Press("info_window_one_button");
    EXPECT_FALSE(Active("info_window_get_coins_overlay_1"));

    game_server->PushHappyTime(103, 2, 10, 60);
    ASSERT_TRUE(shown("info_window_happy_hour_overlay_3"));
    EXPECT_EQ(Text("info_window_happy_hour_blocker_text_1_1"), "10");
    Press("info_window_one_button");   // no free-spins gift came: the window just closes
    EXPECT_FALSE(Active("info_window_happy_hour_overlay_3"));

    game_server->PushHappyTime(104, 4, 30, 60, 2);
    ASSERT_TRUE(shown("info_window_happy_hour_overlay_4"));
    EXPECT_EQ(Text("info_window_happy_hour_blocker_text_1_1"), "30%");
    EXPECT_TRUE(Active("info_window_happy_hour_top_overlay_time_2"));
    Press("info_window_close_button");
    EXPECT_FALSE(Active("info_window_happy_hour_overlay_4"));

    game_server->PushHappyTime(105, 5, 1, 60, 1, 99);
    ASSERT_TRUE(shown("info_window_happy_hour_blocker"));
    EXPECT_EQ(Text("info_window_happy_hour_text_button"), app->localization().GetLocalizedString("CLOSE"));
    Press("info_window_one_button");   // below the slot's level: it only closes
    EXPECT_FALSE(Active("info_window_happy_hour_blocker"));
    EXPECT_EQ(Received("promo.check"), 5u);
    EXPECT_EQ(Screen(), "lobby");
    Wait(0.5);
    EXPECT_FALSE(app->shell().IsGamePaused());
}


ui::UiWindows& Dialogs(Application& app) {
    return *app.shell().game().scripts->Find("ui_windows")->As<ui::UiWindows>();
}

// A slot pack fetched from the lobby pack's hall shows the loading window: its waiting lines, the
// rising progress line and the slot's icon, one show counted however often the progress shows it
// again. A link that drops midway hides it with the download alert, and the spinner stops with
// that last hide; the next press fetches the pack under the window again and opens the slot.
TEST_F(Road, ASlotPackDownloadShowsTheLoadingWindow) {
    StartClient();
    ASSERT_NO_FATAL_FAILURE(EnterLobby());
    auto percent = [&] {
        const std::string line = Text("loading_window_line_3");
        const auto colon = line.find(": ");
        return colon == std::string::npos ? -1 : std::atoi(line.c_str() + colon + 2);
    };
    for (const auto fault : {devserver::ResourceFault::SlowThenDrop, devserver::ResourceFault::SlowBody}) {
        const bool drops = fault == devserver::ResourceFault::SlowThenDrop;
        SCOPED_TRACE(drops ? "the link drops" : "the pack comes whole");
        resources->SetFault(fault, "/packs/gold_rush.zip");
        if (drops) {
            log.Expect("Download packs/gold_rush.zip failed");
            log.Expect("could not be brought in");
        }
        Press("slot_button_1");
        ASSERT_TRUE(Until([&] { return Active("loading_window_background"); }, "the loading window"));
        EXPECT_EQ(Text("loading_window_line_0"), "Please wait,");
        EXPECT_EQ(Text("loading_window_line_1"), "the game is downloading.");
        EXPECT_EQ(Text("loading_window_line_2"), "It will start in a moment.");
        EXPECT_TRUE(Active("loading_window_icon_zone"));
        EXPECT_FALSE(Active("loading_window_circle")) << "the slot's icon takes the circle's place";
        const int first = percent();
        EXPECT_GE(first, 0) << Text("loading_window_line_3");
        ASSERT_TRUE(Until([&] { return percent() > first; }, "progress"));
        EXPECT_TRUE(Active("loading_window_background"));
        EXPECT_EQ(ui::LoadingWindowShowCounter(Dialogs(*app)), 1);
        EXPECT_TRUE(ui::LoadingWindowSpinning(Dialogs(*app)));
        if (!drops) break;
        ASSERT_TRUE(Until([&] { return AlertShown(); }, "the download alert"));
        EXPECT_EQ(ui::LoadingWindowShowCounter(Dialogs(*app)), 0);
        EXPECT_FALSE(ui::LoadingWindowSpinning(Dialogs(*app)));
        EXPECT_EQ(Screen(), "lobby");
        Close("OnCancelPressed");
        EXPECT_FALSE(Active("loading_window_background"));
    }
    ASSERT_TRUE(Until([&] { return Screen() == "gold_rush" && client->slots().current() && LoggedIn(); }, "the slot"));
    EXPECT_EQ(Downloads("gold_rush.zip"), 2);
}

// Another pack's zip in place of the lobby pack's (its flag and record intact), whatever pack it
// is, is found at the next run's mount: unmounted and deleted, with the mount's alert on the
// loader; its button leads to the login screen, and the next entry downloads the lobby pack again
// and reaches its hall.
TEST_F(Road, AWrongLobbyPackIsDownloadedAgain) {
    StartClient();
    ASSERT_NO_FATAL_FAILURE(EnterLobby());
    int downloads = 1;
    for (const char* other : {"buy_chips.zip", "gold_rush.zip"}) {
        SCOPED_TRACE(other);
        StartClient();   // the wrong zip is there from the start of a run
        std::filesystem::copy_file(std::string(VELLORY_PACKS_DIR) + "/" + other, host->fs().RealPath(kLobbyPak),
                                   std::filesystem::copy_options::overwrite_existing);
        log.Expect("Lobby mount error Can't open file '/lobby/locales/en-US/data/strings/strings.xml'");
        ASSERT_TRUE(Until([&] { return AlertShown(); }, "the alert"));
        EXPECT_EQ(Screen(), "loader");
        EXPECT_FALSE(host->fs().Exists(kLobbyPak));
        EXPECT_FALSE(host->fs().IsMounted("/lobby"));
        Close("OnOkPressed");
        ASSERT_NO_FATAL_FAILURE(EnterLobby());
        EXPECT_EQ(Downloads("lobby.zip"), ++downloads);
        EXPECT_TRUE(host->fs().IsMounted("/lobby"));
        EXPECT_TRUE(Active("top_bar_level")) << "the lobby pack's hall";
    }
}

// The deposit bonus and the sale the stand-in pushes open the shop with their OK: the buy-chips
// pack comes from the stand-in once, the shop shows as a window that pauses the game, the back
// key closes the first, its close button the second, and the hall plays on.
TEST_F(Road, DepositAndSalePromotionsOpenTheShop) {
    StartClient();
    ASSERT_NO_FATAL_FAILURE(EnterLobby());
    struct Case {
        const char* name;
        int unique_id, type;
        const char* overlay;
        bool back_key;
    };
    const Case cases[] = {{"deposit bonus", 301, 3, "info_window_happy_hour_overlay_1", true},
                          {"sale", 302, 4, "info_window_happy_hour_overlay_4", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        game_server->PushHappyTime(c.unique_id, c.type, 30, 60);
        ASSERT_TRUE(Until([&] { return Active(c.overlay); }, c.overlay));
        Press("info_window_one_button");
        ASSERT_TRUE(Until([&] { return Active("buy_chips_background"); }, "the shop"));
        EXPECT_EQ(Text("buy_chips_title"), "Get more chips");
        EXPECT_EQ(Dialogs(*app).manager().StackSize(), 1u);
        Wait(0.1);
        EXPECT_FALSE(Active(c.overlay));
        EXPECT_FALSE(Active("loading_window_background")) << "the shop takes the loading window's place";
        EXPECT_TRUE(app->shell().IsGamePaused());
        if (c.back_key) EXPECT_TRUE(Dialogs(*app).manager().OnBackPressed());
        else Press("buy_chips_close_button");
        Wait(0.5);
        EXPECT_FALSE(Active("buy_chips_background"));
        EXPECT_FALSE(app->shell().IsGamePaused());
    }
    EXPECT_EQ(Downloads("buy_chips.zip"), 1);
    EXPECT_EQ(Received("promo.check"), 2u);
    EXPECT_EQ(Screen(), "lobby");
}

// The player's own profile from the top bar, its achievements tab and back; a friend's from the
// lobby's friends with the photo downloaded through the URL sprite, both answers in either order,
// and the gift of the chosen kind; the group-complete window with the player's photo.
TEST_F(Road, TheProfilesOfThePlayerAndOfAFriend) {
    // The photos of the rival and of the first game friends (user ids 700001 on): a shipped picture.
    std::filesystem::create_directories(served.path() / "photos");
    for (const int user : {devserver::kRivalUserId, 700001, 700002, 700003})
        std::filesystem::copy_file(kData + "/data/res/textures/common.png", served.path() / "photos" / (std::to_string(user) + ".png"));
    StartClient();
    EnterLobby();
    game_server->SetPhotoBase(resources->BaseUrl() + "photos/");

    Press("top_bar_profile");
    ASSERT_TRUE(Until([&] { return !Text("profile_window_text_value_balance").empty(); }, "the own profile filled"));
    EXPECT_TRUE(Active("profile_window_bg"));
    EXPECT_EQ(Received("user.profile"), 1u);
    EXPECT_EQ(Text("profile_window_text_name"), "Guest ");
    EXPECT_EQ(Text("profile_window_text_value_favorite_slot"), "Gold Rush");
    EXPECT_TRUE(Active("profile_window_get_cons_l"));
    EXPECT_FALSE(Active("profile_window_send_gift_l"));
    ASSERT_TRUE(ui::PlayerCardOf(Dialogs(*app)).avatar);
    EXPECT_EQ(ui::PlayerCardOf(Dialogs(*app)).avatar->GetUrl(), "");   // a guest has no photo

    Press("profile_window_show_profile_window");
    ASSERT_TRUE(Until([&] { return !Text("achievements_window_all_achievements_count").empty(); }, "the achievements tab"));
    EXPECT_FALSE(Active("profile_window_bg"));
    EXPECT_EQ(Text("achievements_window_text_name"), "Guest ");
    // The header's photo moved to this tab: the profile's went with its hide, the details brought this one.
    ASSERT_TRUE(ui::PlayerCardOf(Dialogs(*app)).avatar);
    EXPECT_TRUE(ui::PlayerCardOf(Dialogs(*app)).avatar->GetSprite()->IsAttached());
    Press("achievements_window_show_profile_window");
    ASSERT_TRUE(Until([&] { return Received("user.profile") == 2 && !Text("profile_window_text_value_balance").empty(); },
                      "the profile tab again"));
    Press("profile_window_close_button");
    EXPECT_FALSE(Active("profile_window_bg"));
    EXPECT_FALSE(ui::PlayerCardOf(Dialogs(*app)).avatar);

    for (const bool details_first : {false, true}) {
        SCOPED_TRACE(details_first ? "details first" : "profile first");
        game_server->SetProfileDetailsFirst(details_first);
        const std::string tile = details_first ? "2" : "1";
        const std::string name = Text("friend_name_" + tile);
        ASSERT_FALSE(name.empty());
        Press("friend_tile_" + tile);
        ASSERT_TRUE(Until([&] { return Text("profile_window_text_name") == name &&
                                       !Text("profile_window_text_value_balance").empty(); },
                          "the friend's profile filled"));
        const std::int64_t user = ui::ProfileWindowOf(Dialogs(*app)).user_id();
        const std::string photo = std::to_string(user) + ".png";
        EXPECT_EQ(Text("profile_window_text_value_city"), "-");
        EXPECT_EQ(Text("profile_window_text_value_battle_wins_loses"), "1/1");
        EXPECT_FALSE(Active("profile_window_get_cons_l"));
        EXPECT_TRUE(Active("profile_window_send_gift_l"));
        std::shared_ptr<ui::UrlSprite> avatar = ui::PlayerCardOf(Dialogs(*app)).avatar;
        ASSERT_TRUE(avatar);
        EXPECT_EQ(avatar->GetUrl(), resources->BaseUrl() + "photos/" + photo);
        if (!details_first) {
            // The picture arrives through the downloads and replaces the clear placeholder.
            ASSERT_TRUE(Until([&] { return avatar->files() && avatar->GetSprite()->Material() == avatar->files()->material; },
                              "the friend's photo"));
            Press("profile_window_close_button");
            continue;
        }
        Press("profile_window_send_gift_l");
        ASSERT_TRUE(Until([&] { return Active("window_gift_select_btn_1_zone"); }, "the gift-kind choice"));
        Press("window_gift_select_btn_2_zone");
        ASSERT_TRUE(Until([&] { return Received("gifts.sent") == 1; }, "the gift sent"));
        EXPECT_NE(LastReceived("gifts.sent").find("\"giftType\":0"), std::string::npos) << LastReceived("gifts.sent");
        Wait(4);
        // The answered gift list: the same friend is offered no second gift.
        Press("friend_tile_" + tile);
        ASSERT_TRUE(Until([&] { return Active("profile_window_bg"); }, "the friend's profile again"));
        EXPECT_FALSE(Active("profile_window_send_gift_l"));
        Press("profile_window_close_button");
    }

    game_server->CompleteGroup(3, 150000, 0);
    ASSERT_TRUE(Until([&] { return Active("achievements_group_complete_bg"); }, "the group window"));
    const std::shared_ptr<ui::UrlSprite>& group_photo = ui::AchievementWindowsOf(Dialogs(*app)).group_avatar();
    ASSERT_TRUE(group_photo);
    EXPECT_TRUE(group_photo->shown());
    Press("achievements_group_complete_window_button_check_zone");   // no share: a guest is asked to log in
    Press("achievements_group_complete_right_button_l");
    EXPECT_FALSE(Active("achievements_group_complete_bg"));
    EXPECT_FALSE(ui::AchievementWindowsOf(Dialogs(*app)).group_avatar());
    Wait(0.5);
    EXPECT_FALSE(app->shell().IsGamePaused());
}

// Invitations on the lobby pack's lobby, from the stand-in: each shows its inviter with the photo
// fetched from the photo stand-in and a countdown of its own. A second invitation waits behind
// the first and leaves its ids and countdown alone; declining the first tells the server and
// brings the second with a full countdown and its own photo, whose accept searches for that
// inviter and plays the battle.
TEST_F(Road, OverlappingInvitationsOnTheLobbyEachKeepTheirOwn) {
    StartClient();
    ASSERT_NO_FATAL_FAILURE(EnterLobby());
    game_server->ClearReceived();
    game_server->SendInvite(1);
    ASSERT_TRUE(Until([&] { return Active("battle_invite_window_bg"); }, "the first invitation"));
    EXPECT_EQ(ShownInvitation(), std::make_pair(std::int64_t{1}, std::int64_t{devserver::kRivalUserId}));
    EXPECT_EQ(Text("battle_invite_window_name"), "Rita");
    ASSERT_TRUE(Until([&] { return PhotoShows("rita"); }, "Rita's photo"));
    EXPECT_EQ(PhotoRequests("/avatars/rita.png"), 1u);
    Wait(5);
    const int first_left = InviteTimeLeft();
    EXPECT_LT(first_left, 30);

    game_server->SendInvite(3, devserver::kSecondRivalUserId);
    Wait(1);
    EXPECT_EQ(ShownInvitation(), std::make_pair(std::int64_t{1}, std::int64_t{devserver::kRivalUserId}));
    EXPECT_EQ(Text("battle_invite_window_name"), "Rita");
    EXPECT_EQ(InviteTimeLeft(), first_left - 1) << "the queued invitation leaves the shown countdown alone";
    EXPECT_TRUE(PhotoShows("rita"));
    EXPECT_EQ(PhotoRequests("/avatars/sam.png"), 0u);

    Press("battle_invite_window_left_button_l");
    ASSERT_TRUE(Until([&] { return Received("battle.cancelinvite") == 1; }, "the decline at the server"));
    EXPECT_NE(LastReceived("battle.cancelinvite").find("\"userId\":900001"), std::string::npos)
        << LastReceived("battle.cancelinvite");
    EXPECT_EQ(ShownInvitation(), std::make_pair(std::int64_t{3}, std::int64_t{devserver::kSecondRivalUserId}));
    EXPECT_EQ(Text("battle_invite_window_name"), "Sam");
    EXPECT_GE(InviteTimeLeft(), 29) << "its own countdown starts when it shows";
    ASSERT_TRUE(Until([&] { return PhotoShows("sam"); }, "Sam's photo"));
    EXPECT_FALSE(PhotoShows("rita")) << "the first photo went with its invitation";

    // The stand-in may answer the search within the press's frames: its window can be gone already.
    Press("battle_invite_window_right_button_l");
    ASSERT_TRUE(Until([&] { return Received("battle.search") == 1; }, "the aimed search"));
    EXPECT_NE(LastReceived("battle.search").find("\"userId\":900002"), std::string::npos) << LastReceived("battle.search");
    EXPECT_NE(LastReceived("battle.search").find("\"modeId\":3"), std::string::npos);
    EXPECT_EQ(Received("battle.interrupt"), 0u);
    ASSERT_TRUE(Until([&] { return Screen() == "gold_rush" && client->slots().current() &&
                                   client->slots().current()->battle(); },
                      "the battle's slot"));
}

// An invitation left unanswered lapses: "battle.interrupt" and never a decline; the lobby's
// battles panel comes back and the lobby stays.
TEST_F(Road, AnUnansweredInvitationLapsesOnTheLobby) {
    StartClient();
    ASSERT_NO_FATAL_FAILURE(EnterLobby());
    game_server->ClearReceived();
    game_server->SendInvite(1);
    ASSERT_TRUE(Until([&] { return Active("battle_invite_window_bg"); }, "the invitation"));
    Wait(30.5);
    EXPECT_EQ(Received("battle.interrupt"), 0u) << "the end waits a second after 0";
    Wait(1);
    EXPECT_EQ(Received("battle.interrupt"), 1u);
    EXPECT_EQ(Received("battle.cancelinvite"), 0u);
    EXPECT_FALSE(Active("battle_invite_window_bg"));
    EXPECT_FALSE(ShownInvitation());
    EXPECT_TRUE(Active("battles_window_background"));
    EXPECT_EQ(Screen(), "lobby");
}

// The battle overlay shows both players' photos over its avatar frames, fetched from the photo
// stand-in.
TEST_F(Road, TheBattleOverlayShowsBothPhotos) {
    ASSERT_NO_FATAL_FAILURE(EnterABattleFromThePanel());
    EXPECT_EQ(client->slots().current()->battle()->photo_count(), 2u);
    ASSERT_TRUE(Until([&] { return PhotoShows("rita"); }, "the rival's photo on the overlay"));
    EXPECT_EQ(PhotoMaterials().size(), 2u);
    // Each stands at the centre of its frame's layout, just in front of it.
    const AnimationScreen& screen = *app->shell().game().current_screen;
    for (const char* frame : {"battle_overlay_player_avatar", "battle_overlay_opponent_avatar"}) {
        const Sprite* placeholder = screen.sprites.Find(frame);
        ASSERT_TRUE(placeholder && placeholder->layout) << frame;
        const double x = ui::LayoutNumber(placeholder->layout, "Left") + ui::LayoutNumber(placeholder->layout, "Width") / 2;
        const double y = -ui::LayoutNumber(placeholder->layout, "Top") - ui::LayoutNumber(placeholder->layout, "Height") / 2;
        std::size_t over = 0;
        for (const auto& child : screen.node->Children())
            over += child->Name() == "url_sprite" && child->Position().x == x && child->Position().y == y &&
                    child->Position().z < placeholder->z && child->Position().z > placeholder->z - 0.001;
        EXPECT_EQ(over, 1u) << frame;
    }
}

// The link drops mid-battle. A battle gets no silent reconnect: the RECONNECT alert comes, and
// its button drops the slot entry from the requests to re-send, so the reconnect logs in again
// and lands in the lobby. The battle is over on both sides: the next slot is no battle.
TEST_F(Road, AReconnectDuringABattleEndsItInTheLobby) {
    ASSERT_NO_FATAL_FAILURE(EnterABattleFromThePanel());
    ASSERT_TRUE(Until([&] { return client->slots().current()->battle()->battle_started(); }, "the counter's close"));
    log.Expect("Connection closed by peer");
    game_server->ClearReceived();
    game_server->DropAllLinks();
    ASSERT_TRUE(Until([&] { return AlertShown(); }, "the reconnect alert"));
    Wait(2);
    EXPECT_EQ(Received("user.authenticate"), 0u) << "no silent reconnect in a battle";
    EXPECT_EQ(Screen(), "gold_rush");

    Close("OnOkPressed");
    ASSERT_TRUE(Until([&] { return Screen() == "lobby" && LoggedIn(); }, "the lobby after the reconnect"));
    EXPECT_EQ(Received("user.authenticate"), 1u);
    EXPECT_EQ(Received("slot.init"), 0u) << "the battle's slot is not entered again";
    EXPECT_FALSE(app->app_data().Get(IS_BATTLE_ACTIVE).Truthy());
    EXPECT_TRUE(log.Contains("battle ends with the old session"));
    Wait(0.5);
    EXPECT_FALSE(AlertShown());

    Press("slot_button_1");
    ASSERT_TRUE(Until([&] { return Screen() == "gold_rush" && client->slots().current() && LoggedIn(); },
                      "the slot again"));
    EXPECT_FALSE(client->slots().current()->battle()) << "the next slot is no battle";
}

// The rival leaves mid-battle: the opponent-left alert, whose close goes back to the lobby. The
// next battle searched from the panel shows no stale alert and starts as the first did.
TEST_F(Road, TheRivalLeavingAndTheNextBattle) {
    ASSERT_NO_FATAL_FAILURE(EnterABattleFromThePanel());
    ASSERT_TRUE(Until([&] { return client->slots().current()->battle()->battle_started(); }, "the counter's close"));
    game_server->InterruptBattle();
    ASSERT_TRUE(Until([&] { return AlertShown(); }, "the opponent-left alert"));
    EXPECT_TRUE(app->app_data().Get(BATTLE_INTERRUPTED).Truthy());
    Close("OnCancelPressed");
    ASSERT_TRUE(Until([&] { return Screen() == "lobby" && LoggedIn(); }, "the lobby"));

    if (!Active("battles_window_background")) Press("battles_button");
    game_server->ClearReceived();
    Press("battles_search_button");
    ASSERT_TRUE(Until([&] { return Screen() == "gold_rush" && client->slots().current() &&
                                   client->slots().current()->battle(); },
                      "the next battle's slot"));
    EXPECT_FALSE(app->app_data().Get(BATTLE_INTERRUPTED).Truthy());
    SlotTemplate* slot = client->slots().current();
    ASSERT_TRUE(Until([&] { return slot->battle()->battle_started(); }, "the next counter's close"));
    EXPECT_FALSE(AlertShown()) << "the last battle's leave is not shown again";
    EXPECT_EQ(Received("battle.ready"), 1u);
}


// The OK actions of the promotions that lead on: the free-spins gift the stand-in gave opens the
// lobby's slot picker, whose pick takes the gift ("gifts.take" with the gift's and the slot's ids);
// the slot promotion at a level the player has reached plays the slot. The border of the slot
// promotion goes on under a pausing alert stacked above it.
TEST_F(Road, PromotionsWhoseOkLeadsOn) {
    StartClient();
    ASSERT_NO_FATAL_FAILURE(EnterLobby());
    game_server->GiveSystemGift(1, "fs-9");
    game_server->PushHappyTime(201, 2, 10, 60);
    ASSERT_TRUE(Until([&] { return Active("info_window_happy_hour_overlay_3"); }, "the free-spins gift"));
    Press("info_window_one_button");
    ASSERT_TRUE(Until([&] { return Active("take_free_spins_background"); }, "the slot picker"));
    Press("slot_button_1");
    ASSERT_TRUE(Until([&] { return Received("gifts.take") == 1; }, "the gift taken"));
    EXPECT_NE(LastReceived("gifts.take").find("\"giftId\":\"fs-9\""), std::string::npos) << LastReceived("gifts.take");
    EXPECT_NE(LastReceived("gifts.take").find("\"slotId\":1"), std::string::npos) << LastReceived("gifts.take");
    EXPECT_EQ(Screen(), "lobby");
    Press("take_free_spins_close");
    EXPECT_FALSE(Active("take_free_spins_background"));

    game_server->PushHappyTime(202, 5, 1, 60);   // no level given: level 1
    ASSERT_TRUE(Until([&] { return Active("info_window_happy_hour_blocker"); }, "the slot promotion"));
    EXPECT_EQ(Text("info_window_happy_hour_text_button"), app->localization().GetLocalizedString("INFO_WINDOW.PLAY"));
    engine->RunString("game.scripts.ui_windows.ShowAlertWindow(nil, nil, function() end, nil, {'above'})", "=road");
    Wait(0.1);
    ASSERT_TRUE(AlertShown());
    ASSERT_TRUE(app->shell().IsGamePaused());
    const std::string frame = BorderFrame(*app, "Border_anim_");
    EXPECT_NE(frame, "");
    Wait(0.2);
    EXPECT_NE(BorderFrame(*app, "Border_anim_"), frame) << "the border stands still under the pause";
    Close("OnCancelPressed");
    ASSERT_TRUE(Active("info_window_happy_hour_blocker"));
    Press("info_window_one_button");
    ASSERT_TRUE(Until([&] { return Screen() == "gold_rush" && client->slots().current() && LoggedIn(); }, "the slot"));
    EXPECT_EQ(Received("promo.check"), 2u);
}


// A level reached by a spin on the sample slot: its window waits for the reels to land, and its
// follow-ups then come one at a time in order: the level's bonus, a guest's prompt to connect a
// network, and the slot that opens at that level.
TEST_F(Road, ALevelReachedByASpinShowsAfterTheReelsWithItsFollowUpsInOrder) {
    game_server->SetLevelBonuses({{3, 50}});
    StartClient();
    EnterLobby();
    game_server->ReachNextLevel();   // level 2: nothing on the lobby
    Wait(0.5);
    Press("slot_button_1");
    ASSERT_TRUE(Until([&] { return Screen() == "gold_rush" && client->slots().current() && LoggedIn(); }, "the slot"));
    // A second slot that opens at level 3, as the lobby describes it and the server lists it.
    engine->RunString("local d = ApplicationDataGet(SLOTS_DESCS) local s = {} for k, v in pairs(d[1]) do s[k] = v end "
                      "s.id = 2 s.level = 3 d[#d + 1] = s ApplicationDataSet(SLOTS_DESCS, d)",
                      "=road");
    nlohmann::ordered_json slots = nlohmann::ordered_json::array();
    for (const int level : {1, 3})
        slots.push_back({{"id", level == 1 ? 1 : 2}, {"path", "gold_rush"}, {"gameName", "GOLD_RUSH_NAME"}, {"level", level},
                         {"lines", 20}, {"isVote", true}, {"feature", 0}, {"gameLevel", level}});
    game_server->Push(nlohmann::ordered_json::array({{{"event", "slots.update"}, {"slots", slots}}}));
    Wait(1);

    SlotTemplate* slot = client->slots().current();
    game_server->LevelUpOnNextSpin();
    Press("play_button");
    auto level = [&] {
        const script::Values v = engine->RunString("local l = GetUserLevel() return l and l.id", "=road");
        return v.empty() || !v[0].IsNumber() ? 0.0 : v[0].AsNumber();
    };
    ASSERT_TRUE(Until([&] { return level() == 3; }, "the spin's level"));
    EXPECT_TRUE(slot->spin_started());
    EXPECT_FALSE(Active("new_level_window_background")) << "not while the reels turn";
    ASSERT_TRUE(Until([&] { return !slot->spin_started(); }, "the reels landed"));
    ASSERT_TRUE(Until([&] { return Active("new_level_window_background"); }, "the level-up window"));
    EXPECT_EQ(Text("new_level_window_level_value"), "3");
    Press("new_level_window_check_zone");
    Press("new_level_window_one_button");
    EXPECT_FALSE(Active("new_level_window_background"));

    ASSERT_TRUE(Until([&] { return Active("info_window_bonus_by_level_present"); }, "the level's bonus"));
    EXPECT_EQ(Text("info_window_bonus_by_level_text_line_1"), "From level 3 on");
    EXPECT_EQ(Text("info_window_bonus_by_level_text_line_4"), "50% more coins");
    EXPECT_FALSE(Active("info_social_connecting_window_background"));
    Press("info_window_close_button");
    ASSERT_TRUE(Until([&] { return Active("info_social_connecting_window_background"); }, "the social prompt"));
    EXPECT_FALSE(Active("info_window_new_game_overlay1"));
    Press("info_social_connecting_window_close_l");
    ASSERT_TRUE(Until([&] { return Active("info_window_new_game_overlay1"); }, "the new slot"));
    Press("info_window_close_button");
    EXPECT_FALSE(Active("info_window_new_game_overlay1"));
    Wait(0.5);
    EXPECT_FALSE(app->shell().IsGamePaused());
    EXPECT_EQ(Received("share.post"), 0u);
}

// The best-player prizes of each place and kind the stand-in gives: each window shows its place's
// and its kind's overlay and the rating's name, and is collected by its own id; with the share
// box left ticked it is collected too and a guest is asked to log in. Then the leaderboard notice
// of each kind, and the level-progress popup at the last level.
TEST_F(Road, BestPlayerPrizesLeaderboardNoticesAndTheTopLevel) {
    StartClient();
    EnterLobby();
    struct Prize {
        int type, place;
        std::int64_t coins, diamonds;
        const char* rating;
    } prizes[] = {{0, 1, 150000, 0, "in the coins rating"}, {1, 2, 0, 5, "in the diamonds rating"},
                  {2, 3, 90000, 0, "in the battles rating"}, {0, 4, 0, 2, "in the coins rating"}};
    std::size_t collected = 0;
    for (const Prize& p : prizes) {
        SCOPED_TRACE(p.place);
        game_server->GivePrize(p.type, p.place, p.coins, p.diamonds);
        ASSERT_TRUE(Until([&] { return Active("winner_of_best_player_window_bg"); }, "the prize window"));
        Wait(0.1);
        for (int i = 1; i <= 3; ++i) EXPECT_EQ(Active("winner_of_best_player_window_overlay_" + std::to_string(i)), i == p.place) << i;
        EXPECT_TRUE(Active(std::string("winner_of_best_player_window_type_overlay_") + (p.diamonds ? "2" : "1")));
        EXPECT_EQ(Text("winner_of_best_player_window_text_win_3_2"), p.rating);
        Press("winner_of_best_player_window_button_check_zone");
        Press("winner_of_best_player_window_get_button_l");
        ASSERT_TRUE(Until([&] { return Received("prize.collect") == collected + 1; }, "the collect"));
        ++collected;
        EXPECT_NE(LastReceived("prize.collect").find("\"id\":" + std::to_string(p.place * 10 + p.type)), std::string::npos)
            << LastReceived("prize.collect");
        EXPECT_FALSE(Active("winner_of_best_player_window_bg"));
    }
    // The share box left ticked: collected all the same, and a guest is asked to connect a network.
    game_server->GivePrize(1, 1, 0, 7);
    ASSERT_TRUE(Until([&] { return Active("winner_of_best_player_window_bg"); }, "the shared prize"));
    Wait(0.1);
    Press("winner_of_best_player_window_get_button_l");
    EXPECT_FALSE(Active("winner_of_best_player_window_bg"));
    ASSERT_TRUE(Until([&] { return Received("prize.collect") == collected + 1; }, "the shared prize's collect"));
    EXPECT_NE(LastReceived("prize.collect").find("\"id\":11"), std::string::npos) << LastReceived("prize.collect");
    ASSERT_TRUE(Until([&] { return Active("locked_functionality_window_background"); }, "the log-in prompt"));
    Press("locked_functionality_window_close_l");
    EXPECT_FALSE(Active("locked_functionality_window_background"));
    EXPECT_EQ(Received("share.post"), 0u) << "a guest shares nothing";

    struct Notice {
        int place, top_type;
        const char* title;
    } notices[] = {{3, 0, "Top three!"}, {7, 1, "Top ten!"}, {40, 2, "Top hundred!"}};
    for (const Notice& n : notices) {
        SCOPED_TRACE(n.place);
        game_server->ReachPlace(n.place, n.top_type);
        ASSERT_TRUE(Until([&] { return Active("top_notification_background"); }, "the leaderboard notice"));
        EXPECT_EQ(Text("top_notification_title"), n.title);
        Press("top_notification_check_box_zone");
        Press("top_notification_close_btn");
        EXPECT_FALSE(Active("top_notification_background"));
    }

    game_server->ReachTopLevel();
    Wait(0.5);
    Press("top_bar_level");
    ASSERT_TRUE(Until([&] { return Active("popup_top_window_bg"); }, "the level-progress popup"));
    EXPECT_EQ(Text("popup_top_window_count_next_level"), "-");
    EXPECT_EQ(Text("popup_top_window_count_bonus_next_level_chips"), "-");
    EXPECT_FALSE(Text("popup_top_window_count_max_bet").empty());
    Press("popup_top_window_bg");
    EXPECT_FALSE(Active("popup_top_window_bg"));
    Wait(0.5);
    EXPECT_FALSE(app->shell().IsGamePaused());
}

// Back from a slot the player has not rated, the lobby pack asks for a rating: stars pressed, a
// comment typed on the keyboard up to its 500 characters, and OK sends "slots.vote" to the
// stand-in; the slot counts as rated from then on, in a later run too. A skip sends no stars.
TEST_F(Road, ASlotSessionEndsInItsRatingTypedAndSent) {
    game_server->SetSlotsVoted(false);
    StartClient();
    EnterLobby();
    auto session_and_back = [&] {
        Press("slot_button_1");
        ASSERT_TRUE(Until([&] { return Screen() == "gold_rush" && client->slots().current() && LoggedIn(); }, "the slot"));
        engine->RunString("SetCurrentScreen('lobby')", "=road");
        ASSERT_TRUE(Until([&] { return Screen() == "lobby" && LoggedIn(); }, "the lobby again"));
        Wait(0.5);
    };
    session_and_back();
    ASSERT_TRUE(Active("rating_window_bg")) << log.Joined();
    Press("rating_window_star_l_4");
    EXPECT_TRUE(Active("rating_window_star_p_4"));
    EXPECT_FALSE(Active("rating_window_star_p_5"));
    Press("rating_window_edit_text_button");
    auto& keyboards = dynamic_cast<platform::HeadlessKeyboards&>(host->keyboards());
    ASSERT_FALSE(keyboards.made().empty());
    for (const char c : std::string(499, 'a') + "bcd") keyboards.Type(c);
    keyboards.Close();
    Wait(0.1);
    Press("rating_window_button_right");
    ASSERT_TRUE(Until([&] { return Received("slots.vote") == 1; }, "the vote"));
    const std::string vote = LastReceived("slots.vote");
    EXPECT_NE(vote.find("\"slotId\":1"), std::string::npos) << vote;
    EXPECT_NE(vote.find("\"stars\":4"), std::string::npos) << vote;
    EXPECT_NE(vote.find("\"message\":\"" + std::string(499, 'a') + "b\""), std::string::npos) << vote;
    EXPECT_FALSE(Active("rating_window_bg"));
    ASSERT_TRUE(Until([&] { return Screen() == "lobby" && LoggedIn(); }, "the lobby after the vote"));
    Wait(0.5);
    session_and_back();
    EXPECT_FALSE(Active("rating_window_bg")) << "rated already";
    // A later run of the same player, logged in again at start: the server lists the slot as voted.
    StartClient();
    ASSERT_TRUE(Until([&] { return Screen() == "lobby" && LoggedIn(); }, "the lobby of the later run"));
    Wait(0.5);
    session_and_back();
    EXPECT_FALSE(Active("rating_window_bg")) << "rated in an earlier run";

    // A new player's first session, skipped: no stars and no comment.
    FreshHome();
    StartClient();
    EnterLobby();
    session_and_back();
    ASSERT_TRUE(Active("rating_window_bg"));
    Press("rating_window_star_l_2");
    Press("rating_window_button_left");
    ASSERT_TRUE(Until([&] { return Received("slots.vote") == 2; }, "the skip"));
    EXPECT_NE(LastReceived("slots.vote").find("\"stars\":0"), std::string::npos) << LastReceived("slots.vote");
    EXPECT_NE(LastReceived("slots.vote").find("\"message\":\"\""), std::string::npos) << LastReceived("slots.vote");
    EXPECT_FALSE(Active("rating_window_bg"));
    ASSERT_TRUE(Until([&] { return Screen() == "lobby" && LoggedIn(); }, "the lobby after the skip"));
}


// The player's achievements tab against the stand-in's answer: pages turned by the arrows, the
// overview and a drag, the bars and counts filled, and the show-beside-my-name box sent as
// "achievement.select".
TEST_F(Road, TheAchievementsTabPagesAndSendsASelection) {
    StartClient();
    EnterLobby();
    Press("top_bar_profile");
    ASSERT_TRUE(Until([&] { return Active("profile_window_bg"); }, "the profile"));
    Press("profile_window_show_profile_window");
    ASSERT_TRUE(Until([&] { return Text("achievements_window_all_achievements_count") == "11/25"; }, "the achievements filled"));
    EXPECT_EQ(Received("user.achievements"), 1u);
    EXPECT_EQ(Text("achievements_window_pages_achievement_15_progress"), "5/50");
    EXPECT_TRUE(Active("achievements_window_pages_achievement_15_progress_bar_fill"));
    ui::AchievementsWindow& window = ui::AchievementsWindowOf(Dialogs(*app));
    const int first = window.current_page();
    Press("achievements_window_next_button_l");
    Wait(1);
    EXPECT_EQ(window.current_page(), first + 1);
    Press("achievements_window_back_button_l");
    Wait(1);
    EXPECT_EQ(window.current_page(), first);
    Press("achievements_window_all_achiev_button_underlay_3");
    Wait(1);
    EXPECT_EQ(window.current_page(), 3);
    // A finger's drag to the left, as the pages' zone reports it.
    engine->RunString("local ui = game.scripts.ui_windows ui.OnDragAchievementsStarted(300) ui.OnDragAchievements(200) "
                      "ui.OnDragAchievementsEnded(200)",
                      "=road");
    Wait(1);
    EXPECT_EQ(window.current_page(), 4);
    for (int page = 3; page >= 1; --page) {
        Press("achievements_window_back_button_l");
        Wait(1);
        EXPECT_EQ(window.current_page(), page);
    }
    const std::size_t selections = Received("achievement.select");
    Press("achievements_window_pages_show_empty_1");
    ASSERT_TRUE(Until([&] { return Received("achievement.select") == selections + 1; }, "the selection"));
    EXPECT_NE(LastReceived("achievement.select").find("\"id\":1"), std::string::npos) << LastReceived("achievement.select");
    EXPECT_NE(LastReceived("achievement.select").find("\"checked\":false"), std::string::npos) << LastReceived("achievement.select");
    Press("achievements_window_close_button");
    EXPECT_FALSE(Active("achievements_window_bg"));
    Wait(0.5);
    EXPECT_FALSE(app->shell().IsGamePaused());
}

}  // namespace
}  // namespace vellory::testing
