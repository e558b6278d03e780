// bench/core_bench.cpp: costs on paths that run per frame or per server event.
#include <benchmark/benchmark.h>

#include "core/helpers/money.h"
#include "script/engine.h"
#include "script/snippet.h"

namespace {

using namespace vellory;

// Balances and wins are formatted on every count-up step.
void BM_FormatMoneyString(benchmark::State& state) {
    std::int64_t value = 123456789;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatMoneyString(MoneyAmount(value), 7, std::nullopt, std::nullopt));
        ++value;
    }
}
BENCHMARK(BM_FormatMoneyString);

// A description snippet is compiled once and called every frame.
void BM_CallCompiledSnippet(benchmark::State& state) {
    script::Engine engine;
    auto snippet = script::Snippet::Compile(engine, "return time * 2 + (event.k or 0)", "=bench", {"time", "event"});
    script::Value event = script::Value::NewTable();
    double t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(snippet.Call({script::Value(t), event}));
        t += 0.016;
    }
}
BENCHMARK(BM_CallCompiledSnippet);

}  // namespace

BENCHMARK_MAIN();
