// ui/player_dialogs/battle_dialogs.h: the battle dialogs of one screen's dialog script: the search
// window with its countdown, the invitation window (one record per invitation, so an invitation
// waiting in the queue never touches the one on screen), the three result windows with their
// share box, the start counter and the leave confirmation, and the battle's display name. The
// screen, the session and the connection are reached through BattleServices, so the dialogs run
// on the real screen and on a recording stand-in in tests. Other halves:
// ui/player_dialogs/battle_search.cpp, ui/player_dialogs/battle_results.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "script/value.h"
#include "ui/player_dialogs/battle_countdown.h"
#include "ui/window_descriptors.h"
#include "ui/window_manager.h"

namespace vellory::ui {

inline constexpr const char* BATTLE_SEARCH_WINDOW = "battle_search_window";
inline constexpr const char* BATTLE_INVITE_WINDOW = "battle_invite_window";
inline constexpr const char* BATTLE_RESULT_WINDOW = "battle_result_window";
inline constexpr const char* BATTLE_START_COUNTER = "battle_start_counter";
inline constexpr const char* BATTLE_LEAVE_WINDOW = "battle_leave_window";
inline constexpr double BATTLE_START_COUNTER_DURATION = 3;

// A mode of the battle offers with what the dialogs read of its battle.
struct BattleModeOffer {
    std::int64_t id = 0, slot_id = 0, bet_id = 0, coins_fee = 0;
    double time = 0;
    int position = 1;   // 1 to 3 within its battle
};

struct BattleSlotDesc {
    std::int64_t id = 0;
    std::string path, game_name, icon_material, xmtl_path;
};

// The inviting player, as an invitation's `opponent`.
struct BattleInviter {
    std::int64_t user_id = 0;
    std::string first_name, last_name, photo;
    std::int64_t level = 0, wins = 0, loses = 0, rating = 0;
};

struct BattleResultRecord {
    std::string type;   // "win", "lose" or "draw"
    std::int64_t coins = 0, rating = 0;
    bool interrupted = false;
};

// The result window's state that its buttons' operations read and write, kept per screen in the
// dialog script under BATTLE_RESULT_STATE.
inline constexpr const char* BATTLE_RESULT_STATE = "battle_result";
struct BattleResultState {
    std::optional<BattleResultRecord> battle_result_window_data;
    bool battle_result_win_check = false;
    bool dont_return_to_lobby = false;
};

struct BattleServices {
    using Delayed = std::function<WindowServices::ActionPtr(double delay, std::function<void()> action)>;
    std::function<std::vector<BattleModeOffer>()> modes;   // in offer order
    std::function<std::vector<BattleSlotDesc>()> slots;
    std::function<double()> battles_timeout;
    std::function<std::int64_t()> user_money;
    std::function<std::int64_t(std::int64_t bet_id)> bet_money;
    std::function<std::int64_t()> turbo_spins_count;   // 1 when the booster shop has none
    // Plugin 1: the event and its whole-number fields, in order.
    using Fields = std::vector<std::pair<std::string, std::int64_t>>;
    std::function<void(const std::string& event, const Fields& fields)> send;
    std::function<bool()> connected;
    std::function<std::string()> screen_name;
    std::function<void(const std::string& screen)> set_current_screen;
    std::function<void()> show_lobby_battles;
    std::function<bool()> lobby_battles_panel_open;
    std::function<void()> show_no_money_window;
    std::function<script::Value(std::string_view key)> app_data_get;
    std::function<void(std::string_view key, script::Value value)> app_data_set;
    std::function<void(const std::string& path, std::int64_t slot_id)> launch_slot;
    std::function<std::string(const std::string& key)> localize;
    // FormatMoneyString with at most `symbols` symbols (none: no limit).
    std::function<std::string(std::int64_t money, std::optional<int> symbols)> format_money;
    std::function<bool()> phone_ui;
    std::function<bool(const std::string& file)> file_exists;
    std::function<std::optional<double>(const std::string& var)> screen_number;
    std::function<void(const std::string& var, double x, double y)> set_screen_vector;
    // An operation of the dialog script by name (the result window's close, owned elsewhere).
    std::function<void(const std::string& op)> call_ui_windows;
    std::function<void(const std::string& sprite, const std::string& material)> set_icon_material;
    Delayed default_timer;   // stops while the game is paused
    Delayed main_timer;      // the game's main timer; does nothing once the screen is gone
    // The countdown digits of a window: frames with `prefix`, placed on the two pivot sprites.
    std::function<std::unique_ptr<CountdownDigits>(const std::string& prefix, const std::string& pivot_1,
                                                   const std::string& pivot_2)>
        make_digits;
    // The inviter's photo on the avatar sprite; it goes with the handle.
    std::function<std::shared_ptr<void>(const std::string& photo, const std::string& avatar_sprite)> make_avatar;
    // The window descriptor built from `layout` on this screen (null when it cannot be built).
    std::function<WindowDesc*(const WindowLayout& layout)> load_window;
};

// The shipped layouts of the dialogs.
WindowLayout BattleSearchWindowLayout();
WindowLayout BattleInviteWindowLayout();
WindowLayout BattleStartCounterLayout();
WindowLayout BattleLeaveWindowLayout();

class BattleDialogs {
public:
    BattleDialogs(WindowManager& manager, WindowServices& screen, BattleResultState& result, BattleServices services);
    ~BattleDialogs();
    BattleDialogs(const BattleDialogs&) = delete;
    BattleDialogs& operator=(const BattleDialogs&) = delete;

