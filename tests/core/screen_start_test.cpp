// tests/core/screen_start_test.cpp: the one-time start of a screen's objects and parts loaded
// into the current screen at run time.
#include "core/screen/screen_start.h"

#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/screen/cameras.h"
#include "core/screen/fsm.h"
#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/screen/screen_control.h"
#include "core/screen/sprites.h"
#include "core/screen/text_lines.h"
#include "platform/node.h"
#include "tests/support/core_world.h"
#include "tests/support/expect_error.h"

namespace vellory {
namespace {

using script::Value;
using script::Values;

class ScreenStart : public testing::CoreWorld {
protected:
    ScreenStart() {
        Build(HostOptions("core/screen_start"));
        app->shell().Main();
        log.Clear();
        services.render_state = InitRender();
        services.window = &host->window();
        platform::NodePtr root = platform::LoadXmlFile(host->fs(), "start.xml");
        screen = LoadAnimationScreen(app->LoadContext(), root->Child("AnimationScreen"), "", game().main_timer,
                                     "start.xml");
        game().current_screen = screen;
        control.emplace(game(), engine, services);
        Run("order = ''");
    }

    Game& game() { return app->shell().game(); }
    Values Run(const std::string& code) { return engine.RunString(code, "=test"); }
    Sprite& S(const std::string& name) { return *screen->sprites.Find(name); }
    TextLine& T(const std::string& name) { return *screen->text_lines.Find(name); }

    ScreenServices services;
    std::optional<ScreenControl> control;
    AnimationScreenPtr screen;
};

// The creator finds every object in its start state, and OnActivate handlers run after every
// script exists: only for sprites that start active, also for one that starts hidden.
TEST_F(ScreenStart, CreatorSeesStartStateAndOnActivateRunsLast) {
    InitScreenObjects(*control, *screen);
    EXPECT_EQ(Run("local s = game.scripts.probe.seen"
                  "; return s.panel, s.ghost, s.idle, s.title, s.dim, s.bet, s.same_screen"),
              (Values{Value("true/true"), Value("true/false"), Value("false"), Value("true"), Value("false"),
                      Value(5), Value(true)}));
    EXPECT_EQ(Run("return order"), Values{Value("activate panel true;activate ghost;")});
    EXPECT_EQ(Run("return game.scripts.probe.Ping()"), Values{Value("pong")});

    // A sprite that starts active but not visible is active and hidden.
    EXPECT_TRUE(S("ghost").is_active);
    EXPECT_FALSE(S("ghost").is_shown);
    EXPECT_FALSE(S("ghost").node->IsAttached());
    EXPECT_TRUE(screen->sprite_groups.Find("frames")->need_visible);
    EXPECT_TRUE(screen->cameras.Find("cam")->is_active);
    const Fsm& flow = *screen->fsms.Find("flow");
    EXPECT_EQ(flow.current_state, nullptr);
    EXPECT_TRUE(flow.states.at("idle")->events.empty());
    // The scene the player sees: the named text line bound, the inactive one not, though it says
    // it is visible.
    EXPECT_EQ(T("title").node->Text(), "TITLE_KEY");
    EXPECT_TRUE(T("title").node->IsAttached());
    EXPECT_FALSE(T("dim").node->IsAttached());
    EXPECT_FALSE(T("dim").is_active);
}

// The start goes by name: unnamed sprites, text lines and cameras are not activated or switched
// on, yet an unnamed sprite that starts visible is shown.
TEST_F(ScreenStart, UnnamedObjectsAreNotActivated) {
    InitScreenObjects(*control, *screen);
    Sprite* unnamed = nullptr;
    for (const auto& entry : screen->sprites.entries())
        if (entry.name.empty()) unnamed = entry.record.get();
    ASSERT_NE(unnamed, nullptr);
    EXPECT_FALSE(unnamed->is_active);
    EXPECT_TRUE(unnamed->is_shown);
    EXPECT_TRUE(unnamed->node->IsAttached());

    for (const auto& entry : screen->text_lines.entries())
        if (entry.name.empty()) {
            EXPECT_FALSE(entry.record->is_active);
            EXPECT_FALSE(entry.record->node->IsAttached());
        }
    for (const auto& entry : screen->cameras.entries()) {
        if (entry.name.empty()) {
            EXPECT_FALSE(entry.record->is_active);
        }
    }
    EXPECT_EQ(services.render_state.screen->Viewports().size(), 1u);
}

// Each object starts once: a second start creates no script again and runs no handler again,
// and a part loaded at run time starts only its own new objects.
TEST_F(ScreenStart, EachObjectStartsOnceAndPartsStartTheirOwn) {
    InitScreenObjects(*control, *screen);
    control->DeactivateSprite("panel");
    Run("order = ''");
    InitScreenObjects(*control, *screen);
    EXPECT_EQ(Run("return order"), Values{Value("")});
    EXPECT_FALSE(S("panel").is_active);
    EXPECT_EQ(game().scripts->size(), 1u);

    int releases = 0;
    PrepareAnimationScreenPart(*control, app->LoadContext(), "data/animations/extra_part.xml", std::string("popup"),
                               [&] { ++releases; });
    EXPECT_EQ(Run("return order"), Values{Value("activate popup;")});
    EXPECT_EQ(releases, 1);
    EXPECT_TRUE(S("popup").is_shown);
    EXPECT_EQ(S("popup").node->GetScene(), screen->scenes.at("popup"));
    EXPECT_TRUE(T("popup_text").is_active);
    EXPECT_FALSE(S("panel").is_active);

    // From Lua: a second load of the same part updates its sprites, which are started already.
    Run("order = ''; PrepareAnimationScreenPart('data/animations/extra_part.xml')");
    EXPECT_EQ(Run("return order"), Values{Value("")});
}

// The start acts on the current screen only; loading a part needs one.
TEST_F(ScreenStart, NeedsTheCurrentScreen) {
    game().current_screen = nullptr;
    testing::ExpectErrorMessage([&] { InitScreenObjects(*control, *screen); },
                                "InitScreenObjects: screen 'start' is not current");
    testing::ExpectErrorMessage(
        [&] {
            PrepareAnimationScreenPart(*control, app->LoadContext(), "data/animations/extra_part.xml", std::nullopt);
        },
        "PrepareAnimationScreenPart (data/animations/extra_part.xml) - no current screen");
    EXPECT_EQ(Run("local ok, e = pcall(PrepareAnimationScreenPart, 'x.xml'); return e, game.current_screen"),
              (Values{Value("PrepareAnimationScreenPart (x.xml) - no current screen"), Value()}));
}

// `game.current_screen` is one table per screen, with the screen's own variables table.
TEST_F(ScreenStart, CurrentScreenFromLua) {
    EXPECT_EQ(Run("local s = game.current_screen; return s.name, s.vars.bet, s == game.current_screen"),
              (Values{Value("start"), Value(5), Value(true)}));
    Run("game.current_screen.vars.bet = 7");
    EXPECT_EQ(screen->vars.Get("bet"), Value(7));
}

}  // namespace
}  // namespace vellory
