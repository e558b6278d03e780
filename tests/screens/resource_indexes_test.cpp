// tests/screens/resource_indexes_test.cpp: the loader's refresh against the stand-in settings
// service and indexes: the request's query, the chain to the gate, every fault ending in the
// alert (or, once the loader is gone, in the log alone), and the period of the main timer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "devserver/settings_service.h"
#include "platform/log.h"
#include "tests/screens/delivery_world.h"

namespace vellory::testing {
namespace {

using devserver::ResourceFault;
using devserver::SettingsFault;
using script::Value;
using ::testing::ElementsAre;

class RefreshTest : public DeliveryWorld {
protected:
    void SetUp() override {
        DeliveryWorld::SetUp();
        devserver::WriteDeliveryFolder(served.path(), answer);
        app->app_data().Set(OS_TYPE, Value("Windows"));   // no lobby pack: the refresh ends in the gate
        screens::DeliveryHooks& h = module->hooks();
        h.SetServers = [this](const std::string& vk, const std::string& fb, const std::string& guest) {
            if (vk.find(':') == std::string::npos) throw std::runtime_error("Invalid server address (" + vk + ")");
            said.push_back("servers " + vk + " " + fb + " " + guest);
        };
        h.ShowErrorAlert = [this](const std::string& ok, const std::vector<std::string>& lines, std::function<void()> on_ok) {
            said.push_back("alert " + ok + " " + lines.at(0));
            alert_ok = std::move(on_ok);
        };
        h.ClearStoredMessages = [this] { said.push_back("clear stored"); };
    }

    screens::LoaderLink Loader() {
        screens::LoaderLink link;
        link.is_current = [this] { return loader_current; };
        link.set_resources_loaded = [this] { said.push_back("resources loaded"); };
        link.set_next_screen = [this] { said.push_back("gate"); };
        return link;
    }
    bool Said(const std::string& line) const { return std::find(said.begin(), said.end(), line) != said.end(); }
    bool Ended() const { return Said("gate") || alert_ok; }
    double Now() { return app->shell().game().main_timer->GetTime(); }

