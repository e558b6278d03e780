// fuzz/receive_path.cpp: a message text from the game server through the whole receive path: the
// native answer queued on the host, the bound global, the dispatch, the event parsers and their
// calls on the current screen's scripts (sinks that take every operation).
#include <memory>

#include "core/screen/screen.h"
#include "core/screen/screen_scripts.h"
#include "fuzz/fuzz_world.h"
#include "online/connection.h"
#include "online/session_data.h"
#include "platform/native/game_connection.h"
#include "script/binder.h"

namespace vellory::fuzz {
namespace {

// Stands where the socket would be: connects and sends end here, so the state changes and messages
// a live link would report come only from the calls posted to the host below.
class NullGameConnection final : public platform::native::GameConnection {
public:
    void Connect(const std::string&, int) override {}
    void SendMessage(int, const std::string&) override {}
    void Disconnect() override {}
    void Reconnect() override {}
};

// Takes every operation the connection and the parsers call on screen scripts.
class SinkScript final : public NativeScript {
public:
    // Callers such as IsErrorAlertShown and the unsupported-event branch ask Has before they call,
    // so a name missing from this list changes the path taken and not just the result.
    void DeclareOperations(Operations& ops) override {
        for (const char* op :
             {"HideWindow", "ShowAlertWindow", "IsAlertWindowShown", "ShowUpdateApplicationWindow",
              "ShowHappyTimeActionEndedWindow", "ShowOpenDoorsActionIsOver", "ShowInviteFriendsWindow",
              "HasInviteFriendsWindow", "ShowLevelUpWindow", "ShowLockedFunctionalityWindow",
              "OnAllStoredMessagesReceived", "OnUnsupportedEventReceived", "OnSlotSpin",
              "SetBoostersForceDisabledDuringAutospin", "OnPlayerSelectedAchievementUpdated", "OnBonusMoneyResponse",
              "OnBonusPickResponse", "OnDoubleExitResponse", "OnDoubleInitResponse", "OnDoubleTryResponse",
              "OnFreeSpinsGain", "OnSelectFreeSpins", "OnSharePostIdReceived", "OnSlotSpinResponse", "OnSlotsUpdated",
              "OnTimeBonusUpdate", "OnTutorialUpdate", "OnUserAchievementsLoaded", "OnUserDetailsLoaded",
              "OnUserDiamondsUpdated", "OnUserLevelUp", "OnUserLevelUpdated", "OnUserMoneyUpdated",
              "OnUserProfileLoaded", "OnSlotInitResponse", "OnBonusInitResponse", "ResetAutoSpins"})
            ops.Add(op, [](const script::Values&) { return script::Value(); });
    }
};

// A world with a connection already logged in and told of its state, so that each input starts at
// the arrival of a message. The constructor's order matters: shell, online, session, connection,
// bindings, native sink, screen, and only then the connect.
struct ReceiveWorld : World {
    ReceiveWorld() {
        ShellHooks hooks;
        hooks.HasCurrentScreen = [this] { return game().current_screen != nullptr; };
        // Whatever screen is asked for, a new "slot_1" with new sink scripts takes its place, so a
        // message that leads to a screen change still leaves the world usable for the next one.
        hooks.SwitchScreen = [this](const ScreenRequest&) { SetScreen(); };
        hooks.NeedsDownloadLobby = [] { return false; };
        // The old application goes before the new one is built on the same host and engine;
        // assignment alone would have both alive for a moment.
        app.reset();
        app = std::make_unique<Application>(*host, engine, hooks);
        app->shell().Main();
        game().application_active = true;
        // ShowAlert and IsErrorAlertShown read this global from the engine.
        engine.SetGlobal("ALERT_TYPE_ERROR", script::Value("error"));
        online = std::make_unique<online::Online>(*app);
        // The session comes before the connection, whose constructor installs its on_authenticated
        // hook only if online.session is already set.
        session = std::make_unique<online::SessionData>(*online);
        online::ConnectionHooks connection_hooks;
        // No social manager is made here, so these hooks must answer for it; without the first two
        // ConnectToServer would return before it did anything.
        connection_hooks.IsLoggedIn = [] { return true; };
        connection_hooks.IsServersSetted = [] { return true; };
        connection_hooks.GetNetworkHost = [] { return std::string("127.0.0.1"); };
        connection_hooks.GetNetworkPort = [] { return std::string("7001"); };
        // Calling back at once makes the login be built and sent inside ConnectToServer.
        connection_hooks.LoadUserInfo = [](std::function<void()> on_loaded) { on_loaded(); };
        connection = std::make_unique<online::Connection>(*online, connection_hooks);
        script::Binder bind(engine);
        online::BindConnection(bind, *online);
        // In place before ConnectToServer posts its native Connect command.
        host->native().SetGameConnection(std::make_unique<NullGameConnection>());
        SetScreen();
        connection->OnActivate();
        connection->ConnectToServer();
        host->PostGlobalCall("OnVornConnectionStateChanged", {std::int64_t{2}});
        Step();
    }
    // The connection's destructor erases its parsers from online, so online must be the last of
    // the three to go.
    ~ReceiveWorld() {
        connection.reset();
        session.reset();
        online.reset();
    }
    Game& game() { return app->shell().game(); }
    // Gives the connection what it looks up by name: the timer "ui" for UiTimer, and the scripts
    // "ui_windows" and "level" for FindScript.
    void SetScreen() {
        auto screen = std::make_shared<AnimationScreen>(engine);
        screen->name = "slot_1";
        screen->timers["ui"] = Timer::Create(host->clock(), false, true);
        game().current_screen = screen;
        game().scripts = std::make_shared<ScriptTable>(engine);
        for (const char* id : {"ui_windows", "level"})
            game().scripts->Add(std::make_shared<ScreenScript>(engine, id, std::make_shared<SinkScript>()));
    }
    void Step() {
        clock.Advance(0.1);
        host->Pump();
    }

    std::unique_ptr<online::Online> online;
    std::unique_ptr<online::SessionData> session;
    std::unique_ptr<online::Connection> connection;
};

}  // namespace
}  // namespace vellory::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One world serves the whole run, so state left by one input is still there for the next.
    static vellory::fuzz::ReceiveWorld world;
    vellory::fuzz::InputReader in(data, size);
    // 0 and 1 are the plugins the connection accepts; 2 takes the branch that refuses the message.
    const std::int64_t plugin = in.Byte() % 3;
    world.host->PostGlobalCall("OnVornConnectionMessage", {plugin, plugin, std::string(in.Rest())});
    world.Step();
    return 0;
}
