// line_rate_bench: runs the real console against the simulated PCU at the
// real line rate and measures, over a fixed window after a warm-up,
//  - how close the exchanges come to what the line allows: every command
//    character waits for its echo, so one exchange needs at least
//    (2 x command + reply) character times, i.e. (bytes_in + bytes_out)
//    character times of 10 bits at 9600 baud, and the ratio of that to the
//    time that really passed is the achieved rate over the limit;
//  - the console's CPU time over wall time, while it polls, while it holds a
//    message pause, on a screen without fields and while the device is
//    silent.
// The console runs on a pseudo-terminal of our own (80x25, xterm-256color)
// whose output is drained and thrown away; the simulator is the pcu-sim
// program, its counts taken from its stats file (rewritten on SIGUSR1).
//
// Prints one table row per figure: measure | value | target | verdict.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

constexpr double char_time = 10.0 / 9600.0;  // seconds a character takes on the line
constexpr double line_rate_target = 0.97;    // achieved rate / limit, at least
constexpr double cpu_target = 0.01;          // share of one core, at most

struct config {
    std::string dorvan = DORVAN_BIN;
    std::string sim = PCU_SIM_BIN;
    std::string screens = DORVAN_SCREENS_DIR;        // shipped screens
    std::string bench_screens = BENCH_SCREENS_DIR;   // the benchmark's own
    double warmup_s = 1.0;
    double window_s = 5.0;
    bool verbose = false;
};

// One run of the console against one simulated device.
struct scenario {
    std::string label;                    // what the table calls it
    std::string screen;                   // screen file, loaded as dash_d.scn
    std::vector<std::string> sim_args;    // beyond --link and --stats
    std::vector<std::string> dorvan_args; // beyond --port and -C
    bool line_rate = false;               // report the line-rate ratio as well
    std::string expect_text;              // the console must show this (a sanity check)
    double exit_within_s = 5.0;           // the exit key is read between items
};

struct sim_stats {
    uint64_t exchanges = 0, bytes_in = 0, bytes_out = 0;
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
};

double seconds_since(steady::time_point t0) { return std::chrono::duration<double>(steady::now() - t0).count(); }

void sleep_s(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// CPU time of every thread of a process, in seconds. schedstat counts in
// nanoseconds; /proc/<pid>/stat in clock ticks is the fallback.
double process_cpu_s(pid_t pid) {
    const std::string task_dir = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    bool any = false;
    if (DIR* d = ::opendir(task_dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream in(task_dir + "/" + e->d_name + "/schedstat");
            unsigned long long ns = 0;
            if (in >> ns) {
                total += static_cast<double>(ns) / 1e9;
                any = true;
            }
        }
        ::closedir(d);
    }
    if (any) return total;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stoull(f);
        if (i == 15) stime = std::stoull(f);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::vector<char*> argv_of(std::vector<std::string>& args) {
    std::vector<char*> v;
    for (std::string& a : args) v.push_back(a.data());
    v.push_back(nullptr);
    return v;
}

// Waits for a child to end, at most timeout_s; its exit status, or nullopt.
std::optional<int> wait_exit(pid_t pid, double timeout_s) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    const steady::time_point until = steady::now() + std::chrono::duration_cast<steady::duration>(
                                                         std::chrono::duration<double>(timeout_s));
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (pidfd >= 0) ::close(pidfd);
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            return 128 + WTERMSIG(status);
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - steady::now()).count();
        if (left <= 0 || (r < 0 && errno != EINTR)) break;
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left));
        } else {
            sleep_s(0.01);
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    return std::nullopt;
}

void stop_child(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    if (wait_exit(pid, 3.0)) return;
    ::kill(pid, SIGKILL);
    wait_exit(pid, 3.0);
}

// --- the simulated PCU ---

struct sim_process {
    pid_t pid = -1;
    std::string stats_path;
};

bool start_sim(const config& cfg, const scenario& sc, const fs::path& dir, sim_process& sim, std::string& error) {
    sim.stats_path = (dir / "stats").string();
    std::vector<std::string> args = {cfg.sim, "--link", (dir / "pcu").string(), "--stats", sim.stats_path};
    args.insert(args.end(), sc.sim_args.begin(), sc.sim_args.end());
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        std::vector<char*> v = argv_of(args);
        ::execv(v[0], v.data());
        std::_Exit(127);
    }
    ::close(out[1]);
    sim.pid = pid;
    // Its first line is the slave path: from then on it answers.
    std::string line;
    const steady::time_point t0 = steady::now();
    while (line.find('\n') == std::string::npos && seconds_since(t0) < 5.0) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);  // it prints nothing more
    if (line.find('\n') == std::string::npos) {
        error = "pcu-sim did not start";
        return false;
    }
    return true;
}

