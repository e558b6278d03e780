// tests/core/cameras_test.cpp: camera, viewport and timer loaders and scissors (core/screen/cameras.h).
#include "core/screen/cameras.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/screen/screen.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/vfs.h"
#include "script/engine.h"
#include "script/errors.h"
#include "tests/support/expect_error.h"
#include "tests/support/log_oracle.h"
#include "tests/support/temp_dir.h"

namespace vellory {
namespace {

using platform::CameraParam;
using platform::Projection;
using platform::ScreenArea;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class CameraLoad : public ::testing::Test {
protected:
    CameraLoad() : fs({home.path(), std::string(VELLORY_FIXTURES) + "/core/cameras"}) {
        fs.AddSearchPath(".");
        RegisterCameraLoaders(loaders);
    }

    AnimationScreenPtr Load(const std::string& file) {
        platform::NodePtr root = platform::LoadXmlFile(fs, file);
        if (root->Name() != "AnimationScreen") root = root->Child("AnimationScreen");
        return LoadAnimationScreen({engine, fs, clock, loaders, nullptr}, root, "", nullptr, file);
    }
    std::vector<std::string> ViewportNames(const std::vector<platform::ViewportPtr>& viewports) {
        std::vector<std::string> names;
        for (const auto& viewport : viewports) names.push_back(viewport->Name());
        return names;
    }
    // Time passes on the source; the built-in timers move only when updated.
    void Step(AnimationScreen& screen, double seconds) {
        clock.Advance(seconds);
        for (const char* name : {"screen", "default"}) screen.GetTimer(name).Update();
    }

    testing::LogOracle log;
    testing::TempDir home;
    platform::ManualClockSource clock;
    script::Engine engine;
    platform::FileSystem fs;
    ElementLoaders loaders;
};

// An ortho camera holds its timer, tracks and viewports as written; a full-window area and a
// left half read as given, and a centred viewport waits without an area.
TEST_F(CameraLoad, OrthoCameraHoldsWhatTheDescriptionSays) {
    AnimationScreenPtr screen = Load("good.xml");
    ASSERT_EQ(screen->cameras.size(), 3u);
    Camera* camera = screen->cameras.Find("main_camera");
    ASSERT_NE(camera, nullptr);

    EXPECT_EQ(camera->name, "main_camera");
    EXPECT_EQ(camera->type, "ortho");
    EXPECT_TRUE(camera->start_is_active);
    EXPECT_EQ(camera->timer, screen->FindTimer("reels"));
    EXPECT_FALSE(camera->is_active);   // switched on by the screen start, not the load
    EXPECT_FALSE(camera->initialized);
    EXPECT_EQ(camera->start_time, 0);
    EXPECT_EQ(camera->size, (script::Vec{{1, 1, 0, 0}, 2}));
    EXPECT_THAT(camera->params, IsEmpty());

    ASSERT_TRUE(camera->node);
    EXPECT_EQ(camera->node->Name(), "main_camera");
    EXPECT_EQ(camera->node->GetProjection(), Projection::Orthographic);
    EXPECT_EQ(camera->node->Parent(), screen->node);
    EXPECT_EQ(camera->node->ParamWrites(CameraParam::Left), 0);

    ASSERT_EQ(camera->tracks.size(), 2u);
    const Track& left = camera->tracks.at("left");
    EXPECT_TRUE(left.loop);
    EXPECT_EQ(left.offset, 0);
    ASSERT_EQ(left.keys.size(), 2u);
    EXPECT_EQ(left.keys[1].time, 2);   // from the variable "swing"
    EXPECT_EQ(left.keys[1].scalar(), -500);
    const Track& events = camera->tracks.at("events");
    ASSERT_EQ(events.keys.size(), 1u);
    EXPECT_EQ(events.keys[0].event().CallFirst({1.5, script::Value(), script::Value()}), script::Value(3.0));

    EXPECT_THAT(ViewportNames(camera->viewports), ElementsAre("full", "left_half", "middle"));
    EXPECT_THAT(ViewportNames(camera->center_viewports), ElementsAre("middle"));
    for (const auto& viewport : camera->viewports) EXPECT_EQ(viewport->GetCamera(), camera->node);

    const platform::Viewport& full = *camera->viewports[0];
    EXPECT_EQ(full.render_path, "forward");
    EXPECT_EQ(full.z_order, 2);
    EXPECT_EQ(full.min_depth, 0);
    EXPECT_EQ(full.max_depth, 1);
    EXPECT_EQ(full.area, (ScreenArea{0, 0, 10000, 10000}));
    const platform::Viewport& half = *camera->viewports[1];
    EXPECT_EQ(half.z_order, -1);
    EXPECT_EQ(half.min_depth, 0.25);
    EXPECT_EQ(half.max_depth, 0.75);
    EXPECT_EQ(half.area, (ScreenArea{0, 0, 5000, 10000}));
    const platform::Viewport& middle = *camera->viewports[2];
    EXPECT_EQ(middle.render_path, "ui");
    EXPECT_EQ(middle.z_order, 3);
    EXPECT_EQ(middle.area, std::nullopt);
}

// An unnamed perspective camera is kept in load order on the "default" timer; a camera of a part
// with an extra scene lives in that scene and finds the declared "ui" timer that replaced the
// built-in one.
TEST_F(CameraLoad, UnnamedPerspectiveAndExtraSceneCameras) {
    AnimationScreenPtr screen = Load("good.xml");
    const auto& entries = screen->cameras.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "main_camera");
    EXPECT_EQ(entries[1].name, "");
    EXPECT_EQ(entries[2].name, "overlay_camera");

