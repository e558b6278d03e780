// bench/achievements_bench.cpp: the achievements window on the shipped lobby, in the same binary
// as update_bench.cpp so the figures come from one run. BM_OpenAchievementsWindow: the window
// built (its first show on the screen) or shown again, and filled with every group from the
// stand-in's answer; goal within one 16.7 ms frame. BM_UpdateAchievementsScroll: one frame of
// the screen while a page slides; goal at most 0.33 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "bench/lobby_world.h"
#include "devserver/game_server.h"
#include "platform/node.h"

namespace {

using namespace vellory;

// The lobby with the stand-in's answer of every group for the player.
struct LobbyWorld : bench::LobbyWorld {
    explicit LobbyWorld(bench::BenchFolder& folder)
        : bench::LobbyWorld(folder, "function VornConnectionSendMessage() end function GetUserId() return 77 end"),
          reply(platform::ParseJson(devserver::DevServer::AchievementsReply(77, true).dump(), "reply")) {}
    script::Value reply;
};

void BM_OpenAchievementsWindow(benchmark::State& state) {
    bench::BenchFolder folder("vellory_achievements_bench_");
    LobbyWorld world(folder);
    ScreenScript* dialogs = world.Dialogs();
    if (!world.OnLobby() || !dialogs) return state.SkipWithError("no lobby with its dialog script");
    auto open = [&] {
        dialogs->Call("ShowAchievementsWindow", {script::Value(77), script::Value(1)});
        world.host->Pump();   // the shown step: the request goes out
        dialogs->Call("OnUserAchievementsLoaded", {world.reply});
    };
    // The first open also builds the window: timed on its own.
    const auto start = std::chrono::steady_clock::now();
    open();
    state.counters["first_open_ms"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    dialogs->Call("HideWindow", {});
    for (int i = 0; i < 3; ++i) world.Update();
    for (auto _ : state) {
        open();
        state.PauseTiming();
        dialogs->Call("HideWindow", {});
        for (int i = 0; i < 3; ++i) world.Update();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenAchievementsWindow)->Unit(benchmark::kMicrosecond);

void BM_UpdateAchievementsScroll(benchmark::State& state) {
    bench::BenchFolder folder("vellory_achievements_bench_");
    LobbyWorld world(folder);
    ScreenScript* dialogs = world.Dialogs();
    if (!world.OnLobby() || !dialogs) return state.SkipWithError("no lobby with its dialog script");
    dialogs->Call("ShowAchievementsWindow", {script::Value(77), script::Value(1)});
    world.Update();
    dialogs->Call("OnUserAchievementsLoaded", {world.reply});
    for (int i = 0; i < 60; ++i) world.Update();
    int frames = 0;
    bool forward = true;
    for (auto _ : state) {
        // A slide lasts 0.3 s (18 frames): a new one starts as it ends, back and forth.
        if (frames++ % 18 == 0) {
            state.PauseTiming();
            dialogs->Call(forward ? "AchievementsWindowNextPage" : "AchievementsWindowPreviousPage", {});
            forward = !forward;
            state.ResumeTiming();
        }
        world.Update();
    }
}
BENCHMARK(BM_UpdateAchievementsScroll)->Unit(benchmark::kMicrosecond);

}  // namespace
