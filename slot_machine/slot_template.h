// slot_machine/slot_template.h: the `level` script of a slot screen, created by the global
// CreateLevelTemplateSlots (xml_desc, event_handler). Its operations reach Lua as a table of
// self-less closures; a pack may add or replace entries, and every call by name goes through that
// table, while the template's inner steps call C++ directly.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/screen/screen_scripts.h"
#include "core/timers/timers.h"
#include "platform/node.h"
#include "slot_machine/battle_overlay.h"
#include "slot_machine/slot_description.h"
#include "slot_machine/slot_hooks.h"
#include "slot_machine/slot_init.h"
#include "slot_machine/slot_screen.h"
#include "slot_machine/spin_answer.h"
#include "slot_machine/spin_engine.h"
#include "slot_machine/win_line_cycle.h"

namespace vellory {

class SlotControls;
class WinLineCycle;

// A spin answer that has not come after this long starts the reconnect path.
inline constexpr double SPIN_ANSWER_TIMEOUT = 15;

struct SpinRequest {
    long long slot_id = 0;
    long long bet_id = 0;
    int lines = 0;
    std::vector<int> hold;   // held reels from 0
};

struct SlotBet {
    long long id = 0;
    long long money = 0;
};

// The options of one spin; absent fields are false.
struct SpinParams {
    bool bonus_spin = false;
    bool dont_update_balance = false;
    bool mega_lines = false;
    bool no_spin_sound = false;
    bool turbo_force_activated = false;
};

struct SlotTemplateEnvironment {
    // The kept answer to "slot.init"; null when none is kept.
    std::function<platform::NodePtr()> stored_slot_init;
    // The set-up failed with this error: back to the lobby with the connection-error alert.
    std::function<void(const std::string& error)> leave_slot;
    bool phone_ui = false;   // the screen variable `phone_ui` chooses the phone layout
    long long slot_id = 0;
    bool battle = false;
    std::function<std::vector<SlotBet>()> bets;        // the server's bet list
    std::function<long long()> server_money;
    // Sends "slot.spin"; false when it was not sent (dropped by a pre-send hook, offline).
    std::function<bool(const SpinRequest&)> send_spin;
    std::function<void()> show_no_money;
    std::function<void(std::function<void()> play)> show_not_enough_money;
    std::function<long long()> max_bet_id;          // `max_bet_id` of the player's level
    std::function<long long()> turbo_spins_left;    // the turbo power-up's `spins_left`
    std::function<void()> start_reconnect;
    std::function<double()> now;                       // the "default" timer's time
    SpinEnginePtr engine;                              // none: reels land as soon as the answer comes
    // The real screen. With it the set-up builds the reels, symbols, paylines, texts and win
    // sprites on the scene and makes its own engine on the screen's "default" timer.
    std::optional<SlotScreenServices> screen;
    SpinEngineEnvironment engine_env;
    std::function<void(const std::string& sound)> play_sound;
    // Plugs the controls and the win-line cycle in before the set-up, which already calls them.
    std::function<void(class SlotTemplate&)> install_controls;
    // A battle's overlay, made at the end of the set-up when `battle` is on.
    std::function<std::unique_ptr<BattleOverlay>(class SlotTemplate&)> make_battle;
    // The set-up's last steps outside the slot: the stored requests trimmed back to the entry, the
    // pending battle invitation dropped, the music stopped.
    std::function<void()> entered;

    // The bonus entry: "bonus.init" stored and sent, then the bonus screen asked for.
    std::function<void()> enter_bonus;
    // An operation of the screen's dialog script by name; false when the screen has none.
    std::function<bool(const std::string& op, const script::Values& args)> call_ui_windows;
    // The application data entry FREE_SPINS_GAIN: read, written, cleared (a none value).
    std::function<platform::NodePtr()> free_spins_gain;
    std::function<void(const platform::NodePtr&)> set_free_spins_gain;
    std::function<void(bool enabled)> set_screen_saver_enabled;
    // The screen variable "share_symbol_vorn_path", else the slot's `vorn_path`.
    std::function<std::string()> share_picture_path;
    bool live = true;   // the debug methods exist only outside "Live"
    // "debug.freeSpin" with the count; the debug methods' only request.
    std::function<void(long long count)> send_debug_free_spins;
    // The "ui" timer, for the counter's 0.5 s count.
    TimerPtr ui_timer;

