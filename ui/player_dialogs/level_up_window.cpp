// ui/player_dialogs/level_up_window.cpp: the level-up window and its neighbours
// (ui/player_dialogs/level_up_window.h).
#include "ui/player_dialogs/level_up_window.h"

#include <cmath>

#include "core/helpers/money.h"
#include "core/helpers/utilities.h"
#include "online/social_manager.h"
#include "platform/log.h"

namespace vellory::ui {

using script::Value;
using script::Values;

namespace {

// The cast cuts any fraction toward zero before formatting, so 1250.9 is shown as 1250 hundredths.
// The amount must be finite and fit 64 bits.
std::string Money(double amount, int max_symbols) {
    return FormatMoneyString(MoneyAmount(static_cast<std::int64_t>(amount)), max_symbols, std::nullopt, true);
}

}  // namespace

LevelUpDialogs::LevelUpDialogs(WindowManager& manager, PlayerServices services, StoreLinks links)
    : manager_(manager), s_(std::move(services)), links_(std::move(links)) {}

// Everything the window shows is read up front and copied into the request's handlers, because
// they run after this method has returned. Without a window or a level nothing is queued and no
// follow-up is asked for.
void LevelUpDialogs::ShowLevelUpWindow() {
    WindowDesc* window = s_.load_window(*FindWindowLayout("level_up_window"));
    if (!window) return;
    // The choice belongs to one showing: a box unticked for an earlier level must not carry over
    // to this one.
    check_ = true;
    const std::optional<PlayerLevel> level = s_.user_level();
    if (!level) {
        platform::Log("ShowLevelUpWindow: the player has no level");
        return;
    }
    const std::optional<double> max_bet = s_.bet_money(level->max_bet_id);
    const ShareCounts share = s_.share_values(online::SHARE_NEW_LEVEL_TYPE);
    // The comparison is strict: 990000 keeps the short plates and 990001 takes the long ones. This
    // one flag picks the plate sprite, both text line names and the symbol limit for the coins (17
    // or 7), so these must change together.
    const bool long_plates = level->bonus_coins > LONG_PLATES_BONUS;
    const std::string diamonds_line =
        long_plates ? "new_level_window_bonus_value_diamonds_long" : "new_level_window_bonus_value_diamonds";
    const std::string coins_line = long_plates ? "new_level_window_bonus_value_long" : "new_level_window_bonus_value";

    ShowRequest r;
    r.window = window;
    r.additional_sprites = {long_plates ? "new_level_window_long_plates" : "new_level_window_short_plates"};
    r.additional_text_lines = {diamonds_line, coins_line};
    // With this set, moving the queue on is left to the OK handler below: its unticked branch
    // calls ProcessWindowQueue itself, and its ticked branch starts the share instead.
    r.params.dont_process_queue_on_ok = true;
    const PlayerLevel shown = *level;
    // The level is a copy, but check_ is read through this at the moment of the press, so toggles
    // made while the window is up count. The dialogs object must therefore outlive the request.
    r.params.on_ok_handler = [this, shown] {
        if (check_) s_.share_new_level(std::to_string(shown.id), shown.bonus_coins);
        else manager_.ProcessWindowQueue();
    };
    r.on_window_shown = [this, shown, max_bet, share, long_plates, diamonds_line, coins_line] {
        s_.set_text(diamonds_line, std::to_string(shown.bonus_diamonds));
        s_.set_text(coins_line, Money(static_cast<double>(shown.bonus_coins), long_plates ? 17 : 7));
        s_.set_text("new_level_window_share_friends",
                    LocalizedWith(s_, "INFO_WINDOW.SHARE_FRIENDS",
                                  {{"{friends}", std::to_string(share.players_count)},
                                   {"{coins}", std::to_string(share.chips_count)}}));
        s_.set_text("new_level_window_level_value", std::to_string(shown.id));
        // A bet without a known amount leaves the line blank instead of showing zero.
        s_.set_text("new_level_window_max_bet_value", max_bet ? Money(*max_bet, 10) : "");
        s_.set_text("new_level_window_super_bonus_value", Money(static_cast<double>(shown.super_bonus_coins), 10));
        s_.set_text("new_level_window_mega_bonus_value", Money(static_cast<double>(shown.mega_bonus_coins), 10));
    };
    manager_.ShowWindow(std::move(r));
    // The follow-ups come after the level-up window's own request, so that it stands ahead of
    // them.
    RequestFollowUps(*level);
}

// Each follow-up goes through the "ui_windows" script. One that is not available is logged, and
// the next is still tried.
void LevelUpDialogs::RequestFollowUps(const PlayerLevel& level) {
    auto call = [this](const char* op, const Values& args) {
        if (!s_.call_script("ui_windows", op, args)) platform::Log("Level-up follow-up '", op, "' is not available");
    };
    // There is no break here: every bonus above zero that starts at this level makes its own call.
    for (const LevelBonus& b : s_.level_bonuses())
        if (b.bonus > 0 && b.level_from == level.id) call("ShowBonusByLevelWindow", {Value(b.level_from), Value(b.bonus)});
    // Levels 3, 8, 13, ...: the guest is reminded of what a network brings.
    if (s_.guest_mode() && level.id >= 3 && (level.id - 3) % 5 == 0) call("ShowInfoSocialConnectingWindow", {});
    // The first slot that opens at exactly this level is announced and the loop ends, even if
    // others share the level. Slots without an id or a level, and those still coming soon, are
    // passed over.
    for (const SlotDesc& slot : s_.slots()) {
        if (!slot.id || !slot.level || slot.coming_soon || *slot.level != static_cast<double>(level.id)) continue;
        call("ShowNewGameWindow", {Value(*slot.id)});
        break;
    }
}

// The flag and the check mark's sprite change together; the OK handler reads the flag, not the
// sprite.
void LevelUpDialogs::NewLevelWindowShare() {
    check_ = !check_;
    s_.set_active("new_level_window_check", check_);
}

void LevelUpDialogs::ShowNinetyNineLinesWindow() {
    WindowDesc* window = s_.load_window(*FindWindowLayout("ninety_nine_lines"));
    if (!window) return;
    ShowRequest r;
    r.window = window;
    manager_.ShowWindow(std::move(r));
}

// The alert's buttons depend on two things. With a store link there is an OK button that opens it
// and then goes to "main_menu"; without one no OK handler is set. The cancel handler is chosen
// separately below.
void LevelUpDialogs::ShowUpdateApplicationWindow(bool cancellable) {
    const std::string link = StoreLinkFor(links_, s_.os_type(), s_.device_class());
    AlertRequest alert;
    alert.type = &ALERT_TYPE_QUESTION;
    // The keys end in LINE1 to LINE5, one text line each.
    for (int i = 1; i <= 5; ++i)
        alert.text_lines.push_back(s_.localize("NEW_APPLICATION_VERSION_AVAILABLE_LINE" + std::to_string(i)));
    if (!link.empty()) {
        alert.ok_text = s_.localize("UPDATE");
        alert.on_ok_handler = [this, link] {
            s_.open_url(link);
            s_.set_screen("main_menu");
        };
    }
    // The empty handler is there to offer a cancel that does nothing more. When a link exists and
    // the alert is not cancellable, no cancel handler is set, which leaves the update as the one
    // handled answer.
    if (cancellable) alert.on_cancel_handler = [] {};
    // Without a store to send the player to, the close button leads back to the login screen.
    else if (link.empty()) alert.on_cancel_handler = [this] { s_.set_screen("main_menu"); };
    manager_.ShowAlertWindow(std::move(alert));
}

void DeclareLevelUpOperations(UiWindows& windows, NativeScript::Operations& ops) {
    struct State {
        std::unique_ptr<LevelUpDialogs> dialogs;
    };
    // The dialogs are created at the first operation and kept in the state stored under
    // "level_up". ShowLevelUpWindow and NewLevelWindowShare have to reach the same object, since
    // the tick lives in it. The lambda holds windows by reference, so windows must outlive the
    // operations.
    auto dialogs = [&windows]() -> LevelUpDialogs& {
        State& state = windows.DialogState<State>("level_up");
        if (!state.dialogs) state.dialogs = std::make_unique<LevelUpDialogs>(windows.manager(), ScreenPlayerServices(windows));
        return *state.dialogs;
    };
    ops.AddAction("ShowLevelUpWindow", [dialogs] { dialogs().ShowLevelUpWindow(); });
    ops.AddAction("NewLevelWindowShare", [dialogs] { dialogs().NewLevelWindowShare(); });
    ops.AddAction("ShowNinetyNineLinesWindow", [dialogs] { dialogs().ShowNinetyNineLinesWindow(); });
    ops.Add("ShowUpdateApplicationWindow", [dialogs](const Values& a) {
        // A call without arguments counts as not cancellable.
        dialogs().ShowUpdateApplicationWindow(!a.empty() && a[0].Truthy());
        return Value();
    });
}

}  // namespace vellory::ui
