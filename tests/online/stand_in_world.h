// tests/online/stand_in_world.h: the client against the stand-in game server through a real
// loopback socket. The client runs on the manual clock; sockets move in real time, so every wait
// turns the client and the server in one loop with a bound. A test prepares its data folder
// (a copy of the shipped data with its own screens), then calls StartClient.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/application.h"
#include "devserver/game_server.h"
#include "online/connection.h"
#include "online/module.h"
#include "online/social_manager.h"
#include "platform/host.h"
#include "platform/native/tcp_connection.h"
#include "script/engine.h"
#include "tests/support/log_oracle.h"
#include "tests/support/temp_dir.h"

namespace vellory::testing {

inline const std::string kStandInData = VELLORY_SOURCE_DATA;

class StandInWorld : public ::testing::Test {
protected:
    // The stand-in, with the shipped sample slot, listening on an ephemeral port.
    StandInWorld() {
        devserver::DevServerOptions server_options;
        server_options.slots.push_back(devserver::LoadSlotData(kStandInData + "/slots/gold_rush/slot.json"));
        server = std::make_unique<devserver::DevServer>(std::move(server_options));
        server->Start();
    }
    ~StandInWorld() override {
        StopClient();
        server->Stop();
    }

    // Host over `data`, application and connection module; `before_main` registers the test's
    // native scripts. Then Main, and every network's game server is the stand-in.
    void StartClient(const std::function<void()>& before_main) {
        platform::Host::Options options;
        options.roots = {home.path(), data.path()};
        options.clock = &clock;
        options.secrets = platform::Host::SecretsChoice::Memory;
        host = std::make_unique<platform::Host>(options);
        platform::native::InstallTcpGameConnection(*host);
        app = std::make_unique<Application>(*host, engine);
        module = std::make_unique<online::OnlineModule>(*app, services);
        if (before_main) before_main();
        // The dialog script's alert type, which the connection reads as a global; a client with
        // the real dialog script has it already.
        if (engine.GetGlobal("ALERT_TYPE_ERROR").IsNone()) engine.SetGlobal("ALERT_TYPE_ERROR", script::Value("error"));
        app->shell().Main();
        const std::string address = "127.0.0.1:" + std::to_string(server->port());
        module->social().SetServers(address, address, address);
    }
    // Before the recordings of a derived fixture go: the client that writes into them.
    void StopClient() {
        module.reset();
        app.reset();
        host.reset();
    }

    online::Connection& connection() { return module->connection(); }
    std::string ScreenName() {
        Shell& shell = app->shell();
        return shell.HasGame() && shell.game().current_screen ? shell.game().current_screen->name : "";
    }
    script::Value Lua(const std::string& code) {
        script::Values out = engine.RunString(code, "=stand-in");
        return out.empty() ? script::Value() : out[0];
    }

    // One turn: a little manual time, the client's pump, the server's sockets (up to 1 ms of real time).
    void Turn(double dt = 0.02) {
        clock.Advance(dt);
        host->Pump();
        server->Poll(1);
        OnTurn();
    }
    virtual void OnTurn() {}
    // Turns until `done`; a condition that never comes fails with its description.
    bool Until(const std::function<bool()>& done, const std::string& what, int max_turns = 2000) {
        for (int i = 0; i < max_turns; ++i) {
            if (done()) return true;
            Turn();
        }
        ADD_FAILURE() << "never came: " << what << " (screen '" << ScreenName() << "')\n" << log.Joined();
        return false;
    }
    // Turns for `seconds` of manual time.
    void Wait(double seconds) {
        for (double t = 0; t < seconds; t += 0.02) Turn();
    }
    std::size_t Received(const std::string& event) const {
        std::size_t n = 0;
        for (const auto& request : server->received()) n += request.event == event;
        return n;
    }
    bool AllAnswered() { return connection().IsConnected() && connection().IsAllStoredMessagesLoaded(); }
    std::vector<std::string> StoredIds() {
        std::vector<std::string> ids;
        for (const auto& entry : connection().stored().entries()) ids.push_back(entry.message_id);
        return ids;
    }

    // From the start screen, a guest login answered by the stand-in.
    void GuestLogIn() {
        Until([&] { return ScreenName() == "main_menu"; }, "the start screen");
        Lua(R"(
            local social = GetSocialManager()
            social.SetEngine(SOCIAL_MANAGER_GUEST_ENGINE)
            social.Login(function() VornConnectToServer() end, function() end, false)
        )");
        Until([&] { return AllAnswered(); }, "the login answered");
    }

    // Slot entry as the slot launch makes it: the stored list back to the login, then "slot.init"
    // stored with the handler that counts its runs and re-enters the slot.
    void EnterSlot() {
        Lua(R"(
            VornConnectionPopStoredMessages("user.authenticate")
            VornConnectionSendStoredMessage("slot.init", 1, {event = "slot.init", slotId = 1}, function()
              slot_handler_runs = (slot_handler_runs or 0) + 1
              SetCurrentScreen("slot_1")
            end)
            SetCurrentScreen("slot_1")
        )");
        Until([&] { return ScreenName() == "slot_1" && connection().GetStoredResponse("slot.init"); },
              "the slot screen with the slot.init answer");
    }

    LogOracle log;
    TempDir home;
    TempDir data;
    platform::ManualClockSource clock;
    script::Engine engine;
    std::unique_ptr<devserver::DevServer> server;
    std::unique_ptr<platform::Host> host;
    std::unique_ptr<Application> app;
    std::unique_ptr<online::OnlineModule> module;
    online::OnlineServices services;   // the host services a test stands in for
};

}  // namespace vellory::testing