    // ---- the set-up's own steps (slot_machine/slot_setup.cpp) ----
    // The `vorn_path` of the slot's SLOTS_DESCS entry; empty without one.
    std::string vorn_path;
    // The first-spin tutorial step (2) was already done; else the first Play sends it.
    bool spin_tutorial_completed = true;
    std::function<void()> complete_spin_tutorial;
    // The main window's client size, and the camera fit between the bars (UpdateGameCameraSize
    // with no maximum zone and the minimum zone touching the frame).
    std::function<std::pair<int, int>()> window_size;
    std::function<void(platform::Camera& camera, int width, int height, const CameraZone& zone,
                       std::optional<int> reference_width, std::optional<int> reference_height)>
        fit_camera;
    // Runs an action at the next run of deferred actions (ExecuteOnNextUpdate).
    std::function<void(std::function<void()> action)> next_update;
    // Loads the boosters overlay: its two material libraries, held while the screen lives, and
    // its screen part with the `boosters_overlay` script. Empty where no overlay comes.
    std::function<std::vector<std::shared_ptr<void>>()> load_boosters_overlay;
    // The Lua value of a record of the slot's screen, for the getters that hand them to scripts.
    std::function<script::Value(Sprite&)> sprite_value;
    std::function<script::Value(TextLine&)> text_line_value;
    std::function<script::Value(AnimationScreen& screen, const platform::SceneNodePtr&)> node_value;
    // The battle notices: the player's level, the slot descriptors (SLOTS_DESCS), each battle's
    // slot and the levels of its three modes, texts by key, money with at most `symbols` symbols.
    struct LevelInfo {
        long long id = 0, coins = 0, diamonds = 0;
    };
    std::function<std::optional<LevelInfo>()> user_level;
    std::function<script::Value()> slots_descs;
    std::function<std::vector<std::pair<long long, std::vector<long long>>>()> battles;
    std::function<std::string(const std::string& key)> localize;
    std::function<std::string(long long money, int symbols)> format_money;
    // The set-up's last steps and the entry's follow-ups (slot_machine/slot_arrival.cpp), which
    // defer through `next_update` and hand sprites out through `node_value`.
    // Reads and clears BONUS_GAME_COMPLETED: true once after a bonus game was left.
    std::function<bool()> take_bonus_game_completed;
    std::function<void(long long money)> set_bonus_game_money;
    std::string bonus_screen;   // the name of the slot's bonus screen
    std::function<void()> pause_game;
    std::function<void()> show_pending_achievements;
    std::function<void()> remove_dont_show_bonus_tutorial;
    // The SLOT_FEATURE_* bits of the slot's entry in the server's slot list; none without an entry.
    std::function<std::optional<std::set<int>>()> slot_features;
};

// Where the controls and the win-line cycle plug in; each is optional. Without a cycle, the end
// of a spin shows every win line at once.
struct SlotControlsHooks {
    std::function<void(bool enabled)> SetUiState;
    std::function<void()> AnimateAllWinLines;
    std::function<void()> StopWinAnimation;
};

class SlotTemplate : public NativeScript, public std::enable_shared_from_this<SlotTemplate> {
    struct Key {};

public:
    // Checks the description and the stored answer before building anything; on a failure the
    // error is logged, `leave_slot` runs and the result is null.
    static std::shared_ptr<SlotTemplate> Create(SlotTemplateEnvironment env, const platform::Node& desc,
                                                bool phone_ui, SlotHooks hooks);
    SlotTemplate(Key, SlotTemplateEnvironment env, SlotDescriptionShape shape, SlotInitAnswer init,
                 SlotHooks hooks);
    ~SlotTemplate() override;

    void DeclareOperations(Operations& ops) override;

