// tests/screens/shipped_screens_test.cpp: the login and loading screens shipped in data/, run by
// the whole client against the stand-in game server on loopback: they load with everything they
// draw with, a guest login goes from the login screen through the loader to the lobby, and a
// locale switch reloads the login screen's texts.
#include <gtest/gtest.h>

#include <set>

#include "core/screen/cameras.h"
#include "core/screen/game.h"
#include "core/screen/sprites.h"
#include "core/screen/text_lines.h"
#include "devserver/game_server.h"
#include "devserver/slot_data.h"
#include "online/connection.h"
#include "online/module.h"
#include "online/social_manager.h"
#include "platform/native/tcp_connection.h"
#include "platform/resources.h"
#include "platform/vfs.h"
#include "screens/module.h"
#include "tests/support/core_world.h"
#include "ui/ui_windows.h"

namespace vellory::testing {
namespace {

class ShippedScreens : public CoreWorld {
protected:
    void SetUp() override {
        devserver::DevServerOptions options;
        options.slots.push_back(devserver::LoadSlotData(std::string(VELLORY_SOURCE_DATA) + "/slots/gold_rush/slot.json"));
        server = std::make_unique<devserver::DevServer>(std::move(options));
        server->Start();
        Build(ShippedDataOptions());
        platform::native::InstallTcpGameConnection(*host);
        online = std::make_unique<online::OnlineModule>(*app);
        screens = std::make_unique<screens::ScreensModule>(*app, *online);
        // The screens alone: content counts as ready (the whole road has its own test).
        screens->SetLoaderDelivery({});
        ui::RegisterUiWindows(*app);
        app->shell().Main();
        const std::string address = "127.0.0.1:" + std::to_string(server->port());
        online->social().SetServers(address, address, address);
    }
    void TearDown() override {
        engine.Close();
        screens.reset();
        online.reset();
        TearDownWorld();
        if (server) server->Stop();
    }
    std::string Current() {
        const auto& screen = app->shell().game().current_screen;
        return screen ? screen->name : "";
    }
    void Turn() {
        Step(0.02);
        server->Poll(1);
    }
    bool Until(const std::function<bool()>& done, const std::string& what, int turns = 1500) {
        for (int i = 0; i < turns; ++i) {
            if (done()) return true;
            Turn();
        }
        ADD_FAILURE() << "never came: " << what << " (screen '" << Current() << "')\n" << log.Joined();
        return false;
    }
    std::string Text(const std::string& line) {
        const auto& screen = app->shell().game().current_screen;
        TextLine* record = screen ? screen->text_lines.Find(line) : nullptr;
        return record && record->node ? record->node->Text() : "<no line>";
    }
    bool Active(const std::string& sprite) {
        const auto& screen = app->shell().game().current_screen;
        Sprite* record = screen ? screen->sprites.Find(sprite) : nullptr;
        return record && record->is_active;
    }

    std::unique_ptr<devserver::DevServer> server;
    std::unique_ptr<online::OnlineModule> online;
    std::unique_ptr<screens::ScreensModule> screens;
};

// Each shipped screen loads, and every material and font its objects name comes from its one
// resource list (a misspelt name would draw nothing).
TEST_F(ShippedScreens, LoadWithTheirResources) {
    Game& game = app->shell().game();
    EXPECT_EQ(game.start_screen_name, "main_menu");
    EXPECT_EQ(game.loading_screen_name, "loader");
    for (const std::string name : {"main_menu", "loader", "loader_battles"}) {
        SCOPED_TRACE(name);
        auto decl = game.screen_decls.find(name);
        ASSERT_NE(decl, game.screen_decls.end());
        AnimationScreenPtr screen = LoadAnimationScreen(app->LoadContext(), decl->second, "", game.main_timer);
        ASSERT_TRUE(screen);
        EXPECT_TRUE(screen->cameras.Find("ui_camera"));
        ASSERT_EQ(screen->resource_groups.size(), 1u);
        bool done = false;
        platform::LoadResult result;
        auto binding = app->resources().CreateBinding({screen->resource_groups[0].group});
        binding->Load({}, [&](const platform::LoadResult& r) {
            result = r;
            done = true;
        });
        app->resources().Finish();
        ASSERT_TRUE(done);
        EXPECT_TRUE(result.ok) << (result.failures.empty() ? "" : result.failures[0]);
        std::set<std::string> materials;
        for (const auto& entry : screen->sprites.entries()) materials.insert(entry.record->node->Material());
        for (const std::string& material : materials)
            EXPECT_TRUE(app->resources().FindMaterial(material)) << "material '" << material << "'";
        for (const auto& entry : screen->text_lines.entries())
            EXPECT_TRUE(entry.record->node->GetFont()) << entry.name;
    }
}

// A first visit: the guest button's normal look and only the current language's button; the guest
// button leads through the loader, which waits for the login's answers, to the lobby.
TEST_F(ShippedScreens, GuestLoginGoesThroughTheLoaderToTheLobby) {
    ASSERT_TRUE(Until([&] { return Current() == "main_menu"; }, "the login screen"));
    EXPECT_TRUE(Active("device_id_l"));
    EXPECT_FALSE(Active("device_id_d"));
    EXPECT_TRUE(Active("language_button_en-US_l"));
    EXPECT_FALSE(Active("language_button_de-DE_l"));
    EXPECT_FALSE(Active("debug_dev"));
    EXPECT_EQ(Text("device_id_l_text"), "Play as guest");
    EXPECT_FALSE(log.Contains("animation can't start")) << log.Joined();

    engine.RunString("game.scripts.main_menu.GuestLogin()", "=test");
    ASSERT_TRUE(Until([&] { return Current() == "loader"; }, "the loader"));
    ASSERT_TRUE(Until([&] { return Current() == "lobby"; }, "the lobby"));
    EXPECT_TRUE(online->connection().IsConnected());
    EXPECT_TRUE(online->connection().IsAllStoredMessagesLoaded());
    EXPECT_EQ(app->config().GetProfileProperty("LastLoggedInNetwork"), "guest");
    EXPECT_FALSE(log.Contains("is not declared")) << log.Joined();
}

// A locale switch on the login screen opens it again in the new language.
TEST_F(ShippedScreens, LocaleSwitchReloadsTheLoginScreensTexts) {
    ASSERT_TRUE(Until([&] { return Current() == "main_menu"; }, "the login screen"));
    ASSERT_TRUE(online);
    engine.RunString("OnChangeLocalizationRequest('de-DE')", "=test");
    // The change-language notice asks first; its OK switches.
    ASSERT_TRUE(Until([&] { return Active("data_transfer_window_background"); }, "the change-language notice"));
    EXPECT_EQ(app->localization().GetCurrentLocale(), "en-US");
    engine.RunString("game.scripts.ui_windows.OnOkPressed()", "=test");
    ASSERT_TRUE(Until([&] { return app->localization().GetCurrentLocale() == "de-DE"; }, "the switch"));
    ASSERT_TRUE(Until([&] { return Current() == "main_menu" && Text("device_id_l_text") == "Als Gast spielen"; },
                      "the login screen in German"));
    EXPECT_TRUE(Active("language_button_de-DE_l"));
    EXPECT_FALSE(Active("language_button_en-US_l"));
}

}  // namespace
}  // namespace vellory::testing
