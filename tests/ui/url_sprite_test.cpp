// The image-from-URL sprite against the stand-in resource server on the manual clock: the wait
// before the copy, the fitted texture, cache reuse, hides and teardown during a copy, the shared
// cache of hidden sprites, and hostile URLs.
#include "ui/url_sprite.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "core/settings/constants.h"
#include "core/helpers/url_helpers.h"
#include "devserver/resource_server.h"
#include "platform/host.h"
#include "core/timers/timers.h"
#include "platform/image.h"
#include "platform/vfs.h"
#include "screens/downloads_manager.h"
#include "core/application.h"
#include "core/screen/game.h"
#include "core/shell/shell.h"
#include "screens/module.h"
#include "script/engine.h"
#include "tests/support/core_world.h"
#include "tests/support/resource_world.h"
#include "ui/ui_windows.h"

namespace vellory::ui {
namespace {

using devserver::ResourceFault;

class UrlSpriteTest : public testing::ResourceWorld {
protected:
    UrlSpriteTest() {
        main_timer = Timer::Create(clock, false, true);
        ui_timer = Timer::Create(clock, false, true);
        idle = host->ConnectIdle([this] {
            main_timer->Update();
            ui_timer->Update();
        });
        downloads = std::make_unique<screens::DownloadsManager>(
            screens::DownloadsManager::Services{*host, [this] { return main_timer; }});
        UrlSpriteServices s;
        s.cache_folder = std::string(CACHE_PATH);
        s.fs = &host->fs();
        s.downloads = [this]() -> screens::DownloadsManager& { return *downloads; };
        s.ui_delayed_action = [this](double delay, std::function<void()> action) -> WindowServices::ActionPtr {
            return std::make_shared<ScreenTimerAction>(ui_timer->DelayedAction(
                delay, script::Callback::Make([action](const script::Values&) {
                    action();
                    return script::Value();
                })));
        };
        s.execute_on_next_update = [this](std::function<void()> action) { next_update.push_back(std::move(action)); };
        s.unload_unused_resources = [this] { ++releases; };
        s.load_resources = [this](const std::vector<std::string>& files) {
            loaded.push_back(files);
            return std::shared_ptr<platform::ResourceBinding>();
        };
        s.screen_token = [this]() -> std::weak_ptr<const void> { return screen; };
        sprites = std::make_unique<UrlSprites>(std::move(s));
    }
    ~UrlSpriteTest() override {
        sprites.reset();
        downloads.reset();
        host->DisconnectIdle(idle);
    }

    std::shared_ptr<UrlSprite> Make(const std::string& url, int w = 100, int h = 50) {
        return sprites->CreateUrlSprite(URL_SPRITE_MODE_CACHE_FILE, url, UrlSpriteLook{"avatar_placeholder"},
                                        {static_cast<double>(w), static_cast<double>(h)}, w * 0.4);
    }
    void ServePicture(const std::string& name, int w, int h) { Serve(name, platform::EncodeTga(platform::Image::Blank(w, h))); }
    bool Fitted(const UrlSprite& s) { return s.GetSprite()->Material() == s.files()->material; }
    // The wait of 0.3 s on "ui", then the copy until `done`.
    bool ShowAndWait(UrlSprite& s, const std::function<bool()>& done) {
        s.OnShow();
        Step(0.31);
        return PumpUntil(done, 0.02);
    }
    bool Idle() { return downloads->QueueOrder("default").empty(); }
    std::set<std::filesystem::path> FilesUnder(const std::filesystem::path& root) {
        std::set<std::filesystem::path> out;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            if (entry.is_regular_file()) out.insert(entry.path());
        return out;
    }

