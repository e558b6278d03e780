// bench/slot_bench.cpp: one update of the sample slot screen (the Gold Rush pack) with its five
// reels spinning, the win lines of the last spin shown and two bonus highlights pulsing, and the
// same in a battle (the clock counting, the bars moving), built in the same binary as
// update_bench.cpp so every figure comes from one run. Goal: at most 2% of a 16.7 ms frame, 0.33 ms.
// BM_UpdateSlotAfterSpins: the idle slot after 1 and after 300 winning spins; nothing a spin makes
// may stay behind, so /300 is at most 1.1 times /1.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/bench_folder.h"
#include "core/application.h"
#include "core/settings/application_data.h"
#include "core/screen/screen_scripts.h"
#include "online/module.h"
#include "online/session_data.h"
#include "platform/host.h"
#include "platform/node.h"
#include "platform/scene.h"
#include "script/engine.h"
#include "slot_machine/battle_hooks.h"
#include "slot_machine/module.h"

namespace {

using namespace vellory;
namespace fs = std::filesystem;

// The stored entry answer: the data file's strips, the reels on the first positions (five gold
// bars across the middle row) and that row's line win. With `bonus_icons`, reels 1 and 2 stand
// on a bonus symbol in their top row and the slot shows bonus anticipation.
std::string EntryAnswer(int free_spins = 0, const char* event = "slot.init", bool bonus_icons = false) {
    std::ifstream in(std::string(VELLORY_SOURCE_DATA) + "/slots/gold_rush/slot.json");
    const nlohmann::json slot = nlohmann::json::parse(in);
    const nlohmann::json stops = bonus_icons ? nlohmann::json{21, 21, 0, 0, 0} : nlohmann::json{0, 0, 0, 0, 0};
    nlohmann::json answer = {{"event", event}, {"betId", 1}, {"lines", 20}, {"symbols", slot["reels"]},
                             {"reels", stops}, {"paytable", nlohmann::json::array()}, {"bonus", false},
                             {"freeSpins", free_spins}, {"totalPayout", 500},
                             {"wins", {{{"type", 1}, {"line", 1}, {"payout", 500}, {"symbols", {5, 6, 7, 8, 9}}}}}};
    if (bonus_icons) answer["showBonusIcons"] = true;
    return answer.dump();
}

// The dialog script of a battle slot as far as the overlay needs it: the start counter closes at once.
class CounterScript final : public NativeScript {
public:
    void DeclareOperations(Operations& ops) override {
        ops.Add("ShowBattleStartCounter", [](const script::Values& args) {
            if (!args.empty() && args[0].IsFunction()) args[0].AsFunction()->Call();
            return script::Value();
        });
    }
};

struct SlotWorld {
    explicit SlotWorld(bench::BenchFolder& folder, bool battle = false, int free_spins = 0, bool bonus_icons = false) {
        platform::Host::Options options = folder.QuietHostOptions(clock);
        options.roots = {folder.root() / "home", VELLORY_SOURCE_DATA};
        fs::create_directories(folder.root() / "home/appdata");
        fs::copy_file(std::string(VELLORY_PACKS_DIR) + "/gold_rush.zip", folder.root() / "home/appdata/gold_rush.zip");
        host = std::make_unique<platform::Host>(options);
        app = std::make_unique<Application>(*host, engine);
        if (battle) {
            online = std::make_unique<online::OnlineModule>(*app);
            app->resolver().RegisterNative("ui_windows", [](const platform::NodePtr&, const script::Value&) {
                return std::make_shared<CounterScript>();
            });
        }
        const platform::NodePtr entry = platform::ParseJson(EntryAnswer(free_spins, "slot.init", bonus_icons), "bench");
        BindSlotTemplate(
            engine,
            [this, entry] {
                SlotTemplateEnvironment env;
                env.stored_slot_init = [entry] { return entry; };
                env.slot_id = 1;
                env.bets = [] { return std::vector<SlotBet>{{1, 100}}; };
                env.server_money = [] { return 100000000LL; };
                env.send_spin = [](const SpinRequest&) { return true; };   // no answer: the reels keep spinning
                // No answer time-out: the slot's clock wraps every 10 s, a whole number of
                // highlight periods, so a bonus highlight still pulses without a jump.
                env.now = [this] { return std::fmod(clock.Now(), 10.0); };
                env.screen.emplace(MakeSlotScreenServices(*app, [] { return 0LL; }));
                const auto& screen = app->shell().game().current_screen;
                env.engine_env.timer = screen->FindTimer("default");
                env.engine_env.screen_node = screen->node;
                env.battle = this->online != nullptr;
                env.make_battle = [this](SlotTemplate& slot) { return MakeScreenBattleOverlay(*app, *this->online, slot); };
                return env;
            },
            [this](std::shared_ptr<ScreenScript> script) { kept = std::move(script); });
        app->shell().Main();
        Update();
        host->fs().Mount("/system/appdata/gold_rush.zip", "/pack1");
        host->fs().AddSearchPath("/pack1");
        app->screen_switch().SetCurrentScreen("gold_rush", true, {}, false);
        for (int i = 0; i < 3; ++i) Update();
        slot = kept ? kept->As<SlotTemplate>() : nullptr;
    }
    ~SlotWorld() {
        kept.reset();
        online.reset();
        app.reset();
        host.reset();
    }
    void Update() {
        clock.Advance(1.0 / 60);
        host->Pump();
    }

