// tests/core/screen_control_test.cpp: the control operations on the current screen's objects,
// from C++ and from Lua.
#include "core/screen/screen_control.h"

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/screen/cameras.h"
#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/screen/sprites.h"
#include "core/screen/text_lines.h"
#include "core/screen/touch_queue.h"
#include "platform/node.h"
#include "tests/support/core_world.h"
#include "tests/support/expect_error.h"

namespace vellory {
namespace {

using script::Value;
using script::Values;

class ScreenControlTest : public testing::CoreWorld {
protected:
    ScreenControlTest() {
        Build(HostOptions("core/screen_start"));
        app->shell().Main();
        log.Clear();
        services.render_state = InitRender();
        services.window = &host->window();
        LoadScreen("control.xml");   // functions the loaders share are made once, at the first load
        refs_before_screen = engine.LiveRefCount();
        screen = LoadScreen("control.xml");
        game().current_screen = screen;
        control_.emplace(game(), engine, services);
        Run("calls = ''");
    }

    Game& game() { return app->shell().game(); }
    AnimationScreenPtr LoadScreen(const std::string& file) {
        platform::NodePtr root = platform::LoadXmlFile(host->fs(), file);
        return LoadAnimationScreen(app->LoadContext(), root->Child("AnimationScreen"), "", game().main_timer, file);
    }
    Values Run(const std::string& code) { return engine.RunString(code, "=test"); }
    std::string Calls() { return Run("return calls").at(0).AsText(); }
    Sprite& S(const std::string& name) { return *screen->sprites.Find(name); }
    TextLine& T(const std::string& name) { return *screen->text_lines.Find(name); }

    ScreenServices services;
    std::optional<ScreenControl> control_;
    ScreenControl& ctl() { return *control_; }
    AnimationScreenPtr screen;
    int refs_before_screen = 0;
};

// What a player could see of the screen: every sprite's active and shown marks and its node's
// parent, every text line's binding, every group's request, every camera's state.
std::string Snapshot(const AnimationScreen& screen) {
    std::string out;
    screen.sprites.ForEach([&](const std::string& name, const Sprite& s) {
        out += name + (s.is_active ? "+" : "-") + (s.is_shown ? "s" : "h") + (s.node->IsAttached() ? "b" : "u") +
               (s.node->Visible() ? "v" : "i") + ";";
    });
    screen.text_lines.ForEach([&](const std::string& name, const TextLine& t) {
        out += name + (t.is_active ? "+" : "-") + (t.node->IsAttached() ? "b" : "u") + ";";
    });
    screen.sprite_groups.ForEach([&](const std::string& name, const SpriteGroup& g) {
        out += name + (g.need_change_visibility ? "c" : "") + ";";
    });
    screen.cameras.ForEach([&](const std::string& name, const Camera& c) { out += name + (c.is_active ? "+" : "-"); });
    return out;
}

// Every operation on an unknown name, and every operation with no current screen, does nothing.
TEST_F(ScreenControlTest, UnknownNamesAndNoScreenDoNothing) {
    struct Case {
        const char* name;
        std::function<void(ScreenControl&)> op;
    };
    const Case cases[] = {
        {"SetSpriteActive", [](ScreenControl& c) { c.SetSpriteActive("nobody", true); }},
        {"ActivateSprite", [](ScreenControl& c) { c.ActivateSprite("nobody"); }},
        {"DeactivateSprite", [](ScreenControl& c) { c.DeactivateSprite("nobody"); }},
        {"SetSpritesActive", [](ScreenControl& c) { c.SetSpritesActive(true, {"nobody", SpriteArg()}); }},
        {"ActivateSprites", [](ScreenControl& c) { c.ActivateSprites({"nobody"}); }},
        {"DeactivateSprites", [](ScreenControl& c) { c.DeactivateSprites({"nobody"}); }},
        {"HideSprite", [](ScreenControl& c) { c.HideSprite("nobody"); }},
        {"HideSprites", [](ScreenControl& c) { c.HideSprites({"nobody"}); }},
        {"ShowSprite of none", [](ScreenControl& c) { c.ShowSprite(SpriteArg()); }},
        {"ShowSpriteGroup", [](ScreenControl& c) { c.ShowSpriteGroup("nobody"); }},
        {"HideSpriteGroup", [](ScreenControl& c) { c.HideSpriteGroup("nobody"); }},
        {"SetSpriteParent of none", [](ScreenControl& c) { c.SetSpriteParent(SpriteArg(), "panel"); }},
        {"ShowTextLine", [](ScreenControl& c) { c.ShowTextLine("nobody"); }},
        {"HideTextLine", [](ScreenControl& c) { c.HideTextLine("nobody"); }},
        {"ActivateTextLine", [](ScreenControl& c) { c.ActivateTextLine("nobody"); }},
        {"DeactivateTextLine", [](ScreenControl& c) { c.DeactivateTextLine("nobody"); }},
        {"SetTextLineActive", [](ScreenControl& c) { c.SetTextLineActive("nobody", true); }},
        {"SetTextLinesActive", [](ScreenControl& c) { c.SetTextLinesActive(true, {"nobody"}); }},
        {"ActivateTextLines", [](ScreenControl& c) { c.ActivateTextLines({"nobody"}); }},
        {"DeactivateTextLines", [](ScreenControl& c) { c.DeactivateTextLines({"nobody"}); }},
        {"SetCameraState", [](ScreenControl& c) { c.SetCameraState("nobody", true); }},
    };
    const std::string before = Snapshot(*screen);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.op(ctl());
        EXPECT_EQ(Snapshot(*screen), before);
    }
    EXPECT_FALSE(ctl().IsSpriteActive("nobody"));
    EXPECT_EQ(ctl().GetTextLine("nobody"), nullptr);
    EXPECT_EQ(ctl().GetSprite("nobody", true), nullptr);

