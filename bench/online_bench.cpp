// bench/online_bench.cpp: the cost of one typical spin answer from the game server, decoded and
// dispatched to the slot screen's scripts, beside a raw JSON parse of the same text in the same
// run. The ratio of the two is the figure that matters (goal: the dispatch at most 1.5 times
// the raw parse).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "core/application.h"
#include "core/screen/game.h"
#include "core/screen/screen.h"
#include "core/screen/screen_scripts.h"
#include "online/connection.h"
#include "online/module.h"
#include "online/session_data.h"
#include "platform/host.h"
#include "platform/log.h"
#include "platform/node.h"
#include "script/engine.h"

namespace {

using namespace vellory;
namespace fs = std::filesystem;
using nlohmann::json;

// On a shared machine the fastest repetition is the steadiest figure to compare.
double Fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

json LevelJson(int id) {
    const std::int64_t n = id;
    auto pair = [](std::int64_t coins, std::int64_t diamonds) { return json{{"coins", coins}, {"diamonds", diamonds}}; };
    return json{{"id", id},
                {"wagering", 200000 * n * (n - 1) / 2},
                {"maxBetId", id + 2},
                {"bonus", pair(10000 * n, n / 5)},
                {"megaBonus", pair(20000 * n, 2 * (n / 5))},
                {"superBonus", pair(50000 * n, 5 * (n / 5))}};
}

// What the game server answers to a winning spin that ends a free-spins series and reaches a new
// level, in one frame: the four events the local stand-in server sends for it, in its shape, and
// a time-bonus and a tutorial update behind them.
std::string SpinAnswer() {
    json wins = json::array();
    wins.push_back(json{{"type", 1}, {"line", 1}, {"payout", 12000}, {"symbols", {5, 6, 7, 8, 9}}});
    wins.push_back(json{{"type", 1}, {"line", 7}, {"payout", 3000}, {"symbols", {0, 6, 12}}});
    wins.push_back(json{{"type", 3}, {"line", 0}, {"payout", 6000}, {"symbols", {2, 8, 14}}});
    json spin{{"event", "slot.spin"}, {"slotId", 11}, {"reels", {12, 7, 30, 2, 18}}, {"bonus", false},
              {"freeSpins", 0},       {"totalPayout", 21000}, {"wins", wins},          {"betId", 3}};
    json message = json::array();
    message.push_back(spin);
    message.push_back(json{{"event", "user.update"}, {"diamonds", 14}, {"money", 1523400}, {"wagering", 1260000}});
    message.push_back(json{{"event", "user.level"}, {"levels", {{"currentLevel", LevelJson(4)}, {"nextLevel", LevelJson(5)}}}});
    message.push_back(json{{"event", "slot.fsgain"}, {"slotId", 11}, {"count", 10}, {"payout", 48000}});
    message.push_back(json{{"event", "timebonus.update"},
                           {"data", {{"isNew", "false"}, {"timeLeft", 3540}, {"coins", 25000}, {"step", 2}}}});
    message.push_back(json{{"event", "tutorial.update"}, {"tutorials", {"first_spin", "bet_change", "free_spins"}}});
    return message.dump();
}

// A `level` script that takes every call the events of the answer make, and only counts them.
class QuietLevel final : public NativeScript {
public:
    void DeclareOperations(Operations& ops) override {
        for (const char* op : {"OnSlotSpinResponse", "OnUserMoneyUpdated", "OnUserLevelUp", "OnFreeSpinsGain",
                               "OnTimeBonusUpdate", "ResetAutoSpins", "OnUnsupportedEventReceived"})
            ops.Add(op, [this](const script::Values&) {
                ++calls;
                return script::Value();
            });
    }
    int calls = 0;
};

// The smallest data folder the shell starts from, removed afterwards.
class DataFolder : public bench::BenchFolder {
public:
    DataFolder() : BenchFolder("vellory-online-bench-") {
        Write("game.xml",
              "<Game StartScreen=\"slot_1\" LoadingScreen=\"slot_1\">\n"
              "  <AnimationScreens Source=\"data/animations/screens.xml\"/>\n"
              "</Game>\n");
        Write("data/animations/screens.xml", "<Screens>\n  <AnimationScreen Name=\"slot_1\"/>\n</Screens>\n");
        Write("data/strings/strings.xml", "<strings>\n  <string key=\"LOADING\" value=\"Loading\"/>\n</strings>\n");
        Write("data/default_profile.xml", "<Profile IsEnabled=\"1\" Name=\"Player\">\n  <Properties/>\n</Profile>\n");
        Write("data/default_system_properties.xml",
              "<Configuration>\n  <Properties>\n"
              "    <Property Name=\"CurrentPlayerProfile\" Value=\"1\"/>\n"
              "  </Properties>\n</Configuration>\n");
    }
};

// The online module over a started shell, with a slot screen current whose `level` is QuietLevel.
struct SpinWorld {
    explicit SpinWorld(const DataFolder& folder) {
        host = std::make_unique<platform::Host>(folder.QuietHostOptions(clock));
        app = std::make_unique<Application>(*host, engine);
        module = std::make_unique<online::OnlineModule>(*app);
        app->shell().Main();
        Game& game = app->shell().game();
        auto screen = std::make_shared<AnimationScreen>(engine);
        screen->name = "slot_1";
        game.current_screen = screen;
        game.scripts = std::make_shared<ScriptTable>(engine);
        auto quiet = std::make_shared<QuietLevel>();
        level = quiet.get();
        game.scripts->Add(std::make_shared<ScreenScript>(engine, "level", quiet));
        module->session().Clear();
    }
    ~SpinWorld() {
        if (app->shell().HasGame()) {
            app->shell().game().current_screen.reset();
            app->shell().game().scripts.reset();
        }
        module.reset();
        app.reset();
        host.reset();
        platform::SetLogSink(nullptr);
    }