    TimerPtr main_timer, ui_timer;
    int idle = 0;
    std::unique_ptr<screens::DownloadsManager> downloads;
    std::unique_ptr<UrlSprites> sprites;
    std::vector<std::function<void()>> next_update;
    std::vector<std::vector<std::string>> loaded;
    int releases = 0;
    std::shared_ptr<int> screen = std::make_shared<int>(0);
};

// The documented fits end to end: placeholder and indicator first, no request before 0.3 s, then
// the texture of the fitted size and its used fraction on the sprite, the indicator gone.
TEST_F(UrlSpriteTest, ShowsTheFittedPictureAfterTheWait) {
    struct Case { int W, H, pw, ph, tw, th; double used; };
    const Case cases[] = {{400, 400, 100, 50, 128, 64, 0.78125}, {50, 100, 200, 200, 64, 64, 0.78125},
                          {64, 64, 64, 64, 64, 64, 1.0}};
    for (const Case& c : cases) {
        const std::string name = "p" + std::to_string(c.W) + "_" + std::to_string(c.pw) + ".tga";
        SCOPED_TRACE(name);
        ServePicture(name, c.W, c.H);
        auto s = Make(Url(name), c.pw, c.ph);
        s->OnShow();
        EXPECT_EQ(s->GetSprite()->Material(), "avatar_placeholder");
        EXPECT_EQ(s->GetActivityIndicator().sprite->Parent(), s->GetSprite());
        Step(0.29);
        EXPECT_EQ(server->RequestCount("/" + name), 0);
        Step(0.02);
        ASSERT_TRUE(PumpUntil([&] { return Fitted(*s); }, 0.02));
        EXPECT_EQ(server->RequestCount("/" + name), 1);
        EXPECT_DOUBLE_EQ(s->GetSprite()->TextureSize().x, c.used);
        EXPECT_DOUBLE_EQ(s->GetSprite()->TextureSize().y, c.used);
        EXPECT_FALSE(s->GetActivityIndicator().sprite->IsAttached());
        EXPECT_FALSE(s->downloading());
        const platform::Image texture =
            platform::DecodeImage(Read(Real(s->files()->image_file_path)), s->files()->image_file_path);
        EXPECT_EQ(std::make_pair(texture.width, texture.height), std::make_pair(c.tw, c.th));
        EXPECT_EQ(loaded.back(), (std::vector<std::string>{s->files()->image_file_path, s->files()->material_file_path}));
    }
}

// A later showing of the same URL at the same size reads the cache files: no second request, the
// same fraction; another size makes its own texture from the one download.
TEST_F(UrlSpriteTest, CacheFilesAreReused) {
    ServePicture("a.tga", 400, 400);
    auto first = Make(Url("a.tga"));
    ASSERT_TRUE(ShowAndWait(*first, [&] { return Fitted(*first); }));
    const auto written = std::filesystem::last_write_time(Real(first->files()->image_file_path));

    auto again = Make(Url("a.tga"));
    ASSERT_TRUE(ShowAndWait(*again, [&] { return Fitted(*again); }));
    EXPECT_EQ(std::filesystem::last_write_time(Real(again->files()->image_file_path)), written);
    EXPECT_DOUBLE_EQ(again->GetSprite()->TextureSize().x, 0.78125);

    auto other_size = Make(Url("a.tga"), 64, 64);
    ASSERT_TRUE(ShowAndWait(*other_size, [&] { return Fitted(*other_size); }));
    EXPECT_NE(other_size->files()->material_file_path, first->files()->material_file_path);
    EXPECT_EQ(other_size->files()->download_path, first->files()->download_path);
    EXPECT_DOUBLE_EQ(other_size->GetSprite()->TextureSize().x, 1.0);
    EXPECT_EQ(server->RequestCount("/a.tga"), 1);
}

// A real hide before the wait ends never asks; one during the copy cancels it, and nothing of the
// copy reaches the sprite later. A sprite only cached still downloads.
TEST_F(UrlSpriteTest, HideDuringTheCopyCancelsIt) {
    ServePicture("slow.tga", 400, 400);
    server->SetFault(ResourceFault::SlowBody);

    auto early = Make(Url("slow.tga"));
    early->OnShow();
    Step(0.1);
    early->OnHide(true);
    Step(0.5);
    EXPECT_FALSE(early->waiting());
    EXPECT_TRUE(Idle());

    auto late = Make(Url("slow.tga"));
    ASSERT_TRUE(ShowAndWait(*late, [&] { return downloads->HasActiveCopy("default"); }));
    late->OnHide(true);
    EXPECT_FALSE(late->downloading());
    EXPECT_FALSE(late->GetActivityIndicator().sprite->IsAttached());
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 0.02));
    Step(1);
    EXPECT_EQ(late->GetSprite()->Material(), "avatar_placeholder");
    EXPECT_TRUE(loaded.empty());
    EXPECT_FALSE(downloads->IsDownloaded(late->files()->download_path));

