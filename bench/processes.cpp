#include "processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace dorvan::bench {

namespace {

using steady = std::chrono::steady_clock;

double seconds_since(steady::time_point t0) { return std::chrono::duration<double>(steady::now() - t0).count(); }

void sleep_s(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

std::vector<char*> argv_of(std::vector<std::string>& args) {
    std::vector<char*> v;
    for (std::string& a : args) v.push_back(a.data());
    v.push_back(nullptr);
    return v;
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

}  // namespace

// schedstat counts in nanoseconds; /proc/<pid>/stat in clock ticks is the
// fallback where the kernel keeps no schedstat.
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

std::optional<int> wait_exit(pid_t pid, double timeout_s) {
    if (pid <= 0) return std::nullopt;
    // A pidfd becomes readable when the child ends: the wait is one poll.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    const steady::time_point until =
        steady::now() + std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(timeout_s));
    std::optional<int> result;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (r < 0 && errno != EINTR) break;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - steady::now()).count();
        if (left <= 0) break;
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left));
        } else {
            sleep_s(0.01);
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    return result;
}

void stop_child(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    if (wait_exit(pid, 3.0)) return;
    ::kill(pid, SIGKILL);
    wait_exit(pid, 3.0);
}

// --- pcu-sim ---

bool sim_process::start(const std::string& program, const std::string& link_path, const std::string& stats_path,
                        const std::vector<std::string>& extra, std::string& error) {
    stats_path_ = stats_path;
    std::vector<std::string> args = {program, "--link", link_path, "--stats", stats_path};
    args.insert(args.end(), extra.begin(), extra.end());
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        ::close(out[0]);
        ::close(out[1]);
        return false;
    }
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        std::vector<char*> v = argv_of(args);
        ::execv(v[0], v.data());
        std::_Exit(127);
    }
    ::close(out[1]);
    pid_ = pid;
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
        error = "pcu-sim did not start (" + program + ")";
        return false;
    }
    return true;
}

std::optional<sim_stats> sim_process::counts() {
    std::error_code ec;
    std::filesystem::remove(stats_path_, ec);
    if (pid_ <= 0 || ::kill(pid_, SIGUSR1) != 0) return std::nullopt;
    const steady::time_point t0 = steady::now();
    while (seconds_since(t0) < 2.0) {
        if (auto s = read_stats(stats_path_)) return s;  // renamed into place whole
        sleep_s(0.001);
    }
    return std::nullopt;
}

// --- the console ---

console_process::~console_process() {
    stop_child(pid_);
    if (drain_.joinable()) drain_.join();
    if (master_ >= 0) ::close(master_);
}

bool console_process::start(const std::string& program, const std::vector<std::string>& extra, std::string& error) {
    std::vector<std::string> args = {program};
    args.insert(args.end(), extra.begin(), extra.end());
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

bool console_process::type(const char* keys) {
    const size_t n = std::strlen(keys);
    return ::write(master_, keys, n) == static_cast<ssize_t>(n);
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
    return shown(text);
}

std::optional<int> console_process::wait_end(double timeout_s) {
    std::optional<int> status = wait_exit(pid_, timeout_s);
    if (status) pid_ = -1;
    return status;
}

// Keeps the first few megabytes for the checks of the text, drops the rest.
void console_process::drain() {
    char buf[8192];
    for (;;) {
        pollfd p{master_, POLLIN, 0};
        const int r = ::poll(&p, 1, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return;
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // EIO: the console has ended and closed its side
        std::lock_guard lock(mu_);
        if (output_.size() < (8u << 20)) output_.append(buf, static_cast<size_t>(n));
    }
}

}  // namespace dorvan::bench
