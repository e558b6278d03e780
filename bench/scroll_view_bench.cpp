// bench/scroll_view_bench.cpp: one update of a table scroll view of 1,000 cells while it is
// flung, built in the same binary as update_bench.cpp so both figures come from one run.
// Goal: at most 0.05 ms.
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/scene.h"
#include "ui/scroll_view.h"

namespace {

using namespace vellory;

constexpr double kFrame = 1.0 / 60;
constexpr int kCells = 1000;
constexpr double kStep = 50, kVisible = 400;

void BM_ScrollViewUpdate(benchmark::State& state) {
    auto root = platform::SceneNode::Create("root");
    auto content = platform::SceneNode::Create("cells");
    content->AttachTo(root);
    for (int i = 0; i < kCells; ++i) platform::SceneNode::Create("cell")->AttachTo(content);
    auto view = std::make_shared<ui::ScrollView>(content, false, true, 0, kCells * kStep - kVisible);
    view->SetTableParams(-kStep, kVisible);
    double first = 0;
    view->SetScrollCallback([&] { first = view->GetFirstVisibleCell(); });
    view->SetTableDelegate(ui::ScrollTableDelegate{[](int, double, double) {}, {}, {}});
    auto fling = [&] {
        view->OnBeginTouch(0, 0);
        for (int i = 1; i <= 4; ++i) {
            view->OnDrag(0, 40.0 * i);
            view->Update(kFrame);
        }
        view->OnEndTouch();
    };
    fling();
    int frames = 0;
    for (auto _ : state) {
        view->Update(kFrame);
        // A fling lasts 2 s (120 frames): a new swipe keeps the list in motion.
        if (++frames % 100 == 0) fling();
        benchmark::DoNotOptimize(first);
    }
    if (first == 0) state.SkipWithError("the list never moved");
}
BENCHMARK(BM_ScrollViewUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