    server->ClearFaults();
    auto cached = Make(Url("slow.tga"));
    cached->OnShow();
    cached->OnHide(false);
    EXPECT_TRUE(cached->shown());
    Step(0.31);
    ASSERT_TRUE(PumpUntil([&] { return Fitted(*cached); }, 0.02));
}

// The sprite's end and its screen's end: the copy is cancelled, and a copy that ends after the
// screen went touches nothing (run under ASan: no use of the freed sprite).
TEST_F(UrlSpriteTest, TeardownCancelsAndLateReportsDoNothing) {
    ServePicture("slow.tga", 400, 400);
    server->SetFault(ResourceFault::SlowBody);
    auto gone = Make(Url("slow.tga"));
    ASSERT_TRUE(ShowAndWait(*gone, [&] { return downloads->HasActiveCopy("default"); }));
    gone.reset();
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 0.02));
    EXPECT_TRUE(loaded.empty());

    auto torn = Make(Url("slow.tga"));
    ASSERT_TRUE(ShowAndWait(*torn, [&] { return downloads->HasActiveCopy("default"); }));
    sprites->OnScreenTeardown();
    EXPECT_FALSE(torn->shown());
    EXPECT_FALSE(torn->downloading());

    // The screen token alone: the copy finishes, but its report finds the screen gone.
    server->ClearFaults();
    auto orphan = Make(Url("slow.tga"));
    ASSERT_TRUE(ShowAndWait(*orphan, [&] { return orphan->downloading(); }));
    screen.reset();
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 0.02));
    EXPECT_EQ(orphan->GetSprite()->Material(), "avatar_placeholder");
    EXPECT_TRUE(loaded.empty());

    // Sprites outliving their maker do nothing.
    auto survivor = Make(Url("slow.tga"));
    sprites.reset();
    survivor->OnShow();
    EXPECT_FALSE(survivor->shown());
}

// The shared cache: the 21st hidden sprite pushes out the first; showing a cached one keeps its
// picture; ClearUrlSpritesCache hides them all, and on an empty cache does nothing.
TEST_F(UrlSpriteTest, HiddenSpritesCacheKeepsTwenty) {
    ServePicture("a.tga", 64, 64);
    auto pictured = Make(Url("a.tga"), 64, 64);
    ASSERT_TRUE(ShowAndWait(*pictured, [&] { return Fitted(*pictured); }));
    pictured->OnHide(false);
    std::vector<std::shared_ptr<UrlSprite>> plain;
    for (int i = 0; i < 19; ++i) {
        plain.push_back(Make(""));
        plain.back()->OnShow();
        plain.back()->OnHide(false);
    }
    EXPECT_EQ(sprites->CachedCount(), 20u);
    pictured->OnShow();   // out of the cache, picture kept, nothing asked
    EXPECT_TRUE(Fitted(*pictured));
    EXPECT_EQ(sprites->CachedCount(), 19u);
    pictured->OnHide(false);
    plain.push_back(Make(""));
    plain.back()->OnShow();
    plain.back()->OnHide(false);
    EXPECT_FALSE(plain.front()->shown());
    EXPECT_TRUE(pictured->shown());
    EXPECT_EQ(sprites->CachedCount(), 20u);
    EXPECT_EQ(server->RequestCount("/a.tga"), 1);

    sprites->ClearUrlSpritesCache();
    EXPECT_EQ(sprites->CachedCount(), 0u);
    EXPECT_FALSE(pictured->shown());
    const int before = releases;
    sprites->ClearUrlSpritesCache();
    EXPECT_EQ(releases, before);
}

