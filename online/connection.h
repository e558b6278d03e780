// online/connection.h: the game-server connection: environment, connect and login, send, the
// native callbacks with the two-pass dispatch, and (online/stored_messages.cpp) the stored
// requests, reconnect, activation and connection errors. The pre-send hooks live in
// online/pre_send_hooks.*, the server's verdicts in online/server_errors.*. Lua side: BindConnection.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "online/analytics.h"
#include "online/online.h"
#include "online/stored_messages.h"
#include "platform/node.h"
#include "script/callback.h"
#include "script/value.h"

namespace vellory {
class Timer;
class TimerAction;
class ScreenScript;
namespace script { class Binder; }
}  // namespace vellory

namespace vellory::online {

class PreSendHooks;
class ServerErrors;

// Game-server environments; the current one is GetVornPort().
inline constexpr const char* VORN_DEV_PORT = "Dev";
inline constexpr const char* VORN_QA_PORT = "QA";
inline constexpr const char* VORN_LIVE_PORT = "Live";

inline constexpr int VORN_STATE_DISCONNECTED = 0;
inline constexpr int VORN_STATE_CONNECTING = 1;
inline constexpr int VORN_STATE_CONNECTED = 2;

// Error codes of OnVornConnectionError.
inline constexpr int VORN_ERROR_GENERIC = 0;
inline constexpr int VORN_ERROR_SEND_QUEUE_OVERFLOW = 1;
inline constexpr int VORN_ERROR_TIMEOUT = 2;
inline constexpr int VORN_ERROR_INVALID_HEADER = 3;
inline constexpr int VORN_ERROR_HASH_MISMATCH = 4;

// "Disconnected", "Connecting", "Connected", else "Unknown".
const char* ConnectionStateName(int state);
// "Generic", "SendQueueOverflow", "Timeout", "InvalidHeader", "HashMismatch", else "Unknown".
const char* ConnectionErrorName(int code);

inline constexpr double RECONNECT_DELAY = 0.5;
inline constexpr double DISCONNECT_ON_DEACTIVATE_DELAY = 600;
// A reconnect whose answers are not all in by then swaps the buttonless RECONNECTING alert for
// the RECONNECT alert, so a stalled reconnect never leaves the player without a button.
inline constexpr double RECONNECT_TIMEOUT = 30;
// A stored request still without its answer (or the login without the "lobby.init" behind it)
// this long after it left takes the reconnect path with its alert, as a lost link does.
inline constexpr double STORED_ANSWER_TIMEOUT = 30;
// How often an alert taken away by a screen switch is looked for on the screen that replaced it.
inline constexpr double CARRIED_ALERT_CHECK = 0.1;
// The device id used when the host has no "UUID" property is made once and kept here, in
// protected storage, so that such devices do not share one guest account.
inline constexpr const char* DEVICE_ID_SECRET_KEY = "VornDeviceId";

// The mobile type code of the login request.
int MobileType(const std::string& os_type, const std::string& device_class, const std::string& store_name);

// What the connection reaches in parts built elsewhere or later. Each empty entry falls back to
// the default named beside it (see connection.cpp).
struct ConnectionHooks {
    // SetInputState; default: that of the touch queue on the current screen.
    std::function<void(bool enabled)> SetInputState;
    // Background mode of the host: true keeps the application running; default: does nothing
    // (a desktop host has no background mode).
    std::function<void(bool keep_running)> SetBackgroundMode;
    // The store in use ("AmazonStore", ...); default: the Lua global "GetStoreName" when present,
    // else "".
    std::function<std::string()> GetStoreName;
    // LogFlurryEvent(event, params, add_social_network_info); default: online.analytics when set.
    std::function<void(const std::string& event, const FlurryParams& params, bool add_social_network_info)>
        LogFlurryEvent;

    // The social manager; defaults: online.social when set, else not logged in.
    // GetNetworkHost/Port: the address kept for the current network.
    std::function<bool()> IsLoggedIn;
    std::function<bool()> IsServersSetted;
    std::function<std::string()> GetNetworkHost;
    std::function<std::string()> GetNetworkPort;
    std::function<void(std::function<void()> on_loaded)> LoadUserInfo;
    std::function<void(nlohmann::ordered_json& request)> FillAuthMessage;

    // ClearVornConnectionData; default: online.session->Clear() when set.
    std::function<void()> ClearSessionData;
};

class Connection {
public:
    // Sets online.connection, registers the parsers of "error", "user.ping" and the login status
    // (through the session's authenticate seam), and installs the pre-send hooks.
    explicit Connection(Online& online, ConnectionHooks hooks = {});
    virtual ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Online& online() { return online_; }
    ConnectionHooks& hooks() { return hooks_; }
    PreSendHooks& pre_send_hooks() { return *pre_send_; }
    ServerErrors& server_errors() { return *server_errors_; }
    StoredMessages& stored() { return stored_; }

