// slot_machine/slot_template.h: the `level` script of a slot screen, created by the global
// CreateLevelTemplateSlots (xml_desc, event_handler). Its operations reach Lua as a table of
// self-less closures; a pack may add or replace entries, and every call by name goes through that
// table, while the template's inner steps call C++ directly.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/screen/screen_scripts.h"
#include "platform/node.h"
#include "slot_machine/battle_overlay.h"
#include "slot_machine/slot_description.h"
#include "slot_machine/slot_hooks.h"
#include "slot_machine/slot_init.h"
#include "slot_machine/slot_screen.h"
#include "slot_machine/spin_answer.h"
#include "slot_machine/spin_engine.h"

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

private:
    SlotTemplateEnvironment env_;
    SlotDescriptionShape shape_;
    SlotInitAnswer init_;
    SlotHooks hooks_;
    std::optional<SlotBet> CurrentBet() const;
    // The not-enough-money dialog's play: the largest spin the balance covers, else no money.
    void PlayWhatIsAffordable();
    void EndSpinWithoutAnswer(const char* why);
    // The scene half of the set-up; throws on a description the screen cannot hold.
    void BuildScene(const platform::Node& desc, bool phone_ui);
    // The controls and the win-line cycle over the built scene; hooks already installed stay.
    void InstallControls(const platform::Node& desc, bool phone_ui);
    // What the end of a spin shows: texts, win count, balance, win lines.
    void ShowSpinResults(bool game_started);
    void SetUiState(bool enabled);
    void RefreshBetTexts();
    void SetShownBalance(long long value, bool counted);

    std::vector<int> StopPositions() const;   // 1-based, as the engine and the scene take them

    SlotControlsHooks controls_;
    std::unique_ptr<SlotControls> slot_controls_;
    std::unique_ptr<WinLineCycle> win_cycle_;
    std::vector<std::optional<std::string>> StopSounds() const;   // per reel, none for the default
    std::string win_sound_, wild_stop_sound_, double_wild_stop_sound_, spin_start_sound_;
    std::unique_ptr<SlotScreen> scene_;
    bool game_started_ = false;

    bool awaiting_answer_ = false;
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
};

// Binds CreateLevelTemplateSlots. `make_env` gives the environment of the slot screen being built.
// The template lives as long as `keep` holds it: the caller drops it with its screen.
void BindSlotTemplate(script::Engine& engine, std::function<SlotTemplateEnvironment()> make_env,
                      std::function<void(std::shared_ptr<ScreenScript>)> keep);

}  // namespace vellory
