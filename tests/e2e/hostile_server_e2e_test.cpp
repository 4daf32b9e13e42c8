// The console and `dorvan read` against serial device servers that
// misbehave (support/hostile_server.h, on 127.0.0.1): each run ends by its
// time-outs plus a second, stays far below 100 MB, and SIGTERM ends it,
// also while the server is still being connected to.
#include <signal.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if defined(DORVAN_BINARY) && defined(DORVAN_PCU_SIM)

#include "clock/local_time.h"
#include "dorvan_fixture.h"
#include "support/hostile_server.h"
#include "trace/protocol_trace.h"

namespace dorvan::e2e {
namespace {

using dorvan::testing::hostile_kind;
using dorvan::testing::hostile_server;
using steady = std::chrono::steady_clock;

// The receive time-out of every run here; the transmit deadline is the same.
constexpr int rx_ms = 100;
const std::string rx_timeout = std::to_string(rx_ms);

// The deadlines one exchange of a command of `chars` characters may spend
// when nothing useful comes: the discard before it, each character's echo
// (or its send, after which no more go), and the reply.
constexpr milliseconds exchange_of(int chars) { return milliseconds(rx_ms * (1 + chars + 1)); }
// A read of an HC11 word ("a0100" CR), and the TMS320 address hand-over
// before one ("b2036WWWW" CR).
constexpr milliseconds hc11_read = exchange_of(6);
constexpr milliseconds tms_read = exchange_of(10) + exchange_of(6);
// The open: the connection (at once on loopback) and its refusal window.
constexpr milliseconds open_window{100};
constexpr milliseconds grace{1000};
constexpr long memory_limit_kb = 100 * 1024;

// The peak resident size of a running process (VmHWM), in kB; 0 once it is gone.
long peak_rss_kb(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

struct hostile_case {
    const char* name;
    hostile_kind kind;
    const char* scheme;
};

void PrintTo(const hostile_case& c, std::ostream* os) { *os << c.name; }

class HostileServerE2e : public ::testing::TestWithParam<hostile_case> {
protected:
    void SetUp() override { ASSERT_TRUE(server.ok()); }
    std::string url() const { return server.url(GetParam().scheme); }
    bool honest_in_the_end() const { return GetParam().kind == hostile_kind::stale_then_honest; }

    // Runs dorvan read to its end, its peak memory sampled as it runs.
    struct read_run {
        std::optional<int> status;
        milliseconds took{};
        long peak_kb = 0;
        std::string out, err;
    };
    read_run run_read(const std::vector<std::string>& args, int stop_signal = 0, milliseconds signal_after = {}) {
        std::vector<std::string> argv = {dorvan_binary, "read", "-p", url(), "--rx-timeout", rx_timeout};
        argv.insert(argv.end(), args.begin(), args.end());
        child_process read;
        std::string error;
        read_run r;
        if (!read.start(argv, child_options().output_to(dir.file("read.out"), dir.file("read.err")), error)) {
            ADD_FAILURE() << error;
            return r;
        }
        const auto start = steady::now();
        bool signalled = stop_signal == 0;
        while (!(r.status = read.wait_exit(20ms))) {
            r.peak_kb = std::max(r.peak_kb, peak_rss_kb(read.pid()));
            if (!signalled && steady::now() - start >= signal_after) {
                read.signal(stop_signal);
                signalled = true;
            }
            if (steady::now() - start > patience) break;
        }
        r.took = std::chrono::duration_cast<milliseconds>(steady::now() - start) - signal_after;
        r.out = read_text(dir.file("read.out"));
        r.err = read_text(dir.file("read.err"));
        return r;
    }

    // The console past its first wait for Enter, polling the dashboard; its
    // peak memory sampled for a while.
    long console_polls(tmux_session& s, milliseconds watch = 1500ms) {
        EXPECT_TRUE(s.wait_for("Press [ENTER] to continue.", patience)) << "the console starts";
        s.send_keys("Enter");
        EXPECT_TRUE(s.wait_for([](const screen_capture& c) { return c.row(24) == command_menu; },
                               "the dashboard drawn", hc11_read + grace));
        long peak = 0;
        for (const auto end = steady::now() + watch; steady::now() < end;) {
            peak = std::max(peak, peak_rss_kb(s.pid()));
            std::this_thread::sleep_for(20ms);
        }
        return peak;
    }

    hostile_server server{GetParam().kind};
    work_dir dir;
};

TEST_P(HostileServerE2e, DorvanReadEndsByItsTimeOutsInBoundedMemory) {
    const read_run r = run_read({"--count", "1", "--json", "H,0100"});
    ASSERT_TRUE(r.status) << "dorvan read still ran after " << patience.count() << " ms";
    EXPECT_LE(r.took, open_window + hc11_read + grace);
    EXPECT_LT(r.peak_kb, memory_limit_kb);
    // The read fails, but for the honest monitor once the stale bytes are gone.
    if (!honest_in_the_end()) {
        EXPECT_EQ(*r.status, 3) << r.out << r.err;
    }
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << "one line for the item: " << r.out << r.err;
}

TEST_P(HostileServerE2e, DorvanReadEndsAtSigterm) {
    // Rounds until stopped: the stop comes after the exchange in progress.
    const read_run r = run_read({"--every", "0.2", "H,0100"}, SIGTERM, 500ms);
    ASSERT_TRUE(r.status) << "dorvan read outlived SIGTERM\n" << r.err;
    EXPECT_LE(r.took, hc11_read + grace);
    EXPECT_LT(r.peak_kb, memory_limit_kb);
}

TEST_P(HostileServerE2e, TheConsoleDrawsPollsAndExitsAtX) {
    if (!tmux_session::available()) GTEST_SKIP() << "tmux is not installed; end-to-end terminal tests need it";
    tmux_session s(dorvan_command({"--port", url(), "--rx-timeout", rx_timeout, "--count-ns", "0"}),
                   in_dir(dir.path()));
    EXPECT_LT(console_polls(s), memory_limit_kb);
    if (honest_in_the_end()) {
        EXPECT_TRUE(s.wait_for([](const screen_capture& c) { return all_fetched(c, dashboard_fields); },
                               "every field fetched once the stale bytes are gone", patience));
    }
    const auto start = steady::now();
    s.send_text("x");
    // The key is read between two fields, the longest a TMS320 field.
    EXPECT_EQ(s.wait_exit(tms_read + grace), 0) << s.capture().text();
    EXPECT_LE(std::chrono::duration_cast<milliseconds>(steady::now() - start), tms_read + grace);
}

TEST_P(HostileServerE2e, TheConsoleEndsAtSigterm) {
    if (!tmux_session::available()) GTEST_SKIP() << "tmux is not installed; end-to-end terminal tests need it";
    tmux_session s(dorvan_command({"--port", url(), "--rx-timeout", rx_timeout, "--count-ns", "0"}),
                   in_dir(dir.path()));
    console_polls(s, 300ms);
    s.signal(SIGTERM);
    EXPECT_EQ(s.wait_exit(grace), 128 + SIGTERM) << s.capture().text();
}

INSTANTIATE_TEST_SUITE_P(
    Servers, HostileServerE2e,
    ::testing::Values(hostile_case{"telnet_storm", hostile_kind::telnet_storm, "rfc2217"},
                      hostile_case{"set_control_flood", hostile_kind::set_control_flood, "rfc2217"},
                      hostile_case{"endless_subnegotiation", hostile_kind::endless_subnegotiation, "rfc2217"},
                      hostile_case{"never_reads", hostile_kind::never_reads, "rfc2217"},
                      hostile_case{"stale_then_honest", hostile_kind::stale_then_honest, "socket"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StaleThenHonest, DorvanReadIsBackInStepWithinAFewRoundsOfTheBurstEnding) {
    for (const uint64_t burst : {uint64_t{1} << 20, uint64_t{10} << 20}) {
        dorvan::testing::hostile_limits limits;
        limits.stale_bytes = burst;
        hostile_server server(hostile_kind::stale_then_honest, limits);
        ASSERT_TRUE(server.ok());
        work_dir dir(false);
        child_process read;
        std::string error;
        ASSERT_TRUE(read.start({dorvan_binary, "read", "-p", server.url("socket"), "--rx-timeout", rx_timeout,
                                "--every", "0.02", "--json", "H,0100"},
                               child_options().output_to(dir.file("read.out"), dir.file("read.err")), error))
            << error;
        // Each round, in order: whether it read the honest value, and whether
        // it ended after the burst had gone out.
        struct round {
            bool ok, after;
        };
        std::vector<round> rounds;
        const auto read_rounds = [&] {
            rounds.clear();
            std::istringstream lines(read_text(dir.file("read.out")));
            for (std::string line; std::getline(lines, line);) {
                const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
                int64_t at = 0;
                int offset = 0;
                if (!j.is_object() || !parse_iso8601(j.value("time", ""), at, offset)) continue;
                const bool ok = j.value("result", "") == "ok" && j.value("raw", -1) == 0x1234;
                rounds.push_back({ok, server.burst_sent() && at > server.burst_end_unix_ms()});
            }
            return std::count_if(rounds.begin(), rounds.end(), [](const round& r) { return r.after; });
        };
        EXPECT_TRUE(wait_until([&] { return read_rounds() >= 8; }, patience)) << read_text(dir.file("read.err"));
        read.signal(SIGTERM);
        EXPECT_TRUE(read.wait_exit(patience));
        read_rounds();
        int failed_after = 0;
        bool in_step = false;
        for (size_t i = 0; i < rounds.size(); ++i) {
            // Once in step the port stays so.
            EXPECT_TRUE(rounds[i].ok || !in_step) << "round " << i << " out of step again, " << burst << " stale bytes";
            in_step = in_step || rounds[i].ok;
            if (rounds[i].after && !rounds[i].ok) ++failed_after;
        }
        EXPECT_LE(failed_after, 3) << "rounds out of step after the burst of " << burst << " stale bytes";
    }
}

// A monitor that echoes, then dribbles a digit now and then, just inside
// the receive time-out, and never sends its prompt: the exchange ends at its
// own deadline, and SIGTERM ends the wait at once, the records whole.
class Dribbler : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.ok()); }

    struct run {
        std::optional<int> status;
        milliseconds took{};  // from the start, or from the signal
        long peak_kb = 0;
        std::string out, err, trace;
    };
    run read(std::vector<std::string> args, int sig = 0, milliseconds signal_after = {}) {
        std::vector<std::string> argv = {dorvan_binary, "read", "-p", server.url("socket"), "--rx-timeout",
                                         rx_timeout, "--trace", dir.file("t.trace")};
        argv.insert(argv.end(), args.begin(), args.end());
        child_process child;
        std::string error;
        run r;
        if (!child.start(argv, child_options().output_to(dir.file("read.out"), dir.file("read.err")), error)) {
            ADD_FAILURE() << error;
            return r;
        }
        auto start = steady::now();
        bool signalled = sig == 0;
        while (!(r.status = child.wait_exit(10ms))) {
            r.peak_kb = std::max(r.peak_kb, peak_rss_kb(child.pid()));
            if (!signalled && steady::now() - start >= signal_after) {
                child.signal(sig);
                signalled = true;
                start = steady::now();
            }
            if (steady::now() - start > patience) break;
        }
        r.took = std::chrono::duration_cast<milliseconds>(steady::now() - start);
        r.out = read_text(dir.file("read.out"));
        r.err = read_text(dir.file("read.err"));
        r.trace = read_text(dir.file("t.trace"));
        return r;
    }

    hostile_server server{hostile_kind::dribbler};
    work_dir dir;
};

TEST_F(Dribbler, TheExchangeEndsAtItsOwnDeadline) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        milliseconds deadline;
    } cases[] = {
        {"set", {"--exchange-timeout", "600"}, 600ms},
        {"default of 20 receive time-outs", {}, milliseconds(20 * rx_ms)},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        for (const char* a : {"--count", "1", "H,0100"}) args.emplace_back(a);
        const run r = read(args);
        ASSERT_TRUE(r.status) << c.name << ": dorvan read still ran after " << patience.count() << " ms";
        EXPECT_EQ(*r.status, 3) << c.name << "\n" << r.err;
        EXPECT_LE(r.took, open_window + c.deadline + grace) << c.name;
        EXPECT_LT(r.peak_kb, memory_limit_kb) << c.name;
        EXPECT_NE(r.out.find("No prompt within the exchange time-out: getscom, part 1"), std::string::npos)
            << c.name << "\n" << r.out;
        EXPECT_NE(r.trace.find("777\" echo_ms="), std::string::npos) << c.name << "\n" << r.trace;
        EXPECT_NE(r.trace.find(" exchange-time-out\n"), std::string::npos) << c.name << "\n" << r.trace;
    }
}

