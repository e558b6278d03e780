// tests/ui/dialogs_on_lobby.h: the shipped lobby with the dialog script and the widgets bound,
// for suites that drive them as the lobby's scripts do.
#pragma once

#include <gtest/gtest.h>

#include "core/screen/game.h"
#include "core/screen/screen_scripts.h"
#include "core/screen/sprites.h"
#include "core/shell/shell.h"
#include "tests/support/core_world.h"
#include "ui/ui_windows.h"

namespace vellory::testing {

class DialogsOnLobby : public CoreWorld {
protected:
    void SetUp() override {
        Build(ShippedDataOptions());
        ui::RegisterUiWindows(*app);
        StartOnLobby();
        ASSERT_EQ(CurrentScreenName(), "lobby");
    }
    void TearDown() override { TearDownWorld(); }
    // A call of the dialog script, as a layout's control makes it.
    void Run(const std::string& call) { engine.RunString("game.scripts.ui_windows." + call, "=call"); }
    bool Active(const std::string& sprite) {
        const auto& screen = app->shell().game().current_screen;
        Sprite* record = screen ? screen->sprites.Find(sprite) : nullptr;
        return record && record->is_active;
    }
    // Long enough for slides, reveals and the window manager's late releases to end.
    void Settle() {
        for (int i = 0; i < 12; ++i) Step(0.1);
    }
    ui::UiWindows& Windows() {
        return *dynamic_cast<ui::UiWindows*>(app->shell().game().scripts->Find("ui_windows")->native());
    }
};

}  // namespace vellory::testing
