// tests/devserver/settings_service_test.cpp: the stand-in settings answer and indexes, and the
// packs folder of the resource server, asked with a plain HTTP client over loopback.
#include "devserver/settings_service.h"

#include <httplib.h>

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "devserver/resource_server.h"
#include "tests/support/temp_dir.h"

namespace vellory::devserver {
namespace {

const SettingsAnswer kAnswer{"_2", "http://127.0.0.1:9/", "127.0.0.1:1", "127.0.0.1:2", "127.0.0.1:3"};

// The answer keeps the documented keys in order; each content fault spoils exactly its part.
TEST(SettingsAnswer, KeysAndContentFaults) {
    EXPECT_EQ(SettingsAnswerText(kAnswer),
              R"({"path":"_2","push":"http://127.0.0.1:9/","vk":"127.0.0.1:1","fb":"127.0.0.1:2","guest":"127.0.0.1:3"})");
    EXPECT_FALSE(nlohmann::json::accept(SettingsAnswerText(kAnswer, SettingsFault::NotJson)));
    const auto without_fb = nlohmann::json::parse(SettingsAnswerText(kAnswer, SettingsFault::MissingKey, "fb"));
    EXPECT_FALSE(without_fb.contains("fb"));
    EXPECT_TRUE(without_fb.contains("guest"));
    EXPECT_FALSE(nlohmann::json::parse(SettingsAnswerText({"", "", "a:1", "b:2", "c:3"})).contains("push"));
}

// Over the resource server: the answer and the suffixed indexes from its folder, packs from the
// packs folder (never a file beside it), and every request target recorded as sent.
TEST(SettingsAnswer, ServedBesideThePacks) {
    testing::TempDir root, base;
    const std::filesystem::path packs = base.path() / "packs";
    std::filesystem::create_directories(packs);
    std::ofstream(packs / "lobby.zip", std::ios::binary) << "lobby zip";
    std::ofstream(base.path() / "outside.txt") << "secret";
    WriteDeliveryFolder(root.path(), kAnswer);
    ResourceServerOptions options;
    options.root = root.path();
    options.packs = packs;
    ResourceServer server(options);
    httplib::Client client("127.0.0.1", server.port());

    auto settings = client.Get("/mobile/mobilesettings.ashx?e=l&dv=a%26b&wf=1&d=a");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->body, SettingsAnswerText(kAnswer));
    auto games = client.Get("/games_resources_2.xml");
    ASSERT_TRUE(games);
    EXPECT_EQ(games->status, 200);
    EXPECT_NE(games->body.find("Path=\"packs/lobby.zip\""), std::string::npos);
    EXPECT_EQ(client.Get("/promo_actions_2.xml")->status, 200);
    EXPECT_EQ(client.Get("/packs/lobby.zip")->body, "lobby zip");
    EXPECT_EQ(client.Get("/packs/../outside.txt")->status, 404);
    EXPECT_EQ(client.Get("/packs/%2e%2e/outside.txt")->status, 404);
    EXPECT_EQ(server.Targets().front(), "/mobile/mobilesettings.ashx?e=l&dv=a%26b&wf=1&d=a");
}

}  // namespace
}  // namespace vellory::devserver
