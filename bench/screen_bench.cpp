// bench/screen_bench.cpp: the cost of loading a slot-sized screen description into a screen
// record, beside a raw XML parse of the same files in the same run. The ratio of the two is the
// figure that matters (goal: the load at most 3 times the raw parse).
#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "core/application.h"
#include "platform/host.h"
#include "platform/log.h"
#include "platform/node.h"
#include "platform/resources.h"
#include "script/engine.h"

namespace {

using namespace vellory;
namespace fs = std::filesystem;

constexpr int kSprites = 500;
constexpr int kTextLines = 30;
constexpr int kFsms = 3;
constexpr int kStatesPerFsm = 4;
constexpr int kClickSprites = 10;   // with the 30 state snippets, 40 snippets in all

const char* const kScreenFile = "data/animations/slot_screens.xml";
const char* const kFontFile = "data/fonts/slot.xfont";

// The description's files by virtual name, in the order a load reads them.
std::vector<std::pair<std::string, std::string>> DescriptionFiles() {
    std::vector<std::pair<std::string, std::string>> files;
    std::ostringstream screen;
    screen << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Screens>\n"
           << "  <AnimationScreen Name=\"slot\" ResourceGroups=\"slot\" SoundFadeInTime=\"1\""
           << " OnSetCurrent=\"shown = true\">\n"
           << "    <Var Name=\"spin_time\" Value=\"1.5\"/>\n"
           << "    <Var Name=\"reel_origin\" Value=\"0;120;0\"/>\n"
           << "    <Var Name=\"half_spin\" Expression=\"var.spin_time / 2\"/>\n"
           << "    <Timer Name=\"reels\" Parent=\"screen\"/>\n"
           << "    <Camera Name=\"slot_camera\" Type=\"ortho\" Active=\"true\">\n"
           << "      <Viewport Name=\"full\" RenderPath=\"forward\" ZOrder=\"0\" Area=\"0 0 10000 10000\"/>\n"
           << "    </Camera>\n";
    const int halves[] = {0, kSprites / 2, kSprites};
    for (int part = 0; part < 2; ++part) {
        const std::string name = "data/animations/slot_sprites_" + std::to_string(part) + ".xml";
        screen << "    <Include Source=\"" << name << "\"/>\n";
        std::ostringstream sprites;
        sprites << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<AnimationScreenPart>\n";
        for (int i = halves[part]; i < halves[part + 1]; ++i) {
            sprites << "  <Sprite Name=\"s_" << i << "\"";
            if (i % 10 == 0)
                sprites << " MaterialAnimation=\"reel_%d;1;8\" Fps=\"24\" RepeatMode=\"loop\"";
            else
                sprites << " Material=\"m_" << i % 40 << "\"";
            sprites << " Position=\"" << (i % 25) * 40 - 500 << ";" << (i / 25) * 30 - 300 << "\""
                    << " Size=\"38;28\"";
            if (i % 5 == 1) sprites << " Parent=\"s_" << i - 1 << "\"";
            if (i % 7 == 0) sprites << " Timer=\"reels\"";
            if (i < kClickSprites) sprites << " OnClick=\"clicked = sprite .. ' ' .. touch\"";
            sprites << ">\n"
                    << "    <Track Name=\"position\"" << (i % 3 == 0 ? " Loop=\"true\"" : "") << ">\n"
                    << "      <Key Time=\"0\" Value=\"" << i % 25 << ";0\"/>\n"
                    << "      <Key Time=\"half_spin\" Value=\"" << i % 25 << ";-40\"/>\n"
                    << "      <Key Time=\"spin_time\" Value=\"" << i % 25 << ";0\"/>\n"
                    << "    </Track>\n";
            const char* second = i % 3 == 0 ? "alpha" : i % 3 == 1 ? "scale" : "angle";
            sprites << "    <Track Name=\"" << second << "\">\n"
                    << "      <Key Time=\"0\" Value=\"" << (i % 3 == 2 ? 0 : 1) << "\"/>\n"
                    << "      <Key Time=\"0.5\" Value=\"" << (i % 3 == 2 ? 90 : 0.5) << "\"/>\n"
                    << "    </Track>\n"
                    << "  </Sprite>\n";
        }
        sprites << "</AnimationScreenPart>\n";
        files.emplace_back(name, sprites.str());
    }

    const std::string texts_name = "data/animations/slot_texts.xml";
    screen << "    <Include Source=\"" << texts_name << "\"/>\n";
    std::ostringstream texts;
    texts << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<AnimationScreenPart>\n";
    for (int i = 0; i < kTextLines; ++i) {
        texts << "  <TextLine Name=\"t_" << i << "\" Text=\"SLOT_TEXT_" << i << "\" Font=\"" << kFontFile << "\""
              << " Position=\"" << i * 20 - 300 << ";350\" Size=\"24;24\" Color=\"1;0.9;0.2\""
              << " HorizontalAlignment=\"" << (i % 2 ? "Left" : "Center") << "\" VerticalAlignment=\"Center\"";
        if (i % 3 == 0) {
            texts << ">\n    <Track Name=\"alpha\">\n      <Key Time=\"0\" Value=\"0\"/>\n"
                  << "      <Key Time=\"0.4\" Value=\"1\"/>\n    </Track>\n  </TextLine>\n";
        } else {
            texts << "/>\n";
        }
    }
    texts << "</AnimationScreenPart>\n";
    files.emplace_back(texts_name, texts.str());

    const std::string fsms_name = "data/animations/slot_fsms.xml";
    screen << "    <Include Source=\"" << fsms_name << "\"/>\n";
    std::ostringstream fsms;
    fsms << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<AnimationScreenPart>\n";
    for (int f = 0; f < kFsms; ++f) {
        fsms << "  <FSM Name=\"fsm_" << f << "\" StartState=\"st_0\" Timer=\"reels\">\n";
        for (int s = 0; s < kStatesPerFsm; ++s) {
            fsms << "    <State Name=\"st_" << s << "\"";
            if (s < 2) fsms << " OnEnter=\"state.entered_at = time\"";
            fsms << ">\n"
                 << "      <Junction Condition=\"event.go_" << s << " and time &gt; " << s << "\" State=\"st_"
                 << (s + 1) % kStatesPerFsm << "\"/>\n"
                 << "      <Junction Condition=\"event.reset\" State=\"st_0\"/>\n"
                 << "    </State>\n";
        }
        fsms << "  </FSM>\n";
    }
    fsms << "</AnimationScreenPart>\n";
    files.emplace_back(fsms_name, fsms.str());

    screen << "  </AnimationScreen>\n</Screens>\n";
    files.insert(files.begin(), {kScreenFile, screen.str()});
    return files;
}

// A data folder holding the description and its font, removed at the end of the run.
class DescriptionFolder : public bench::BenchFolder {
public:
    DescriptionFolder() : BenchFolder("vellory-screen-bench-") {
        files_ = DescriptionFiles();
        for (const auto& [name, text] : files_) Write(name, text);
        Write(kFontFile, "<Font Name=\"slot\" LineHeight=\"1.25\"><Glyph Code=\"32\" Advance=\"0.25\"/></Font>\n");
    }

