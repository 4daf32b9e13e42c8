#include "records/gnuplot_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "records/child_output.h"
#include "signals/ending_signals.h"

extern char** environ;

namespace dorvan {
namespace {

using std::chrono::steady_clock;

constexpr std::size_t message_limit = 65536;  // of gnuplot's messages, read back

// The ending signals and SIGCHLD, held for as long as this lives; SIGCHLD
// at its default, so that gnuplot's end is signalled and it can be waited for.
class held_signals {
public:
    held_signals() : ending_(ending_signals()) {
        sigemptyset(&held_);
        for (int s : ending_) sigaddset(&held_, s);
        sigaddset(&held_, SIGCHLD);
        ::pthread_sigmask(SIG_BLOCK, &held_, &previous_);
        struct sigaction dfl{};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        ::sigaction(SIGCHLD, &dfl, &previous_child_);
    }
    held_signals(const held_signals&) = delete;
    held_signals& operator=(const held_signals&) = delete;
    // An ending signal held here takes effect now.
    ~held_signals() {
        ::sigaction(SIGCHLD, &previous_child_, nullptr);
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }

    const sigset_t& held() const { return held_; }
    const sigset_t& previous() const { return previous_; }

    // An ending signal that arrived while held, or 0.
    int pending_ending() const {
        sigset_t pending;
        sigemptyset(&pending);
        ::sigpending(&pending);
        for (int s : ending_)
            if (sigismember(&pending, s) && !sigismember(&previous_, s)) return s;
        return 0;
    }

