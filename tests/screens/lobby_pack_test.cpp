// tests/screens/lobby_pack_test.cpp: the lobby version and variant chosen from the games index,
// and the lobby pack fetched from the stand-in resource server, recorded and mounted; a second
// run with the same home finds it current, and a dropped link leaves nothing to mount.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/content/pack_mount.h"
#include "devserver/settings_service.h"
#include "platform/node.h"
#include "screens/lobby_pack.h"
#include "tests/screens/delivery_world.h"

namespace vellory::testing {
namespace {

using devserver::ResourceFault;
using script::Value;
using ::testing::ElementsAre;

std::string Index(const std::string& versions) {
    return "<GamesResources><AppResources><Lobby><ResourcesVersions>" + versions +
           "</ResourcesVersions></Lobby></AppResources></GamesResources>";
}
std::string Version(int min, int max, int version, const std::string& resources, const std::string& extra = "") {
    return "<Version MinAppEngineVersion='" + std::to_string(min) + "' MaxAppEngineVersion='" + std::to_string(max) +
           "' Version='" + std::to_string(version) + "' UpdateFromVersion='0'><Resources>" + resources + "</Resources>" +
           extra + "</Version>";
}
std::string Resource(const std::string& platform, const std::string& formats, const std::string& resolutions) {
    return "<Resource Platform='" + platform + "' TextureFormats='" + formats + "' Resolutions='" + resolutions +
           "' Path='lobby/{version}/{resolution}-{format}.zip'/>";
}

std::optional<screens::LobbyChoice> Choose(const std::string& xml, const screens::LobbyDevice& device) {
    return screens::ChooseLobby(*platform::ParseXml(xml, "index"), device);
}

// The size chosen for a window: wider beats narrower than the window, then the aspect ratio, then
// the height; a tie keeps the earlier size.
TEST(LobbyChoice, SizeForTheWindow) {
    struct Case {
        int width, height;
        const char* sizes;
        const char* chosen;
    };
    const Case cases[] = {
        {1280, 800, "1024x768 2048x1536", "2048x1536"}, {1280, 800, "2048x1536 1024x768", "2048x1536"},
        {1024, 768, "1024x768 2048x1536", "1024x768"},  {960, 640, "960x640 960x720", "960x640"},
        {800, 600, "1024x600 1024x768", "1024x600"},    {800, 600, "1024x700 1024x650", "1024x650"},
        {800, 600, "1024x700  bad 1024x650", "1024x650"},   // a size without "x" is passed over
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ": " + c.sizes);
        auto choice = Choose(Index(Version(1, 9, 3, Resource("pad", "png", c.sizes))), {c.width, c.height, "pad", "png", 8, 8});
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->resolution, c.chosen);
        EXPECT_EQ(choice->path, std::string("lobby/3/") + c.chosen + "-png.zip");
    }
    EXPECT_TRUE(screens::IsResourceOptimal(1280, 800, 2048, 1536, 1024, 768));
    EXPECT_FALSE(screens::IsResourceOptimal(1280, 800, 1024, 768, 2048, 1536));
}