// A sprite attached to a node is parked out of view at its real hide and put back one update
// later; the release follows one update after that.
TEST_F(UrlSpriteTest, RealHideParksAnAttachedSpriteForOneUpdate) {
    auto parent = platform::Sprite::Create("parent");
    auto s = Make("");
    s->GetSprite()->AttachTo(parent);
    s->GetSprite()->SetPosition({3, 4, 0.5});
    s->OnShow();
    const int before = releases;
    s->OnHide(true);
    EXPECT_EQ(s->GetSprite()->Material(), "transparent");
    EXPECT_EQ(s->GetSprite()->WorldPosition().x, 100);
    ASSERT_EQ(next_update.size(), 1u);
    auto step = std::move(next_update);
    next_update.clear();
    step[0]();
    EXPECT_EQ(s->GetSprite()->Position().x, 3);
    EXPECT_EQ(releases, before);
    ASSERT_EQ(next_update.size(), 1u);
    next_update[0]();
    EXPECT_EQ(releases, before + 1);
}

// URLs that are not fetched show the placeholder only; hostile ones write only single files
// inside the cache folder.
TEST_F(UrlSpriteTest, HostileAndUnsupportedUrls) {
    for (const char* url : {"http://h/a.PNG", "http://h/a", "file:///etc/passwd.tga", "ftp://h/a.tga", ""}) {
        SCOPED_TRACE(url);
        auto s = Make(url);
        s->OnShow();
        Step(0.5);
        EXPECT_EQ(s->GetSprite()->Material(), "avatar_placeholder");
        EXPECT_FALSE(s->GetActivityIndicator().sprite->IsAttached());
        EXPECT_TRUE(Idle());
    }
    ServePicture("a.tga", 64, 64);
    const auto home_before = FilesUnder(home.path());
    const auto data_before = FilesUnder(data.path());
    const std::filesystem::path cache = Real(std::string(screens::TMP_PATH));
    for (const char* tail : {"a.tga?x=../../../../profile/x\"<>.tga", "%2e%2e/%2e%2e/a.tga?..\\..\\y.tga"}) {
        SCOPED_TRACE(tail);
        auto s = Make(Url(tail), 64, 64);
        ASSERT_TRUE(ShowAndWait(*s, [&] { return Fitted(*s) || Idle(); }));
    }
    for (const auto& file : FilesUnder(home.path())) {
        if (home_before.count(file)) continue;
        EXPECT_EQ(file.parent_path(), cache) << file;
    }
    EXPECT_EQ(FilesUnder(data.path()), data_before);
}

// From Lua on the shipped lobby: six operations in order, the sprite as a scene node of the screen,
// and a screen switch that empties the cache of hidden sprites.
class UrlSpriteLua : public testing::CoreWorld {
protected:
    void SetUp() override {
        Build(ShippedDataOptions());
        screens = std::make_unique<screens::ScreensModule>(*app);
        url_sprites = RegisterUrlSprites(*app, *screens);
        RegisterUiWindows(*app);
        StartOnLobby();
        ASSERT_EQ(CurrentScreenName(), "lobby");
    }
    void TearDown() override {
        engine.Close();
        url_sprites.reset();
        screens.reset();
        TearDownWorld();
    }
    bool OnLobby() { return CurrentScreenName() == "lobby"; }
    std::unique_ptr<screens::ScreensModule> screens;
    std::unique_ptr<UrlSprites> url_sprites;
};

