// tests/core/camera_fit_test.cpp: the camera fit, the synchronous loads and the release of
// unused resources, and the download and connection checks (core/screen/camera_fit.h).
#include "core/screen/camera_fit.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/settings/application_data.h"
#include "core/screen/game.h"
#include "platform/resources.h"
#include "platform/scene.h"
#include "platform/system/system_properties.h"
#include "platform/vfs.h"
#include "script/engine.h"
#include "tests/support/log_oracle.h"
#include "tests/support/temp_dir.h"

namespace vellory {
namespace {

using platform::Camera;
using platform::CameraParam;

struct Bounds {
    double left, right, top, bottom;
    bool operator==(const Bounds&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Bounds& b) {
    return out << "{" << b.left << ", " << b.right << ", " << b.top << ", " << b.bottom << "}";
}

// A slot-like art: the minimum zone 800 x 500 about the origin, the maximum 2000 x 1500 about
// (10, 20). The camera starts at the description's bounds.
class CameraFitTest : public ::testing::Test {
protected:
    testing::LogOracle log;
    std::shared_ptr<Camera> camera = Camera::Create(platform::Projection::Orthographic, "main");
    CameraZone min_zone{800, 500, 0, 0, 1.6};
    CameraZone max_zone{2000, 1500, 10, 20, 2000.0 / 1500};
    double bottom_bar = 0;
    double top_bar = 0;
    std::vector<std::string> bar_calls;
    BarHeightHook bars = [this](const std::string& id, int w, int h) {
        bar_calls.push_back(id + " " + std::to_string(w) + "x" + std::to_string(h));
        return id == "bottom_ui" ? bottom_bar : id == "top_ui" ? top_bar : -1;
    };