    // Play: the money checks, the reels started, "slot.spin" sent. False when refused. `hold`
    // lists held reels from 1.
    bool Play(const std::vector<int>& hold = {}, SpinParams params = {}, bool no_spin_start_sound = false);
    // Options from a script's table: only a field that is the boolean true counts.
    static SpinParams SpinParamsFromValue(const script::Value& table);
    void SetNextSpinParams(SpinParams params) { next_spin_params_ = params; }
    // OnBetUpdated: the answer's betId becomes the bet when the server's list has it.
    void OnBetUpdated(const platform::Node& event);
    // False (logged) when no spin awaits an answer: a stray answer must not overwrite the stops
    // that the reels show. A malformed answer is logged and the spin ends without wins.
    bool OnSlotSpinResponse(const platform::NodePtr& event);
    // The last reel landed.
    void OnSpinFinished();
    // Per frame: the reels, and the answer's time-out.
    void Update();
    // Refills the bet and lines; the first bet when the current one is gone from the list.
    void SetBet(long long bet_id, int active_lines);

    // The win lines of the last answer, and the display of each on the scene.
    const std::vector<WinLine>& GetWinLines() const { return wins_.win_lines; }
    void ShowWinLine(std::size_t index);
    void HideWinLine(std::size_t index);
    void HideWinLines();
    // The active line count (at least 1), with the bet texts refreshed.
    void ActivateLines(int count);
    SlotControlsHooks& controls() { return controls_; }
    // The player's controls and the win-line cycle; null without a real screen.
    SlotControls* slot_controls() const { return slot_controls_.get(); }
    WinLineCycle* win_line_cycle() const { return win_cycle_.get(); }
    // Null without a real screen.
    SlotScreen* scene() const { return scene_.get(); }
    const SpinEnginePtr& engine() const { return env_.engine; }
    // The battle on this screen; null outside a battle.
    BattleOverlay* battle() const { return battle_.get(); }
    // The controls on or off, as the battle's start and result switch them.
    void SwitchControls(bool enabled) { SetUiState(enabled); }

    long long balance() const { return balance_; }
    long long bet_id() const { return bet_id_; }
    int active_lines() const { return active_lines_; }
    bool spin_started() const { return spin_started_; }
    const SpinWins& wins() const { return wins_; }
    const std::vector<int>& stops() const { return stops_; }
    void ActivateDoubleBet() { double_bet_active_ = true; }

    const SlotDescriptionShape& shape() const { return shape_; }
    const SlotInitAnswer& init() const { return init_; }
    const SlotHooks& hooks() const { return hooks_; }
    bool awaiting_answer() const { return awaiting_answer_; }

    // ---- free spins and auto spins (slot_machine/spin_round.cpp) ----
    void OnFreeSpinsGain(const platform::NodePtr& event);
    void HideFreeSpinsResults();
    void ResumeFreeSpins();
    void AddFreeSpinsWithAnimation(long long add_value);
    void OnGiftsSent();
    void OnDoubleWindowClosed();
    void SetAutoSpinPaused(bool state, bool no_spin);
    void SetHasMoreAutoSpins(bool state) { has_more_autospins_ = state; }
    void ResetAutoSpins();
    void UpdateFreeSpinsLabel();
    void ShowFreeSpinsResults();
    bool free_spins_label_shown() const { return free_spins_label_shown_; }
    bool free_spins_started() const { return free_spins_started_; }
    bool autospin_paused() const { return autospin_paused_; }
    bool current_has_more_autospins() const { return current_has_more_autospins_; }
    std::optional<long long> total_free_spins_count() const { return total_free_spins_count_; }

    // ---- win table (slot_machine/win_table.cpp) ----
    void ShowWinTable(bool state);
    void OpenWinTable(bool state, std::function<void()> on_end, bool user_initiated);
    bool has_win_table() const { return win_table_node_ != nullptr; }
    const platform::SceneNodePtr& win_table_node() const { return win_table_node_; }
    double win_table_height() const { return win_table_height_; }
    void OnWinTableRowClick(int index);

