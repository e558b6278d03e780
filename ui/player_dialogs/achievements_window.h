// ui/player_dialogs/achievements_window.h: one player's achievements, a page per group slid
// sideways by the back and next buttons and by drags over the pages zone, with an overview of
// every group, page pictures uncovered up to the group's progress and bars cut at the zone's
// edges. The data arrives through AchievementsData and fills the pages whole or not at all.
// Other half: ui/player_dialogs/achievements_window.cpp.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/scene.h"
#include "ui/player_dialogs/achievement_data.h"
#include "ui/ui_windows.h"

namespace vellory {
struct AnimationScreen;
}

namespace vellory::ui {

inline constexpr double DRAG_THRESHOLD = 6;
inline constexpr double ACHIEVEMENTS_SLIDE_TIME = 0.3;
inline constexpr double ACHIEVEMENTS_REVEAL_TIME = 0.75;
inline constexpr double ACHIEVEMENTS_TOTAL_BAR_TIME = 0.5;

// Achievement ids with a progress bar, and with an action button.
const std::vector<int>& AchievementBarIds();
const std::vector<int>& AchievementButtonIds();

class AchievementsWindow {
public:
    AchievementsWindow(UiWindows& windows, AchievementsData& data);

    void Show(std::int64_t user_id, double group_id, bool enqueue_first);
    void NextPage();
    void PreviousPage();
    void SetPage(double page);
    void ShowOverlay();
    void OnDragStarted(double x) { drag_x_ = x; }
    void OnDrag(double x);
    void OnDragEnded() { drag_x_.reset(); }
    // Fills the pages from the accepted reply, then opens the overview and jumps to the page.
    void OnDataLoaded();
    void ScrollToPage(int page, bool animated);
    void UpdateProgressBarsScissors();

    int current_page() const { return current_page_; }
    bool is_shown() const { return is_shown_; }
    bool drag_locked() const { return drag_locked_; }
    std::int64_t user_id() const { return user_id_; }
    double pages_x() const { return pages_node_ ? pages_node_->Position().x : 0; }
    // The visible height of a page picture, 0 .. its layout height.
    double page_image_height(int page) const;

private:
    struct Page {
        platform::SceneNodePtr node;
        std::string image;
        double image_height = 0, image_bottom = 0;
        std::string overlay_image;
        double overlay_height = 0, overlay_bottom = 0;
        std::vector<std::string> sprites, text_lines;
    };
    bool Build();
    void OnHide();
    void ActivatePageSprite(int page, const std::string& sprite);
    void ActivatePageTextLine(int page, const std::string& line, const std::string& text);
    void Reveal(const std::string& sprite, double height, double bottom, double progress,
                WindowServices::ActionPtr* keep);
    double GroupProgress(int index) const;
    const AchievementGroup* Group(int index) const;
    double CameraHeight();
    std::shared_ptr<AnimationScreen> Screen() const { return windows_.screen(); }

    UiWindows& windows_;
    AchievementsData& data_;
    PlayerServices s_;
    WindowDesc* window_ = nullptr;
    bool built_ = false;
    platform::SceneNodePtr pages_node_;
    std::shared_ptr<platform::Scissor> page_scissor_;
    std::vector<Page> pages_;
    double clip_left_ = 0, clip_width_ = 0;
    std::map<std::string, double> progress_bars_scissors_;
    std::vector<std::string> overlay_show_, overlay_hide_, overlay_text_hide_;
    std::int64_t user_id_ = 0;
    int current_page_ = 1;
    std::optional<double> drag_x_;
    bool drag_locked_ = false, is_shown_ = false;
    WindowServices::ActionPtr page_scroll_action_, image_scissor_action_, update_progress_action_;
};

// The exported operations of the window and its tab switch.
void DeclareAchievementsWindowOperations(UiWindows& windows, NativeScript::Operations& ops);

// The screen's one achievements window, made on first use.
AchievementsWindow& AchievementsWindowOf(UiWindows& windows);

}  // namespace vellory::ui