    // Waits until a held signal arrives or the deadline: the ending signal
    // taken, else 0 (SIGCHLD, the deadline, or an interruption).
    int wait_until(steady_clock::time_point deadline) const {
        // Once the deadline has passed this returns 0 without taking a signal. Otherwise the rest
        // is split for timespec: 2.5 s left becomes tv_sec 2 and tv_nsec 500000000.
        const auto left = deadline - steady_clock::now();
        if (left <= steady_clock::duration::zero()) return 0;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        siginfo_t info{};
        // sigtimedwait removes the signal it returns from the pending set, so the caller has to
        // remember it; run_gnuplot raises it again at the end.
        const int s = ::sigtimedwait(&held_, &info, &ts);
        return s > 0 && s != SIGCHLD ? s : 0;
    }

private:
    std::vector<int> ending_;
    sigset_t held_{};
    sigset_t previous_{};
    struct sigaction previous_child_{};
};

// The private directory, removed with what is in it when this goes.
class workspace {
public:
    static std::optional<workspace> create(std::string& error) {
        // An unset, empty or relative TMPDIR falls back to /tmp.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/dorvan-plot-XXXXXX";
        // mkdtemp replaces the X's in place, so it needs a writable buffer ending in a null byte.
        std::vector<char> path(pattern.begin(), pattern.end());
        path.push_back('\0');
        if (::mkdtemp(path.data()) == nullptr) {
            error = "cannot make a temporary directory in " + pattern.substr(0, pattern.rfind('/')) + ": " +
                    std::strerror(errno);
            return std::nullopt;
        }
        return workspace(path.data());
    }
    // Empties the source's path, so that its destructor returns early and the directory is not
    // removed while the new owner uses it.
    workspace(workspace&& other) noexcept : dir_(std::exchange(other.dir_, {})) {}
    workspace& operator=(workspace&&) = delete;
    ~workspace() {
        if (dir_.empty()) return;
        // Only our own files are in it; nothing below it is followed.
        if (DIR* d = ::opendir(dir_.c_str())) {
            while (const dirent* e = ::readdir(d)) {
                const std::string name = e->d_name;
                if (name != "." && name != "..") ::unlinkat(::dirfd(d), name.c_str(), 0);
            }
            ::closedir(d);
        }
        ::rmdir(dir_.c_str());
    }
    std::string file(const std::string& name) const { return dir_ + "/" + name; }
    const std::string& dir() const { return dir_; }

private:
    explicit workspace(std::string dir) : dir_(std::move(dir)) {}
    std::string dir_;
};

// `flags` decides what happens to an existing file: run_in passes O_EXCL for the workspace files,
// which refuses one, and O_TRUNC for the output, which overwrites it.
bool write_file(const std::string& path, std::string_view bytes, int flags, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno, so EIO stands in for the reason.
        if (n <= 0) {
            error = path + ": " + std::strerror(n < 0 ? errno : EIO);
            ::close(fd);
            return false;
        }
        // write may take fewer bytes than asked; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(fd) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Reaps the child once it has ended, waiting at most until the deadline;
// an ending signal that arrives meanwhile is kept in `ending`.
bool reaped_by(pid_t pid, int& status, steady_clock::time_point deadline, const held_signals& hold, int& ending) {
    // No wake-up is lost between the check and the wait: SIGCHLD is blocked, so a child ending in
    // between leaves it pending and sigtimedwait returns at once. After any wake-up waitpid
    // decides, whatever the signal was.
    for (;;) {
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid) return true;
        if (w < 0 && errno != EINTR) {
            // With -1 WIFEXITED is false, so run_in takes the failure path.
            status = -1;  // gone without a status to tell: not a picture to trust
            return true;
        }
        if (steady_clock::now() >= deadline) return false;
        if (const int s = hold.wait_until(deadline); s != 0 && ending == 0) {
            ending = s;
            return false;
        }
    }
}

// Ends gnuplot: SIGTERM, SIGKILL after the grace or at a second ending
// signal, and waits for it.
void stop_child(pid_t pid, int& status, const held_signals& hold) {
    ::kill(pid, SIGTERM);
    // A separate variable, so a second signal cuts the grace short without replacing the first
    // one, which the caller reports.
    int again = 0;
    if (reaped_by(pid, status, steady_clock::now() + gnuplot_grace, hold, again)) return;
    ::kill(pid, SIGKILL);
    // SIGKILL cannot be caught or blocked, so this wait has no deadline; it is repeated only when
    // interrupted.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

bool run_in(const workspace& ws, const plot_input& input, const std::string& output_path,
            const held_signals& hold, int& ending, std::string& error) {
    for (std::size_t k = 0; k < input.data.size(); ++k)
        if (!write_file(ws.file(plot_data_name(k + 1)), input.data[k], O_EXCL | O_NOFOLLOW, error)) return false;
    if (!write_file(ws.file("plot.gp"), input.script, O_EXCL | O_NOFOLLOW, error)) return false;
    if ((ending = hold.pending_ending()) != 0) return false;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, ws.dir().c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "picture", O_WRONLY | O_CREAT | O_EXCL, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "messages", O_WRONLY | O_CREAT | O_EXCL, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &hold.previous());
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    char program[] = "gnuplot";
    char defaults[] = "-d";
    char script[] = "plot.gp";
    char* argv[] = {program, defaults, script, nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, program, &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        error = spawned == ENOENT ? "gnuplot is not installed (Debian package gnuplot-nox)"
                                  : std::string("cannot start gnuplot: ") + std::strerror(spawned);
        return false;
    }
    int status = 0;
    if (!reaped_by(pid, status, steady_clock::now() + gnuplot_time_limit, hold, ending)) {
        stop_child(pid, status, hold);
        if (ending != 0) return false;
        error = "gnuplot took longer than " + std::to_string(gnuplot_time_limit.count()) + " s and was stopped";
        return false;
    }
    std::string said;
    read_child_file(ws.file("messages"), said, message_limit);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // posix_spawnp reports a missing program as exit status 127 on some systems.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && said.empty()) {
            error = "gnuplot is not installed (Debian package gnuplot-nox)";
        } else {
            error = "gnuplot failed" + (said.empty() ? std::string() : ":\n" + first_lines(said, 6));
        }
        return false;
    }
    std::string bytes;
    if (!read_child_file(ws.file("picture"), bytes) || bytes.empty()) {
        error = "gnuplot drew nothing" + (said.empty() ? std::string() : ":\n" + first_lines(said, 6));
        return false;
    }
    return write_file(output_path, bytes, O_TRUNC, error);
}

}  // namespace

bool run_gnuplot(const plot_input& input, const std::string& output_path, std::string& error) {
    // Declared first, hence destroyed last: each return below restores the mask after the
    // workspace is gone. A signal that came too late to be noticed, such as during the final copy,
    // takes effect then, with `ending` still 0.
    const held_signals hold;
    int ending = 0;
    bool drawn = false;
    {
        std::optional<workspace> ws = workspace::create(error);
        if (!ws) return false;
        drawn = run_in(*ws, input, output_path, hold, ending, error);
    }
    if (ending != 0) {
        // Held until the signals are let through again, as the last thing.
        ::raise(ending);
        // The caller sees this only if the signal does not end the process, for example when the
        // program handles or ignores it.
        error = std::string("stopped by ") + ::strsignal(ending);
        return false;
    }
    return drawn;
}

}  // namespace dorvan
