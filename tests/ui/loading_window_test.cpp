// The loading window on the shipped lobby: its lines, its circle, its close button and back key,
// the slot icon, and a show count that only counts shows that happened.
#include "ui/loading_window.h"

#include <gtest/gtest.h>

#include "core/application.h"
#include "core/settings/application_data.h"
#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/shell/shell.h"
#include "core/screen/sprites.h"
#include "core/screen/text_lines.h"
#include "script/engine.h"
#include "tests/ui/dialogs_on_lobby.h"

namespace vellory {
namespace {

class LoadingWindowOnLobby : public testing::DialogsOnLobby {
protected:
    AnimationScreen& Screen() { return *app->shell().game().current_screen; }
    bool Active(const std::string& sprite) {
        Sprite* s = Screen().sprites.Find(sprite);
        return s && s->is_active;
    }
    std::string Line(int n) {
        TextLine* line = Screen().text_lines.Find("loading_window_line_" + std::to_string(n));
        return line && line->node ? line->node->Text() : "<no line>";
    }
    void Run(const std::string& chunk) { engine.RunString(chunk, "=test"); }
};

TEST_F(LoadingWindowOnLobby, LinesProgressAndTheCircleThatStopsWithTheLastShow) {
    Run("game.scripts.ui_windows.ShowLoadingWindow(40)");
    EXPECT_EQ(Line(0), "Please wait,");
    EXPECT_EQ(Line(1), "the game is downloading.");
    EXPECT_EQ(Line(3), "Downloaded: 40%");
    EXPECT_TRUE(Active("loading_window_circle"));
    EXPECT_TRUE(Active("loading_window_background"));
    EXPECT_FALSE(Active("loading_window_close_l"));
    EXPECT_FALSE(Windows().manager().IsWindowPausedGame());
    // A progress step shows it again in place: one show counted, the circle goes on turning.
    Run("game.scripts.ui_windows.ShowLoadingWindow(37.5, 'Big Slot')");
    EXPECT_EQ(Line(0), "Big Slot");
    EXPECT_EQ(Line(1), "the game is downloading.");   // kept from the show before
    EXPECT_EQ(Line(3), "Downloaded: 38%");
    EXPECT_EQ(Windows().manager().StackSize(), 1u);
    EXPECT_EQ(ui::LoadingWindowShowCounter(Windows()), 1);
    const double angle = Screen().sprites.Find("loading_window_circle")->node->Angle();
    for (int i = 0; i < 3; ++i) Step(0.1);
    EXPECT_LT(Screen().sprites.Find("loading_window_circle")->node->Angle(), angle);
    Run("game.scripts.ui_windows.HideWindow()");
    EXPECT_EQ(ui::LoadingWindowShowCounter(Windows()), 0);
    EXPECT_FALSE(ui::LoadingWindowSpinning(Windows()));
}

// Under an error alert the show is refused, and a refused show is never counted.
TEST_F(LoadingWindowOnLobby, ARefusedShowLeavesNoCircleTurning) {
    Run("game.scripts.ui_windows.ShowAlertWindow(ALERT_TYPE_ERROR, nil, nil, nil, {'broken'})");
    Run("game.scripts.ui_windows.ShowLoadingWindow(10)");
    EXPECT_EQ(ui::LoadingWindowShowCounter(Windows()), 0);
    EXPECT_FALSE(ui::LoadingWindowSpinning(Windows()));
    Run("game.scripts.ui_windows.OnOkPressed()");
    EXPECT_EQ(Windows().manager().StackSize(), 0u);
    EXPECT_FALSE(ui::LoadingWindowSpinning(Windows()));
}

TEST_F(LoadingWindowOnLobby, ClosableWindowAndTheBackKey) {
    Run(R"(
        closed = 0
        game.scripts.ui_windows.ShowLoadingWindow(5, nil, true, function() closed = closed + 1 end)
    )");
    EXPECT_TRUE(Active("loading_window_close_l"));
    EXPECT_TRUE(Active("loading_window_background_closable"));
    EXPECT_TRUE(engine.RunString("return game.scripts.ui_windows.OnBackPressed()", "=b").at(0).Truthy());
    EXPECT_EQ(engine.RunString("return closed", "=c").at(0).AsNumber(), 1);
    EXPECT_EQ(Windows().manager().StackSize(), 0u);
    // Two shows, the second without a handler: closing calls none.
    Run("game.scripts.ui_windows.ShowLoadingWindow(5, nil, true, function() closed = closed + 1 end)");
    Run("game.scripts.ui_windows.ShowLoadingWindow(6, nil, true)");
    Run("game.scripts.ui_windows.CloseLoadingWindow()");
    EXPECT_EQ(engine.RunString("return closed", "=c").at(0).AsNumber(), 1);
    // Not closable: the back key does nothing to it.
    Run("game.scripts.ui_windows.ShowLoadingWindow(7)");
    engine.RunString("return game.scripts.ui_windows.OnBackPressed()", "=b");
    EXPECT_EQ(Windows().manager().StackSize(), 1u);
}

TEST_F(LoadingWindowOnLobby, SlotIconTakesThePlaceOfTheCircle) {
    app->app_data().Set(SLOTS_DESCS, engine.RunString(
        "return {{id = 7, icon_material = 'lobby_tile', xmtl_path = 'data/res/materials/lobby.xmtl'},"
        " {id = 8, icon_material = 'lobby_tile', xmtl_path = 'data/res/materials/missing.xmtl'}}", "=d").at(0));
    Run("game.scripts.ui_windows.ShowLoadingWindow(1, 'Gold', false, nil, '7')");
    EXPECT_TRUE(Active("loading_window_icon_zone"));
    EXPECT_FALSE(Active("loading_window_circle"));
    EXPECT_EQ(std::dynamic_pointer_cast<platform::Sprite>(Screen().sprites.Find("loading_window_icon_zone")->node)->Material(),
              "lobby_tile");
    Run("game.scripts.ui_windows.ShowLoadingWindow(2, '', false, nil, 7)");
    EXPECT_TRUE(Active("loading_window_icon_zone_small"));
    // A material file the data lacks: no icon, the circle turns.
    Run("game.scripts.ui_windows.ShowLoadingWindow(3, nil, false, nil, 8)");
    EXPECT_TRUE(Active("loading_window_circle"));
    EXPECT_TRUE(ui::LoadingWindowSpinning(Windows()));
}

}  // namespace
}  // namespace vellory
