// The dialog script on the shipped lobby: its alert shows on the screen's own sprites.
#include "ui/ui_windows.h"

#include <gtest/gtest.h>

#include "core/application.h"
#include "core/game.h"
#include "core/screen.h"
#include "core/shell.h"
#include "core/sprites.h"
#include "script/engine.h"
#include "tests/support/core_world.h"

namespace vellory {
namespace {

class DialogScriptOnLobby : public testing::CoreWorld {
protected:
    void SetUp() override {
        Build(ShippedDataOptions());
        ui::RegisterUiWindows(*app);
        app->shell().Main();
        engine.RunString("SetCurrentScreen('lobby')", "=to lobby");
        for (int i = 0; i < 60 && Current() != "lobby"; ++i) Step(0.05);
        ASSERT_EQ(Current(), "lobby");
    }
    void TearDown() override { TearDownWorld(); }
    std::string Current() {
        const auto& screen = app->shell().game().current_screen;
        return screen ? screen->name : "";
    }
    bool Active(const std::string& sprite) {
        Sprite* s = app->shell().game().current_screen->sprites.Find(sprite);
        return s && s->is_active;
    }
    bool Lua(const std::string& chunk) { return engine.RunString("return " + chunk, "=check").at(0).Truthy(); }
};

TEST_F(DialogScriptOnLobby, ErrorAlertShowsAndOkClosesIt) {
    engine.RunString(R"(
        ok_pressed = false
        game.scripts.ui_windows.ShowAlertWindow(ALERT_TYPE_ERROR, function() ok_pressed = true end, nil, "OK",
                                                {"CONNECTION_ERROR"})
    )", "=alert");
    EXPECT_TRUE(Active("alert_window_background"));
    EXPECT_TRUE(Active("alert_window_button_l"));
    EXPECT_TRUE(Lua("game.scripts.ui_windows.IsAlertWindowShown(ALERT_TYPE_ERROR)"));
    EXPECT_FALSE(Lua("game.scripts.ui_windows.IsAlertWindowShown(ALERT_TYPE_GIFT)"));
    engine.RunString("game.scripts.ui_windows.OnOkPressed()", "=ok");
    EXPECT_TRUE(Lua("ok_pressed"));
    EXPECT_FALSE(Lua("game.scripts.ui_windows.IsAlertWindowShown()"));
    Step(0.05);
    Step(0.05);
    EXPECT_FALSE(Active("alert_window_background"));
}

}  // namespace
}  // namespace vellory