std::optional<sim_stats> read_stats(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    sim_stats s;
    std::string key;
    uint64_t value = 0;
    int seen = 0;
    while (in >> key >> value) {
        if (key == "exchanges") s.exchanges = value, ++seen;
        if (key == "bytes_in") s.bytes_in = value, ++seen;
        if (key == "bytes_out") s.bytes_out = value, ++seen;
    }
    if (seen != 3) return std::nullopt;
    return s;
}

// Has the simulator write its counts now; they are taken when it handles
// the signal, right after `now`.
std::optional<sim_stats> sim_counts(const sim_process& sim) {
    std::error_code ec;
    fs::remove(sim.stats_path, ec);
    if (::kill(sim.pid, SIGUSR1) != 0) return std::nullopt;
    const steady::time_point t0 = steady::now();
    while (seconds_since(t0) < 2.0) {
        if (auto s = read_stats(sim.stats_path)) return s;  // renamed into place whole
        sleep_s(0.001);
    }
    return std::nullopt;
}

// --- the console on a pseudo-terminal of our own ---

class console_process {
public:
    ~console_process() {
        stop_child(pid_);
        if (drain_.joinable()) drain_.join();
        if (master_ >= 0) ::close(master_);
    }

    bool start(const config& cfg, const scenario& sc, const fs::path& dir, std::string& error) {
        std::vector<std::string> args = {cfg.dorvan, "--port", (dir / "pcu").string(), "-C", dir.string()};
        args.insert(args.end(), sc.dorvan_args.begin(), sc.dorvan_args.end());
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        const pid_t pid = ::forkpty(&master_, nullptr, nullptr, &ws);
        if (pid < 0) {
            error = std::string("forkpty: ") + std::strerror(errno);
            return false;
        }
        if (pid == 0) {
            ::setenv("TERM", "xterm-256color", 1);
            std::vector<char*> v = argv_of(args);
            ::execv(v[0], v.data());
            std::_Exit(127);
        }
        pid_ = pid;
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        drain_ = std::thread([this] { drain(); });
        return true;
    }

    pid_t pid() const { return pid_; }

    bool type(const char* keys) {
        const size_t n = std::strlen(keys);
        return ::write(master_, keys, n) == static_cast<ssize_t>(n);
    }

    // Waits until the console has shown `text`, at most timeout_s.
    bool wait_for_text(const std::string& text, double timeout_s) {
        const steady::time_point t0 = steady::now();
        while (seconds_since(t0) < timeout_s) {
            if (shown(text)) return true;
            sleep_s(0.005);
        }
        return shown(text);
    }

    bool shown(const std::string& text) {
        std::lock_guard lock(mu_);
        return output_.find(text) != std::string::npos;
    }

