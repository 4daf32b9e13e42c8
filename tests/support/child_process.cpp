/*
 * Starts programs with posix_spawn, collects their output and reads their times, states and
 * parents from /proc. A child_process owns one child and up to three descriptors, where -1 stands
 * for none. pid_ stays positive from a successful start until wait_exit, where the reaping is
 * done, sets it back, and running() goes by that. The descriptors outlive the child, so its last
 * output can still be read after it has ended. run_to_end builds on this: it empties both pipes
 * first and waits afterwards, because a child blocked on a full pipe would never end.
 */
#include "child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace dorvan {

namespace {

using steady = std::chrono::steady_clock;

// The pointers lead into the strings' own buffers, so the vector passed in must stay alive and
// unchanged while they are in use. The null at the end is what exec expects of argv and envp.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> v;
    for (std::string& s : strings) v.push_back(s.data());
    v.push_back(nullptr);
    return v;
}

// Setting the descriptor to -1 makes a second call harmless; closing the old number again could
// hit a file opened since.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The fields of /proc/PID/stat after the command name, from the state on.
std::vector<std::string> stat_fields(pid_t pid) {
    const std::string line = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The command name stands in parentheses and may itself hold spaces and ')', so the last one
    // is the end of it. From "12 (a) b) S 1" the fields are "S" and "1": index 0 is the state and
    // index 1 the parent.
    const size_t close = line.rfind(')');
    std::vector<std::string> fields;
    // A process that is gone gives an empty line and so no fields. The length test keeps substr
    // from throwing on a line cut short.
    if (close == std::string::npos || close + 2 > line.size()) return fields;
    std::istringstream in(line.substr(close + 2));
    for (std::string f; in >> f;) fields.push_back(f);
    return fields;
}

// Exit status 3 gives 3, and a child ended by SIGKILL (9) gives 137. waitpid is called without
// WUNTRACED, so a stopped child never gets here.
int shell_status(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

child_process::~child_process() {
    stop();
    close_fds();
}

// The source is left without a child or descriptors, so its destructor neither stops the child nor
// closes what now belongs here.
child_process::child_process(child_process&& other) noexcept
    : pid_(other.pid_), terminal_(other.terminal_), out_(other.out_), err_(other.err_) {
    other.pid_ = -1;
    other.terminal_ = other.out_ = other.err_ = -1;
}

child_process& child_process::operator=(child_process&& other) noexcept {
    // Without this test, assigning an object to itself would stop its own child. Otherwise the
    // child held so far is stopped first, which can block for the grace time.
    if (this != &other) {
        stop();
        close_fds();
        pid_ = other.pid_;
        terminal_ = other.terminal_;
        out_ = other.out_;
        err_ = other.err_;
        other.pid_ = -1;
        other.terminal_ = other.out_ = other.err_ = -1;
    }
    return *this;
}

void child_process::close_fds() {
    close_fd(terminal_);
    close_fd(out_);
    close_fd(err_);
}

void child_process::close_output() {
    close_fd(out_);
    close_fd(err_);
}

bool child_process::start(const std::vector<std::string>& args, const child_options& opts, std::string& error) {
    if (running()) {
        error = "already running";
        return false;
    }
    // Descriptors of an earlier child that has ended are still open until here.
    close_fds();
    // posix_spawn takes pointers to non-const characters, so it gets copies, which live until the
    // call has returned.
    std::vector<std::string> argv_strings = args;
    std::vector<std::string> env_strings = opts.env;
    std::vector<char*> argv = pointers(argv_strings);
    std::vector<char*> envp = pointers(env_strings);
    // An empty list means the environment of this process, not an empty one.
    char** env = opts.env.empty() ? environ : envp.data();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    int slave = -1;
    // Can be called at any point before the child runs, since descriptors not opened yet are -1
    // and are skipped. Callers build the text from errno before the call, so the cleanup cannot
    // change it.
    auto fail = [&](const std::string& why) {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        for (int* fd : {&out_pipe[0], &out_pipe[1], &err_pipe[0], &err_pipe[1], &slave}) close_fd(*fd);
        close_fds();
        error = why;
        return false;
    };

    if (opts.on_terminal) {
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(opts.cols);
        ws.ws_row = static_cast<unsigned short>(opts.rows);
        char name[256];
        if (::openpty(&terminal_, &slave, name, nullptr, &ws) != 0)
            return fail(std::string("openpty: ") + std::strerror(errno));
        ::fcntl(terminal_, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave, F_SETFD, FD_CLOEXEC);
        // A session of its own, in which the first terminal it opens becomes
        // its controlling terminal.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
        // Opened by name in the child instead of copied from slave, because it is the open that
        // makes it the controlling terminal. The new session is set up before the file actions
        // run, and descriptor 0 has to be open before it is copied to 1 and 2.
        posix_spawn_file_actions_addopen(&actions, 0, name, O_RDWR, 0);
        posix_spawn_file_actions_adddup2(&actions, 0, 1);
        posix_spawn_file_actions_adddup2(&actions, 0, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, opts.input.c_str(), O_RDONLY, 0);
        if (opts.capture) {
            if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
                return fail(std::string("pipe: ") + std::strerror(errno));
            // The copies on 1 and 2 lose the close-on-exec flag and stay open in the child, while
            // the pipes' original descriptors vanish at exec.
            posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
            posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
        } else {
            if (!opts.output.empty())
                posix_spawn_file_actions_addopen(&actions, 1, opts.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (!opts.errors.empty())
                posix_spawn_file_actions_addopen(&actions, 2, opts.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
    }

    pid_t pid = -1;
    const int rc = opts.search_path ? posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), env)
                                    : posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), env);
    // posix_spawn returns the error number itself and need not set errno.
    if (rc != 0) return fail("cannot run " + args[0] + ": " + std::strerror(rc));
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The child has its own copies by now. While this process held a write end, reading the pipe
    // would never reach end of file.
    close_fd(slave);
    close_fd(out_pipe[1]);
    close_fd(err_pipe[1]);
    out_ = out_pipe[0];
    err_ = err_pipe[0];
    pid_ = pid;
    return true;
}