    // ---- paytable pages (slot_machine/paytable.cpp) ----
    void PaymentTable();
    void PaymentTableForward() { TurnPaymentTablePage(1); }
    void PaymentTableBack() { TurnPaymentTablePage(-1); }
    void ShowPaymentTablePage(bool state);
    std::optional<int> active_paytable_page() const { return active_paytable_page_; }

    // ---- post-spin notices (slot_machine/spin_round.cpp) ----
    bool OnUserLevelUp();
    std::optional<bool> OnAchievementComplete(const script::Value& data);
    std::optional<bool> OnAchievementGroupComplete(const script::Value& data);
    std::optional<bool> OnTopNotification(const script::Value& info);
    void ShowLevelUpWindow();
    void ShowFiveInRowWindow(int symbol);
    void ShowQueuedTopNotifications();
    void ShowQueuedAchievements();
    // A battle result is known: achievement and top-player notices are refused.
    void SetBattleResultKnown() { battle_result_known_ = true; }

    // ---- bonus anticipation (slot_machine/spin_round.cpp) ----
    void OnReelStopInitiated(int reel);
    void OnReelSpinStopped(int reel);
    void RemoveBonusIconsHighlight();
    // The reel item of the first visible cell of reel 1..5 showing the bonus symbol, top first.
    std::optional<int> FindBonusSymbolRow(int reel) const;
    std::size_t highlighted_count() const { return highlighted_.size(); }
    const std::vector<std::shared_ptr<platform::Sprite>>& highlight_sprites() const { return highlight_sprites_; }
    // The bonus entry of the win-line cycle.
    void EnterBonus();