// The first version supported now or after an update with a variant for this device decides;
// versions without a variant, or without their attributes, are passed over.
TEST(LobbyChoice, VersionRules) {
    const screens::LobbyDevice device{960, 640, "phone", "etc", 8, 9};
    const std::string phone = Resource("phone", "pvr  etc", "960x640");
    struct Case {
        const char* name;
        std::string versions;
        std::optional<std::string> version;
        bool needs_update;
    };
    const Case cases[] = {
        {"update first, then now", Version(9, 9, 5, phone) + Version(1, 8, 4, phone), "5", true},
        {"now", Version(1, 8, 4, phone), "4", false},
        {"no variant for the format, then one", Version(1, 8, 6, Resource("phone", "png", "960x640")) + Version(1, 8, 4, phone), "4", false},
        {"no variant for the class", Version(1, 8, 6, Resource("pad", "etc", "960x640")), std::nullopt, false},
        {"too new even after an update", Version(10, 12, 6, phone), std::nullopt, false},
        {"attributes missing", "<Version Version='2'><Resources>" + phone + "</Resources></Version>" + Version(1, 8, 4, phone), "4", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto choice = Choose(Index(c.versions), device);
        ASSERT_EQ(choice.has_value(), c.version.has_value());
        if (!choice) continue;
        EXPECT_EQ(choice->version, *c.version);
        EXPECT_EQ(choice->needs_update, c.needs_update);
    }
    auto with_constants = Choose(Index(Version(1, 8, 4, phone, "<Constants AchievementsGroupsCount='7'/>")), device);
    ASSERT_TRUE(with_constants);
    EXPECT_EQ(with_constants->achievements_groups_count, 7);
    EXPECT_FALSE(screens::ChooseLobby(*platform::ParseXml("<GamesResources/>", "index"), device));
}

class LobbyTest : public DeliveryWorld {
protected:
    void SetUp() override {
        DeliveryWorld::SetUp();
        ServePack("lobby", "packs/lobby.zip");
        Prepare();
    }
    // The index and the hooks of this run.
    void Prepare() {
        host->window().SetClientSize(1280, 800);
        devserver::IndexOptions options;
        options.lobby_version = 13;
        options.lobby_update_from_version = 11;
        app->app_data().Set(GAMES_RESOURCES_XML, Value(platform::ParseXml(devserver::GamesResourcesIndexText(options), "index")));
        app->app_data().Set(LATEST_APP_ENGINE_VERSION, Value(8.0));
        screens::DeliveryHooks& h = module->hooks();
        h.ShowErrorAlert = [this](const std::string& ok, const std::vector<std::string>& lines, std::function<void()> on_ok) {
            said.push_back("alert " + ok + " " + lines.at(0));
            alert_ok = std::move(on_ok);
        };
        h.Disconnect = [this] { said.push_back("disconnect"); };
        h.ShowUpdateApplicationWindow = [this] { said.push_back("update window"); };
    }
    void Restart() {
        Start();
        Prepare();
    }
    screens::LoaderLink Loader(const std::string& next = "lobby") {
        screens::LoaderLink link;
        link.is_current = [this] { return loader_current; };
        link.next_screen = [next] { return next; };
        link.set_resources_loaded = [this] { said.push_back("resources loaded"); };
        link.set_next_screen = [this] { said.push_back("gate"); };
        link.show_download = [this] { said.push_back("download display"); };
        link.update_loading_progress = [this](double p) { progress.push_back(p); };
        link.activate_loading_text = [this] { said.push_back("loading text"); };
        return link;
    }
    bool Said(const std::string& line) const { return std::find(said.begin(), said.end(), line) != said.end(); }
    std::string Record() { return fs().ReadFile(screens::LobbyDownloadedVersionPath()); }

    std::vector<std::string> said;
    std::vector<double> progress;
    std::function<void()> alert_ok;
    bool loader_current = true;
};

// The pack is fetched with rising whole percents, recorded for this device and mounted, then the
// gate runs; the next run with the same home finds it current and fetches nothing.
TEST_F(LobbyTest, DownloadMountAndSecondRunFindsItCurrent) {
    server->SetFault(ResourceFault::SlowBody, "/packs/lobby.zip");
    module->DownloadLobby(Loader());
    ASSERT_TRUE(PumpUntil([&] { return Said("gate"); }));
    EXPECT_THAT(said, ElementsAre("download display", "resources loaded", "loading text", "gate"));
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(std::adjacent_find(progress.begin(), progress.end()), progress.end());
    EXPECT_EQ(Record(), screens::FormatVersionRecord("13", Platform(), "2048x1536", Format()));
    EXPECT_TRUE(fs().IsMounted("/lobby"));
    EXPECT_EQ(app->config().GetGameProperty("AfterMount"), "lobby");
    EXPECT_EQ(server->RequestCount("/packs/lobby.zip"), 1);

    Restart();
    said.clear();
    module->DownloadLobby(Loader());
    EXPECT_THAT(said, ElementsAre("resources loaded", "loading text", "gate"));
    EXPECT_TRUE(fs().IsMounted("/lobby"));
    EXPECT_EQ(server->RequestCount("/packs/lobby.zip"), 1);
}

// Regression (restart after a dropped link): the failure alert, nothing recorded or mounted; its
// OK disconnects and opens the login screen; the next run fetches again and mounts the whole pack.
TEST_F(LobbyTest, DroppedLinkThenRestartMountsOnlyAWholePack) {
    server->SetFault(ResourceFault::DropMidBody, "/packs/lobby.zip");
    module->DownloadLobby(Loader());
    ASSERT_TRUE(PumpUntil([&] { return static_cast<bool>(alert_ok); }));
    EXPECT_TRUE(log.Contains("Lobby pack download failed"));   // the restart below clears the log
    EXPECT_TRUE(Said("alert CANCEL DOWNLOADING_ERROR_LINE1"));
    EXPECT_FALSE(fs().Exists(screens::LobbyDownloadedVersionPath()));
    EXPECT_FALSE(downloads().IsDownloaded(screens::LobbyDownloadPakPath()));
    EXPECT_FALSE(fs().IsMounted("/lobby"));
    alert_ok();
    EXPECT_TRUE(Said("disconnect"));
    EXPECT_EQ(app->shell().PendingScreenRequest()->name, "main_menu");
    Step(0);

    server->ClearFaults();
    Restart();
    said.clear();
    module->DownloadLobby(Loader());
    ASSERT_TRUE(PumpUntil([&] { return Said("gate"); }));
    EXPECT_EQ(server->RequestCount("/packs/lobby.zip"), 2);
    EXPECT_EQ(ReadReal(fs().RealPath(screens::LobbyDownloadPakPath())), ReadReal(served.path() / "packs/lobby.zip"));
    EXPECT_TRUE(fs().IsMounted("/lobby"));
}

// An index whose UpdateFromVersion is not below its Version: the pack fails its version check
// right after its download. It is mounted as it is, and the lobby steps that follow within the
// refetch delay mount it again without a download; past the delay the next step fetches it again.
TEST_F(LobbyTest, APackFailingItsVersionCheckIsNotFetchedAgainAtOnce) {
    devserver::IndexOptions options;
    options.lobby_version = 13;
    options.lobby_update_from_version = 13;
    app->app_data().Set(GAMES_RESOURCES_XML, Value(platform::ParseXml(devserver::GamesResourcesIndexText(options), "index")));
    log.Expect("fails its version check after its download");
    log.Expect("duplicate entry for key 'LOBBY_TITLE'");   // the second fetch mounts the strings again
    module->DownloadLobby(Loader());
    ASSERT_TRUE(PumpUntil([&] { return Said("gate"); }));
    EXPECT_TRUE(fs().IsMounted("/lobby"));
    EXPECT_EQ(server->RequestCount("/packs/lobby.zip"), 1);

    struct Step {
        double after;   // seconds since the step before
        int requests;   // downloads of the pack so far
    };
    const Step steps[] = {{0, 1}, {1, 1}, {screens::LOBBY_REFETCH_DELAY / 2, 1}, {screens::LOBBY_REFETCH_DELAY / 2, 2}, {1, 2}};
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(n++);
        clock.Advance(s.after);
        said.clear();
        module->DownloadLobby(Loader());
        ASSERT_TRUE(PumpUntil([&] { return Said("gate"); }));
        EXPECT_EQ(server->RequestCount("/packs/lobby.zip"), s.requests);
        EXPECT_TRUE(fs().IsMounted("/lobby"));
    }
    EXPECT_TRUE(log.Contains("was fetched lately and fails its version check again: mounted as it is"));
}

