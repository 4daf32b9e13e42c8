/*
 * Runs the simulated monitor behind a real pseudo-terminal and talks to it as a console does,
 * through the slave device. pty_host::start gives a running host, or nothing and an error text.
 * The host's own thread answers while the test writes a command and polls for the prompt, taking
 * its replies from pinned and animated values or from a recorded trace. Tests of idleness measure
 * the CPU time of the whole process while the test thread sleeps, which leaves the host's thread
 * as the one that could use it.
 */
#include "sim/pty_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/raw_tty.h"
#include "support/temp_dir.h"
#include "trace/protocol_trace.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace dorvan {
namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

using dorvan::testing::open_raw;

// Sends `command` and reads until the monitor's prompt or the deadline.
std::string exchange(int fd, const std::string& command, std::chrono::milliseconds limit = 3000ms) {
    EXPECT_EQ(::write(fd, command.data(), command.size()), static_cast<ssize_t>(command.size()));
    std::string got;
    // The deadline is fixed once and the time left is worked out on each turn, so a reply that
    // trickles in byte by byte cannot stretch the wait past the limit.
    const auto deadline = clock_type::now() + limit;
    // The prompt closes a complete reply. A command must not contain a question mark itself, or
    // its echo would end the wait early. On a time-out or a hang-up the part received so far is
    // returned, and the caller's comparison shows it.
    while (got.find('?') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
        if (left <= 0ms) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

// RUSAGE_SELF adds up user and system time over all threads of the process, so the host's thread
// is included.
double cpu_seconds() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Share of one CPU the process used while this thread slept.
double idle_cpu_share(std::chrono::milliseconds span) {
    const double c0 = cpu_seconds();
    const auto w0 = clock_type::now();
    std::this_thread::sleep_for(span);
    // The real time is measured because sleep_for may sleep longer than asked. A spinning thread
    // gives a share near 1; the 0.2 the tests allow is 30 ms of CPU time in 150 ms.
    const double wall = std::chrono::duration<double>(clock_type::now() - w0).count();
    return (cpu_seconds() - c0) / wall;
}

template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds limit = 3000ms) {
    const auto deadline = clock_type::now() + limit;
    // The condition is tested before the clock on every turn, so it gets one more look after the
    // last sleep, and one that already holds returns at once.
    while (!pred()) {
        if (clock_type::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A fresh directory for a test; all of them go when the program ends.
std::string temp_dir() {
    static testing::temp_dir dirs("dorvan-pcu-host");
    return dirs.make_subdir();
}

// A directory of its own for a test, removed with what is in it.
struct scoped_dir {
    std::string path = temp_dir();
    ~scoped_dir() {
        // With an error_code, remove_all reports a file system error instead of throwing it; an
        // exception leaving a destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

bool is_symlink(const std::string& path) {
    struct stat st{};
    // lstat looks at the link itself. stat would follow it to the device and never report a link.
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

host_options pinned() {
    host_options o;
    o.settings = {"hc11 0104=00ff", "tms 0012=0200"};
    return o;
}

TEST(PtyHost, AnswersOnTheSlave) {
    std::string error;
    auto host = pty_host::start(pinned(), error);
    ASSERT_TRUE(host) << error;
    ASSERT_FALSE(host->slave_path().empty());
    EXPECT_TRUE(host->connected());

    const int fd = open_raw(host->slave_path());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(exchange(fd, "a0104\r"), "a0104\r00ff\r\n?");
    EXPECT_EQ(exchange(fd, "b20360012\r"), "b20360012\rOK?");
    EXPECT_EQ(exchange(fd, "a2010\r"), "a2010\r0200\r\n?");
    EXPECT_EQ(exchange(fd, "0aa55\r"), "0aa55\r0aa55\r\n?");

    const host_stats s = host->stats();
    EXPECT_EQ(s.exchanges, 4u);
    EXPECT_EQ(s.bytes_in, 6u + 10u + 6u + 6u);
    // The echo counts as output. A read of a0104 gives 6 bytes of echo, 4 digits, CR LF and the
    // prompt, 13 in all; the write gives 10 + 3 = 13, and the 0 command 6 + 5 + 3 = 14.
    EXPECT_EQ(s.bytes_out, 13u + 13u + 13u + 14u);
    EXPECT_EQ(s.disconnects, 0u);
    ::close(fd);
}

// However the line is shaped (paced at 9600 baud, characters sent slowly),
// the same bytes arrive.
TEST(PtyHost, EveryShapeOfTheLineGivesTheSameBytes) {
    const struct {
        const char* name;
        void (*shape)(host_options&);
    } cases[] = {
        {"paced", [](host_options& o) { o.paced = true; }},
        {"slow characters", [](host_options& o) { o.faults.slow_char_ms = 2; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host_options o = pinned();
        // The shaping leaves plenty of room within the 3 s limit of exchange: 9600 baud takes
        // about a millisecond a character, and 13 characters come back.
        c.shape(o);
        std::string error;
        auto host = pty_host::start(o, error);
        ASSERT_TRUE(host) << error;
        const int fd = open_raw(host->slave_path());
        ASSERT_GE(fd, 0);
        EXPECT_EQ(exchange(fd, "a0104\r"), "a0104\r00ff\r\n?");
        ::close(fd);
    }
}

TEST(PtyHost, FaultsAndValuesChangeWhileRunning) {
    std::string error;
    auto host = pty_host::start(pinned(), error);
    ASSERT_TRUE(host) << error;
    const int fd = open_raw(host->slave_path());
    ASSERT_GE(fd, 0);

    fault_switches f;
    f.upper_case = true;
    host->set_faults(f);
    EXPECT_TRUE(host->faults().upper_case);
    // The fault changes the echo as well as the reply, though the command was sent in lower case.
    EXPECT_EQ(exchange(fd, "a0104\r"), "A0104\r00FF\r\n?");

    // An empty set of switches turns upper_case off again, so the next echo is back in lower case.
    host->set_faults({});
    // This replaces the 00ff pinned at the start, without a restart and with the slave still open.
    ASSERT_TRUE(host->apply_setting("hc11 0104=1234", error)) << error;
    EXPECT_EQ(exchange(fd, "a0104\r"), "a0104\r1234\r\n?");
    EXPECT_FALSE(host->apply_setting("hc11 nonsense", error));
    ::close(fd);
}

TEST(PtyHost, ThreadSleepsWhenIdleAlsoWithTheSlaveClosed) {
    std::string error;
    auto host = pty_host::start(pinned(), error);
    ASSERT_TRUE(host) << error;
    // Idle before anyone opened the slave.
    EXPECT_LT(idle_cpu_share(150ms), 0.2);

    int fd = open_raw(host->slave_path());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(exchange(fd, "a0104\r"), "a0104\r00ff\r\n?");
    EXPECT_LT(idle_cpu_share(150ms), 0.2);

    // A master whose slave was closed must not wake the thread over and over.
    ::close(fd);
    EXPECT_LT(idle_cpu_share(150ms), 0.2);

    // A command left half-sent and a reply nobody reads change nothing.
    fd = open_raw(host->slave_path());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "c\r", 2), 2);
    ::close(fd);
    EXPECT_LT(idle_cpu_share(150ms), 0.2);

    fd = open_raw(host->slave_path());
    ASSERT_GE(fd, 0);
    // The text must begin with this command's own echo, so nothing of the unread reply to c may
    // still be waiting on the line.
    EXPECT_EQ(exchange(fd, "a0104\r"), "a0104\r00ff\r\n?");
    ::close(fd);
}

TEST(PtyHost, GoesAwayAndComesBackThroughTheLink) {
    const std::string dir = temp_dir();
    host_options o = pinned();
    o.link_path = dir + "/pcu";
    std::string error;
    auto host = pty_host::start(o, error);
    ASSERT_TRUE(host) << error;
    ASSERT_TRUE(is_symlink(o.link_path));
    char target[PATH_MAX] = {};
    // readlink does not write a terminating zero. The array starts zeroed and its last byte is
    // kept out of reach, so target ends properly at any length.
    ASSERT_GT(::readlink(o.link_path.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), host->slave_path());

    int fd = open_raw(o.link_path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(exchange(fd, "a0104\r"), "a0104\r00ff\r\n?");

    host->disconnect();
    EXPECT_FALSE(host->connected());
    EXPECT_FALSE(is_symlink(o.link_path)) << "the device name is gone while away";
    pollfd p{fd, POLLIN, 0};
    // poll reports POLLHUP whether or not it was asked for, so waiting for POLLIN is enough.
    ASSERT_EQ(::poll(&p, 1, 1000), 1);
    EXPECT_TRUE(p.revents & POLLHUP) << "the console's port sees the hang-up";
    ::close(fd);
    EXPECT_LT(idle_cpu_share(100ms), 0.2) << "away, the thread sleeps";

    ASSERT_TRUE(host->reconnect(error)) << error;
    EXPECT_TRUE(host->connected());
    ASSERT_TRUE(is_symlink(o.link_path));
    // Opened through the link again, since the slave behind it may have another name after the
    // return; the link is what a console can rely on.
    fd = open_raw(o.link_path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(exchange(fd, "a0104\r"), "a0104\r00ff\r\n?");
    ::close(fd);
    EXPECT_EQ(host->stats().disconnects, 1u);

    // The host has to go before the directory does: it removes its link, and rmdir takes only an
    // empty directory.
    host.reset();
    EXPECT_FALSE(is_symlink(o.link_path)) << "the link goes with the host";
    ::rmdir(dir.c_str());
}

TEST(PtyHost, TimedDropAndReturn) {
    const std::string dir = temp_dir();
    host_options o = pinned();
    o.link_path = dir + "/pcu";
    o.drop_after_s = 0.05;
    o.back_after_s = 0.05;
    std::string error;
    auto host = pty_host::start(o, error);
    ASSERT_TRUE(host) << error;
    EXPECT_TRUE(wait_until([&] { return host->stats().disconnects >= 1; }));
    // A second drop needs a return in between. With 0.05 s for each phase it is due after about
    // 0.15 s, far inside the 3 s limit.
    EXPECT_TRUE(wait_until([&] { return host->stats().disconnects >= 2; })) << "the cycle repeats";
    host.reset();
    ::rmdir(dir.c_str());
}

TEST(PtyHost, RefusesBadOptions) {
    const std::string dir = temp_dir();
    const std::string file = dir + "/not_a_link";
    std::ofstream(file) << "keep me\n";
    std::string error;

    host_options o;
    o.link_path = file;
    EXPECT_FALSE(pty_host::start(o, error));
    EXPECT_NE(error.find("not a symbolic link"), std::string::npos) << error;
    EXPECT_FALSE(is_symlink(file)) << "an ordinary file is never replaced";

    // Back to the defaults, so that each refusal has a single cause.
    o = {};
    o.settings = {"hc11 0104"};
    EXPECT_FALSE(pty_host::start(o, error));
    EXPECT_NE(error.find("bad setting"), std::string::npos) << error;

    o = {};
    o.values_file = dir + "/missing.txt";
    EXPECT_FALSE(pty_host::start(o, error));
    EXPECT_NE(error.find("missing.txt"), std::string::npos) << error;

    ::unlink(file.c_str());
    ::rmdir(dir.c_str());
}

TEST(PtyHost, ValuesFileIsLoaded) {
    const std::string dir = temp_dir();
    host_options o;
    o.values_file = dir + "/values.txt";
    // The unnamed stream is closed at the end of this statement, so the whole text is in the file
    // before the host reads it.
    std::ofstream(o.values_file) << "# demo\nfword 0=0001\nfword 1=0002\nfword 2=0003\nfword 3=0004\n";
    o.settings = {"fword 3=ffff"};  // after the file, so it wins
    std::string error;
    auto host = pty_host::start(o, error);
    ASSERT_TRUE(host) << error;
    const int fd = open_raw(host->slave_path());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(exchange(fd, "c\r"), "c\r0001 0002 0003 ffff\r\n?");
    ::close(fd);
    ::unlink(o.values_file.c_str());
    ::rmdir(dir.c_str());
}


// A trace file of exchanges that went as they should.
std::string write_trace(const std::string& dir, const std::vector<std::pair<std::string, std::string>>& exchanges) {
    const std::string path = dir + "/drive.trace";
    // Closed, and so written out, when the function returns; the callers start a host on the file
    // only after that.
    std::ofstream out(path);
    out << "# recorded on the test bench\n";
    for (const auto& [command, reply] : exchanges) {
        exchange_record r;
        r.started = wall_clock::now();
        r.command = command;
        for (char c : command) r.echoes.push_back({echo_state::matched, static_cast<uint8_t>(c)});
        r.reply = reply;
        // This is the time for all the echoes together. For a0104 and its CR, 12 ms makes 2 ms for
        // each character, or 0.04 ms at a replay speed of 50.
        r.echo_time = std::chrono::microseconds{12000};
        r.reply_time = std::chrono::microseconds{7000};
        out << format_exchange_line(r) << "\n";
    }
    // A port line is no exchange, and a replay has to pass over it: a trace of two exchanges and
    // this line counts as 2 recorded exchanges.
    port_event lost;
    lost.kind = port_event_kind::lost;
    lost.device = "/dev/ttyUSB0";
    lost.detail = "hang-up";
    out << format_port_line(lost) << "\n";
    return path;
}

TEST(PtyHost, ReplaysATraceOnTheSlave) {
    // Declared first and so destroyed last: the directory is removed only after the host has gone.
    const scoped_dir scoped;
    const std::string& dir = scoped.path;
    host_options o;
    o.replay_file = write_trace(dir, {{"b20360012\r", "OK?"}, {"a2010\r", "0200\r\n?"},
                                      {"a0104\r", "00ff\r\n?"}, {"a0104\r", "0aff\r\n?"}});
    o.replay_speed = 50;
    std::string error;
    auto host = pty_host::start(o, error);
    ASSERT_TRUE(host) << error;
    const int fd = open_raw(host->slave_path());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(exchange(fd, "b20360012\r"), "b20360012\rOK?");
    EXPECT_EQ(exchange(fd, "a2010\r"), "a2010\r0200\r\n?");
    EXPECT_EQ(exchange(fd, "a0104\r"), "a0104\r00ff\r\n?");
    // The same command now gets its second recorded reply, because the search goes on from the
    // exchange answered last.
    EXPECT_EQ(exchange(fd, "a0104\r"), "a0104\r0aff\r\n?");
    EXPECT_EQ(exchange(fd, "a0106\r"), "a0106\r?");  // never recorded
    EXPECT_EQ(exchange(fd, "a0104\r"), "a0104\r00ff\r\n?");  // round again
    // The command that was never recorded counts as well: six carriage returns, six exchanges.
    EXPECT_EQ(host->stats().exchanges, 6u);
    EXPECT_FALSE(host->apply_setting("hc11 0104=1234", error));
    EXPECT_NE(error.find("replay"), std::string::npos) << error;
    ::close(fd);
}

TEST(PtyHost, PacedReplayGivesTheSameBytes) {
    const scoped_dir scoped;
    const std::string& dir = scoped.path;
    host_options o;
    o.replay_file = write_trace(dir, {{"c\r", "0090 0000 0000 0003\r\n?"}});
    o.paced = true;
    std::string error;
    auto host = pty_host::start(o, error);
    ASSERT_TRUE(host) << error;
    const int fd = open_raw(host->slave_path());
    ASSERT_GE(fd, 0);
    // The bytes alone are compared; pacing may change when they arrive, not what they are.
    EXPECT_EQ(exchange(fd, "c\r"), "c\r0090 0000 0000 0003\r\n?");
    ::close(fd);
}

TEST(PtyHost, RefusesATraceItCannotReplay) {
    const scoped_dir scoped;
    const std::string& dir = scoped.path;
    std::string error;
    host_options o;
    o.replay_file = dir + "/missing.trace";
    EXPECT_FALSE(pty_host::start(o, error));
    EXPECT_NE(error.find("missing.trace"), std::string::npos) << error;

    o.replay_file = dir + "/bad.trace";
    std::ofstream(o.replay_file) << "# notes only\nthis is not a trace line\n";
    EXPECT_FALSE(pty_host::start(o, error));
    // Comment lines count, so the bad line is number 2.
    EXPECT_NE(error.find("bad.trace: line 2"), std::string::npos) << error;

    o.replay_file = dir + "/empty.trace";
    // A trace of comments alone reads without a bad line, yet it is refused because there is
    // nothing to play.
    std::ofstream(o.replay_file) << "# nothing was recorded\n";
    EXPECT_FALSE(pty_host::start(o, error));
    EXPECT_NE(error.find("no exchange"), std::string::npos) << error;

    // The trace itself is good this time, so the refusal comes from the setting: replies taken
    // from a recording leave no value to pin.
    o.replay_file = write_trace(dir, {{"a0104\r", "00ff\r\n?"}});
    o.settings = {"hc11 0104=1234"};
    EXPECT_FALSE(pty_host::start(o, error));
    EXPECT_NE(error.find("cannot be pinned"), std::string::npos) << error;
}



bool readable_within(int fd, std::chrono::milliseconds limit) {
    pollfd p{fd, POLLIN, 0};
    // A limit of 0 asks for the present state without waiting. A hang-up without data does not
    // count as readable.
    return ::poll(&p, 1, static_cast<int>(limit.count())) == 1 && (p.revents & POLLIN);
}

TEST(PtyHost, AReplayPlayedOnceEndsWhenTheConsoleGoesOnPastItsEnd) {
    scoped_dir dir;
    host_options o;
    o.replay_file = write_trace(dir.path, {{"a0104\r", "00ff\r\n?"}, {"a0106\r", "0aff\r\n?"}});
    o.replay_speed = 50;
    o.replay_once = true;
    std::string error;
    auto host = pty_host::start(o, error);
    ASSERT_TRUE(host) << error;
    EXPECT_EQ(host->recorded_exchanges(), 2u);
    ASSERT_GE(host->finished_fd(), 0);
    const int fd = open_raw(host->slave_path());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(exchange(fd, "a0104\r"), "a0104\r00ff\r\n?");
    EXPECT_FALSE(readable_within(host->finished_fd(), 0ms)) << "the recording is not over";
    EXPECT_EQ(exchange(fd, "a0106\r"), "a0106\r0aff\r\n?");  // the last reply comes whole
    ASSERT_EQ(::write(fd, "a", 1), 1);                          // and the console goes on
    EXPECT_TRUE(readable_within(host->finished_fd(), 3000ms));
    // The extra character has no CR, so it starts a line without adding an exchange, yet it is
    // enough to signal the end.
    EXPECT_EQ(host->stats().exchanges, 2u);
    ::close(fd);
}

TEST(PtyHost, AReplayThatWrapsHasNoEnd) {
    scoped_dir dir;
    host_options o;
    o.replay_file = write_trace(dir.path, {{"a0104\r", "00ff\r\n?"}});
    std::string error;
    auto host = pty_host::start(o, error);
    ASSERT_TRUE(host) << error;
    // -1 stands for no descriptor, and poll skips negative ones, so a caller may put it in its set
    // as it is.
    EXPECT_EQ(host->finished_fd(), -1);
}

// Waits too long for any sleep (a speed no command line lets through) are
// slept towards in pieces: the thread sleeps instead of spinning on a
// sleep that overflowed.
TEST(PtyHost, AWaitBeyondWhatASleepHoldsIsSleptNotSpun) {
    scoped_dir dir;
    host_options o;
    o.replay_file = write_trace(dir.path, {{"a0104\r", "00ff\r\n?"}});
    // Some 2 ms an echo divided by 1e-300 is of the order of 1e297 s. A double still holds that,
    // while a 64-bit count of nanoseconds ends near 9.2e9 s.
    o.replay_speed = 1e-300;
    std::string error;
    auto host = pty_host::start(o, error);
    ASSERT_TRUE(host) << error;
    const int fd = open_raw(host->slave_path());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "a", 1), 1);  // its echo is due in 1e297 seconds
    // The byte has to be taken in first, so that the measurement covers the wait for its echo and
    // not the idle time before it.
    ASSERT_TRUE(wait_until([&] { return host->stats().bytes_in == 1; }));
    // The test ends with the echo still due, so the host must also be able to stop in the middle
    // of such a wait.
    EXPECT_LT(idle_cpu_share(150ms), 0.2);
    ::close(fd);
}

TEST(PtyHost, RefusesReplayAndValuesFilesThatAreNotRegularFiles) {
    scoped_dir dir;
    const std::string fifo = dir.path + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO to read normally blocks until a writer comes, and /dev/zero has no end, so
    // the kind of file has to be checked before its contents are read.
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        std::string error;
        host_options o;
        o.replay_file = path;
        EXPECT_FALSE(pty_host::start(o, error));
        EXPECT_EQ(error, "trace " + path + " is not a regular file");
        // The trace path is cleared, so the second message can only be about the values file.
        o = {};
        o.values_file = path;
        EXPECT_FALSE(pty_host::start(o, error));
        EXPECT_EQ(error, "values file " + path + " is not a regular file");
    }
}

}  // namespace
}  // namespace dorvan
