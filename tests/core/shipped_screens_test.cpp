// tests/core/shipped_screens_test.cpp: the start and loading screens shipped in data/ load from
// the real data folder, and everything they draw with is there.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/cameras.h"
#include "core/fsm.h"
#include "core/game.h"
#include "core/sprites.h"
#include "core/text_lines.h"
#include "platform/resources.h"
#include "platform/vfs.h"
#include "tests/support/core_world.h"

namespace vellory {
namespace {

class ShippedScreens : public testing::CoreWorld {
protected:
    void SetUp() override {
        platform::Host::Options options;
        options.roots = {home.path(), VELLORY_SOURCE_DATA};
        options.clock = &clock;
        options.secrets = platform::Host::SecretsChoice::Memory;
        Build(options);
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
