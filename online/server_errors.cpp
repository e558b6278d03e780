// online/server_errors.cpp
#include "online/server_errors.h"

#include <optional>
#include <vector>

#include "core/application.h"
#include "core/settings/application_data.h"
#include "core/settings/constants.h"
#include "core/timers/timers.h"
#include "core/helpers/utilities.h"
#include "online/connection.h"
#include "online/event_reader.h"
#include "online/session_data.h"
#include "online/social_manager.h"
#include "platform/log.h"

namespace vellory::online {

using platform::Log;
using script::Callback;
using script::Value;
using script::Values;


ServerErrors::ServerErrors(Connection& connection) : connection_(connection) {
    Online& online = connection.online();
    online.parsers["error"] = [this](const platform::Node& event) { OnError(event); };
    // The answer to a ping only keeps traffic on the link.
    online.parsers["user.ping"] = [](const platform::Node&) {};
}

void ServerErrors::OnError(const platform::Node& event) {
    const std::optional<std::string> id = EventReader(event, "error").OptionalText("errorId");
    SessionData* session = connection_.online().session;
    if (id && session && session->fields().ignored_errors.erase(*id)) {
        // Swallowed by id alone: the line names the request it was meant for, so a wrong match shows.
        auto& pending = session->fields().ignored_error_requests;
        auto it = pending.find(*id);
        Log("ERROR ", *id, " ignored; pending request: ", it == pending.end() ? std::string("none") : it->second);
        if (it != pending.end()) pending.erase(it);
        return;
    }
    if (id == "101" && connection_.IsAuthenticating()) {
        ShowUpdateVersionAlert();
        return;
    }
    const std::optional<double> number = id ? ParseNumber(*id) : std::nullopt;
    // Before the login is answered there is no lobby to go back to: such an error takes the
    // alert's road like any other.
    if ((number == ERROR_CODE_SLOT_LEVEL_TOO_HIGH || number == ERROR_CODE_SLOT_FOR_BONUS_NOT_INITIALIZED ||
         number == ERROR_CODE_BONUS_NOT_ACTIVE) &&
        !connection_.IsAuthenticating()) {
        if (session) session->fields().current_slot_id.reset();
        connection_.PopStoredMessages(AUTH_MESSAGE);
        connection_.RequestScreen("lobby");
        // No alert: the player is back in the lobby, which is the answer to these errors.
        return;
    }
    if (!connection_.FindScript("ui_windows")) return;
    // On the main timer: a switch in the second before (the loader's to the lobby) must not drop it.
    if (Timer* main = connection_.MainTimer()) {
        const std::string text = id.value_or("");
        const bool has_id = id.has_value();
        main->DelayedAction(1, connection_.Guard([this, text, has_id] { ShowServerErrorAlert(text, has_id); }));
    }
}

void ServerErrors::ShowServerErrorAlert(const std::string& id, bool has_id) {
    Connection& c = connection_;
    std::vector<std::string> lines{c.Localized("CONNECTION_ERROR")};
    if (has_id) lines.push_back(id);
    if (c.stored().entries().size() == 1) {
        c.ShowAlert(true, c.Guard([&c] {
                        c.SetInputState(false);
                        c.Disconnect();
                        c.RequestScreen("main_menu");
                    }),
                    c.Localized("CANCEL"), lines);
        return;
    }
    const std::string reason = "Server error " + id;
    c.LogFlurryEvent("ReconnectPopupShown", {{"Reason", reason}});
    c.ShowAlert(true, c.Guard([&c, reason] {
                    c.LogFlurryEvent("ReconnectPopupClick", {{"Reason", reason}});
                    c.SetInputState(false);
                    c.PopStoredMessages(AUTH_MESSAGE);
                    c.Reconnect();
                }),
                c.Localized("RECONNECT"), lines);
}

void ServerErrors::ShowUpdateVersionAlert(double waited) {
    Connection& c = connection_;
    // The main timer, as for the other errors' alerts: a switch meanwhile must not drop them.
    Timer* ui = c.MainTimer();
    const Value latest = c.online().app.app_data().Get(LATEST_PROTOCOL_ENGINE_VERSION);
    // Only the resource index tells the latest version; without it in time the alert still
    // shows, without the update prompt.
    if (latest.IsNone() && waited < LATEST_VERSION_WAIT) {
        if (ui) ui->DelayedAction(1, c.Guard([this, waited] { ShowUpdateVersionAlert(waited + 1); }));
        return;
    }
    if (latest.IsNone()) Log("Latest engine version unknown after ", static_cast<int>(waited), " s; no update prompt");
    if (!ui || !c.FindScript("ui_windows")) return;
    const std::optional<double> latest_number =
        latest.IsNumber() ? std::optional<double>(latest.AsNumber())
                          : latest.IsText() ? ParseNumber(latest.AsText()) : std::nullopt;
    const bool needs_update = latest_number && PROTOCOL_ENGINE_VERSION < *latest_number;
    ui->DelayedAction(1, c.Guard([&c, needs_update] {
        ScreenScript* windows = c.FindScript("ui_windows");
        if (!windows) return;
        if (needs_update && windows->Has("ShowUpdateApplicationWindow")) windows->Call("ShowUpdateApplicationWindow");
        c.LogFlurryEvent("ReconnectPopupShown", {{"Reason", "Error 101"}});
        // Behind an update prompt the alert waits in the queue, so the prompt is seen first.
        c.ShowAlert(true, c.Guard([&c] {
                        c.LogFlurryEvent("ReconnectPopupClick", {{"Reason", "Error 101"}});
                        c.Reconnect();
                    }),
                    c.Localized("RECONNECT"), {c.Localized("CONNECTION_ERROR"), "101"}, false, needs_update);
    }));
}

void ServerErrors::OnAuthenticated(const platform::Node& event) {
    Connection& c = connection_;
    c.SetAuthenticating(false);
    const double status = EventReader(event, AUTH_MESSAGE).NumberOr("status", 0);
    const std::string number = FormatNumber(status);
    if (status == 0) {
        SocialManager* social = c.online().social;
        SessionData* session = c.online().session;
        Log("Logged in to the game server: network ", social ? social->GetNetworkName() : std::string("none"),
            ", user id ", session ? session->GetUserId() : 0);
        return;
    }
    Log("Login refused by the game server: status ", number);
    if (!c.FindScript("ui_windows")) return;

    std::vector<std::string> lines;
    if (status == 1) {
        for (int i = 1; i <= 5; ++i) lines.push_back(c.Localized("SERVER_UPDATING_ERROR_LINE" + std::to_string(i)));
    } else {
        lines = {c.Localized("CONNECTION_ERROR"), "", "Login status " + number};
    }
    const std::string reason = "Login status " + number;
    c.LogFlurryEvent("ReconnectPopupShown", {{"Reason", reason}});
    c.ShowAlert(false, c.Guard([&c, reason] {
                    c.LogFlurryEvent("ReconnectPopupClick", {{"Reason", reason}});
                    c.Reconnect();
                }),
                c.Localized("RECONNECT"), lines);
    c.ResendStoredMessagesLater(LOGIN_RESEND_DELAY);
}

}  // namespace vellory::online
