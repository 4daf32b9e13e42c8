/*
 * Drives two child programs for the benchmarks and reads the kernel's per-thread switch counters
 * from /proc. The simulator side starts a child, waits for its first line, and later gets counts
 * by signalling it and polling for a fresh stats file. The console side runs its child on a
 * pseudo-terminal, with a background thread moving the output into a buffer that the text checks
 * search under a mutex. Start must succeed on either object before its other calls mean anything.
 */
#include "processes.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace dorvan::bench {

namespace {

using steady = std::chrono::steady_clock;

double seconds_since(steady::time_point t0) { return std::chrono::duration<double>(steady::now() - t0).count(); }

void sleep_s(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// Rounds toward zero to whole milliseconds, so 0.0015 s becomes 1 ms.
milliseconds ms_of(double s) { return milliseconds(static_cast<int64_t>(s * 1000)); }

std::optional<sim_stats> read_stats(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    sim_stats s;
    std::string key;
    uint64_t value = 0;
    int seen = 0;
    // Reads pairs of a word and a number; an unknown key is skipped, but a value that is not a
    // number ends the loop.
    while (in >> key >> value) {
        if (key == "exchanges") s.exchanges = value, ++seen;
        if (key == "bytes_in") s.bytes_in = value, ++seen;
        if (key == "bytes_out") s.bytes_out = value, ++seen;
    }
    // Counts matches, not distinct keys: a missing or a repeated key gives no result rather than
    // partial figures.
    if (seen != 3) return std::nullopt;
    return s;
}

// This environment with TERM set to `term`.
std::vector<std::string> environment_with_term(const std::string& term) {
    // Any inherited TERM is left out first, so the child finds a single entry for it.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "TERM=", 5) != 0) env.emplace_back(*e);
    env.push_back("TERM=" + term);
    return env;
}

}  // namespace

// --- pcu-sim ---

bool sim_process::start(const std::string& program, const std::string& link_path, const std::string& stats_path,
                        const std::vector<std::string>& extra, std::string& error) {
    stats_path_ = stats_path;
    std::vector<std::string> args = {program, "--link", link_path, "--stats", stats_path};
    args.insert(args.end(), extra.begin(), extra.end());
    if (!child_.start(args, child_options().captured(), error)) return false;
    // Its first line is the slave path: from then on it answers.
    std::string line;
    const steady::time_point t0 = steady::now();
    while (line.find('\n') == std::string::npos && seconds_since(t0) < 5.0) {
        pollfd p{child_.output_fd(), POLLIN, 0};
        // The 100 ms limit brings a silent child back to the loop's 5 s deadline.
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        const ssize_t n = ::read(child_.output_fd(), buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    child_.close_output();  // it prints nothing more
    if (line.find('\n') == std::string::npos) {
        error = "pcu-sim did not start (" + program + ")";
        return false;
    }
    return true;
}

std::optional<sim_stats> sim_process::counts() {
    std::error_code ec;
    // The old file goes before the signal is sent, so whatever file is found afterwards was
    // written in answer to it.
    std::filesystem::remove(stats_path_, ec);
    if (!child_.running() || ::kill(child_.pid(), SIGUSR1) != 0) return std::nullopt;
    const steady::time_point t0 = steady::now();
    while (seconds_since(t0) < 2.0) {
        if (auto s = read_stats(stats_path_)) return s;  // renamed into place whole
        sleep_s(0.001);
    }
    return std::nullopt;
}

// --- the console ---

console_process::~console_process() {
    // Stopping the child comes first: the drain thread ends when its read fails, and a join before
    // that would wait on a live console.
    child_.stop();
    if (drain_.joinable()) drain_.join();
}

bool console_process::start(const std::string& program, const std::vector<std::string>& extra, std::string& error) {
    std::vector<std::string> args = {program};
    args.insert(args.end(), extra.begin(), extra.end());
    if (!child_.start(args, child_options().with_env(environment_with_term("xterm-256color")).terminal(80, 25), error))
        return false;
    drain_ = std::thread([this] { drain(); });
    return true;
}

bool console_process::type(const char* keys) {
    const size_t n = std::strlen(keys);
    // A partial write counts as failure.
    return ::write(child_.terminal_fd(), keys, n) == static_cast<ssize_t>(n);
}

bool console_process::shown(const std::string& text) {
    std::lock_guard lock(mu_);
    return output_.find(text) != std::string::npos;
}

bool console_process::wait_for_text(const std::string& text, double timeout_s) {
    const steady::time_point t0 = steady::now();
    while (seconds_since(t0) < timeout_s) {
        if (shown(text)) return true;
        sleep_s(0.005);
    }
    // One last look catches text that came during the final sleep, and makes a timeout of 0 a
    // single check.
    return shown(text);
}

std::optional<int> console_process::wait_end(double timeout_s) {
    return child_.wait_exit(ms_of(timeout_s));
}

// Keeps the first few megabytes for the checks of the text, drops the rest.
void console_process::drain() {
    const int fd = child_.terminal_fd();
    char buf[8192];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // EIO: the console has ended and closed its side
        // Taken only after the read, so a search never waits while the terminal is silent.
        std::lock_guard lock(mu_);
        // Reading goes on past the cap so the console is not blocked by a full terminal; text
        // drawn after that is not found by shown().
        if (output_.size() < (8u << 20)) output_.append(buf, static_cast<size_t>(n));
    }
}

namespace {

uint64_t switches_in(const std::string& status_path) {
    std::ifstream in(status_path);
    uint64_t n = 0;
    // Both prefixes are matched at the line's start, so counts of 120 voluntary and 7 nonvoluntary
    // add up to 127.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            n += std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
    return n;
}

}  // namespace

uint64_t context_switches(pid_t pid) {
    if (pid == 0) return switches_in("/proc/thread-self/status");
    uint64_t n = 0;
    std::error_code ec;
    // Only threads alive now are listed, so the sum can fall when one ends; a process that is gone
    // gives 0.
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
        n += switches_in((task.path() / "status").string());
    return n;
}

}  // namespace dorvan::bench
