/*
 * Runs one slot screen from entry to the end of each spin. Create checks the input, builds the
 * scene and replays the last spin. Play checks the money, takes the stake, starts the reels and
 * sends the request; OnSlotSpinResponse stores stops and wins and tells the engine where to stop,
 * and the engine's callback leads to OnSpinFinished, which settles the round. spin_started_ covers
 * that whole path, awaiting_answer_ just the wait for the server, which Update ends at a deadline.
 * The controls and the win display reach back through callbacks set in InstallControls, and
 * scripts through the declared operations.
 */
#include "slot_machine/slot_template.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "online/event_reader.h"
#include "platform/error.h"
#include "platform/log.h"
#include "core/screen/sprites.h"
#include "slot_machine/battle_hooks.h"
#include "slot_machine/controls_bindings.h"
#include "slot_machine/flip_books.h"
#include "slot_machine/slot_controls.h"
#include "slot_machine/spin_money.h"
#include "slot_machine/win_line_cycle.h"

namespace vellory {
namespace {

// Keeps the order of the bets, so an index found among the ids can be used directly on the bet
// list it came from.
std::vector<long long> BetIds(const std::vector<SlotBet>& bets) {
    std::vector<long long> ids;
    for (const SlotBet& bet : bets) ids.push_back(bet.id);
    return ids;
}

}  // namespace

// Works in two stages, each with its own catch. The first reads the description and the stored
// answer before any template exists; the second builds the screen and has to undo it on failure.
// Both report through leave_slot and return null, so the caller must expect a null slot.
std::shared_ptr<SlotTemplate> SlotTemplate::Create(SlotTemplateEnvironment env, const platform::Node& desc,
                                                   bool phone_ui, SlotHooks hooks) {
    // Everything outside input is checked first, so a failure leaves nothing half-built; any
    // exception, not only ours, tears down what the build made and sends the player back.
    std::optional<SlotDescriptionShape> shape;
    std::optional<SlotInitAnswer> init;
    std::optional<SpinWins> entry_wins;
    try {
        shape = CheckSlotDescription(desc, phone_ui);
        platform::NodePtr answer = env.stored_slot_init ? env.stored_slot_init() : nullptr;
        if (!answer) Fail("invalid slot init format, no stored answer");
        // Needs the shape read above, since the answer is read against the description's item
        // count.
        init = ReadSlotInit(*answer, shape->items_count);
        // The check is made just when a bet source is set. A source that returns an empty list
        // fails the set-up, because no id can be found in it.
        if (env.bets) {
            const std::vector<long long> ids = BetIds(env.bets());
            if (std::find(ids.begin(), ids.end(), init->bet_id) == ids.end())
                Fail("Bet %lld not found in the bet list", init->bet_id);
        }
        // The last argument is the one for which a spin's answer passes ignore_bonus_win_; the
        // entry answer is read with it on.
        entry_wins = ReadSpinWins(*answer, shape->lines_count, shape->items_count, true);
    } catch (const std::exception& e) {
        Log("Slot set-up failed: ", e.what());
        // env is still whole here, because it is moved into the template after this block.
        if (env.leave_slot) env.leave_slot(e.what());
        return nullptr;
    }
    // The object must be owned by a shared_ptr before BuildScene runs, as that calls
    // shared_from_this. From here on env is moved from, so the code below goes through slot->env_.
    auto slot = std::make_shared<SlotTemplate>(Key{}, std::move(env), *shape, std::move(*init), std::move(hooks));
    slot->wins_ = std::move(*entry_wins);   // the last spin, shown on entry
    try {
        // Comes before BuildScene so that hooks placed in controls_ are found there:
        // InstallControls fills just the ones still empty.
        if (slot->env_.install_controls) slot->env_.install_controls(*slot);
        // Without screen services no scene is built and scene_ stays null, which is why the other
        // methods test it before use.
        if (slot->env_.screen) slot->BuildScene(desc, phone_ui);
        if (slot->double_occured_) slot->hooks_.Call("OnSlotInitDoubleActive");   // after the entry's last spin
        if (slot->env_.entered) slot->env_.entered();
        slot->FinishSetUp();
        slot->FinishArrival();
    } catch (const std::exception& e) {
        Log("Slot set-up failed: ", e.what());
        // The scene may be missing if BuildScene failed early, hence the tests. The screen and the
        // reels are let go before leave_slot is told.
        if (slot->scene_) slot->scene_->Teardown();
        if (slot->env_.engine) slot->env_.engine->UnbindReels();
        if (slot->env_.leave_slot) slot->env_.leave_slot(e.what());
        return nullptr;
    }
    return slot;
}

// The order matters: the engine is made before LoadLevel, which takes it; the scene and the
// overlay before InstallControls, which looks into them; and the controls before the entry answer,
// whose OnSpinFinished runs the win display.
void SlotTemplate::BuildScene(const platform::Node& desc, bool phone_ui) {
    SlotScreenServices& services = *env_.screen;
    if (!services.has_script || !services.has_script("top_ui", "MoneyForceUpdate"))
        Fail("Script 'top_ui' not found on the slot screen");
    // The engine calls back through a weak handle: a timer action may outlive the screen.
    std::weak_ptr<SlotTemplate> weak = shared_from_this();
    // A missing attribute leaves an empty name. Play and OnSpinFinished treat an empty start or
    // win sound as none, while StopSounds has its own rule for the two wild sounds.
    win_sound_ = desc.AttributeOr("WinSound", "");
    wild_stop_sound_ = desc.AttributeOr("WildStopSound", "");
    double_wild_stop_sound_ = desc.AttributeOr("DoubleWildStopSound", "");
    spin_start_sound_ = desc.AttributeOr("SpinStartSound", "");
    ReadRoundLook(desc, phone_ui);
    ReadMegaLines(desc);
    auto events = std::make_shared<SpinEngineEvents>();
    events->OnReelSpinStopped = [weak](int reel) {
        if (auto self = weak.lock()) self->OnReelSpinStopped(reel);
    };
    events->OnReelStopInitiated = [weak](int reel) {
        if (auto self = weak.lock()) self->OnReelStopInitiated(reel);
    };
    env_.engine = SpinEngine::Create(env_.engine_env, [weak] {
        if (auto self = weak.lock()) self->OnSpinFinished();
    }, events);
    scene_ = std::make_unique<SlotScreen>(services);
    scene_->SetLater([this](double seconds, std::function<void()> action) { Later(seconds, std::move(action)); });
    scene_->LoadLevel(desc, phone_ui, *env_.engine);
    ReadWinTable(desc, phone_ui);
    LoadCompanions();
    InstallControls(desc, phone_ui);

    // Keeps the controls closed while the screen is filled; the OnSpinFinished call further down
    // decides whether they open.
    SetUiState(false);
    RefreshBetTexts();
    scene_->CallTopUi("SetMoneyAutoUpdate", {script::Value(false)});
    SetShownBalance(balance_, false);

    // The entry answer: strips, stops and paytable, then the last spin as if it had just ended.
    scene_->ApplySlotInit(init_, *env_.engine);
    scene_->BuildWinLines(wins_, StopPositions(), *env_.engine);
    // A series that ended before the screen was rebuilt (a bonus game, a reconnect) shows its totals.
    if (platform::NodePtr gain = env_.free_spins_gain ? env_.free_spins_gain() : nullptr) {
        SetUiState(false);
        OnFreeSpinsGain(gain);
    }
    if (wins_.free_spins > 0 && FreeSpinsAllowed()) free_spins_started_ = true;
    // game_started_ is still false at this point, so OnSpinFinished gets past its guard although
    // no spin is running. The same flag keeps the win sound and the double offer off for this
    // replay.
    OnSpinFinished();
    // Made after the replay above, so battle_ is null during it and the last spin does not reach
    // ApplyUserScore.
    if (env_.battle && env_.make_battle) battle_ = env_.make_battle(*this);
}

// Gives SlotControls and WinLineCycle what they need as callbacks, so neither has to know the
// template. The scene must be loaded first: the line sprites' names are copied and its scripts are
// looked up here. The callbacks capture this and the scene as plain pointers, as the template owns
// both objects; the one that a timer runs later holds a weak handle.
void SlotTemplate::InstallControls(const platform::Node& desc, bool phone_ui) {
    SlotScreen* scene = scene_.get();
    std::weak_ptr<SlotTemplate> weak = shared_from_this();
    auto hide_lines = [scene] { scene->HideLines(); };

    SlotControlsEnvironment c;
    c.phone_ui = phone_ui;
    c.battle = env_.battle;
    c.lines_count = shape_.lines_count;
    for (const Payline& line : scene->lines()) {
        // A line without one of its four markers gets an empty name there, so the entries keep the
        // order of the scene's lines.
        auto name = [](const Sprite* sprite) { return sprite ? sprite->name : std::string(); };
        c.lines.push_back({name(line.left_enabled), name(line.right_enabled), name(line.left_disabled),
                           name(line.right_disabled)});
    }
    c.names = ReadSlotControlNames(desc, phone_ui, scene->total_bet_max_symbols());
    c.hooks = hooks_;
    c.timer = env_.engine_env.timer;
    // Asks the environment at each call, so a bet list that changes during play is seen without
    // rebuilding the controls.
    c.bets = [this] { return env_.bets ? env_.bets() : std::vector<SlotBet>{}; };
    c.max_bet_id = [this] { return env_.max_bet_id ? env_.max_bet_id() : 0; };
    c.bet_id = [this] { return bet_id_; };
    c.active_lines = [this] { return active_lines_; };
    c.set_bet = [this](long long bet_id, int lines) { SetBet(bet_id, lines); };
    c.double_bet_active = [this] { return double_bet_active_; };
    c.spin_started = [this] { return spin_started_; };
    c.play = [this](const SpinParams& params, bool no_spin_start_sound) {
        return Play({}, params, no_spin_start_sound);
    };
    // Goes through controls_ when called, not straight to the win cycle: that object does not
    // exist yet on this line, and a hook put in beforehand must be the one that runs.
    c.stop_win_animation = [this] {
        if (controls_.StopWinAnimation) controls_.StopWinAnimation();
    };
    c.show_paylines = [scene](int count) { scene->ShowPaylines(count); };
    c.hide_lines = hide_lines;
    c.set_sprite_active = [scene](const std::string& sprite, bool active) { scene->SetSpriteActive(sprite, active); };
    c.is_sprite_active = [scene](const std::string& sprite) { return scene->IsSpriteActive(sprite); };
    c.set_text_line_active = [scene](const std::string& line, bool active) { scene->SetTextLineActive(line, active); };
    c.set_text = [scene](const std::string& line, const std::string& text) { scene->SetText(line, text); };
    c.play_sound = env_.play_sound;
    c.turbo_spins_left = env_.turbo_spins_left;
    // Looked up once, which is why BuildScene calls LoadCompanions first. An overlay loaded later
    // would leave this callback empty.
    if (scene->HasScript("boosters_overlay", "SetState"))
        c.boosters_set_state = [scene](bool state) {
            scene->CallScript("boosters_overlay", "SetState", {script::Value(state)});
        };
    c.attach_touches = [scene](const std::string& sprite, LongPressTouches touches) {
        using platform::InputNotification;
        scene->AttachTouch(sprite, InputNotification::Press, touches.on_press);
        scene->AttachTouch(sprite, InputNotification::Click, touches.on_click);
        scene->AttachTouch(sprite, InputNotification::TouchLeave, touches.on_leave);
        scene->AttachTouch(sprite, InputNotification::ScreenTouchUp, touches.on_touch_up);
    };
    slot_controls_ = std::make_unique<SlotControls>(std::move(c));
    slot_controls_->SetUpLongPresses();

    WinLineCycleEnvironment w;
    w.timer = env_.engine_env.timer;
    w.battle = env_.battle;
    // strtod gives 0 for text that does not start with a number, so a bad attribute means no
    // delay, as a missing one does.
    w.free_spins_auto_play_delay = std::strtod(desc.AttributeOr("FreeSpinsAutoPlayDelay", "0").c_str(), nullptr);
    w.hooks = hooks_;
    // Returns a reference to the live wins_, so the win display sees a new spin's wins as soon as
    // they are assigned. It must not hold on to parts of them across a spin.
    w.wins = [this]() -> const SpinWins& { return wins_; };
    w.win_animations_node_bound = [scene] { return scene->win_animations_node()->IsAttached(); };
    w.bind_payline_bars = [scene](int line) { scene->ShowPayline(line); };
    w.set_payline_alpha = [scene](int line, double alpha) { scene->SetPaylineAlpha(line, alpha); };
    w.set_line_markers = [scene](int line, bool disabled_look) { scene->SetLineMarkers(line, disabled_look); };
    w.bind_win_line_sprites = [scene](int win_line) { scene->ShowWinLine(static_cast<std::size_t>(win_line - 1), true); };
    w.set_win_line_alpha = [scene](int win_line, double alpha) { scene->SetWinLineAlpha(win_line, alpha); };
    // Takes the stops at call time, so the symbol belongs to the latest spin. A cell without a
    // symbol gives an empty WinSymbol.
    w.symbol = [this, scene](int, int cell) {
        const SymbolDesc* symbol = scene->CellSymbol(cell, StopPositions());
        return symbol ? WinSymbol{symbol->sound, symbol->wild} : WinSymbol{};
    };
    // The flip-books of the running single-win pass: every stop of the win display ends them.
    auto flip_books = std::make_shared<WinFlipBooks>();
    // This callback and the stop callback below share one WinFlipBooks through a shared_ptr, so
    // the stop reaches what was started here and the object lives as long as either callback. No
    // engine means no flip-book and no duration.
    w.start_flipbook = [this, scene, flip_books](int, int cell) -> std::optional<double> {
        if (!env_.engine) return std::nullopt;
        return StartCellFlipBook(*flip_books, *scene, *env_.engine, StopPositions(), cell);
    };
    w.stop_flipbooks = [flip_books] { flip_books->Stop(); };
    w.update_lines_buttons_state = [this] { slot_controls_->UpdateLinesButtonsState(); };
    w.hide_lines = hide_lines;
    w.bind_reels = [this](bool bound) {
        if (!env_.engine) return;
        if (bound)
            env_.engine->BindReels();
        else
            env_.engine->UnbindReels();
    };
    w.hide_all_markers = [scene] {
        for (const Payline& line : scene->lines())
            for (Sprite* marker : {line.left_enabled, line.right_enabled, line.left_disabled, line.right_disabled})
                if (marker) scene->SetSpriteActive(marker->name, false);
    };
    // A node that is already attached is left in its place, so binding twice does no more than
    // binding once. Without a screen node there is nothing to attach to and the call does nothing.
    w.bind_win_animations_node = [this, scene](bool bound) {
        const platform::SceneNodePtr& node = scene->win_animations_node();
        if (!bound)
            node->Detach();
        else if (!node->IsAttached() && env_.engine_env.screen_node)
            node->AttachTo(env_.engine_env.screen_node);
    };
    w.play_stored_sound = env_.engine_env.play_stored_sound;
    w.stop_stored_sound = env_.engine_env.stop_stored_sound;
    // Handed over on a timer: the template may be gone by then.
    w.play_next_spin = [weak] {
        if (auto self = weak.lock()) self->Play({}, SpinParams{}, true);
    };
    w.set_ui_state = [this](bool state) { SetUiState(state); };
    w.state = [this] { return RoundState(); };
    w.has_row = [this](int win_line) { return win_table_rows_.count(win_line) > 0; };
    w.set_row_look = [this](int win_line, bool selected) { SetWinTableRowLook(win_line, selected); };
    w.remove_win_table = [this] { ShowWinTable(false); };
    w.has_win_table = [this] { return win_table_node_ != nullptr; };
    w.win_table_open = [this] { return win_table_opened_; };
    w.bind_win_table = [this](bool bound) {
        if (!win_table_node_) return;
        if (!bound)
            win_table_node_->Detach();
        else if (env_.engine_env.screen_node)
            win_table_node_->AttachTo(env_.engine_env.screen_node);
    };
    // Both buttons go through here, and close_button picks which of the two names is used. Without
    // a win table description there are no names, so nothing happens.
    w.show_win_table_button = [this](bool close_button, bool shown) {
        if (!win_table_desc_) return;
        const std::string& name = close_button ? win_table_desc_->close_button : win_table_desc_->open_button;
        scene_->SetSpriteActive(name, shown);
        if (scene_->HasScript("buttons", "SetButtonActive"))
            scene_->CallScript("buttons", "SetButtonActive", {script::Value(name), script::Value(shown), script::Value(true)});
    };
    w.set_free_spins_started = [this] { free_spins_started_ = true; };
    w.show_free_spins_results = [this] { ShowFreeSpinsResults(); };
    w.enter_bonus = [this] { EnterBonus(); };
    w.update_free_spins_label = [this] { UpdateFreeSpinsLabel(); };
    w.dim_symbols = [this](const std::vector<int>& cells) { DimSymbols(cells, false); };
    w.show_choose_free_spins = [this](const std::vector<int>& cells) { ShowChooseFreeSpins(cells); };
    win_cycle_ = std::make_unique<WinLineCycle>(std::move(w));

    // Hooks put in before the set-up (a test's or a pack's own) stay.
    if (!controls_.SetUiState) controls_.SetUiState = [this](bool state) { slot_controls_->SetUiState(state); };
    // Play and OnSpinFinished call these through controls_, so a hook that was already there
    // replaces the built-in display for the whole round.
    if (!controls_.AnimateAllWinLines) controls_.AnimateAllWinLines = [this] { win_cycle_->AnimateAllWinLines(); };
    if (!controls_.StopWinAnimation) controls_.StopWinAnimation = [this] { win_cycle_->StopWinAnimation(); };
}

// Defaulted here, where the headers of the owned types are included: a unique_ptr can't delete a
// type that is still incomplete.
SlotTemplate::~SlotTemplate() = default;

// Sets plain state and touches no screen. scene_ is null, so the RefreshBetTexts inside SetBet
// returns at once, and shared_from_this can't be used yet.
SlotTemplate::SlotTemplate(Key, SlotTemplateEnvironment env, SlotDescriptionShape shape, SlotInitAnswer init,
                           SlotHooks hooks)
    : env_(std::move(env)), shape_(shape), init_(std::move(init)), hooks_(std::move(hooks)) {
    // A missing money source counts as 0, and a negative amount from the server starts as 0 too.
    balance_ = std::max(0LL, env_.server_money ? env_.server_money() : 0);

    // Reads the member init_, because the parameter init has been moved from by now.
    SetBet(init_.bet_id, init_.lines);
    stops_ = init_.reels;
    double_occured_ = init_.double_occured;
}

// An id that CurrentBetIndex can't place in the list is kept as given. The lines are raised to at
// least 1, so 0 becomes 1; there is no upper limit here, which lets 99 through for mega lines.
void SlotTemplate::SetBet(long long bet_id, int active_lines) {
    const std::vector<SlotBet> bets = env_.bets ? env_.bets() : std::vector<SlotBet>{};
    const std::optional<std::size_t> index = CurrentBetIndex(BetIds(bets), bet_id);
    bet_id_ = index ? bets[*index].id : bet_id;
    active_lines_ = std::max(1, active_lines);
    RefreshBetTexts();
}

// Returns a copy, so it stays valid after the local list is gone. It is empty when the current id
// has no place in the list, and callers then count the bet as 0.
std::optional<SlotBet> SlotTemplate::CurrentBet() const {
    const std::vector<SlotBet> bets = env_.bets ? env_.bets() : std::vector<SlotBet>{};
    const std::optional<std::size_t> index = CurrentBetIndex(BetIds(bets), bet_id_);
    if (!index) return std::nullopt;
    return bets[*index];
}

// Returns true when the request has been sent. Refusals come first: a running spin, the money
// check, and every reel held. None of them takes a stake or sets spin_started_. Once that flag is
// set, the spin must end through OnSpinFinished, EndSpinWithoutAnswer or the unsent branch at the
// bottom, or no further spin could start.
bool SlotTemplate::Play(const std::vector<int>& hold, SpinParams given, bool no_spin_start_sound) {
    if (spin_started_) return false;
    if (autospin_paused_) ResetAutoSpins();
    // Copied after a possible reset and kept for this spin: OnSpinFinished uses the copy to decide
    // whether the controls stay closed.
    current_has_more_autospins_ = has_more_autospins_;
    SpinParams params = given;
    // The flags are joined with |=, so a stored option can switch one on but can't switch off one
    // the caller gave. Stored mega_lines with a given no_spin_sound turns both on. The store is
    // emptied afterwards, so it serves a single spin, even one the money check refuses.
    if (next_spin_params_) {
        // A stored option overrides the given one.
        params.bonus_spin |= next_spin_params_->bonus_spin;
        params.dont_update_balance |= next_spin_params_->dont_update_balance;
        params.mega_lines |= next_spin_params_->mega_lines;
        params.no_spin_sound |= next_spin_params_->no_spin_sound;
        params.turbo_force_activated |= next_spin_params_->turbo_force_activated;
        next_spin_params_.reset();
    }
    if (params.turbo_force_activated && slot_controls_) slot_controls_->ForceActivateTurbo();
    if (!spin_tutorial_completed_) {
        spin_tutorial_completed_ = true;
        if (env_.complete_spin_tutorial) env_.complete_spin_tutorial();
    }
    // Read once before the spin starts, so the click, the turbo choice and the boosters overlay
    // all work from the same number.
    const long long turbo_spins = env_.turbo_spins_left ? env_.turbo_spins_left() : 0;
    if (!spin_start_sound_.empty() && !no_spin_start_sound && env_.play_sound)
        env_.play_sound(turbo_spins > 0 ? "battle_turbo_spin_click" : spin_start_sound_);
    // From now on OnSpinFinished ignores a call that comes without a running spin.
    game_started_ = true;
    if (scene_) scene_->ResetLastWinValue();
    bonus_icons_count_ = 0;
    stopped_bonus_icons_count_ = 0;
    needs_play_bonus_yes_no_sound_ = false;
    if (!dimmed_symbols_.empty()) DimSymbols(dimmed_symbols_, true);
    RemoveBonusIconsHighlight();
    ignore_bonus_win_ = false;

    const std::vector<SlotBet> bets = env_.bets ? env_.bets() : std::vector<SlotBet>{};
    const std::optional<SlotBet> bet = CurrentBet();
    // wins_ still holds the previous answer here, and its free spin count tells whether this spin
    // belongs to a series.
    const bool free_spins_left = wins_.free_spins > 0;
    SpinMoneyInput money;
    money.balance = balance_;
    money.server_money = env_.server_money ? env_.server_money() : 0;
    money.first_bet = bets.empty() ? 0 : bets.front().money;
    money.bet = bet ? bet->money : 0;
    money.active_lines = active_lines_;
    money.double_bet = double_bet_active_;
    money.bonus_spin = params.bonus_spin;
    money.free_spins_left = free_spins_left;
    money.battle = env_.battle;
    switch (CheckSpinMoney(money)) {
    case SpinMoneyVerdict::NoMoney:
        if (env_.show_no_money) env_.show_no_money();
        return false;
    case SpinMoneyVerdict::NotEnoughMoney:
        if (env_.show_not_enough_money)
            // The dialog may outlive the slot screen: its play handler holds the template weakly.
            env_.show_not_enough_money([weak = weak_from_this()] {
                auto self = weak.lock();
                if (self) self->PlayWhatIsAffordable();
            });
        return false;
    case SpinMoneyVerdict::Play:
        break;
    }
    // What was checked is what is staked and sent, whatever a hook changes from here on.
    const bool mega = params.mega_lines || active_lines_ == 99;
    money.active_lines = params.mega_lines ? 99 : active_lines_;

    SpinningDirections directions(SLOT_REELS_COUNT, true);
    const bool free_spin = free_spins_left && FreeSpinsAllowed();
    // The series' own directions are used just when there is one for each reel; a shorter or
    // longer list leaves the default.
    if (free_spin && free_spins_directions_.size() == SLOT_REELS_COUNT)
        for (std::size_t r = 0; r < SLOT_REELS_COUNT; ++r) directions[r] = free_spins_directions_[r];
    std::vector<int> held;
    // Scripts count reels from 1, the request from 0. Numbers out of range are dropped, and so is
    // a repeat, because the reel's direction is already empty the second time. With five reels, a
    // hold of 2, 2 and 7 sends just reel 1.
    for (int reel : hold)
        if (reel >= 1 && reel <= static_cast<int>(SLOT_REELS_COUNT) && directions[reel - 1]) {
            directions[reel - 1].reset();
            held.push_back(reel - 1);
        }
    // Tested before the stake is taken and the display is cleared, so there is nothing to undo.
    if (held.size() == SLOT_REELS_COUNT) {
        Log("Spin refused: every reel is held");
        return false;
    }
    const SpinRequest request{env_.slot_id, bet_id_, mega ? 99 : active_lines_, held};

    // The win table closes and goes; the win text goes to "0" a moment later.
    if (win_table_node_)
        OpenWinTable(false, [this, closing = win_table_node_] {
            // The pointer taken at the start is compared again after the 0.2 seconds, so a new
            // table put up in the meantime is not removed in place of the closing one.
            Later(0.2, [this, closing] {
                if (win_table_node_ == closing) ShowWinTable(false);
            });
        }, false);
    Later(0.25, [this] {
        if (scene_) scene_->SetText(scene_->win_text_line(), "0");
    });
    // The old display is stopped while wins_ still describes it. The win cycle reads wins_ by
    // reference, and the struct is emptied a few lines below.
    HideWinLines();
    if (controls_.StopWinAnimation) controls_.StopWinAnimation();
    total_free_spins_count_.reset();
    total_free_spins_payout_.reset();
    SetUiState(false);
    spin_started_ = true;
    const long long free_spins = wins_.free_spins;
    wins_ = SpinWins{};
    wins_.free_spins = free_spins;   // until the answer says otherwise
    // Keeps the price this spin was started with, whatever bet is chosen later. Empty when the
    // current bet is not in the list.
    spin_bet_money_ = bet ? std::optional<long long>(bet->money) : std::nullopt;
    stake_taken_ = 0;
    std::optional<std::string> loop_sound;
    // position remembers the last sound played, counted from 1, with 0 for none yet. With three
    // sounds it goes 0, 1, 2, 3 and back to 1. The remainder also brings the position into range
    // if the list has become shorter.
    auto next_of = [](const std::vector<std::string>& list, std::size_t& position) -> std::optional<std::string> {
        if (list.empty()) return std::nullopt;
        position = position % list.size() + 1;
        return list[position - 1];
    };
    const bool forced_turbo = slot_controls_ && slot_controls_->turbo_force_activated();
    // A free spin does not count as turbo even with turbo spins left, so it keeps its own loop
    // sound. StartSpin still gets true for it through free_spin.
    const bool turbo = !free_spin && (turbo_spins > 0 || forced_turbo);
    if (free_spin) {
        free_spins_started_ = true;
        loop_sound = next_of(free_spins_spinning_sounds_, current_free_spins_spinning_sound_);
    } else {
        // With dont_update_balance no stake is recorded, so a cancelled spin gives back 0.
        if (!params.dont_update_balance) {
            // Records no more than the balance held: with 50 left and a stake of 80 it notes 50.
            // This is the amount a cancelled spin returns, so it must be worked out before
            // SetShownBalance changes balance_.
            stake_taken_ = std::min(balance_, SpinStake(money));
            SetShownBalance(BalanceAfterStake(balance_, SpinStake(money)), true);
        }
        loop_sound = turbo ? std::optional<std::string>("battle_turbo_spin")
                           : next_of(spinning_sounds_, current_spinning_sound_);
    }
    spin_start_time_ = env_.now ? env_.now() : 0;
    // Cleared after the choice, so a silent spin still moves the sound rotation on by one.
    if (params.no_spin_sound) loop_sound.reset();
    if (env_.engine) {
        env_.engine->SetSpinningDirections(directions);
        env_.engine->StartSpin(loop_sound, free_spin || turbo || params.turbo_force_activated);
    }
    // Comes after forced_turbo was read and passed to StartSpin, so this spin still runs as a
    // turbo one.
    if (slot_controls_) slot_controls_->TakeTurboForce();
    if (scene_ && scene_->HasScript("boosters_overlay", "OnSpinStarted"))
        scene_->CallScript("boosters_overlay", "OnSpinStarted", {script::Value(static_cast<double>(turbo_spins))});
    if (scene_) scene_->CallTopUi("OnSpinStarted");
    hooks_.Call("OnSpinStarted");
    if (scene_) scene_->CallTopUi("SetDiamondsAutoUpdate", {script::Value(false)});
    // active_lines_ changes here, after the request and the stake were worked out. OnSpinFinished
    // brings it back to the slot's own count when no free spins or choice are left.
    if (mega) {
        active_lines_ = 99;
        RefreshBetTexts();
        hooks_.Call("OnLinesChanged");
        ShowMegaLines();
        mega_spins_activated_ = true;
    }

    // A missing send_spin counts as a failed send, so the spin ends here at once.
    if (!env_.send_spin || !env_.send_spin(request)) {
        // Nothing will answer this spin: it ends here and the stake comes back.
        if (env_.engine) env_.engine->CancelSpin();
        SetShownBalance(balance_ + stake_taken_, false);
        stake_taken_ = 0;
        spin_started_ = false;
        SetUiState(true);
        Log("Spin cancelled: the request was not sent");
        return false;
    }
    awaiting_answer_ = true;
    // Without a clock the deadline has no effect, because Update compares it just when env_.now is
    // set.
    answer_deadline_ = (env_.now ? env_.now() : 0) + SPIN_ANSWER_TIMEOUT;
    return true;
}

// Anything but a table gives the defaults. A flag counts just as a real boolean true, so 1 or
// "true" leaves it off.
SpinParams SlotTemplate::SpinParamsFromValue(const script::Value& table) {
    SpinParams params;
    if (!table.IsTable()) return params;
    auto flag = [&table](const char* name) {
        const script::Value v = table.AsTable()->Get(script::Value(name));
        return v.kind() == script::Value::Kind::Boolean && v.AsBool();
    };
    params.bonus_spin = flag("bonus_spin");
    params.dont_update_balance = flag("dont_update_balance");
    params.mega_lines = flag("mega_lines");
    params.no_spin_sound = flag("no_spin_sound");
    params.turbo_force_activated = flag("turbo_force_activated");
    return params;
}

// Also called from OnSpinFinished with the spin's answer, which may carry a betId. An id that is
// not in the list leaves the bet alone, though the texts are still refreshed; an event without an
// id does nothing.
void SlotTemplate::OnBetUpdated(const platform::Node& event) {
    const std::optional<std::int64_t> id = online::EventReader::ForEvent(event).OptionalInteger("betId");
    if (!id) return;
    const std::vector<SlotBet> bets = env_.bets ? env_.bets() : std::vector<SlotBet>{};
    const std::vector<long long> ids = BetIds(bets);
    if (std::find(ids.begin(), ids.end(), *id) != ids.end()) bet_id_ = *id;
    RefreshBetTexts();
}

// Run from the not-enough-money dialog. prices and ids follow the order of the same bet list, so
// the index found among the prices picks the right id. When the current bet has no place in the
// list, the search starts from index 0. Play then repeats the money check with the new bet.
void SlotTemplate::PlayWhatIsAffordable() {
    const std::vector<SlotBet> bets = env_.bets ? env_.bets() : std::vector<SlotBet>{};
    const std::vector<long long> ids = BetIds(bets);
    std::vector<long long> prices;
    for (const SlotBet& b : bets) prices.push_back(b.money);
    const std::size_t current = CurrentBetIndex(ids, bet_id_).value_or(0);
    std::optional<AffordableSpin> fit = FindAffordableSpin(prices, current, active_lines_, balance_);
    if (!fit) {
        if (env_.show_no_money) env_.show_no_money();
        return;
    }
    SetBet(ids[fit->bet_index], fit->lines);
    Play();
}

// Returns true when the answer was taken, even a malformed one, and false when no spin waits. That
// covers an answer arriving after the deadline, since EndSpinWithoutAnswer has cleared the flag.
bool SlotTemplate::OnSlotSpinResponse(const platform::NodePtr& event) {
    if (!awaiting_answer_) {
        Log("slot.spin answer ignored: no spin waits for one");
        return false;
    }
    awaiting_answer_ = false;
    answer_error_.clear();
    // Kept even if reading fails below, because OnSpinFinished looks in it for a changed bet.
    last_spin_ = event;
    std::vector<std::size_t> strips;
    for (const auto& strip : init_.symbols) strips.push_back(strip.size());
    try {
        // Both parts are read into locals before either is stored. If the wins can't be read, the
        // new stops are dropped too, and the reels stop at the previous positions.
        std::vector<int> stops = ReadSpinStops(*event, strips);
        SpinWins wins = ReadSpinWins(*event, shape_.lines_count, shape_.items_count, ignore_bonus_win_);
        stops_ = std::move(stops);
        wins_ = std::move(wins);
    } catch (const Error& e) {
        Log("slot.spin answer malformed: ", e.what());
        answer_error_ = e.what();
        wins_ = SpinWins{};   // the reels land where they are, without wins
        malformed_answer_ = true;
    }
    std::vector<std::optional<std::string>> stop_sounds;
    if (scene_) {
        // A scene exists just after BuildScene has made the engine, so it can be dereferenced here
        // without a test of its own.
        scene_->BuildWinLines(wins_, StopPositions(), *env_.engine);
        stop_sounds = StopSounds();
    }
    // With an engine the reels still have to stop, and its callback calls OnSpinFinished later.
    // Without one the spin is settled before this method returns.
    if (env_.engine)
        env_.engine->StopSpin(StopPositions(), stop_sounds);
    else
        OnSpinFinished();
    return true;
}

// Settles a round from wins_, which must already hold the answer's values. It runs once per
// finished spin and once at entry for the stored one; parts that make sense just for a played spin
// test game_started_. The order inside matters, because later steps read flags that earlier ones
// clear.
void SlotTemplate::OnSpinFinished() {
    if (!spin_started_ && game_started_) return;
    const bool choice = wins_.choose_free_spins.has_value();
    // Ends mega lines: on a slot of 20 lines, 99 goes back to 20. While free spins remain or a
    // choice of them is open, the higher count stays for the series.
    if (!choice && wins_.free_spins == 0 && active_lines_ > static_cast<int>(shape_.lines_count)) {
        active_lines_ = static_cast<int>(shape_.lines_count);
        RefreshBetTexts();
    }
    // These results need the player, so a running autospin series is reset before the controls'
    // state is worked out below.
    if (wins_.bonus_occured || choice || wins_.new_free_spins_added) ResetAutoSpins();
    // A double bet lasts for one spin. It is cleared before OnBetUpdated refreshes the texts, so
    // they show the plain price again.
    double_bet_active_ = false;
    if (scene_) scene_->CallTopUi("SetDiamondsAutoUpdate", {script::Value(true)});
    RemoveBonusIconsHighlight();
    // The level-up window takes the place of the five-in-a-row one: dropping the symbol here makes
    // the later test fail, so the two do not open together.
    if (show_level_up_window_) {
        wins_.five_in_row_symbol.reset();
        show_level_up_window_ = false;
        ShowLevelUpWindow();
    }
    if (last_spin_) OnBetUpdated(*last_spin_);
    // Cleared before the win display and the hooks below run, so a Play called from them is not
    // refused as already spinning.
    spin_started_ = false;
    if (wins_.five_in_row_symbol) {
        const int symbol = *wins_.five_in_row_symbol;
        ShowFiveInRowWindow(symbol);
        wins_.five_in_row_symbol.reset();
    }
    ShowQueuedTopNotifications();
    ShowQueuedAchievements();
    // True between two spins of a running autospin series, which keeps the controls closed and
    // holds back the double offer. A paused series counts as not automatic, so the player gets the
    // controls back.
    const bool automatic = current_has_more_autospins_ && !autospin_paused_;
    SetUiState(!wins_.bonus_occured && wins_.free_spins == 0 && !total_free_spins_count_ && !choice && !automatic);
    if (!game_started_ || !wins_.new_free_spins_added) UpdateFreeSpinsLabel();
    if (scene_) scene_->SetWinValue(wins_.total_payout, false);
    // After a malformed answer nothing says what the spin paid: the server's money is the truth.
    if ((wins_.total_payout > 0 || malformed_answer_) && env_.server_money)
        SetShownBalance(std::max(0LL, env_.server_money()), !malformed_answer_);
    // Reset after the balance above has used it; left set, it would make the next winless spin
    // fetch the server's money as well.
    malformed_answer_ = false;
    if (win_cycle_) win_cycle_->ResetResultsCount();
    {
        // The client's side of each spin, to hold beside the stand-in's list.
        std::string stops;
        for (int stop : stops_) stops += (stops.empty() ? "" : " ") + std::to_string(stop);
        platform::Log("Spin on slot ", env_.slot_id, " stopped at ", stops, ", won ", wins_.total_payout, ", balance ",
                      env_.server_money ? env_.server_money() : balance_);
    }
    // Comes before the win animation, whose callbacks look for the table's rows and node.
    ShowWinTable(true);
    EndMegaLines();
    // Without the animation hook the win lines are simply shown together and stay.
    if (controls_.AnimateAllWinLines)
        controls_.AnimateAllWinLines();
    else
        for (std::size_t i = 0; i < wins_.win_lines.size(); ++i) ShowWinLine(i);
    ReportWideReels();
    if (battle_) {
        battle_->ApplyUserScore();
        if (battle_->has_result()) battle_->ShowBattleResult();
    }
    hooks_.Call("OnSpinFinished",
                {script::Value(!wins_.win_lines.empty()), script::Value(wins_.bonus_occured),
                 total_free_spins_count_ ? script::Value(static_cast<double>(*total_free_spins_count_)) : script::Value(),
                 script::Value(choice)});
    if (game_started_ && !automatic && DoubleOfferAllowed()) hooks_.Call("OnDoubleAvailable");

    bool win_sound = wins_.total_payout > 0;
    if (scene_ && scene_->HasScript("boosters_overlay", "OnSpinFinished")) {
        const std::optional<script::Value> taken = [&]() -> std::optional<script::Value> {
            if (!env_.screen || !env_.screen->call_script) return std::nullopt;
            return env_.screen->call_script("boosters_overlay", "OnSpinFinished",
                                            {script::Value(static_cast<double>(wins_.total_payout))});
        }();
        // Just a boolean true silences the win sound. No answer, or one of another kind, leaves it
        // on.
        if (taken && taken->kind() == script::Value::Kind::Boolean && taken->AsBool()) win_sound = false;
    }
    if (scene_) {
        const std::optional<SlotBet> bet = CurrentBet();
        scene_->CallTopUi("OnSpinFinished", {script::Value(static_cast<double>(bet ? bet->money * active_lines_ : 0)),
                                             script::Value(static_cast<double>(wins_.total_payout))});
    }
    // The bonus sound goes first, and the win sound waits for its length: a duration of 1.5 starts
    // the win sound 1.5 seconds later. With no bonus sound the wait stays 0 and the win sound
    // plays at once.
    double wait = 0;
    if (needs_play_bonus_yes_no_sound_) {
        const std::string& sound = wins_.bonus_occured ? look_.bonus_yes : look_.bonus_no;
        if (!sound.empty()) {
            if (env_.play_sound) env_.play_sound(sound);
            wait = wins_.bonus_occured ? look_.bonus_yes_duration : look_.bonus_no_duration;
        }
    }
    // A payout without win lines makes no sound here, and neither does the replay at entry.
    if (win_sound && !wins_.win_lines.empty() && game_started_ && env_.play_sound && !win_sound_.empty()) {
        if (wait > 0)
            Later(wait, [this] { env_.play_sound(win_sound_); });
        else
            env_.play_sound(win_sound_);
    }
}

// Tells the pack about each reel showing a wide symbol, then hides that reel's own sprites. It
// stops at the first hook call that is not taken, leaving that reel and the ones after it as they
// are.
void SlotTemplate::ReportWideReels() {
    if (!scene_ || !env_.engine) return;
    const std::vector<int> stops = StopPositions();
    const auto& reels = env_.engine->reels();
    for (std::size_t r = 0; r < SLOT_REELS_COUNT && r < reels.size(); ++r) {
        bool wide = false;
        // Cells are numbered row by row, five to a row, so the reel with index 2 covers cells 2, 7
        // and 12.
        for (int row = 0; row < 3; ++row)
            if (const SymbolDesc* symbol = scene_->CellSymbol(static_cast<int>(r) + 5 * row, stops); symbol && symbol->wide)
                wide = true;
        if (!wide) continue;
        // The pack draws the wide symbol itself; without the hook the reel keeps its own sprites.
        if (!hooks_.Call("OnWideSymbolOccured", {script::Value(static_cast<double>(r + 1))})) return;
        for (const StripItem& item : reels[r]->items) item.sprite->SetAlpha(0);
        reels[r]->items_alpha = -1;   // the next spin shows them again
    }
}

// Ends a spin the server never settled. Clearing awaiting_answer_ makes OnSlotSpinResponse drop a
// late answer, and setting stake_taken_ to 0 keeps the stake from being returned twice. The wins
// are emptied before the controls open, so the next Play does not see free spins from this one.
void SlotTemplate::EndSpinWithoutAnswer(const char* why) {
    Log("slot.spin answer ", why, ": the spin is cancelled");
    awaiting_answer_ = false;
    if (env_.engine) env_.engine->CancelSpin();
    SetShownBalance(balance_ + stake_taken_, false);
    stake_taken_ = 0;
    spin_started_ = false;
    wins_ = SpinWins{};
    SetUiState(true);
}

// stops_ counts strip places from 0, the scene and the engine from 1: stops 0 and 4 become 1 and
// 5.
std::vector<int> SlotTemplate::StopPositions() const {
    std::vector<int> positions;
    for (int stop : stops_) positions.push_back(stop + 1);
    return positions;
}

// Gives one entry per reel for StopSpin, empty where the reel stops without a sound. Uses scene_
// without a test, so the caller must have one.
std::vector<std::optional<std::string>> SlotTemplate::StopSounds() const {
    // Row by row from the top; a later symbol's sound wins, a wild's even when the slot has none.
    std::vector<std::optional<std::string>> sounds(SLOT_REELS_COUNT);
    const std::vector<int> positions = StopPositions();
    for (int row = 0; row < SLOT_ROWS_COUNT; ++row)
        for (std::size_t reel = 0; reel < SLOT_REELS_COUNT; ++reel) {
            // Row 2 and reel 3, both from 0, give cell 13.
            const SymbolDesc* symbol = scene_->CellSymbol(row * 5 + static_cast<int>(reel), positions);
            if (!symbol) continue;
            if (symbol->stop_sound) sounds[reel] = symbol->stop_sound;
            // With no wild sound set, a wild in the middle row clears what the top symbol gave the
            // reel, while a bottom symbol with its own sound sets one again.
            if (symbol->wild)
                sounds[reel] = wild_stop_sound_.empty() ? std::nullopt : std::optional<std::string>(wild_stop_sound_);
            // Tested after the plain wild, so its sound wins when there is one; otherwise what the
            // lines above chose stays.
            if (symbol->double_wild && !double_wild_stop_sound_.empty()) sounds[reel] = double_wild_stop_sound_;
        }
    return sounds;
}

void SlotTemplate::SetUiState(bool enabled) {
    // A battle's controls open with its start and close for good with its result.
    if (enabled && battle_ && (!battle_->battle_started() || battle_->has_result())) enabled = false;
    if (controls_.SetUiState) controls_.SetUiState(enabled);
}

void SlotTemplate::RefreshBetTexts() {
    if (!scene_) return;
    if (slot_controls_) {
        // The markers, the lines text and the bet texts, with the pack's hooks told.
        slot_controls_->UpdateLinesButtonsState();
        return;
    }
    const std::optional<SlotBet> bet = CurrentBet();
    // Used while there are no slot controls yet. A price of 50 is shown as 100 with a double bet,
    // and an unknown bet as 0.
    scene_->UpdateBetTexts(bet ? bet->money * (double_bet_active_ ? 2 : 1) : 0, active_lines_);
}

// Sets balance_ and the text together. Going from 100 to 130, a counted change gives the text both
// numbers to count between, an uncounted one passes 130 twice so it appears at once. The old value
// must be saved before balance_ is overwritten.
void SlotTemplate::SetShownBalance(long long value, bool counted) {
    const long long from = balance_;
    balance_ = value;
    if (scene_) scene_->UpdateBalanceText(counted ? from : value, value);
}

void SlotTemplate::ShowWinLine(std::size_t index) {
    if (scene_) scene_->ShowWinLine(index, true);
}

void SlotTemplate::HideWinLine(std::size_t index) {
    if (scene_) scene_->ShowWinLine(index, false);
}

void SlotTemplate::HideWinLines() {
    if (scene_) scene_->HideWinLines();
}

void SlotTemplate::ActivateLines(int count) {
    active_lines_ = std::max(1, count);
    RefreshBetTexts();
}

// Called regularly to move the round on. The engine goes first, so a spin that ends there no
// longer has its highlights changed below.
void SlotTemplate::Update() {
    if (env_.engine) env_.engine->Update();
    if (battle_) battle_->Update();
    if (spin_started_ && !highlight_sprites_.empty() && env_.now) {
        const double alpha = HighlightAlpha(env_.now() - spin_start_time_);
        for (const auto& sprite : highlight_sprites_) sprite->SetAlpha(alpha);
    }
    // EndSpinWithoutAnswer clears awaiting_answer_, so the reconnect is started once for a lost
    // answer and not on each later update.
    if (awaiting_answer_ && env_.now && env_.now() >= answer_deadline_) {
        EndSpinWithoutAnswer("timed out");
        if (env_.start_reconnect) env_.start_reconnect();
    }
}

// The operations of the controls and the win cycle are added just if those objects exist, so this
// must run after Create has built the screen.
void SlotTemplate::DeclareOperations(Operations& ops) {
    using script::Value;
    if (slot_controls_) DeclareControlOperations(*slot_controls_, ops);
    if (win_cycle_) DeclareWinLineCycleOperations(*win_cycle_, ops);
    DeclareBattleOperations(*this, ops);
    // The answer is handled in full before an error is raised to the script. std::exchange empties
    // answer_error_ as it is raised; otherwise a later answer that is ignored, and so never clears
    // it, would raise the old error again.
    ops.Add("OnSlotSpinResponse", [this](const script::Values& args) {
        if (args.empty() || args[0].kind() != Value::Kind::Node) Fail("OnSlotSpinResponse: event expected");
        const bool taken = OnSlotSpinResponse(args[0].AsNode());
        // The reels have landed without wins; the raise ends the rest of the server's message.
        if (!answer_error_.empty()) Fail("slot.spin answer malformed: %s", std::exchange(answer_error_, {}).c_str());
        return Value(taken);
    });
    ops.Add("IsSpinning", [this](const script::Values&) { return Value(spin_started_); });
    // The script's order differs from the method's: the held reels, then the flag for no start
    // sound, then the options table. Entries of the hold table that are not whole numbers are
    // skipped.
    ops.Add("Play", [this](const script::Values& args) {
        std::vector<int> hold;
        if (!args.empty() && args[0].kind() == Value::Kind::Table)
            for (const Value& reel : args[0].AsTable()->array)
                if (const std::optional<int> index = script::IntOf(reel)) hold.push_back(*index);
        return Value(Play(hold, SpinParamsFromValue(args.size() > 2 ? args[2] : Value()),
                          args.size() > 1 && args[1].Truthy()));
    });
    ops.AddAction("Update", [this] { Update(); });
    DeclareRoundOperations(ops);
    DeclareSetupOperations(ops);
    if (!env_.live) DeclareDebugOperations(ops);
    ops.AddAction("ActivateDoubleBet", [this] { ActivateDoubleBet(); });
    ops.Add("GetBalance", [this](const script::Values&) { return Value(static_cast<double>(balance_)); });
    // Geometry for pack scripts; reels and rows count from 1. Nothing without a real screen.
    auto index = [](const script::Values& args, int last) {
        // A missing or non-number argument becomes 0, which the range test below refuses.
        const double i = !args.empty() && args[0].IsNumber() ? args[0].AsNumber() : 0;
        if (!(i >= 1 && i <= last)) Fail("index out of 1..%d", last);   // NaN too
        // Drops a fraction: 2.7 gives 2, while 5.5 with a last index of 5 has already been
        // refused.
        return static_cast<int>(i);
    };
    // The index is checked even without a scene, so a wrong argument raises an error and does not
    // come back as an empty value.
    ops.Add("GetReelCenterX", [this, index](const script::Values& args) {
        const int reel = index(args, static_cast<int>(SLOT_REELS_COUNT));
        return scene_ ? Value(scene_->reels()[static_cast<std::size_t>(reel - 1)]->start_position.x) : Value();
    });
    ops.Add("GetLineCenterY", [this, index](const script::Values& args) {
        const int row = index(args, SLOT_ROWS_COUNT);
        // The first cell of the row stands for the whole row: row 2 gives cell 5.
        return scene_ ? Value(scene_->CellCenter((row - 1) * 5).y) : Value();
    });
    ops.Add("GetSlotsCenter", [this](const script::Values&) {
        if (!scene_) return Value();
        const ClipZone& zone = scene_->clip_zone();
        Value center = Value::NewTable();
        // The zone is held by its left and top edges with y growing upwards, so half the height is
        // taken off. Left 100 and width 400 give 300; top 500 and height 300 give 350.
        center.Set(Value("x"), Value(zone.left + zone.width / 2));
        center.Set(Value("y"), Value(zone.top - zone.height / 2));
        return center;
    });
    ops.Add("GetLinesCount", [this](const script::Values&) {
        return Value(static_cast<double>(shape_.lines_count));
    });
}

// Publishes CreateLevelTemplateSlots in two layers. The C++ callback makes the template; the Lua
// wrapper around it supplies the hook lookup, which returns false for a missing hook or true
// followed by the hook's results, and keeps the template's OnLostScreen in place when a pack sets
// its own.
void BindSlotTemplate(script::Engine& engine, std::function<SlotTemplateEnvironment()> make_env,
                      std::function<void(std::shared_ptr<ScreenScript>)> keep) {
    using script::Value;
    // The callback holds a plain pointer, so the engine has to outlive it.
    script::Engine* e = &engine;
    auto create = script::Callback::Make([e, make_env, keep](const script::Values& args) -> Value {
        if (args.empty() || args[0].kind() != Value::Kind::Node)
            Fail("CreateLevelTemplateSlots: the GameScript element expected");
        const platform::NodePtr& desc = args[0].AsNode();
        script::CallbackPtr lookup = args.size() > 1 && args[1].IsFunction() ? args[1].AsFunction() : nullptr;
        // Made anew for each call, so no two screens share the same environment object.
        SlotTemplateEnvironment env = make_env ? make_env() : SlotTemplateEnvironment{};
        // Copied out first, because env is moved in the call below and the order in which
        // arguments are evaluated is not fixed.
        const bool phone_ui = env.phone_ui;
        std::shared_ptr<SlotTemplate> slot = SlotTemplate::Create(std::move(env), *desc, phone_ui, SlotHooks(lookup));
        // The wrapper turns this into nil for the pack; by now Create has already called
        // leave_slot if one is set.
        if (!slot) return Value();
        auto script = std::make_shared<ScreenScript>(*e, "level", slot);
        // Hands the host a share in the script object, which in turn holds the template.
        if (keep) keep(script);
        return script->LuaValue();
    });
    // The hook table stays Lua's own: each hook is looked up in it when it is called.
    const script::FunctionRef& wrap = engine.SharedFunction("slot_template.create", R"(
        return function(create, log)
          return function(xml_desc, event_handler)
            local function lookup(name, ...)
              if type(event_handler) ~= "table" then return false end
              local hook = rawget(event_handler, name)
              if hook == nil then return false end
              return true, hook(...)
            end
            local level = create(xml_desc, lookup)
            if level == nil then return nil end
            -- A pack that puts its own OnLostScreen in the table before the next update gets it
            -- run by the template's, without arguments; a later one the framework calls itself.
            local own, replaced, running = level.OnLostScreen, nil, false
            local function on_lost_screen()
              if running then return end
              running = true
              if own then
                local ok, e = pcall(own)
                if not ok then running = false error(e, 0) end
              end
              if replaced then
                local ok, e = pcall(replaced)
                if not ok then log("The slot pack's OnLostScreen failed: " .. tostring(e)) end
              end
              running = false
            end
            level.OnLostScreen = on_lost_screen
            local defer = rawget(_G, "ExecuteOnNextUpdate")
            if defer then
              defer(function()
                local now = level.OnLostScreen
                if now ~= on_lost_screen then
                  replaced = now
                  level.OnLostScreen = on_lost_screen
                end
              end)
            end
            return level
          end
        end)");
    auto log = script::Callback::Make([](const script::Values& args) {
        Log(!args.empty() && args[0].IsText() ? args[0].AsText() : std::string());
        return Value();
    });
    // The wrapper's outer function runs once, here, to bind create and log; the function it
    // returns is the one packs call.
    script::Values made = engine.CallKeepingTables(wrap, {Value(create), Value(log)});
    engine.SetGlobal("CreateLevelTemplateSlots", made.at(0));
}

}  // namespace vellory