    void SetUp() override {
        camera->SetParam(CameraParam::Left, -512);
        camera->SetParam(CameraParam::Right, 512);
        camera->SetParam(CameraParam::Top, 384);
        camera->SetParam(CameraParam::Bottom, -384);
    }
    Bounds Fit(int w, int h, CameraFitOptions options = {}) {
        FitGameCamera(*camera, w, h, min_zone, max_zone, options, bars);
        return Now();
    }
    Bounds Now() const {
        return {camera->Param(CameraParam::Left), camera->Param(CameraParam::Right),
                camera->Param(CameraParam::Top), camera->Param(CameraParam::Bottom)};
    }
    int Writes(CameraParam p) const { return camera->ParamWrites(p) - 1; }   // less SetUp's
};

TEST_F(CameraFitTest, WindowOfTheReferenceSizeChangesNothing) {
    EXPECT_EQ(Fit(1024, 768, {1024, 768, false, false}), (Bounds{-512, 512, 384, -384}));
    for (CameraParam p : {CameraParam::Left, CameraParam::Right, CameraParam::Top, CameraParam::Bottom})
        EXPECT_EQ(Writes(p), 0) << platform::CameraParamName(p);
    EXPECT_TRUE(bar_calls.empty());
}

// Only the width changed: pixel for pixel about the zone's centre, Top and Bottom untouched.
TEST_F(CameraFitTest, ReferenceHeightMovesOnlyLeftAndRight) {
    min_zone.center_x = 100;
    EXPECT_EQ(Fit(1001, 768, {1024, 768, false, false}), (Bounds{-401, 600, 384, -384}));
    EXPECT_EQ(Writes(CameraParam::Top), 0);
    EXPECT_EQ(Writes(CameraParam::Bottom), 0);
    EXPECT_TRUE(bar_calls.empty());
}

TEST_F(CameraFitTest, ConstantHeightFollowsTheWindowsRatio) {
    // 768 * 1280 / 720 = 1365.33, rounded down.
    EXPECT_EQ(Fit(1280, 720, {std::nullopt, std::nullopt, false, true}), (Bounds{-683, 682, 384, -384}));
    EXPECT_EQ(Writes(CameraParam::Top), 0);
    EXPECT_TRUE(bar_calls.empty());
}

// A frame that holds the minimum zone, in a window not larger than the maximum one: one world
// unit per pixel, the zone's centre in the middle of the frame between the bars.
TEST_F(CameraFitTest, RoomyWindowGivesOneUnitPerPixelCentredBetweenTheBars) {
    bottom_bar = 100;
    top_bar = 60;
    EXPECT_EQ(Fit(1000, 800), (Bounds{-500, 500, 380, -420}));
    EXPECT_EQ(bar_calls, (std::vector<std::string>{"bottom_ui 1000x800", "top_ui 1000x800"}));
    // The frame's middle: 60 pixels of top bar and half the 640-pixel frame below Top.
    EXPECT_EQ(380 - (60 + 320), min_zone.center_y);
}

TEST_F(CameraFitTest, MissingBarHookCountsAsNoBars) {
    bars = {};
    EXPECT_EQ(Fit(1000, 800), (Bounds{-500, 500, 400, -400}));
}

TEST_F(CameraFitTest, TouchInsideFitsTheZoneToTheFrame) {
    const CameraFitOptions kTouchInside{std::nullopt, std::nullopt, true, false};
    bottom_bar = 100;
    top_bar = 60;
    // Frame 1000 x 640 (ratio 1.5625, below the zone's 1.6): the zone's width fills it, 800 units
    // for 1000 pixels; the height 512 stretched by 800/640 over the bars.
    EXPECT_EQ(Fit(1000, 800, kTouchInside), (Bounds{-400, 400, 304, -336}));
    // A wide frame: the zone's height fills it.
    bottom_bar = top_bar = 0;
    EXPECT_EQ(Fit(2000, 500, kTouchInside), (Bounds{-1000, 1000, 250, -250}));
}

TEST_F(CameraFitTest, SmallWindowShrinksToTheMinimumZoneAndSaysSo) {
    log.Expect("shrink!!!!!!!!!!!!!!!!!!!!!!!!!");
    // 800 / 0.75 = 1066.67 units high, rounded down.
    EXPECT_EQ(Fit(600, 800), (Bounds{-400, 400, 533, -533}));
}

TEST_F(CameraFitTest, FrameLowerThanTheZoneAlsoShrinks) {
    log.Expect("shrink!!!!!!!!!!!!!!!!!!!!!!!!!");
    bottom_bar = 200;
    top_bar = 150;
    // Frame 1000 x 450: the zone's height fills it (ratio 2.22 above 1.6).
    EXPECT_EQ(Fit(1000, 800), (Bounds{-556, 555, 416, -472}));
}

// Beyond the maximum zone the view stops growing: the zone fits the whole window, centred on its
// own centre, bars or not.
TEST_F(CameraFitTest, LargeWindowFitsTheMaximumZoneToTheWindow) {
    bottom_bar = 100;
    EXPECT_EQ(Fit(3000, 2000), (Bounds{-1115, 1135, 770, -730}));
    // Wider than the maximum zone but not taller: one unit per pixel again.
    EXPECT_EQ(Fit(3000, 1400), (Bounds{-1500, 1500, 650, -750}));
}

// The loader's call: both zones, nothing after the camera.
TEST_F(CameraFitTest, DocumentedOrderWithoutTheOptionalTail) {
    CameraFit fit(bars);
    fit.UpdateGameCameraSize(3000, 2000, 800, 500, 0, 0, 1.6, 2000, 1500, 10, 20, 2000.0 / 1500, *camera,
                             std::nullopt, std::nullopt, false, false);
    EXPECT_EQ(Now(), (Bounds{-1115, 1135, 770, -730}));
    // The slot machine's call: no maximum zone at all, so a large window keeps one unit per pixel.
    fit.UpdateGameCameraSize(3000, 2000, 800, 500, 0, 0, 1.6, std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, std::nullopt, *camera, 0, 0, false, false);
    EXPECT_EQ(Now(), (Bounds{-1500, 1500, 1000, -1000}));
}

TEST(ZoneFromLayout, WorldCentreHasYUp) {
    const CameraZone zone = ZoneFromLayout(100, 50, 800, 400);
    EXPECT_EQ(zone.width, 800);
    EXPECT_EQ(zone.height, 400);
    EXPECT_EQ(zone.center_x, 500);
    EXPECT_EQ(zone.center_y, -250);
    EXPECT_EQ(zone.ar, 2);
}

// --- resources ---

TEST(MaterialCompanionPath, DropsMaterialsFoldersAndSwapsTheExtension) {
    EXPECT_EQ(MaterialCompanionPath("data/res/materials/info_window_no_money_layers.xmtl"),
              "data/res/info_window_no_money_layers.xreslist");
    EXPECT_EQ(MaterialCompanionPath("/lobby/res/materials/x/materials/a.xmtl"), "/lobby/res/x/a.xreslist");
    EXPECT_EQ(MaterialCompanionPath("/pack1/lobby/slot/materials/icon_7.xmtl"), "/pack1/lobby/slot/icon_7.png.tga");
}

// A data folder with a material library and its companion list, a texture and a plain list.
class ResourceHelpersTest : public ::testing::Test {
protected:
    testing::LogOracle log;
    testing::TempDir home;
    testing::TempDir data;
    std::unique_ptr<platform::FileSystem> fs;
    std::unique_ptr<platform::FontLibrary> fonts;
    std::unique_ptr<platform::SceneLibrary> scenes;
    std::unique_ptr<platform::ResourceManager> manager;
    script::Engine engine;
    std::unique_ptr<Game> game;
    std::unique_ptr<ResourceHelpers> helpers;

