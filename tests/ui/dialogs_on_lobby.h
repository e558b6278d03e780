// tests/ui/dialogs_on_lobby.h: the shipped lobby with the dialog script and the widgets bound,
// for suites that drive them as the lobby's scripts do.
#pragma once

#include <gtest/gtest.h>

#include "core/screen/game.h"
#include "core/screen/screen_scripts.h"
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
    ui::UiWindows& Windows() {
        return *dynamic_cast<ui::UiWindows*>(app->shell().game().scripts->Find("ui_windows")->native());
    }
};

}  // namespace vellory::testing
