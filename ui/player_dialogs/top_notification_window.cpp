// ui/player_dialogs/top_notification_window.cpp: the leaderboard notice and the level-progress
// popup (ui/player_dialogs/top_notification_window.h).
#include "ui/player_dialogs/top_notification_window.h"

#include "core/helpers/money.h"
#include "online/social_manager.h"
#include "platform/error.h"
#include "ui/player_dialogs/achievement_windows.h"

namespace vellory::ui {

using script::Value;
using script::Values;

namespace {

// Two leaderboard dialogs are driven by one LeaderboardDialogs object, made on the first script
// call and kept in the dialog state. For the notice, the place picks a kind from 1 to 3, and the
// kind picks the texts and the share type. Its shown hook stores what the share needs, the check
// box flips a flag, and the hide reads both to decide whether to share. The level popup keeps
// nothing between shows: it reads the player's level and the next one each time it appears.
const std::string kTop = "top_notification_";
const std::string kPopup = "popup_top_window_";
const char* const kNoNextLevel = "-";

// Used both to build the layout and to clean the lines before a show, so a value line added here
// is covered in both places.
std::vector<std::string> PopupValueLines() {
    return Prefixed(kPopup, {"text_title", "count_next_level", "count_max_bet", "count_bonus_next_level_diamond",
                             "count_bonus_next_level_chips", "count_super_bonus_chips", "count_mega_bonus_chips"});
}

// One format for the three coin bonuses of the popup: plain, super and mega.
std::string BonusCoins(std::int64_t coins) { return FormatMoneyString(MoneyAmount(coins), 6, false, true); }

}  // namespace

const WindowLayout& TopNotificationLayout() {
    static const WindowLayout layout = [] {
        WindowLayout l;
        l.field = "top_notification_window";
        l.stem = "top_notification";
        l.sprites = Prefixed(kTop, {"background", "Girl", "close_btn", "play_more_button", "window_screen_lock", "check",
                                    "check_box_zone"});
        l.all_sprites = l.sprites;
        // The pressed looks are listed only in `all_sprites`, not among the window's `sprites`.
        for (const std::string& s : Prefixed(kTop, {"close_btn_press", "play_more_button_press"})) l.all_sprites.push_back(s);
        l.text_lines = Prefixed(kTop, {"title", "text_1", "text_2", "text_3", "text_4", "text_5", "text_6", "text_7",
                                       "text_6_small", "text_7_small", "text_share_friends", "text_button"});
        l.all_text_lines = l.text_lines;
        return l;
    }();
    return layout;
}

const WindowLayout& PopupTopLayout() {
    static const WindowLayout layout = [] {
        WindowLayout l;
        l.field = "popup_top_window";
        l.stem = "popup_top_window";
        l.sprites = Prefixed(kPopup, {"bg", "screen_lock"});
        l.all_sprites = l.sprites;
        l.text_lines = Prefixed(kPopup, {"text_next_level", "text_max_bet", "text_bonus_next_level", "text_super_bonus",
                                         "text_mega_bonus"});
        // The value lines follow the fixed captions, so `text_lines` covers both groups.
        for (const std::string& v : PopupValueLines()) l.text_lines.push_back(v);
        l.all_text_lines = l.text_lines;
        return l;
    }();
    return layout;
}

// Compares the place as it comes, unrounded: 3.5 is still kind 1 and 10.5 kind 2. Zero and
// negative places also fall into kind 1.
int TopNotificationKind(double place) { return place < 4 ? 1 : place < 11 ? 2 : 3; }

// Only a `top_type` of 1 means diamonds; other values take the coins branch. A kind other than 1
// or 2 gets the top-100 type, so kind 2 with type 0 gives SHARE_TOP_COINS_10_TYPE.
int TopShareType(int kind, int top_type) {
    using namespace online;
    const bool diamonds = top_type == 1;
    switch (kind) {
        case 1: return diamonds ? SHARE_TOP_DIAMONDS_1_TYPE : SHARE_TOP_COINS_1_TYPE;
        case 2: return diamonds ? SHARE_TOP_DIAMONDS_10_TYPE : SHARE_TOP_COINS_10_TYPE;
        default: return diamonds ? SHARE_TOP_DIAMONDS_100_TYPE : SHARE_TOP_COINS_100_TYPE;
    }
}

LeaderboardDialogs::LeaderboardDialogs(WindowManager& manager, PlayerServices services)
    : manager_(manager), s_(std::move(services)) {}

// The request may wait in the queue, so the texts' inputs are worked out now and captured, while
// the members are set only in the shown hook. Storing them here would let a waiting notice change
// what the one on screen shares.
void LeaderboardDialogs::ShowTopNotificationWindow(double place, int top_type) {
    WindowDesc* window = s_.load_window(TopNotificationLayout());
    if (!window) return;
    const int kind = TopNotificationKind(place);
    const int share_type = TopShareType(kind, top_type);
    const ShareCounts values = s_.share_values(share_type);
    const std::string rating_name = s_.localize("WINNER_OF_BEST_PLAYER.RATING_NAME_" + std::to_string(top_type));
    const std::string friends_key = top_type == 1 ? "BATTLE_INFO_WINDOW.TOP_NOTIFICATION_SHARE_FRIENDS_DIAMONDS"
                                                  : "BATTLE_INFO_WINDOW.TOP_NOTIFICATION_SHARE_FRIENDS_COINS";
    const int whole_place = static_cast<int>(WholeAmount(place));
    ShowRequest r;
    r.window = window;
    r.params.enqueue = true;
    r.params.hide_on_back = true;
    // The hook holds `this`, so this object has to outlive a request that is still queued.
    r.on_window_shown = [this, kind, share_type, values, rating_name, friends_key, whole_place] {
        // Ticked again at each show, whatever the player chose on the previous notice.
        checked_ = true;
        s_.after_two_updates([this] { s_.set_active(kTop + "check_box_zone", true); });
        share_type_ = share_type;
        place_ = whole_place;
        rating_name_ = rating_name;
        const std::string k = std::to_string(kind);
        s_.set_text(kTop + "title", s_.localize("BATTLE_INFO_WINDOW.TOP_NOTIFICATION_TITLE_" + k));
        s_.set_text(kTop + "text_button", s_.localize("BATTLE_INFO_WINDOW.TOP_NOTIFICATION_BUTTON_" + k));
        // One list serves the share line and the numbered lines, so a translation may use any of
        // the four placeholders in any of them.
        const std::vector<std::pair<std::string, std::string>> replacements = {
            {"{place}", std::to_string(whole_place)},
            {"{rating_name}", rating_name},
            {"{friends}", std::to_string(values.players_count)},
            {"{coins}", std::to_string(values.chips_count)}};
        s_.set_text(kTop + "text_share_friends", LocalizedWith(s_, friends_key, replacements));
        for (int i = 1; i <= 7; ++i)
            s_.set_text(kTop + "text_" + std::to_string(i),
                        LocalizedWith(s_, "BATTLE_INFO_WINDOW.TOP_NOTIFICATION_LINE_" + std::to_string(i) + "_" + k,
                                      replacements));
        for (const char* n : {"6", "7"})
            s_.set_text(kTop + "text_" + n + "_small",
                        kind == 1 ? LocalizedWith(s_, std::string("BATTLE_INFO_WINDOW.TOP_NOTIFICATION_LINE_") + n + "_1_SMALL",
                                                  replacements)
                                  : "");
    };
    manager_.ShowWindow(std::move(r));
}

void LeaderboardDialogs::TopNotificationCheck() {
    checked_ = !checked_;
    s_.set_active(kTop + "check", checked_);
}

// One hide: the notice closed the stack under it when it showed, so a second hide would only run
// the hide hook again.
void LeaderboardDialogs::TopNotificationWindowHide() {
    // Read once, so the hide and the share below act on the same choice even if the flag changes
    // during the hide.
    const bool share = checked_;
    manager_.HideWindow("", share);
    if (share) s_.share_top(share_type_, place_, rating_name_);
}

void LeaderboardDialogs::ShowPopupTopWindow() {
    WindowDesc* window = s_.load_window(PopupTopLayout());
    if (!window) return;
    // The camera returns to its origin only in the lobby and only outside the phone layout;
    // elsewhere it is left where it stands.
    window->on_hide = [this] {
        if (!s_.phone_ui() && s_.screen_name() == "lobby") s_.move_window_camera(0, 0, 0);
    };
    // The values are filled in only once the window is shown, so the lines are cleaned first to
    // keep the previous show's numbers from appearing.
    CleanTextLines(s_, PopupValueLines());
    ShowRequest r;
    r.window = window;
    r.dont_pause_game = true;
    r.on_window_shown = [this] {
        // Looked up inside the hook, so the popup shows the levels as they are when it appears,
        // not when it was requested.
        const std::optional<PlayerLevel> level = s_.user_level();
        const std::optional<PlayerLevel> next = s_.next_level();
        // Stays empty both for a player without a level and for a bet id that `bet_money` has no
        // amount for.
        const std::optional<double> max_bet = level ? s_.bet_money(level->max_bet_id) : std::nullopt;
        // At the highest level there is no next one: its lines read "-".
        const std::string wagered = FormatMoneyString(MoneyAmount(WholeAmount(s_.wagering())), std::nullopt, false);
        // The wagered sum is written in either case; at the highest level only the part after the
        // slash becomes "-".
        s_.set_text(kPopup + "text_title",
                    wagered + "/" + (next ? FormatMoneyString(MoneyAmount(next->wagering)) : kNoNextLevel));
        // Needs the current level as well as the next, as the number is derived from the current
        // id: level 7 shows 8.
        s_.set_text(kPopup + "count_next_level", level && next ? std::to_string(level->id + 1) : kNoNextLevel);
        // An unknown bet leaves the line empty rather than "-", which is kept for a missing next
        // level.
        s_.set_text(kPopup + "count_max_bet", max_bet ? FormatMoneyString(MoneyAmount(WholeAmount(*max_bet))) : "");
        s_.set_text(kPopup + "count_bonus_next_level_diamond", next ? std::to_string(next->bonus_diamonds) : kNoNextLevel);
        s_.set_text(kPopup + "count_bonus_next_level_chips", next ? BonusCoins(next->bonus_coins) : kNoNextLevel);
        s_.set_text(kPopup + "count_super_bonus_chips", next ? BonusCoins(next->super_bonus_coins) : kNoNextLevel);
        s_.set_text(kPopup + "count_mega_bonus_chips", next ? BonusCoins(next->mega_bonus_coins) : kNoNextLevel);
    };
    manager_.ShowWindow(std::move(r));
}

void DeclareLeaderboardOperations(UiWindows& windows, NativeScript::Operations& ops) {
    // LeaderboardDialogs has no default constructor, so the stored state wraps a pointer that can
    // start out empty.
    struct State {
        std::unique_ptr<LeaderboardDialogs> dialogs;
    };
    // The four operations reach the same object through this, which is how the check box and the
    // hide act on the notice shown earlier.
    auto dialogs = [&windows]() -> LeaderboardDialogs& {
        State& state = windows.DialogState<State>("leaderboard");
        if (!state.dialogs)
            state.dialogs = std::make_unique<LeaderboardDialogs>(windows.manager(), ScreenPlayerServices(windows));
        return *state.dialogs;
    };
    ops.Add("ShowTopNotificationWindow", [dialogs](const Values& a) {
        // A call without arguments becomes an empty Value and fails the table check just below.
        const Value info = a.empty() ? Value() : a[0];
        if (!info.IsTable()) Fail("ShowTopNotificationWindow: a notification_info record expected");
        // NumberArg reads from an argument list, so the two record fields are packed into one,
        // with the place at index 0.
        const Values fields{info["place"], info["top_type"]};
        const double place = NumberArg(fields, 0, "ShowTopNotificationWindow");
        // A `top_type` that is absent or not a number counts as 0, the coins rating; a number that
        // IntOf cannot turn into an int is an error instead.
        const std::optional<int> top_type = fields[1].IsNumber() ? script::IntOf(fields[1]) : std::optional<int>(0);
        if (!top_type) Fail("ShowTopNotificationWindow: a rating type expected");
        dialogs().ShowTopNotificationWindow(place, *top_type);
        return Value();
    });
    ops.AddAction("TopNotificationCheck", [dialogs] { dialogs().TopNotificationCheck(); });
    ops.AddAction("TopNotificationWindowHide", [dialogs] { dialogs().TopNotificationWindowHide(); });
    ops.AddAction("ShowPopupTopWindow", [dialogs] { dialogs().ShowPopupTopWindow(); });
}

}  // namespace vellory::ui
