// ui/player_dialogs/battle_results.cpp: the battle result windows, the start counter, the leave
// confirmation and the battle's display name (ui/player_dialogs/battle_dialogs.h).
#include "ui/player_dialogs/battle_dialogs.h"

#include "core/settings/application_data.h"
#include "ui/window_manager.h"

namespace vellory::ui {

namespace {

// Shows how a battle ended, plus the countdown before a battle and the question asked on leaving
// one. The win, lose and draw calls build a result record and pass it to one routine, which stores
// the record in shared state, picks the matching set of sprites, texts, material and sound, and
// asks the window manager for the show. Texts are filled in a callback that runs once the window
// is up. The counter keeps one loaded window and gives each show its own state object, so that a
// late timer or hide handler can tell its own show from a newer one.
struct Variant {
    std::vector<std::string> sprites, text_lines;
    const char* material;
    const char* sound;
};

// Both ends are included: Range("battle_result_defeat_text_", 1, 3) gives the names ending in 1, 2
// and 3. A `from` above `to` gives an empty list.
std::vector<std::string> Range(const std::string& prefix, int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

// Keeps the order of the parts and any duplicates. It lets a variant mix single names and numbered
// ranges in one initializer.
std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Built on the first call and kept until the program ends, so the reference can be held freely.
// Both win titles are listed, and ShowResult writes just one of them.
const Variant& WinVariant() {
    static const Variant v{{"battle_result_window_one_button_pink_l", "battle_result_win_overlay_1",
                            "battle_result_win_overlay_2", "battle_result_window_rating_popup_zone",
                            "battle_result_win_check", "battle_result_win_check_zone", "battle_result_win_check_bg"},
                           Join({{"battle_result_window_one_button_text"}, Range("battle_result_win_text_", 1, 4),
                                 {"battle_result_win_title", "battle_result_win_coins_count", "battle_result_win_rating",
                                  "battle_result_win_title_interrupted"}}),
                           "data/res/materials/battle_result_win_layers.xmtl", "battle_win_window"};
    return v;
}

// A defeat has no coins or rating line, which is why ShowBattleLoseWindow passes zeros and the
// shown callback has no branch for it.
const Variant& LoseVariant() {
    static const Variant v{{"battle_result_window_one_button_l", "battle_result_defeat_overlay_1"},
                           Join({{"battle_result_defeat_one_button", "battle_result_defeat_title"},
                                 Range("battle_result_defeat_text_", 1, 3)}),
                           "data/res/materials/battle_result_defeat_layers.xmtl", "battle_lose_window"};
    return v;
}

// Also the set used for a record type that is neither "win" nor "lose".
const Variant& DrawVariant() {
    static const Variant v{{"battle_result_window_one_button_l", "battle_result_draw_overlay_1"},
                           Join({{"battle_result_draw_one_button", "battle_result_draw_title",
                                  "battle_result_draw_coins_count", "battle_result_draw_rating"},
                                 Range("battle_result_draw_text_", 1, 4),
                                 {"battle_result_draw_text_1_1", "battle_result_draw_text_1_2"}}),
                           "data/res/materials/battle_result_draw_layers.xmtl", "battle_draw_window"};
    return v;
}

}  // namespace

WindowLayout BattleStartCounterLayout() {
    WindowLayout d;
    d.field = d.stem = BATTLE_START_COUNTER;
    d.sprites = {"battle_start_counter_count_1", "battle_start_counter_count_2", "battle_start_counter_count_3",
                 "battle_start_counter_count_go"};
    // Copied after `sprites` is filled; a copy taken earlier would be empty.
    d.all_sprites = d.sprites;
    return d;
}

WindowLayout BattleLeaveWindowLayout() {
    WindowLayout d;
    d.field = d.stem = BATTLE_LEAVE_WINDOW;
    d.sprites = {"battle_leave_window_bg", "battle_leave_window_screen_lock", "battle_leave_window_right_button_l",
                 "battle_leave_window_right_button_p", "battle_leave_window_left_button_l",
                 "battle_leave_window_left_button_p"};
    d.all_sprites = d.sprites;
    d.text_lines = {"battle_leave_window_text_1", "battle_leave_window_text_2", "battle_leave_window_text_3",
                    "battle_leave_window_text_right_btn", "battle_leave_window_text_left_btn"};
    d.all_text_lines = d.text_lines;
    return d;
}

// Without a mode id the name is that of the current battle, read from the data
// OnBattleSearchSucceeded stored. For a slot named "Alpha" and a mode at position 2 the result is
// "Alpha ", followed by the text of BATTLES_WINDOW.BATTLE_2_TITLE.
std::string BattleDialogs::GetBattleGameName(std::optional<std::int64_t> mode_id) const {
    if (!mode_id) {
        const script::Value init = s_.app_data_get(BATTLE_INIT_DATA);
        // No battle data, or data without a numeric mode id, gives an empty name instead of an
        // error, so callers can put the result straight into a text line.
        if (!init.IsTable() || !init["mode_id"].IsNumber()) return "";
        mode_id = static_cast<std::int64_t>(init["mode_id"].AsNumber());
    }
    const std::optional<BattleModeOffer> mode = FindMode(*mode_id);
    if (!mode) return "";
    const std::optional<BattleSlotDesc> slot = FindSlot(mode->slot_id);
    return (slot ? slot->game_name : std::string()) + " " +
           s_.localize("BATTLES_WINDOW.BATTLE_" + std::to_string(mode->position) + "_TITLE");
}

void BattleDialogs::ShowResult(const BattleResultRecord& record, bool dont_return_to_lobby) {
    // Stored before the window is loaded, and so kept even when loading fails. DismissInvitation
    // reads it to bring back a result that an invitation replaced.
    result_.battle_result_window_data = record;
    const bool win = record.type == "win";
    const Variant& v = win ? WinVariant() : record.type == "lose" ? LoseVariant() : DrawVariant();
    result_.battle_result_win_check = win;
    WindowDesc* window = manager_.LoadWindow(BATTLE_RESULT_WINDOW);
    if (window) {
        screen_.PlaySound(v.sound);
        if (win) {
            // The offset vector is touched only when the screen defines the number.
            if (auto offset = s_.screen_number("battle_result_win_check_offset_param"))
                s_.set_screen_vector("battle_result_win_check_offset", *offset, 0);
        }
        ShowRequest r;
        r.window = window;
        r.additional_sprites = v.sprites;
        r.additional_text_lines = v.text_lines;
        r.additional_resources = {v.material};
        r.params.on_back_handler = Alive([this] { s_.call_ui_windows("CloseBattleResultWindow"); });
        // The record is captured by value: the callback may run after the caller's temporary
        // record is gone.
        r.on_window_shown = Alive([this, record, win] {
            if (win) {
                // Set again together with the sprite, so that flag and picture agree when the
                // window appears, even if the flag was toggled after the request.
                result_.battle_result_win_check = true;
                screen_.SetSpriteActive("battle_result_win_check", true);
                // A hide of this window just before releases its sprites over the next two updates.
                screen_.ExecuteOnNextUpdate(Alive([this] {
                    screen_.ExecuteOnNextUpdate(Alive([this] { screen_.SetSpriteActive("battle_result_win_check_zone", true); }));
                }));
                // An interrupted win has its own text line, and its key also depends on the
                // device: on a phone WIN_TITLE_INTERRUPTED_PHONE goes to the same interrupted line
                // as on other screens.
                std::string key = "BATTLE_RESULT.WIN_TITLE";
                if (record.interrupted)
                    key = s_.phone_ui() ? "BATTLE_RESULT.WIN_TITLE_INTERRUPTED_PHONE" : "BATTLE_RESULT.WIN_TITLE_INTERRUPTED";
                screen_.SetTextLine(record.interrupted ? "battle_result_win_title_interrupted" : "battle_result_win_title",
                                    s_.localize(key), true);
                screen_.SetTextLine("battle_result_win_coins_count", s_.format_money(record.coins, 5), true);
                screen_.SetTextLine("battle_result_win_rating", "+" + std::to_string(record.rating), true);
                screen_.SetTextLine("battle_result_win_text_2", GetBattleGameName(std::nullopt), true);
            } else if (record.type == "draw") {
                result_.battle_result_win_check = false;
                screen_.SetTextLine("battle_result_draw_coins_count", s_.format_money(record.coins, 5), true);
                screen_.SetTextLine("battle_result_draw_text_2", GetBattleGameName(std::nullopt), true);
            }
        });
        manager_.ShowWindow(std::move(r));
    }
    // Written last, so handlers that run inside ShowWindow still see the previous value. It is
    // written even when the window could not be loaded.
    result_.dont_return_to_lobby = dont_return_to_lobby;
}

void BattleDialogs::ShowBattleWinWindow(std::int64_t coins, std::int64_t rating, bool interrupted,
                                        bool dont_return_to_lobby) {
    ShowResult({"win", coins, rating, interrupted}, dont_return_to_lobby);
}

void BattleDialogs::ShowBattleLoseWindow(bool dont_return_to_lobby) { ShowResult({"lose", 0, 0, false}, dont_return_to_lobby); }

void BattleDialogs::ShowBattleDrawWindow(std::int64_t coins, bool dont_return_to_lobby) {
    ShowResult({"draw", coins, 0, false}, dont_return_to_lobby);
}

// Flips the flag in the shared result state, then makes the sprite follow it. A win starts ticked,
// so the first call clears the tick.
void BattleDialogs::BattleWinWindowShare() {
    result_.battle_result_win_check = !result_.battle_result_win_check;
    screen_.SetSpriteActive("battle_result_win_check", result_.battle_result_win_check);
}

// The window is loaded once and reused. If loading fails, `on_hide` is not called, and the next
// call tries to load again.
void BattleDialogs::ShowBattleStartCounter(std::function<void()> on_hide) {
    if (!counter_window_) {
        counter_window_ = s_.load_window(BattleStartCounterLayout());
        if (!counter_window_) return;
        counter_window_->on_hide = Alive([this] {
            // The handler of the show that is hiding, not of the first show on this screen.
            auto show = std::move(counter_show_);
            // Cleared before the caller's handler runs, so a counter started from that handler
            // keeps its own record.
            counter_show_.reset();
            if (!show) return;
            // The counter can be hidden before its time is up; its timer must not go on to close a
            // later show.
            if (show->hide_action) show->hide_action->Stop();
            RunProtected(show->on_hide, "Battle start counter");
        });
    }
    auto show = std::make_shared<CounterShow>();
    show->on_hide = std::move(on_hide);
    ShowRequest r;
    r.window = counter_window_;
    r.dont_pause_game = true;
    // The show becomes current when it appears, not when it is requested: if an earlier show is
    // still up, its hide handler must find its own record first.
    r.on_window_shown = Alive([this, show] {
        counter_show_ = show;
        // The show owns the timer action, so a strong pointer in the timer's callback would make
        // the two keep each other alive.
        std::weak_ptr<CounterShow> weak = show;
        show->hide_action = s_.main_timer(BATTLE_START_COUNTER_DURATION, Alive([this, weak] {
            if (auto s = weak.lock(); s && s == counter_show_) HideCounterWhenOnTop(s);
        }));
    });
    manager_.ShowWindow(std::move(r));
}

void BattleDialogs::HideCounterWhenOnTop(const std::shared_ptr<CounterShow>& show) {
    // Only the counter's own entry goes: an alert over it waits, and the counter follows once it is on top.
    std::weak_ptr<CounterShow> weak = show;
    manager_.TimedClose(counter_window_, "", 0, Alive([this, weak] {
        // The show is checked again because this runs later than the timer did. HideWindow() names
        // no window, so the test of Top() keeps it from closing something lying over the counter.
        if (auto s = weak.lock(); s && s == counter_show_ && manager_.Top() == counter_window_) manager_.HideWindow();
    }));
}

// The handler travels with each request, so the reused window acts for its latest caller. If the
// window cannot be loaded, `on_ok` is dropped.
void BattleDialogs::ShowBattleLeaveWindow(std::function<void()> on_ok) {
    if (!leave_window_) {
        leave_window_ = s_.load_window(BattleLeaveWindowLayout());
        if (!leave_window_) return;
    }
    ShowRequest r;
    r.window = leave_window_;
    r.params.on_ok_handler = std::move(on_ok);
    r.params.hide_on_back = true;
    manager_.ShowWindow(std::move(r));
}

}  // namespace vellory::ui
