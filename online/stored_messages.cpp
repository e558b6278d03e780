// online/stored_messages.cpp: the replay log, and the connection's rules around it: reconnect
// with replay, connection errors, activation, the lobby's slot exit and the invited friends.
#include "online/stored_messages.h"

#include <exception>
#include <utility>

#include "core/application.h"
#include "core/settings/application_data.h"
#include "core/settings/constants.h"
#include "core/timers/timers.h"
#include "online/connection.h"
#include "online/pre_send_hooks.h"
#include "online/session_data.h"
#include "platform/host.h"
#include "platform/log.h"

namespace vellory::online {

using platform::Log;
using script::Callback;
using script::Value;
using script::Values;

namespace {
// Stops the action if there is one and empties the holder that was passed in, so a null or already
// stopped action is fine, and a later test of the member shows that nothing is scheduled.
void StopAction(std::shared_ptr<TimerAction>& action) {
    if (action) action->Stop();
    action.reset();
}
}  // namespace

bool IsRecordedAnswer(const std::string& event_name) {
    return event_name == SLOT_INIT_MESSAGE || event_name == BONUS_INIT_MESSAGE || event_name == BONUS_MONEY_MESSAGE ||
           event_name == AUTH_MESSAGE || event_name == DUMMY_MESSAGE;
}

// ---- the list ----------------------------------------------------------------------------------

void StoredMessages::Forget(const std::string& message_id) {
    // Answers are kept one per id, not one per entry, so this takes the answer away from every
    // entry that shares the id.
    responses_.erase(message_id);
    if (message_id == BONUS_INIT_MESSAGE) responses_.erase(BONUS_MONEY_MESSAGE);
}

// The old answer is dropped while entry.message_id can still be read, before the move. From here
// on the new entry counts as missing until Record gets an answer for its id.
void StoredMessages::Append(StoredMessage entry) {
    Forget(entry.message_id);
    logged_missing_.reset();
    entries_.push_back(std::move(entry));
}

void StoredMessages::Clear() {
    entries_.clear();
    responses_.clear();
    logged_missing_.reset();
}

// Unlike Clear, this keeps the entries: Reconnect calls it so that the same requests can go out
// again, each counting as missing until it is answered anew.
void StoredMessages::ForgetAnswers() {
    responses_.clear();
    logged_missing_.reset();
}

// With user.authenticate, lobby.init and slot.init stored, popping to user.authenticate removes
// slot.init, then lobby.init, and leaves one entry.
void StoredMessages::PopTo(const std::string& message_id) {
    std::size_t found = entries_.size();
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].message_id == message_id) {
            found = i;
            break;
        }
    if (found == entries_.size()) return;
    while (entries_.size() > found + 1) {
        Forget(entries_.back().message_id);
        entries_.pop_back();
    }
}

platform::NodePtr StoredMessages::Response(const std::string& message_id) const {
    auto it = responses_.find(message_id);
    return it == responses_.end() ? nullptr : it->second;
}

// An answer is kept even when no entry has its id, and a newer one replaces the older. A null
// event also counts as an answer for FirstMissing, which looks only for the key, although Response
// then returns nullptr.
void StoredMessages::Record(const std::string& message_id, platform::NodePtr event) {
    responses_[message_id] = std::move(event);
    if (logged_missing_ == message_id) logged_missing_.reset();
}

// Searches in the order the requests were stored. An empty list has nothing missing, so AllLoaded
// is true for it.
std::optional<std::string> StoredMessages::FirstMissing() const {
    for (const auto& entry : entries_)
        if (!responses_.count(entry.message_id)) return entry.message_id;
    return std::nullopt;
}

bool StoredMessages::AllLoaded() const {
    const std::optional<std::string> missing = FirstMissing();
    if (!missing) return true;
    // Callers may ask often; the same missing answer is worth one line.
    if (logged_missing_ != missing) {
        Log("message ", *missing, " not loaded");
        logged_missing_ = missing;
    }
    return false;
}

std::optional<std::string> StoredMessages::LastId() const {
    if (entries_.empty()) return std::nullopt;
    return entries_.back().message_id;
}

// ---- Connection: stored messages ---------------------------------------------------------------

