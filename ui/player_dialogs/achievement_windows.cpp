// ui/player_dialogs/achievement_windows.cpp: the achievement-complete and group-complete windows
// (ui/player_dialogs/achievement_windows.h).
#include "ui/player_dialogs/achievement_windows.h"

#include "core/helpers/money.h"
#include "core/helpers/utilities.h"
#include "online/social_manager.h"
#include "platform/log.h"
#include "ui/url_photo.h"

namespace vellory::ui {

using script::Value;
using script::Values;

namespace {

// Shows the window for one finished achievement and the window for a finished group, and carries
// out their buttons. A Show call checks its numbers, loads the layout, prepares the share text and
// queues a request; when the window appears, the request's shown step copies that call's values
// into member fields. The tick operations flip flags among those fields, and the closing buttons
// read them to decide what to share, so the fields describe the window on screen rather than the
// latest call. Hiding the group window also runs a handler that sends the chosen group and passes
// the user's balances to top_ui.
const std::string kAch = "achievements_complete_window_";
const std::string kGroup = "achievements_group_complete_";


// Script numbers arrive as doubles, and the result becomes part of sprite names and text keys, so
// group 3 has to come out as "3" to match the names the layouts build with std::to_string.
std::string Num(double v) { return FormatNumber(v); }

}  // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. `sprites` is the part common to each showing, while `all_sprites` adds the pictures of
// groups 1 to 5, of which a showing requests one through additional_sprites.
const WindowLayout& AchievementCompleteLayout() {
    static const WindowLayout layout = [] {
        WindowLayout l;
        l.field = "achievements_complete_window";
        l.stem = "achievements_complete_window";
        l.sprites = Prefixed(kAch, {"bg", "close_l", "right_button_l", "screen_lock", "check", "button_check_zone"});
        l.all_sprites = l.sprites;
        for (const std::string& s : Prefixed(kAch, {"close_p", "right_button_p"})) l.all_sprites.push_back(s);
        for (int g = 1; g <= 5; ++g) l.all_sprites.push_back(kAch + "group_" + std::to_string(g));
        l.text_lines = Prefixed(kAch, {"text_title", "text_1", "text_2", "text_3", "text_share_friends",
                                       "left_button_text", "right_button_text", "text_complete"});
        l.all_text_lines = l.text_lines;
        return l;
    }();
    return layout;
}

const WindowLayout& GroupCompleteLayout() {
    static const WindowLayout layout = [] {
        WindowLayout l;
        l.field = "achievements_group_complete";
        l.stem = "achievements_group_complete";
        l.sprites = Prefixed(kGroup, {"bg", "avatar", "right_button_l", "screen_lock", "check_button_zone", "check",
                                      "window_button_check_zone", "window_check"});
        l.all_sprites = l.sprites;
        for (const std::string& s : Prefixed(kGroup, {"right_button_p", "diamond", "coins"})) l.all_sprites.push_back(s);
        // Numbered from 0 here, unlike the group pictures of the other window, which start at 1.
        for (int g = 0; g <= 5; ++g) l.all_sprites.push_back(kGroup + "achievement_" + std::to_string(g));
        l.text_lines = Prefixed(kGroup, {"text_title_1", "text_title_2", "text_title_3", "text_show_check",
                                         "text_share_friends", "text_chips", "text_left_button", "text_right_button"});
        l.all_text_lines = l.text_lines;
        return l;
    }();
    return layout;
}

// Empty names are passed over, so a list with unused slots can be given as it is.
void CleanTextLines(const PlayerServices& s, const std::vector<std::string>& names) {
    for (const std::string& name : names)
        if (!name.empty()) s.set_text(name, "");
}

AchievementWindows::AchievementWindows(WindowManager& manager, PlayerServices services)
    : manager_(manager), s_(std::move(services)) {}

// Returns without showing anything when a number is above its limit or the layout gives no window.
// A `prize_type` of 1 means diamonds and any other value means coins; this picks both the share
// type and the share text.
void AchievementWindows::ShowAchievementsCompleteWindow(double id, double group_id, double current, double prize_type) {
    if (id > MAX_ACHIEVEMENT_ID || group_id > s_.groups_count()) return;
    WindowDesc* window = s_.load_window(AchievementCompleteLayout());
    if (!window) return;
    const bool diamonds = prize_type == 1;
    const int share_type = diamonds ? online::SHARE_ACHIEVEMENT_DIAMONDS_TYPE : online::SHARE_ACHIEVEMENT_COINS_TYPE;
    const ShareCounts values = s_.share_values(share_type);
    const std::string share_text =
        LocalizedWith(s_, diamonds ? "ACHIEVEMENTS_COMPLETE_WINDOW.SHARE_FRIENDS_DIAMONDS" : "ACHIEVEMENTS_COMPLETE_WINDOW.SHARE_FRIENDS",
                      {{"{friends}", std::to_string(values.players_count)}, {"{coins}", std::to_string(values.chips_count)}});
    // Made now: a window that waits in the queue shows its own call's texts.
    std::vector<std::string> texts;
    const std::string money = FormatMoneyString(MoneyAmount(WholeAmount(current)), 5);
    // One text per line, keyed by line and achievement: for id 12 the second line uses
    // ACHIEVEMENTS_COMPLETE_WINDOW.ACHIEVEMENTS_2_12. Both the plain number and the money form are
    // supplied, so a text may use either placeholder.
    for (int i = 1; i <= 3; ++i)
        texts.push_back(LocalizedWith(s_, "ACHIEVEMENTS_COMPLETE_WINDOW.ACHIEVEMENTS_" + std::to_string(i) + "_" + Num(id),
                                      {{"{x}", Num(current)}, {"{money}", money}}));
    ShowRequest r;
    r.window = window;
    r.additional_sprites = {kAch + "group_" + Num(group_id)};
    r.params.enqueue = true;
    r.params.hide_on_back = true;
    // Captured by value because this runs after the call has returned, perhaps much later. The
    // fields are set here and not at the time of the call: if achievements 4 and 9 are queued
    // together, the buttons of the first window must still find 4 in `id_`. `this` must outlive
    // the queued request.
    r.on_window_shown = [this, id, group_id, current, share_type, share_text, texts] {
        checked_ = true;
        s_.after_two_updates([this] { s_.set_active(kAch + "button_check_zone", true); });
        // Leaves one group picture: for group 3 of 5, the pictures 1, 2, 4 and 5 are switched off,
        // and 3 comes from additional_sprites.
        for (int g = 1; g <= s_.groups_count(); ++g)
            if (g != group_id) s_.set_active(kAch + "group_" + std::to_string(g), false);
        id_ = id;
        group_id_ = group_id;
        current_ = current;
        share_type_ = share_type;
        s_.set_text(kAch + "text_share_friends", share_text);
        for (int i = 0; i < 3; ++i) s_.set_text(kAch + "text_" + std::to_string(i + 1), texts[i]);
    };
    manager_.ShowWindow(std::move(r));
}

// Shares nothing itself; it flips the tick that AchievementCompleteView reads when the window is
// closed.
void AchievementWindows::AchievementCompleteShare() {
    checked_ = !checked_;
    s_.set_active(kAch + "check", checked_);
}

// Hides the window, shares if the tick is on, then opens the achievements window for this user at
// the group of the finished achievement.
void AchievementWindows::AchievementCompleteView() {
    manager_.HideWindow("", true);
    if (checked_) s_.share_achievement(id_, WholeAmount(current_), share_type_);
    const Values args{Value(static_cast<double>(s_.user_id())), Value(group_id_), Value(true)};
    if (!s_.call_script("ui_windows", "ShowAchievementsWindow", args)) {
        // Without the achievements window the queue must still move on.
        platform::Log("AchievementCompleteView: the achievements window is not available");
        // Skipped when the achievement was shared, the same split as in
        // AchievementsGroupCompleteShare, which passes its share flag to HideWindow.
        if (!checked_) manager_.ProcessWindowQueue();
    }
}

void AchievementWindows::ShowAchievementsGroupComplete(double group_id, double prize, double prize_type) {
    if (group_id > s_.groups_count()) return;
    WindowDesc* window = s_.load_window(GroupCompleteLayout());
    if (!window) return;
    // Attached to the window itself, so it runs on a hide by other means than the button too;
    // `closing_by_button_` tells the two cases apart.
    window->on_hide = [this] { OnHideAchievementsGroupCompleteWindow(); };
    const bool diamonds = prize_type == 1;
    // Brings both prizes to hundredths: coins already come that way, diamonds come whole. 3
    // diamonds become 300, and a coin prize of 2500 stays 2500, meaning 25 coins. Multiplying
    // before WholeAmount keeps a fraction such as 2.5 as 250.
    const std::int64_t amount = WholeAmount(diamonds ? prize * 100 : prize);
    const int share_type =
        diamonds ? online::SHARE_ACHIEVEMENTS_GROUP_DIAMONDS_TYPE : online::SHARE_ACHIEVEMENTS_GROUP_COINS_TYPE;
    const ShareCounts values = s_.share_values(share_type);
    const std::string share_text =
        LocalizedWith(s_, diamonds ? "ACHIEVEMENTS_GROUP_COMPLETE.SHARE_FRIENDS_DIAMONDS" : "ACHIEVEMENTS_GROUP_COMPLETE.SHARE_FRIENDS",
                      {{"{friends}", std::to_string(values.players_count)}, {"{coins}", std::to_string(values.chips_count)}});
    ShowRequest r;
    r.window = window;
    r.additional_sprites = {kGroup + "achievement_" + Num(group_id), kGroup + (diamonds ? "diamond" : "coins")};
    r.params.enqueue = true;
    // As in the other window, the fields change only when this window appears, because the buttons
    // and the hide handler read them. Both ticks start on again at each showing, whatever the
    // player chose last time.
    r.on_window_shown = [this, group_id, amount, share_type, share_text] {
        shown_group_ = group_id;
        prize_ = amount;
        group_share_type_ = share_type;
        group_check_ = true;
        group_share_check_ = true;
        s_.after_two_updates([this] { s_.set_active(kGroup + "window_button_check_zone", true); });
        // The photo of an earlier showing is released before its handle is overwritten. The photo
        // service may be unset, and then the window appears without one.
        DropPhoto(group_avatar_);
        if (s_.show_player_photo) group_avatar_ = s_.show_player_photo(kGroup + "avatar");
        s_.set_text(kGroup + "text_chips", FormatMoneyString(MoneyAmount(amount), 6, std::nullopt, true));
        s_.set_text(kGroup + "text_title_1", s_.localize("ACHIEVEMENTS_GROUP_COMPLETE.TITLE_1_" + Num(group_id)));
        s_.set_text(kGroup + "text_title_2", s_.localize("ACHIEVEMENTS_GROUP_COMPLETE.TITLE_2_" + Num(group_id)));
        s_.set_text(kGroup + "text_share_friends", share_text);
    };
    manager_.ShowWindow(std::move(r));
}

// Decides whether the finished group becomes the one shown beside the player's name. Nothing is
// sent until the window is closed by its button.
void AchievementWindows::AchievementsGroupCompleteCheck() {
    group_check_ = !group_check_;
    s_.set_active(kGroup + "check", group_check_);
}

// The second tick of this window, independent of the one above: it decides sharing alone.
void AchievementWindows::AchievementGroupCompleteWindowShare() {
    group_share_check_ = !group_share_check_;
    s_.set_active(kGroup + "window_check", group_share_check_);
}

void AchievementWindows::AchievementsGroupCompleteShare() {
    // Copied first because hiding can bring up another window, whose shown step sets
    // `group_share_check_` back to true.
    const bool share = group_share_check_;
    // True only during the HideWindow call, so the hide handler has to run inside that call for
    // the group choice to be sent.
    closing_by_button_ = true;
    manager_.HideWindow("", share);
    closing_by_button_ = false;
    if (share) s_.share_achievement_group(shown_group_, prize_, group_share_type_);
}

// With the tick on and the button used, group 4 is sent as id 4, checked = true. With the tick off
// nothing is sent, so an earlier choice is not withdrawn. The photo release and the balance
// updates happen on either path, whatever closed the window.
void AchievementWindows::OnHideAchievementsGroupCompleteWindow() {
    // A window shown in its place is no choice of the player's: only the button selects.
    if (group_check_ && closing_by_button_)
        s_.send(Message("achievement.select", {{"id", IdValue(shown_group_)}, {"checked", Value(true)}}));
    DropPhoto(group_avatar_);
    s_.call_script("top_ui", "MoneyForceUpdate", {Value(s_.user_money())});
    s_.call_script("top_ui", "DiamondsForceUpdate", {Value(s_.user_diamonds())});
}

// Created on first use and then shared, so the operations below act on the same ticks and fields
// that the shown steps set.
AchievementWindows& AchievementWindowsOf(UiWindows& windows) {
    struct State {
        std::unique_ptr<AchievementWindows> dialogs;
    };
    State& state = windows.DialogState<State>("achievement_windows");
    if (!state.dialogs) state.dialogs = std::make_unique<AchievementWindows>(windows.manager(), ScreenPlayerServices(windows));
    return *state.dialogs;
}

void DeclareAchievementWindowOperations(UiWindows& windows, NativeScript::Operations& ops) {
    auto dialogs = [&windows]() -> AchievementWindows& { return AchievementWindowsOf(windows); };
    ops.Add("ShowAchievementsCompleteWindow", [dialogs](const Values& a) {
        const char* op = "ShowAchievementsCompleteWindow";
        // The prize type is optional: a missing or non-numeric fourth argument becomes 0, which
        // means coins.
        dialogs().ShowAchievementsCompleteWindow(NumberArg(a, 0, op), NumberArg(a, 1, op), NumberArg(a, 2, op),
                                                 a.size() > 3 && a[3].IsNumber() ? a[3].AsNumber() : 0);
        return Value();
    });
    ops.AddAction("AchievementCompleteShare", [dialogs] { dialogs().AchievementCompleteShare(); });
    ops.AddAction("AchievementCompleteView", [dialogs] { dialogs().AchievementCompleteView(); });
    ops.Add("ShowAchievementsGroupComplete", [dialogs](const Values& a) {
        const char* op = "ShowAchievementsGroupComplete";
        dialogs().ShowAchievementsGroupComplete(NumberArg(a, 0, op), NumberArg(a, 1, op),
                                                a.size() > 2 && a[2].IsNumber() ? a[2].AsNumber() : 0);
        return Value();
    });
    ops.AddAction("AchievementsGroupCompleteCheck", [dialogs] { dialogs().AchievementsGroupCompleteCheck(); });
    ops.AddAction("AchievementGroupCompleteWindowShare", [dialogs] { dialogs().AchievementGroupCompleteWindowShare(); });
    ops.AddAction("AchievementsGroupCompleteShare", [dialogs] { dialogs().AchievementsGroupCompleteShare(); });
}

}  // namespace vellory::ui
