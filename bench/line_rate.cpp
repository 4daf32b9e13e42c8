// line_rate_bench: runs the real console against the simulated PCU at the
// real line rate and measures, over a fixed window after a warm-up,
//  - how close the exchanges come to what the line allows: every command
//    character waits for its echo, so one exchange needs at least
//    (2 x command + reply) character times, i.e. (bytes_in + bytes_out)
//    character times of 10 bits at 9600 baud, and the ratio of that to the
//    time that really passed is the achieved rate over the limit;
//  - the console's CPU time over wall time, while it polls, while it holds a
//    message pause, on a screen without fields and while the device is
//    silent;
//  - for comparison, alongside each line-rate run, the same figures for a
//    bare client in this process (bare_client.h) on a simulator of its own,
//    which shows what the simulator and the pseudo-terminal leave before
//    any console work.
// Prints one table row per figure: measure | value | target | verdict.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bare_client.h"
#include "processes.h"
#include "table_row.h"
#include "support/mosquitto_broker.h"
#include "support/ser2net_server.h"

namespace {

namespace fs = std::filesystem;
using namespace dorvan::bench;
using dorvan::process_cpu_seconds;
using steady = std::chrono::steady_clock;

constexpr double char_time = 10.0 / 9600.0;  // seconds a character takes on the line
constexpr double line_rate_target = 0.97;    // achieved rate / limit, at least
constexpr double cpu_target = 0.01;          // share of one core, at most
// Console CPU per exchange over the bare client's, at most: below the
// simplest client that could do its job, and no more than it with records
// or publishing.
constexpr double cpu_ratio_target = 0.90;
constexpr double cpu_ratio_target_recording = 1.00;

struct config {
    std::string dorvan = DORVAN_BIN;
    std::string sim = PCU_SIM_BIN;
    std::string screens = DORVAN_SCREENS_DIR;       // shipped screens
    std::string bench_screens = BENCH_SCREENS_DIR;  // the benchmark's own
    double warmup_s = 1.0;
    double window_s = 5.0;
    bool verbose = false;
    std::string only;  // when set, only the runs whose label contains it
};

// One run of the console against one simulated device.
struct scenario {
    std::string label;                     // what the table calls it
    std::string screen;                    // screen file, loaded as dash_d.scn
    std::vector<std::string> sim_args;     // beyond --link and --stats
    std::vector<std::string> dorvan_args;  // beyond --port and -C
    bool line_rate = false;                // report the line-rate ratio as well
    std::string expect_text;               // the console must show this (a sanity check)
    double exit_within_s = 5.0;            // the exit key is read between items
    std::string via;                       // "rfc2217" or "socket": through a ser2net on loopback
    bool publish = false;                  // --publish to a mosquitto on loopback
    bool read = false;                     // `dorvan read --screen` instead of the console
    bool records = false;                  // --log and --trace into the run's directory
    // The CPU per exchange held to its target: false where the exchanges are
    // not the bare client's (longer commands, a wait of the monitor's own).
    bool cpu_judged = true;
    bool recording() const { return publish || records; }
};

struct outcome {
    bool ok = false;
    std::string error;
    double elapsed_s = 0;
    double console_cpu_s = 0;
    double sim_cpu_s = 0;
    sim_stats served;  // during the window
    int exit_status = -1;
    bool text_seen = true;
    std::optional<bare_figures> bare;  // the bare client, over the same window
    std::optional<std::size_t> sweeps_received;  // publish: what a subscriber got in the whole run
    uint64_t console_switches = 0;  // context switches of every thread of the console, over the window
};

void sleep_s(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

void measure(const config& cfg, const scenario& sc, const fs::path& dir, outcome& res) {
    sim_process sim;
    if (!sim.start(cfg.sim, (dir / "pcu").string(), (dir / "stats").string(), sc.sim_args, res.error)) return;
    // Through a serial device server the console takes the device by URL.
    std::string port = (dir / "pcu").string();
    std::optional<dorvan::testing::ser2net_server> server;
    if (!sc.via.empty()) {
        server.emplace(port);
        if (!server->start(res.error)) return;
        port = sc.via == "rfc2217" ? server->rfc2217_url() : server->socket_url();
    }
    // Publishing: a broker of its own and a subscriber that counts the sweeps.
    std::optional<dorvan::testing::mosquitto_broker> broker;
    std::optional<dorvan::testing::mqtt_subscriber> subscriber;
    if (sc.publish) {
        broker.emplace();
        if (!broker->start(res.error)) return;
        subscriber.emplace(*broker, "bench/dashboard");
        if (!subscriber->wait_subscribed(*broker, std::chrono::seconds(5))) {
            res.error = "mosquitto_sub did not subscribe";
            return;
        }
    }
    console_process con;
    std::vector<std::string> args = {"--port", port, "-C", dir.string()};
    // dorvan read: every item of the screen, round after round.
    if (sc.read) args = {"read", "--port", port, "-C", dir.string(), "--screen", "dash_d.scn", "--every", "0"};
    args.insert(args.end(), sc.dorvan_args.begin(), sc.dorvan_args.end());
    if (broker) args.insert(args.end(), {"--publish", broker->url("bench/dashboard")});
    if (sc.records) args.insert(args.end(), {"--log", dir.string(), "--trace", (dir / "link.trace").string()});
    if (!con.start(cfg.dorvan, args, res.error)) return;
    if (!sc.read && !con.wait_for_text("ENTER", 5.0)) {
        res.error = "the console did not ask for Enter";
        return;
    }
    if (!sc.read) con.type("\r");
    // The bare client runs alongside, so that both see the same machine.
    std::thread bare;
    if (sc.line_rate)
        bare = std::thread(
            [&] { res.bare = run_bare_client(cfg.sim, dir.string(), cfg.warmup_s, cfg.window_s, !sc.via.empty()); });
    sleep_s(cfg.warmup_s);

    const double cpu0 = process_cpu_seconds(con.pid());
    const uint64_t switches0 = context_switches(con.pid());
    const double sim_cpu0 = process_cpu_seconds(sim.pid());
    const steady::time_point t0 = steady::now();
    const std::optional<sim_stats> s0 = sim.counts();
    sleep_s(cfg.window_s);
    const double cpu1 = process_cpu_seconds(con.pid());
    res.console_switches = context_switches(con.pid()) - switches0;
    const double sim_cpu1 = process_cpu_seconds(sim.pid());
    const steady::time_point t1 = steady::now();
    const std::optional<sim_stats> s1 = sim.counts();
    if (bare.joinable()) bare.join();
    if (!s0 || !s1) {
        res.error = "no counts from pcu-sim";
        return;
    }
    res.elapsed_s = std::chrono::duration<double>(t1 - t0).count();
    res.console_cpu_s = cpu1 - cpu0;
    res.sim_cpu_s = sim_cpu1 - sim_cpu0;
    res.served = {s1->exchanges - s0->exchanges, s1->bytes_in - s0->bytes_in, s1->bytes_out - s0->bytes_out};
    if (!sc.expect_text.empty()) res.text_seen = con.shown(sc.expect_text);

    // The console ends at its exit key; dorvan read at SIGTERM, as a
    // script stops it.
    if (sc.read) con.signal(SIGTERM);
    else con.type("x");
    std::optional<int> status = con.wait_end(sc.exit_within_s);
    if (sc.read && status == 128 + SIGTERM) status = 0;
    if (!status) {
        res.error = "the console did not exit after x";
        return;
    }
    res.exit_status = *status;
    if (subscriber) {
        // The last sweeps reach the subscriber a moment after the exit.
        std::size_t got = 0;
        for (int i = 0; i < 100 && (got = subscriber->payloads("bench/dashboard").size()) == 0; ++i) sleep_s(0.01);
        sleep_s(0.2);
        res.sweeps_received = subscriber->payloads("bench/dashboard").size();
    }
    if (*status != 0) {
        res.error = "the console exited with status " + std::to_string(*status);
        return;
    }
    res.ok = true;
}

outcome run(const config& cfg, const scenario& sc) {
    outcome res;
    char tmpl[] = "/tmp/dorvan-bench.XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) {
        res.error = std::string("mkdtemp: ") + std::strerror(errno);
        return res;
    }
    const fs::path dir = tmpl;
    std::error_code ec;
    // The console starts on dash_d.scn, so every screen is put in under that name.
    fs::copy_file(sc.screen, dir / "dash_d.scn", ec);
    if (ec) res.error = "cannot copy " + sc.screen + ": " + ec.message();
    else measure(cfg, sc, dir, res);
    fs::remove_all(dir, ec);
    return res;
}

// --- the table ---


void report(const config& cfg, const scenario& sc, const outcome& r) {
    if (cfg.verbose)
        std::fprintf(stderr,
                     "# %s: %.3f s, %llu exchanges, %llu bytes in, %llu bytes out, console CPU %.4f s, "
                     "pcu-sim CPU %.4f s, exit %d%s%s\n",
                     sc.label.c_str(), r.elapsed_s, static_cast<unsigned long long>(r.served.exchanges),
                     static_cast<unsigned long long>(r.served.bytes_in),
                     static_cast<unsigned long long>(r.served.bytes_out), r.console_cpu_s, r.sim_cpu_s,
                     r.exit_status, r.error.empty() ? "" : ", ", r.error.c_str());
    if (r.elapsed_s <= 0) {
        row(sc.label, "failed", "", "FAIL: " + r.error);
        return;
    }
    std::string trouble;
    if (!r.ok) trouble = " (" + r.error + ")";
    else if (!r.text_seen) trouble = " (\"" + sc.expect_text + "\" not shown)";
    const bool healthy = r.ok && r.text_seen;

    if (sc.line_rate) {
        const double limit_s = static_cast<double>(r.served.bytes_in + r.served.bytes_out) * char_time;
        const double ratio = limit_s / r.elapsed_s;
        const double per_s = static_cast<double>(r.served.exchanges) / r.elapsed_s;
        const bool good = healthy && r.served.exchanges > 0 && ratio >= line_rate_target;
        row("line rate, " + sc.label + " (achieved / limit)", fmt("%.3f (%.1f exchanges/s)", ratio, per_s),
            fmt(">= %.2f", line_rate_target), (good ? "ok" : "LOW") + trouble);
        if (r.bare && r.bare->ok) {
            // Each command character waits for one echo round trip; what the
            // bare client's echoes took beyond two character times, the
            // console's take as well. The rest is the console's own time.
            const bare_figures& b = *r.bare;
            const double lost_s = r.elapsed_s - limit_s;
            const double echo_s = static_cast<double>(r.served.bytes_in) * b.echo_excess_mean_us / 1e6;
            // Two estimates of the same time: a small negative rest is noise.
            const double rest = std::max(0.0, lost_s - echo_s);
            row("  bare client alongside (achieved / limit)", fmt("%.3f", b.ratio), "-", "info");
            row("  its echo round trip beyond 2 char times", fmt("%.0f us median, %.0f us mean", b.echo_excess_us,
                b.echo_excess_mean_us), "-", "info");
            row("  time lost: echo round trips | the rest",
                fmt("%.1f %% | %.1f %%", 100 * echo_s / r.elapsed_s, 100 * rest / r.elapsed_s), "-",
                "info");
            row("  CPU of the bare client", fmt("%.2f %% of a core", b.cpu_share * 100), "-", "info");
            // The console's CPU for each exchange over the bare client's: what
            // the console spends beyond sending, taking echoes and reading to
            // the prompt. Through a device server the bare client has a
            // ser2net of its own in its path, spoken to over raw TCP.
            if (r.served.exchanges > 0 && b.exchanges_per_s > 0 && b.cpu_share > 0) {
                const double console_per = r.console_cpu_s / static_cast<double>(r.served.exchanges);
                const double bare_per = b.cpu_share / b.exchanges_per_s;
                const double cpu_ratio = console_per / bare_per;
                const double target = sc.recording() ? cpu_ratio_target_recording : cpu_ratio_target;
                row("  console CPU per exchange / bare client",
                    fmt("%.2f (%.0f us", cpu_ratio, console_per * 1e6) + fmt(" / %.0f us)", bare_per * 1e6),
                    sc.cpu_judged ? fmt("<= %.2f", target) : "-",
                    !sc.cpu_judged ? "info" : cpu_ratio <= target ? "ok" : "HIGH");
                const double bare_rate = b.ratio > 0 ? ratio / b.ratio : 0;
                row("  line rate / bare client", fmt("%.3f", bare_rate), ">= 0.99", bare_rate >= 0.99 ? "ok" : "LOW");
                row("  wake-ups per exchange: console | bare client",
                    fmt("%.1f | ", static_cast<double>(r.console_switches) / static_cast<double>(r.served.exchanges)) +
                        fmt("%.1f", b.switches_per_exchange),
                    "-", "info");
            }
        } else if (r.bare) {
            row("  bare client alongside", "failed", "-", "FAIL: " + r.bare->error);
        }
    }
    if (r.sweeps_received)
        row("  sweeps received by a subscriber (whole run)", std::to_string(*r.sweeps_received), "-",
            *r.sweeps_received > 0 ? "info" : "FAIL: none arrived");
    const double share = r.console_cpu_s / r.elapsed_s;
    const bool good = healthy && share <= cpu_target;
    row("console CPU, " + sc.label, fmt("%.2f %% of a core", share * 100), fmt("<= %.0f %%", cpu_target * 100),
        (good ? "ok" : "HIGH") + trouble);
}

bool parse(int argc, char** argv, config& cfg) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "-v" || a == "--verbose") cfg.verbose = true;
        else if (a == "--dorvan" && (v = value())) cfg.dorvan = v;
        else if (a == "--sim" && (v = value())) cfg.sim = v;
        else if (a == "--screens" && (v = value())) cfg.screens = v;
        else if (a == "--bench-screens" && (v = value())) cfg.bench_screens = v;
        else if (a == "--warmup" && (v = value())) cfg.warmup_s = std::atof(v);
        else if (a == "--window" && (v = value())) cfg.window_s = std::atof(v);
        else if (a == "--only" && (v = value())) cfg.only = v;
        else return false;
    }
    return cfg.window_s > 0 && cfg.warmup_s >= 0;
}

