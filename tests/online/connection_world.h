// tests/online/connection_world.h: the world of the connection tests: the application core on
// the manual clock with a current screen whose scripts are recording fakes, the session data, the
// connection bound into Lua, and a recording game connection behind the native part. Native
// answers go through the host's queue and the bound globals, as the real native part sends them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/screen/screen.h"
#include "core/screen/screen_scripts.h"
#include "online/connection.h"
#include "online/pre_send_hooks.h"
#include "online/server_errors.h"
#include "online/session_data.h"
#include "platform/native/game_connection.h"
#include "script/binder.h"
#include "tests/support/core_world.h"

namespace vellory::testing {

// What reached the wire, one line per call: "Connect h 1", "Send 1 [{...}]", "Disconnect", "Reconnect".
class RecordingGameConnection final : public platform::native::GameConnection {
public:
    // Keeps a reference, not a copy: a test reads the same vector the calls land in, so it must
    // outlive every call made through this object.
    explicit RecordingGameConnection(std::vector<std::string>& calls) : calls_(calls) {}
    void Connect(const std::string& host, int port) override {
        calls_.push_back("Connect " + host + " " + std::to_string(port));
    }
    void SendMessage(int plugin, const std::string& json) override {
        calls_.push_back("Send " + std::to_string(plugin) + " " + json);
    }
    void Disconnect() override { calls_.push_back("Disconnect"); }
    void Reconnect() override { calls_.push_back("Reconnect"); }

private:
    std::vector<std::string>& calls_;
};

// A recording `ui_windows` (or any script): every call as "Op arg|arg|..."; the alerts' OK
// handlers kept so a test can press them.
class RecordingScript final : public NativeScript {
public:
    explicit RecordingScript(std::vector<std::string>& calls) : calls_(calls) {}
    void DeclareOperations(Operations& ops) override {
        // These operations only leave their line in the log and answer with an empty value. Each
        // lambda copies the pointer op, which is fine after the loop because string literals live
        // for the whole program.
        for (const char* op : {"HideWindow", "ShowUpdateApplicationWindow", "ShowHappyTimeActionEndedWindow",
                               "ShowOpenDoorsActionIsOver", "OnAllStoredMessagesReceived",
                               "OnUnsupportedEventReceived", "OnSlotSpin", "SetBoostersForceDisabledDuringAutospin",
                               "OnPlayerSelectedAchievementUpdated", "OnBattleSearchSucceeded", "OnBattleInviteCanceled",
                               "ShowHappyHourWindowAction", "OnUserDetailsLoaded", "OnUserProfileLoaded",
                               "OnUserAchievementsLoaded"}) {
            ops.Add(op, [this, op](const script::Values& args) {
                Record(op, args);
                return script::Value();
            });
        }
        // Besides the log line, an alert leaves state behind: its first argument becomes the type
        // that IsAlertWindowShown compares, and its second, when it is a function, the handler
        // PressOk calls. An alert without a function there clears the handler of the one before.
        ops.Add("ShowAlertWindow", [this](const script::Values& args) {
            Record("ShowAlertWindow", args);
            alert_shown = true;
            alert_type = args.empty() ? script::Value() : args[0];
            on_ok = args.size() > 1 && args[1].IsFunction() ? args[1].AsFunction() : nullptr;
            return script::Value();
        });
        // True only while an alert is up and the question fits it: no argument or an empty one
        // fits any alert, otherwise the types must be equal. After an alert of type "error",
        // asking for "error" gives true and asking for another type gives false. The question
        // itself is not recorded.
        ops.Add("IsAlertWindowShown", [this](const script::Values& args) {
            return script::Value(alert_shown && (args.empty() || args[0].IsNone() || args[0] == alert_type));
        });
        ops.Add("IsWindowPausedGame", [this](const script::Values&) { return script::Value(window_paused); });
    }
    // Presses the OK of the last alert.
    void PressOk() {
        // ASSERT_TRUE returns from PressOk only; the calling test is marked failed but goes on.
        ASSERT_TRUE(on_ok) << "the alert has no OK button";
        // The alert is closed and its handler taken out before the call, because the handler may
        // show another alert. Clearing afterwards would wipe out that new alert's state.
        alert_shown = false;
        auto handler = on_ok;
        on_ok = nullptr;
        handler->Call();
    }

