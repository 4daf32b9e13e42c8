// exchange_bench: what one exchange costs the console itself. The console's
// session runs in this process over a termios port on the slave of an
// unpaced simulated PCU (its own thread on the master side), with a terminal
// that draws nothing and no pauses. The CPU column is this benchmark
// thread's CPU time: the console's work per exchange, the simulator's
// thread not included. The real-time column is the whole round trip.
//
// --table prints the figures as rows of bench/run's table instead of the
// usual report.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device/value_readers.h"
#include "serial/termios_port.h"
#include "shell/session.h"
#include "sim/pty_host.h"

namespace {

using namespace dorvan;

// Takes what is drawn and shows nothing; no key ever comes.
class null_terminal final : public terminal {
public:
    void show(screen_model& model) override { model.take_dirty(); }
    int wait_key(int) override { return no_key; }
};

// Known values, so that a wrong or lost reply shows as a wrong figure.
constexpr uint16_t hc11_address = 0x0100;
constexpr uint16_t hc11_value = 0x1234;
constexpr uint16_t tms_address = 0x0010;
constexpr uint16_t tms_value = 0x0321;

struct rig {
    std::unique_ptr<pty_host> host;
    std::unique_ptr<termios_port> port;
    null_terminal term;
    sleeping_pacer pace{0};
    std::unique_ptr<console> con;
    std::unique_ptr<session> s;
    std::string error;

    rig() {
        host_options o;
        o.settings = {"hc11 0100=1234", "tms 0010=0321"};
        host = pty_host::start(o, error);
        if (!host) return;
        port = termios_port::open(host->slave_path(), port_settings{}, error);
        if (!port) return;
        con = std::make_unique<console>(term);
        s = std::make_unique<session>(*con, *port, pace);
        data_item& h = s->items.di[0];
        h.loc = 'H';
        h.address = hc11_address;
        h.disp_format = 'A';
        data_item& t = s->items.di[1];
        t.loc = 'T';
        t.address = tms_address;
        t.disp_format = 'R';
        s->items.num_data_items = 2;
    }
    bool ready() const { return s != nullptr; }
};

// One value read of the item, as the dashboard polls it.
bool read_hc11(session& s, data_item& item) { return peek_hc11_data(s.device.link, line_breaks::dropped, item); }
bool read_tms(session& s, data_item& item) {
    return peek_tms_data(s.device.link, s.pace, line_breaks::dropped, item) == value_taken::fresh;
}

template <bool (*read)(session&, data_item&)>
void read_bench(benchmark::State& state, int16_t item, uint16_t expected, int exchanges_per_read) {
    rig r;
    if (!r.ready()) {
        state.SkipWithError(("no simulated PCU: " + r.error).c_str());
        return;
    }
    const uint64_t before = r.host->stats().exchanges;
    for (auto _ : state) {
        r.s->items.di[item].data = 0;
        read(*r.s, r.s->items.di[item]);
        benchmark::DoNotOptimize(r.s->items.di[item].data);
        if (r.s->items.di[item].data != expected) {
            state.SkipWithError("a read did not bring the pinned value");
            break;
        }
    }
    const uint64_t served = r.host->stats().exchanges - before;
    state.counters["exchanges"] = static_cast<double>(served);
    state.counters["exchanges_per_read"] = exchanges_per_read;
    if (!state.error_occurred() &&
        served != static_cast<uint64_t>(state.iterations()) * static_cast<uint64_t>(exchanges_per_read))
        state.SkipWithError("the simulator served a different number of exchanges");
}

void peek_hc11_data_bench(benchmark::State& state) { read_bench<read_hc11>(state, 0, hc11_value, 1); }
void peek_tms_data_bench(benchmark::State& state) { read_bench<read_tms>(state, 1, tms_value, 2); }

BENCHMARK(peek_hc11_data_bench)->Name("peek_hc11_data")->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(peek_tms_data_bench)->Name("peek_tms_data")->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// Keeps the runs for the table and prints nothing itself.
class table_reporter final : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override { runs_.insert(runs_.end(), runs.begin(), runs.end()); }
    const std::vector<Run>& runs() const { return runs_; }

private:
    std::vector<Run> runs_;
};

void table_row(const std::string& measure, const std::string& value) {
    std::printf("%-44s | %-30s | %-8s | %s\n", measure.c_str(), value.c_str(), "-", "info");
}

}  // namespace

int main(int argc, char** argv) {
    bool table = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--table") == 0) table = true;
        else args.push_back(argv[i]);
    }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 2;
    if (!table) {
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    }
    table_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    int status = 0;
    for (const auto& run : reporter.runs()) {
        const std::string name = run.run_name.function_name + ", unpaced";
        if (run.error_occurred) {
            std::printf("%-44s | %-30s | %-8s | FAIL: %s\n", name.c_str(), "failed", "-", run.error_message.c_str());
            status = 1;
            continue;
        }
        // Per exchange: the TMS320 read is two (hand-over and read).
        const auto per_read = run.counters.find("exchanges_per_read");
        const double n_ex = per_read != run.counters.end() && per_read->second.value > 0 ? per_read->second.value : 1;
        char cpu[64], wall[64];
        std::snprintf(cpu, sizeof cpu, "%.1f us / exchange", run.GetAdjustedCPUTime() / n_ex);
        std::snprintf(wall, sizeof wall, "%.1f us / exchange", run.GetAdjustedRealTime() / n_ex);
        table_row(name + ", console CPU", cpu);
        table_row(name + ", wall time", wall);
    }
    return status;
}