    // Search window.
    void ShowBattleSearchWindow(std::int64_t mode_id, std::int64_t slot_id, const std::string& slot_path,
                                std::optional<std::int64_t> opponent_id);
    void BattleSearchWindowSearchAgain(std::optional<std::int64_t> opponent_id = std::nullopt);
    void CloseBattleSearchWindow();
    void OnBattleSearchSucceeded();
    void OnBattleInviteCanceled(std::int64_t user_id);

    // Invitation window.
    void ShowBattleInviteWindow(std::int64_t mode_id, const BattleInviter& inviter, bool dont_return_to_lobby);
    void BattleInviteAccept();
    void BattleInviteCancel();

    // Result windows, start counter, leave confirmation.
    void ShowBattleWinWindow(std::int64_t coins, std::int64_t rating, bool interrupted, bool dont_return_to_lobby);
    void ShowBattleLoseWindow(bool dont_return_to_lobby);
    void ShowBattleDrawWindow(std::int64_t coins, bool dont_return_to_lobby);
    void BattleWinWindowShare();
    void ShowBattleStartCounter(std::function<void()> on_hide);
    void ShowBattleLeaveWindow(std::function<void()> on_ok);
    std::string GetBattleGameName(std::optional<std::int64_t> mode_id) const;

    bool battle_search_window_shown() const { return search_shown_; }
    bool battle_invite_window_shown() const { return invite_ != nullptr || pending_invites_ > 0; }
    const BattleCountdown* search_countdown() const { return search_ ? &search_->countdown : nullptr; }
    const BattleCountdown* invite_countdown() const { return invite_ ? &invite_->countdown : nullptr; }
    // The shown invitation's ids, none while none shows.
    std::optional<std::pair<std::int64_t, std::int64_t>> shown_invitation() const;

private:
    struct Search {
        explicit Search(CountdownServices s) : countdown(std::move(s)) {}
        std::int64_t mode_id = 0, slot_id = 0;
        std::string slot_path;
        std::optional<std::int64_t> opponent_id;
        BattleCountdown countdown;
    };
    struct Invitation {
        explicit Invitation(CountdownServices s) : countdown(std::move(s)) {}
        std::int64_t mode_id = 0;
        BattleInviter inviter;
        bool accepted = false;
        BattleCountdown countdown;
        std::shared_ptr<void> avatar;
    };
    struct CounterShow {
        std::function<void()> on_hide;
        WindowServices::ActionPtr hide_action;
    };

    CountdownServices Countdown(const std::string& prefix, const std::string& pivot, bool sound_on_ui);
    std::optional<BattleModeOffer> FindMode(std::int64_t mode_id) const;
    std::optional<BattleSlotDesc> FindSlot(std::int64_t slot_id) const;
    void OnSearchWindowHidden();
    void EndSearch();
    void OnInvitationShown(const std::shared_ptr<Invitation>& invite);
    void CleanUpInvitation();
    void DismissInvitation();
    void ShowResult(const BattleResultRecord& record, bool dont_return_to_lobby);
    void HideCounterWhenOnTop(const std::shared_ptr<CounterShow>& show);
    // Runs `action` only while these dialogs live.
    std::function<void()> Alive(std::function<void()> action) const;

    WindowManager& manager_;
    WindowServices& screen_;
    BattleResultState& result_;
    BattleServices s_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    WindowDesc* search_window_ = nullptr;
    std::unique_ptr<Search> search_;
    bool search_shown_ = false;
    WindowDesc* invite_window_ = nullptr;
    std::shared_ptr<Invitation> invite_;   // the one on screen
    int pending_invites_ = 0;              // asked for, not yet shown
    bool invite_replaced_result_ = false;
    WindowDesc* counter_window_ = nullptr;
    std::shared_ptr<CounterShow> counter_show_;
    WindowDesc* leave_window_ = nullptr;
};

}  // namespace vellory::ui