TEST_F(UrlSpriteLua, OperationsInOrder) {
    const script::Values out = engine.RunString(R"(
        local n = select('#', CreateUrlSprite(URL_SPRITE_MODE_CACHE_FILE, 'http://127.0.0.1:1/a.PNG', {},
                                              {material = 'transparent'}, {x = 10, y = 10}, 4))
        local indicator, sprite, url, load, hide, show =
            CreateUrlSprite(URL_SPRITE_MODE_CACHE_FILE, 'http://127.0.0.1:1/a.PNG', {}, nil, {10, 10}, 4, 2)
        show()
        load('http://127.0.0.1:1/b.jpg')
        keep_hide, keep_show = hide, show
        return n, sprite().name, url(), indicator().name
    )", "=url sprite");
    EXPECT_EQ(out.at(0).AsInteger(), 6);
    EXPECT_EQ(out.at(1).AsText(), "url_sprite");
    EXPECT_EQ(out.at(2).AsText(), "http://127.0.0.1:1/b.jpg");
    EXPECT_EQ(out.at(3).AsText(), "url_sprite_activity_indicator");
    EXPECT_EQ(url_sprites->CachedCount(), 0u);
    // A local file is never a picture source, whatever a pack asks.
    const script::Values local = engine.RunString(R"(
        local _, _, url, _, _, show = CreateUrlSprite(URL_SPRITE_MODE_CACHE_FILE, 'file:///profile/stolen.tga', {},
                                                      nil, {8, 8})
        show()
        return url()
    )", "=local file");
    EXPECT_EQ(local.at(0).AsText(), "");
    engine.RunString("keep_hide(false)", "=hide");
    EXPECT_EQ(url_sprites->CachedCount(), 1u);
    // Every hide of a dialog empties the cache.
    engine.RunString("game.scripts.ui_windows.HideWindow()", "=hide window");
    EXPECT_EQ(url_sprites->CachedCount(), 0u);
    engine.RunString("keep_show() keep_hide(false)", "=hide");
    EXPECT_EQ(url_sprites->CachedCount(), 1u);
    engine.RunString("SetCurrentScreen('main_menu', true)", "=switch");
    for (int i = 0; i < 60 && OnLobby(); ++i) Step(0.05);
    ASSERT_FALSE(OnLobby());
    EXPECT_EQ(url_sprites->CachedCount(), 0u);
}

// A screen switch while a picture downloads: the copy is cancelled with the screen, and the sprite,
// still held by Lua, is never reached by it (ASan: no use after free, no callback on a gone screen).
TEST_F(UrlSpriteLua, ScreenSwitchDuringTheCopy) {
    testing::TempDir served;
    {
        std::ofstream(served.path() / "slow.tga", std::ios::binary) << platform::EncodeTga(platform::Image::Blank(400, 400));
    }
    devserver::ResourceServerOptions options;
    options.root = served.path();
    options.slow_piece = 1000;
    devserver::ResourceServer server(options);
    server.SetFault(ResourceFault::SlowBody);
    screens::DownloadsManager& downloads = screens->GetDownloadsManager();
    auto pump_until = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < end) {
            Step(0.02);
            host->http().Wait(10);
        }
        return done();
    };
    engine.RunString("kept = {CreateUrlSprite(URL_SPRITE_MODE_CACHE_FILE, '" + server.BaseUrl() +
                         "slow.tga', {}, nil, {64, 64})} kept[6]()",
                     "=show");
    ASSERT_TRUE(pump_until([&] { return downloads.HasActiveCopy("default"); }));
    engine.RunString("SetCurrentScreen('main_menu', true)", "=switch");
    ASSERT_TRUE(pump_until([&] { return !OnLobby() && downloads.QueueOrder("default").empty(); }));
    for (int i = 0; i < 10; ++i) Step(0.1);
    const std::string target = std::string(CACHE_PATH) + UrlToFileName(server.BaseUrl() + "slow.tga") + ".tga";
    EXPECT_FALSE(downloads.IsDownloaded(target));
    EXPECT_EQ(engine.RunString("return kept[3]()", "=url").at(0).AsText(), server.BaseUrl() + "slow.tga");
}

}  // namespace
}  // namespace vellory::ui