void Connection::SendStoredMessage(const std::string& message_id, int plugin, const Request& request,
                                   script::CallbackPtr reconnect_handler) {
    // The entry is stored before the request leaves: Append forgets the old answer of this id, and
    // done after the send it could also wipe the new one.
    stored_.Append(StoredMessage{message_id, plugin, request, std::move(reconnect_handler)});
    SendMessage(plugin, request);
    WatchAnswers();
}

void Connection::ClearStoredMessages() {
    stored_.Clear();
    StopAction(answer_watch_);
}

// The answer watch keeps running here. If the pop took the last unanswered entry, OnAnswersMissing
// finds nothing missing and returns.
void Connection::PopStoredMessages(const std::string& pop_to) { stored_.PopTo(pop_to); }

platform::NodePtr Connection::GetStoredResponse(const std::string& message_id) const {
    return stored_.Response(message_id);
}

std::optional<std::string> Connection::GetLastStoredMessageId() const { return stored_.LastId(); }

bool Connection::IsAllStoredMessagesLoaded() const { return stored_.AllLoaded(); }

// The steps after the first check run only when every stored entry has its answer: they end a
// reconnect under way, then tell the level script.
void Connection::OnStoredMessageLoaded(const std::string& message_id, const platform::NodePtr& event) {
    stored_.Record(message_id, event);
    if (stored_.FirstMissing()) return;
    StopAction(answer_watch_);
    if (reconnecting_) {
        // Lowered before the handler is called, so that a handler which starts something new finds
        // this reconnect over.
        reconnecting_ = false;
        StopAction(reconnect_timeout_);
        // Only the newest entry's handler runs. It belongs to the last place the player had
        // reached; the entries before it only led there.
        if (!stored_.empty())
            if (script::CallbackPtr handler = stored_.entries().back().reconnect_handler) handler->Call();
    }
    Shell& shell = online_.app.shell();
    if (!shell.HasGame()) return;
    shell.ExecuteOnNextUpdate(Guard(
                                      [this] {
                                          // Looked up when the update comes, since the screen may
                                          // have changed after the answer. This runs whenever the
                                          // list becomes complete, not just after a reconnect.
                                          ScreenScript* level = FindScript("level");
                                          if (level && level->Has("OnAllStoredMessagesReceived"))
                                              level->Call("OnAllStoredMessagesReceived");
                                      }),
                              false);
}

void Connection::Disconnect() {
    // A reconnect under way ends here: none of its steps may bring the link back on its own.
    StopReconnect();
    StopAction(answer_watch_);
    ClearSessionData();
    stored_.Clear();
    PostNative("VornConnection Disconnect");
    link_requested_ = false;
    // With this flag down OnActivate does not bring the link back when the game returns to the
    // foreground.
    connect_initiated_ = false;
    // What was left to press went with the connection it would act on.
    carried_alert_.reset();
}

void Connection::StopReconnect() {
    // A reconnect queued for the next update has no handle to stop. It compares this number with
    // the one it was queued under and gives up when they differ.
    ++reconnect_generation_;
    StopResends();
    StopAction(reconnect_wait_);
    StopAction(reconnect_timeout_);
    StopAction(fresh_connect_);
    StopAction(delayed_reconnect_);
    StopAction(login_resend_);
    reconnecting_ = false;
    reconnect_window_shown_ = false;
}

void Connection::WatchAnswers() {
    Timer* main = MainTimer();
    if (!main || !stored_.FirstMissing()) return;
    // Each call starts the wait again, so the time counts from the latest send and not from the
    // first unanswered one.
    StopAction(answer_watch_);
    answer_watch_ = main->DelayedAction(STORED_ANSWER_TIMEOUT, Guard([this] {
        answer_watch_.reset();
        OnAnswersMissing();
    }));
}

void Connection::OnAnswersMissing() {
    // Asked again at this point, because entries may have been answered, popped or cleared since
    // the watch was started.
    const std::optional<std::string> missing = stored_.FirstMissing();
    if (!missing) return;
    // The buttonless reconnect alert has its own time-out, which brings the RECONNECT alert.
    if (reconnecting_ && reconnect_window_shown_) return;
    const std::string reason = "Answer to " + *missing + " missing";
    Log("No answer to '", *missing, "' within ", static_cast<int>(STORED_ANSWER_TIMEOUT), " s of its send");
    StopReconnect();
    // As for a connection error in the background: close the link; the activation reconnects.
    if (is_active_ != true) {
        PostNative("VornConnection Disconnect");
        link_requested_ = false;
        return;
    }
    ReconnectAfterFailure(reason);
}