    bool alert_shown = false;
    bool window_paused = false;   // the top window paused the game
    script::Value alert_type;
    script::CallbackPtr on_ok;

private:
    // Empty arguments are written as nothing between the bars, and bars at the end are dropped, so
    // trailing empty arguments leave no trace. For example, an empty value, "x" and an empty value
    // first give "Op |x|" and then "Op |x". A call without arguments is the bare name.
    void Record(const std::string& op, const script::Values& args) {
        std::string line = op;
        for (std::size_t i = 0; i < args.size(); ++i) {
            line += i ? "|" : " ";
            line += Describe(args[i]);
        }
        while (line.size() > op.size() && line.back() == '|') line.pop_back();
        calls_.push_back(line);
    }
    static std::string Describe(const script::Value& v) {
        switch (v.kind()) {
            case script::Value::Kind::None: return "";
            case script::Value::Kind::Boolean: return v.AsBool() ? "true" : "false";
            case script::Value::Kind::Integer: return std::to_string(v.AsInteger());
            // std::to_string writes six decimals, so 0.4 is expected as "0.400000".
            case script::Value::Kind::Number: return std::to_string(v.AsNumber());
            case script::Value::Kind::Text: return v.AsText();
            case script::Value::Kind::Function: return "fn";
            // Only the array part is written, nested tables included: 1 followed by a table of 2
            // and 3 gives "[1/[2/3]]". Named fields do not show, so a test cannot see them in the
            // log.
            case script::Value::Kind::Table: {
                std::string out = "[";
                for (std::size_t i = 0; i < v.AsTable()->array.size(); ++i)
                    out += (i ? "/" : "") + Describe(v.AsTable()->array[i]);
                return out + "]";
            }
            default: return v.KindName();
        }
    }
    std::vector<std::string>& calls_;
};

class ConnectionWorld : public CoreWorld {
protected:
    ConnectionWorld() {
        ShellHooks hooks;
        // The hooks look at the game when they are called, so they follow each screen that
        // SetScreen puts in place.
        hooks.HasCurrentScreen = [this] { return game().current_screen != nullptr; };
        hooks.EvalAnimationScreenState = [this] {
            if (TimerPtr ui = game().current_screen->FindTimer("ui")) ui->Update();
        };
        // The switch is recorded and then carried out at once, so after it windows points at the
        // new screen's recorder, whose alert state starts empty.
        hooks.SwitchScreen = [this](const ScreenRequest& request) {
            switches.push_back(request.name);
            SetScreen(request.name, true);
        };
        hooks.NeedsDownloadLobby = [] { return false; };
        Build(HostOptions("core/shell"), hooks);
        app->shell().Main();
        game().application_active = true;
        engine.SetGlobal("ALERT_TYPE_ERROR", script::Value("error"));

        // Online comes first because the session and the connection are both built on it; the
        // destructor takes them down in the reverse order.
        online = std::make_unique<online::Online>(*app);
        session = std::make_unique<online::SessionData>(*online);
        online::ConnectionHooks connection_hooks;
        connection_hooks.IsLoggedIn = [this] { return logged_in; };
        connection_hooks.IsServersSetted = [] { return true; };
        connection_hooks.GetNetworkHost = [] { return std::string("127.0.0.1"); };
        connection_hooks.GetNetworkPort = [] { return std::string("7001"); };
        // The loading finishes inside the call: on_loaded runs before the hook returns, with no
        // step of the clock in between. The error text goes through "%s" so that a percent sign in
        // it is not read as a format.
        connection_hooks.LoadUserInfo = [this](std::function<void()> on_loaded) {
            if (!user_info_error.empty()) Fail("%s", user_info_error.c_str());
            on_loaded();
        };
        connection_hooks.FillAuthMessage = [](nlohmann::ordered_json& request) { request["loginId"] = "guest-1"; };
        connection_hooks.SetInputState = [this](bool on) { input.push_back(on); };
        connection_hooks.LogFlurryEvent = [this](const std::string& event, const online::FlurryParams& params, bool) {
            std::string line = event;
            for (const auto& [k, v] : params) line += " " + k + "=" + v;
            analytics.push_back(line);
        };
        connection = std::make_unique<online::Connection>(*online, connection_hooks);
        script::Binder bind(engine);
        online::BindConnection(bind, *online);
        host->native().SetGameConnection(std::make_unique<RecordingGameConnection>(wire));
        SetScreen("slot_1", true);
        log.Clear();
    }
    ~ConnectionWorld() override {
        // What refers to online goes before it, and online goes before the world below is torn
        // down, since it was built on the application.
        connection.reset();
        session.reset();
        online.reset();
        TearDownWorld();
    }

