// bench/update_bench.cpp: one update of a slot-sized screen in motion: 5 reels of spinning symbol
// sprites and other animated sprites (about 300 on tracks), 30 text lines, 3 state machines and
// 2 Lua screen scripts with `Update`. Goal: at most 2% of a 16.7 ms frame, 0.33 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include "bench/bench_folder.h"
#include "core/application.h"
#include "core/screen/fsm_runtime.h"
#include "core/screen/game.h"
#include "core/screen/screen_control.h"
#include "core/screen/screen_eval.h"
#include "core/screen/screen_start.h"
#include "core/screen/sprites.h"
#include "platform/host.h"
#include "platform/log.h"
#include "platform/node.h"
#include "script/engine.h"

namespace {

using namespace vellory;
namespace fs = std::filesystem;

constexpr int kReels = 5;
constexpr int kSymbolsPerReel = 24;
constexpr int kOtherSprites = 180;   // with the symbols, 300 sprites on tracks
constexpr int kTextLines = 30;
constexpr int kFsms = 3;

const char* const kScreenFile = "data/animations/busy.xml";

// Builds the whole screen as XML text from the counts above. The index in each name keeps names
// unique, and a reel's own sprite is written before the symbols that name it as Parent.
std::string ScreenDescription() {
    std::ostringstream out;
    out << "<Screens>\n  <AnimationScreen Name=\"busy\">\n"
        << "    <Var Name=\"spin_time\" Value=\"0.6\"/>\n"
        << "    <Var Name=\"reel_shift\" Value=\"0;0\"/>\n";
    // The reels: every symbol slides down one reel height per turn and flips through a blurred
    // frame series while it spins.
    for (int reel = 0; reel < kReels; ++reel) {
        out << "    <Sprite Name=\"reel_" << reel << "\" Material=\"reel_frame\"/>\n";
        for (int s = 0; s < kSymbolsPerReel; ++s) {
            // Reels stand 200 apart, from x = -400 for reel 0 to 400 for reel 4. Symbols start 30
            // apart, from y = 360 for s = 0 down to -330 for s = 23, and the second key puts each
            // one 720 lower, at -360 for s = 0.
            const double x = reel * 200 - 400;
            const double y0 = 360 - s * 30;
            out << "    <Sprite Name=\"sym_" << reel << "_" << s << "\" MaterialAnimation=\"blur_%d;1;6\" Fps=\"24\""
                << " RepeatMode=\"loop\" Parent=\"reel_" << reel << "\" PositionSpace=\"local\">\n"
                << "      <Track Name=\"position\" Loop=\"true\" Link=\"reel_shift\">"
                << "<Key Time=\"0\" Value=\"" << x << ";" << y0 << "\"/>"
                << "<Key Time=\"spin_time\" Value=\"" << x << ";" << y0 - 720 << "\"/></Track>\n"
                << "      <Track Name=\"size\"><Key Time=\"0\" Value=\"180;120\"/><Key Time=\"1\" Value=\"180;120\"/></Track>\n"
                << "    </Sprite>\n";
        }
    }
    // Lights, coins and glows around the reels.
    for (int i = 0; i < kOtherSprites; ++i) {
        // Thirty sprites to a row: i = 47 gives column 17 and row 1, so it starts at 510;40, moves
        // to 520;45 and is back at 510;40 at time 2. Equal first and last keys let the loop
        // restart without a jump.
        out << "    <Sprite Name=\"fx_" << i << "\" Material=\"fx_" << i % 12 << "\">\n"
            << "      <Track Name=\"position\" Loop=\"true\"><Key Time=\"0\" Value=\"" << i % 30 * 30 << ";"
            << i / 30 * 40 << "\"/><Key Time=\"1\" Value=\"" << i % 30 * 30 + 10 << ";" << i / 30 * 40 + 5
            << "\"/><Key Time=\"2\" Value=\"" << i % 30 * 30 << ";" << i / 30 * 40 << "\"/></Track>\n";
        // The remainder by 3 gives each sprite exactly one further track, alpha, angle or size, so
        // 60 sprites carry each kind.
        if (i % 3 == 0)
            out << "      <Track Name=\"alpha\" Loop=\"true\"><Key Time=\"0\" Value=\"1\"/><Key Time=\"0.5\" Value=\"0.2\"/>"
                << "<Key Time=\"1\" Value=\"1\"/></Track>\n";
        if (i % 3 == 1)
            out << "      <Track Name=\"angle\" Loop=\"true\"><Key Time=\"0\" Value=\"0\"/><Key Time=\"3\" Value=\"360\"/></Track>\n";
        if (i % 3 == 2)
            out << "      <Track Name=\"size\" Loop=\"true\"><Key Time=\"0\" Value=\"20;20\"/><Key Time=\"0.7\" Value=\"26;26\"/>"
                << "<Key Time=\"1.4\" Value=\"20;20\"/></Track>\n";
        // Nine sprites (0, 20, ... 160) also carry an event track, on top of the track chosen by
        // the remainder.
        if (i % 20 == 0)
            out << "      <Track Name=\"events\" Loop=\"true\"><Key Time=\"0.5\" Event=\"event.sparkle = true\"/></Track>\n";
        out << "    </Sprite>\n";
    }
    for (int i = 0; i < kTextLines; ++i) {
        out << "    <TextLine Name=\"t_" << i << "\" Text=\"TEXT_" << i << "\" Position=\"" << i * 20 - 300
            << ";350\" Size=\"24;24\" Color=\"1;0.9;0.2\"";
        // The tag is still open here, and both branches must close it. Every third line, ten of
        // the 30, gets a blinking alpha track; the others have no track.
        if (i % 3 == 0)
            out << ">\n      <Track Name=\"alpha\" Loop=\"true\"><Key Time=\"0\" Value=\"0\"/><Key Time=\"0.4\" Value=\"1\"/>"
                << "<Key Time=\"0.8\" Value=\"0\"/></Track>\n    </TextLine>\n";
        else
            out << "/>\n";
    }
    // Nothing in this file sets event.spin, so the machines stay in idle, the state with the
    // OnUpdate snippet. The comparison is written as &gt; because it sits in XML, and `ticks or 0`
    // covers the first run, when ticks is still nil.
    for (int f = 0; f < kFsms; ++f) {
        out << "    <FSM Name=\"fsm_" << f << "\" StartState=\"idle\">\n"
            << "      <State Name=\"idle\" OnUpdate=\"ticks = (ticks or 0) + 1\">\n"
            << "        <Junction Condition=\"event.spin and time &gt; 100\" State=\"spinning\"/>\n"
            << "      </State>\n"
            << "      <State Name=\"spinning\"><Junction Condition=\"event.stop\" State=\"idle\"/></State>\n"
            << "    </FSM>\n";
    }
    // The Source names must match the script files that BusyFolder writes, without folder and
    // extension.
    out << "    <GameScript Name=\"reels\" Source=\"busy_reels\"/>\n"
        << "    <GameScript Name=\"hud\" Source=\"busy_hud\"/>\n"
        << "  </AnimationScreen>\n</Screens>\n";
    return out.str();
}

const char* const kReelsScript = R"lua(
return function(element, screen)
  local self = { elapsed = 0, turns = 0 }
  self.Update = function(dt, ui_dt)
    self.elapsed = self.elapsed + dt
    if self.elapsed > 0.6 then self.elapsed = self.elapsed - 0.6; self.turns = self.turns + 1 end
  end
  return self
end
)lua";