TEST_F(Dribbler, SigtermAndSigintEndDorvanReadInTheMiddleOfTheExchange) {
    for (const int sig : {SIGTERM, SIGINT}) {
        std::filesystem::remove(dir.file("t.trace"));
        // An exchange of 20 s: the signal comes half a second into it.
        const run r = read({"--exchange-timeout", "20000", "--every", "0.2", "H,0100"}, sig, 500ms);
        ASSERT_TRUE(r.status) << strsignal(sig) << ": dorvan read went on";
        EXPECT_EQ(*r.status, 128 + sig) << r.err;
        EXPECT_LE(r.took, grace) << strsignal(sig);
        // The trace is whole: every line complete and read back, the
        // exchange cut short written as stopped.
        ASSERT_FALSE(r.trace.empty());
        EXPECT_EQ(r.trace.back(), '\n') << r.trace;
        std::vector<trace_entry> entries;
        std::string error;
        EXPECT_TRUE(parse_trace_text(r.trace, entries, error)) << error << "\n" << r.trace;
        EXPECT_NE(r.trace.find(" stopped\n"), std::string::npos) << r.trace;
    }
}

TEST_F(Dribbler, TheExitKeyEndsTheConsoleInTheMiddleOfTheExchange) {
    if (!tmux_session::available()) GTEST_SKIP() << "tmux is not installed; end-to-end terminal tests need it";
    tmux_session s(dorvan_command({"--port", server.url("socket"), "--rx-timeout", rx_timeout, "--exchange-timeout",
                                   "20000", "--count-ns", "0", "--trace", dir.file("t.trace")}),
                   in_dir(dir.path()));
    ASSERT_TRUE(s.wait_for("Press [ENTER] to continue.", patience));
    s.send_keys("Enter");
    ASSERT_TRUE(s.wait_for([](const screen_capture& c) { return c.row(24) == command_menu; }, "the dashboard drawn",
                           patience));
    // Well into the first exchange, which would last 20 s.
    ASSERT_TRUE(wait_until([&] { return server.exchanges() > 0; }, patience));
    std::this_thread::sleep_for(300ms);
    const auto start = steady::now();
    s.send_text("x");
    EXPECT_EQ(s.wait_exit(grace), 0) << s.capture().text();
    EXPECT_LE(std::chrono::duration_cast<milliseconds>(steady::now() - start), grace);
    const std::string trace = read_text(dir.file("t.trace"));
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), '\n') << trace;
    EXPECT_NE(trace.find(" stopped\n"), std::string::npos) << trace;
}

