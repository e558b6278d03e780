// tests/ui/loader_display_test.cpp: what the loader shows while it waits: the badge row and the
// text pulse as numbers, the pulse's pace, and on the shipped loading screens on the manual
// clock the spinner, the spark, the clipped bars, the percent that follows the bar's end, the
// screen saver and the battle players' photos.
#include <gtest/gtest.h>

#include <cmath>

#include "core/settings/application_data.h"
#include "core/screen/cameras.h"
#include "core/screen/game.h"
#include "core/shell/shell.h"
#include "online/connection.h"
#include "core/screen/sprites.h"
#include "core/screen/text_lines.h"
#include "screens/loader.h"
#include "tests/ui/shipped_client.h"

namespace vellory::testing {
namespace {

using script::Value;

TEST(LoaderDisplay, FeatureBadgeRowIsCentredOnZero) {
    struct Case {
        std::size_t count;
        double length, margin;
        std::vector<double> centres;
    } cases[] = {
        {3, 100, 20, {-120, 0, 120}},
        {2, 100, 20, {-60, 60}},
        {4, 50, 10, {-90, -30, 30, 90}},
        {1, 100, 20, {0}},
    };
    for (const Case& c : cases) EXPECT_EQ(screens::FeatureBadgeCentres(c.count, c.length, c.margin), c.centres) << c.count;
}

// One way per duration from the minimum to full colour, then back; a shorter duration read now
// turns the pulse early, while the pace stays the creation's.
TEST(LoaderDisplay, TextPulseRisesAndFalls) {
    screens::TextPulse pulse(1, 0.4, 0);
    EXPECT_DOUBLE_EQ(pulse.PhaseAt(0, 1), 0.4);
    EXPECT_DOUBLE_EQ(pulse.PhaseAt(0.5, 1), 0.7);
    EXPECT_DOUBLE_EQ(pulse.PhaseAt(1, 1), 1);
    EXPECT_DOUBLE_EQ(pulse.PhaseAt(1.25, 1), 0.4 + 0.75 * 0.6);   // falling now
    EXPECT_DOUBLE_EQ(pulse.PhaseAt(2.5, 1), 0.4 + 0.5 * 0.6);     // rising again
    screens::TextPulse early(1, 0, 0);
    EXPECT_DOUBLE_EQ(early.PhaseAt(0.6, 0.5), 1 - 0.6);
}

// The loader steps the text at most 20 times a second and only while it lives; the battle
// loader makes its photos once.
TEST(LoaderDisplay, PaceAndOneTimeParts) {
    double now = 0;
    std::vector<double> phases;
    int avatars = 0;
    screens::LoaderServices s;
    s.display.Now = [&] { return now; };
    s.display.NumberVar = [](const std::string& var) -> std::optional<double> {
        if (var == "text_animation_duration") return 1.0;
        if (var == "text_min_phase") return 0.0;
        return std::nullopt;
    };
    s.display.SetLoadingTextPhase = [&](double p) { phases.push_back(p); };
    s.display.MakeAvatars = [&] { ++avatars; };
    screens::LoaderServices battle_services = s;
    screens::Loader loader(std::move(s), false);
    for (double t : {0.02, 0.04, 0.06, 0.08, 0.2}) {
        now = t;
        loader.Update();
    }
    ASSERT_EQ(phases.size(), 2u);
    EXPECT_DOUBLE_EQ(phases[0], 0.06);
    EXPECT_DOUBLE_EQ(phases[1], 0.2);
    loader.OnSizeChanged(800, 600);
    EXPECT_EQ(avatars, 0);
    loader.OnLostScreen();
    now = 1;
    loader.Update();
    EXPECT_EQ(phases.size(), 2u);

    screens::Loader battle(std::move(battle_services), true);
    battle.OnSizeChanged(800, 600);
    battle.OnSizeChanged(1024, 768);
    battle.Update();
    EXPECT_EQ(avatars, 1);
    EXPECT_EQ(phases.size(), 2u);
}

class ShippedLoader : public ShippedClient {
protected:
    void SetUp() override {
        StartClient();
        Run(10);
    }
    void TearDown() override { StopClient(); }
    void Run(int turns) {
        for (int i = 0; i < turns; ++i) Step(0.02);
    }
    AnimationScreen& Screen() { return *app->shell().game().current_screen; }
    void Open(const std::string& name) {
        app->shell().SetCurrentScreen(name, true, {});
        Run(5);
        ASSERT_EQ(Screen().name, name);
    }
    ScreenScript& Level() { return *app->shell().game().scripts->Find("level"); }
    // The scene sprites the widgets put under the screen's root, by material.
    std::vector<platform::SceneNodePtr> Widgets(const std::string& material) {
        std::vector<platform::SceneNodePtr> out;
        for (const platform::SceneNodePtr& child : Screen().node->Children())
            if (auto sprite = std::dynamic_pointer_cast<platform::Sprite>(child); sprite && sprite->Material() == material)
                out.push_back(child);
        return out;
    }
};

TEST_F(ShippedLoader, NormalLoaderShowsItsWaitAndTheBarsEnd) {
    host->SetScreenSaverEnabled(false);
    Open("loader");
    EXPECT_TRUE(host->ScreenSaverEnabled());

    // The spinner turns where the screen places it.
    const auto spinners = Widgets("activity_indicator");
    ASSERT_EQ(spinners.size(), 1u);
    EXPECT_DOUBLE_EQ(spinners[0]->Position().y, -120);
    const double angle = spinners[0]->Angle();
    Run(10);
    EXPECT_NE(spinners[0]->Angle(), angle);

    // The loading text pulses between its minimum and full colour.
    TextLine* text = Screen().text_lines.Find("loading");
    ASSERT_TRUE(text && text->node);
    double low = 1, high = 0;
    for (int i = 0; i < 60; ++i) {
        Step(0.05);
        low = std::min(low, text->node->GetColor().r);
        high = std::max(high, text->node->GetColor().r);
    }
    EXPECT_LT(low, 0.9 * 0.5);
    EXPECT_GT(high, 0.9 * 0.9);
    EXPECT_LE(high, 0.9 + 1e-9);

    // Half way: the bar is clipped at its middle, the percent and the spark ride on its end.
    Level().Call("OnSizeChanged", {Value(1024), Value(768)});
    Level().Call("SetProgress", {Value(0.5)});
    Run(2);
    Sprite* bar = Screen().sprites.Find("bar");
    ASSERT_TRUE(bar && bar->scissor);
    const platform::Bounds clip = bar->scissor->WorldRect();
    EXPECT_NEAR(clip.min_x, -312, 1e-6);
    EXPECT_NEAR(clip.max_x, 0, 1e-6);
    EXPECT_NEAR(clip.max_y, 0, 1e-6);
    EXPECT_NEAR(clip.min_y, -768, 1e-6);
    Sprite* percent = Screen().sprites.Find("percent_bg");
    ASSERT_TRUE(percent && percent->node);
    EXPECT_NEAR(percent->node->Position().x, -312 + 312, 1e-6);
    TextLine* percent_text = Screen().text_lines.Find("loading_percent_text_zone");
    EXPECT_EQ(percent_text->node->Text(), "50%");
    EXPECT_NEAR(percent_text->node->Position().x, 0, 1e-6);
    const auto sparks = Widgets("loading_spark");
    ASSERT_EQ(sparks.size(), 1u);
    EXPECT_NEAR(sparks[0]->Position().x, -312 + 312, 1e-6);
    ASSERT_TRUE(sparks[0]->GetScissor());
    EXPECT_NEAR(sparks[0]->GetScissor()->WorldRect().min_x, -312, 1e-6);
}

// A slot's loading shows the badges of the slot the profile names, in the row's order, centred.
TEST_F(ShippedLoader, SlotLoadingShowsTheSlotsFeatureBadges) {
    // Features 1 (double game), 16 (expanding wild) and 64 (bonus spins); the other slot has none.
    online->connection().OnVornConnectionMessage(
        1, 1,
        R"([{"event": "slots.update", "slots": [
            {"id": 4, "path": "fruits", "gameName": "Fruits", "level": 1, "lines": 20, "feature": 81},
            {"id": 5, "path": "gold", "gameName": "Gold", "level": 1, "lines": 20, "feature": 2}]}])");
    app->config().SetProfileProperty("CurrentSlotId", std::string("4"));
    app->app_data().Set(IS_SLOT_SCREEN_LOADING, Value(true));
    Open("loader");
    EXPECT_TRUE(app->app_data().Get(IS_SLOT_SCREEN_LOADING).IsNone());
    auto active = [&](const char* name) { return Screen().sprites.Find(name)->is_active; };
    for (const char* shown : {"double_game", "expanding_wild", "bonus_spins"}) EXPECT_TRUE(active(shown)) << shown;
    for (const char* hidden : {"double_wild", "triple_wild", "bonus_aniwhere", "freespins_select"})
        EXPECT_FALSE(active(hidden)) << hidden;
    EXPECT_NEAR(Screen().sprites.Find("double_game")->node->Position().x, -120, 1e-6);
    EXPECT_NEAR(Screen().sprites.Find("expanding_wild")->node->Position().x, 0, 1e-6);
    EXPECT_NEAR(Screen().sprites.Find("bonus_spins")->node->Position().x, 120, 1e-6);

    // Another load without the slot flag shows none.
    Open("main_menu");
    Open("loader");
    EXPECT_FALSE(active("double_game"));
}