std::optional<int> child_process::wait_exit(milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;
    // A pidfd becomes readable when the child ends: the wait is one poll.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    const steady::time_point until = steady::now() + timeout;
    std::optional<int> result;
    for (;;) {
        int status = 0;
        // Asked before the clock is looked at, so a timeout of 0 still reaps a child that has
        // already ended.
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            result = shell_status(status);
            pid_ = -1;
            break;
        }
        if (r < 0 && errno != EINTR) {
            pid_ = -1;  // not our child any more
            break;
        }
        // Rounded up, so a rest of 0.4 ms waits 1 ms instead of counting as time run out.
        const auto left = std::chrono::ceil<milliseconds>(until - steady::now()).count();
        if (left <= 0) break;
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left));
        } else {
            // Without a pidfd the end of the child is noticed up to about 10 ms late.
            std::this_thread::sleep_for(std::min<milliseconds>(milliseconds(10), milliseconds(left)));
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    return result;
}

void child_process::signal(int sig) const {
    if (pid_ > 0) ::kill(pid_, sig);
}

void child_process::stop(milliseconds grace) {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (wait_exit(grace)) return;
    ::kill(pid_, SIGKILL);
    wait_exit(milliseconds(3000));
}

double child_process::cpu_seconds() const {
    // Gives 0 once the child has been reaped, so the time has to be read before the wait that ends
    // it.
    return pid_ > 0 ? process_cpu_seconds(pid_) : 0;
}

run_result run_to_end(const std::vector<std::string>& argv, child_options opts, milliseconds timeout) {
    opts.capture = true;
    opts.on_terminal = false;
    run_result r;
    child_process child;
    std::string error;
    if (!child.start(argv, opts, error)) {
        r.err = error;
        return r;
    }
    // One deadline covers both the reading and the wait for the exit after it.
    const steady::time_point until = steady::now() + timeout;
    pollfd fds[2] = {{child.output_fd(), POLLIN, 0}, {child.errors_fd(), POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open_fds = 2;
    bool late = false;
    // A pipe reaches its end when the last holder of its write end closes it. A process the child
    // leaves behind with its output open therefore keeps this loop going until the deadline.
    while (open_fds > 0) {
        const auto left = std::chrono::ceil<milliseconds>(until - steady::now()).count();
        if (left <= 0) {
            late = true;
            break;
        }
        const int n = ::poll(fds, 2, static_cast<int>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // poll skips entries whose fd is -1. A hangup is read like data, because bytes may
            // still be waiting in the pipe; the end is taken from read returning 0.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                sinks[i]->append(buf, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // Takes the pipe out of the poll alone; the descriptor itself is closed by
                // close_output below.
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    child.close_output();
    std::optional<int> status;
    if (!late) {
        const auto left = std::chrono::ceil<milliseconds>(until - steady::now());
        // The rest may be negative by now; as 0 it still allows one look at whether the child has
        // ended.
        status = child.wait_exit(std::max(left, milliseconds(0)));
    }
    if (!status) {
        child.signal(SIGKILL);
        child.wait_exit(milliseconds(3000));
        // Added after what the child wrote, so the output collected up to the deadline is kept,
        // and status stays -1.
        r.err += "did not end in time";
        return r;
    }
    r.status = *status;
    return r;
}

double process_cpu_seconds(pid_t pid) {
    const std::string task_dir = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    bool any = false;
    if (DIR* d = ::opendir(task_dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream in(task_dir + "/" + e->d_name + "/schedstat");
            unsigned long long ns = 0;
            // The first number in schedstat is the time spent on the CPU in nanoseconds. A thread
            // that ended after the directory was read has no file to open and is passed over.
            if (in >> ns) {
                total += static_cast<double>(ns) / 1e9;
                any = true;
            }
        }
        ::closedir(d);
    }
    // A separate flag, because a sum of 0 can be a real result for a process that has hardly run.
    if (any) return total;
    // utime and stime: fields 14 and 15 of the line, 12 and 13 from the state.
    const std::vector<std::string> f = stat_fields(pid);
    if (f.size() < 13) return 0;
    // With 100 ticks a second, 150 user and 50 system ticks give 2 seconds.
    const unsigned long long ticks = std::stoull(f[11]) + std::stoull(f[12]);
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

char process_state(pid_t pid) {
    const std::vector<std::string> f = stat_fields(pid);
    return f.empty() || f[0].empty() ? 0 : f[0][0];
}

std::vector<pid_t> child_pids(pid_t parent) {
    std::vector<pid_t> out;
    DIR* d = ::opendir("/proc");
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        // Leaves the entries of /proc whose names are plain numbers and passes over names such as
        // "self".
        if (pid <= 0 || *end != '\0') continue;
        const std::vector<std::string> f = stat_fields(static_cast<pid_t>(pid));
        // Field 1 after the command name is the parent's pid, so grandchildren are not listed. A
        // process that ended since readdir has no fields and is skipped, while one that ended but
        // is not reaped still counts.
        if (f.size() >= 2 && std::atol(f[1].c_str()) == parent) out.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(d);
    return out;
}

}  // namespace dorvan
