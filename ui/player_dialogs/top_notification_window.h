// ui/player_dialogs/top_notification_window.h: the leaderboard notice (a daily rating place, three
// kinds by place, a share box ticked at every show) and the level-progress popup (wagering towards
// the next level and what that level brings). Other half:
// ui/player_dialogs/top_notification_window.cpp.
#pragma once

#include "ui/player_dialogs/player_services.h"
#include "ui/ui_windows.h"

namespace vellory::ui {

const WindowLayout& TopNotificationLayout();
const WindowLayout& PopupTopLayout();

// 1 for places 1 to 3, 2 for 4 to 10, 3 for the rest.
int TopNotificationKind(double place);
int TopShareType(int kind, int top_type);

class LeaderboardDialogs {
public:
    LeaderboardDialogs(WindowManager& manager, PlayerServices services);

    void ShowTopNotificationWindow(double place, int top_type);
    void TopNotificationCheck();
    void TopNotificationWindowHide();
    void ShowPopupTopWindow();

    bool checked() const { return checked_; }

private:
    WindowManager& manager_;
    PlayerServices s_;
    bool checked_ = true;
    int share_type_ = 0, place_ = 0;
    std::string rating_name_;
};

// ShowTopNotificationWindow, TopNotificationCheck, TopNotificationWindowHide, ShowPopupTopWindow.
void DeclareLeaderboardOperations(UiWindows& windows, NativeScript::Operations& ops);

}  // namespace vellory::ui
