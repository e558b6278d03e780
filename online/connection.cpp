// online/connection.cpp: environment, connect and login, send, the native callbacks and the
// two-pass dispatch; the helpers every piece of the connection shares. The stored messages and
// the reconnect rules are in online/stored_messages.cpp.
#include "online/connection.h"

#include <exception>
#include <utility>

#include "core/application.h"
#include "core/settings/application_data.h"
#include "core/settings/constants.h"
#include "core/helpers/json.h"
#include "core/screen/screen.h"
#include "core/screen/touch_queue.h"
#include "core/helpers/utilities.h"
#include "online/analytics.h"
#include "online/guest_engine.h"
#include "online/pre_send_hooks.h"
#include "online/server_errors.h"
#include "online/session_data.h"
#include "online/social_manager.h"
#include "platform/host.h"
#include "platform/log.h"
#include "script/binder.h"
#include "script/engine.h"

namespace vellory::online {

using platform::Log;
using script::Callback;
using script::Value;
using script::Values;

// Takes a plain int because the value comes from outside: the bound callback passes -1 for a state
// that isn't a number.
const char* ConnectionStateName(int state) {
    switch (state) {
        case VORN_STATE_DISCONNECTED: return "Disconnected";
        case VORN_STATE_CONNECTING: return "Connecting";
        case VORN_STATE_CONNECTED: return "Connected";
        default: return "Unknown";
    }
}

const char* ConnectionErrorName(int code) {
    switch (code) {
        case VORN_ERROR_GENERIC: return "Generic";
        case VORN_ERROR_SEND_QUEUE_OVERFLOW: return "SendQueueOverflow";
        case VORN_ERROR_TIMEOUT: return "Timeout";
        case VORN_ERROR_INVALID_HEADER: return "InvalidHeader";
        case VORN_ERROR_HASH_MISMATCH: return "HashMismatch";
        default: return "Unknown";
    }
}

// The store is tested before the device class, so an Android pad from the Amazon store is 7 and
// not 4. Otherwise a phone and a pad give 1 and 2 on iOS, 3 and 4 on Android. An unknown or empty
// OS counts as an iOS phone, 1.
int MobileType(const std::string& os_type, const std::string& device_class, const std::string& store_name) {
    const bool pad = device_class == "pad";
    if (os_type == "iOS") return pad ? 2 : 1;
    if (os_type == "Android") {
        if (store_name == AMAZON_STORE_NAME) return 7;
        return pad ? 4 : 3;
    }
    return 1;
}

// Registers itself in online first, then builds the two helpers that work on this object. The
// session hook is installed only if a session exists by now; one made later isn't connected to
// server_errors_.
Connection::Connection(Online& online, ConnectionHooks hooks) : online_(online), hooks_(std::move(hooks)) {
    online_.connection = this;
    pre_send_ = std::make_unique<PreSendHooks>(*this);
    server_errors_ = std::make_unique<ServerErrors>(*this);
    if (online_.session) {
        // The hook may outlive this object. alive_ expires together with it, so the raw `this` may
        // be touched only after the test; the other callbacks handed out here follow the same
        // pattern.
        std::weak_ptr<bool> alive = alive_;
        online_.session->hooks.on_authenticated = [this, alive](const platform::Node& event) {
            if (!alive.expired()) server_errors_->OnAuthenticated(event);
        };
    }
}

Connection::~Connection() {
    // The parsers of the server's verdicts live in this object.
    online_.parsers.erase("error");
    online_.parsers.erase("user.ping");
    // A connection made later may have registered itself meanwhile; its pointer must stay.
    if (online_.connection == this) online_.connection = nullptr;
}

// ---- shared helpers ----------------------------------------------------------------------------

std::optional<std::string> Connection::CurrentScreenName() const {
    // Both the game and its screen may be missing, for example while the shell starts, so the
    // callers get an empty optional and not an empty name.
    Shell& shell = online_.app.shell();
    if (!shell.HasGame() || !shell.game().current_screen) return std::nullopt;
    return shell.game().current_screen->name;
}

// The pointer is borrowed from the game's script table and is good only as long as that table
// keeps the script. It is null without a game, without a table or when the id is unknown, so look
// it up at each use and test it.
ScreenScript* Connection::FindScript(const std::string& id) const {
    Shell& shell = online_.app.shell();
    if (!shell.HasGame() || !shell.game().scripts) return nullptr;
    return shell.game().scripts->Find(id);
}

// Borrowed from the game like the script pointers; null without a game.
Timer* Connection::MainTimer() const {
    Shell& shell = online_.app.shell();
    return shell.HasGame() ? shell.game().main_timer.get() : nullptr;
}

// Belongs to the current screen, so it must not be kept across a screen change.
Timer* Connection::UiTimer() const {
    Shell& shell = online_.app.shell();
    if (!shell.HasGame() || !shell.game().current_screen) return nullptr;
    return shell.game().current_screen->FindTimer("ui").get();
}

void Connection::RequestScreen(const std::string& name) { online_.app.shell().SetCurrentScreen(name, false, {}); }

void Connection::PostNative(const std::string& command) { online_.app.host().native().PostNativeCommand(command); }

// The hook replaces the default entirely; it isn't called in addition to it.
void Connection::SetInputState(bool enabled) {
    if (hooks_.SetInputState) {
        hooks_.SetInputState(enabled);
        return;
    }
    Shell& shell = online_.app.shell();
    // The qualified name reaches the free function; unqualified, the member of the same name would
    // hide it.
    if (shell.HasGame()) vellory::SetInputState(shell.game().current_screen.get(), enabled);
}

std::string Connection::Localized(const std::string& key) const {
    return online_.app.localization().GetLocalizedString(key);
}

void Connection::LogFlurryEvent(const std::string& event, const FlurryParams& params, bool add_social_network_info) {
    if (hooks_.LogFlurryEvent) {
        hooks_.LogFlurryEvent(event, params, add_social_network_info);
        return;
    }
    if (online_.analytics) {
        // Analytics adds NetworkName to the list it is given, and the caller's list is const here,
        // so it works on a copy.
        FlurryParams copy = params;
        online_.analytics->LogFlurryEvent(event, copy, add_social_network_info);
    }
}

namespace {
// Read from the engine at each use, so the global need not exist yet when the connection is made.
Value AlertTypeError(script::Engine& engine) { return engine.GetGlobal("ALERT_TYPE_ERROR"); }
}  // namespace

// Returns false when there is no ui_windows script to show the alert, true once the call was made.
// The arguments are positional, so an absent one is passed as an empty value to keep the later
// ones in their places.
bool Connection::ShowAlert(bool error_type, script::CallbackPtr on_ok, const std::optional<std::string>& ok_text,
                           const std::vector<std::string>& lines, bool show_progress_indicator, bool enqueue) {
    ScreenScript* windows = FindScript("ui_windows");
    if (!windows) return false;
    std::vector<Value> texts;
    for (const auto& line : lines) texts.emplace_back(line);
    Values args{error_type ? AlertTypeError(online_.app.engine()) : Value(),
                on_ok ? Value(on_ok) : Value(),
                Value(),
                ok_text ? Value(*ok_text) : Value(),
                Value::List(std::move(texts)),
                Value(show_progress_indicator)};
    // The enqueue flag is the tenth argument: six are there already, three empty values fill the
    // gap and true follows.
    if (enqueue) {
        args.insert(args.end(), {Value(), Value(), Value(), Value(true)});
    }
    if (on_ok) {
        // The button ends the carry before it acts, so an alert it brings is carried in its place.
        CarryAlert(error_type, on_ok, ok_text, lines, enqueue);
        std::weak_ptr<bool> alive = alive_;
        // Replaces only the callback the window gets; CarryAlert was given the unwrapped one. If
        // the connection is gone by the time of the press, just the reset is skipped and on_ok
        // still runs.
        args[1] = Value(Callback::Make([this, alive, on_ok](const Values& a) {
            if (!alive.expired()) carried_alert_.reset();
            return on_ok->Call(a);
        }));
    }
    windows->Call("ShowAlertWindow", args);
    return true;
}

// Without the window script, or with one that lacks the operation, the answer is that no alert is
// shown.
bool Connection::IsErrorAlertShown() const {
    ScreenScript* windows = FindScript("ui_windows");
    if (!windows || !windows->Has("IsAlertWindowShown")) return false;
    return windows->Call("IsAlertWindowShown", {AlertTypeError(online_.app.engine())}).Truthy();
}

// Wraps an action for use as a script callback that may fire after this object is gone: it then
// does nothing. Unlike the wrapper in ShowAlert, which still calls on_ok, the whole action is
// skipped.
script::CallbackPtr Connection::Guard(std::function<void()> action) const {
    std::weak_ptr<bool> alive = alive_;
    return Callback::Make([alive, action = std::move(action)](const Values&) {
        if (!alive.expired()) action();
        return Value();
    });
}

// The host's UUID property wins. The fallback uses the host's secrets, and a failure there travels
// as an exception through BuildAndSendLogin to ConnectToServer, which turns it into
// OnLoginImpossible.
std::string Connection::DeviceId() {
    if (auto uuid = online_.app.host().properties().Get("UUID")) return *uuid;
    return FallbackDeviceId(online_.app.host().secrets());
}

// Tries the hook, then the script global GetStoreName. If that isn't a function or returns no
// text, the name is empty, which MobileType handles as any store but Amazon's.
std::string Connection::StoreName() {
    if (hooks_.GetStoreName) return hooks_.GetStoreName();
    Value fn = online_.app.engine().GetGlobal("GetStoreName");
    if (!fn.IsFunction()) return std::string();
    Value name = fn.AsFunction()->Call();
    return name.IsText() ? name.AsText() : std::string();
}

void Connection::ClearSessionData() {
    if (hooks_.ClearSessionData)
        hooks_.ClearSessionData();
    else if (online_.session)
        online_.session->Clear();
}

// ---- connect -----------------------------------------------------------------------------------

void Connection::ConnectToServer() {
    // May be null as long as the hooks answer in its place. Host and port below use it unchecked,
    // so hooks that answer for login and servers must come with those for host and port.
    SocialManager* social = online_.social;
    const bool logged_in = hooks_.IsLoggedIn ? hooks_.IsLoggedIn() : social && social->IsLoggedIn();
    const bool servers = hooks_.IsServersSetted ? hooks_.IsServersSetted() : social && social->IsServersSetted();
    if (!logged_in || !servers) return;
    // A second call while an attempt stands does nothing, so the session isn't cleared and no
    // second login is stored.
    if (connect_initiated_) return;

    // Cleared ahead of the new login, so that nothing of an earlier session mixes with what the
    // server sends next.
    ClearSessionData();
    connect_initiated_ = true;
    const std::string host = hooks_.GetNetworkHost ? hooks_.GetNetworkHost() : social->GetNetworkHost();
    const std::string port = hooks_.GetNetworkPort ? hooks_.GetNetworkPort() : social->GetNetworkPort();
    PostNative("VornConnection Connect " + host + " " + port);
    // Tells SendMessage that a link is on its way: the login goes out below before any state
    // change has come in, and the native part queues it.
    link_requested_ = true;
    authenticating_ = true;

    // Worked out before LoadUserInfo, because the login reads mobile_type_ and on_loaded may run
    // at once.
    Value os = online_.app.app_data().Get(OS_TYPE);
    mobile_type_ = MobileType(os.IsText() ? os.AsText() : std::string(), online_.app.shell().device().GetPlatform(),
                              StoreName());

    // The placeholder is appended before the login, which on_loaded may store at once, so it comes
    // ahead of it in the list.
    stored_.Append(StoredMessage{DUMMY_MESSAGE, 0, nullptr, nullptr});

    std::weak_ptr<bool> alive = alive_;
    // May run inside LoadUserInfo or long after ConnectToServer has returned. It therefore catches
    // its own failures; the outer catch covers only LoadUserInfo itself, and a late exception
    // would have nobody above to take it.
    auto on_loaded = [this, alive] {
        if (alive.expired()) return;
        try {
            BuildAndSendLogin();
        } catch (const std::exception& e) {
            OnLoginImpossible(e.what());
        }
    };
    try {
        if (hooks_.LoadUserInfo)
            hooks_.LoadUserInfo(on_loaded);
        else if (social)
            social->LoadUserInfo(on_loaded);
    } catch (const std::exception& e) {
        OnLoginImpossible(e.what());
    }
    // Reached on failure too, since both catches carry on to here.
    SetInputState(true);
}

void Connection::OnLoginImpossible(const std::string& why) {
    // The guest login needs a device id kept on the disk; without room for it the player is told
    // so and goes back to the login screen, instead of the client ending.
    Log("The login can't be made: ", why);
    Disconnect();
    // The way back to the login screen hangs on the alert's button, so the screen changes only
    // when the player presses it.
    ShowAlert(true, Guard([this] {
                  SetInputState(false);
                  RequestScreen("main_menu");
              }),
              Localized("CANCEL"), {Localized("CONNECTION_ERROR"), Localized("DEVICE_ID_NOT_KEPT")});
}

// Builds the login from device and application data, then lets the social side fill in the
// account. It runs once the user info is loaded, and exceptions are left to the caller, on_loaded.
void Connection::BuildAndSendLogin() {
    Application& app = online_.app;
    Request login = NewRequest(AUTH_MESSAGE);
    auto& fields = *login;
    fields["mobile"] = mobile_type_;
    fields["lang"] = app.localization().GetCurrentLocale();
    fields["deviceId"] = DeviceId();
    // Optional fields, here and for adid, are left out when there is no value; they aren't sent
    // empty.
    if (auto referrer = app.config().GetProfileProperty("ADXReferrer")) fields["referrer"] = *referrer;
    fields["version"] = PROTOCOL_ENGINE_VERSION;
    Value adid = app.app_data().Get(ADVERTISING_IDENTIFIER);
    if (!adid.IsNone()) fields["adid"] = ToJson(adid);
    // Comes last, so the social side can add to the fields set above or overwrite them.
    if (hooks_.FillAuthMessage)
        hooks_.FillAuthMessage(fields);
    else if (online_.social)
        online_.social->FillAuthMessage(fields);

    std::weak_ptr<bool> alive = alive_;
    // Passed along with the stored login as its handler: it picks the first screen after the
    // login, the loader if something must be downloaded and the lobby otherwise.
    auto handler = Callback::Make([this, alive](const Values&) {
        if (alive.expired()) return Value();
        const bool download = online_.app.shell().hooks().NeedsDownloadLobby &&
                              online_.app.shell().hooks().NeedsDownloadLobby();
        if (download) {
            // A missing current screen compares unequal to "loader", so the loader is requested
            // then as well; only a loader already open is left as it is.
            if (CurrentScreenName() != std::optional<std::string>("loader")) RequestScreen("loader");
        } else {
            RequestScreen("lobby");
        }
        return Value();
    });
    SendStoredMessage(AUTH_MESSAGE, 0, login, handler);
}

// ---- send --------------------------------------------------------------------------------------

void Connection::SendMessage(int plugin, const Request& request) {
    // Sends one request now, without storing it. A null request is ignored.
    if (!request) return;
    auto event = request->find("event");
    // The name serves the log line below; a missing event or one that isn't text gives an empty
    // name.
    const std::string name = event != request->end() && event->is_string() ? event->get<std::string>() : "";
    // A false from the hooks stops the request here without a log line. A request with no event
    // field skips them and is sent as it is.
    if (event != request->end() && !pre_send_->Run(plugin, request)) return;

    // While a link is being made the native part queues the request and sends it once
    // connected; only without one is it lost (the native part answers with an error, and what
    // must survive is replayed from the stored list).
    if (!connected_ && !connecting_ && !link_requested_) Log("Request '", name, "' sent while not connected");

    // Invalid UTF-8 from a caller is replaced rather than thrown: the request still leaves.
    using Json = nlohmann::ordered_json;
    // The server gets an array even for a single request: {"event":"x"} leaves as [{"event":"x"}].
    std::string json = Json::array({*request}).dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string quoted;
    quoted.reserve(json.size() + 8);
    for (char c : json) {
        if (c == '\'')
            quoted += "\\u0027";
        else
            quoted += c;
    }
    const std::string p = std::to_string(plugin);
    // The plugin number appears twice, so for plugin 1 the command starts "VornConnection
    // SendMessage 1 1" and the quoted array follows.
    PostNative("VornConnection SendMessage " + p + " " + p + " '" + quoted + "'");
}

// ---- native callbacks --------------------------------------------------------------------------

void Connection::OnVornConnectionStateChanged(int state) {
    // The caller is the host, so a failure in a hook or script call is logged and goes no further.
    try {
        Log("Connection state changed ", ConnectionStateName(state));
        // Both flags are set anew from each state, so they are never true together, and a state
        // that is neither clears both.
        connecting_ = state == VORN_STATE_CONNECTING;
        connected_ = state == VORN_STATE_CONNECTED;
        // Only ever set in this method: it records that a link was up at some time, not that it is
        // up now.
        if (connected_) was_connected_ = true;
        ApplicationData& data = online_.app.app_data();
        if (connected_) {
            if (hooks_.SetBackgroundMode) hooks_.SetBackgroundMode(true);
            tried_reconnect_after_error_ = false;
            data.Set(PROMO_ACTIONS_SHOWN, Value(false));
        } else {
            // Taken for every state but connected, so it also runs while a link is still being
            // made.
            if (hooks_.SetBackgroundMode) hooks_.SetBackgroundMode(false);
            data.Set(LAST_GAMES_RESOURCES_DOWNLOAD_TIME, Value());
        }
        if (connected_ && reconnect_window_shown_) {
            if (ScreenScript* windows = FindScript("ui_windows")) windows->Call("HideWindow");
        }
    } catch (const std::exception& e) {
        Log("ERROR in OnVornConnectionStateChanged: ", e.what());
    }
}

namespace {
// The name of an event: the first attribute of its `event` child; empty without one.
const platform::NodeText* EventNameOf(const platform::Node& event) {
    // The returned pointer looks into the node, so the event must stay alive while the name is in
    // use.
    platform::NodePtr child = event.Child("event");
    if (!child || child->Attributes().empty()) return nullptr;
    return &child->Attributes().front().second;
}
}  // namespace

// Works in two passes: first every event goes to its parser, then the recorded answers are passed
// to the stored messages. In a message with events A and B, both are parsed before A is recorded,
// so whatever its recording sets off finds B's data in place.
void Connection::OnVornConnectionMessage(int /*first_plugin*/, int plugin, const std::string& message) {
    if (plugin != 0 && plugin != 1) {
        Log("ERROR: Received message for unsupported plugin ", plugin);
        return;
    }
    platform::NodePtr root;
    try {
        // Text that can't be parsed costs just this message; the link and the stored list stay as
        // they were.
        root = platform::ParseJson(message, "game server message");
    } catch (const std::exception& e) {
        Log("ERROR: Received message is not JSON, dropped: ", e.what());
        return;
    }
    // Parsers may change the tree's owner (a parser keeps a data node); hold the list.
    const std::vector<platform::NodePtr> events = root->Children();
    const platform::NodeText* name = nullptr;
    try {
        for (const auto& event : events) {
            // Set outside the loop's scope before the parser runs, so the catch below can say
            // which event failed. `events` keeps the node alive that it points into.
            name = EventNameOf(*event);
            if (!name) continue;
            auto parser = online_.parsers.find(*name);
            if (parser != online_.parsers.end()) {
                parser->second(*event);
                continue;
            }
            Log("Received unsupported event ", *name);
            // The level script is optional, as is its operation; it gets the name and the whole
            // event node.
            if (ScreenScript* level = FindScript("level"); level && level->Has("OnUnsupportedEventReceived"))
                level->Call("OnUnsupportedEventReceived", {Value(*name), Value(event)});
        }
    } catch (const std::exception& e) {
        Log("ERROR: Event '", name ? *name : std::string(), "' failed, rest of the message dropped: ", e.what());
        // Leaves before the second pass: after a failed parser none of this message's answers is
        // recorded, not even those of events parsed before it.
        return;
    }
    try {
        for (const auto& event : events) {
            // Looked up afresh because the parsers had the nodes in between.
            const platform::NodeText* recorded = EventNameOf(*event);
            if (recorded && IsRecordedAnswer(*recorded)) OnStoredMessageLoaded(*recorded, event);
        }
    } catch (const std::exception& e) {
        Log("ERROR after the answers of a message were recorded: ", e.what());
    }
}

// ---- bindings ----------------------------------------------------------------------------------

namespace {
// A quarter of the send queue: a script's message past it would overflow the queue and drop the
// link, so it fails its own call instead.
constexpr std::size_t kMaxScriptMessageBytes = 256 * 1024;

// Turns a script value into a request for the two send globals. The operation name is there for
// the error text, so the script learns which call failed.
Request RequestOf(const char* operation, const Value& message) {
    auto request = std::make_shared<nlohmann::ordered_json>(ToJson(message));
    // Anything but an object, such as a number or a list, becomes an empty object, so the later
    // steps can look up fields in it.
    if (!request->is_object()) *request = nlohmann::ordered_json::object();
    // Counts the bare JSON: 262144 bytes pass and 262145 fail. The array brackets and the escaped
    // apostrophes added by SendMessage come on top.
    const std::size_t size = request->dump().size();
    if (size > kMaxScriptMessageBytes)
        Fail("%s: the message has %zu bytes, more than the %zu a message may have", operation, size,
             kMaxScriptMessageBytes);
    return request;
}
}  // namespace

void BindConnection(script::Binder& bind, Online& online) {
    // Looks the connection up at each call, so the globals follow a replaced connection and fail
    // with a clear error once it is gone. Only `online` itself must outlive the bindings.
    auto c = [&online]() -> Connection& {
        if (!online.connection) Fail("The game-server connection is not set up");
        return *online.connection;
    };
    bind.Set("VORN_DEV_PORT", Value(VORN_DEV_PORT));
    bind.Set("VORN_QA_PORT", Value(VORN_QA_PORT));
    bind.Set("VORN_LIVE_PORT", Value(VORN_LIVE_PORT));
    bind.Set("DUMMY_MESSAGE", Value(DUMMY_MESSAGE));
    bind.Set("AUTH_MESSAGE", Value(AUTH_MESSAGE));
    bind.Set("SLOT_INIT_MESSAGE", Value(SLOT_INIT_MESSAGE));
    bind.Set("BONUS_INIT_MESSAGE", Value(BONUS_INIT_MESSAGE));
    bind.Set("BONUS_MONEY_MESSAGE", Value(BONUS_MONEY_MESSAGE));
    bind.Set("ERROR_CODE_BONUS_NOT_ACTIVE", Value(ERROR_CODE_BONUS_NOT_ACTIVE));
    bind.Set("ERROR_CODE_SLOT_LEVEL_TOO_HIGH", Value(ERROR_CODE_SLOT_LEVEL_TOO_HIGH));
    bind.Set("ERROR_CODE_SLOT_FOR_BONUS_NOT_INITIALIZED", Value(ERROR_CODE_SLOT_FOR_BONUS_NOT_INITIALIZED));

    bind.Global("GetVornPort", [c] { return c().GetVornPort(); });
    bind.Global("SetVornPort", [c](std::string name) { c().SetVornPort(name); });
    bind.Global("VornConnectionIsConnected", [c] { return c().IsConnected(); });
    bind.Global("VornConnectToServer", [c] { c().ConnectToServer(); });
    bind.Global("VornConnectionSendMessage",
                [c](int plugin, Value message) { c().SendMessage(plugin, RequestOf("VornConnectionSendMessage", message)); });
    // An omitted handler is passed on as a null callback.
    bind.Global("VornConnectionSendStoredMessage",
                [c](std::string id, int plugin, Value message, std::optional<script::CallbackPtr> handler) {
                    c().SendStoredMessage(id, plugin, RequestOf("VornConnectionSendStoredMessage", message),
                                         handler.value_or(nullptr));
                });
    bind.Global("VornConnectionClearStoredMessages", [c] { c().ClearStoredMessages(); });
    bind.Global("VornConnectionPopStoredMessages", [c](std::string pop_to) { c().PopStoredMessages(pop_to); });
    bind.Global("VornConnectionGetStoredResponse", [c](std::string id) { return c().GetStoredResponse(id); });
    bind.Global("VornConnectionGetLastStoredMessageId", [c] { return c().GetLastStoredMessageId(); });
    bind.Global("VornConnectionIsAllStoredMessagesLoaded", [c] { return c().IsAllStoredMessagesLoaded(); });
    bind.Global("VornConnectionDisconnect", [c] { c().Disconnect(); });
    bind.Global("VornConnectionReconnect", [c](bool dont_show_alert) { c().Reconnect(dont_show_alert); });
    bind.Global("VornConnectionOnActivate", [c] { c().OnActivate(); });
    bind.Global("VornConnectionOnDeactivate", [c] { c().OnDeactivate(); });
    bind.Global("VornConnectionOnLobbyOpen", [c] { c().OnLobbyOpen(); });
    // Only the array part of the list is read, and ids that aren't text, such as numbers, are
    // converted. A value that isn't a table gives an empty list and not an error.
    bind.Global("VornReportFriendsInvited", [c](std::string request, Value list) {
        std::vector<std::string> ids;
        if (list.IsTable())
            for (const Value& id : list.AsTable()->array) ids.push_back(id.IsText() ? id.AsText() : AnyToString(id));
        c().ReportFriendsInvited(request, ids);
    });

    // The native callbacks: whatever the arguments, nothing raises back into the host.
    bind.Global("OnVornConnectionStateChanged", [c](Value state) {
        // Script numbers are cut to an integer, so 2.0 arrives as 2; any other kind of value
        // arrives as -1.
        c().OnVornConnectionStateChanged(state.IsNumber() ? static_cast<int>(state.AsNumber()) : -1);
    });
    bind.Global("OnVornConnectionMessage", [c](Value first, Value plugin, Value message) {
        (void)first;
        // Checked here because the parameters are taken as plain values; typed ones would leave
        // the mismatch to the binder.
        if (!plugin.IsNumber() || !message.IsText()) {
            Log("ERROR: Received message with a malformed plugin or text, dropped");
            return;
        }
        c().OnVornConnectionMessage(0, static_cast<int>(plugin.AsNumber()), message.AsText());
    });
    // A code that isn't a number becomes -1 and a missing text an empty one, so the error is still
    // handled when its details are malformed.
    bind.Global("OnVornConnectionError", [c](Value code, Value error) {
        c().OnVornConnectionError(code.IsNumber() ? static_cast<int>(code.AsNumber()) : -1,
                                  error.IsText() ? error.AsText() : std::string());
    });
}

}  // namespace vellory::online