constexpr const char* usage =
    "usage: line_rate_bench [-v] [--window S] [--warmup S] [--only LABEL]\n"
    "                       [--dorvan PATH] [--sim PATH] [--screens DIR] [--bench-screens DIR]\n";

}  // namespace

int main(int argc, char** argv) {
    config cfg;
    if (!parse(argc, argv, cfg)) {
        std::fputs(usage, stderr);
        return 2;
    }
    // The bare client and the console, each on its own paced device, share
    // one core (the processes started from here inherit it), so that
    // neither has a core the other has not.
    if (const int cpu = ::sched_getcpu(); cpu >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        if (::sched_setaffinity(0, sizeof one, &one) == 0 && cfg.verbose)
            std::fprintf(stderr, "# pinned to core %d\n", cpu);
    }
    std::signal(SIGPIPE, SIG_IGN);

    const std::string dash = cfg.screens + "/dash_d.scn";
    const std::string tms = cfg.bench_screens + "/tms_only.scn";
    const std::string empty = cfg.bench_screens + "/empty.scn";
    const std::vector<scenario> scenarios = {
        {"dashboard", dash, {"--paced"}, {"--count-ns", "0"}, true, "", 5.0, ""},
        // The same judged by the shipped limits, beside the figure without.
        {"dash + limits", dash, {"--paced"}, {"--count-ns", "0", "--limits", cfg.screens + "/dash_d.limits"},
         true, "", 5.0, ""},
        // The same with every sweep published to a broker on loopback.
        {"dashboard with --publish", dash, {"--paced"}, {"--count-ns", "0"}, true, "", 5.0, "", true},
        // The same with a value log and a protocol trace.
        {"dashboard with --log --trace", dash, {"--paced"}, {"--count-ns", "0"}, true, "", 5.0, "", false, false, true},
        // dorvan read of the dashboard's items, round after round.
        {"dorvan read --every 0", dash, {"--paced"}, {"--count-ns", "0"}, true, "", 5.0, "", false, true},
        // Half its exchanges are ten-character hand-overs followed by the
        // monitor's 20 ms: its CPU per exchange is shown, not judged.
        {"TMS320 screen", tms, {"--paced"}, {"--count-ns", "0"}, true, "", 5.0, "", false, false, false, false},
        // The dashboard through ser2net on loopback, beside the direct figure.
        {"dashboard via ser2net rfc2217", dash, {"--paced"}, {"--count-ns", "0"}, true, "", 5.0, "rfc2217"},
        {"dashboard via ser2net socket", dash, {"--paced"}, {"--count-ns", "0"}, true, "", 5.0, "socket"},
        // Every hand-over lacks its OK: each item shows the message and holds
        // its one-second pause.
        {"message pauses", tms, {"--paced", "--no-ok"}, {"--count-ns", "100"}, false,
         "'OK?' not found in Rx buffer", 5.0, ""},
        {"empty screen", empty, {"--paced"}, {}, false, "", 5.0, ""},
        // A silent device: each character waits out its time-out, then the
        // message and its pause; the exit key is read after the item.
        {"silent device", dash, {"--paced", "--silent"}, {"--rx-timeout", "500"}, false,
         "Getccom returned FALSE value", 20.0, ""},
    };
    bool all_ok = true;
    for (const scenario& sc : scenarios) {
        if (sc.label.find(cfg.only) == std::string::npos) continue;
        const outcome r = run(cfg, sc);
        report(cfg, sc, r);
        all_ok = all_ok && r.ok && (!r.bare || r.bare->ok) && (!r.sweeps_received || *r.sweeps_received > 0);
    }
    return all_ok ? 0 : 1;
}