    const std::vector<std::pair<std::string, std::string>>& files() const { return files_; }
    std::size_t Bytes() const {
        std::size_t bytes = 0;
        for (const auto& file : files_) bytes += file.second.size();
        return bytes;
    }

private:
    std::vector<std::pair<std::string, std::string>> files_;
};

// The host, engine and application a load runs in, made once per benchmark.
struct World {
    explicit World(const DescriptionFolder& folder) {
        host = std::make_unique<platform::Host>(folder.QuietHostOptions(clock));
        app = std::make_unique<Application>(*host, engine);
        main_timer = Timer::Create(clock, false, true);
        // The resource manager holds the screen's font while the screen shows; so does this.
        font = app->fonts().Get(kFontFile);
    }
    ~World() {
        app.reset();
        host.reset();
        platform::SetLogSink(nullptr);
    }

    platform::ManualClockSource clock;
    script::Engine engine;
    std::unique_ptr<platform::Host> host;
    std::unique_ptr<Application> app;
    TimerPtr main_timer;
    platform::FontPtr font;
};

// What showing the screen costs: its declaration read and parsed, then the screen record built,
// which reads and parses the included parts. Reading the declarations once at start-up (with
// their include check) is not part of it. Tearing the screen down is not timed.
// The timed bodies stay out of line, so an instruction count (callgrind) can read their cost per call.
[[gnu::noinline]] AnimationScreenPtr LoadDescriptionOnce(World& world, const ScreenLoadContext& context,
                                                         platform::NodePtr& root) {
    root = platform::LoadXmlFile(world.host->fs(), kScreenFile);
    return LoadAnimationScreen(context, root->Children().front(), "", world.main_timer, kScreenFile);
}

void BM_LoadScreenDescription(benchmark::State& state) {
    DescriptionFolder folder;
    World world(folder);
    const ScreenLoadContext context = world.app->LoadContext();
    std::size_t sprites = 0;
    for (auto _ : state) {
        platform::NodePtr root;
        AnimationScreenPtr screen = LoadDescriptionOnce(world, context, root);
        sprites = screen->sprites.size();
        benchmark::DoNotOptimize(screen.get());
        state.PauseTiming();
        screen.reset();
        root.reset();
        state.ResumeTiming();
    }
    if (sprites != kSprites) state.SkipWithError("the description did not load every sprite");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * folder.Bytes()));
}
BENCHMARK(BM_LoadScreenDescription)->Unit(benchmark::kMicrosecond);

// The floor: the same files read through the same file system and parsed by pugixml alone.
[[gnu::noinline]] bool ParseDescriptionRawOnce(World& world, const DescriptionFolder& folder,
                                               std::vector<std::unique_ptr<pugi::xml_document>>& docs) {
    bool parsed = true;
    docs.reserve(folder.files().size());
    for (const auto& file : folder.files()) {
        const std::string text = world.host->fs().ReadFile(file.first);
        auto doc = std::make_unique<pugi::xml_document>();
        if (!doc->load_buffer(text.data(), text.size())) parsed = false;
        docs.push_back(std::move(doc));
    }
    return parsed;
}

void BM_ParseDescriptionXmlRaw(benchmark::State& state) {
    DescriptionFolder folder;
    World world(folder);
    for (auto _ : state) {
        std::vector<std::unique_ptr<pugi::xml_document>> docs;
        if (!ParseDescriptionRawOnce(world, folder, docs)) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(docs.data());
        state.PauseTiming();
        docs.clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * folder.Bytes()));
}
BENCHMARK(BM_ParseDescriptionXmlRaw)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