    Game& game() { return app->shell().game(); }

    // A fresh current screen (its own "ui" timer), with the recording `ui_windows` unless told not.
    void SetScreen(const std::string& name, bool with_windows) {
        auto screen = std::make_shared<AnimationScreen>(engine);
        screen->name = name;
        screen->timers["ui"] = Timer::Create(host->clock(), false, true);
        game().current_screen = screen;
        game().scripts = std::make_shared<ScriptTable>(engine);
        // windows does not own the script; the table just replaced did. Resetting it keeps a
        // screen without ui_windows from leaving a pointer to the previous screen's recorder.
        windows = nullptr;
        if (with_windows) {
            // Each screen gets a new recorder but they share ui_calls, so the log runs on across
            // screen switches until a test clears it.
            auto fake = std::make_shared<RecordingScript>(ui_calls);
            windows = fake.get();
            game().scripts->Add(std::make_shared<ScreenScript>(engine, "ui_windows", fake));
        }
        auto level = std::make_shared<RecordingScript>(level_calls);
        game().scripts->Add(std::make_shared<ScreenScript>(engine, "level", level));
    }

    // The native part's answers, through the host queue and the bound globals.
    void NativeState(int state) { host->PostGlobalCall("OnVornConnectionStateChanged", {std::int64_t{state}}); }
    // The plugin number fills both of the first two arguments of the global. The call is only
    // queued here; tests follow it with Step to have it handled.
    void NativeMessage(int plugin, const std::string& json) {
        host->PostGlobalCall("OnVornConnectionMessage", {std::int64_t{plugin}, std::int64_t{plugin}, json});
    }
    void NativeError(int code, const std::string& text) {
        host->PostGlobalCall("OnVornConnectionError", {std::int64_t{code}, text});
    }

    // Logged in and connected; the wire and the records emptied.
    void ConnectAndLogIn() {
        connection->OnActivate();
        connection->ConnectToServer();
        NativeState(2);
        // The posted state has to be handled before the lists are cleared, otherwise the traffic
        // of the login would show up in the test's own records.
        Step(0.1);
        wire.clear();
        ui_calls.clear();
    }
    // The events of the sends on the wire, in order ("user.ping", "slot.init" ...).
    std::vector<std::string> SentEvents() const {
        std::vector<std::string> events;
        for (const auto& call : wire) {
            if (call.rfind("Send ", 0) != 0) continue;
            // The offset 7 is the length of "Send 1 ", so what remains is the JSON array. Only its
            // first element is read: a send that carries two events adds one name, and an element
            // without "event" adds an empty one.
            auto json = nlohmann::json::parse(call.substr(7));
            events.push_back(json.at(0).value("event", ""));
        }
        return events;
    }
    // Searches from the end, so a later "Disconnect" or "Reconnect" does not hide the send. With
    // no send on the wire the result is a JSON null, and like SentEvents it looks only at the
    // first element.
    nlohmann::json LastSent() const {
        for (auto it = wire.rbegin(); it != wire.rend(); ++it)
            if (it->rfind("Send ", 0) == 0) return nlohmann::json::parse(it->substr(7)).at(0);
        return nullptr;
    }

    std::unique_ptr<online::Online> online;
    std::unique_ptr<online::SessionData> session;
    std::unique_ptr<online::Connection> connection;
    bool logged_in = true;
    std::string user_info_error;   // LoadUserInfo fails with it when set
    std::vector<std::string> wire;
    std::vector<std::string> ui_calls;
    std::vector<std::string> level_calls;
    std::vector<std::string> switches;
    std::vector<bool> input;
    std::vector<std::string> analytics;
    RecordingScript* windows = nullptr;
};

}  // namespace vellory::testing