// The pack on the device serves a version only when newer than its UpdateFromVersion, for this
// device class and preferred format; the recorded resolution does not matter.
TEST_F(LobbyTest, OnDevicePackRules) {
    fs().WriteFile(screens::LobbyDownloadPakPath(), "zip");
    fs().WriteFile(screens::LobbyDownloadPakPath() + "_downloaded", "");
    const std::string other = Platform() == "pad" ? "phone" : "pad";
    struct Case {
        const char* name;
        std::string platform, format;
        double update_from;
        bool current;
    };
    const Case cases[] = {
        {"12 over 11", Platform(), Format(), 11, true},
        {"12 over 12", Platform(), Format(), 12, false},
        {"other class", other, Format(), 11, false},
        {"other format", Platform(), "pvr-elsewhere", 11, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screens::WriteVersionRecord(fs(), screens::LobbyDownloadedVersionPath(), "12", c.platform, "1x1", c.format);
        EXPECT_EQ(module->lobby_pack().IsLobbyDownloaded(c.update_from), c.current);
    }
    fs().Remove(screens::LobbyDownloadPakPath() + "_downloaded");
    EXPECT_FALSE(module->lobby_pack().IsLobbyDownloaded(0));
}

// A loader that targets itself asks for the lobby after the mount; one that is lost meanwhile
// gets no progress and no mount, while the pack still lands whole.
TEST_F(LobbyTest, LoaderTargetAndLostLoader) {
    module->DownloadLobby(Loader("loader"));
    ASSERT_TRUE(PumpUntil([&] { return app->shell().PendingScreenRequest().has_value(); }));
    EXPECT_EQ(app->shell().PendingScreenRequest()->name, "lobby");
    log.Expect("failed");   // the fixture game has no lobby screen
    Step(0);

    fs().Remove(screens::LobbyDownloadPath());
    app->pack_mount().UnmountLobby();
    said.clear();
    progress.clear();
    server->SetFault(ResourceFault::SlowBody, "/packs/lobby.zip");
    module->DownloadLobby(Loader());
    loader_current = false;
    ASSERT_TRUE(PumpUntil([&] { return fs().Exists(screens::LobbyDownloadedVersionPath()); }));
    for (int i = 0; i < 5; ++i) Step(0.05);
    EXPECT_THAT(said, ElementsAre("download display"));
    EXPECT_TRUE(progress.empty());
    EXPECT_FALSE(fs().IsMounted("/lobby"));
}

// No fitting version: the connection-error alert; only an update fits: the update window, and
// nothing is fetched.
TEST_F(LobbyTest, NoVersionOrOnlyAfterUpdate) {
    app->app_data().Set(GAMES_RESOURCES_XML, Value(platform::ParseXml(Index(Version(1, 8, 4, Resource("tv", "png", "1x1"))), "i")));
    module->DownloadLobby(Loader());
    log.Expect("No lobby version fits");
    EXPECT_THAT(said, ElementsAre("alert CANCEL CONNECTION_ERROR"));
    said.clear();
    app->app_data().Set(LATEST_APP_ENGINE_VERSION, Value(9.0));
    const std::string any = Resource("phone", "png pvr etc dxt", "960x640") + Resource("pad", "png pvr etc dxt", "960x640");
    app->app_data().Set(GAMES_RESOURCES_XML, Value(platform::ParseXml(Index(Version(9, 9, 5, any) + Version(1, 8, 4, any)), "i")));
    module->DownloadLobby(Loader());
    EXPECT_THAT(said, ElementsAre("update window"));
    EXPECT_EQ(server->RequestCount("/packs/lobby.zip"), 0);
}

}  // namespace
}  // namespace vellory::testing
