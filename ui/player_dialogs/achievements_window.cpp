// ui/player_dialogs/achievements_window.cpp: the achievements window
// (ui/player_dialogs/achievements_window.h).
#include "ui/player_dialogs/achievements_window.h"

#include <algorithm>
#include <cmath>

#include "core/helpers/money.h"
#include "core/helpers/utilities.h"
#include "core/screen/cameras.h"
#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/screen/sprites.h"
#include "core/screen/text_lines.h"
#include "core/shell/shell.h"
#include "core/application.h"
#include "platform/log.h"
#include "ui/dialog_calls.h"
#include "ui/player_dialogs/achievement_windows.h"
#include "ui/player_dialogs/profile_window.h"
#include "ui/window_descriptors.h"

namespace vellory::ui {

using script::Value;
using script::Values;

namespace {

// Sprites and text lines are found by names built from these prefixes. kPage itself starts with
// kW, but Build's check for missing lines tests kPage alone, so header and overview lines do not
// stop the build.
const std::string kW = "achievements_window_";
const std::string kPage = "achievements_window_pages_";
const std::string kAll = "achievements_window_all_achiev_";

std::string N(int n) { return std::to_string(n); }

const platform::Color kIncompleteTitle{237 / 255.0, 232 / 255.0, 172 / 255.0, 1};
const platform::Color kCompleteTitle{173 / 255.0, 169 / 255.0, 118 / 255.0, 1};
const std::vector<double> kDiamondWords{0.13, 0.63, 0.76, 1};
const std::vector<double> kCoinWords{254 / 255.0, 165 / 255.0, 126 / 255.0, 1};

// k is the row on the page, n the line of the title and g the page: TitleLine(2, 1, 3) gives
// "achievements_window_pages_achievement_title_2_line_1_3".
std::string TitleLine(int k, int n, int g) { return kPage + "achievement_title_" + N(k) + "_line_" + N(n) + "_" + N(g); }

// Sprites that belong to page g whatever the data says. Build lists them in layout.sprites, and
// Show hangs them on the page's node once the window is up.
std::vector<std::string> PageSprites(int g) {
    std::vector<std::string> out{kW + "page_icon_" + N(g), kW + "page_image_" + N(g), kW + "page_background_" + N(g),
                                 kPage + "icon_underlay_" + N(g), kPage + "coin_" + N(g)};
    for (int l = 1; l <= 4; ++l) out.push_back(kPage + "line_" + N(l) + "_" + N(g));
    for (int k = 1; k <= 5; ++k) out.push_back(kPage + "achievement_" + N(k) + "_unchecked_" + N(g));
    out.push_back(kW + "bnt_l_overlay_" + N(g));
    return out;
}

// Sprites of page g that depend on the reply. They go into all_sprites but not into sprites, and
// OnDataLoaded turns them on one by one through ActivatePageSprite.
std::vector<std::string> OptionalPageSprites(int g) {
    std::vector<std::string> out{kPage + "show_checked_" + N(g), kPage + "show_empty_" + N(g)};
    for (int k = 1; k <= 5; ++k) out.push_back(kPage + "achievement_" + N(k) + "_checked_" + N(g));
    return out;
}

// Two lines for the page and three title lines for each of five rows, 17 in all. OnDataLoaded
// blanks every one of them before each fill.
std::vector<std::string> PageTextLines(int g) {
    std::vector<std::string> out{kPage + "progress_" + N(g), kPage + "reward_" + N(g)};
    for (int k = 1; k <= 5; ++k)
        for (int n = 1; n <= 3; ++n) out.push_back(TitleLine(k, n, g));
    return out;
}

// These four names take an achievement id, not a row number as TitleLine does, and carry no page
// suffix. The page is settled only when OnDataLoaded attaches them to the page of the group that
// holds the id.
std::string Bar(int a) { return kPage + "achievement_" + N(a) + "_progress_bar"; }
std::string Fill(int a) { return Bar(a) + "_fill"; }
std::string ProgressLine(int a) { return kPage + "achievement_" + N(a) + "_progress"; }
std::string Button(int a) { return kPage + "achievement_" + N(a) + "_button"; }

// The same list serves as the lines shown at once and as the start of all_text_lines in Build.
const std::vector<std::string>& HeaderLines() {
    static const std::vector<std::string> lines =
        Prefixed(kW, {"title_profile", "text_birthday", "text_city", "text_name", "text_value_birthday", "text_value_city",
                      "level", "title_achievements", "current_achievement_title", "all_achievements_text",
                      "all_achievements_count"});
    return lines;
}

}  // namespace

// Id 7 is also in the button list, and Build leaves its progress line out of the lines it
// requires.
const std::vector<int>& AchievementBarIds() {
    static const std::vector<int> ids{2, 3, 5, 6, 7, 8, 12, 15, 22, 23, 24, 25};
    return ids;
}

const std::vector<int>& AchievementButtonIds() {
    static const std::vector<int> ids{7, 19};
    return ids;
}

// Both references are kept for the life of the window, so the UiWindows and the data object must
// outlive it.
AchievementsWindow::AchievementsWindow(UiWindows& windows, AchievementsData& data)
    : windows_(windows), data_(data), s_(ScreenPlayerServices(windows)) {}

// Gives the page and bar scissors their height. 768 stands in when the modal camera has no extent
// to report.
double AchievementsWindow::CameraHeight() {
    const auto extent = windows_.services().CameraExtent("modal_window_camera");
    return extent ? extent->top - extent->bottom : 768;
}

// Makes the window description, the shared scissor and one node per group. Returns false without a
// screen, when the window does not load or when a page line is missing; built_ then stays false
// and the next Show tries again.
bool AchievementsWindow::Build() {
    auto screen = Screen();
    if (!screen) return false;
    // The group count is read here once to size the pages. Methods that run later compare against
    // both groups_count() and pages_.size(), so an index never passes the pages really made.
    const int count = s_.groups_count();
    WindowLayout layout;
    layout.field = "achievements_window";
    layout.stem = "achievements_window";
    layout.sprites = Prefixed(kW, {"bg", "bg_tab_achievements_active", "screen_lock", "avatar_place", "close_button",
                                   "show_profile_window", "overlay_bg", "next_button_l", "back_button_l",
                                   "total_progress_bar", "pages_zone"});
    // The overview has five tiles whatever the group count, unlike the pages, which follow count.
    for (int i = 1; i <= 5; ++i)
        for (const char* part : {"image_underlay_", "image_small_", "button_underlay_"}) layout.sprites.push_back(kAll + part + N(i));
    // Sprites the window owns but does not show on opening. They are added to all_sprites alone.
    std::vector<std::string> full = Prefixed(kW, {"add_friend_l", "add_friend_p", "send_gift_l", "send_gift_p",
                                                  "close_button_pressed", "back_button_p", "next_button_p",
                                                  "next_button_d", "back_button_d", "bnt_l_overlay", "bnt_p_overlay"});
    for (int i = 1; i <= 5; ++i)
        for (const std::string& s : {kAll + "image_" + N(i), kAll + "coins_" + N(i), kAll + "coins_" + N(i) + "_p",
                                     kAll + "button_l_" + N(i), kAll + "button_p_" + N(i)})
            full.push_back(s);
    // The hide list is longer than the show list: it also takes down the coins and buttons of each
    // tile, which ShowOverlay does not turn on itself.
    overlay_show_ = {kW + "overlay_bg"};
    overlay_hide_ = {kW + "overlay_bg"};
    overlay_text_hide_.clear();
    for (int i = 1; i <= 5; ++i) {
        for (const char* part : {"image_", "image_underlay_", "image_small_", "button_underlay_"}) overlay_show_.push_back(kAll + part + N(i));
        for (const std::string& s : {kAll + "image_" + N(i), kAll + "image_underlay_" + N(i), kAll + "image_small_" + N(i),
                                     kAll + "coins_" + N(i), kAll + "coins_" + N(i) + "_p", kAll + "button_p_" + N(i),
                                     kAll + "button_l_" + N(i), kAll + "button_underlay_" + N(i)})
            overlay_hide_.push_back(s);
        for (const char* part : {"text_coin_", "text_progress_", "text_name_"}) {
            overlay_text_hide_.push_back(kAll + part + N(i));
            overlay_text_hide_.push_back(kAll + part + N(i) + "_p");
        }
    }
    // Bars and buttons are kept in their own list because they are named by achievement id and
    // have no page yet. They still need the page scissor, which is set after the page loop.
    std::vector<std::string> per_achievement;
    for (int a : AchievementBarIds()) per_achievement.insert(per_achievement.end(), {Bar(a), Fill(a)});
    for (int a : AchievementButtonIds()) per_achievement.insert(per_achievement.end(), {Button(a), Button(a) + "_p"});
    full.insert(full.end(), per_achievement.begin(), per_achievement.end());
    layout.text_lines = HeaderLines();
    layout.all_text_lines = HeaderLines();
    layout.all_text_lines.push_back(kW + "text_send_gift");
    layout.all_text_lines.insert(layout.all_text_lines.end(), overlay_text_hide_.begin(), overlay_text_hide_.end());
    // Id 7 has a bar, but its progress line is skipped: every name here becomes a required page
    // line, and one the layout lacks would stop the whole build. OnDataLoaded looks the line up
    // before writing to it.
    std::vector<std::string> clipped_lines;
    for (int a : AchievementBarIds())
        if (a != 7) clipped_lines.push_back(ProgressLine(a));
    for (int a : AchievementButtonIds()) clipped_lines.push_back(Button(a));
    for (int g = 1; g <= count; ++g) {
        for (const std::string& s : PageSprites(g)) layout.sprites.push_back(s);
        for (const std::string& s : OptionalPageSprites(g)) full.push_back(s);
        for (const std::string& s : PageTextLines(g)) layout.all_text_lines.push_back(s);
        layout.all_text_lines.push_back(kPage + "show_" + N(g));
    }
    layout.all_text_lines.insert(layout.all_text_lines.end(), clipped_lines.begin(), clipped_lines.end());
    layout.all_sprites = layout.sprites;
    layout.all_sprites.insert(layout.all_sprites.end(), full.begin(), full.end());
    window_ = windows_.manager().LoadWindow(layout.field, [&] { return BuildWindowDesc(windows_.services(), layout); });
    if (!window_) return false;
    // The callback holds a plain this, so the window object must live as long as the description
    // can be hidden.
    window_->on_hide = [this] { OnHide(); };

    // A page text line the layout lacks stops the build: the fill would write into nothing.
    for (const std::string& line : layout.all_text_lines)
        if (line.rfind(kPage, 0) == 0 && !screen->text_lines.Find(line)) {
            platform::Log("GetTextLine (", line, ") - text line not found");
            window_ = nullptr;
            return false;
        }
    const Sprite* zone = screen->sprites.Find(kW + "pages_zone");
    clip_left_ = zone ? LayoutNumber(zone->layout, "Left") : 0;
    clip_width_ = zone ? LayoutNumber(zone->layout, "Width") : 0;
    // One scissor is shared by everything on the pages. It has the width of the pages zone but the
    // full camera height, so pages are cut at the left and right edges only.
    page_scissor_ = CreateScissor(clip_left_, 0, clip_width_, CameraHeight());
    pages_node_ = platform::SceneNode::Create("achievements_window_pages");
    pages_.clear();
    // A name may belong to a sprite, a text line or both, as the button names do, so both are
    // tried. Shadow and stroke are separate nodes and need the scissor too, or they would show
    // outside the zone.
    auto clip = [&](const std::string& name) {
        if (Sprite* s = screen->sprites.Find(name); s && s->node) s->node->SetScissor(page_scissor_);
        if (TextLine* t = screen->text_lines.Find(name); t && t->node) {
            t->node->SetScissor(page_scissor_);
            if (t->shadow_text_line) t->shadow_text_line->SetScissor(page_scissor_);
            if (t->stroked_text_line) t->stroked_text_line->SetScissor(page_scissor_);
        }
    };
    // Layout Top counts downwards while scene y counts upwards, hence the minus sign. Top 100 and
    // Height 200 give a bottom of -300. A missing sprite gives zeros.
    auto picture = [&](const std::string& name, double& height, double& bottom) {
        const Sprite* s = screen->sprites.Find(name);
        height = s ? LayoutNumber(s->layout, "Height") : 0;
        bottom = s ? -LayoutNumber(s->layout, "Top") - height : 0;
    };
    for (int g = 1; g <= count; ++g) {
        Page page;
        page.node = platform::SceneNode::Create("achievements_window_page_" + N(g));
        // Pages stand side by side under pages_node_, one zone width apart. With a width of 700,
        // page 3 sits at 1400, and ScrollToPage moves the parent to -1400 to bring it into the
        // zone.
        page.node->SetPosition({clip_width_ * (g - 1), 0, 0});
        page.node->AttachTo(pages_node_);
        page.image = kW + "page_image_" + N(g);
        picture(page.image, page.image_height, page.image_bottom);
        page.overlay_image = kAll + "image_" + N(g);
        picture(page.overlay_image, page.overlay_height, page.overlay_bottom);
        page.sprites = PageSprites(g);
        page.text_lines = PageTextLines(g);
        for (const std::string& s : page.sprites) clip(s);
        for (const std::string& s : OptionalPageSprites(g)) clip(s);
        for (const std::string& s : page.text_lines) clip(s);
        clip(kPage + "show_" + N(g));
        pages_.push_back(std::move(page));
    }
    for (const std::string& s : per_achievement) clip(s);
    for (const std::string& s : clipped_lines) clip(s);
    built_ = true;
    return true;
}

// Opens the window for a player at a given page, building it on first use. The data is asked for
// only once the window is really shown, which may be later when the request is queued.
void AchievementsWindow::Show(std::int64_t user_id, double group_id, bool enqueue_first) {
    windows_.DialogState<std::int64_t>("profile_achievements_user_id") = user_id;
    if (!built_ && !Build()) return;
    const int count = s_.groups_count();
    user_id_ = user_id;
    // NaN and infinity become page 1 and fractions are floored, so 2.7 gives 2. With five groups,
    // 0 gives 1 and 9 gives 5. The inner max keeps the upper bound at 1 or more, since std::clamp
    // must not get bounds in reverse order.
    const double page = std::isfinite(group_id) ? std::floor(group_id) : 1;
    current_page_ = static_cast<int>(std::clamp(page, 1.0, static_cast<double>(std::max(1, std::min<int>(count, static_cast<int>(pages_.size()))))));
    if (auto screen = Screen(); screen && screen->node) {
        pages_node_->SetPosition({0, 0, 0});
        pages_node_->AttachTo(screen->node);
    }
    // The window is reused from player to player, so the last reply is cleared before the new one
    // is requested.
    data_.ClearData();
    drag_locked_ = false;
    // The flag is cleared two updates later, not here, so this request still reads it and opens
    // without a sound when it is set.
    bool& from_tab = windows_.DialogState<bool>("profile_or_achievement_opened_from_tab");
    s_.after_two_updates([this] { windows_.DialogState<bool>("profile_or_achievement_opened_from_tab") = false; });
    ShowRequest r;
    r.window = window_;
    r.dont_pause_game = true;
    r.params.enqueue_first = enqueue_first;
    r.params.dont_play_sound = from_tab;
    r.params.hide_on_back = true;
    if (IsUserFriendAndWithoutGift(windows_, user_id)) {
        r.additional_sprites.push_back(kW + "send_gift_l");
        r.additional_text_lines.push_back(kW + "text_send_gift");
    }
    // The order matters: sprites join their page nodes before the first scroll, and the loaded
    // callback is set before the load starts, so even an immediate reply is handled. Until then
    // Group has no data and the page picture is revealed to zero.
    r.on_window_shown = [this] {
        auto screen = Screen();
        if (screen && screen->node)
            if (auto scene = screen->node->GetScene()) page_scissor_->AttachTo(scene);
        // Showing the window is what activates these sprites, so they are moved under their page
        // nodes afterwards. Otherwise they would not slide with the pages.
        for (std::size_t i = 0; i < pages_.size(); ++i)
            for (const std::string& name : pages_[i].sprites)
                if (Sprite* s = screen ? screen->sprites.Find(name) : nullptr; s && s->node) s->node->AttachTo(pages_[i].node);
        is_shown_ = true;
        ScrollToPage(current_page_, false);
        CleanTextLines(s_, {kW + "text_name", kW + "text_value_birthday", kW + "text_value_city", kW + "level"});
        data_.SetOnLoaded([this] { RunProtected([this] { OnDataLoaded(); }, "Achievements window fill"); });
        data_.LoadAchievements(user_id_);
    };
    windows_.manager().ShowWindow(std::move(r));
}

// Undoes what Show set up. Waiting for the reply ends and is_shown_ drops, so a late OnDataLoaded
// returns early. The slide action uses this object and its nodes and must not run on after the
// pages are detached.
void AchievementsWindow::OnHide() {
    data_.StopWaiting();
    is_shown_ = false;
    for (WindowServices::ActionPtr* a : {&update_progress_action_, &page_scroll_action_, &image_scissor_action_}) {
        if (*a) (*a)->Stop();
        a->reset();
    }
    drag_locked_ = false;
    DropCardPhoto(windows_);
    if (pages_node_) pages_node_->Detach();
    if (page_scissor_) page_scissor_->Detach();
}

// Takes a page number counted from 1 and reads the reply by position. Returns null before the data
// is there or when the reply has fewer groups.
const AchievementGroup* AchievementsWindow::Group(int index) const {
    const auto& d = data_.achievements_data();
    if (!d || index < 1 || index > static_cast<int>(d->groups.size())) return nullptr;
    return &d->groups[index - 1];
}

double AchievementsWindow::GroupProgress(int index) const {
    const AchievementGroup* g = Group(index);
    return g ? ProgressFraction(g->completed_achievements, g->total_achievements) : 0;
}

// Read back from the scissor, not from stored progress, so it follows the reveal while it runs.
// Reveal starts at a height of EPS, which is reported here as 0.
double AchievementsWindow::page_image_height(int page) const {
    auto screen = Screen();
    if (!screen || page < 1 || page > static_cast<int>(pages_.size())) return 0;
    const Sprite* s = screen->sprites.Find(pages_[page - 1].image);
    if (!s || !s->scissor) return 0;
    const double h = s->scissor->WorldScale().y;
    return h <= EPS ? 0 : h;
}

// Uncovers a picture from its bottom edge up to the given share of its height. With a keep slot
// the earlier action there is stopped first, so two reveals never work on the same picture;
// ShowOverlay passes null and starts one action per tile.
void AchievementsWindow::Reveal(const std::string& sprite, double height, double bottom, double progress,
                                WindowServices::ActionPtr* keep) {
    auto screen = Screen();
    Sprite* s = screen ? screen->sprites.Find(sprite) : nullptr;
    if (!s) return;
    BindOrUpdateScissor(*s, clip_left_, 0, clip_width_, EPS);
    if (keep && *keep) (*keep)->Stop();
    // The action looks the sprite up again by name through a weak pointer, so it neither keeps the
    // screen alive nor uses a sprite that has gone.
    std::weak_ptr<AnimationScreen> weak = screen;
    const double left = clip_left_, width = clip_width_;
    auto action = windows_.services().UiSlowAction(ACHIEVEMENTS_REVEAL_TIME, [weak, sprite, height, bottom, progress, left, width](double t) {
        auto live = weak.lock();
        Sprite* rec = live ? live->sprites.Find(sprite) : nullptr;
        if (!rec) return;
        // The top edge rises while the bottom stays put. For height 200, bottom -300 and progress
        // 0.5, halfway through h is 50 with the top at -250, and at the end h is 100 with the top
        // at -200.
        const double h = height * t * progress;
        BindOrUpdateScissor(*rec, left, bottom + h, width, h);
    });
    if (keep) *keep = action;
}

// The one place where the page changes, used by the buttons, drags, SetPage and the first show.
// Pages outside the range are ignored. A running slide is stopped first, and a new one starts from
// wherever the pages stand.
void AchievementsWindow::ScrollToPage(int page, bool animated) {
    if (page < 1 || page > static_cast<int>(pages_.size())) return;
    const double target = -(page - 1) * clip_width_;
    if (page_scroll_action_) page_scroll_action_->Stop();
    page_scroll_action_.reset();
    drag_locked_ = false;
    if (animated) {
        // Drags are locked out during the slide, and the drag under way is dropped, so one drag
        // turns one page at most. A new OnDragStarted is needed for the next.
        drag_locked_ = true;
        drag_x_.reset();
        const double start = pages_node_->Position().x;
        page_scroll_action_ = windows_.services().UiSlowAction(ACHIEVEMENTS_SLIDE_TIME, [this, start, target](double t) {
            pages_node_->SetPosition({start + t * (target - start), 0, 0});
            // Bar scissors are set in world coordinates and do not move with the page node, so
            // they are worked out again at every step of the slide.
            UpdateProgressBarsScissors();
            if (t >= 1) drag_locked_ = false;
        });
    } else {
        pages_node_->SetPosition({target, 0, 0});
    }
    UpdateProgressBarsScissors();
    // Set before the slide has finished, so a second press of next counts on from the target page,
    // not from the one being left.
    current_page_ = page;
    const Page& p = pages_[page - 1];
    Reveal(p.image, p.image_height, p.image_bottom, GroupProgress(page), &image_scissor_action_);
    s_.set_active(kW + "back_button_d", page == 1);
    s_.set_active(kW + "back_button_l", page > 1);
    const int count = s_.groups_count();
    s_.set_active(kW + "next_button_d", page == count);
    s_.set_active(kW + "next_button_l", page < count);
    s_.set_text(kW + "current_achievement_title", s_.localize("ACHIEVEMENTS_WINDOW.ACHIEVEMENT_TITLE_" + N(page)));
}

// Cuts each bar fill at its progress and at the edges of the zone in one scissor. It must run
// whenever the pages move or the recorded widths change.
void AchievementsWindow::UpdateProgressBarsScissors() {
    auto screen = Screen();
    if (!screen) return;
    const double height = CameraHeight();
    for (const auto& [name, w] : progress_bars_scissors_) {
        Sprite* s = screen->sprites.Find(name);
        if (!s || !s->node) continue;
        // The node stands at the middle of the sprite, so half its width is taken off to reach the
        // left end. With the zone at 100, a fill centred on 300, Width 200 and w 50, the right end
        // is 250 and the scissor 150 wide. A bar off to the left would give a negative width and
        // gets EPS.
        const double right = s->node->WorldPosition().x - LayoutNumber(s->layout, "Width") / 2 + w;
        const double width = std::max(EPS, std::min(clip_width_, right - clip_left_));
        BindOrUpdateScissor(*s, clip_left_, 0, width, height);
    }
}

void AchievementsWindow::NextPage() {
    if (current_page_ >= s_.groups_count() || current_page_ >= static_cast<int>(pages_.size())) return;
    windows_.services().PlaySound("click");
    ScrollToPage(current_page_ + 1, true);
}

void AchievementsWindow::PreviousPage() {
    if (current_page_ < 2) return;
    windows_.services().PlaySound("click");
    ScrollToPage(current_page_ - 1, true);
}

// Jumps from the overview to a page. The test is written as !(page >= 1) so that NaN is refused
// too. A fraction is cut, so 2.9 opens page 2.
void AchievementsWindow::SetPage(double page) {
    if (!(page >= 1) || page > s_.groups_count() || page > static_cast<double>(pages_.size())) return;
    windows_.services().PlaySound("click");
    // The overview is taken down before the slide starts, so the pages are seen moving.
    for (const std::string& line : overlay_text_hide_) windows_.services().SetTextLine(line, "", false);
    for (const std::string& s : overlay_hide_) s_.set_active(s, false);
    ScrollToPage(static_cast<int>(page), true);
}

// Shows the overview with figures from the current reply. Only tiles that have a page are filled,
// each picture being revealed to its group's progress.
void AchievementsWindow::ShowOverlay() {
    for (const std::string& s : overlay_show_) s_.set_active(s, true);
    const int count = std::min<int>(s_.groups_count(), static_cast<int>(pages_.size()));
    for (int i = 1; i <= count; ++i) {
        const AchievementGroup* g = Group(i);
        // A group the reply left out shows its name and no figures.
        const std::string coins =
            g ? FormatMoneyString(MoneyAmount(WholeAmount(i == 5 ? g->prize * 100 : g->prize))) : std::string();
        const std::string progress = g ? s_.localize("ACHIEVEMENTS_WINDOW.PAGE_PROGRESS_TITLE") + N(g->completed_achievements) +
                                             "/" + N(g->total_achievements)
                                       : std::string();
        const std::string name = s_.localize("ACHIEVEMENTS_WINDOW.ACHIEVEMENT_TITLE_" + N(i));
        for (const std::string suffix : {"", "_p"}) {
            windows_.services().SetTextLine(kAll + "text_coin_" + N(i) + suffix, coins, true);
            windows_.services().SetTextLine(kAll + "text_name_" + N(i) + suffix, name, true);
            windows_.services().SetTextLine(kAll + "text_progress_" + N(i) + suffix, progress, true);
        }
        const Page& p = pages_[i - 1];
        Reveal(p.overlay_image, p.overlay_height, p.overlay_bottom, GroupProgress(i), nullptr);
    }
}

// The step is measured from the previous call, not from the start of the drag. Moving from 100 to
// 93 is -7 and turns to the next page, while 100, 95, 90 is two steps of -5 and turns nothing.
void AchievementsWindow::OnDrag(double x) {
    if (drag_locked_ || !drag_x_) return;
    const double dx = x - *drag_x_;
    drag_x_ = x;
    if (dx < -DRAG_THRESHOLD) NextPage();
    else if (dx > DRAG_THRESHOLD) PreviousPage();
}

// Attaching comes after activation so that the page node is the final parent and the sprite slides
// with its page. Unknown sprites and pages out of range are ignored.
void AchievementsWindow::ActivatePageSprite(int page, const std::string& sprite) {
    auto screen = Screen();
    Sprite* s = screen ? screen->sprites.Find(sprite) : nullptr;
    if (!s || page < 1 || page > static_cast<int>(pages_.size())) return;
    s_.set_active(sprite, true);
    if (s->node) s->node->AttachTo(pages_[page - 1].node);
}

void AchievementsWindow::ActivatePageTextLine(int page, const std::string& line, const std::string& text) {
    auto screen = Screen();
    TextLine* t = screen ? screen->text_lines.Find(line) : nullptr;
    if (!t || page < 1 || page > static_cast<int>(pages_.size())) return;
    windows_.services().SetTextLine(line, text, true);
    if (t->node) t->node->AttachTo(pages_[page - 1].node);
}

// Runs under RunProtected when the reply arrives. It first resets every page, then fills the
// groups that were sent, and last opens the overview and settles on the page. Nothing happens if
// the window was hidden meanwhile.
void AchievementsWindow::OnDataLoaded() {
    const auto& data = data_.achievements_data();
    auto screen = Screen();
    if (!data || !screen || !is_shown_) return;
    const bool own = data->user_id == s_.user_id();
    const bool phone = s_.phone_ui && s_.phone_ui();
    auto set_color = [&](const std::string& line, const platform::Color& c) {
        if (TextLine* t = screen->text_lines.Find(line); t && t->node) t->node->SetColor(c);
    };
    // Text and title colours from the player shown before would otherwise remain, above all on
    // pages whose group is absent from this reply.
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        const int g = static_cast<int>(i) + 1;
        for (const std::string& line : pages_[i].text_lines) ActivatePageTextLine(g, line, "");
        for (int k = 1; k <= 5; ++k)
            for (int n = 1; n <= 3; ++n) set_color(TitleLine(k, n, g), kIncompleteTitle);
    }
    // A screen variable named after the achievement id decides whether its progress reads as the
    // current value alone or as current/total.
    auto has_var = [&](const std::string& name) {
        const Value v = screen->vars.TryGet(name, Value());
        return v.Truthy();
    };
    for (const AchievementGroup& group : data->groups) {
        const int g = static_cast<int>(group.id);
        if (g > static_cast<int>(pages_.size())) continue;
        // A page has five rows, so further achievements in a group are left out. The row k comes
        // from the order in the group; the id picks the bar, progress line and button.
        for (std::size_t idx = 0; idx < group.achievements.size() && idx < 5; ++idx) {
            const AchievementRecord& a = group.achievements[idx];
            const int k = static_cast<int>(idx) + 1;
            const int id = static_cast<int>(a.id);
            if (a.complete()) {
                for (int n = 1; n <= 3; ++n) set_color(TitleLine(k, n, g), kCompleteTitle);
                ActivatePageSprite(g, kPage + "achievement_" + N(k) + "_checked_" + N(g));
            } else {
                if (std::find(AchievementBarIds().begin(), AchievementBarIds().end(), id) != AchievementBarIds().end()) {
                    const Sprite* fill = screen->sprites.Find(Fill(id));
                    const double width = fill ? LayoutNumber(fill->layout, "Width") : 0;
                    // Kept as a width in layout units for UpdateProgressBarsScissors: a fraction
                    // of 0.25 on a fill 200 wide is stored as 50. The scissor itself is set by the
                    // ScrollToPage call at the end.
                    progress_bars_scissors_[Fill(id)] = ProgressFraction(a.current, a.total) * width;
                    ActivatePageSprite(g, Bar(id));
                    ActivatePageSprite(g, Fill(id));
                }
                if (screen->text_lines.Find(ProgressLine(id)))
                    ActivatePageTextLine(g, ProgressLine(id),
                                         has_var("show_only_current_for_achivement_" + N(id))
                                             ? FormatNumber(a.current)
                                             : FormatNumber(a.current) + "/" + FormatNumber(a.total));
                // Action buttons appear only on the player's own unfinished achievements.
                if (own && screen->sprites.Find(Button(id))) {
                    ActivatePageTextLine(g, Button(id), s_.localize("ACHIEVEMENTS_WINDOW.ACHIEVEMENT_BUTTON_" + N(id)));
                    ActivatePageSprite(g, Button(id));
                }
            }
            // Title strings are numbered straight through all groups, five to a group: row 2 of
            // page 3 uses title 12.
            const int title = (g - 1) * 5 + k;
            const std::string money = FormatMoneyString(MoneyAmount(WholeAmount(a.total)), 5);
            for (int n = 1; n <= 3; ++n) {
                std::string key = "ACHIEVEMENTS_WINDOW.ACHIEVEMENT_TITLE_" + N(title) + "_LINE_" + N(n);
                if (phone) key += "_PHONE";
                s_.set_text(TitleLine(k, n, g), LocalizedWith(s_, key, {{"{x}", FormatNumber(a.total)}, {"{money}", money}}));
            }
        }
        // The choice to show a group on the profile is offered only to its owner and only when the
        // group is complete. The checked sprite is added to the empty one, not swapped for it.
        if (group.completed_achievements == group.total_achievements && own) {
            ActivatePageTextLine(g, kPage + "show_" + N(g), s_.localize("ACHIEVEMENTS_WINDOW.SHOW_ON_PROFILE"));
            ActivatePageSprite(g, kPage + "show_empty_" + N(g));
            if (group.selected) ActivatePageSprite(g, kPage + "show_checked_" + N(g));
        }
        s_.set_text(kPage + "progress_" + N(g), s_.localize("ACHIEVEMENTS_WINDOW.PAGE_PROGRESS_TITLE") +
                                                   N(group.completed_achievements) + "/" + N(group.total_achievements));
        const bool diamonds = g == 5;
        const std::string start = s_.localize("ACHIEVEMENTS_WINDOW.PAGE_REWARD_START");
        const std::string amount = FormatMoneyString(MoneyAmount(WholeAmount(diamonds ? group.prize * 100 : group.prize)));
        const std::string end =
            s_.localize(diamonds ? "ACHIEVEMENTS_WINDOW.PAGE_REWARD_END_DIAMONDS" : "ACHIEVEMENTS_WINDOW.PAGE_REWARD_END_COINS");
        const std::string reward = kPage + "reward_" + N(g);
        s_.set_text(reward, start + amount + end);
        if (TextLine* t = screen->text_lines.Find(reward); t && t->node) {
            const std::vector<double>& f = diamonds ? kDiamondWords : kCoinWords;
            const platform::Color c{f[0], f[1], f[2], f[3]};
            // Only the words around the amount are coloured. With 8 characters before, 3 in the
            // amount and 6 after, the ranges are 0 for 8 and 11 for 6. Lengths come from
            // text_length because std::string::size() counts bytes, which differ from characters
            // in UTF-8.
            const std::size_t start_len = s_.text_length(start);
            if (start_len) t->node->SetCharsColorFactor(0, start_len, c);
            const std::size_t end_len = s_.text_length(end);
            if (end_len) t->node->SetCharsColorFactor(start_len + s_.text_length(amount), end_len, c);
            if (diamonds) {
                const Value v = screen->vars.TryGet("size_text_diamonds", Value());
                if (v.IsNumber()) t->node->SetScale({v.AsNumber(), v.AsNumber()});
            }
        }
    }
    s_.set_text(kW + "all_achievements_count", N(data->completed) + "/" + N(data->total));
    if (Sprite* bar = screen->sprites.Find(kW + "total_progress_bar")) {
        const double left = LayoutNumber(bar->layout, "Left"), width = LayoutNumber(bar->layout, "Width");
        const double height = CameraHeight(), fraction = ProgressFraction(data->completed, data->total);
        // The bar starts almost empty and grows to its share: with width 400 and fraction 0.5 it
        // is 100 wide halfway through and 200 at the end. An earlier run is stopped first so the
        // two do not fight over the scissor.
        BindOrUpdateScissor(*bar, left, 0, EPS, height);
        if (update_progress_action_) update_progress_action_->Stop();
        std::weak_ptr<AnimationScreen> weak = screen;
        const std::string name = bar->name;
        update_progress_action_ = windows_.services().UiSlowAction(ACHIEVEMENTS_TOTAL_BAR_TIME, [weak, name, left, width, height, fraction](double t) {
            auto live = weak.lock();
            if (Sprite* rec = live ? live->sprites.Find(name) : nullptr) BindOrUpdateScissor(*rec, left, 0, t * width * fraction, height);
        });
    }
    ShowOverlay();
    // Repeats the scroll made at opening, now with data: it reveals the page picture to the
    // group's real progress and cuts the bars recorded above. It has to come after the group loop
    // for that reason.
    ScrollToPage(current_page_, false);
}

