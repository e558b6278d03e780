// slot_machine/battle_overlay.h: the battle on a slot screen: the overlay's scores, leader marks
// and bars, the opponent's scores 5 s late, the start with its counter, the clock and its
// last-seconds sounds, the rival's leave, the result after the running spin, invitations after
// the result and prizes shown as compact notices. The screen and the dialogs are reached through
// BattleOverlayServices. Other half: slot_machine/battle_overlay.cpp.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vellory {

inline constexpr double BATTLE_OPPONENT_UPDATE_DELAY = 5;
inline constexpr double BATTLE_PROGRESS_UPDATE_DURATION = 0.75;
inline constexpr int BATTLE_OVERLAY_USER_SCORE_VALUE_SYMBOLS_COUNT = 10;
inline constexpr int BATTLE_OVERLAY_SCORE_VALUE_PHONE_SYMBOLS_COUNT = 7;
inline constexpr int BATTLE_OVERLAY_SCORE_VALUE_PAD_SYMBOLS_COUNT = 9;
inline constexpr double SHOW_BATTLE_RESULTS_DELAY = 1;
inline constexpr double BATTLE_START_DELAY = 3;
inline constexpr double BATTLE_START_COUNTER_DELAY = 0.1;
inline constexpr int BATTLE_CLOCK_FRAMES = 59;

// The bar fills for scores `user` and `opponent`: against the clock (win type 0) each one's share
// of the sum, an even split while both are 0; towards a target (win type 1) each score over the
// target, empty bars for a target of 0. Always within 0..1.
std::pair<double, double> BattleBarFills(std::int64_t user, std::int64_t opponent, int win_type, std::int64_t win_money);

// The clock's shown whole seconds for `remaining` seconds (never below 0), and the alpha of its
// text in the last 5 s: blinking between 1 and 0.2 twice a second, 1 once the time is up.
int BattleClockSeconds(double remaining);
double BattleClockAlpha(double remaining);

// The clock dial's frame names "timer_0.png" to "timer_58.png".
std::vector<std::string> BattleClockFrames();

struct BattleOverlayServices {
    using Action = std::shared_ptr<void>;   // the action stops when its handle is dropped
    std::function<void(const std::string& sprite, bool active)> set_sprite_active;
    std::function<void(const std::string& line, bool active)> set_line_active;
    std::function<void(const std::string& line, const std::string& text)> set_text;
    std::function<void(const std::string& line, double r, double g, double b, double a)> set_text_color;
    // Counts the line's amount from `from` to `to` over BATTLE_PROGRESS_UPDATE_DURATION.
    std::function<void(const std::string& line, std::int64_t from, std::int64_t to)> count_score;
    // The bar sprite's clip: from `left`, `width` wide, the slot camera's full height.
    std::function<void(const std::string& sprite, double left, double width)> set_scissor;
    std::function<Action(double duration, std::function<void(double progress)> step)> ui_slow;
    std::function<Action(double delay, std::function<void()> action)> ui_delayed;
    std::function<double()> main_time;
    std::function<Action(double delay, std::function<void()> action)> main_delayed;
    std::function<void(const std::string& sound)> play_sound;
    std::function<void(const std::string& sound)> play_stored_sound, stop_stored_sound;
    std::function<void(bool enabled)> set_controls, set_back_to_lobby;
    // The clock dial: play its pass once and then hide.
    std::function<void()> run_clock_dial;
    std::function<void(std::function<void()> on_hide)> show_start_counter;
    std::function<void(int status, std::int64_t money, std::int64_t rating, bool interrupted)> show_result_window;
    std::function<void()> show_opponent_left;
    // The compact battle notice: icon sprite, title, lines.
    std::function<void(const std::string& icon, const std::string& title, const std::vector<std::string>& lines)>
        show_notice;
    std::function<std::string(const std::string& key)> localize;
    std::function<std::string(std::int64_t money, int symbols, bool cents)> format_money;
    std::function<void()> refresh_balance;
    // The player's prizes, and the mark of one shown here.
    std::function<std::vector<struct BattlePrize>()> prizes;
    std::function<void(std::int64_t id)> mark_shown_in_battle;
    // The battle's screen is left: the battle is over for the client.
    std::function<void()> end_battle;
};

