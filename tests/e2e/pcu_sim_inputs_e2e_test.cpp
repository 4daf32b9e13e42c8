// The pcu-sim program and what it is handed: the files it reads at start-up
// (named pipes, devices, files too large, a recording of one long command),
// the end of a replay, and a mistyped command line.
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/raw_tty.h"
#include "trace/protocol_trace.h"

#if defined(DORVAN_BINARY) && defined(DORVAN_PCU_SIM)

#include "dorvan_fixture.h"

namespace dorvan::e2e {
namespace {

exchange_record in_step(const std::string& command, const std::string& reply) {
    exchange_record r;
    r.started = wall_clock::now();
    r.command = command;
    for (char c : command) r.echoes.push_back({echo_state::matched, static_cast<uint8_t>(c)});
    r.reply = reply;
    r.echo_time = std::chrono::microseconds{1200};
    r.reply_time = std::chrono::microseconds{700};
    return r;
}

std::string write_trace(const work_dir& dir, const std::vector<exchange_record>& exchanges) {
    const std::string path = dir.file("drive.trace");
    std::ofstream out(path);
    for (const exchange_record& r : exchanges) out << format_exchange_line(r) << "\n";
    return path;
}

// The peak memory of a running process, in kB; -1 when it is not there.
long peak_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Sends `command` whole, reading as it goes (a long command's echoes would
// otherwise fill the line), until the prompt after its CR or the deadline.
std::string converse(int fd, const std::string& command) {
    std::string got;
    size_t sent = 0;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (sent < command.size() || got.find('?', got.size() > 8 ? got.size() - 8 : 0) == std::string::npos) {
        const auto left = std::chrono::ceil<milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, static_cast<short>(POLLIN | (sent < command.size() ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        if (p.revents & POLLIN) {
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        if ((p.revents & POLLOUT) && sent < command.size()) {
            const ssize_t n = ::write(fd, command.data() + sent, std::min<size_t>(512, command.size() - sent));
            if (n > 0) sent += static_cast<size_t>(n);
        }
    }
    return got;
}

// Started with --link in `dir`; up once the link is there.
bool start_sim(child_process& sim, const work_dir& dir, std::vector<std::string> options) {
    std::vector<std::string> args = {pcu_sim_binary, "--link", dir.file("pcu")};
    args.insert(args.end(), options.begin(), options.end());
    std::string error;
    if (!sim.start(args, child_options().output_to(dir.file("sim.out"), dir.file("sim.err")), error)) return false;
    return wait_until(
        [&] {
            struct stat st{};
            return ::lstat(dir.file("pcu").c_str(), &st) == 0 && read_text(dir.file("sim.err")).find('\n') != std::string::npos;
        },
        patience);
}

// A named pipe nobody writes to: refused at once, neither option waits in
// the open for a writer.
TEST(PcuSimInputs, ANamedPipeIsRefusedAtOnce) {
    work_dir dir(false);
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* option;
        std::string says;
    } cases[] = {
        {"--replay", "pcu-sim: trace " + fifo + " is not a regular file\n"},
        {"--values", "pcu-sim: values file " + fifo + " is not a regular file\n"},
    };
    for (const auto& c : cases) {
        const run_result r = run_to_end({pcu_sim_binary, c.option, fifo}, child_options(), patience);
        EXPECT_EQ(r.status, 1) << c.option;
        EXPECT_EQ(r.err, c.says);
        EXPECT_EQ(r.out, "");
    }
}

// SIGTERM once it has settled into its start (asleep, as it would be in an
// open that waits for a writer) or has ended: it is gone within the deadline.
TEST(PcuSimInputs, SigtermEndsItWhileItStarts) {
    work_dir dir(false);
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const char* option : {"--replay", "--values"}) {
        child_process sim;
        std::string error;
        ASSERT_TRUE(sim.start({pcu_sim_binary, option, fifo}, child_options(), error)) << error;
        ASSERT_TRUE(wait_until(
            [&] {
                const char state = process_state(sim.pid());
                return state == 'S' || state == 'Z' || state == 0;
            },
            patience));
        sim.signal(SIGTERM);
        const std::optional<int> status = sim.wait_exit(patience);
        ASSERT_TRUE(status.has_value()) << option << ": still running after SIGTERM";
        EXPECT_TRUE(*status == 1 || *status == 128 + SIGTERM) << option << ": " << *status;
    }
}

TEST(PcuSimInputs, ADeviceOrAFileBeyondTheBoundIsRefused) {
    work_dir dir(false);
    const std::string large = dir.file("large.trace");
    std::ofstream(large).close();
    ASSERT_EQ(::truncate(large.c_str(), (off_t{64} << 20) + 1), 0);  // sparse: no disk is used
    const struct {
        std::string path;
        std::string says;
    } cases[] = {
        {"/dev/zero", "pcu-sim: trace /dev/zero is not a regular file\n"},
        {"/dev/urandom", "pcu-sim: trace /dev/urandom is not a regular file\n"},
        {large, "pcu-sim: trace " + large + " is larger than 64 MiB\n"},
    };
    for (const auto& c : cases) {
        const run_result r = run_to_end({pcu_sim_binary, "--replay", c.path}, child_options(), patience);
        EXPECT_EQ(r.status, 1) << c.path;
        EXPECT_EQ(r.err, c.says);
    }
}

// A file of the largest size taken is read once, into memory of about its
// size: nothing is copied again on the way.
TEST(PcuSimInputs, AFileOfTheLargestSizeIsReadWithinBoundedMemory) {
    work_dir dir(false);
    const std::string at_bound = dir.file("zeros.trace");
    std::ofstream(at_bound).close();
    ASSERT_EQ(::truncate(at_bound.c_str(), off_t{64} << 20), 0);
    const run_result r = run_to_end({pcu_sim_binary, "--replay", at_bound}, child_options(), patience);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pcu-sim: trace " + at_bound + " holds no exchange to replay\n");
    rusage children{};
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &children), 0);
    EXPECT_LT(children.ru_maxrss, 160 * 1024) << "kB at the peak of the largest child";
}

// One recorded command of 48 KB: its index costs memory in proportion to
// it (a copy of every start of it would take 1.2 GB), and it is answered
// as recorded.
TEST(PcuSimInputs, ARecordingOfOneLongCommandReplaysInLittleMemory) {
    work_dir dir(false);
    const std::string long_command = std::string(48 * 1024, 'a') + "\r";
    const std::string trace = write_trace(dir, {in_step(long_command, "0001\r\n?"), in_step("a0104\r", "00ff\r\n?")});
    child_process sim;
    ASSERT_TRUE(start_sim(sim, dir, {"--replay", trace, "--speed", "1000"})) << read_text(dir.file("sim.err"));
    EXPECT_LT(peak_kb(sim.pid()), 64 * 1024) << "kB at the peak";

    const int fd = dorvan::testing::open_raw(dir.file("pcu"));
    ASSERT_GE(fd, 0);
    EXPECT_EQ(converse(fd, long_command), long_command + "0001\r\n?");
    EXPECT_EQ(converse(fd, "a0104\r"), "a0104\r00ff\r\n?");
    ::close(fd);
    EXPECT_LT(peak_kb(sim.pid()), 64 * 1024) << "kB at the peak";
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.wait_exit(patience), 0);
}

// A long trace of many short exchanges (32 MiB, about 250,000 of them):
// the exchanges are held compactly, so the peak while it is read stays
// within twice the file, and the last of them is answered as recorded.
TEST(PcuSimInputs, ALongTraceOfManyExchangesIsHeldInAtMostTwiceItsSize) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's own memory is beyond any bound on the data";
#endif
    work_dir dir(false);
    const std::string trace = dir.file("long.trace");
    std::uintmax_t size = 0;
    {
        std::ofstream out(trace);
        exchange_record r = in_step("a0104\r", "0000\r\n?");
        char word[8];
        for (unsigned i = 0; size < (std::uintmax_t{32} << 20); ++i) {
            std::snprintf(word, sizeof word, "%04x", i & 0xffff);
            r.reply = std::string(word) + "\r\n?";
            const std::string line = format_exchange_line(r) + "\n";
            out << line;
            size += line.size();
        }
    }
    child_process sim;
    ASSERT_TRUE(start_sim(sim, dir, {"--replay", trace, "--speed", "1000"})) << read_text(dir.file("sim.err"));
    const long peak = peak_kb(sim.pid());
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, static_cast<long>(2 * size / 1024)) << "kB at the peak for a file of " << size / 1024 << " kB";

    const int fd = dorvan::testing::open_raw(dir.file("pcu"));
    ASSERT_GE(fd, 0);
    EXPECT_EQ(converse(fd, "a0104\r"), "a0104\r0000\r\n?");
    EXPECT_EQ(converse(fd, "a0104\r"), "a0104\r0001\r\n?");
    ::close(fd);
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.wait_exit(patience), 0);
}