    void Write(const std::string& name, const std::string& text) {
        const auto path = data.path() / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    void SetUp() override {
        Write("res/materials/panel_layers.xmtl",
              R"(<Materials><Material Name="panel" Texture="res/panel.png"/></Materials>)");
        Write("res/panel_layers.xreslist",
              R"(<ResourceList><Group Name="g"><Texture Source="res/panel.png"/></Group></ResourceList>)");
        Write("res/panel.png", "png");
        Write("res/extra.png", "png");
        fs = std::make_unique<platform::FileSystem>(platform::FileSystemRoots{home.path(), data.path()});
        fonts = std::make_unique<platform::FontLibrary>(*fs);
        scenes = std::make_unique<platform::SceneLibrary>(*fs);
        manager = std::make_unique<platform::ResourceManager>(*fs, *fonts, *scenes);
        helpers = std::make_unique<ResourceHelpers>(*manager, engine, [this] { return game.get(); });
    }
    void TearDown() override { helpers.reset(); }
};

// The companion list comes first, then the library, in one group; all loaded on return.
TEST_F(ResourceHelpersTest, MaterialLibraryLoadsWithItsCompanionList) {
    auto binding = helpers->LoadResource("res/materials/panel_layers.xmtl");
    EXPECT_EQ(binding->State(), platform::LoadState::Loaded);
    ASSERT_EQ(binding->Groups().size(), 1u);
    EXPECT_EQ(binding->Groups()[0]->files,
              (std::vector<std::string>{"res/panel_layers.xreslist", "res/materials/panel_layers.xmtl"}));
    EXPECT_TRUE(manager->IsLoaded("res/panel.png"));
    EXPECT_NE(manager->FindMaterial("panel"), nullptr);

    auto many = helpers->LoadResources({"res/extra.png", "res/panel.png"});
    EXPECT_EQ(many->State(), platform::LoadState::Loaded);
    EXPECT_EQ(many->Groups()[0]->files, (std::vector<std::string>{"res/extra.png", "res/panel.png"}));
    EXPECT_EQ(manager->Holders("res/panel.png"), 2);
}

TEST_F(ResourceHelpersTest, FailedLoadIsLoggedAndReadsFailed) {
    log.Expect("res/missing.png");
    auto binding = helpers->LoadResources({"res/extra.png", "res/missing.png"});
    EXPECT_EQ(binding->State(), platform::LoadState::Failed);
    EXPECT_TRUE(manager->IsLoaded("res/extra.png"));
}

// Several requests in one update lead to one release, at the update's PerformUnloadUnusedResources.
TEST_F(ResourceHelpersTest, RequestsWaitForOnePerform) {
    game = std::make_unique<Game>();
    auto binding = helpers->LoadResources({"res/extra.png"});
    binding.reset();
    helpers->UnloadUnusedResources();
    helpers->UnloadUnusedResources();
    EXPECT_TRUE(game->needs_unload_unused_resources);
    EXPECT_TRUE(manager->IsLoaded("res/extra.png"));

    helpers->PerformUnloadUnusedResources();
    EXPECT_FALSE(game->needs_unload_unused_resources);
    EXPECT_FALSE(manager->IsLoaded("res/extra.png"));

    // Nothing asked for: nothing released.
    helpers->LoadResources({"res/panel.png"}).reset();
    helpers->PerformUnloadUnusedResources();
    EXPECT_TRUE(manager->IsLoaded("res/panel.png"));
}

// A load first carries out a pending release.
TEST_F(ResourceHelpersTest, LoadPerformsAPendingReleaseFirst) {
    game = std::make_unique<Game>();
    helpers->LoadResources({"res/extra.png"}).reset();
    helpers->UnloadUnusedResources();
    auto kept = helpers->LoadResources({"res/panel.png"});
    EXPECT_FALSE(game->needs_unload_unused_resources);
    EXPECT_FALSE(manager->IsLoaded("res/extra.png"));
    EXPECT_TRUE(manager->IsLoaded("res/panel.png"));
}

TEST_F(ResourceHelpersTest, BeforeTheGameObjectReleasesAtOnce) {
    helpers->LoadResources({"res/extra.png"}).reset();
    helpers->UnloadUnusedResources();
    EXPECT_FALSE(manager->IsLoaded("res/extra.png"));
}

// The release collects Lua garbage first, so what only dead Lua values held can go.
TEST_F(ResourceHelpersTest, ReleaseRunsAFullLuaCollection) {
    engine.RunString("collected = false; setmetatable({}, {__gc = function() collected = true end})", "=test");
    EXPECT_EQ(helpers->ReleaseUnused(), 0u);
    EXPECT_EQ(engine.GetGlobal("collected"), script::Value(true));
}

// --- platform ---

TEST(NeedsDownload, OnlyDesktopSystemsCarryTheirContent) {
    script::Engine engine;
    ApplicationData app_data(engine);
    EXPECT_TRUE(NeedsDownloadLobby(app_data));   // not known yet: mobile
    struct Case {
        const char* os;
        bool needs;
    };
    const Case cases[] = {{"Windows 10", false}, {"Mac OS X 10.9", false}, {"iOS", true},
                          {"Android", true},     {"windows", true},        {"Linux", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.os);
        app_data.Set(OS_TYPE, c.os);
        EXPECT_EQ(NeedsDownloadLobby(app_data), c.needs);
        EXPECT_EQ(NeedsDownloadSlots(app_data), c.needs);
    }
}

TEST(HasUnlimitedInternet, OnlyCellularOneLimits) {
    platform::SystemProperties properties;
    EXPECT_TRUE(HasUnlimitedInternet(properties));
    const std::pair<const char*, bool> cases[] = {{"1", false}, {"1.0", false}, {"0", true}, {"2", true},
                                                  {"", true},   {"yes", true}};
    for (const auto& [text, unlimited] : cases) {
        SCOPED_TRACE(text);
        properties.Set("CellularOnlyInternet", text);
        EXPECT_EQ(HasUnlimitedInternet(properties), unlimited);
    }
}

}  // namespace
}  // namespace vellory
