#include "bare_client.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "processes.h"
#include "serial/termios_port.h"
#include "sim/line_schedule.h"

namespace dorvan::bench {

namespace {

using steady = std::chrono::steady_clock;

double us_between(steady::time_point a, steady::time_point b) {
    return std::chrono::duration<double, std::micro>(b - a).count();
}

double thread_cpu_s() {
    rusage ru{};
    ::getrusage(RUSAGE_THREAD, &ru);
    auto s = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(ru.ru_utime) + s(ru.ru_stime);
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// One read of an HC11 word; false on a lost character.
bool one_exchange(termios_port& port, std::vector<double>* echo_excess, std::vector<double>* end_excess) {
    constexpr double char_us = char_time_9600 * 1e6;
    for (const char* p = "a0100\r"; *p != '\0'; ++p) {
        const steady::time_point sent = steady::now();
        uint8_t echo = 0;
        if (!port.send_char(static_cast<uint8_t>(*p)) || !port.receive_char(echo)) return false;
        if (echo_excess) echo_excess->push_back(us_between(sent, steady::now()) - 2 * char_us);
    }
    steady::time_point last = steady::now();
    for (uint8_t c = 0; c != '?';) {
        if (!port.receive_char(c)) return false;
        const steady::time_point now = steady::now();
        if (c == '?' && end_excess) end_excess->push_back(us_between(last, now) - char_us);
        last = now;
    }
    return true;
}

double mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

}  // namespace

bare_figures run_bare_client(const std::string& sim_program, const std::string& dir, double warmup_s,
                             double window_s) {
    bare_figures f;
    // A simulator process of its own, as the console has: the same kind of
    // device, and a process switch for every character, as the console has.
    sim_process sim;
    if (!sim.start(sim_program, dir + "/bare_pcu", dir + "/bare_stats", {"--paced"}, f.error)) return f;
    std::unique_ptr<termios_port> port = termios_port::open(dir + "/bare_pcu", port_settings{}, f.error);
    if (!port) return f;

    const auto run_for = [&](double seconds, std::vector<double>* echo, std::vector<double>* end) {
        const steady::time_point until =
            steady::now() + std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(seconds));
        while (steady::now() < until)
            if (!one_exchange(*port, echo, end)) return false;
        return true;
    };
    if (!run_for(warmup_s, nullptr, nullptr)) {
        f.error = "a character was lost";
        return f;
    }
    std::vector<double> echo, end;
    const std::optional<sim_stats> s0 = sim.counts();
    const double cpu0 = thread_cpu_s();
    const uint64_t switches0 = context_switches(0);
    const steady::time_point t0 = steady::now();
    const bool ok = run_for(window_s, &echo, &end);
    const double elapsed = std::chrono::duration<double>(steady::now() - t0).count();
    const double cpu = thread_cpu_s() - cpu0;
    const uint64_t switches = context_switches(0) - switches0;
    const std::optional<sim_stats> s1 = sim.counts();
    if (!ok) {
        f.error = "a character was lost";
        return f;
    }
    if (!s0 || !s1) {
        f.error = "no counts from pcu-sim";
        return f;
    }
    const double line_s = static_cast<double>(s1->bytes_in - s0->bytes_in + s1->bytes_out - s0->bytes_out) *
                          char_time_9600;
    f.ratio = line_s / elapsed;
    f.exchanges_per_s = static_cast<double>(s1->exchanges - s0->exchanges) / elapsed;
    f.echo_excess_us = median(echo);
    f.echo_excess_mean_us = mean(echo);
    f.end_excess_us = median(end);
    f.cpu_share = cpu / elapsed;
    if (s1->exchanges > s0->exchanges)
        f.switches_per_exchange = static_cast<double>(switches) / static_cast<double>(s1->exchanges - s0->exchanges);
    f.ok = true;
    return f;
}

}  // namespace dorvan::bench