    // ---- environment and state ----
    virtual std::string GetVornPort() const { return vorn_port_; }
    virtual void SetVornPort(const std::string& environment) { vorn_port_ = environment; }
    // VornConnectionIsConnected.
    virtual bool IsConnected() const { return connected_; }
    bool IsConnecting() const { return connecting_; }
    bool IsConnectInitiated() const { return connect_initiated_; }
    bool WasConnected() const { return was_connected_; }
    bool IsAuthenticating() const { return authenticating_.value_or(false); }
    void SetAuthenticating(bool on) { authenticating_ = on; }

    // VornConnectToServer: does nothing without a social login and server addresses, or while a
    // connection is initiated. Otherwise clears the session, posts "VornConnection Connect <host>
    // <port>", stores the placeholder and, once the user information is loaded, the login.
    virtual void ConnectToServer();

    // VornConnectionSendMessage: runs the request's pre-send hook (which may send other requests
    // first, change the request or drop it), then posts "VornConnection SendMessage p p '<json>'".
    // A request sent while no link is up nor being made is logged and posted all the same: the
    // native part answers a send without a link with OnVornConnectionError, which reconnects.
    virtual void SendMessage(int plugin, const Request& request);

    // ---- native callbacks (bound as the globals of the same names) ----
    // None of them lets an error out: what fails is logged.
    void OnVornConnectionStateChanged(int state);
    // Only `plugin` is read. A message on another plugin than 0 or 1, or one whose text is not
    // JSON, is logged and dropped. Otherwise every event goes to its parser in order; a parser
    // that raises ends the message: later events are not dispatched and none of its answers is
    // recorded (what earlier parsers changed stays). The kept answers are recorded afterwards.
    void OnVornConnectionMessage(int first_plugin, int plugin, const std::string& message);
    // Logs "Connection error code <name> error <text>". While inactive it only disconnects; on a
    // game screen, outside a battle, the first error reconnects silently on the next update; else
    // the RECONNECT alert of `ui_windows`, or without it a reconnect 0.5 s later.
    void OnVornConnectionError(int error_code, const std::string& error);

    // ---- stored messages, reconnect and activation (online/stored_messages.cpp) ----
    // VornConnectionSendStoredMessage: appends the entry, forgets the old answer of that id, sends.
    virtual void SendStoredMessage(const std::string& message_id, int plugin, const Request& request,
                                   script::CallbackPtr reconnect_handler = nullptr);
    virtual void ClearStoredMessages();
    virtual void PopStoredMessages(const std::string& pop_to);
    platform::NodePtr GetStoredResponse(const std::string& message_id) const;
    std::optional<std::string> GetLastStoredMessageId() const;
    bool IsAllStoredMessagesLoaded() const;
    // Records an answer; when every entry is answered, ends a running reconnect with the last
    // entry's handler and queues OnAllStoredMessagesReceived of the `level` script.
    void OnStoredMessageLoaded(const std::string& message_id, const platform::NodePtr& event);
    // VornConnectionDisconnect: clears the session and the stored list, posts the disconnect.
    virtual void Disconnect();
    // VornConnectionReconnect.
    virtual void Reconnect(bool dont_show_alert = false);
    // VornConnectionOnActivate / VornConnectionOnDeactivate, for the shell's activation handling.
    void OnActivate();
    void OnDeactivate();
    std::optional<bool> IsActive() const { return is_active_; }
    // VornConnectionOnLobbyOpen.
    void OnLobbyOpen();
    // VornReportFriendsInvited: "user.invite" with referrer_id "A_R,B_R". An id holding "," or
    // "_" would corrupt that list: it is logged and left out.
    void ReportFriendsInvited(const std::string& request_id, const std::vector<std::string>& friends);

    bool IsReconnecting() const { return reconnecting_; }
    // Whether the answers of the stored requests are being waited for (STORED_ANSWER_TIMEOUT).
    bool IsWaitingForAnswers() const { return answer_watch_ != nullptr; }
    // (Re)arms that wait after a stored request left; nothing while every answer is in.
    void WatchAnswers();
    bool ReconnectWindowShown() const { return reconnect_window_shown_; }
    bool TriedReconnectAfterError() const { return tried_reconnect_after_error_; }
    bool IgnoresConnectionErrors() const { return ignore_connection_errors_; }

