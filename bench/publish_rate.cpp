// publish_rate_bench: what publishing costs the polling. The real console
// polls the paced simulated PCU at its default pause (one-second message
// pauses) for a window, and the exchanges it makes are set against a run
// without --publish:
//  - with a broker whose max_packet_size is below one sweep (every sweep is
//    refused by size);
//  - with a broker that is stopped and started again inside the window;
// each within 10 % of the run without. Beside them, the CPU of the polling
// thread (the console's main thread) per sweep, with and without
// --publish: the sweep's message is built on the publisher's thread, so
// the polling thread's share should not grow.
// Prints one table row per figure: measure | value | target | verdict.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "processes.h"
#include "table_row.h"
#include "support/mosquitto_broker.h"

namespace {

namespace fs = std::filesystem;
using namespace dorvan::bench;
using steady = std::chrono::steady_clock;

constexpr double rate_target = 0.90;  // exchanges with --publish / without, at least

enum class broker_mode { none, small_packets, restarted, plain };

struct run_figures {
    bool ok = false;
    std::string error;
    double elapsed_s = 0;
    uint64_t exchanges = 0;
    double main_thread_cpu_s = 0;
    uint64_t sweeps = 0;  // published, by the messages' seq (plain only)
};

// The CPU time of one thread of pid, from its schedstat.
double thread_cpu_seconds(pid_t pid, pid_t tid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat");
    unsigned long long ns = 0;
    return in >> ns ? static_cast<double>(ns) / 1e9 : 0;
}

uint64_t last_seq(const dorvan::testing::mqtt_subscriber& sub) {
    const auto p = sub.payloads("bench/dashboard");
    if (p.empty()) return 0;
    const auto j = nlohmann::json::parse(p.back(), nullptr, false);
    return j.is_object() && j.contains("seq") ? j["seq"].get<uint64_t>() : 0;
}

std::string dorvan_program = DORVAN_BIN;

run_figures measure(const std::string& dir, broker_mode mode, double window_s) {
    run_figures r;
    std::error_code ec;
    fs::copy_file(std::string(DORVAN_SCREENS_DIR) + "/dash_d.scn", dir + "/dash_d.scn", ec);
    sim_process sim;
    if (!sim.start(PCU_SIM_BIN, dir + "/pcu", dir + "/stats", {"--paced"}, r.error)) return r;
    std::optional<dorvan::testing::mosquitto_broker> broker;
    std::optional<dorvan::testing::mqtt_subscriber> sub;
    std::vector<std::string> args = {"--port", dir + "/pcu", "-C", dir};
    if (mode != broker_mode::none) {
        broker.emplace();
        if (mode == broker_mode::small_packets) broker->add_config("max_packet_size 1000");
        if (!broker->start(r.error)) return r;
        sub.emplace(*broker, "bench/dashboard");
        sub->wait_subscribed(*broker, std::chrono::seconds(5));
        args.insert(args.end(), {"--publish", broker->url("bench/dashboard")});
    }
    console_process con;
    if (!con.start(dorvan_program, args, r.error)) return r;
    if (!con.wait_for_text("ENTER", 5.0)) {
        r.error = "the console did not ask for Enter";
        return r;
    }
    con.type("\r");
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the first report and its note are over
    const auto s0 = sim.counts();
    const double cpu0 = thread_cpu_seconds(con.pid(), con.pid());
    const uint64_t seq0 = sub ? last_seq(*sub) : 0;
    const steady::time_point t0 = steady::now();
    if (mode == broker_mode::restarted) {
        std::this_thread::sleep_for(std::chrono::duration<double>(window_s / 5));
        broker->stop();
        std::this_thread::sleep_for(std::chrono::duration<double>(window_s / 5));
        std::string error;
        broker->start(error);
        std::this_thread::sleep_for(std::chrono::duration<double>(window_s * 3 / 5));
    } else {
        std::this_thread::sleep_for(std::chrono::duration<double>(window_s));
    }
    const auto s1 = sim.counts();
    const double cpu1 = thread_cpu_seconds(con.pid(), con.pid());
    r.elapsed_s = std::chrono::duration<double>(steady::now() - t0).count();
    if (sub) r.sweeps = last_seq(*sub) - seq0;
    con.type("x");
    con.wait_end(5.0);
    if (!s0 || !s1) {
        r.error = "no counts from pcu-sim";
        return r;
    }
    r.exchanges = s1->exchanges - s0->exchanges;
    r.main_thread_cpu_s = cpu1 - cpu0;
    r.ok = true;
    return r;
}

run_figures run(broker_mode mode, double window_s) {
    char tmpl[] = "/tmp/dorvan-publish-bench.XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return {false, std::string("mkdtemp: ") + std::strerror(errno)};
    run_figures r = measure(tmpl, mode, window_s);
    std::error_code ec;
    fs::remove_all(tmpl, ec);
    return r;
}


}  // namespace

int main(int argc, char** argv) {
    double window_s = 10;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--window") == 0) window_s = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--dorvan") == 0) dorvan_program = argv[++i];
    }
    std::signal(SIGPIPE, SIG_IGN);
    if (dorvan::testing::mosquitto_broker::program().empty()) {
        row("publishing", "mosquitto is not installed", "-", "skipped");
        return 0;
    }
    const run_figures base = run(broker_mode::none, window_s);
    if (!base.ok || base.exchanges == 0) {
        row("exchanges without --publish", "failed", "-", "FAIL: " + base.error);
        return 1;
    }
    const double base_rate = static_cast<double>(base.exchanges) / base.elapsed_s;
    row("exchanges/s, default pause, no --publish", fmt("%.1f", base_rate), "-", "info");
    bool all_ok = true;
    const std::pair<broker_mode, const char*> cases[] = {
        {broker_mode::small_packets, "  --publish, broker max_packet_size 1000"},
        {broker_mode::restarted, "  --publish, broker restarted in the window"},
    };
    for (const auto& [mode, label] : cases) {
        const run_figures r = run(mode, window_s);
        if (!r.ok) {
            row(label, "failed", "-", "FAIL: " + r.error);
            all_ok = false;
            continue;
        }
        const double ratio = static_cast<double>(r.exchanges) / r.elapsed_s / base_rate;
        const bool good = ratio >= rate_target;
        all_ok = all_ok && good;
        row(label, fmt("%.3f of the rate without", ratio), fmt(">= %.2f", rate_target), good ? "ok" : "LOW");
    }
    // The polling thread's CPU per sweep: the sweeps counted by the
    // published messages' seq, the same exchanges per sweep without.
    const run_figures plain = run(broker_mode::plain, window_s);
    if (plain.ok && plain.sweeps > 0) {
        const double exchanges_per_sweep = static_cast<double>(plain.exchanges) / static_cast<double>(plain.sweeps);
        const double with_us = plain.main_thread_cpu_s / static_cast<double>(plain.sweeps) * 1e6;
        const double without_us =
            base.main_thread_cpu_s / (static_cast<double>(base.exchanges) / exchanges_per_sweep) * 1e6;
        row("polling thread CPU per sweep, no --publish", fmt("%.0f us", without_us), "-", "info");
        row("polling thread CPU per sweep, --publish", fmt("%.0f us", with_us), "-", "info");
    } else {
        row("polling thread CPU per sweep", "failed", "-", "FAIL: " + plain.error);
        all_ok = false;
    }
    return all_ok ? 0 : 1;
}