    devserver::SettingsAnswer answer{"_b", "https://push.vellory.invalid/", "127.0.0.1:1", "127.0.0.1:2", "127.0.0.1:3"};
    std::vector<std::string> said;
    std::function<void()> alert_ok;
    bool loader_current = true;
};

// Each value is percent-encoded on its own, so "&", "=", "#" and "+" in a value inject nothing;
// keys and their order stay.
TEST_F(RefreshTest, SettingsQueryEncodesEachValue) {
    platform::SystemProperties& p = host->properties();
    p.Set("ApplicationVersion", "1.0&e=d");
    p.Set("DeviceModel", "Galaxy S+ #2");
    p.Set("UUID", "a=b\xc3\xa9");
    const std::string base = server->BaseUrl() + "mobile/mobilesettings.ashx?";
    app->app_data().Set(OS_TYPE, Value("Android"));
    EXPECT_EQ(module->indexes().SettingsUrl(), base + "e=l&v=1.0%26e%3Dd&dv=Galaxy%20S%2B%20%232&uid=a%3Db%C3%A9&wf=1&d=a");
    p.Set("CellularOnlyInternet", "1");
    module->hooks().GetStoreName = [] { return std::string("AmazonStore"); };
    EXPECT_THAT(module->indexes().SettingsUrl(), ::testing::EndsWith("&wf=0&d=amz"));
    app->app_data().Set(OS_TYPE, Value("Windows"));
    EXPECT_THAT(module->indexes().SettingsUrl(), ::testing::EndsWith("&wf=0&d=i"));

    // Under --debug the fetch is logged, the device id read as "***".
    platform::SetDebugLogging(true);
    module->indexes().Refresh(Loader(), "lobby");
    ASSERT_TRUE(PumpUntil([&] { return Ended(); }));
    platform::SetDebugLogging(false);
    EXPECT_EQ(server->Targets().front(), "/mobile/mobilesettings.ashx?e=l&v=1.0%26e%3Dd&dv=Galaxy%20S%2B%20%232&uid=a%3Db%C3%A9&wf=0&d=i");
    EXPECT_TRUE(log.Contains("&uid=***&wf=0&d=i")) << log.Joined();
    EXPECT_FALSE(log.Contains("a%3Db")) << log.Joined();
}

// A due refresh: addresses to the social manager, push address, both indexes (named with the
// suffix) and the versions stored, the time recorded, then the gate. Within the period the next
// loader goes to the gate at once; past it, it refreshes again. Other targets never refresh.
TEST_F(RefreshTest, RefreshChainAndItsPeriod) {
    module->indexes().Refresh(Loader(), "loader");
    ASSERT_TRUE(PumpUntil([&] { return Ended(); }));
    EXPECT_THAT(said, ElementsAre("servers 127.0.0.1:1 127.0.0.1:2 127.0.0.1:3", "resources loaded", "gate"));
    EXPECT_EQ(app->app_data().Get(PUSH_NOTIFICATIONS_SERVER_URL), Value("https://push.vellory.invalid/"));
    EXPECT_EQ(app->app_data().Get(LATEST_APP_ENGINE_VERSION), Value(8.0));
    EXPECT_EQ(app->app_data().Get(LATEST_PROTOCOL_ENGINE_VERSION), Value(2000013.0));
    EXPECT_EQ(app->app_data().Get(GAMES_RESOURCES_XML).kind(), Value::Kind::Node);
    EXPECT_EQ(app->app_data().Get(PROMO_ACTIONS_XML).kind(), Value::Kind::Node);
    EXPECT_EQ(server->RequestCount("/games_resources_b.xml"), 1);
    EXPECT_EQ(server->RequestCount("/promo_actions_b.xml"), 1);
    const double done = app->app_data().Get(LAST_GAMES_RESOURCES_DOWNLOAD_TIME).AsNumber();
    EXPECT_GT(done, 0);
    EXPECT_LE(done, Now());

    said.clear();
    clock.Advance(done + 3600 - Now());
    Step(0);
    module->indexes().Refresh(Loader(), "lobby");   // exactly at the end of the period: not due
    module->indexes().Refresh(Loader(), "main_menu");
    EXPECT_THAT(said, ElementsAre("resources loaded", "gate", "resources loaded", "gate"));
    Step(0.5);
    said.clear();
    module->indexes().Refresh(Loader(), "lobby");
    ASSERT_TRUE(PumpUntil([&] { return Ended(); }));
    EXPECT_EQ(server->RequestCount("/mobile/mobilesettings.ashx"), 2);
}

// Every bad answer and every failed fetch ends in the one alert; its OK empties the stored
// requests and opens the login screen; the refresh time is not advanced, so the next run retries.
TEST_F(RefreshTest, FaultsEndInTheAlert) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* logged;
    };
    const Case cases[] = {
        {"settings not JSON", [&] { devserver::WriteDeliveryFolder(served.path(), answer, {}, SettingsFault::NotJson); }, "Server settings error"},
        {"settings without path", [&] { devserver::WriteDeliveryFolder(served.path(), answer, {}, SettingsFault::MissingKey, "path"); }, "without 'path'"},
        {"settings without guest", [&] { devserver::WriteDeliveryFolder(served.path(), answer, {}, SettingsFault::MissingKey, "guest"); }, "without 'guest'"},
        {"bad game-server address", [&] { answer.vk = "nocolon"; devserver::WriteDeliveryFolder(served.path(), answer); }, "Invalid server address"},
        {"settings 404", [&] { server->SetFault(ResourceFault::NotFound, "/mobile/mobilesettings.ashx"); }, "could not be loaded"},
        {"settings link dropped", [&] { server->SetFault(ResourceFault::DropMidBody, "/mobile/mobilesettings.ashx"); }, "could not be loaded"},
        {"games index dropped", [&] { server->SetFault(ResourceFault::DropMidBody, "/games_resources_b.xml"); }, "could not be loaded"},
        {"games index malformed", [&] { Serve("games_resources_b.xml", "<GamesResources><LatestAppEngine"); }, "Games index error"},
        {"version not a number", [&] { Serve("games_resources_b.xml", "<GamesResources><LatestAppEngine iOS=\"nan\"/>"
                                                                     "<LatestProtocolEngine iOS=\"1\"/></GamesResources>"); },
         "is no number: 'nan'"},
        {"version past every number", [&] { Serve("games_resources_b.xml", "<GamesResources><LatestAppEngine iOS=\"1\"/>"
                                                                         "<LatestProtocolEngine iOS=\"1e999\"/></GamesResources>"); },
         "is no number: '1e999'"},
        {"no versions for this system", [&] { app->app_data().Set(OS_TYPE, Value("Linux")); }, "has no attribute 'Linux'"},
        {"promotions index malformed", [&] { Serve("promo_actions_b.xml", "not xml"); }, "Promotions index error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        said.clear();
        alert_ok = nullptr;
        answer.vk = "127.0.0.1:1";
        server->ClearFaults();
        devserver::WriteDeliveryFolder(served.path(), answer);
        app->app_data().Set(OS_TYPE, Value("Windows"));
        app->app_data().Set(LAST_GAMES_RESOURCES_DOWNLOAD_TIME, Value());
        c.arrange();
        module->indexes().Refresh(Loader(), "lobby");
        ASSERT_TRUE(PumpUntil([&] { return Ended(); }));
        log.Expect(c.logged);
        EXPECT_FALSE(Said("gate"));
        EXPECT_TRUE(Said("alert CLOSE CONNECTION_ERROR"));
        EXPECT_LT(app->app_data().Get(LAST_GAMES_RESOURCES_DOWNLOAD_TIME).AsNumber(), Now() - 3600);
        alert_ok();
        EXPECT_TRUE(Said("clear stored"));
        ASSERT_TRUE(app->shell().PendingScreenRequest());
        EXPECT_EQ(app->shell().PendingScreenRequest()->name, "main_menu");
        Step(0);
    }
}

// Regression (alert on whatever screen is current): once the loader that asked is gone, an
// index that arrives is dropped and a failure is only logged; no alert, no gate.
TEST_F(RefreshTest, LostLoaderGetsNoAlertNorGate) {
    server->SetFault(ResourceFault::SlowBody, "/games_resources_b.xml");
    module->indexes().Refresh(Loader(), "lobby");
    ASSERT_TRUE(PumpUntil([&] { return Said("servers 127.0.0.1:1 127.0.0.1:2 127.0.0.1:3"); }));
    loader_current = false;
    ASSERT_TRUE(PumpUntil([&] { return server->RequestCount("/games_resources_b.xml") == 1 && downloads().QueueOrder("default").empty(); }));
    for (int i = 0; i < 30; ++i) Step(0.05);
    EXPECT_EQ(server->RequestCount("/promo_actions_b.xml"), 0);

    server->SetFault(ResourceFault::NotFound, "/mobile/mobilesettings.ashx");
    app->app_data().Set(LAST_GAMES_RESOURCES_DOWNLOAD_TIME, Value());
    module->indexes().Refresh(Loader(), "lobby");
    ASSERT_TRUE(PumpUntil([&] { return log.Contains("no alert for the fetch"); }));
    EXPECT_FALSE(Said("gate"));
    EXPECT_FALSE(alert_ok);
}

// From Lua: the refresh reaches the loader's own table (resources_loaded) and its gate; a gate
// that raises is logged and the client goes on.
TEST_F(RefreshTest, LuaLoaderTableGetsItsGate) {
    engine.RunString("loader = {next_screen = 'lobby', SetNextScreen = function(l) l.gated = true end}"
                     " RefreshGamesResources(loader, 'lobby')", "=test");
    ASSERT_TRUE(PumpUntil([&] { return engine.RunString("return loader.gated", "=test").at(0).Truthy(); }));
    EXPECT_TRUE(engine.RunString("return loader.resources_loaded", "=test").at(0).Truthy());
    engine.RunString("RefreshGamesResources({SetNextScreen = function() error('gate broke') end}, 'lobby')", "=test");
    log.Expect("gate broke");
}

}  // namespace
}  // namespace vellory::testing