    // Its exit status once it has ended by itself within timeout_s.
    std::optional<int> wait_end(double timeout_s) {
        std::optional<int> status = wait_exit(pid_, timeout_s);
        if (status) pid_ = -1;
        return status;
    }

private:
    // Reads everything the console draws, so that it never blocks on a full
    // terminal; keeps the first few megabytes for the checks of the text.
    void drain() {
        char buf[8192];
        for (;;) {
            pollfd p{master_, POLLIN, 0};
            const int r = ::poll(&p, 1, -1);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return;
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;  // EIO: the console has gone and closed its side
            std::lock_guard lock(mu_);
            if (output_.size() < (8u << 20)) output_.append(buf, static_cast<size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int master_ = -1;
    std::thread drain_;
    std::mutex mu_;
    std::string output_;
};

// --- one scenario ---

outcome run(const config& cfg, const scenario& sc) {
    outcome res;
    char tmpl[] = "/tmp/dorvan-bench.XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) {
        res.error = std::string("mkdtemp: ") + std::strerror(errno);
        return res;
    }
    const fs::path dir = tmpl;
    std::error_code ec;
    fs::copy_file(sc.screen, dir / "dash_d.scn", ec);
    if (ec) {
        res.error = "cannot copy " + sc.screen + ": " + ec.message();
        fs::remove_all(dir, ec);
        return res;
    }

    sim_process sim;
    [&] {
        if (!start_sim(cfg, sc, dir, sim, res.error)) return;
        console_process con;
        if (!con.start(cfg, sc, dir, res.error)) return;
        if (!con.wait_for_text("ENTER", 5.0)) {
            res.error = "the console did not ask for Enter";
            return;
        }
        con.type("\r");
        sleep_s(cfg.warmup_s);

        const double cpu0 = process_cpu_s(con.pid());
        const double sim_cpu0 = process_cpu_s(sim.pid);
        const steady::time_point t0 = steady::now();
        const std::optional<sim_stats> s0 = sim_counts(sim);
        sleep_s(cfg.window_s);
        const double cpu1 = process_cpu_s(con.pid());
        const double sim_cpu1 = process_cpu_s(sim.pid);
        const steady::time_point t1 = steady::now();
        const std::optional<sim_stats> s1 = sim_counts(sim);
        if (!s0 || !s1) {
            res.error = "no counts from pcu-sim";
            return;
        }
        res.elapsed_s = std::chrono::duration<double>(t1 - t0).count();
        res.console_cpu_s = cpu1 - cpu0;
        res.sim_cpu_s = sim_cpu1 - sim_cpu0;
        res.served = {s1->exchanges - s0->exchanges, s1->bytes_in - s0->bytes_in, s1->bytes_out - s0->bytes_out};
        if (!sc.expect_text.empty()) res.text_seen = con.shown(sc.expect_text);

        con.type("x");
        const std::optional<int> status = con.wait_end(sc.exit_within_s);
        if (!status) {
            res.error = "the console did not exit after x";
            return;
        }
        res.exit_status = *status;
        if (*status != 0) {
            res.error = "the console exited with status " + std::to_string(*status);
            return;
        }
        res.ok = true;
    }();
    stop_child(sim.pid);
    fs::remove_all(dir, ec);
    return res;
}

// --- the table ---

void row(const std::string& measure, const std::string& value, const std::string& target,
         const std::string& verdict) {
    std::printf("%-44s | %-26s | %-8s | %s\n", measure.c_str(), value.c_str(), target.c_str(), verdict.c_str());
    std::fflush(stdout);
}

std::string fmt(const char* f, double a, double b = 0, double c = 0) {
    char buf[128];
    std::snprintf(buf, sizeof buf, f, a, b, c);
    return buf;
}

void report(const config& cfg, const scenario& sc, const outcome& r) {
    if (cfg.verbose)
        std::fprintf(stderr,
                     "# %s: %.3f s, %llu exchanges, %llu bytes in, %llu bytes out, console CPU %.4f s, "
                     "pcu-sim CPU %.4f s, exit %d%s%s\n",
                     sc.label.c_str(), r.elapsed_s, static_cast<unsigned long long>(r.served.exchanges),
                     static_cast<unsigned long long>(r.served.bytes_in),
                     static_cast<unsigned long long>(r.served.bytes_out), r.console_cpu_s, r.sim_cpu_s,
                     r.exit_status, r.error.empty() ? "" : ", ", r.error.c_str());
    if (!r.ok && r.elapsed_s <= 0) {
        row(sc.label, "failed", "", "FAIL: " + r.error);
        return;
    }
    std::string trouble;
    if (!r.ok) trouble = " (" + r.error + ")";
    else if (!r.text_seen) trouble = " (\"" + sc.expect_text + "\" not shown)";
    const bool healthy = r.ok && r.text_seen;

    if (sc.line_rate) {
        const double limit_s = static_cast<double>(r.served.bytes_in + r.served.bytes_out) * char_time;
        const double ratio = r.elapsed_s > 0 ? limit_s / r.elapsed_s : 0;
        const double per_s = static_cast<double>(r.served.exchanges) / r.elapsed_s;
        const bool good = healthy && r.served.exchanges > 0 && ratio >= line_rate_target;
        row("line rate, " + sc.label + " (achieved / limit)", fmt("%.3f (%.1f exchanges/s)", ratio, per_s),
            fmt(">= %.2f", line_rate_target), (good ? "ok" : "LOW") + trouble);
    }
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
        else {
            std::fprintf(stderr,
                         "usage: line_rate_bench [-v] [--window S] [--warmup S] [--dorvan PATH] [--sim PATH]\n"
                         "                       [--screens DIR] [--bench-screens DIR]\n");
            return false;
        }
    }
    return cfg.window_s > 0 && cfg.warmup_s >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    config cfg;
    if (!parse(argc, argv, cfg)) return 2;
    ::signal(SIGPIPE, SIG_IGN);

    const std::string dash = cfg.screens + "/dash_d.scn";
    const std::string tms = cfg.bench_screens + "/tms_only.scn";
    const std::string empty = cfg.bench_screens + "/empty.scn";
    const std::vector<scenario> scenarios = {
        {"dashboard", dash, {"--paced"}, {"--count-ns", "0"}, true, "", 5.0},
        {"TMS320 screen", tms, {"--paced"}, {"--count-ns", "0"}, true, "", 5.0},
        // Every hand-over lacks its OK: each item shows the message and holds
        // its one-second pause.
        {"message pauses", tms, {"--paced", "--no-ok"}, {"--count-ns", "100"}, false,
         "'OK?' not found in Rx buffer", 5.0},
        {"empty screen", empty, {"--paced"}, {}, false, "", 5.0},
        // A silent device: each character waits out its time-out, then the
        // message and its pause; the exit key is read after the item.
        {"silent device", dash, {"--paced", "--silent"}, {"--rx-timeout", "500"}, false,
         "Getccom returned FALSE value", 20.0},
    };
    bool all_ok = true;
    for (const scenario& sc : scenarios) {
        const outcome r = run(cfg, sc);
        report(cfg, sc, r);
        all_ok = all_ok && r.ok;
    }
    return all_ok ? 0 : 1;
}