// The floor drops the fraction on every call, so a ui_dt of 1/60 adds 16, not 16.67. The modulo
// keeps the stored number between 0 and 99999.
const char* const kHudScript = R"lua(
return function(element, screen)
  local self = { shown = 0 }
  self.Update = function(dt, ui_dt)
    local win = math.floor(self.shown + ui_dt * 1000)
    self.shown = win % 100000
  end
  return self
end
)lua";

class BusyFolder : public bench::BenchFolder {
public:
    // Writes all three files during construction, so they are on disk before a BusyWorld built on
    // this folder loads them.
    BusyFolder() : BenchFolder("vellory-update-bench-") {
        Write(kScreenFile, ScreenDescription());
        Write("data/scripts/busy_reels.lua", kReelsScript);
        Write("data/scripts/busy_hud.lua", kHudScript);
    }
};

// The screen current and started, as the switch leaves it.
struct BusyWorld {
    explicit BusyWorld(const BusyFolder& folder) {
        host = std::make_unique<platform::Host>(folder.QuietHostOptions(clock));
        app = std::make_unique<Application>(*host, engine);
        game.main_timer = Timer::Create(clock, false, true);
        game.scripts = std::make_shared<ScriptTable>(engine);
        // The root is the Screens element; its first child is the one AnimationScreen to load.
        platform::NodePtr root = platform::LoadXmlFile(host->fs(), kScreenFile);
        screen = LoadAnimationScreen(app->LoadContext(), root->Children().front(), "", game.main_timer, kScreenFile);
        game.current_screen = screen;
        // Each part takes references to those before it: the machines need control and events, and
        // the evaluation needs control and the machines. The optionals allow this order inside the
        // constructor body.
        events.emplace(engine);
        control.emplace(game, engine, services);
        fsm.emplace(game, *control, *events);
        eval.emplace(game, engine, *control, &*fsm);
        eval->InstallScreenHooks(services.hooks);
        // The hook captures this, so a BusyWorld must stay where it was built.
        services.hooks.events = [this] { return events->LuaValue(); };
        InitScreenObjects(*control, *screen);
        eval->SetScreenCurrentTimes(*screen);
    }
    // The two screen pointers and the scripts go first, while the parts that evaluate them still
    // exist. The application must go before the host, because its destructor still calls the host.
    ~BusyWorld() {
        game.current_screen.reset();
        screen.reset();
        game.scripts.reset();
        eval.reset();
        fsm.reset();
        control.reset();
        events.reset();
        app.reset();
        host.reset();
        platform::SetLogSink(nullptr);
    }
    // The clock moves first, then the timer reads it, then the screen is evaluated at the new
    // time. In another order the evaluation would lag one step behind.
    void Update() {
        clock.Advance(1.0 / 60);
        game.main_timer->Update();
        eval->EvalAnimationScreenState(screen);
    }