    platform::ManualClockSource clock;
    script::Engine engine;
    std::unique_ptr<platform::Host> host;
    std::unique_ptr<Application> app;
    std::unique_ptr<online::OnlineModule> module;
    QuietLevel* level = nullptr;
};

void BM_DispatchSpinMessage(benchmark::State& state) {
    DataFolder folder;
    SpinWorld world(folder);
    const std::string text = SpinAnswer();
    online::Connection& connection = world.module->connection();
    connection.OnVornConnectionMessage(1, 1, text);   // the first answer makes the session's records
    // A dispatch that failed part-way would be cheap and wrong: check that every event landed,
    // the four that reach `level` (spin, money, end of free spins, time bonus) included.
    const online::Session& session = world.module->session().fields();
    if (session.user_money != 1523400 || !session.user_level || session.user_level->id != 4 ||
        session.tutorials.size() != 3 || world.level->calls != 4) {
        state.SkipWithError("the spin answer was not dispatched in full");
        return;
    }
    for (auto _ : state) connection.OnVornConnectionMessage(1, 1, text);
    if (world.level->calls != 4 * (static_cast<std::int64_t>(state.iterations()) + 1))
        state.SkipWithError("a later spin answer was not dispatched in full");
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_DispatchSpinMessage)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);

void BM_ParseSpinJsonRaw(benchmark::State& state) {
    const std::string text = SpinAnswer();
    for (auto _ : state) {
        json parsed = json::parse(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseSpinJsonRaw)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);

// Not a goal of its own: the share of the dispatch that goes into building the node tree.
void BM_ParseSpinJsonTree(benchmark::State& state) {
    const std::string text = SpinAnswer();
    for (auto _ : state) {
        platform::NodePtr root = platform::ParseJson(text, "spin answer");
        benchmark::DoNotOptimize(root);
    }
}
BENCHMARK(BM_ParseSpinJsonTree)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);

}  // namespace

BENCHMARK_MAIN();