struct BattleSetup {
    double duration = 60;
    int win_type = 0;
    std::int64_t win_money = 0;
    bool phone_ui = false;
    std::int64_t user_id = 0;
    std::string player_name, opponent_name;
    std::int64_t player_level = 0, opponent_level = 0;
    // The bar geometry from the first bars' layouts.
    double player_left = 0, player_width = 0, opponent_left = 0, opponent_width = 0;
};

struct BattlePrize {
    std::int64_t id = 0;
    int place = 0, type = 0;
    bool shown = false, shown_in_battle = false;
};

class BattleOverlay {
public:
    BattleOverlay(BattleSetup setup, BattleOverlayServices services);
    ~BattleOverlay();
    BattleOverlay(const BattleOverlay&) = delete;
    BattleOverlay& operator=(const BattleOverlay&) = delete;

    // An overlay element's name with the suffix where the element takes it.
    std::string Element(const std::string& base) const { return base + suffix_; }

    // "battle.info": (userId, money) entries.
    void OnBattleInfoUpdated(const std::vector<std::pair<std::int64_t, std::int64_t>>& users);
    // End of a spin: the player's latest score goes on the overlay.
    void ApplyUserScore();
    void UpdateBattleInfoOverlay();
    void OnBattleStart();
    // The clock, once per frame.
    void Update();
    void OnBattleInterrupt();
    void OnBattleResult(int status, std::int64_t money, std::int64_t rating, bool interrupted, bool spin_running);
    void ShowBattleResult();
    // Marks and shows the prizes not yet looked at on this screen.
    void ShowPendingPrizesInBattle(std::vector<BattlePrize>& prizes);
    // The same over the services' prizes.
    void ShowPendingPrizesInBattle();
    // The screen goes: the next slot screen is no battle unless a new search finds one.
    void OnLostScreen() {
        if (s_.end_battle) s_.end_battle();
    }

    // The two players' photos, kept for the screen's life.
    void KeepPhotos(std::vector<std::shared_ptr<void>> photos) { photos_ = std::move(photos); }
    std::size_t photo_count() const { return photos_.size() - std::count(photos_.begin(), photos_.end(), nullptr); }

    bool battle_started() const { return battle_started_; }
    bool has_result() const { return result_.has_value(); }
    std::pair<double, double> fills() const { return {player_fill_, opponent_fill_}; }
    std::pair<std::int64_t, std::int64_t> shown_scores() const { return {user_money_, opponent_money_}; }
    std::size_t pending_opponent_updates() const { return opponent_updates_.size(); }

private:
    struct Result {
        int status;
        std::int64_t money, rating;
        bool interrupted;
    };
    std::function<void()> Alive(std::function<void()> action) const;
    void ApplyFills(double player, double opponent, bool user_leads);

    BattleSetup setup_;
    BattleOverlayServices s_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::string suffix_;
    std::optional<double> start_time_;
    bool battle_started_ = false;
    std::int64_t user_new_money_ = 0, user_money_ = 0, opponent_money_ = 0;
    std::int64_t last_user_money_ = 0, last_opponent_money_ = 0;
    std::optional<std::int64_t> new_opponent_money_;
    double player_fill_ = 0, opponent_fill_ = 0;
    BattleOverlayServices::Action bar_action_, counter_action_, result_action_;
    std::vector<BattleOverlayServices::Action> opponent_updates_;
    bool ending_sound_playing_ = false;
    std::optional<Result> result_;
    std::set<std::int64_t> shown_prizes_;
    std::vector<std::shared_ptr<void>> photos_;
};

}  // namespace vellory