TEST_F(ShippedLoader, BattleLoaderShowsBothPlayersAndClipsBothBars) {
    Value you = Value::NewTable(), opponent = Value::NewTable();
    you.Set("first_name", Value("Ann"));
    you.Set("level", Value(7));
    you.Set("wins", Value(3));
    you.Set("loses", Value(1));
    you.Set("photo", Value("http://127.0.0.1:1/ann.png"));
    opponent.Set("first_name", Value("Bob"));
    opponent.Set("level", Value(9));
    opponent.Set("photo", Value("http://127.0.0.1:1/bob.png"));
    Value pair = Value::NewTable();
    pair.Set("you", you);
    pair.Set("opponent", opponent);
    app->app_data().Set(BATTLE_PLAYERS_INFO, pair);
    app->app_data().Set(BATTLE_OPPONENT_LOADING_PROGRESS, Value(0.25));
    Open("loader_battles");
    auto text = [&](const char* line) { return Screen().text_lines.Find(line)->node->Text(); };
    EXPECT_EQ(text("you_name"), "Ann");
    EXPECT_EQ(text("you_level"), "7");
    EXPECT_EQ(text("you_wins_value"), "3");
    EXPECT_EQ(text("opponent_name"), "Bob");
    EXPECT_EQ(text("opponent_progress"), "25%");

    // The photos stand in front of their placeholders, once however often the size changes.
    Level().Call("OnSizeChanged", {Value(1024), Value(768)});
    Level().Call("OnSizeChanged", {Value(1280), Value(800)});
    Sprite* placeholder = Screen().sprites.Find("you_avatar");
    std::size_t photos = 0;
    for (const platform::SceneNodePtr& child : Screen().node->Children())
        if (child->Position().x == placeholder->node->Position().x && child->Position().y == placeholder->node->Position().y &&
            child != placeholder->node)
            ++photos;
    EXPECT_EQ(photos, 1u);

    Level().Call("SetProgress", {Value(0.5)});
    Sprite* own = Screen().sprites.Find("you_progress_bar");
    Sprite* theirs = Screen().sprites.Find("opponent_progress_bar");
    ASSERT_TRUE(own->scissor && theirs->scissor);
    EXPECT_NEAR(own->scissor->WorldRect().max_x - own->scissor->WorldRect().min_x, 160, 1e-6);
    EXPECT_NEAR(theirs->scissor->WorldRect().max_x - theirs->scissor->WorldRect().min_x, 80, 1e-6);
    EXPECT_EQ(text("you_progress"), "50%");
}

}  // namespace
}  // namespace vellory::testing
