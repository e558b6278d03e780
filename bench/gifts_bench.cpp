// bench/gifts_bench.cpp: the send-gifts window over 1,000 friends on the shipped lobby: its opening
// (candidates, both lists' cells and their layout) and one frame of the lobby with the window open
// while its friends list moves, built in the same binary as update_bench.cpp so the figures come
// from one run beside the busy screen. Goal: each under a 16.7 ms frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/lobby_world.h"
#include "core/screen/screen.h"
#include "core/shell/shell.h"
#include "platform/host.h"
#include "platform/scene.h"
#include "script/engine.h"
#include "ui/ui_windows.h"

namespace {

using namespace vellory;

constexpr const char* kThousandFriends = R"(
  local names = {"Zoe", "adam", "Ben", "Ab", "Abc", "Mila", "Oskar", "ida", "Lena", "Karl"}
  local friends = {}
  for i = 1, 1000 do
    friends[i] = {first_name = names[i % 10 + 1], last_name = "Friend" .. i, login_id = "friend-" .. i, user_id = 1000 + i}
  end
  function GetFriends() return friends end
  function GetSentGifts() return {} end
  function GetUserId() return 1 end
  function VornConnectionSendMessage() end
)";

struct LobbyWorld : bench::LobbyWorld {
    explicit LobbyWorld(bench::BenchFolder& folder) : bench::LobbyWorld(folder, kThousandFriends) {}
    void Open() { engine.RunString("game.scripts.ui_windows.ShowSendGiftsFriendsWindow(0)", "=bench"); }
    void Close() { engine.RunString("game.scripts.ui_windows.HideWindow()", "=bench"); }
    platform::SceneNodePtr FriendsList() {
        for (const auto& node : app->shell().game().current_screen->node->Children())
            if (node->Name() == "send_gift_window_friends_cells") return node;
        return nullptr;
    }
};

void BM_OpenSendGiftsWindow(benchmark::State& state) {
    bench::BenchFolder folder("vellory_gifts_bench_");
    LobbyWorld world(folder);
    if (!world.OnLobby()) return state.SkipWithError("the lobby did not open");
    for (auto _ : state) {
        world.Open();
        state.PauseTiming();
        const platform::SceneNodePtr list = world.FriendsList();
        if (!list || list->Children().size() != 1000) return state.SkipWithError("the friends are not listed");
        world.Close();
        world.Update();
        world.Update();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenSendGiftsWindow)->Unit(benchmark::kMillisecond);

void BM_UpdateSendGiftsScroll(benchmark::State& state) {
    bench::BenchFolder folder("vellory_gifts_bench_");
    LobbyWorld world(folder);
    if (!world.OnLobby()) return state.SkipWithError("the lobby did not open");
    world.Open();
    const platform::SceneNodePtr list = world.FriendsList();
    if (!list || list->Children().size() != 1000) return state.SkipWithError("the friends are not listed");
    for (int i = 0; i < 10; ++i) world.Update();
    // The list's one node moves a step each frame, as under a finger: its cells follow.
    double y = list->Position().y;
    for (auto _ : state) {
        y += 3;
        list->SetPosition({list->Position().x, y, list->Position().z});
        world.Update();
    }
    state.counters["cells"] = static_cast<double>(list->Children().size());
}
BENCHMARK(BM_UpdateSendGiftsScroll)->Unit(benchmark::kMicrosecond);

}  // namespace
