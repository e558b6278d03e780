// ui/gift_actions.cpp: the send-gifts and battle-result buttons (ui/gift_actions.h).
#include "ui/gift_actions.h"

#include "core/application.h"
#include "core/settings/application_data.h"
#include "core/screen/game.h"
#include "core/settings/localization.h"
#include "core/screen/screen.h"
#include "core/shell/shell.h"
#include "core/timers/timers.h"
#include "platform/log.h"
#include "script/callback.h"
#include "ui/dialog_calls.h"
#include "ui/gift_state.h"
#include "ui/player_dialogs/battle_operations.h"

namespace vellory::ui {

using script::Value;
using script::Values;

namespace {

// Carries out the buttons of the friends window for gifts and of the battle result window. Sending
// and trying again first check that their own window is on top, then copy what they need from the
// dialog state, hide the window and only then act. The copy comes first because the friends
// window's hide step resets its state. Work that finishes later, an invitation or a shared win,
// goes on in callbacks that hold the application and not the window.
constexpr double INVITE_DELAY = 1;

// The invitation's progress alert, while it may still be on top: its hide on a failure must not
// take down whatever came after it.
struct InviteProgress {
    // Reached only through a weak reference: once the dialog state lets the record go, a late
    // failure no longer touches the manager.
    WindowManager* manager = nullptr;
    // The manager's show count just after the alert went up; a different count later means that
    // something else has been shown since.
    unsigned shows_at = 0;
};

std::string Localized(Application& app, const char* key) { return app.localization().GetLocalizedString(key); }

void GiftsSentToLevel(Application& app) { CallScreenScript(app, "level", "OnGiftsSent"); }

Value TextList(const std::vector<std::string>& texts) {
    std::vector<Value> items;
    for (const std::string& t : texts) items.emplace_back(t);
    return Value::List(std::move(items));
}

// The social call needs no screen: it runs on the main timer, and what it shows afterwards goes to
// whichever dialog script is current then.
void Invite(UiWindows& windows, const std::vector<std::string>& receivers) {
    Application& app = windows.app();
    WindowManager& m = windows.manager();
    AlertRequest progress;
    progress.text_lines = {Localized(app, "FRIENDS_INVITE_IN_PROGRESS")};
    progress.show_progress_indicator = true;
    m.ShowAlertWindow(std::move(progress));
    // Storing a new record lets go of the one from an earlier invitation, so that one's late
    // failure finds its weak reference expired and can't hide this alert.
    auto shown = windows.DialogState<std::shared_ptr<InviteProgress>>("invite_progress") =
        std::make_shared<InviteProgress>(InviteProgress{&m, m.MainShowCount()});
    std::weak_ptr<InviteProgress> weak = shown;
    Application* a = &app;
    auto finished = script::Callback::Make([a](const Values&) {
        auto close = script::Callback::Make([](const Values&) { return Value(); });
        // The arguments are positional, so a none value holds the place of each one that is not
        // given.
        CallScreenScript(*a, "ui_windows", "ShowAlertWindow",
                         {Value(), Value(), Value(close), Value(), TextList({Localized(*a, "FRIENDS_INVITED")}),
                          Value(false), Value(false), Value(true)});
        return Value();
    });
    auto failed = script::Callback::Make([weak](const Values&) {
        platform::Log("Invitation failed");
        auto p = weak.lock();
        // Hides only while the record lives, no other show has followed and an alert is still up.
        // If the alert went up at count 5 and the count is now 6, the window on top is not this
        // one and stays.
        if (p && p->manager->MainShowCount() == p->shows_at && p->manager->IsAlertWindowShown()) p->manager->HideWindow();
        return Value();
    });
    // With no main timer there is nothing to run the call later, so the failure path runs at once
    // and takes down the progress alert shown above.
    if (!app.shell().HasGame() || !app.shell().game().main_timer) {
        failed->Call();
        return;
    }
    // Runs after Invite has returned, so the receivers and both outcome callbacks are held by
    // value.
    auto run = script::Callback::Make([a, receivers, finished, failed](const Values&) {
        try {
            CallSocialManager(*a, "InviteFriends", {TextList(receivers), Value(finished), Value(failed)});
        } catch (const std::exception& e) {
            // A network without invitations (the guest) refuses the call: that is a failure too.
            platform::Log("InviteFriends: ", e.what());
            // A throw takes the same path as a reported failure; without this the progress alert
            // would stay up with nothing left to end it.
            failed->Call();
        }
        return Value();
    });
    app.shell().game().main_timer->DelayedAction(INVITE_DELAY, run);
}

void SendGifts(UiWindows& windows) {
    // Only the friends window's own button sends: a call from elsewhere would hide another window.
    const WindowDesc* top = windows.manager().Top();
    if (!top || top->name != SEND_GIFT_FRIENDS_WINDOW) return;
    Application& app = windows.app();
    SendGiftsState& state = windows.DialogState<SendGiftsState>(SEND_GIFTS_STATE);
    // The type and the receivers are taken before either hide below. The hide step puts the state
    // back to its defaults, so a type of -1 would then read as GIFT_TYPE_COINS and the list's
    // function would be gone.
    const int gift_type = state.gift_type;
    const std::vector<std::string> receivers = state.selected_login_ids ? state.selected_login_ids() : std::vector<std::string>{};
    if (gift_type == GIFT_TYPE_INVITE) {
        // Has to come before Invite, which puts up the progress alert: a hide after it would act
        // on that alert instead of the friends window.
        windows.manager().HideWindow();
        Invite(windows, receivers);
        return;
    }
    Value request = Value::NewTable();
    request.Set(Value("event"), Value("gifts.sent"));
    request.Set(Value("friendsId"), TextList(receivers));
    request.Set(Value("giftType"), Value(gift_type));
    CallGlobal(app, "VornConnectionSendMessage", {Value(1), request});
    windows.manager().HideWindow();
    GiftsSentToLevel(app);
    ShowGiftSentAlert(windows);
}

void RequestLobby(Application& app) { app.shell().SetCurrentScreen("lobby", false, Value()); }

bool OnLobby(Application& app) {
    AnimationScreen* screen = CurrentScreen(app);
    return screen && screen->name == "lobby";
}

// After the result window (and its share, when ticked): the same battle again, or the lobby.
void TryAgainContinue(Application& app) {
    // Both records come from the application data, not the dialog state, because this runs after
    // the result window has been hidden.
    const Value init = app.app_data().Get(BATTLE_INIT_DATA);
    const Value players = app.app_data().Get(BATTLE_PLAYERS_INFO);
    if (init.IsTable()) {
        const std::optional<double> mode_id = NumberOf(init["mode_id"]);
        const std::optional<double> money = NumberOf(CallGlobal(app, "GetUserMoney"));
        // The fee can be judged only with both numbers known; when either is missing the check is
        // skipped and the search goes ahead.
        if (mode_id && money) {
            for (const Value& battle : PlainRecords(app, "GetBattles", {}, {{"modes", {"id", "coins_fee"}}})) {
                for (const Value& mode : battle["modes"].IsTable() ? battle["modes"].AsTable()->array : std::vector<Value>{}) {
                    // An id that is no number gives an empty optional, which can't equal mode_id,
                    // known to be set here.
                    if (NumberOf(mode["id"]) != mode_id) continue;
                    const std::optional<double> fee = NumberOf(mode["coins_fee"]);
                    // A fee equal to the money is still affordable: with 500 coins a fee of 500
                    // passes, while 501 sets the flag for the lobby and goes there. A mode without
                    // a readable fee passes too.
                    if (fee && *fee > *money) {
                        app.app_data().Set(NEEDS_SHOW_NO_MONEY_WINDOW_ON_LOBBY_RETURN, Value(true));
                        RequestLobby(app);
                        return;
                    }
                    // Leaves only this battle's modes; the outer loop goes on through the
                    // remaining battles.
                    break;
                }
            }
        }
    }
    if (init.IsTable() && players.IsTable()) {
        const Value opponent = players["opponent"];
        // Without an opponent record the id is none, and the search window is still asked for.
        const Value opponent_id = opponent.IsTable() ? opponent["user_id"] : Value();
        if (!CallScreenScript(app, "ui_windows", "ShowBattleSearchWindow",
                              {init["mode_id"], init["slot_id"], init["slot_path"], opponent_id}))
            platform::Log("Dialogs: 'ShowBattleSearchWindow' is not available");
        return;
    }
    if (!init.IsTable()) platform::Log("ERROR: Battle init data not found!!!!");
    if (!players.IsTable()) platform::Log("ERROR: Battle players_info not found!!!!");
    // Reached when either record is missing. On the lobby there is no screen to change to, so the
    // window is hidden instead.
    if (OnLobby(app)) CallScreenScript(app, "ui_windows", "HideWindow");
    else RequestLobby(app);
}

void BattleResultTryAgain(UiWindows& windows) {
    WindowManager& m = windows.manager();
    const WindowDesc* top = m.Top();
    if (!top || top->name != BATTLE_RESULT_WINDOW) return;
    Application& app = windows.app();
    // Read before the hide, which needs it as an argument; it then decides between going on at
    // once and waiting for the share.
    const bool share = BattleResultOf(windows).battle_result_win_check;
    m.HideWindow("", share);
    Application* a = &app;
    if (!share) {
        TryAgainContinue(app);
        return;
    }
    auto go_on = script::Callback::Make([a](const Values&) {
        TryAgainContinue(*a);
        return Value();
    });
    // With a share, the next step runs only when the social manager calls go_on back.
    CallSocialManager(app, "ShareBattleWin", {Value(go_on)});
}

void BattleResultShowHideRatingPopup(UiWindows& windows) {
    Application& app = windows.app();
    // The pop-up has no flag of its own: the sprite's present state is read, and its opposite goes
    // to the sprite and both text lines, which keeps the three in step.
    const bool shown = IsSpriteActive(app, "battle_result_win_rating_popup");
    SetSpriteActive(app, "battle_result_win_rating_popup", !shown);
    SetTextLinesActive(app, {"battle_result_window_rating_popup_line_1", "battle_result_window_rating_popup_line_2"},
                       !shown);
}

void CloseBattleResultWindow(UiWindows& windows) {
    Application& app = windows.app();
    // Copied before the hide, so the choice below does not depend on what hiding does to the
    // record.
    const bool stay = BattleResultOf(windows).dont_return_to_lobby;
    windows.manager().HideWindow();
    // The lobby is requested only from another screen, when the record does not forbid it and the
    // connection is up.
    if (OnLobby(app) || stay || !CallGlobal(app, "VornConnectionIsConnected").Truthy()) return;
    RequestLobby(app);
}

}  // namespace

void ShowGiftSentAlert(UiWindows& windows) {
    AlertRequest sent;
    sent.type = &ALERT_TYPE_GIFT;
    sent.text_lines = {Localized(windows.app(), "LOBBY.GIFT_SENT")};
    sent.autoclose = true;
    windows.manager().ShowAlertWindow(std::move(sent));
}

void OnSendGiftsFriendsWindowHide(UiWindows& windows) {
    SendGiftsState& state = windows.DialogState<SendGiftsState>(SEND_GIFTS_STATE);
    // Moved out, with the state reset, before it runs: if the release leads back here, the second
    // pass finds nothing to release.
    std::function<void()> release = std::move(state.release);
    state = SendGiftsState{};
    if (release) release();
    // Comes after the release, since what the window's parts held can be dropped only once they
    // have let go.
    windows.services().ReleaseUnused();
    GiftsSentToLevel(windows.app());
}

void DeclareGiftActionOperations(UiWindows& windows, NativeScript::Operations& ops) {
    // The operations keep this plain pointer, so the windows object must outlive them.
    UiWindows* w = &windows;
    ops.AddAction("SendGifts", [w] { SendGifts(*w); });
    ops.AddAction("BattleResultTryAgain", [w] { BattleResultTryAgain(*w); });
    ops.AddAction("BattleResultShowHideRatingPopup", [w] { BattleResultShowHideRatingPopup(*w); });
    ops.AddAction("CloseBattleResultWindow", [w] { CloseBattleResultWindow(*w); });
}

}  // namespace vellory::ui