// ---- Connection: reconnect ---------------------------------------------------------------------

void Connection::Reconnect(bool dont_show_alert) {
    connect_initiated_ = true;
    if (!was_connected_) {
        // Never connected: start afresh. The connect waits on the main timer, which outlives a
        // screen switch, so the flag set above never strands later connects.
        Disconnect();
        if (Timer* main = MainTimer())
            fresh_connect_ = main->DelayedAction(1, Guard([this] {
                fresh_connect_.reset();
                ConnectToServer();
            }));
        else
            ConnectToServer();
        return;
    }
    // One reconnect at a time: what an earlier one scheduled goes (its alert stays counted).
    const bool window_shown = reconnect_window_shown_;
    StopReconnect();
    reconnect_window_shown_ = window_shown;
    // The entries stay for PerformReconnect to send again. Without this the old answers would make
    // the list look complete before the server had answered anything.
    stored_.ForgetAnswers();
    reconnecting_ = true;
    Timer* main = MainTimer();
    // With the alert, the reconnect starts after a short wait and has a time-out. Without dialogs,
    // without a main timer or on a silent call it starts at once, and only the answer watch guards
    // it.
    if (FindScript("ui_windows") && !dont_show_alert && main) {
        reconnect_window_shown_ = true;
        ShowAlert(true, nullptr, std::nullopt, {Localized("RECONNECTING")}, true);
        const bool slow_device =
            StoreName() == AMAZON_STORE_NAME && online_.app.host().properties().Get("Device") == "D01E";
        reconnect_wait_ = main->DelayedAction(slow_device ? 3 : 1, Guard([this] {
            reconnect_wait_.reset();
            PerformReconnect();
        }));
        // Counts from the moment the alert is shown, so it also covers the wait above and the
        // one-second steps between the re-sends.
        reconnect_timeout_ = main->DelayedAction(RECONNECT_TIMEOUT, Guard([this] {
            reconnect_timeout_.reset();
            ShowReconnectTimeoutAlert();
        }));
        return;
    }
    PerformReconnect();
}

void Connection::PerformReconnect() {
    RequestScreen("loader");
    ClearSessionData();
    PostNative("VornConnection Reconnect");
    link_requested_ = true;
    StopResends();
    Timer* main = MainTimer();
    const auto& entries = stored_.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const StoredMessage& entry = entries[i];
        if (!entry.message) continue;   // the placeholder is never sent
        // Copied out of the entry, because the list may be changed or cleared before the delayed
        // send runs.
        Request request = entry.message;
        const int plugin = entry.plugin;
        auto send = [this, request, plugin] {
            SendMessage(plugin, request);
            WatchAnswers();
        };
        // The delay follows the place in the list. With user.authenticate, the placeholder and
        // slot.init stored, the first leaves after 1 s, the placeholder sends nothing, and
        // slot.init leaves after 3 s, which gives the login time to be answered.
        if (main)
            resends_.push_back(main->DelayedAction(static_cast<double>(i + 1), Guard(std::move(send))));
        else
            send();
    }
}

void Connection::StopResends() {
    for (const auto& action : resends_)
        if (action) action->Stop();
    resends_.clear();
}

void Connection::CarryAlert(bool error_type, script::CallbackPtr on_ok, const std::optional<std::string>& ok_text,
                            const std::vector<std::string>& lines, bool enqueue) {
    Shell& shell = online_.app.shell();
    // A single alert is remembered, the latest one. The screen is held weakly, so the note does
    // not keep a closed screen alive.
    carried_alert_ = CarriedAlert{error_type, std::move(on_ok), ok_text, lines, enqueue,
                                  shell.HasGame() ? std::weak_ptr<void>(shell.game().current_screen) : std::weak_ptr<void>()};
    if (carried_alert_check_) return;
    if (Timer* main = MainTimer())
        carried_alert_check_ = main->StartPeriodicCall(CARRIED_ALERT_CHECK, Guard([this] { CheckCarriedAlert(); }));
}

