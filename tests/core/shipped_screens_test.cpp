// tests/core/shipped_screens_test.cpp: the start and loading screens shipped in data/ load from
// the real data folder, and everything they draw with is there.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/cameras.h"
#include "core/fsm.h"
#include "core/game.h"
#include "core/screen_scripts.h"
#include "core/sprites.h"
#include "core/text_lines.h"
#include "core/touch_queue.h"
#include "platform/resources.h"
#include "platform/vfs.h"
#include "tests/support/core_world.h"

namespace vellory {
namespace {

class ShippedScreens : public testing::CoreWorld {
protected:
    void SetUp() override {
        Build(ShippedDataOptions());
        game = app->shell().LoadGame();
    }
    void TearDown() override {
        game.reset();
        TearDownWorld();
    }

    AnimationScreenPtr LoadScreen(const std::string& name) {
        auto decl = game->screen_decls.find(name);
        if (decl == game->screen_decls.end()) {
            ADD_FAILURE() << "screen '" << name << "' is not declared";
            return nullptr;
        }
        return LoadAnimationScreen(app->LoadContext(), decl->second, "", game->main_timer);
    }

    std::unique_ptr<Game> game;
};

// game.xml names both screens, and the declarations hold them.
TEST_F(ShippedScreens, GameNamesDeclaredScreens) {
    EXPECT_EQ(game->start_screen_name, "main_menu");
    EXPECT_EQ(game->loading_screen_name, "loading");
    EXPECT_EQ(game->screen_decls.count("main_menu"), 1u);
    EXPECT_EQ(game->screen_decls.count("loading"), 1u);
}

// Each shipped screen loads with every kind it uses, its resource list loads in full, and every
// material and font its objects name comes from that list (a misspelt name would draw nothing).
TEST_F(ShippedScreens, LoadWithTheirResources) {
    for (const std::string& name : {game->start_screen_name, game->loading_screen_name}) {
        SCOPED_TRACE(name);
        AnimationScreenPtr screen = LoadScreen(name);
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->name, name);
        EXPECT_FALSE(screen->cameras.empty());
        for (const auto& entry : screen->cameras.entries()) EXPECT_FALSE(entry.record->viewports.empty());
        EXPECT_GE(screen->sprites.size(), 3u);
        EXPECT_FALSE(screen->text_lines.empty());
        EXPECT_FALSE(screen->fsms.empty());
        for (const auto& entry : screen->fsms.entries())
            EXPECT_EQ(entry.record->states.count(entry.record->start_state), 1u) << entry.name;

        ASSERT_EQ(screen->resource_groups.size(), 1u);
        EXPECT_EQ(screen->resource_groups[0].name, name);
        const std::string list_name = "data/res/" + name + ".xreslist";
        const platform::ResourceList list = platform::ParseResourceList(host->fs().ReadFile(list_name), list_name);
        ASSERT_EQ(list.groups.size(), 1u);
        EXPECT_EQ(list.groups[0].name, name);

        platform::LoadResult result;
        bool done = false;
        auto binding = app->resources().CreateBinding({screen->resource_groups[0].group});
        binding->Load({}, [&](const platform::LoadResult& r) {
            result = r;
            done = true;
        });
        app->resources().Finish();
        ASSERT_TRUE(done);
        EXPECT_TRUE(result.ok) << (result.failures.empty() ? "" : result.failures[0]);

        std::set<std::string> materials;
        int animated_sprites = 0;
        for (const auto& entry : screen->sprites.entries()) {
            const Sprite& sprite = *entry.record;
            if (sprite.materials)
                materials.insert(sprite.materials->begin(), sprite.materials->end());
            else
                materials.insert(sprite.node->Material());
            animated_sprites += sprite.animated_tracks.empty() ? 0 : 1;
        }
        EXPECT_GE(animated_sprites, 1);
        for (const std::string& material : materials)
            EXPECT_TRUE(app->resources().FindMaterial(material)) << "material '" << material << "'";
        for (const auto& entry : screen->text_lines.entries()) {
            const std::string& font = entry.record->node->FontName();
            EXPECT_TRUE(app->resources().IsLoaded(font)) << "font '" << font << "' of '" << entry.name << "'";
            EXPECT_TRUE(entry.record->node->GetFont()) << entry.name;
        }
    }
    EXPECT_TRUE(log.Contains("Load animation screen 'main_menu'"));
}

}  // namespace
}  // namespace vellory