    // ---- the set-up's own steps and the screen's calls (slot_machine/slot_setup.cpp) ----
    // Refits the slots camera to the window between the bars.
    void OnSizeChanged(int window_width, int window_height);
    bool spin_tutorial_completed() const { return spin_tutorial_completed_; }
    // How many DebugShowPrizes samples there are, and the one shown last (0 before the first).
    static constexpr int kDebugPrizeSamples = 20;
    int debug_window() const { return debug_window_; }
    // ---- set-up tail, mega lines, dimmed cells (slot_machine/slot_arrival.cpp) ----
    // The bonus-ended window with the bonus name, the bonus symbol's look and the share path.
    void ShowBonusEndedWindow();
    // The line markers and the description's hide lists off, its show lists on; undone at the
    // end of a mega-lines spin.
    void ShowMegaLines();
    bool mega_spins_activated() const { return mega_spins_activated_; }
    // Grey (0.5) or white again on the symbol sprites the cells (0..14) show now.
    void DimSymbols(const std::vector<int>& cells, bool undim);
    const std::vector<int>& dimmed_symbols() const { return dimmed_symbols_; }
    // The sprite of the first cell 0..14 whose symbol is marked as a bonus spin; null when none.
    std::shared_ptr<platform::Sprite> GetBonusSpinSymbolSprite() const;

private:
    SlotTemplateEnvironment env_;
    SlotDescriptionShape shape_;
    SlotInitAnswer init_;
    SlotHooks hooks_;
    std::optional<SlotBet> CurrentBet() const;
    // The not-enough-money dialog's play: the largest spin the balance covers, else no money.
    void PlayWhatIsAffordable();
    void ReportWideReels();   // the hook per reel showing a wide symbol, then its sprites hidden
    void EndSpinWithoutAnswer(const char* why);
    // The scene half of the set-up; throws on a description the screen cannot hold.
    void BuildScene(const platform::Node& desc, bool phone_ui);
    // The controls and the win-line cycle over the built scene; hooks already installed stay.
    void InstallControls(const platform::Node& desc, bool phone_ui);
    void SetUiState(bool enabled);
    void RefreshBetTexts();
    void SetShownBalance(long long value, bool counted);
    // The one decision after every spin's passes; shared by the cycle and OnDoubleWindowClosed.
    CycleState RoundState() const;
    bool FreeSpinsAllowed() const { return hooks_.Ask("IsFreeSpinsAllowed", true); }
    // A pending bonus or free-spins choice.
    bool BonusOrChoicePending() const { return wins_.bonus_occured || wins_.choose_free_spins.has_value(); }
    void ShowFreeSpinsLabel(bool state);
    void ShowFreeSpinsPanel(bool win, bool state);
    void ScheduleAutomaticSpin();
    bool DoubleOfferAllowed() const;
    // A compact battle notice: the icon (a sprite name or an icon record), the title key and the
    // line keys, localized, each with the replacements applied.
    using Replacements = std::vector<std::pair<std::string, std::string>>;
    void ShowBattleNotice(const script::Value& icon, const std::string& title_key,
                          const std::vector<std::string>& line_keys, const Replacements& replacements = {});
    void ReadRoundLook(const platform::Node& desc, bool phone_ui);
    void DeclareRoundOperations(Operations& ops);
    void DeclareDebugOperations(Operations& ops);
    void DeclareSetupOperations(Operations& ops);
    // The set-up steps around the screen: the boosters overlay and the camera fit before the
    // entry answer, the tutorial arrow after it.
    void LoadCompanions();
    void FinishSetUp();
    void ShowDebugPrize(int sample);
    // In a battle the level-up is the level notice, then the games and battles it opens.
    void ShowBattleLevelNotices();
    void Later(double seconds, std::function<void()> action);
    void TurnPaymentTablePage(int step);
    // After the scene and the entry answer: the entry's follow-ups and the set-up's last steps.
    void FinishArrival();
    void ReadMegaLines(const platform::Node& desc);
    void EndMegaLines();
    void OpenPaytableAtLastPage();
    std::shared_ptr<platform::Sprite> CellSprite(int cell) const;
    // A symbol's sprite as scripts hold it: a node record of the slot's screen; none without it.
    script::Value SymbolValue(const std::shared_ptr<platform::Sprite>& sprite) const;
    // The pack's choice, with each scatter cell's index and symbol sprite.
    void ShowChooseFreeSpins(const std::vector<int>& cells);
    struct MegaLines {
        std::vector<std::string> show_sprites, show_lines, hide_sprites, hide_lines;
    } mega_lines_;
    bool mega_spins_activated_ = false;
    std::vector<int> dimmed_symbols_;
    struct WinTableTextLook {
        platform::Color color{1, 1, 1, 1};
        double size = 1;
        std::optional<platform::Color> stroke;
    };
    void ReadWinTable(const platform::Node& desc, bool phone_ui);
    std::shared_ptr<platform::TextLine> CreateWinTableTextLine(const platform::SceneNodePtr& parent, double x, double y,
                                                               const std::string& text, const WinTableTextLook& look);
    void SetWinTableButtons(bool close_shown, bool open_shown);
    void SetWinTableRowLook(int index, bool selected);

    std::vector<int> StopPositions() const;   // 1-based, as the engine and the scene take them

    SlotControlsHooks controls_;
    std::unique_ptr<SlotControls> slot_controls_;
    std::unique_ptr<WinLineCycle> win_cycle_;
    std::vector<std::optional<std::string>> StopSounds() const;   // per reel, none for the default
    std::string win_sound_, wild_stop_sound_, double_wild_stop_sound_, spin_start_sound_;
    std::unique_ptr<SlotScreen> scene_;
    bool game_started_ = false;

    bool awaiting_answer_ = false;
    bool malformed_answer_ = false;
    std::string answer_error_;   // the last answer's fault, raised by the operation after the landing
    double answer_deadline_ = 0;
    platform::NodePtr last_spin_;
    long long balance_ = 0;
    long long stake_taken_ = 0;
    long long bet_id_ = 0;
    int active_lines_ = 0;
    bool double_bet_active_ = false;
    bool spin_started_ = false;
    bool ignore_bonus_win_ = true;   // the entry answer's bonus win is not shown
    std::vector<int> stops_;
    SpinWins wins_;
    std::unique_ptr<BattleOverlay> battle_;