    platform::ManualClockSource clock;
    script::Engine engine;
    std::unique_ptr<platform::Host> host;
    std::unique_ptr<Application> app;
    std::unique_ptr<online::OnlineModule> online;
    std::shared_ptr<ScreenScript> kept;
    SlotTemplate* slot = nullptr;
};

void BM_UpdateSpinningSlot(benchmark::State& state) {
    bench::BenchFolder folder("vellory_slot_bench_");
    SlotWorld world(folder, false, 0, true);
    if (!world.slot || !world.slot->scene()) return state.SkipWithError("the slot screen was not built");
    const std::size_t lines = world.slot->GetWinLines().size();
    if (!world.slot->Play()) return state.SkipWithError("the spin did not start");
    // The last spin's lines stay on while the reels turn (its win table left with the spin's start).
    for (std::size_t i = 0; i < lines; ++i) world.slot->ShowWinLine(i);
    for (int i = 0; i < 90; ++i) world.Update();   // every reel up to speed
    // The bonus symbols of reels 1 and 2 lit, as their landing lights them, pulsing from here on.
    world.slot->OnReelSpinStopped(1);
    world.slot->OnReelSpinStopped(2);
    if (world.slot->highlight_sprites().size() != 2) return state.SkipWithError("no bonus highlight");
    const SpinEngine& engine = *world.slot->engine();
    const double offset = engine.Offset(*engine.reels()[4]);
    double lowest = 1, highest = 0;
    for (auto _ : state) {
        world.Update();
        const double alpha = world.slot->highlight_sprites()[0]->Alpha();
        lowest = std::min(lowest, alpha);
        highest = std::max(highest, alpha);
    }
    if (!engine.IsSpinning() || engine.Offset(*engine.reels()[4]) == offset) state.SkipWithError("the reels stand");
    if (state.iterations() >= 30 && highest - lowest < 0.5) state.SkipWithError("the highlight does not pulse");
    state.counters["highlights"] = static_cast<double>(world.slot->highlight_sprites().size());
    state.counters["win_table"] = world.slot->has_win_table() ? 1 : 0;
    state.counters["win_line_sprites"] =
        lines ? static_cast<double>(world.slot->scene()->win_line_sprites()[0].line_sprites.size()) : 0;
}
BENCHMARK(BM_UpdateSpinningSlot)->Unit(benchmark::kMicrosecond);

// The same slot in a battle: the reels spinning, the clock counting down and the bars moving to a
// new score every 0.75 s, so a bar animation is always under way.
void BM_UpdateBattleSlot(benchmark::State& state) {
    bench::BenchFolder folder("vellory_battle_bench_");
    SlotWorld world(folder, true);
    BattleOverlay* battle = world.slot ? world.slot->battle() : nullptr;
    if (!battle) return state.SkipWithError("the battle overlay was not built");
    battle->OnBattleStart();
    for (int i = 0; i < 200; ++i) world.Update();   // the counter's 3 s: the clock runs from here
    if (!battle->battle_started()) return state.SkipWithError("the battle did not start");
    if (!world.slot->Play()) return state.SkipWithError("the spin did not start");
    for (int i = 0; i < 90; ++i) world.Update();
    std::int64_t score = 0;
    int frame = 0;
    const std::int64_t user = world.online->session().GetUserId();
    for (auto _ : state) {
        if (frame++ % 45 == 0) {
            score += 500;
            battle->OnBattleInfoUpdated({{user, score}, {user + 1, score / 2}});
            battle->ApplyUserScore();
        }
        world.Update();
    }
    if (!world.slot->engine()->IsSpinning()) state.SkipWithError("the reels stand");
    state.counters["fill"] = battle->fills().first;
}
BENCHMARK(BM_UpdateBattleSlot)->Unit(benchmark::kMicrosecond);

// A free spin under way: the counter shown and the last spin's win lines on while the reels turn.
void BM_UpdateFreeSpinsSlot(benchmark::State& state) {
    bench::BenchFolder folder("vellory_slot_bench_");
    SlotWorld world(folder, false, 5);
    if (!world.slot || !world.slot->scene()) return state.SkipWithError("the slot screen was not built");
    const std::size_t lines = world.slot->GetWinLines().size();
    const long long balance = world.slot->balance();
    if (!world.slot->Play({}, SpinParams{}, true)) return state.SkipWithError("the free spin did not start");
    if (world.slot->balance() != balance || !world.slot->free_spins_label_shown())
        return state.SkipWithError("not a free spin");
    for (std::size_t i = 0; i < lines; ++i) world.slot->ShowWinLine(i);
    for (int i = 0; i < 90; ++i) world.Update();
    const SpinEngine& engine = *world.slot->engine();
    for (auto _ : state) world.Update();
    if (!engine.IsSpinning()) state.SkipWithError("the reels stand");
}
BENCHMARK(BM_UpdateFreeSpinsSlot)->Unit(benchmark::kMicrosecond);

std::size_t CountNodes(const platform::SceneNode& node) {
    std::size_t n = 1;
    for (const auto& child : node.Children()) n += CountNodes(*child);
    return n;
}

// The idle slot after `spins` winning spins, each played to its end and its count.
void BM_UpdateSlotAfterSpins(benchmark::State& state) {
    bench::BenchFolder folder("vellory_slot_bench_");
    SlotWorld world(folder);
    if (!world.slot || !world.slot->scene()) return state.SkipWithError("the slot screen was not built");
    const platform::NodePtr answer = platform::ParseJson(EntryAnswer(0, "slot.spin"), "bench");
    for (int64_t spin = 0; spin < state.range(0); ++spin) {
        if (!world.slot->Play()) return state.SkipWithError("a spin did not start");
        world.Update();
        world.slot->OnSlotSpinResponse(answer);
        for (int frame = 0; world.slot->spin_started(); ++frame) {
            if (frame > 60 * 30) return state.SkipWithError("a spin did not end");
            world.Update();
        }
    }
    for (int i = 0; i < 60 * 5; ++i) world.Update();   // the count ends; the win lines cycle
    for (auto _ : state) world.Update();
    state.counters["win_lines"] = static_cast<double>(world.slot->GetWinLines().size());
    const auto& screen = world.app->shell().game().current_screen;
    state.counters["scene_nodes"] = static_cast<double>(CountNodes(*screen->node));
    state.counters["input_zones"] = static_cast<double>(world.app->input_zones().Zones().size());
}
BENCHMARK(BM_UpdateSlotAfterSpins)->Arg(1)->Arg(300)->Unit(benchmark::kMicrosecond);

}  // namespace