namespace vellory {
namespace {

// The shipped start screen running in the application: a tap on its start button goes through the
// touch queue and the button's zone to its click snippet, which opens the shipped lobby through the
// loading screen.
class ShippedRun : public testing::CoreWorld {
protected:
    void SetUp() override {
        Build(ShippedDataOptions());
        app->shell().Main();
    }
    void TearDown() override { TearDownWorld(); }
};

TEST_F(ShippedRun, TapOnStartButtonOpensLobbyThroughLoadingScreen) {
    auto current = [&]() -> std::string {
        const auto& screen = app->shell().game().current_screen;
        return screen ? screen->name : "";
    };
    for (int i = 0; i < 5 && current() != "main_menu"; ++i) Step(0.05);
    ASSERT_EQ(current(), "main_menu");
    Step(0.5);   // the input lock is over and the intro has played

    // A render-screen point over the button, found through the screen's own viewport.
    AnimationScreen& menu = *app->shell().game().current_screen;
    Sprite& button = *menu.sprites.FindPtr("start_button");
    const platform::ViewportPtr& viewport = menu.cameras.FindPtr("main_menu_camera")->viewports.front();
    std::optional<platform::Vec2> tap;
    for (double x = 0; x <= 10000 && !tap; x += 50)
        for (double y = 0; y <= 10000 && !tap; y += 50)
            if (auto world = viewport->ScreenToWorld(x, y); world && IsPointInsideSprite(button, world->x, world->y))
                tap = platform::Vec2{x, y};
    ASSERT_TRUE(tap) << "no screen point lies over the start button";

    app->touch_queue().ProcessInputEvent(platform::InputEvent::Touch("began", tap->x, tap->y));
    app->touch_queue().ProcessInputEvent(platform::InputEvent::Touch("ended", tap->x, tap->y));
    for (int i = 0; i < 4 && current() == "main_menu"; ++i) Step(0.05);
    EXPECT_EQ(current(), "loading");
    for (int i = 0; i < 40 && current() != "lobby"; ++i) Step(0.05);
    EXPECT_EQ(current(), "lobby");
}

// A locale switch on the start screen reloads it: its label shows the new language's text, and a
// key no string file has shows the key itself.
TEST_F(ShippedRun, LocaleSwitchReloadsTheStartScreensTexts) {
    auto label = [&]() -> std::string {
        const auto& screen = app->shell().game().current_screen;
        if (!screen || screen->name != "main_menu") return "<no start screen>";
        TextLine* line = screen->text_lines.FindPtr("start_label").get();
        return line && line->node ? line->node->Text() : "<no label>";
    };
    for (int i = 0; i < 5 && label() == "<no start screen>"; ++i) Step(0.05);
    EXPECT_EQ(label(), "Start");

    engine.RunString("OnChangeLocalizationRequest('de-DE')", "=test");
    EXPECT_EQ(app->localization().GetCurrentLocale(), "de-DE");
    Step(0.05);   // the start screen opens again, through the loading screen
    for (int i = 0; i < 40 && label() == "<no start screen>"; ++i) Step(0.05);
    EXPECT_EQ(label(), "Los");
    EXPECT_EQ(app->localization().GetLocalizedString("NO_SUCH_KEY"), "NO_SUCH_KEY");
}

// The dialog script asks with its one documented argument, the OK handler; the locale changes
// only once the player presses OK.
TEST_F(ShippedRun, LocaleSwitchAsksTheDialogScriptWithItsOkHandler) {
    for (int i = 0; i < 5 && !app->shell().game().current_screen; ++i) Step(0.05);
    ASSERT_TRUE(app->shell().game().current_screen);
    script::Values fake = engine.RunString(R"(
        local pending
        local function show(on_ok_handler, ...)
            assert(type(on_ok_handler) == "function", "the OK handler is the first argument")
            assert(select("#", ...) == 0, "one argument only")
            pending = on_ok_handler
        end
        return show, function() pending() end)", "=fake_ui_windows");
    ASSERT_EQ(fake.size(), 2u);
    script::Ref windows = engine.NewTable();
    engine.SetField(windows, "ShowInfoChangeLanguageWindow", fake[0]);
    app->shell().game().scripts->Add(std::make_shared<ScreenScript>(engine, "ui_windows", std::move(windows)));

    engine.RunString("OnChangeLocalizationRequest('de-DE')", "=test");
    EXPECT_EQ(app->localization().GetCurrentLocale(), "en-US");
    fake[1].AsFunction()->Call();
    EXPECT_EQ(app->localization().GetCurrentLocale(), "de-DE");
}

}  // namespace
}  // namespace vellory
