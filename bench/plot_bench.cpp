// plot_bench: what a value log costs `dorvan plot` before gnuplot starts —
// reading the log and writing the script and data — for a log whose state
// column holds N distinct names (one a row), so that the time shows whether
// the work grows with N or with N squared. In-process, no gnuplot.
#include <benchmark/benchmark.h>

#include <string>

#include "records/log_read.h"
#include "records/plot_script.h"

namespace {

using namespace dorvan;

std::string log_of_distinct_states(int names) {
    std::string text = "time,\"Battery (V) [H,0100,A,0]\",\"Mode [H,0108,P,0]\"\r\n";
    for (int i = 0; i < names; ++i) {
        const int ms = i % 1000, s = i / 1000 % 60, m = i / 60000 % 60;
        char time[40];
        std::snprintf(time, sizeof time, "2026-12-24T21:%02d:%02d.%03d+01:00", m, s, ms);
        text += std::string(time) + ",13." + std::to_string(i % 100) + ",state " + std::to_string(i) + "\r\n";
    }
    return text;
}

void read_and_script(benchmark::State& state) {
    const std::string text = log_of_distinct_states(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        value_log_data log;
        std::string error;
        if (!read_value_log(text, log, error)) state.SkipWithError(error.c_str());
        const plot_input in = plot_script(log, "bench.csv", picture_format::png);
        benchmark::DoNotOptimize(in.script.data());
    }
    state.SetComplexityN(state.range(0));
}

BENCHMARK(read_and_script)->RangeMultiplier(2)->Range(25'000, 200'000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
