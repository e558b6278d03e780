// ui/player_dialogs/level_up_window.h: the level-up window with its share choice and the
// follow-ups it lines up in the window queue (bonus by level, the social hint for guests, the new
// game of this level), the 99-lines notice and the new-version alert. Other half:
// ui/player_dialogs/level_up_window.cpp.
#pragma once

#include "ui/player_dialogs/player_services.h"
#include "ui/ui_windows.h"

namespace vellory::ui {

// A level bonus above this many hundredths takes the long plates.
inline constexpr std::int64_t LONG_PLATES_BONUS = 990000;

class LevelUpDialogs {
public:
    LevelUpDialogs(WindowManager& manager, PlayerServices services, StoreLinks links = DefaultStoreLinks());

    void ShowLevelUpWindow();
    void NewLevelWindowShare();
    void ShowNinetyNineLinesWindow();
    void ShowUpdateApplicationWindow(bool cancellable);

    bool share_checked() const { return check_; }

private:
    void RequestFollowUps(const PlayerLevel& level);

    WindowManager& manager_;
    PlayerServices s_;
    StoreLinks links_;
    bool check_ = true;
};

// ShowLevelUpWindow, NewLevelWindowShare, ShowNinetyNineLinesWindow, ShowUpdateApplicationWindow.
void DeclareLevelUpOperations(UiWindows& windows, NativeScript::Operations& ops);

}  // namespace vellory::ui