void Connection::CheckCarriedAlert() {
    auto stop_checking = [this] {
        if (carried_alert_check_) carried_alert_check_->Stop();
        carried_alert_check_.reset();
    };
    if (!carried_alert_) return stop_checking();
    Shell& shell = online_.app.shell();
    if (!shell.HasGame() || !shell.game().current_screen) return;
    // Null when that screen has been destroyed or there was none. It then cannot equal the current
    // screen, and the alert is treated as taken by a switch.
    const std::shared_ptr<void> shown_on = carried_alert_->screen.lock();
    if (shell.game().current_screen == shown_on) {
        // Still on its screen: closed there without its button (the back key), it is the player's choice.
        ScreenScript* windows = FindScript("ui_windows");
        if (windows && windows->Has("IsAlertWindowShown") && !windows->Call("IsAlertWindowShown", {}).Truthy()) {
            carried_alert_.reset();
            stop_checking();
        }
        return;
    }
    // Taken by a switch: shown again once the switch has landed on a screen with dialogs.
    if (shell.PendingScreenRequest() || !FindScript("ui_windows")) return;
    // Copied so that the arguments stay valid even if carried_alert_ is replaced while the alert
    // is being shown.
    const CarriedAlert alert = *carried_alert_;
    std::string text;
    for (const auto& line : alert.lines) text += (text.empty() ? "" : " / ") + line;
    Log("Alert shown again on screen '", shell.game().current_screen->name, "': ", text);
    ShowAlert(alert.error_type, alert.on_ok, alert.ok_text, alert.lines, false, alert.enqueue);
}

// Sends the whole log in one go after a single delay, in list order, over the link as it is: no
// screen change and no reconnect. A second call replaces the first, StopReconnect cancels it, and
// without a main timer nothing is sent.
void Connection::ResendStoredMessagesLater(double delay) {
    StopAction(login_resend_);
    Timer* main = MainTimer();
    if (!main) return;
    login_resend_ = main->DelayedAction(delay, Guard([this] {
        login_resend_.reset();
        // A copy: a hook may store or pop while the requests leave.
        const std::vector<StoredMessage> entries = stored_.entries();
        for (const auto& entry : entries)
            if (entry.message) SendMessage(entry.plugin, entry.message);
        WatchAnswers();
    }));
}

void Connection::ShowReconnectTimeoutAlert() {
    // The answers may have come in the meantime, which lowers reconnecting_; then there is nothing
    // to report.
    if (!reconnecting_ || !reconnect_window_shown_) return;
    reconnecting_ = false;
    reconnect_window_shown_ = false;
    const std::string reason = "Reconnect timeout";
    Log("Reconnect timed out after ", static_cast<int>(RECONNECT_TIMEOUT), " s");
    StopReconnect();
    StopAction(answer_watch_);
    PostNative("VornConnection Disconnect");
    link_requested_ = false;
    ShowReconnectAlert(reason);
}

void Connection::ShowReconnectAlert(const std::string& reason) {
    LogFlurryEvent("ReconnectPopupShown", {{"Reason", reason}});
    ShowAlert(true, Guard([this, reason] {
                  LogFlurryEvent("ReconnectPopupClick", {{"Reason", reason}});
                  SetInputState(false);
                  // Keeps the log up to the login only, so the replay brings the player back in
                  // without reopening the slot or bonus. It has to come before Reconnect, which
                  // may send what is left at once.
                  PopStoredMessages(AUTH_MESSAGE);
                  Reconnect();
              }),
              Localized("RECONNECT"), {Localized("CONNECTION_ERROR")});
}

// ---- Connection: connection errors -------------------------------------------------------------

void Connection::OnVornConnectionError(int error_code, const std::string& error) {
    try {
        const std::string reason = std::string("Connection error code ") + ConnectionErrorName(error_code) +
                                   " error " + error;
        Log(reason);
        link_requested_ = false;
        if (is_active_ != true) {
            PostNative("VornConnection Disconnect");
            return;
        }
        // Set while a silent reconnect waits for the next update, so further errors of the same
        // broken link do not start a second recovery.
        if (ignore_connection_errors_) return;
        // The link is gone: the steps of a reconnect in progress (its wait, its re-sends, which
        // would switch to the loader over the alert this error brings) would only fail again.
        StopReconnect();
        StopAction(answer_watch_);

        const std::optional<std::string> screen = CurrentScreenName();
        const bool in_battle = online_.app.app_data().Get(IS_BATTLE_ACTIVE).Truthy();
        Shell& shell = online_.app.shell();
        // One silent reconnect is tried outside the menu, the loader and battles. While
        // tried_reconnect_after_error_ stays set, the next error goes to ReconnectAfterFailure
        // instead.
        if (screen && *screen != "main_menu" && *screen != "loader" && !tried_reconnect_after_error_ && !in_battle &&
            shell.HasGame()) {
            ignore_connection_errors_ = true;
            tried_reconnect_after_error_ = true;
            LogFlurryEvent("AutoReconnect", {}, true);
            // Read after StopReconnect above has raised it. If it is 4 here and a Disconnect makes
            // it 5 before the update, the queued reconnect is dropped.
            const std::uint64_t generation = reconnect_generation_;
            shell.ExecuteOnNextUpdate(Guard(
                                              [this, generation] {
                                                  // Lowered before the generation check. After an
                                                  // early return it would otherwise stay set, and all
                                                  // later connection errors would be ignored.
                                                  ignore_connection_errors_ = false;
                                                  // A disconnect since the error ended it.
                                                  if (generation != reconnect_generation_) return;
                                                  Reconnect(true);
                                              }),
                                      true);
            return;
        }
        ReconnectAfterFailure(reason);
    } catch (const std::exception& e) {
        Log("ERROR in OnVornConnectionError: ", e.what());
    }
}

