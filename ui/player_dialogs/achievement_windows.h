// ui/player_dialogs/achievement_windows.h: the achievement-complete and group-complete windows:
// queued behind the window on the main stack, each with a share box ticked at every show; the
// group window also offers to make the group the one shown beside the player's name
// ("achievement.select"), sent only when the player closes it with its own button. Other half:
// ui/player_dialogs/achievement_windows.cpp.
#pragma once

#include "ui/player_dialogs/player_services.h"
#include "ui/ui_windows.h"

namespace vellory::ui {

// Achievement ids above this are not shown.
inline constexpr double MAX_ACHIEVEMENT_ID = 26;

const WindowLayout& AchievementCompleteLayout();
const WindowLayout& GroupCompleteLayout();

class AchievementWindows {
public:
    AchievementWindows(WindowManager& manager, PlayerServices services);

    void ShowAchievementsCompleteWindow(double id, double group_id, double current, double prize_type);
    void AchievementCompleteShare();
    void AchievementCompleteView();
    void ShowAchievementsGroupComplete(double group_id, double prize, double prize_type);
    void AchievementsGroupCompleteCheck();
    void AchievementGroupCompleteWindowShare();
    void AchievementsGroupCompleteShare();

    bool share_checked() const { return checked_; }
    bool group_checked() const { return group_check_; }
    bool group_share_checked() const { return group_share_check_; }
    const std::shared_ptr<UrlSprite>& group_avatar() const { return group_avatar_; }

private:
    void OnHideAchievementsGroupCompleteWindow();

    WindowManager& manager_;
    PlayerServices s_;
    // The achievement on show.
    bool checked_ = true;
    double id_ = 0, group_id_ = 0, current_ = 0;
    int share_type_ = 0;
    // The group on show.
    bool group_check_ = true, group_share_check_ = true;
    double shown_group_ = 0;
    std::int64_t prize_ = 0;
    int group_share_type_ = 0;
    bool closing_by_button_ = false;
    std::shared_ptr<UrlSprite> group_avatar_;   // the player's photo while the group window is up
};

// Sets each named line's text to "" (empty names are skipped).
void CleanTextLines(const PlayerServices& s, const std::vector<std::string>& names);

// The screen's two windows, made on first use.
AchievementWindows& AchievementWindowsOf(UiWindows& windows);

void DeclareAchievementWindowOperations(UiWindows& windows, NativeScript::Operations& ops);

}  // namespace vellory::ui