    // ---- what the pieces share (the current screen, its scripts and timers) ----
    // The current screen's name, none without a current screen.
    std::optional<std::string> CurrentScreenName() const;
    // The current screen's script of that id, nullptr when absent.
    ScreenScript* FindScript(const std::string& id) const;
    // `main_timer` of `game`, and the current screen's "ui" timer; nullptr when absent.
    Timer* MainTimer() const;
    Timer* UiTimer() const;
    void RequestScreen(const std::string& name);
    void PostNative(const std::string& command);
    void SetInputState(bool enabled);
    std::string Localized(const std::string& key) const;
    void LogFlurryEvent(const std::string& event, const FlurryParams& params = {}, bool add_social_network_info = true);
    // Shows ShowAlertWindow(type, on_ok, nil, ok_text, lines, progress[, .., enqueue]) of
    // `ui_windows`; false when the script is absent. `error_type`: the global ALERT_TYPE_ERROR,
    // else no type. Errors of the script pass through.
    bool ShowAlert(bool error_type, script::CallbackPtr on_ok, const std::optional<std::string>& ok_text,
                   const std::vector<std::string>& lines, bool show_progress_indicator = false,
                   bool enqueue = false);
    bool IsErrorAlertShown() const;

    // After a refused login: the stored requests leave again `delay` later, on the main timer, so
    // that the loader's switch to the lobby does not drop them; a reconnect or disconnect does.
    void ResendStoredMessagesLater(double delay);
    // A timer or next-update action that runs `action` while this connection lives.
    script::CallbackPtr Guard(std::function<void()> action) const;

    // The device id of the login: "UUID", else the id kept in protected storage (made once).
    std::string DeviceId();

private:
    void ClearSessionData();
    std::string StoreName();
    void BuildAndSendLogin();
    // The login request could not be built (the device id not kept): the alert, then the login screen.
    void OnLoginImpossible(const std::string& why);
    void PerformReconnect();
    void ShowReconnectTimeoutAlert();
    // The RECONNECT error alert: logged shown with `reason`; its OK logs the click, locks input,
    // keeps only the login and reconnects.
    void ShowReconnectAlert(const std::string& reason);
    void StopResends();
    // Stops every action a reconnect scheduled (the wait before the re-sends, the re-sends, the
    // reconnect time-out, a fresh connect, a delayed reconnect, an alert waiting for a switch) and
    // clears its flags, so that nothing of it runs after a disconnect or a new error.
    void StopReconnect();
    // After a lost link or a missing answer: the RECONNECT alert, or without a dialog script a
    // reconnect RECONNECT_DELAY later.
    void ReconnectAfterFailure(const std::string& reason);
    void OnAnswersMissing();
    // An alert with a button stays the player's until pressed or closed: when a screen switch
    // takes it away, it is shown again on the screen that replaces it.
    void CarryAlert(bool error_type, script::CallbackPtr on_ok, const std::optional<std::string>& ok_text,
                    const std::vector<std::string>& lines, bool enqueue);
    void CheckCarriedAlert();

    Online& online_;
    ConnectionHooks hooks_;
    std::unique_ptr<PreSendHooks> pre_send_;
    std::unique_ptr<ServerErrors> server_errors_;
    StoredMessages stored_;

    std::string vorn_port_ = VORN_LIVE_PORT;
    bool connected_ = false;
    bool connecting_ = false;
    bool connect_initiated_ = false;
    bool was_connected_ = false;
    std::optional<bool> authenticating_;
    int mobile_type_ = 1;

    bool reconnecting_ = false;
    bool reconnect_window_shown_ = false;
    bool tried_reconnect_after_error_ = false;
    bool ignore_connection_errors_ = false;
    std::optional<bool> is_active_;
    std::shared_ptr<TimerAction> disconnect_on_deactivate_;
    std::shared_ptr<TimerAction> reconnect_timeout_;
    std::vector<std::shared_ptr<TimerAction>> resends_;   // the re-sends of the reconnect in progress
    std::shared_ptr<TimerAction> reconnect_wait_;          // the wait before the re-sends
    std::shared_ptr<TimerAction> fresh_connect_;           // the connect after a never-connected reconnect
    std::shared_ptr<TimerAction> delayed_reconnect_;       // RECONNECT_DELAY without a dialog script
    struct CarriedAlert {
        bool error_type = false;
        script::CallbackPtr on_ok;
        std::optional<std::string> ok_text;
        std::vector<std::string> lines;
        bool enqueue = false;
        std::weak_ptr<void> screen;   // the screen it was last shown on
    };
    std::optional<CarriedAlert> carried_alert_;
    std::shared_ptr<TimerAction> carried_alert_check_;
    std::shared_ptr<TimerAction> login_resend_;            // the re-send after a refused login
    std::shared_ptr<TimerAction> answer_watch_;
    // Bumped by StopReconnect: a queued silent reconnect of an older generation does nothing.
    std::uint64_t reconnect_generation_ = 0;
    // A connect or reconnect was posted and no disconnect or error came since: the native part
    // queues what is sent meanwhile.
    bool link_requested_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Every global of the connection, the stored messages and the native callbacks.
void BindConnection(script::Binder& bind, Online& online);

}  // namespace vellory::online