    // No current screen: even the names the screen has are out of reach, and records too.
    game().current_screen = nullptr;
    const Case by_real_names[] = {
        {"ActivateSprite", [&](ScreenControl& c) { c.ActivateSprite("panel"); }},
        {"ActivateSprite record", [&](ScreenControl& c) { c.ActivateSprite(&S("panel")); }},
        {"ShowSprite", [](ScreenControl& c) { c.ShowSprite("panel"); }},
        {"ActivateTextLine", [](ScreenControl& c) { c.ActivateTextLine("title"); }},
        {"ShowSpriteGroup", [](ScreenControl& c) { c.ShowSpriteGroup("frames"); }},
        {"SetCameraState", [](ScreenControl& c) { c.SetCameraState("cam", true); }},
        {"SetSpritePosition", [](ScreenControl& c) { c.SetSpritePosition("panel", 1, 2); }},
        {"SetSpriteParent", [](ScreenControl& c) { c.SetSpriteParent("coin", "badge"); }},
    };
    for (const Case& c : by_real_names) {
        SCOPED_TRACE(c.name);
        c.op(ctl());
        EXPECT_EQ(Snapshot(*screen), before);
    }
    EXPECT_TRUE(ctl().GetSpritesByPosition(0, 0, 1e6, 1e6).empty());
    EXPECT_EQ(Calls(), "");
}

// The documented errors, raised from C++ with their exact text; a binding that fails leaves the
// sprite not shown.
TEST_F(ScreenControlTest, DocumentedErrors) {
    struct Case {
        const char* message;
        std::function<void()> op;
    };
    const Case cases[] = {
        {"GetSprite (nobody) - sprite not found", [&] { ctl().GetSprite("nobody"); }},
        {"GetSprite (nobody) - sprite not found", [&] { ctl().GetSpriteNode("nobody"); }},
        {"GetSprite (nobody) - sprite not found", [&] { ctl().SetSpritePosition("nobody", 1, 2); }},
        {"GetSprite (nobody) - sprite not found", [&] { ctl().SetSpriteAngle("nobody", 1); }},
        {"GetSprite (nobody) - sprite not found", [&] { ctl().SetSpriteScaleFactor("nobody", 1, 2); }},
        {"GetSprite (nobody) - sprite not found", [&] { ctl().SetSpriteParent("nobody", "panel"); }},
        {"GetSpriteNode (nil) - sprite not found", [&] { ctl().GetSpriteNode(SpriteArg()); }},
        {"ShowSprite (nobody) - sprite not found", [&] { ctl().ShowSprite("nobody"); }},
        {"After sprite 'nobody' not found", [&] { ctl().ShowSprite("lost_after"); }},
        {"After sprite 'nobody' not found", [&] { ctl().ActivateSprite("lost_after"); }},
        {"Parent sprite 'nobody' not found for sprite 'orphan'", [&] { ctl().ShowSprite("orphan"); }},
        {"Parent sprite 'nobody' not found for text-line 'lost'", [&] { ctl().ShowTextLine("lost"); }},
        {"Parent sprite 'nobody' not found for text-line 'lost'", [&] { ctl().ActivateTextLine("lost"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        testing::ExpectErrorMessage(c.op, c.message);
    }
    EXPECT_FALSE(S("orphan").is_shown);
    EXPECT_FALSE(S("orphan").node->IsAttached());
    EXPECT_FALSE(S("lost_after").is_shown);
}

// The same errors reach Lua with the same text, through pcall and back into C++.
TEST_F(ScreenControlTest, DocumentedErrorsFromLua) {
    const std::pair<const char*, const char*> cases[] = {
        {"GetSprite('nobody')", "GetSprite (nobody) - sprite not found"},
        {"SetSpritePosition('nobody', 1, 2)", "GetSprite (nobody) - sprite not found"},
        {"ShowSprite('nobody')", "ShowSprite (nobody) - sprite not found"},
        {"ShowSprite('lost_after')", "After sprite 'nobody' not found"},
        {"ActivateSprite('orphan')", "Parent sprite 'nobody' not found for sprite 'orphan'"},
        {"ActivateTextLine('lost')", "Parent sprite 'nobody' not found for text-line 'lost'"},
    };
    for (const auto& [code, message] : cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(Run(std::string("local ok, e = pcall(function() ") + code + " end); return ok, e"),
                  (Values{Value(false), Value(message)}));
        testing::ExpectErrorMessage([&, &code = code] { Run(code); }, message);
    }
    // Lua's own no-effect answers.
    EXPECT_EQ(Run("return GetSprite('nobody', true), GetTextLine('nobody'), IsSpriteActive('nobody')"),
              (Values{Value(), Value(), Value(false)}));
    Run("HideSprite('nobody'); ActivateSprite('nobody'); SetCameraState('nobody', true); ShowSpriteGroup(nil)");
}

// Activation runs the handlers in their order, restarts the event keys, and binds the sprite
// under its parent sprite; re-activating deactivates first; no_on_activate skips only OnActivate.
TEST_F(ScreenControlTest, ActivationOrderAndBinding) {
    Sprite& coin = S("coin");
    coin.tracks.at("events").keys.at(0).call_count = 3;
    ctl().ActivateSprite("panel");
    ctl().ActivateSprite("coin");
    EXPECT_EQ(Calls(), "show coin;activate coin;");
    EXPECT_TRUE(coin.is_active);
    EXPECT_TRUE(coin.is_shown);
    EXPECT_TRUE(coin.is_in_update_sprite_list);
    EXPECT_EQ(coin.tracks.at("events").keys.at(0).call_count, 0);
    EXPECT_EQ(coin.node->Parent(), S("panel").node);
    EXPECT_EQ(coin.parent_sprite.lock().get(), &S("panel"));

    Run("calls = ''");
    ctl().ActivateSprite("coin", true);
    EXPECT_EQ(Calls(), "deactivate coin;hide coin;show coin;");
    Run("calls = ''");
    ctl().DeactivateSprite(&coin);
    EXPECT_EQ(Calls(), "deactivate coin;hide coin;");
    EXPECT_FALSE(coin.node->IsAttached());
    EXPECT_TRUE(coin.parent_sprite.expired());
    Run("calls = ''");
    ctl().DeactivateSprite("coin");   // not active: nothing
    EXPECT_EQ(Calls(), "");

    // HideNode unbinds without the hidden mark; none does nothing.
    ctl().ActivateSprite("coin");
    Run("calls = ''; HideNode(nil); HideNode(GetSprite('coin'))");
    EXPECT_EQ(Calls(), "");
    EXPECT_FALSE(coin.node->IsAttached());
    EXPECT_TRUE(coin.parent_sprite.expired());
    EXPECT_TRUE(coin.is_shown);
    ctl().DeactivateSprite("coin");
    Run("calls = ''");

    // From Lua, by name and by record, with several at once.
    Run("ActivateSprites('coin', GetSprite('badge'))");
    EXPECT_EQ(Calls(), "show coin;activate coin;");
    EXPECT_TRUE(S("badge").is_active);
    EXPECT_EQ(Run("return IsSpriteActive('coin'), GetSprite('coin').is_shown"), (Values{Value(true), Value(true)}));
    Run("SetSpritesActive(false, 'coin', 'badge')");
    EXPECT_FALSE(S("badge").is_active);
}

// The evaluation steps of activation run in their place around the handlers, at the sprite's
// start time; no_on_activate skips the handler only, so event keys are still processed.
TEST_F(ScreenControlTest, ActivationRunsEvaluationStepsInOrder) {
    std::vector<double> times;
    auto mark = [&](const char* step) {
        return [&, step](Sprite& sprite, double time) {
            times.push_back(time - sprite.start_time);
            Run(std::string("calls = calls .. '") + step + " ' .. '" + sprite.name + ";'");
        };
    };
    services.hooks.eval_sprite_state = mark("state");
    services.hooks.eval_sprite_events = mark("events");
    std::string listed;
    services.hooks.add_sprite_to_update_list = [&](Sprite& sprite) { listed += sprite.name + ";"; };
    ctl().ActivateSprite("panel");
    Step(0.25);
    ctl().ActivateSprite("coin");
    EXPECT_EQ(Calls(), "state panel;events panel;state coin;show coin;activate coin;events coin;");
    EXPECT_EQ(times, (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(listed, "panel;coin;");
    Run("calls = ''");
    ctl().ActivateSprite("coin", true);
    EXPECT_EQ(Calls(), "deactivate coin;hide coin;state coin;show coin;events coin;");
}

// AfterSprite takes that sprite's z less 0.001 at each showing, following later changes of it.
TEST_F(ScreenControlTest, AfterSpriteDepthFollowsAtEachShow) {
    ctl().ShowSprite("badge");
    EXPECT_DOUBLE_EQ(S("badge").z, 10 - 0.001);
    EXPECT_DOUBLE_EQ(S("badge").node->WorldPosition().z, 10 - 0.001);
    ctl().HideSprite("badge");
    Run("GetSprite('panel').z = 20");
    ctl().ShowSprite("badge");
    EXPECT_DOUBLE_EQ(S("badge").z, 20 - 0.001);
}

// ShowSprite and HideSprite of a name that is no sprite reach a scene node of that name.
TEST_F(ScreenControlTest, ShowAndHideReachPlainSceneNodes) {
    auto node = platform::SceneNode::Create("glow");
    node->SetVisible(false);
    node->AttachTo(screen->node);
    ctl().ShowSprite("glow");
    EXPECT_TRUE(node->Visible());
    ctl().HideSprite("glow");
    EXPECT_FALSE(node->Visible());
}

// Re-parenting a hidden sprite shows it under the new parent; placing a sprite stops its tracks
// and its way; turning stops its angle track.
TEST_F(ScreenControlTest, ParentPositionAngleAndScale) {
    Sprite& coin = S("coin");
    ctl().ActivateSprite("panel");
    ctl().SetSpriteParent("coin", "badge");
    ctl().ActivateSprite("badge");
    EXPECT_TRUE(coin.is_shown);
    EXPECT_EQ(coin.parent, "badge");
    EXPECT_EQ(coin.node->Parent(), S("badge").node);

    coin.way = "road";
    S("badge").node->SetPosition({100, 50, 0});
    ctl().SetSpritePosition("coin", 7, 8, true);
    EXPECT_EQ(coin.node->WorldPosition().x, 7);
    EXPECT_EQ(coin.node->WorldPosition().y, 8);
    EXPECT_EQ(coin.position, (platform::Vec2{7, 8}));
    EXPECT_EQ(coin.tracks.count("position"), 0u);
    EXPECT_EQ(coin.way, "");
    ctl().SetSpritePosition("coin", 1, 2);
    EXPECT_EQ(coin.node->Position().x, 1);
    EXPECT_EQ(coin.position, (platform::Vec2{101, 52}));

    ctl().SetSpriteAngle("coin", 30);
    EXPECT_EQ(coin.node->Angle(), 30);
    EXPECT_EQ(coin.angle, 30);
    EXPECT_EQ(coin.tracks.count("angle"), 0u);

    Run("SetSpriteScaleFactor('coin', 2, 3)");
    EXPECT_EQ(coin.scale_factor, (platform::Vec2{2, 3}));
    EXPECT_FALSE(coin.static_initialized);
}

// Only active sprites bound under a parent count, a point on an edge meets a sprite, and the
// test is the touches' one (the record's position and size), whatever the node's bounds say.
TEST_F(ScreenControlTest, SpritesByPosition) {
    ctl().ActivateSprite("panel");
    ctl().ActivateSprite("badge");
    S("panel").size = {10, 10};   // centred on the origin: -5..5
    S("badge").position = {20, 0};
    S("badge").size = {2, 2};
    S("badge").node->SetSize({100, 100});   // the node's own bounds take no part
    S("f_1").size = {100, 100};   // bound, but never activated
    S("f_1").node->AttachTo(screen->node);

    auto names = [&](double x, double y, double w = 0, double h = 0) {
        std::string out;
        for (Sprite* s : ctl().GetSpritesByPosition(x, y, w, h)) out += s->name + ";";
        return out;
    };
    EXPECT_EQ(names(5, 5), "panel;");
    EXPECT_EQ(names(5.01, 0), "");
    EXPECT_EQ(names(12, 0, 14, 1), "panel;badge;");
    EXPECT_EQ(names(30, 0), "");
    EXPECT_FALSE(IsPointInsideSprite(S("badge"), 30, 0));
    EXPECT_EQ(Run("local s = GetSpritesByPosition(20, 1); return #s, s[1] == GetSprite('badge')"),
              (Values{Value(1), Value(true)}));
    // A list given is searched instead of the screen's sprites.
    EXPECT_EQ(Run("local s = GetSpritesByPosition(0, 0, 100, 10, {GetSprite('badge')}); return #s, s[1].name"),
              (Values{Value(1), Value("badge")}));
    EXPECT_EQ(Run("return #GetSpritesByPosition(0, 0, 100, 10, {})"), Values{Value(0)});
}

// Groups take the request their evaluation applies; start_time only on showing.
TEST_F(ScreenControlTest, SpriteGroupRequests) {
    SpriteGroup& group = *screen->sprite_groups.Find("frames");
    Step(0.5);
    ctl().ShowSpriteGroup("frames");
    EXPECT_TRUE(group.need_visible);
    EXPECT_TRUE(group.need_change_visibility);
    EXPECT_DOUBLE_EQ(group.start_time, group.timer->GetTime());
    const double shown_at = group.start_time;
    group.need_change_visibility = false;
    Step(0.5);
    Run("HideSpriteGroup('frames')");
    EXPECT_FALSE(group.need_visible);
    EXPECT_TRUE(group.need_change_visibility);
    EXPECT_EQ(group.start_time, shown_at);
}

// A text line activated shows its key's text, binds after its sprite's depth or under its parent
// sprite, and unbinds when deactivated.
TEST_F(ScreenControlTest, TextLines) {
    ctl().ActivateTextLine("title");
    TextLine& title = T("title");
    EXPECT_TRUE(title.is_active);
    EXPECT_EQ(title.node->Text(), "TITLE_KEY");
    EXPECT_EQ(title.node->Parent(), screen->node);
    EXPECT_DOUBLE_EQ(title.z, 10 - 0.001);

    Run("SetTextLinesActive(true, 'caption', 'nobody')");
    EXPECT_EQ(T("caption").node->Parent(), S("panel").node);
    Run("DeactivateTextLines('caption', GetTextLine('title'))");
    EXPECT_FALSE(title.is_active);
    EXPECT_FALSE(title.node->IsAttached());
    EXPECT_FALSE(T("caption").node->IsAttached());
    // Showing an inactive line only binds it.
    ctl().ShowTextLine("title");
    EXPECT_TRUE(title.node->IsAttached());
    EXPECT_FALSE(title.is_active);
}

// A camera switched on puts its viewports on the render screen; a centred one is placed in the
// middle of the 1024 by 768 window, one camera unit to the pixel.
TEST_F(ScreenControlTest, CameraStateAndCentredViewports) {
    Camera& cam = *screen->cameras.Find("cam");
    cam.node->SetOrthoSize(960, 640);
    ctl().SetCameraState("cam", true);
    EXPECT_TRUE(cam.is_active);
    ASSERT_EQ(services.render_state.screen->Viewports().size(), 2u);
    const platform::ScreenArea& area = *cam.center_viewports.at(0)->area;
    EXPECT_DOUBLE_EQ(area.left, 312.5);
    EXPECT_NEAR(area.top, 833.3333, 1e-3);
    EXPECT_DOUBLE_EQ(area.width, 9375);
    EXPECT_NEAR(area.height, 8333.3333, 1e-3);

    // A minimised window keeps the last placement.
    host->window().SetClientSize(0, 0);
    ctl().UpdateCameraViewports(cam);
    EXPECT_DOUBLE_EQ(cam.center_viewports.at(0)->area->left, 312.5);

    ctl().SetCameraState(&cam, false);
    EXPECT_FALSE(cam.is_active);
    EXPECT_TRUE(services.render_state.screen->Viewports().empty());
}

TEST(InitRenderTest, RenderScreenOne) {
    RenderState state = InitRender();
    EXPECT_EQ(state.screen->Name(), "Screen1");
    EXPECT_EQ(state.screen->background, (platform::Color{0, 0, 0, 1}));
    EXPECT_EQ(state.screen->area, (platform::ScreenArea{0, 0, 10000, 10000}));
}

// A sprite kept by Lua reads as gone once its screen is torn down, never as freed memory, and
// the screen leaves no registry reference behind (the operations and the screen table kept none).
TEST_F(ScreenControlTest, StaleSpriteHandleReadsAsGone) {
    Run("kept = GetSprite('coin'); kept_line = GetTextLine('title'); kept_screen = game.current_screen");
    ctl().ActivateSprite("coin");
    EXPECT_EQ(Run("return kept.name, kept == GetSprite('coin')"), (Values{Value("coin"), Value(true)}));
    game().current_screen = nullptr;
    screen.reset();
    EXPECT_EQ(engine.LiveRefCount(), refs_before_screen);
    EXPECT_EQ(Run("local ok, e = pcall(function() return kept.name end); return e"),
              Values{Value("Sprite 'coin' is gone")});
    EXPECT_EQ(Run("local ok, e = pcall(function() return kept_line.z end); return e"),
              Values{Value("TextLine 'title' is gone")});
    // Operations given a stale record raise the same, rather than touching it.
    EXPECT_EQ(Run("local ok, e = pcall(ActivateSprite, kept); return e"), Values{Value("Sprite 'coin' is gone")});
}

// The new globals are bound functions, and pack scripts may call them.
TEST_F(ScreenControlTest, GlobalsAreBoundAndAllowed) {
    const char* names[] = {
        "GetSprite", "GetTextLine", "SetSpriteActive", "ActivateSprite", "DeactivateSprite", "SetSpritesActive",
        "ActivateSprites", "DeactivateSprites", "IsSpriteActive", "ShowSprite", "HideSprite", "ShowSprites",
        "HideSprites", "ShowSpriteGroup", "HideSpriteGroup", "ShowTextLine", "HideTextLine", "ActivateTextLine",
        "DeactivateTextLine", "SetTextLineActive", "SetTextLinesActive", "ActivateTextLines", "DeactivateTextLines",
        "SetCameraState", "SetSpritePosition", "SetSpriteAngle", "SetSpriteScaleFactor", "SetSpriteParent",
        "GetSpritesByPosition", "PrepareAnimationScreenPart", "GetAnimationNames"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(engine.GetGlobal(name).IsFunction());
        EXPECT_TRUE(app->environments().IsAllowed(name));
    }
    EXPECT_EQ(Run("local n = GetAnimationNames('f_%d;1;3'); return #n, n[3]"), (Values{Value(3), Value("f_3")}));
}

}  // namespace
}  // namespace vellory

namespace vellory {
namespace {

using script::Value;
using script::Values;

// Scene nodes in Lua: one handle per node, reading and writing the node, gone with its screen.
TEST_F(ScreenControlTest, SceneNodeHandlesFollowTheirScreen) {
    ctl().ActivateSprite("panel");
    EXPECT_EQ(Run("node = GetSpriteNode('panel'); node.alpha = 0.5; node.position = StringToVec('3;4')"
                  "; return node.name, rawequal(node, GetSpriteNode('panel')), node.is_attached"),
              (Values{Value("panel"), Value(true), Value(true)}));
    EXPECT_DOUBLE_EQ(S("panel").node->Alpha(), 0.5);
    EXPECT_EQ(S("panel").node->Position(), (platform::Vec3{3, 4, 0}));
    EXPECT_EQ(Run("local ok, e = pcall(GetSpriteNode); return e"),
              Values{Value("GetSpriteNode (nil) - sprite not found")});
    EXPECT_EQ(Run("local ok, e = pcall(function() node.text = 'x' end); return e"),
              Values{Value("SceneNode 'panel' is not a text line")});

    // Text lines made in code are nodes too; a copy takes the text but not the scale.
    EXPECT_EQ(Run("line = CreateTextLine(StringToVec('2;2'), StringToVec('10;20')); line.text = 'hello'"
                  "; local copy = CopyTextLine(line); return copy.text, copy.scale, line.position"),
              (Values{Value("hello"), Value(script::Vec{{1, 1, 0, 0}, 2}), Value(script::Vec{{10, 20, 0, 0}, 3})}));

    game().current_screen = nullptr;
    screen.reset();
    EXPECT_EQ(Run("local ok, e = pcall(function() return node.alpha end); return e"),
              Values{Value("SceneNode 'panel' is gone")});
    EXPECT_EQ(Run("local ok, e = pcall(GetSpriteNode, 'panel'); return e"),
              Values{Value("GetSpriteNode - no current screen")});
}

// Operations snippets call by name: a click snippet putting a sprite on a way, scissors on either
// record kind, zones on any node, and the sprite's variables from its node.
TEST_F(ScreenControlTest, SnippetsReachTheScreenOperations) {
    ctl().ActivateSprite("panel");
    ctl().ActivateSprite("coin");
    Run("local click = CreateScreenEventHandler(\"SetSpriteWay('coin', 'nowhere')\"); click(nil)");
    EXPECT_EQ(S("coin").way, "nowhere");

    Run("BindOrUpdateScissor(GetSprite('panel'), 0, 10, 5, 5); BindOrUpdateScissor(GetTextLine('title'), 1, 2, 3, 4)");
    ASSERT_TRUE(S("panel").scissor);
    EXPECT_EQ(S("panel").node->GetScissor(), S("panel").scissor);
    ASSERT_TRUE(T("title").scissor);
    EXPECT_EQ(Run("return CreateScissor(0, 0, 1, 1).name"), Values{Value("")});

    S("panel").node->SetPosition({7, 8, 0});
    Run("SetSpriteVariablesByItsNode('panel')");
    EXPECT_EQ(S("panel").position, (platform::Vec2{7, 8}));

    EXPECT_EQ(Run("entry = AttachInputZoneToNode(GetSpriteNode('panel'), 'click', function() end)"
                  "; return type(entry.Disconnect), AttachInputZoneToNode(GetSpriteNode('panel'), 'click', '')"),
              (Values{Value("function"), Value()}));
    EXPECT_EQ(screen->script_objects.input.input_zones.size(), 1u);
    EXPECT_EQ(Run("local ok, e = pcall(AttachInputZoneToNode, GetSpriteNode('panel'), 'tap', print); return e"),
              Values{Value(std::string("Unknown input notification 'tap' (expected one of: press, click, press_move, "
                                       "touch_enter, touch_leave, touch_up, screen_touch_move, screen_touch_down, "
                                       "screen_touch_up)"))});
    Run("AttachInputZone('coin', 'press', 'pressed = sprite.name')");
    ASSERT_TRUE(S("coin").input_zone);
    EXPECT_EQ(S("coin").input_zone->HandlerCount(platform::InputNotification::Press), 1u);
}

// The shell writes each measured frame rate into the text line a script made FPS_LINE.
TEST_F(ScreenControlTest, FrameRateReachesTheFpsLine) {
    Run("FPS_LINE = CreateTextLine()");
    for (int i = 0; i < 4; ++i) Step(0.5);
    EXPECT_THAT(Run("return FPS_LINE.text, GAME_FPS == FPS_LINE.text").at(0).AsText(), ::testing::StartsWith(" FPS: "));
    EXPECT_EQ(Run("return GAME_FPS == FPS_LINE.text").at(0), Value(true));
}

// A timer made with a parent runs on the parent's clock: it stands while the parent stands.
TEST_F(ScreenControlTest, TimersWithParents) {
    Run("parent = CreateTimer(false, true); child = CreateTimer(false, true, parent); grandchild = child.CreateChildTimer()");
    Step(0.5);
    Run("parent.Update(); child.Update(); grandchild.Update(); parent.Stop()");
    Step(0.5);
    EXPECT_EQ(Run("parent.Update(); child.Update(); grandchild.Update(); return child.GetTime(), grandchild.GetTime()"),
              (Values{Value(0.5), Value(0.5)}));
    EXPECT_EQ(Run("local ok, e = pcall(CreateTimer, false, true, {}); return e"),
              Values{Value("CreateTimer: parent_timer is not a timer")});
}

// The camera fit asks the pack bars of the current screen for their heights at the window's
// size, and fits the minimum zone into the frame between them.
TEST_F(ScreenControlTest, CameraFitsBetweenThePackBars) {
    std::vector<std::string> calls;
    auto bar = [&](const std::string& id, double height) {
        script::Ref table = engine.NewTable();
        engine.SetField(table, "OnSizeChanged", Value(script::Callback::Make([&calls, id](const Values& args) {
            calls.push_back(id + " " + std::to_string(args.at(0).AsInteger()) + "x" + std::to_string(args.at(1).AsInteger()));
            return Value();
        })));
        engine.SetField(table, "GetHeight", Value(script::Callback::Make([height](const Values&) { return Value(height); })));
        game().scripts->Add(std::make_shared<ScreenScript>(engine, id, std::move(table)));
    };
    bar("bottom_ui", 100);
    bar("top_ui", 100);
    auto camera = platform::Camera::Create(platform::Projection::Orthographic, "fit");
    app->camera_fit().UpdateGameCameraSize(1000, 800, 500, 500, 0, 0, 1, std::nullopt, std::nullopt, std::nullopt,
                                           std::nullopt, std::nullopt, *camera, std::nullopt, std::nullopt, true, false);
    EXPECT_EQ(calls, (std::vector<std::string>{"bottom_ui 1000x800", "top_ui 1000x800"}));
    using P = platform::CameraParam;
    EXPECT_EQ((std::vector<double>{camera->Param(P::Left), camera->Param(P::Right), camera->Param(P::Top),
                                   camera->Param(P::Bottom)}),
              (std::vector<double>{-417, 416, 333, -333}));
    EXPECT_EQ(Run("local ok, e = pcall(UpdateGameCameraSize, 1000, 800, 500, 500, 0, 0, 1, nil, nil, nil, nil, nil,"
                  " GetSpriteNode('panel')); return e"),
              Values{Value("SceneNode 'panel' is not a camera")});
}

}  // namespace
}  // namespace vellory