    const Camera& unnamed = *entries[1].record;
    EXPECT_EQ(unnamed.type, "perspective");
    EXPECT_FALSE(unnamed.start_is_active);
    EXPECT_EQ(unnamed.timer, screen->FindTimer("default"));
    EXPECT_EQ(unnamed.node->GetProjection(), Projection::Perspective);
    EXPECT_EQ(unnamed.node->Parent(), screen->node);
    ASSERT_EQ(unnamed.viewports.size(), 1u);
    EXPECT_EQ(unnamed.viewports[0]->render_path, "deferred");
    EXPECT_EQ(unnamed.viewports[0]->area, (ScreenArea{2500, 2500, 5000, 5000}));
    EXPECT_THAT(unnamed.center_viewports, IsEmpty());

    const Camera& overlay = *entries[2].record;
    ASSERT_TRUE(screen->scenes.count("overlay"));
    EXPECT_EQ(overlay.node->Parent(), screen->scenes.at("overlay"));
    EXPECT_EQ(overlay.timer, screen->FindTimer("ui"));
    EXPECT_EQ(overlay.viewports[0]->z_order, 9);
}

// Declared timers follow their parent: a child of "screen" by default, held by "Started", and
// frozen when the parent stops; "ui" declared again is a new timer under "default".
TEST_F(CameraLoad, DeclaredTimersFollowTheirParents) {
    AnimationScreenPtr screen = Load("good.xml");
    AnimationScreen& s = *screen;
    TimerPtr reels = s.FindTimer("reels");
    TimerPtr bonus = s.FindTimer("bonus");
    TimerPtr ui = s.FindTimer("ui");
    ASSERT_TRUE(reels && bonus && ui);
    EXPECT_TRUE(reels->IsStarted());
    EXPECT_FALSE(bonus->IsStarted());
    EXPECT_EQ(s.timers.size(), 5u);

    Step(s, 1);
    EXPECT_DOUBLE_EQ(reels->GetTime(), 1);   // updates itself on read
    EXPECT_DOUBLE_EQ(bonus->GetTime(), 0);
    EXPECT_DOUBLE_EQ(ui->GetTime(), 1);

    bonus->Start();
    Step(s, 0.5);
    EXPECT_DOUBLE_EQ(reels->GetTime(), 1.5);
    EXPECT_DOUBLE_EQ(bonus->GetTime(), 0.5);

    s.GetTimer("screen").Stop();
    Step(s, 2);
    EXPECT_DOUBLE_EQ(reels->GetTime(), 1.5);
    EXPECT_DOUBLE_EQ(bonus->GetTime(), 0.5);
    EXPECT_DOUBLE_EQ(ui->GetTime(), 3.5);   // under "default", which runs on

    s.GetTimer("default").Stop();
    Step(s, 1);
    EXPECT_DOUBLE_EQ(ui->GetTime(), 3.5);
}

// Lua's handles of cameras die with the screen record.
TEST_F(CameraLoad, CameraHandlesRetireWithTheScreen) {
    auto& handles = script::Handles<Camera>(engine);
    const std::size_t before = handles.LiveCount();
    AnimationScreenPtr screen = Load("good.xml");
    EXPECT_EQ(handles.LiveCount(), before + 3);
    screen.reset();
    EXPECT_EQ(handles.LiveCount(), before);
}

using BadDescription = testing::BadCase;
const BadDescription kBadDescriptions[] = {
    {"camera_type_unknown.xml", "unknown camera type 'fisheye'"},
    {"camera_type_missing.xml", "Attribute 'Type' not found in camera 'c'"},
    {"camera_timer_unknown.xml", "Timer 'spin' not found"},
    {"camera_no_viewports.xml", "camera 'c' has no viewports"},
    {"camera_track_bad.xml", "Track 'left' has no keys"},
    {"viewport_area_three_numbers.xml", "Invalid camera 'c' viewport 'v' area format"},
    {"viewport_area_five_numbers.xml", "Invalid camera 'c' viewport 'v' area format"},
    {"viewport_area_not_numbers.xml", "Invalid camera 'c' viewport 'v' area format"},
    {"viewport_area_semicolons.xml", "Invalid camera 'c' viewport 'v' area format"},
    {"viewport_centered_3d_camera.xml", "Invalid camera 'c' viewport 'v' area format"},
    {"viewport_area_missing.xml", "Attribute 'Area' not found in viewport 'v' of camera 'c'"},
    {"viewport_render_path_missing.xml", "Attribute 'RenderPath' not found in viewport 'v' of camera 'c'"},
    {"viewport_zorder_missing.xml", "Attribute 'ZOrder' not found in viewport 'v' of camera 'c'"},
    {"viewport_zorder_not_number.xml", "Camera 'c' viewport 'v': ZOrder 'top' is not a number"},
    {"viewport_zorder_fraction.xml", "Camera 'c' viewport 'v': ZOrder '1.5' is not an integer"},
    {"viewport_zorder_huge.xml", "Camera 'c' viewport 'v': ZOrder '1e300' is not an integer"},
    {"viewport_min_depth_not_number.xml", "Camera 'c' viewport 'v': MinDepth 'near' is not a number"},
    {"timer_parent_unknown.xml", "Timer 'reels' not found"},
    {"timer_name_missing.xml", "Attribute 'Name' not found in 'Timer'"},
};

// Each bad element stops the load with its message, and a failed camera is neither stored nor
// left bound below the screen's node.
TEST_F(CameraLoad, BadElementsFailNamingTheObject) {
    for (const BadDescription& bad : kBadDescriptions) {
        SCOPED_TRACE(bad.file);
        platform::NodePtr root = platform::LoadXmlFile(fs, std::string("bad/") + bad.file);
        auto screen = std::make_shared<AnimationScreen>(engine);
        screen->name = "bad";
        screen->node = platform::SceneNode::Create("bad");
        for (const char* name : {"screen", "default", "ui"}) screen->timers[name] = Timer::Create(clock, false, true);
        testing::ExpectErrorMessage([&] { LoadAnimationScreenPart({engine, fs, clock, loaders, nullptr}, *screen, root, nullptr, bad.file); }, bad.message);
        EXPECT_TRUE(screen->cameras.empty());
        EXPECT_THAT(screen->node->Children(), IsEmpty());
        EXPECT_EQ(screen->timers.size(), 3u);
    }
}

// --- scissors ---

struct Model {
    std::shared_ptr<platform::Scissor> scissor;
    platform::SceneNodePtr node;
    bool is_active = true;
};

// The first call makes the model's scissor and binds it into the node's scene; later calls move
// the same scissor. A zero width is raised to the smallest extent.
TEST(Scissors, BindThenUpdateTheSameScissor) {
    auto scene = platform::Scene::Create("main");
    Model model{nullptr, platform::Sprite::Create("clip_me")};
    model.node->AttachTo(scene);

    BindOrUpdateScissor(model, 100, 50, 0, 20);
    ASSERT_TRUE(model.scissor);
    EXPECT_EQ(model.node->GetScissor(), model.scissor);
    EXPECT_EQ(model.scissor->Parent(), scene);
    const platform::Bounds thin = model.scissor->WorldRect();
    EXPECT_DOUBLE_EQ(thin.min_x, 100);
    EXPECT_DOUBLE_EQ(thin.max_x, 100 + platform::kMinScissorExtent);
    EXPECT_DOUBLE_EQ(thin.max_y, 50);
    EXPECT_DOUBLE_EQ(thin.min_y, 30);

    const auto first = model.scissor;
    BindOrUpdateScissor(model, -10, 0, 40, 10);
    EXPECT_EQ(model.scissor, first);
    EXPECT_EQ(model.scissor->WorldRect(), (platform::Bounds{-10, -10, 30, 0}));
    EXPECT_EQ(scene->Children().size(), 2u);   // the node and one scissor, not two
}

// An inactive model gets its scissor on the node, bound into no scene until it is shown.
TEST(Scissors, InactiveModelIsNotBound) {
    auto scene = platform::Scene::Create("main");
    Model model{nullptr, platform::Sprite::Create("hidden"), false};
    model.node->AttachTo(scene);
    BindOrUpdateScissor(model, 0, 10, 10, 10);
    ASSERT_TRUE(model.scissor);
    EXPECT_EQ(model.node->GetScissor(), model.scissor);
    EXPECT_FALSE(model.scissor->IsAttached());
    EXPECT_EQ(CreateScissor(0, 10, 10, 10)->WorldRect(), model.scissor->WorldRect());
}

}  // namespace
}  // namespace vellory