// A device server that will not set the line as asked: the trace writes
// what it confirmed, and stderr and the reads' messages say so.
struct line_case {
    const char* name;
    hostile_kind kind;
    const char* trace_line;  // the line= of the opened event
    const char* notice;
};

void PrintTo(const line_case& c, std::ostream* os) { *os << c.name; }

class LineNotConfirmed : public ::testing::TestWithParam<line_case> {};

TEST_P(LineNotConfirmed, IsToldOnStderrAndInTheTrace) {
    const line_case& c = GetParam();
    hostile_server server(c.kind);
    ASSERT_TRUE(server.ok());
    work_dir dir;
    const std::string url = server.url("rfc2217");
    const run_result r = run_to_end({dorvan_binary, "read", "-p", url, "--rx-timeout", rx_timeout, "--count", "2",
                                     "--trace", dir.file("t.trace"), "H,0100"},
                                    child_options(), patience);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string notice = url + c.notice;
    EXPECT_NE(r.err.find("dorvan read: " + notice + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(notice), r.err.rfind(notice)) << "told once: " << r.err;
    const std::string trace = read_text(dir.file("t.trace"));
    EXPECT_NE(trace.find(" port opened device=\"" + url + "\" " + c.trace_line + " rx_timeout_ms="), std::string::npos)
        << trace;
    std::vector<trace_entry> entries;
    std::string error;
    EXPECT_TRUE(parse_trace_text(trace, entries, error)) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Servers, LineNotConfirmed,
    ::testing::Values(line_case{"refuses_com_port", hostile_kind::refuses_com_port, "line=unconfirmed",
                                ": the server refused to set the line; it keeps its own settings"},
                      line_case{"answers_other_line", hostile_kind::answers_other_line, "line=1200-7E1",
                                ": the server set the line to 1200-7E1, not 9600-8N1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A server that answers, then takes each new connection and closes it at
// once: the slot's messages stay as they are, and stderr and the trace name
// the cause.
TEST(ClosesAtOnce, TheServerClosingTheConnectionIsNamedOnStderrAndInTheTrace) {
    for (const char* scheme : {"socket", "rfc2217"}) {
        hostile_server server(hostile_kind::closes_after_first);
        ASSERT_TRUE(server.ok());
        work_dir dir;
        const std::string url = server.url(scheme);
        const run_result r = run_to_end({dorvan_binary, "read", "-p", url, "--rx-timeout", rx_timeout, "--every",
                                         "0.01", "--count", "6", "--trace", dir.file("t.trace"), "H,0100"},
                                        child_options(), patience);
        EXPECT_EQ(r.status, 3) << scheme << "\n" << r.out << r.err;
        const std::string cause = "dorvan read: " + url + ": the server closed the connection\n";
        EXPECT_NE(r.err.find(cause), std::string::npos) << scheme << "\n" << r.err;
        EXPECT_EQ(r.err.find(cause), r.err.rfind(cause)) << scheme << ": told once while it lasts\n" << r.err;
        const std::string trace = read_text(dir.file("t.trace"));
        EXPECT_NE(trace.find(" device=\"" + url + "\" detail=\"the server closed the connection\""), std::string::npos)
            << scheme << "\n" << trace;
        std::vector<trace_entry> entries;
        std::string error;
        EXPECT_TRUE(parse_trace_text(trace, entries, error)) << error;
    }
}

// A server whose connections are never answered: the start-up waits for
// the connection (3 s), and SIGTERM ends it there.
class UnansweredConnect : public ::testing::Test {
protected:
    hostile_server server{hostile_kind::unanswered_connect};
    work_dir dir;
};

TEST_F(UnansweredConnect, SigtermAndSigintEndDorvanReadWhileItConnects) {
    for (const int sig : {SIGTERM, SIGINT}) {
        child_process read;
        std::string error;
        ASSERT_TRUE(read.start({dorvan_binary, "read", "-p", server.url("rfc2217"), "H,0100"},
                               child_options().output_to(dir.file("read.out"), dir.file("read.err")), error))
            << error;
        std::this_thread::sleep_for(300ms);
        read.signal(sig);
        const std::optional<int> status = read.wait_exit(grace);
        ASSERT_TRUE(status) << "dorvan read went on connecting after " << strsignal(sig);
        EXPECT_EQ(*status, 128 + sig) << read_text(dir.file("read.err"));
    }
}

TEST_F(UnansweredConnect, SigtermAndSigintEndTheConsoleWhileItConnects) {
    if (!tmux_session::available()) GTEST_SKIP() << "tmux is not installed; end-to-end terminal tests need it";
    for (const int sig : {SIGTERM, SIGINT}) {
        tmux_session s(dorvan_command({"--port", server.url("rfc2217")}), in_dir(dir.path()));
        ASSERT_GT(s.pid(), 0);
        std::this_thread::sleep_for(300ms);
        s.signal(sig);
        EXPECT_EQ(s.wait_exit(grace), 128 + sig) << strsignal(sig) << "\n" << s.capture().text();
    }
}

}  // namespace
}  // namespace dorvan::e2e

#endif