    // The clock and the engine are declared first so that they are destroyed last, after
    // everything built on them.
    platform::ManualClockSource clock;
    script::Engine engine;
    std::unique_ptr<platform::Host> host;
    std::unique_ptr<Application> app;
    Game game;
    AnimationScreenPtr screen;
    ScreenServices services;
    std::optional<EventFlags> events;
    std::optional<ScreenControl> control;
    std::optional<FsmRuntime> fsm;
    std::optional<ScreenEval> eval;
};

void BM_UpdateBusyScreen(benchmark::State& state) {
    BusyFolder folder;
    BusyWorld world(folder);
    for (int i = 0; i < 10; ++i) world.Update();   // past the first entries and static settling
    // The world is not reset between iterations: time runs on, and the looping tracks keep the
    // sprites moving.
    for (auto _ : state) world.Update();
    state.counters["sprites_walked"] = static_cast<double>(world.screen->update_sprite_list.size());
    // Guards the measurement: if fewer than 250 sprites are left in the update list, the run
    // reports an error instead of a flattering time for a screen at rest.
    if (world.screen->update_sprite_list.size() < 250) state.SkipWithError("the screen is not in motion");
}
// In microseconds the goal of 0.33 ms reads as 330.
BENCHMARK(BM_UpdateBusyScreen)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