TEST(PcuSimInputs, AReplaySaysThatItWrapsAndOnceEndsItAtTheEnd) {
    work_dir dir(false);
    const std::string trace = write_trace(dir, {in_step("a0104\r", "00ff\r\n?"), in_step("a0106\r", "0aff\r\n?")});
    {
        child_process sim;
        ASSERT_TRUE(start_sim(sim, dir, {"--replay", trace})) << read_text(dir.file("sim.err"));
        EXPECT_EQ(read_text(dir.file("sim.err")),
                  "pcu-sim: replaying 2 exchanges of " + trace +
                      "; at the end of the recording it starts again from the first (--once ends there)\n");
        const int fd = dorvan::testing::open_raw(dir.file("pcu"));
        ASSERT_GE(fd, 0);
        for (const char* command : {"a0104\r", "a0106\r"}) converse(fd, command);
        EXPECT_EQ(converse(fd, "a0104\r"), "a0104\r00ff\r\n?") << "round again";
        ::close(fd);
        sim.signal(SIGTERM);
        EXPECT_EQ(sim.wait_exit(patience), 0);
    }
    child_process sim;
    ASSERT_TRUE(start_sim(sim, dir, {"--replay", trace, "--once", "--stats", dir.file("sim.stats")}))
        << read_text(dir.file("sim.err"));
    EXPECT_EQ(read_text(dir.file("sim.err")),
              "pcu-sim: replaying 2 exchanges of " + trace + " once; it ends at the end of the recording\n");
    const int fd = dorvan::testing::open_raw(dir.file("pcu"));
    ASSERT_GE(fd, 0);
    EXPECT_EQ(converse(fd, "a0104\r"), "a0104\r00ff\r\n?");
    EXPECT_EQ(converse(fd, "a0106\r"), "a0106\r0aff\r\n?");
    // Nothing more is asked: it ends by itself once the last reply has had
    // its time to be read, and says what it did.
    EXPECT_EQ(sim.wait_exit(patience), 0);
    ::close(fd);
    EXPECT_EQ(read_text(dir.file("sim.stats")).rfind("exchanges 2\n", 0), 0u) << read_text(dir.file("sim.stats"));
    struct stat st{};
    EXPECT_NE(::lstat(dir.file("pcu").c_str(), &st), 0) << "the link goes with it";
}

TEST(PcuSimInputs, AMistypedCommandLineSaysOneLineAndWhereToLook) {
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--bogus"}, "pcu-sim: unknown option --bogus\n"},
        {{"--replay", "t.trace", "--speed", "1e-300"}, "pcu-sim: bad value for --speed: '1e-300' (0.001 to 1000)\n"},
        {{"--once"}, "pcu-sim: --once goes with --replay\n"},
        {{"--help=me"}, "pcu-sim: option --help takes no value\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {pcu_sim_binary};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const run_result r = run_to_end(argv, child_options(), patience);
        EXPECT_EQ(r.status, 2) << c.args[0];
        EXPECT_EQ(r.err, std::string(c.says) + "Try 'pcu-sim --help'.\n");
        EXPECT_EQ(r.out, "") << "only --help prints the usage";
    }
    const run_result help = run_to_end({pcu_sim_binary, "--help"}, child_options(), patience);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: pcu-sim", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
}

}  // namespace
}  // namespace dorvan::e2e

#endif  // DORVAN_BINARY && DORVAN_PCU_SIM