namespace {
// Held in the dialog state of UiWindows, which therefore owns the window and decides how long it
// lives.
struct AchievementsWindowState {
    std::unique_ptr<AchievementsWindow> window;
};
}  // namespace

AchievementsWindow& AchievementsWindowOf(UiWindows& windows) {
    auto& state = windows.DialogState<AchievementsWindowState>("achievements_window");
    if (!state.window) state.window = std::make_unique<AchievementsWindow>(windows, ScreenAchievementsData(windows));
    return *state.window;
}

// Exposes the window to scripts. Each operation looks the window up when called, so declaring them
// creates nothing, but the UiWindows must outlive the operations.
void DeclareAchievementsWindowOperations(UiWindows& windows, NativeScript::Operations& ops) {
    auto window = [&windows]() -> AchievementsWindow& { return AchievementsWindowOf(windows); };
    // For optional arguments: one that is absent, not a number or not finite gives the fallback,
    // so ShowAchievementsWindow with just a user opens page 1.
    auto number_or = [](const Values& a, std::size_t i, double fallback) {
        return i < a.size() && a[i].IsNumber() && std::isfinite(a[i].AsNumber()) ? a[i].AsNumber() : fallback;
    };
    ops.Add("ShowAchievementsWindow", [window, number_or](const Values& a) {
        const double user = NumberArg(a, 0, "ShowAchievementsWindow");
        window().Show(WholeAmount(user), number_or(a, 1, 1), a.size() > 2 && a[2].Truthy());
        return Value();
    });
    ops.AddAction("AchievementsWindowNextPage", [window] { window().NextPage(); });
    ops.AddAction("AchievementsWindowPreviousPage", [window] { window().PreviousPage(); });
    ops.Add("AchievementsWindowSetPage", [window](const Values& a) {
        window().SetPage(NumberArg(a, 0, "AchievementsWindowSetPage"));
        return Value();
    });
    ops.AddAction("AchievementsWindowShowOverlay", [window] { window().ShowOverlay(); });
    ops.Add("OnDragAchievementsStarted", [window](const Values& a) {
        window().OnDragStarted(NumberArg(a, 0, "OnDragAchievementsStarted"));
        return Value();
    });
    ops.Add("OnDragAchievements", [window](const Values& a) {
        window().OnDrag(NumberArg(a, 0, "OnDragAchievements"));
        return Value();
    });
    ops.AddAction("OnDragAchievementsEnded", [window] { window().OnDragEnded(); });
    ops.AddAction("AchievementsWindowSwitchToProfile", [&windows, window] {
        // The profile opens for the player whose achievements were on view, who need not be the
        // local one.
        SwitchCardTab(windows, [&] { ProfileWindowOf(windows).Show(window().user_id()); });
    });
}

}  // namespace vellory::ui
