// What the real port does to the device beyond the line settings: the
// low-latency request at every open, the exclusive flag given back on every
// way out (as a user who is not root, whom the flag binds), and the refusal
// of the console's own terminal.
#include <fcntl.h>
#include <grp.h>
#include <linux/tty_flags.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "serial/own_terminal.h"
#include "serial/termios_port.h"
#include "support/pty_pair.h"
#include "support/temp_dir.h"

namespace dorvan {
namespace {

namespace fs = std::filesystem;

constexpr port_settings short_deadlines{20, 20};

using testing::pty;


// ---- low latency

// A driver as the port sees it through the seam: what it answers, and every
// call made to it.
class scripted_driver final : public serial_info_ioctl {
public:
    int get_error = 0;       // errno for TIOCGSERIAL, 0 to answer
    int set_error = 0;       // errno for TIOCSSERIAL
    bool keeps_flags = false;  // takes TIOCSSERIAL but changes nothing
    int flags = ASYNC_SKIP_TEST | ASYNC_SPD_HI;  // some flags of its own

    int gets = 0;
    std::vector<int> sets;  // the flags of each TIOCSSERIAL

    int get(int, serial_struct& info) override {
        ++gets;
        if (get_error) return get_error;
        info = {};
        info.flags = flags;
        info.type = 4;  // whatever the driver reports besides comes back unchanged
        return 0;
    }
    int set(int, const serial_struct& info) override {
        sets.push_back(info.flags);
        EXPECT_EQ(info.type, 4) << "the rest of the driver's settings goes back as it was read";
        if (set_error) return set_error;
        if (!keeps_flags) flags = info.flags;
        return 0;
    }
};

TEST(LowLatency, IsAskedForKeepingTheDriversOtherFlagsAndCountsOnlyWhenItReadsBack) {
    struct case_t {
        const char* name;
        std::function<void(scripted_driver&)> setup;
        bool granted;
        int sets;
    } cases[] = {
        {"takes it", [](scripted_driver&) {}, true, 1},
        {"already set", [](scripted_driver& d) { d.flags |= ASYNC_LOW_LATENCY; }, true, 0},
        {"no such setting (a pty)", [](scripted_driver& d) { d.get_error = ENOTTY; }, false, 0},
        {"refuses it", [](scripted_driver& d) { d.set_error = EPERM; }, false, 1},
        {"takes the call, keeps its flags", [](scripted_driver& d) { d.keeps_flags = true; }, false, 1},
    };
    for (const case_t& c : cases) {
        scripted_driver d;
        c.setup(d);
        const int before = d.flags;
        EXPECT_EQ(request_low_latency(7, d), c.granted) << c.name;
        ASSERT_EQ(static_cast<int>(d.sets.size()), c.sets) << c.name;
        for (int f : d.sets) EXPECT_EQ(f, before | ASYNC_LOW_LATENCY) << c.name;
    }
}

TEST(LowLatency, IsRequestedAtTheOpenAndAgainAtEveryReopen) {
    testing::temp_dir dir("dorvan-hold");
    const fs::path link = dir.path() / "adapter";
    auto first = std::make_unique<pty>();
    ASSERT_TRUE(first->ok());
    fs::create_symlink(first->slave_path, link);

    scripted_driver driver;
    std::string error;
    auto port = termios_port::open(link.string(), short_deadlines, error, driver);
    ASSERT_NE(port, nullptr) << error;
    EXPECT_EQ(driver.sets.size(), 1u);
    EXPECT_TRUE(port->low_latency());

    // Unplugged: the port lets the device go.
    first.reset();
    fs::remove(link);
    uint8_t c = 0;
    EXPECT_FALSE(port->receive_char(c));

    // Plugged in again, with the setting forgotten as the driver does.
    driver.flags &= ~ASYNC_LOW_LATENCY;
    driver.keeps_flags = true;  // and this time it will not take it
    pty second;
    ASSERT_TRUE(second.ok());
    fs::create_symlink(second.slave_path, link);
    ASSERT_TRUE(port->send_char('x'));
    EXPECT_EQ(driver.sets.size(), 2u) << "the reopen asks again";
    EXPECT_FALSE(port->low_latency()) << "and tells what it got this time";
}

TEST(LowLatency, APseudoTerminalWithoutTheSettingIsOpenedAsUsual) {
    pty line;
    ASSERT_TRUE(line.ok());
    std::string error;
    auto port = termios_port::open(line.slave_path, short_deadlines, error);
    ASSERT_NE(port, nullptr) << error;
    EXPECT_FALSE(port->low_latency());
    EXPECT_TRUE(port->send_char('a'));
}

// ---- the exclusive flag

// Runs body in a child process and returns what it reports: "" when all
// went well, "skip: ..." or the reason of a failure otherwise.
std::string in_child(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "cannot make a pipe";
    const pid_t pid = ::fork();
    if (pid < 0) return "cannot fork";
    if (pid == 0) {
        ::close(fds[0]);
        const std::string r = body();
        if (::write(fds[1], r.data(), r.size()) < 0) _exit(2);
        _exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        report.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += " (the child ended abnormally)";
    return report;
}

// Becomes a user who is not root, whom the exclusive flag binds: "" when
// that is done (or already so), else why not.
std::string become_unprivileged() {
    if (::geteuid() != 0) return "";
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) return "skip: there is no user nobody";
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
        return std::string("skip: cannot become nobody: ") + std::strerror(errno);
    // A private $TMPDIR (0755, the caller's) is closed to that user: its
    // temporary directories go where it may make them.
    for (const char* root : {"", "/tmp", "/var/tmp", "/dev/shm"}) {
        const std::string dir = *root != '\0' ? std::string(root) : testing::temp_root();
        if (::access(dir.c_str(), W_OK | X_OK) != 0) continue;
        ::setenv("TMPDIR", dir.c_str(), 1);
        return "";
    }
    return "skip: no directory that user may write in";
}

std::string open_plainly(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return "a plain open of " + path + " failed: " + std::strerror(errno);
    ::close(fd);
    return "";
}

void expect_child_ok(const std::string& report) {
    if (report.rfind("skip: ", 0) == 0) GTEST_SKIP() << report.substr(6);
    EXPECT_EQ(report, "");
}

TEST(ExclusiveFlag, IsGivenBackAtCloseSoTheNextRunAndOtherProgramsGetTheDevice) {
    expect_child_ok(in_child([]() -> std::string {
        if (std::string r = become_unprivileged(); !r.empty()) return r;
        // Made as that user, and its other side stays open throughout, as
        // with the simulator or socat.
        pty line;
        if (!line.ok()) return "no pseudo-terminal";
        for (int run = 1; run <= 2; ++run) {
            std::string error;
            auto port = termios_port::open(line.slave_path, short_deadlines, error);
            if (!port) return "run " + std::to_string(run) + ": " + error;
            // While the console holds it, nobody else gets it.
            const int other = ::open(line.slave_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            if (other >= 0) {
                ::close(other);
                return "run " + std::to_string(run) + ": the held device opened elsewhere";
            }
        }
        return open_plainly(line.slave_path);
    }));
}

TEST(ExclusiveFlag, IsGivenBackWhenTheProgramLeavesThroughExit) {
    expect_child_ok(in_child([]() -> std::string {
        if (std::string r = become_unprivileged(); !r.empty()) return r;
        pty line;
        if (!line.ok()) return "no pseudo-terminal";
        const pid_t pid = ::fork();
        if (pid < 0) return "cannot fork";
        if (pid == 0) {
            std::string error;
            // Held past the exit, as a port in main's frame is when exit()
            // ends the program: no destructor runs.
            static termios_port* kept = termios_port::open(line.slave_path, short_deadlines, error).release();
            std::exit(kept != nullptr ? 0 : 3);
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the console's open failed";
        return open_plainly(line.slave_path);
    }));
}

// The pattern of the terminal's restore: a handler installed after the
// port's, which does its own work and passes the signal on to the earlier one.
struct sigaction before_ours;
void passing_on(int sig) {
    sigaction(sig, &before_ours, nullptr);
    raise(sig);
}

TEST(ExclusiveFlag, IsGivenBackWhenASignalEndsTheProgramAndTheSignalStillShows) {
    const struct {
        int sig;
        bool later_handler;
    } cases[] = {
        {SIGTERM, false}, {SIGHUP, false}, {SIGINT, false}, {SIGQUIT, false}, {SIGUSR1, false}, {SIGALRM, false},
        {SIGPIPE, false}, {SIGXFSZ, false}, {SIGABRT, false}, {SIGTERM, true}, {SIGUSR2, true},
        {SIGRTMIN, false}, {SIGRTMIN + 3, false}, {SIGRTMAX, false}, {SIGRTMAX, true},
    };
    for (const auto& c : cases) {
        const std::string report = in_child([&]() -> std::string {
            if (std::string r = become_unprivileged(); !r.empty()) return r;
            pty line;
            if (!line.ok()) return "no pseudo-terminal";
            const pid_t pid = ::fork();
            if (pid < 0) return "cannot fork";
            if (pid == 0) {
                std::string error;
                static termios_port* kept = termios_port::open(line.slave_path, short_deadlines, error).release();
                if (kept == nullptr) _exit(3);
                if (c.later_handler) {
                    struct sigaction act {};
                    act.sa_handler = passing_on;
                    sigaction(c.sig, &act, &before_ours);
                }
                raise(c.sig);
                _exit(4);
            }
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            if (!WIFSIGNALED(status) || WTERMSIG(status) != c.sig)
                return "did not end by the signal (status " + std::to_string(status) + ")";
            return open_plainly(line.slave_path);
        });
        if (report.rfind("skip: ", 0) == 0) GTEST_SKIP() << report.substr(6);
        EXPECT_EQ(report, "") << strsignal(c.sig) << (c.later_handler ? ", passed on by a later handler" : "");
    }
}

TEST(ExclusiveFlag, ADeviceReopenedAfterAHangUpIsHeldAgainAndGivenBackAtClose) {
    expect_child_ok(in_child([]() -> std::string {
        if (std::string r = become_unprivileged(); !r.empty()) return r;
        testing::temp_dir dir("dorvan-hold");
        const fs::path link = dir.path() / "pcu";
        auto first = std::make_unique<pty>();
        if (!first->ok()) return "no pseudo-terminal";
        fs::create_symlink(first->slave_path, link);
        std::string error;
        auto port = termios_port::open(link.string(), short_deadlines, error);
        if (!port) return error;

        // A hang-up: the port lets the device go; the same path then leads
        // to another device, which the next call opens.
        first.reset();
        uint8_t c = 0;
        port->receive_char(c);
        pty second;
        if (!second.ok()) return "no second pseudo-terminal";
        fs::remove(link);
        fs::create_symlink(second.slave_path, link);
        if (!port->send_char('r')) return "the reopen failed";
        if (open_plainly(second.slave_path).empty()) return "the reopened device is not held";
        port.reset();
        return open_plainly(second.slave_path);
    }));
}

// ---- the console's own terminal

TEST(OwnTerminal, TheControllingTerminalIsReadFromTheStatLine) {
    const struct {
        const char* line;
        dev_t expected;
    } cases[] = {
        {"4242 (dorvan) S 1 4242 4242 34816 4242 0", makedev(136, 0)},         // /dev/pts/0
        {"4242 (a (b) c) S 1 4242 4242 1025 4242 0", makedev(4, 1)},           // /dev/tty1
        {"4242 (x) R 1 4242 4242 1083436 4242 0", makedev(136, 300)},          // /dev/pts/300
        {"4242 (daemon) S 1 4242 4242 0 -1 0", 0},                             // none
        {"garbage", 0},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(controlling_terminal_from_stat(c.line), c.expected) << c.line;
}

TEST(OwnTerminal, IsRefusedByAnyNameAndOtherTerminalsAreNot) {
    expect_child_ok(in_child([]() -> std::string {
        testing::temp_dir dir("dorvan-hold");
        if (::setsid() < 0) return "cannot start a session";
        // The session leader gets a hang-up when its terminal closes at the end.
        ::signal(SIGHUP, SIG_IGN);
        // A new session whose controlling terminal is this pseudo-terminal.
        pty controlling;
        if (!controlling.ok()) return "no pseudo-terminal";
        const int ctty = ::open(controlling.slave_path.c_str(), O_RDWR);
        if (ctty < 0) return "cannot open the controlling terminal";
        // Another one on standard input.
        pty on_stdin;
        if (!on_stdin.ok()) return "no pseudo-terminal";
        const int in = ::open(on_stdin.slave_path.c_str(), O_RDWR | O_NOCTTY);
        if (in < 0 || ::dup2(in, STDIN_FILENO) < 0) return "cannot put a terminal on standard input";
        const fs::path link = dir.path() / "console";
        fs::create_symlink(controlling.slave_path, link);
        pty other;
        if (!other.ok()) return "no pseudo-terminal";

        std::string failures;
        for (const std::string& path : {std::string("/dev/tty"), controlling.slave_path, link.string(),
                                        on_stdin.slave_path}) {
            std::string error;
            auto port = termios_port::open(path, short_deadlines, error);
            const std::string expected = "cannot use serial port " + path + ": it is this console's own terminal";
            if (port) failures += path + " was taken; ";
            else if (error != expected) failures += path + ": " + error + "; ";
        }
        std::string error;
        if (!termios_port::open(other.slave_path, short_deadlines, error)) failures += "another terminal: " + error;
        return failures;
    }));
}

}  // namespace
}  // namespace dorvan
