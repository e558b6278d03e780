// bench/lobby_world.h: the shipped lobby with its dialog script, on the manual clock, for the
// benchmarks of the lobby's dialogs. `setup` is Lua run once the lobby is current (stubs of what
// the benchmark's dialogs call).
#pragma once

#include <memory>

#include "bench/bench_folder.h"
#include "core/application.h"
#include "core/screen/game.h"
#include "core/screen/screen_scripts.h"
#include "core/shell/shell.h"
#include "platform/host.h"
#include "script/engine.h"
#include "ui/ui_windows.h"

namespace vellory::bench {

struct LobbyWorld {
    LobbyWorld(BenchFolder& folder, const char* setup) {
        platform::Host::Options options = folder.QuietHostOptions(clock);
        options.roots = {folder.root() / "home", VELLORY_SOURCE_DATA};
        host = std::make_unique<platform::Host>(options);
        app = std::make_unique<Application>(*host, engine);
        ui::RegisterUiWindows(*app);
        app->shell().Main();
        engine.RunString("SetCurrentScreen('lobby')", "=bench");
        for (int i = 0; i < 60 && !OnLobby(); ++i) Update();
        engine.RunString(setup, "=bench");
    }
    ~LobbyWorld() {
        engine.Close();
        app.reset();
        host.reset();
    }
    bool OnLobby() {
        const auto& screen = app->shell().game().current_screen;
        return screen && screen->name == "lobby";
    }
    ScreenScript* Dialogs() { return app->shell().game().scripts ? app->shell().game().scripts->Find("ui_windows") : nullptr; }
    void Update() {
        clock.Advance(1.0 / 60);
        host->Pump();
    }

    platform::ManualClockSource clock;
    script::Engine engine;
    std::unique_ptr<platform::Host> host;
    std::unique_ptr<Application> app;
};

}  // namespace vellory::bench
