// plot_bench: what `dorvan plot` costs.
//  - With --table (as bench/run runs it): a log of the dashboard's shape
//    (18 fields, about 105 bytes a row, failed reads and a pause in it) of
//    10^5 and of 10^6 rows, drawn by the real program and gnuplot to PNG and
//    to SVG: the wall time and the peak resident size (ru_maxrss: the larger
//    of the program and its gnuplot), against the goal of under 5 s and at
//    most twice the file for 10^6 rows. The log is written a row at a time,
//    so this program's own size does not reach the child's figure.
//  - Without (Google Benchmark, run on its own): reading a log whose state
//    column holds N distinct names and writing its script, in process, so
//    that the fitted growth shows whether the work grows with N or N².
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "records/log_read.h"
#include "records/plot_script.h"

extern char** environ;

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
        log_text_rows log;
        std::string error;
        if (!log.read(text, error)) state.SkipWithError(error.c_str());
        const plot_input in = plot_script(log, "bench.csv", picture_format::png);
        benchmark::DoNotOptimize(in.script.data());
    }
    state.SetComplexityN(state.range(0));
}

BENCHMARK(read_and_script)->RangeMultiplier(2)->Range(25'000, 200'000)->Unit(benchmark::kMillisecond)->Complexity();

// A log of the dashboard's shape, one row every 110 ms: waves, steps and
// states; every 100,000th sweep's reads all failed; a 4.5 s pause in the
// middle. Written to `path` a row at a time; its size in bytes.
std::size_t write_dashboard_log(const std::string& path, long rows) {
    static const char* const titles[] = {
        "Battery (V) [H,0100,A,0]",        "Controller state [H,0108,P,0]",  "Throttle pos. (V) [H,010C,K,0]",
        "Shaft accel (rpm/s) [H,0110,R,0]", "Brake pedal [H,0104,B,1]",       "Shift solenoid A [H,0106,B,0]",
        "Overdrive enabled [H,0104,U,4]",  "Sol. A current (V) [T,0010,K,0]", "DSP control state [T,0020,P,0]",
        "Motor temp [H,0120,R,0]",         "Speed [H,0122,R,0]",             "Fault word 1 [X,0001,R,0]",
        "Ambient (V) [H,0130,A,0]",        "Line pressure [H,0132,R,0]",     "Relay K1 [H,0134,B,2]",
        "Pump state [H,0136,P,0]",         "Wheel speed [H,0124,R,0]",       "Sol. B current (V) [T,0012,K,0]"};
    static const char* const states[] = {"Park", "Revers", "Neut", "Drive", "Low 3", "Low 1"};
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fputs("time", f);
    for (const char* t : titles) std::fprintf(f, ",\"%s\"", t);
    std::fputs("\r\n", f);
    const int64_t start_s = 1798204396;  // 2026-12-25T13:13:16Z
    for (long i = 0; i < rows; ++i) {
        const int64_t ms = i * 110 + (i > rows / 2 ? 4500 : 0);
        const int64_t s = start_s + ms / 1000;
        std::fprintf(f, "2026-12-%02lldT%02lld:%02lld:%02lld.%03lld+00:00", static_cast<long long>(25 + (s - 1798156800) / 86400),
                     static_cast<long long>(s / 3600 % 24), static_cast<long long>(s / 60 % 60),
                     static_cast<long long>(s % 60), static_cast<long long>(ms % 1000));
        if (i % 100000 == 5) {
            for (std::size_t k = 0; k < std::size(titles); ++k) std::fputc(',', f);
        } else {
            const double x = static_cast<double>(i);
            std::fprintf(f, ",%.2f,%s,%.2f,%d,%ld,%ld,%ld,%.2f,%s,%ld,%ld,%ld,%.2f,%ld,%ld,%s,%ld,%.2f",
                         13.2 + std::sin(x / 500), states[i / 3000 % 6], 2.5 + 2 * std::sin(x / 77),
                         static_cast<int>(1500 * std::sin(x / 333)), i / 200 % 2, i / 130 % 2, i / 700 % 2,
                         2.4 + 1.2 * std::sin(x / 31), states[i / 5000 % 6], 40 + i % 37, 1000 + i * 7 % 3000,
                         i % 3, 1.1 + 0.3 * std::cos(x / 900), 200 + i * 13 % 700, i / 900 % 2,
                         states[i / 4000 % 6], 10000 + i % 5000, 1.5 + std::sin(x / 45));
        }
        std::fputs("\r\n", f);
    }
    const long size = std::ftell(f);
    std::fclose(f);
    return size < 0 ? 0 : static_cast<std::size_t>(size);
}

struct plot_run {
    bool ok = false;
    double wall_s = 0;
    long peak_kib = 0;
};

plot_run run_plot(const std::string& log, const std::string& picture) {
    std::vector<std::string> args{DORVAN_BIN, "plot", log, "-o", picture};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    plot_run r;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return r;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) return r;
    r.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    r.peak_kib = usage.ru_maxrss;
    return r;
}

int table() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir_pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/plot_bench_XXXXXX";
    std::vector<char> dir_name(dir_pattern.begin(), dir_pattern.end());
    dir_name.push_back('\0');
    if (::mkdtemp(dir_name.data()) == nullptr) {
        std::perror(dir_pattern.c_str());
        return 1;
    }
    const std::string dir = dir_name.data();
    int status = 0;
    for (const long rows : {100'000L, 1'000'000L}) {
        const std::string log = dir + "/log.csv";
        const std::size_t bytes = write_dashboard_log(log, rows);
        for (const char* ext : {"png", "svg"}) {
            const plot_run r = run_plot(log, dir + "/picture." + ext);
            const double mib = static_cast<double>(bytes) / (1 << 20);
            const double peak_mib = static_cast<double>(r.peak_kib) / 1024;
            char measure[96], value[96];
            std::snprintf(measure, sizeof measure, "dorvan plot, %s rows (%.0f MiB) to %s",
                          rows == 100'000 ? "10^5" : "10^6", mib, ext);
            std::snprintf(value, sizeof value, "%.2f s, peak %.0f MiB (%.2fx)", r.wall_s, peak_mib, peak_mib / mib);
            const bool goal = rows == 1'000'000;
            const bool met = r.ok && r.wall_s < 5 && peak_mib <= 2 * mib;
            std::printf("%-44s | %-30s | %-8s | %s\n", measure, value, goal ? "<5s, <=2x" : "-",
                        !r.ok ? "FAIL: did not draw" : !goal ? "info" : met ? "ok" : "FAIL");
            if (!r.ok || (goal && !met)) status = 1;
        }
    }
    std::filesystem::remove_all(dir);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--table") == 0) return table();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