void Connection::ReconnectAfterFailure(const std::string& reason) {
    // With dialogs at hand the player decides through the RECONNECT button. On a screen without
    // them the reconnect starts by itself after RECONNECT_DELAY, or at once when there is no main
    // timer.
    if (FindScript("ui_windows")) {
        PostNative("VornConnection Disconnect");
        link_requested_ = false;
        ShowReconnectAlert(reason);
        return;
    }
    if (Timer* main = MainTimer())
        delayed_reconnect_ = main->DelayedAction(RECONNECT_DELAY, Guard([this] {
            delayed_reconnect_.reset();
            Reconnect();
        }));
    else
        Reconnect();
}

// ---- Connection: activation --------------------------------------------------------------------

void Connection::OnActivate() {
    if (is_active_ == true) return;
    is_active_ = true;
    // Back before the delay ran out: the link was never closed, so its pending disconnect is
    // cancelled first.
    if (disconnect_on_deactivate_) {
        disconnect_on_deactivate_->Stop();
        disconnect_on_deactivate_.reset();
    }
    // Nothing to restore when the link is up or on its way, or when no connect was ever asked for.
    if (connected_ || connecting_ || !connect_initiated_) return;
    if (IsErrorAlertShown()) return;
    const std::optional<std::string> screen = CurrentScreenName();
    if (screen && *screen != "main_menu") Reconnect();
}

void Connection::OnDeactivate() {
    if (is_active_ == false) return;
    is_active_ = false;
    if (IsErrorAlertShown()) return;
    // The link outlives a short absence: it is closed only if OnActivate has not cancelled this
    // action within the delay.
    if (Timer* main = MainTimer())
        disconnect_on_deactivate_ = main->DelayedAction(DISCONNECT_ON_DEACTIVATE_DELAY, Guard([this] {
            disconnect_on_deactivate_.reset();
            PostNative("VornConnection Disconnect");
        }));
}

// ---- Connection: lobby and invitations ---------------------------------------------------------

void Connection::OnLobbyOpen() {
    if (!online_.session) return;
    Session& session = online_.session->fields();
    // A set slot id means that the player comes from a slot. It is cleared after the exit is sent,
    // so opening the lobby again sends no second one.
    if (!session.current_slot_id) return;
    pre_send_->ResetPromoEnded();
    Request exit = NewRequest("slot.exit");
    (*exit)["slotId"] = *session.current_slot_id;
    SendMessage(1, exit);
    session.current_slot_id.reset();
}

void Connection::ReportFriendsInvited(const std::string& request_id, const std::vector<std::string>& friends) {
    std::string referrer;
    for (const auto& id : friends) {
        // Both characters are separators in the report, so an id that holds one could not be told
        // apart from its neighbours.
        if (id.find_first_of(",_") != std::string::npos) {
            Log("WARNING: invited friend id '", id, "' holds ',' or '_', left out of the report");
            continue;
        }
        if (!referrer.empty()) referrer += ",";
        // Friends 12 and 34 with request 7 give "12_7,34_7". If every id was left out the string
        // stays empty and nothing is sent.
        referrer += id + "_" + request_id;
    }
    if (referrer.empty()) return;
    Request invite = NewRequest("user.invite");
    (*invite)["referrer_id"] = referrer;
    SendMessage(1, invite);
}

}  // namespace vellory::online
