// ui/player_dialogs/battle_search.cpp: the battle search and invitation windows
// (ui/player_dialogs/battle_dialogs.h).
#include "ui/player_dialogs/battle_dialogs.h"

#include "core/settings/application_data.h"
#include "core/helpers/text_format.h"
#include "core/helpers/utilities.h"
#include "platform/log.h"

namespace vellory::ui {

using script::Value;

namespace {

// Takes the player from looking for an opponent, or being invited by one, to the launch of the
// battle's slot. A search opens its window, sends battle.search and counts down; success stores
// the battle's data and launches the slot, while a timeout sends battle.interrupt and changes the
// window's texts. An invitation travels through the window queue with its own record, and
// accepting it starts a search aimed at the inviter. Both windows return to the lobby by way of
// their hide or dismiss steps, and an invitation that took the place of a result window puts that
// result back when dismissed. Timers and callbacks check which search or invitation is current
// before they act.
const char* const kSearchAnimations = "data/res/materials/battle_search_window_animations_layers.xmtl";
const char* const kInviteAnimations = "data/res/materials/battle_invite_window_animations_layers.xmtl";

std::vector<std::string> Prefixed(const std::string& prefix, std::initializer_list<const char*> parts) {
    std::vector<std::string> out;
    for (const char* p : parts) out.push_back(prefix + p);
    return out;
}

// `more` must not be the same vector as `to`: inserting a vector's own range into itself is
// undefined.
void Append(std::vector<std::string>& to, const std::vector<std::string>& more) { to.insert(to.end(), more.begin(), more.end()); }

}  // namespace

WindowLayout BattleSearchWindowLayout() {
    WindowLayout d;
    d.field = d.stem = BATTLE_SEARCH_WINDOW;
    d.sprites = {"battle_search_window_background", "battle_search_window_close_l", "screen_lock"};
    // Copied before the next names are added, so the again button and the pressed sprites are in
    // the full list only. EndSearch turns the again button on when it is needed.
    d.all_sprites = d.sprites;
    Append(d.all_sprites, {"battle_search_window_close_p", "battle_search_window_again_l", "battle_search_window_again_p"});
    d.text_lines = {"battle_search_window_title"};
    // Gives nine names, from power_ups_1_text_1 to power_ups_3_text_3. The fourth line of each
    // group is for phones and is added by the show request.
    for (int p = 1; p <= 3; ++p)
        for (int l = 1; l <= 3; ++l)
            d.text_lines.push_back("battle_search_window_power_ups_" + std::to_string(p) + "_text_" + std::to_string(l));
    d.all_text_lines = d.text_lines;
    // These four lines depend on how the search goes, so they stay out of the list above.
    Append(d.all_text_lines, {"battle_search_window_again", "battle_search_window_not_found",
                              "battle_search_window_dont_respond", "battle_search_window_rejected"});
    return d;
}

WindowLayout BattleInviteWindowLayout() {
    WindowLayout d;
    d.field = d.stem = BATTLE_INVITE_WINDOW;
    d.sprites = Prefixed("battle_invite_window_", {"bg", "right_button_l", "left_button_l", "avatar", "lock", "overlay1",
                                                   "overlay2"});
    d.all_sprites = d.sprites;
    // The game icon zone is in the full list only, because ShowBattleInviteWindow asks for it just
    // when the icon's file exists.
    Append(d.all_sprites, Prefixed("battle_invite_window_", {"right_button_p", "left_button_p", "game_icon_zone"}));
    d.text_lines = Prefixed("battle_invite_window_",
                            {"level_text", "title", "name", "surname", "name_battle", "win_text", "win_value", "lose_text",
                             "lose_value", "time_text", "bet", "entry", "prize", "time_value", "bet_value", "entry_value",
                             "prize_coin", "total_battles", "left_button_text", "right_button_text"});
    d.all_text_lines = d.text_lines;
    return d;
}

BattleDialogs::BattleDialogs(WindowManager& manager, WindowServices& screen, BattleResultState& result,
                             BattleServices services)
    : manager_(manager), screen_(screen), result_(result), s_(std::move(services)) {}

// Turns the callbacks made by Alive into no-ops: they may still sit in timers or windows after
// this object is gone.
BattleDialogs::~BattleDialogs() { *alive_ = false; }

// Wraps a callback that captures `this`, so that it does nothing once the dialogs are destroyed.
// The wrapper holds the flag weakly and therefore does not prolong its life.
std::function<void()> BattleDialogs::Alive(std::function<void()> action) const {
    return [alive = std::weak_ptr<bool>(alive_), action = std::move(action)] {
        if (!alive.expired() && *alive.lock()) action();
    };
}

// The callbacks hold a bare `this`, so a countdown made here must not outlive the dialogs. With
// the pivot "battle_invite_window_counter_pivot_" the digits are placed at the names ending in 1
// and 2.
CountdownServices BattleDialogs::Countdown(const std::string& prefix, const std::string& pivot, bool sound_on_ui) {
    CountdownServices c;
    c.tick_timer = [this](double delay, std::function<void()> a) { return screen_.UiDelayedAction(delay, std::move(a)); };
    // The invitation runs its sounds on the same UI timer as its ticks; the search uses the
    // default timer for them.
    if (sound_on_ui) c.sound_timer = c.tick_timer;
    else c.sound_timer = s_.default_timer;
    c.play_sound = [this](const std::string& sound) { screen_.PlaySound(sound); };
    c.make_digits = [this, prefix, pivot]() -> std::unique_ptr<CountdownDigits> {
        // The digits service may be absent; the countdown then gets null digits.
        if (!s_.make_digits) return nullptr;
        return s_.make_digits(prefix, pivot + "1", pivot + "2");
    };
    return c;
}

// Returns a copy of the first match, so the result does not depend on the list living on. An id
// that is not offered gives an empty result, which each caller handles in its own way.
std::optional<BattleModeOffer> BattleDialogs::FindMode(std::int64_t mode_id) const {
    for (const BattleModeOffer& m : s_.modes())
        if (m.id == mode_id) return m;
    return std::nullopt;
}

std::optional<BattleSlotDesc> BattleDialogs::FindSlot(std::int64_t slot_id) const {
    for (const BattleSlotDesc& d : s_.slots())
        if (d.id == slot_id) return d;
    return std::nullopt;
}

// ---- search window ----

void BattleDialogs::ShowBattleSearchWindow(std::int64_t mode_id, std::int64_t slot_id, const std::string& slot_path,
                                           std::optional<std::int64_t> opponent_id) {
    // The fee is checked before anything is opened. With a fee of 500, a balance of 500 goes on
    // and 499 shows the no-money window. An unknown mode has no fee to compare and passes.
    if (auto mode = FindMode(mode_id); mode && mode->coins_fee > s_.user_money()) return s_.show_no_money_window();
    // The window and the search record are made together, so a loaded window implies a search
    // record. After a failed load both stay empty and the next call tries again.
    if (!search_window_) {
        search_window_ = s_.load_window(BattleSearchWindowLayout());
        if (!search_window_) return;
        search_ = std::make_unique<Search>(Countdown("", "battle_search_window_counter_pivot_", false));
    }
    search_window_->on_hide = Alive([this] { OnSearchWindowHidden(); });
    ShowRequest r;
    r.window = search_window_;
    r.dont_pause_game = true;
    r.additional_resources = {kSearchAnimations};
    r.params.on_back_handler = Alive([this] { CloseBattleSearchWindow(); });
    const bool phone = s_.phone_ui();
    if (phone)
        r.additional_text_lines = {"battle_search_window_power_ups_1_text_4", "battle_search_window_power_ups_2_text_4",
                                   "battle_search_window_power_ups_3_text_4"};
    // Raised after the show: showing hides the windows below, this one's last show among them.
    manager_.ShowWindow(std::move(r));
    if (manager_.Top() != search_window_) return;   // refused under an error alert: nothing runs behind it
    search_shown_ = true;
    const script::Values count = {Value(static_cast<std::int64_t>(s_.turbo_spins_count()))};
    auto fill = [&](const std::string& line, const std::string& key) {
        screen_.SetTextLine(line, FormatText(s_.localize(key), count), true);
    };
    // Phones spread this text over three lines instead of two. The key numbers run one behind the
    // line numbers: POWER_UPS_3_1 fills text_2.
    if (phone) {
        fill("battle_search_window_power_ups_3_text_2", "BATTLE_SEARCH.POWER_UPS_3_1_PHONE");
        fill("battle_search_window_power_ups_3_text_3", "BATTLE_SEARCH.POWER_UPS_3_2_PHONE");
        fill("battle_search_window_power_ups_3_text_4", "BATTLE_SEARCH.POWER_UPS_3_3_PHONE");
    } else {
        fill("battle_search_window_power_ups_3_text_2", "BATTLE_SEARCH.POWER_UPS_3_1");
        fill("battle_search_window_power_ups_3_text_3", "BATTLE_SEARCH.POWER_UPS_3_2");
    }
    // Filled after the show, because hiding this window's previous show runs OnSearchWindowHidden,
    // which would clear the opponent just set.
    search_->mode_id = mode_id;
    search_->slot_id = slot_id;
    search_->slot_path = slot_path;
    search_->opponent_id = opponent_id;
    // Drops the loading progress left by an earlier opponent.
    s_.app_data_set(BATTLE_OPPONENT_LOADING_PROGRESS, Value());
    BattleSearchWindowSearchAgain(opponent_id);
}

// Used for the first search as well as for a repeat. The argument decides who is asked for, while
// the opponent kept in `search_` decides what EndSearch shows.
void BattleDialogs::BattleSearchWindowSearchAgain(std::optional<std::int64_t> opponent_id) {
    if (!search_ || !search_shown_) return;
    BattleServices::Fields fields = {{"modeId", search_->mode_id}};
    // Without userId the request names no particular opponent.
    if (opponent_id) fields.push_back({"userId", *opponent_id});
    s_.send("battle.search", fields);
    // Takes back what EndSearch switched on, so a repeated search starts from the same picture as
    // the first.
    screen_.SetSpriteActive("battle_search_window_again_l", false);
    screen_.SetTextLine("battle_search_window_again", "", false);
    screen_.SetTextLine("battle_search_window_not_found", "", false);
    screen_.SetTextLine("battle_search_window_title", "", true);
    search_->countdown.Start(static_cast<int>(s_.battles_timeout()), Alive([this] { EndSearch(); }));
}

// Runs when the countdown ends without an opponent, and tells the server before changing the
// window.
void BattleDialogs::EndSearch() {
    s_.send("battle.interrupt", {});
    search_->countdown.DeleteCounter();
    // A named opponent who did not answer gets a message and no again button. An open search
    // offers another try.
    if (search_->opponent_id) {
        screen_.SetTextLine("battle_search_window_dont_respond", "", true);
        return;
    }
    screen_.SetSpriteActive("battle_search_window_again_l", true);
    screen_.SetTextLine("battle_search_window_again", "", true);
    screen_.SetTextLine("battle_search_window_title", "", false);
    screen_.SetTextLine("battle_search_window_not_found", "", true);
    screen_.PlaySound("battle_wait_opponent_repeat_button_show");
}

// Runs on any hide of the window, whether the player closed it or another window took its place,
// so the clean-up belongs here and not in the close button's handler.
void BattleDialogs::OnSearchWindowHidden() {
    search_shown_ = false;
    // With no opponent kept, a late refusal no longer matches in OnBattleInviteCanceled.
    search_->opponent_id.reset();
    // Otherwise the countdown could end on a hidden window and send battle.interrupt.
    search_->countdown.Stop();
    if (s_.screen_name() == "lobby") return s_.show_lobby_battles();
    // Outside the lobby the player is sent there, unless an invitation has taken over or the
    // connection is down.
    if (!battle_invite_window_shown() && s_.connected()) s_.set_current_screen("lobby");
}

// Only the message is sent here; the hide runs OnSearchWindowHidden, which does the rest.
void BattleDialogs::CloseBattleSearchWindow() {
    s_.send("battle.interrupt", {});
    manager_.HideWindow();
}

void BattleDialogs::OnBattleInviteCanceled(std::int64_t user_id) {
    // A refusal counts only if it comes from the opponent asked for and the countdown is still
    // running. An open search has no stored opponent, so no user id matches it.
    if (!search_ || search_->opponent_id != user_id || !search_->countdown.ticking()) return;
    // Stopped without going through EndSearch, so no battle.interrupt follows a refusal.
    search_->countdown.Stop();
    screen_.SetTextLine("battle_search_window_rejected", "", true);
}

void BattleDialogs::OnBattleSearchSucceeded() {
    // Only a search on screen is found, with the players the connection stored from the server's
    // answer: a call without them forges no battle.
    if (!search_ || !search_shown_ || !s_.app_data_get(BATTLE_PLAYERS_INFO).IsTable()) return;
    // From here on the timeout must not run EndSearch, which would interrupt the battle just
    // found.
    search_->countdown.CancelEnd();
    s_.app_data_set(IS_BATTLE_ACTIVE, Value(true));
    s_.app_data_set(IS_BATTLE_LOADING_STARTED, Value());
    // A leave of the last battle's rival must not greet the new one.
    s_.app_data_set(BATTLE_INTERRUPTED, Value());
    Value init = Value::NewTable();
    init.Set(Value("mode_id"), Value(static_cast<std::int64_t>(search_->mode_id)));
    init.Set(Value("slot_id"), Value(static_cast<std::int64_t>(search_->slot_id)));
    init.Set(Value("slot_path"), Value(search_->slot_path));
    // Stored before the launch, so the data is in place when the slot starts. GetBattleGameName
    // later reads mode_id from it.
    s_.app_data_set(BATTLE_INIT_DATA, init);
    s_.launch_slot(search_->slot_path, search_->slot_id);
}

// ---- invitation window ----

std::optional<std::pair<std::int64_t, std::int64_t>> BattleDialogs::shown_invitation() const {
    // The mode id comes first and the inviter second. Both have the same type, so the compiler
    // will not notice a swap.
    if (!invite_) return std::nullopt;
    return std::make_pair(invite_->mode_id, invite_->inviter.user_id);
}

void BattleDialogs::ShowBattleInviteWindow(std::int64_t mode_id, const BattleInviter& inviter,
                                           bool dont_return_to_lobby) {
    // Writes the flag on leaving the function, by whichever return. Hide handlers that run in
    // between still see the old value.
    struct SetFlag {
        BattleResultState& r;
        bool v;
        ~SetFlag() { r.dont_return_to_lobby = v; }
    } set_flag{result_, dont_return_to_lobby};
    // A search that is still counting down takes precedence, and the invitation is ignored.
    if (search_shown_ && search_ && search_->countdown.time_left() > 0) return;
    const std::optional<BattleModeOffer> mode = FindMode(mode_id);
    if (!mode) {
        // Nothing to offer: the invitation is not shown, and the inviter is told no.
        platform::Log("Battle invitation for unknown mode ", mode_id, " declined");
        s_.send("battle.cancelinvite", {{"userId", inviter.user_id}});
        return;
    }
    // Stays raised while the invitation waits in the queue. OnInvitationShown lowers it; a failed
    // load below must lower it too.
    ++pending_invites_;
    invite_replaced_result_ = false;
    const WindowDesc* top = manager_.Top();
    const bool replace = (top && (top->name == BATTLE_RESULT_WINDOW || top->name == BATTLE_SEARCH_WINDOW)) ||
                         s_.lobby_battles_panel_open();
    if (replace && manager_.StackSize() > 0) {
        // Decided before the hide, while `top` is still the window being replaced. Only a result
        // is remembered for DismissInvitation; a replaced search is not brought back.
        invite_replaced_result_ = top && top->name == BATTLE_RESULT_WINDOW;
        manager_.HideWindow("", true);
    }
    if (!invite_window_) {
        invite_window_ = s_.load_window(BattleInviteWindowLayout());
        if (!invite_window_) {
            --pending_invites_;
            return;
        }
        // Set once for the reused window: it cleans up whichever invitation is current at the time
        // of the hide.
        invite_window_->on_hide = Alive([this] { CleanUpInvitation(); });
    }
    // Each invitation keeps its own record; the window takes it only when it shows.
    auto invite = std::make_shared<Invitation>(Countdown("invite_", "battle_invite_window_counter_pivot_", true));
    invite->mode_id = mode_id;
    invite->inviter = inviter;

    ShowRequest r;
    r.window = invite_window_;
    r.additional_resources = {kInviteAnimations};
    // Stand in for the icon when the mode's slot is not in the slot list.
    std::string icon_material = "transparent";
    std::string icon_file = "data/res/materials/info_window_new_game_layers.xmtl";
    if (auto slot = FindSlot(mode->slot_id)) {
        icon_material = slot->icon_material;
        icon_file = slot->xmtl_path;
    }
    // A missing icon file leaves the window without an icon instead of asking for a resource that
    // is not there.
    if (!icon_file.empty() && s_.file_exists(icon_file)) {
        r.additional_resources.push_back(icon_file);
        r.additional_sprites.push_back("battle_invite_window_game_icon_zone");
        if (s_.set_icon_material) s_.set_icon_material("battle_invite_window_game_icon_zone", icon_material);
    }
    r.params.enqueue = true;
    // The callback owns the record while the request is queued, since `invite_` takes it only on
    // showing.
    r.on_window_shown = Alive([this, invite] { OnInvitationShown(invite); });
    manager_.ShowWindow(std::move(r));
}

void BattleDialogs::OnInvitationShown(const std::shared_ptr<Invitation>& invite) {
    --pending_invites_;
    invite_ = invite;
    const BattleInviter& u = invite->inviter;
    // Phones put the full name on one line; other screens use a line each for name and surname.
    if (s_.phone_ui()) {
        screen_.SetTextLine("battle_invite_window_name", u.first_name + " " + u.last_name, true);
    } else {
        screen_.SetTextLine("battle_invite_window_name", u.first_name, true);
        screen_.SetTextLine("battle_invite_window_surname", u.last_name, true);
    }
    screen_.SetTextLine("battle_invite_window_total_battles", std::to_string(u.rating), true);
    screen_.SetTextLine("battle_invite_window_win_value", std::to_string(u.wins), true);
    screen_.SetTextLine("battle_invite_window_lose_value", std::to_string(u.loses), true);
    screen_.SetTextLine("battle_invite_window_level_text", std::to_string(u.level), true);
    screen_.SetTextLine("battle_invite_window_name_battle", GetBattleGameName(invite->mode_id), true);
    if (auto mode = FindMode(invite->mode_id)) {
        screen_.SetTextLine("battle_invite_window_time_value",
                            FormatNumber(mode->time) + " " + s_.localize("BATTLE_INVITE.TIME_SUFFIX"), true);
        screen_.SetTextLine("battle_invite_window_bet_value", s_.format_money(s_.bet_money(mode->bet_id), std::nullopt),
                            true);
        std::optional<int> symbols;
        if (auto n = s_.screen_number("battle_invite_window_coins_symbols_count")) symbols = static_cast<int>(*n);
        screen_.SetTextLine("battle_invite_window_entry_value", s_.format_money(mode->coins_fee, symbols), true);
        // The prize is twice the entry fee: a fee of 500 gives 1000 before formatting.
        screen_.SetTextLine("battle_invite_window_prize_coin", s_.format_money(2 * mode->coins_fee, symbols), true);
    }
    if (s_.make_avatar) invite->avatar = s_.make_avatar(u.photo, "battle_invite_window_avatar");
    // The countdown belongs to the invitation, so its callback holds it weakly; a strong pointer
    // would keep both alive.
    invite->countdown.Start(static_cast<int>(s_.battles_timeout()), Alive([this, weak = std::weak_ptr<Invitation>(invite)] {
        // The countdown of an invitation that another one has replaced must not dismiss the newer
        // one.
        if (weak.lock() != invite_) return;
        s_.send("battle.interrupt", {});
        DismissInvitation();
    }));
}

void BattleDialogs::CleanUpInvitation() {
    // Taken out of the member first, so code reached during the clean-up finds no current
    // invitation. A second call finds nothing and returns.
    auto invite = std::move(invite_);
    invite_.reset();
    if (!invite) return;
    invite->avatar.reset();
    invite->countdown.Stop();
}

// Closes the invitation and turns it into a search for the inviter, where the fee is checked. The
// flag makes a second press, or a cancel after it, do nothing.
void BattleDialogs::BattleInviteAccept() {
    if (!invite_ || invite_->accepted) return;
    invite_->accepted = true;
    // Copied before the hide, whose handler releases the invitation.
    const std::int64_t mode_id = invite_->mode_id, user_id = invite_->inviter.user_id;
    manager_.HideWindow();
    const std::optional<BattleModeOffer> mode = FindMode(mode_id);
    // The mode may have left the offers since the invitation was shown; the window is then simply
    // closed.
    if (!mode) return;
    const std::optional<BattleSlotDesc> slot = FindSlot(mode->slot_id);
    ShowBattleSearchWindow(mode_id, mode->slot_id, slot ? slot->path : std::string(), user_id);
}

void BattleDialogs::BattleInviteCancel() {
    if (!invite_ || invite_->accepted) return;
    // Sent before the dismissal, which lets go of the inviter's id. A timeout sends
    // battle.interrupt instead.
    s_.send("battle.cancelinvite", {{"userId", invite_->inviter.user_id}});
    DismissInvitation();
}

void BattleDialogs::DismissInvitation() {
    if (invite_replaced_result_ && result_.battle_result_window_data) {
        // A copy, because showing the result again overwrites the stored record.
        const BattleResultRecord record = *result_.battle_result_window_data;
        // Cleared so that a later dismissal does not bring the same result back again.
        invite_replaced_result_ = false;
        if (record.type == "win") return ShowBattleWinWindow(record.coins, record.rating, record.interrupted, false);
        if (record.type == "draw") return ShowBattleDrawWindow(record.coins, false);
        return ShowBattleLoseWindow(false);
    }
    manager_.HideWindow();
    if (invite_) return;   // the next invitation came out of the queue
    if (s_.screen_name() == "lobby") return s_.show_lobby_battles();
    // Away from the lobby, the flag given with the invitation decides whether the player stays on
    // the current screen.
    if (!result_.dont_return_to_lobby) s_.set_current_screen("lobby");
}

}  // namespace vellory::ui