    std::optional<SpinParams> next_spin_params_;
    std::vector<std::optional<bool>> free_spins_directions_;   // FreeSpinsSpinningDirections, five or none
    std::vector<std::string> spinning_sounds_, free_spins_spinning_sounds_;
    std::size_t current_spinning_sound_ = 0, current_free_spins_spinning_sound_ = 0;
    double spin_start_time_ = 0;
    std::optional<long long> spin_bet_money_;   // the bet per line this spin staked, undoubled
    // Free spins and auto spins.
    bool free_spins_started_ = false;
    bool free_spins_label_shown_ = false;
    std::optional<long long> total_free_spins_count_, total_free_spins_payout_;
    bool double_occured_ = false;
    bool autospin_paused_ = false;
    bool has_more_autospins_ = false;
    bool current_has_more_autospins_ = false;
    struct RoundLook {
        std::string count_line, win_count_line, win_payout_line, end_sound;
        std::optional<int> payout_digits;
        std::vector<std::string> results_sprites, win_sprites, loose_sprites, win_lines, loose_lines;
        std::string bonus_yes, bonus_no;
        double bonus_yes_duration = 0, bonus_no_duration = 0;
        std::string open_button, close_button;   // the win table's, on the tablet
    } look_;
    // Notices.
    struct QueuedAchievement {
        script::Value data;
        bool group = false;
    };
    std::vector<QueuedAchievement> achievement_complete_queue_;
    std::vector<script::Value> top_notifications_queue_;
    bool show_level_up_window_ = false;
    bool battle_result_known_ = false;
    // Anticipation.
    int bonus_icons_count_ = 0, stopped_bonus_icons_count_ = 0;
    bool needs_play_bonus_yes_no_sound_ = false;
    std::vector<int> highlighted_;   // reels whose bonus symbol carries a highlight
    std::vector<std::shared_ptr<platform::Sprite>> highlight_sprites_;
    struct WinTableDesc {
        std::string close_button, open_button, header, line, selected_line, footer, after;
        double open_duration = 0.25;
        std::string open_click_sound, line_click_sound;
        double line_offset_y = 0, footer_offset_y = 0, offset_y = 0;
        platform::Vec2 header_offset{0, 0};
        double lines_x = 0, win_x = 0, lines_title_y = 0, win_title_y = 0, lines_value_y = 0, win_value_y = 0;
        WinTableTextLook lines_title, win_title, lines_value, win_value;
    };
    struct WinTableRow {
        platform::SceneNodePtr node;
        std::shared_ptr<platform::Sprite> line, selected;
        std::vector<std::function<void()>> detach_clicks;
    };
    void ClearWinTableRows();   // rows and their click zones off the screen
    std::optional<WinTableDesc> win_table_desc_;   // the tablet's WinTable element
    std::shared_ptr<platform::Scissor> win_table_scissor_;
    platform::SceneNodePtr win_table_node_;
    platform::Vec3 win_table_position_;
    double win_table_height_ = 0;
    bool win_table_opened_ = false;
    std::map<int, WinTableRow> win_table_rows_;   // by win line from 1
    std::optional<int> active_paytable_page_;
    bool boosters_panel_shown_before_paytable_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Set-up and screen.
    bool spin_tutorial_completed_ = true;
    std::optional<std::pair<int, int>> prev_window_size_;
    std::vector<std::shared_ptr<void>> boosters_overlay_bindings_;
    int debug_window_ = 0;
};

// The bonus highlight's alpha this long after the spin's start: 0 at every half second, 1 halfway.
double HighlightAlpha(double since_spin_start);

// The 99 paylines of the debug methods, each as five cells in reel order.
std::vector<std::array<int, 5>> DebugLinesSymbols();

// Binds CreateLevelTemplateSlots. `make_env` gives the environment of the slot screen being built.
// The template lives as long as `keep` holds it: the caller drops it with its screen.
void BindSlotTemplate(script::Engine& engine, std::function<SlotTemplateEnvironment()> make_env,
                      std::function<void(std::shared_ptr<ScreenScript>)> keep);

}  // namespace vellory
