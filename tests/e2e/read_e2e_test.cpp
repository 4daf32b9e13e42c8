// `dorvan read` end to end: the real binary with no terminal, its output in
// a pipe, against the simulated PCU (built in, or pcu-sim on a pty with
// pinned values and faults).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "display/display_formats.h"
#include "records/csv.h"
#include "trace/protocol_trace.h"

#if defined(DORVAN_BINARY) && defined(DORVAN_PCU_SIM)

#include "dorvan_fixture.h"

namespace dorvan::e2e {
namespace {

using nlohmann::json;

// What dorvan's standard output is.
enum class output {
    pipe,       // a pipe read here
    closed,     // closed, as `>&-` leaves it
    read_only,  // open, but for reading only
};

// dorvan with standard input /dev/null, standard output a pipe read here
// line by line, standard error a file; never a terminal.
class piped_dorvan {
public:
    piped_dorvan(const work_dir& dir, std::vector<std::string> args, output out = output::pipe)
        : err_path_(dir.file("read.err")) {
        args.insert(args.begin(), dorvan_binary);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
        read_fd_ = fds[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        switch (out) {
        case output::pipe: posix_spawn_file_actions_adddup2(&actions, fds[1], 1); break;
        case output::closed: posix_spawn_file_actions_addclose(&actions, 1); break;
        case output::read_only: posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_RDONLY, 0); break;
        }
        posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) throw std::runtime_error("cannot run dorvan: " + std::string(std::strerror(rc)));
    }
    ~piped_dorvan() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        if (read_fd_ >= 0) ::close(read_fd_);
    }
    piped_dorvan(const piped_dorvan&) = delete;
    piped_dorvan& operator=(const piped_dorvan&) = delete;

    // The next whole line (without its line end), or false when none came
    // in time or the output ended.
    bool next_line(std::string& line, milliseconds timeout = patience) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
                line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return true;
            }
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !fill(static_cast<int>(left.count()))) return false;
        }
    }

    void signal(int sig) const { ::kill(pid_, sig); }
    // The reader of the output goes away.
    void close_output() {
        ::close(read_fd_);
        read_fd_ = -1;
    }

    // The exit status once the program ended, as a shell gives it; -1 when
    // it did not end in time. The rest of its output stays in rest().
    int wait_exit(milliseconds timeout = patience) {
        int status = 0;
        if (!wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeout)) return -1;
        pid_ = -1;
        while (fill(0)) {
        }
        signalled_ = WIFSIGNALED(status);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // After wait_exit: whether a signal ended the program.
    bool ended_by_signal() const { return signalled_; }

    const std::string& rest() const { return buffer_; }
    std::string err() const { return read_text(err_path_); }

    // Runs to the end: the status, and every line of the output.
    int finish(std::vector<std::string>& lines) {
        const int status = wait_exit();
        std::string line;
        while (next_line(line, 0ms)) lines.push_back(line);
        return status;
    }

private:
    // Reads what is there within timeout_ms; false at the end of the output
    // or when nothing came.
    bool fill(int timeout_ms) {
        if (read_fd_ < 0) return false;
        pollfd p{read_fd_, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) return false;
        char buf[4096];
        const ssize_t n = ::read(read_fd_, buf, sizeof buf);
        if (n <= 0) return false;
        buffer_.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    std::string err_path_;
    int read_fd_ = -1;
    pid_t pid_ = -1;
    bool signalled_ = false;
    std::string buffer_;
};

// The one value log in the directory, as its records.
std::vector<std::vector<std::string>> only_log(const work_dir& dir) {
    std::vector<std::filesystem::path> logs;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().extension() == ".csv") logs.push_back(e.path());
    std::vector<std::vector<std::string>> table;
    if (logs.size() != 1) {
        ADD_FAILURE() << logs.size() << " value logs in " << dir.path();
        return table;
    }
    std::string error;
    EXPECT_TRUE(parse_csv(read_text(logs[0]), table, error)) << error;
    return table;
}

const std::regex iso_time_pattern(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)");

// The rendering of each format, as the screen shows it.
std::regex rendering_of(char format) {
    switch (format) {
    case 'A': return std::regex(R"(\[[ 0-9]{3,}\.\d\d\])");
    case 'K': return std::regex(R"(\[[ 0-9]{2,}\.\d\d\])");
    case 'B':
    case 'U': return std::regex(R"(\[ON |\[OFF)");
    case 'F': return std::regex(R"(\[ X \] |\[   \] )");
    case 'C': return std::regex(R"(\[ \d{3}\])");
    case 'P': return std::regex(R"(\[(Reset |Park  |Revers|Neut  |Drive |Low [0-3] |FAULT |Shift |UNDEF )\])");
    default: return std::regex(R"(\[(\d{6}|-\d{5})\])");
    }
}

// The value of each format as the value log holds it.
std::regex value_of(char format) {
    switch (format) {
    case 'A':
    case 'K': return std::regex(R"(\d+\.\d\d)");
    case 'B':
    case 'U':
    case 'F': return std::regex("[01]");
    case 'P': return std::regex("Reset|Park|Revers|Neut|Drive|Low [0-3]|FAULT|Shift|UNDEF");
    default: return std::regex(R"(-?\d+)");
    }
}

std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
        out.push_back(line.substr(from, tab - from));
    out.push_back(line.substr(from));
    return out;
}

class DorvanRead : public ::testing::Test {
protected:
    work_dir dir;
};

TEST_F(DorvanRead, ReadsAnItemOfEachLocationFromTheSimulatedPcu) {
    piped_dorvan run(dir, {"read", "--simulate", "--count-ns", "0", "--json", "H,0100,A,0", "H,0108,P,0",
                           "T,0020,P,0", "T,0012,K,0", "X,3,R,0"});
    std::vector<std::string> lines;
    ASSERT_EQ(run.finish(lines), 0) << run.err();
    EXPECT_EQ(run.err(), "");
    ASSERT_EQ(lines.size(), 5u);
    std::vector<json> j;
    for (const std::string& line : lines) j.push_back(json::parse(line));
    for (const json& o : j) {
        EXPECT_TRUE(std::regex_match(o["time"].get<std::string>(), iso_time_pattern)) << o;
        EXPECT_EQ(o["result"], "ok") << o;
        EXPECT_TRUE(o["message"].is_null()) << o;
        EXPECT_TRUE(o["label"].is_null()) << o;
    }
    EXPECT_EQ(j[0]["location"], "H");
    EXPECT_EQ(j[0]["address"], "0100");
    EXPECT_EQ(j[0]["format"], "A");
    EXPECT_EQ(j[0]["bit"], 0);
    EXPECT_EQ(j[2]["location"], "T");
    EXPECT_EQ(j[4]["location"], "X");
    EXPECT_EQ(j[4]["address"], "0003");

    // The memory map: battery 13.8 V +- 0.6; the controller's enable bit 8
    // and the DSP's bit 14 always set; the fault log counts one every 13 s
    // from the simulator's start.
    const int battery = j[0]["raw"];
    EXPECT_NEAR(j[0]["value"].get<double>(), battery / 255.0 * 15.25, 0.005);
    EXPECT_GE(j[0]["value"].get<double>(), 13.2 - 0.06);
    EXPECT_LE(j[0]["value"].get<double>(), 14.4 + 0.06);
    EXPECT_NE(j[1]["raw"].get<int>() & 0x0100, 0);
    EXPECT_TRUE(j[1]["value"].is_string());
    EXPECT_NE(j[2]["raw"].get<int>() & 0x4000, 0);
    const int current = j[3]["raw"];
    EXPECT_NEAR(j[3]["value"].get<double>(), current / 1023.0 * 5.0, 0.005);
    EXPECT_GE(j[3]["value"].get<double>(), 0.9 - 0.01);
    EXPECT_LE(j[3]["value"].get<double>(), 2.7 + 0.01);
    EXPECT_LE(j[4]["raw"].get<int>(), 2);
    EXPECT_EQ(j[4]["value"], j[4]["raw"]);
}

TEST_F(DorvanRead, PlainLinesShowEachItemAsTheScreenRendersIt) {
    piped_dorvan run(dir, {"read", "--simulate", "--count-ns", "0", "H,0100,A,0", "H,0104,B,3", "H,0106,F,4",
                           "H,010A,C", "T,0020,P", "X,0,R", "H,0104,U,4"});
    std::vector<std::string> lines;
    ASSERT_EQ(run.finish(lines), 0) << run.err();
    const std::vector<std::string> items = {"H,0100,A,0", "H,0104,B,3", "H,0106,F,4", "H,010A,C,4",
                                            "T,0020,P,4", "X,0000,R,4", "H,0104,U,4"};
    ASSERT_EQ(lines.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::vector<std::string> f = split_tabs(lines[i]);
        ASSERT_EQ(f.size(), 3u) << lines[i];
        EXPECT_EQ(f[0], items[i]);
        EXPECT_TRUE(std::regex_match(f[1], value_of(items[i][7]))) << lines[i];
        EXPECT_TRUE(std::regex_match(f[2], rendering_of(items[i][7]))) << lines[i];
    }
}

// The plain value is the value log's and JSON's: the same words read give
// the same values in all three.
TEST_F(DorvanRead, PlainValuesAreThoseOfTheJsonLinesAndTheLog) {
    pcu_sim sim(dir, {"--set", "hc11 0100=00ff", "--set", "hc11 0104=0008", "--set", "hc11 0108=0009",
                      "--set", "tms 0030=fffe", "--set", "fword 0=0090"});
    const std::vector<std::string> items = {"H,0100,A,0", "H,0104,B,3", "H,0104,U,3", "H,0108,P,0",
                                            "T,0030,R,0", "X,0000,F,4"};
    std::vector<std::string> args = {"read", "-p", sim.link(), "--count-ns", "0", "--log", dir.path()};
    args.insert(args.end(), items.begin(), items.end());
    piped_dorvan plain(dir, args);
    std::vector<std::string> lines;
    ASSERT_EQ(plain.finish(lines), 0) << plain.err();
    const std::vector<std::string> values = {"15.25", "1", "0", "Drive", "-2", "1"};
    ASSERT_EQ(lines.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::vector<std::string> f = split_tabs(lines[i]);
        ASSERT_EQ(f.size(), 3u) << lines[i];
        EXPECT_EQ(f[1], values[i]) << lines[i];
    }
    const std::vector<std::vector<std::string>> log = only_log(dir);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], (std::vector<std::string>{log[1][0], "15.25", "1", "0", "Drive", "-2", "1"}));
}

TEST_F(DorvanRead, ReadsEveryFieldOfAShippedScreenWithItsLabel) {
    const std::string file = read_text(dir.file("dash_d.scn"));
    std::vector<std::string> markers;
    static const std::regex marker(R"(\[([HTX]),([0-9A-F]{4}),([A-Z]),(\d+)\])");
    for (std::sregex_iterator m(file.begin(), file.end(), marker), end; m != end; ++m)
        markers.push_back((*m)[1].str() + "," + (*m)[2].str() + "," + (*m)[3].str() + "," + (*m)[4].str());
    const std::vector<std::string> labels = {
        "Battery (V)", "Controller state", "Solenoid sup. (V)", "Oil temp. (deg C)",
        "Throttle pos. (V)", "Shaft accel (rpm/s)", "Line pressure (V)", "Main loop counter",
        "Ignition run", "Shift solenoid A", "Brake pedal", "Shift solenoid B", "Kickdown", "Converter lock-up",
        "Park/neutral", "Check trans. lamp", "Overdrive enabled", "Overdrive-off lamp", "Sol. A current (V)",
        "DSP control state", "Pressure sol. (V)", "Current error"};
    ASSERT_EQ(markers.size(), labels.size());
    ASSERT_EQ(markers.size(), dashboard_fields.size());

    {
        piped_dorvan run(dir, {"read", "--simulate", "--count-ns", "0", "--screen", "dash_d.scn"});
        std::vector<std::string> lines;
        ASSERT_EQ(run.finish(lines), 0) << run.err();
        ASSERT_EQ(lines.size(), markers.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::vector<std::string> f = split_tabs(lines[i]);
            ASSERT_EQ(f.size(), 4u) << lines[i];
            EXPECT_EQ(f[0], markers[i]);
            EXPECT_TRUE(std::regex_match(f[1], value_of(markers[i][7]))) << lines[i];
            EXPECT_TRUE(std::regex_match(f[2], rendering_of(markers[i][7]))) << lines[i];
            EXPECT_EQ(f[3], labels[i]);
        }
    }
    {
        piped_dorvan run(dir, {"read", "--simulate", "--count-ns", "0", "--json", "--screen", "dash_d.scn"});
        std::vector<std::string> lines;
        ASSERT_EQ(run.finish(lines), 0) << run.err();
        ASSERT_EQ(lines.size(), markers.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const json o = json::parse(lines[i]);
            // The JSON label is the plain label less its unit, which has a field of its own.
            const std::string& label = labels[i];
            const std::size_t open = label.rfind(" (");
            if (open != std::string::npos && label.back() == ')') {
                EXPECT_EQ(o["label"], label.substr(0, open)) << lines[i];
                EXPECT_EQ(o["unit"], label.substr(open + 2, label.size() - open - 3)) << lines[i];
            } else {
                EXPECT_EQ(o["label"], label) << lines[i];
                EXPECT_FALSE(o.contains("unit") && !o["unit"].is_null()) << lines[i];
            }
            EXPECT_EQ(o["key"], markers[i]) << lines[i];
            EXPECT_EQ(o["result"], "ok");
            EXPECT_EQ(o["location"].get<std::string>() + "," + o["address"].get<std::string>() + "," +
                          o["format"].get<std::string>() + "," + std::to_string(o["bit"].get<int>()),
                      markers[i]);
        }
    }
}

struct pinned_case {
    const char* item;
    json raw;
    json value;
};

// Values pinned in the simulator and read back: each compared with what the
// memory map says the word means in its format.
TEST_F(DorvanRead, JsonLinesGiveThePinnedWordsOfTheSimulatorAndTheirValues) {
    pcu_sim sim(dir, {"--set", "hc11 0100=00ff", "--set", "hc11 0104=0008", "--set", "hc11 010a=1234",
                      "--set", "hc11 0108=0009", "--set", "hc11 010c=0200", "--set", "tms 0012=03ff",
                      "--set", "tms 0030=fffe", "--set", "tms 0020=0016", "--set", "fword 0=0090",
                      "--set", "fword 1=8000", "--set", "fword 3=0007"});
    const std::vector<pinned_case> cases = {
        {"H,0100,A,0", 0x00FF, 15.25},    // battery: full scale of the 8-bit converter
        {"H,0104,B,3", 0x0008, 1},        // park/neutral switch on
        {"H,0104,U,3", 0x0008, 0},        // the same bit inverted
        {"H,0104,B,2", 0x0008, 0},
        {"H,010A,C,0", 0x1234, 18},       // oil temperature in the high byte
        {"H,0108,P,0", 0x0009, "Drive"},  // controller state 4, heartbeat set
        {"H,010C,K,0", 0x0200, 2.5},      // throttle at mid range
        {"T,0012,K,0", 0x03FF, 5.0},      // pressure solenoid current at full scale
        {"T,0030,R,0", 0xFFFE, -2},       // current loop error, signed
        {"T,0020,P,0", 0x0016, "UNDEF"},  // DSP state 11
        {"X,0000,F,4", 0x0090, 1},           // throttle sensor fault
        {"X,0000,F,5", 0x0090, 0},
        {"X,0001,B,15", 0x8000, 1},
        {"X,0003,R,0", 0x0007, 7},           // fault log entries
        {"X,0002,R,0", 0x0000, 0},
    };
    std::vector<std::string> args = {"read", "--port", sim.link(), "--count-ns", "0", "--json"};
    for (const pinned_case& c : cases) args.push_back(c.item);
    piped_dorvan run(dir, args);
    std::vector<std::string> lines;
    ASSERT_EQ(run.finish(lines), 0) << run.err();
    ASSERT_EQ(lines.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        const json o = json::parse(lines[i]);
        const std::string item = cases[i].item;
        EXPECT_EQ(o["location"].get<std::string>() + "," + o["address"].get<std::string>() + "," +
                      o["format"].get<std::string>() + "," + std::to_string(o["bit"].get<int>()),
                  item);
        EXPECT_EQ(o["raw"], cases[i].raw);
        EXPECT_EQ(o["value"], cases[i].value);
        EXPECT_EQ(o["result"], "ok");
        EXPECT_TRUE(o["message"].is_null());
        EXPECT_TRUE(o["label"].is_null());
    }
    // Seven HC11 reads, three TMS320 reads of two exchanges each, and one
    // fault-word command for the five X items.
    const auto stats = sim.stats();
    EXPECT_EQ(stats.at("exchanges"), 7 + 3 * 2 + 1);
}

TEST_F(DorvanRead, ASilentDeviceGivesTheFailureStatusAndNoValue) {
    pcu_sim sim(dir, {"--silent"});
    {
        piped_dorvan run(dir, {"read", "-p", sim.link(), "--rx-timeout", "30", "--count-ns", "0", "--json",
                               "H,0100,A,0", "T,0012,K,0", "X,0,R,0"});
        std::vector<std::string> lines;
        ASSERT_EQ(run.finish(lines), 3) << run.err();
        EXPECT_EQ(run.err(), "");
        ASSERT_EQ(lines.size(), 3u);
        for (const std::string& line : lines) {
            const json o = json::parse(line);
            EXPECT_EQ(o["result"], "failed") << line;
            EXPECT_TRUE(o["raw"].is_null()) << line;
            EXPECT_TRUE(o["value"].is_null()) << line;
            EXPECT_NE(o["message"].get<std::string>().find("Getccom returned FALSE value: getscom, part 1"),
                      std::string::npos)
                << line;
        }
    }
    {
        piped_dorvan run(dir, {"read", "-p", sim.link(), "--rx-timeout", "30", "--count-ns", "0", "H,0100,A,0"});
        std::vector<std::string> lines;
        ASSERT_EQ(run.finish(lines), 3) << run.err();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("H,0100,A,0\t\tfailed: ", 0), 0u) << lines[0];
        EXPECT_EQ(lines[0].find('['), std::string::npos) << lines[0];
    }
}

class DorvanReadStopped : public DorvanRead, public ::testing::WithParamInterface<int> {};

// In a pipe, from a process with no terminal: each line arrives as it is
// read, and a signal ends the run with whole lines, as the shell expects of
// a program the signal ended (so a loop around it stops too). The port is
// given back: a second run opens it.
TEST_P(DorvanReadStopped, LinesComeOneByOneIntoAPipeUntilASignal) {
    pcu_sim sim(dir, {});
    piped_dorvan run(dir, {"read", "-p", sim.link(), "--count-ns", "0", "--every", "0.05", "H,0100,A,0", "X,0,R,0"});
    for (int i = 0; i < 6; ++i) {
        std::string line;
        ASSERT_TRUE(run.next_line(line)) << "line " << i << " did not come while the run goes on; " << run.err();
        const std::vector<std::string> f = split_tabs(line);
        ASSERT_EQ(f.size(), 3u) << line;
        EXPECT_EQ(f[0], i % 2 == 0 ? "H,0100,A,0" : "X,0000,R,0");
        EXPECT_TRUE(std::regex_match(f[2], rendering_of(f[0][7]))) << line;
    }
    run.signal(GetParam());
    EXPECT_EQ(run.wait_exit(), 128 + GetParam()) << run.err();
    EXPECT_TRUE(run.ended_by_signal()) << "the signal is raised again, not turned into a status";
    EXPECT_EQ(run.err(), "");
    const std::string& rest = run.rest();
    EXPECT_TRUE(rest.empty() || rest.back() == '\n') << "a line cut short: " << rest;

    piped_dorvan again(dir, {"read", "-p", sim.link(), "--count-ns", "0", "H,0100,A,0"});
    std::vector<std::string> lines;
    EXPECT_EQ(again.finish(lines), 0) << again.err();
}

// A signal in the middle of a long exchange (a silent device, every
// character waiting out its time-out) ends the run after that exchange:
// the line of the item in progress is still written whole.
TEST_P(DorvanReadStopped, ASignalDuringAnExchangeEndsTheRunAfterIt) {
    pcu_sim sim(dir, {"--silent"});
    piped_dorvan run(dir, {"read", "-p", sim.link(), "--rx-timeout", "40", "--count-ns", "0", "--every", "0",
                           "H,0100,A,0"});
    std::string line;
    ASSERT_TRUE(run.next_line(line)) << run.err();
    run.signal(GetParam());
    EXPECT_EQ(run.wait_exit(), 128 + GetParam()) << run.err();
    const std::string& rest = run.rest();
    EXPECT_TRUE(rest.empty() || rest.back() == '\n') << "a line cut short: " << rest;
}

INSTANTIATE_TEST_SUITE_P(Signals, DorvanReadStopped, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return std::string(info.param == SIGINT ? "sigint" : "sigterm"); });

TEST_F(DorvanRead, CountStopsAfterItsRounds) {
    piped_dorvan run(dir, {"read", "--simulate", "--count-ns", "0", "--json", "--every", "0.01", "--count", "3",
                           "H,0100,A,0", "T,0012,K,0"});
    std::vector<std::string> lines;
    ASSERT_EQ(run.finish(lines), 0) << run.err();
    ASSERT_EQ(lines.size(), 6u);
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(json::parse(lines[i])["location"], i % 2 == 0 ? "H" : "T");
}

// Run with standard output closed (cron, a rig's launcher), there is no
// output to use: status 1 with the reason, before anything reaches the line
// (the descriptor that would take the output's number is never the port's).
TEST_F(DorvanRead, AClosedStandardOutputFailsTheRunBeforeTheLineIsUsed) {
    pcu_sim sim(dir, {});
    piped_dorvan run(dir, {"read", "-p", sim.link(), "--count-ns", "0", "H,0100,A,0"}, output::closed);
    EXPECT_EQ(run.wait_exit(), 1) << run.err();
    EXPECT_EQ(run.err(), "dorvan: standard output is closed\n");
    const auto stats = sim.stats();
    EXPECT_EQ(stats.at("bytes_in"), 0);
}

// An output that takes no line (opened for reading only) fails the run at
// its first line.
TEST_F(DorvanRead, AnUnwritableStandardOutputFailsTheRun) {
    piped_dorvan run(dir, {"read", "--simulate", "--count-ns", "0", "H,0100,A,0"}, output::read_only);
    EXPECT_EQ(run.wait_exit(), 1) << run.err();
    EXPECT_EQ(run.err().rfind("dorvan: cannot write the output: ", 0), 0u) << run.err();
}

// Without "OK?" to the hand-over the TMS320's data register may hold the
// address handed over before: the read fails (status 3, no value), the
// value log's cell stays empty and the trace's line for the hand-over says
// it was not answered.
TEST_F(DorvanRead, AHandOverNotAnsweredFailsTheReadInTheOutputTheLogAndTheTrace) {
    pcu_sim sim(dir, {"--no-ok", "--set", "tms 0012=0200", "--set", "hc11 0100=00ff"});
    const std::string trace = dir.file("read.trace");
    piped_dorvan run(dir, {"read", "-p", sim.link(), "--count-ns", "0", "--json", "--log", dir.path(), "--trace",
                           trace, "T,0012,K,0", "H,0100,A,0"});
    std::vector<std::string> lines;
    ASSERT_EQ(run.finish(lines), 3) << run.err();
    EXPECT_EQ(run.err(), "");
    ASSERT_EQ(lines.size(), 2u);
    const json t = json::parse(lines[0]);
    EXPECT_EQ(t["result"], "failed");
    EXPECT_TRUE(t["value"].is_null());
    EXPECT_TRUE(t["raw"].is_null());
    EXPECT_EQ(t["message"], "'OK?' not found in Rx buffer: peek_tms_data, part 1");
    EXPECT_EQ(json::parse(lines[1])["result"], "ok");

    const std::vector<std::vector<std::string>> log = only_log(dir);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], (std::vector<std::string>{"time", "[T,0012,K,0]", "[H,0100,A,0]"}));
    EXPECT_EQ(log[1][1], "");
    EXPECT_EQ(log[1][2], "15.25");

    std::vector<trace_entry> entries;
    std::string error;
    ASSERT_TRUE(read_trace_file(trace, entries, error)) << error;
    std::vector<std::pair<std::string, exchange_result>> exchanges;
    for (const trace_entry& e : entries)
        if (const auto* x = std::get_if<exchange_record>(&e)) exchanges.emplace_back(x->command, x->result);
    EXPECT_EQ(exchanges, (std::vector<std::pair<std::string, exchange_result>>{
                             {"b20360012\r", exchange_result::not_answered},
                             {"a2010\r", exchange_result::complete},
                             {"a0100\r", exchange_result::complete}}));
    EXPECT_TRUE(std::holds_alternative<port_event>(entries.front())) << "the port's opening comes first";
}

// A log whose file goes away stops, told once on standard error; the reads
// and their lines go on, and the status is still the reads'.
TEST_F(DorvanRead, ALogThatStopsIsToldOnceAndTheReadsGoOn) {
    piped_dorvan run(dir, {"read", "--simulate", "--count-ns", "0", "--every", "0.02", "--count", "30", "--log",
                           dir.path(), "H,0100,A,0"});
    std::string line;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(run.next_line(line)) << run.err();
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().extension() == ".csv") std::filesystem::remove(e.path());
    std::vector<std::string> lines;
    // The records are incomplete: said again at the end, with the log's
    // path, and the run's status says it.
    EXPECT_EQ(run.finish(lines), 6) << run.err();
    EXPECT_EQ(lines.size(), 27u) << "every round still read and printed";
    const std::string err = run.err();
    EXPECT_EQ(err.rfind("dorvan: Value log stopped: its file was removed\ndorvan: value log " + dir.path() + "/read_", 0),
              0u)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    EXPECT_TRUE(err.ends_with(".csv stopped: its file was removed\n")) << err;
}

// The records of a run with --every: a row per round in one log, the
// exchanges in the trace, appended run after run.
TEST_F(DorvanRead, LogAndTraceKeepEveryRound) {
    const std::string trace = dir.file("rig.trace");
    for (int run_no = 1; run_no <= 2; ++run_no) {
        piped_dorvan run(dir, {"read", "--simulate", "--count-ns", "0", "--every", "0.01", "--count", "3", "--log",
                               dir.path(), "--trace", trace, "H,0100,A,0", "X,1,R,0"});
        std::vector<std::string> lines;
        ASSERT_EQ(run.finish(lines), 0) << run.err();
        ASSERT_EQ(lines.size(), 6u);
    }
    std::size_t logs = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        if (e.path().extension() != ".csv") continue;
        ++logs;
        EXPECT_EQ(e.path().filename().string().rfind("read_", 0), 0u) << e.path();
        std::vector<std::vector<std::string>> table;
        std::string error;
        ASSERT_TRUE(parse_csv(read_text(e.path()), table, error)) << error;
        ASSERT_EQ(table.size(), 4u) << "a header and three rounds";
        for (std::size_t r = 1; r < table.size(); ++r) {
            ASSERT_EQ(table[r].size(), 3u);
            EXPECT_TRUE(std::regex_match(table[r][1], value_of('A'))) << table[r][1];
            EXPECT_TRUE(std::regex_match(table[r][2], value_of('R'))) << table[r][2];
        }
    }
    EXPECT_EQ(logs, 2u) << "one log per run, the second beside the first";
    std::vector<trace_entry> entries;
    std::string error;
    ASSERT_TRUE(read_trace_file(trace, entries, error)) << error;
    std::size_t opened = 0, exchanges = 0;
    for (const trace_entry& e : entries) {
        if (std::holds_alternative<port_event>(e)) ++opened;
        if (const auto* x = std::get_if<exchange_record>(&e)) {
            ++exchanges;
            EXPECT_EQ(x->result, exchange_result::complete) << format_exchange_line(*x);
        }
    }
    EXPECT_EQ(opened, 2u);
    EXPECT_EQ(exchanges, 2u * 3u * 2u) << "two commands a round";
}

// The reader of the results goes away: the output cannot be used, which
// is status 1 with its reason, never death by SIGPIPE.
TEST_F(DorvanRead, AnOutputReaderThatGoesAwayIsAnOutputFailure) {
    pcu_sim sim(dir, {});
    piped_dorvan run(dir, {"read", "-p", sim.link(), "--count-ns", "0", "--every", "0.05", "H,0100,A,0"});
    std::string line;
    ASSERT_TRUE(run.next_line(line)) << run.err();
    run.close_output();
    EXPECT_EQ(run.wait_exit(), 1) << run.err();
    EXPECT_NE(run.err().find("cannot write the output: Broken pipe"), std::string::npos) << run.err();
}

struct refused_case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string first_error;
};

void PrintTo(const refused_case& c, std::ostream* os) { *os << c.name; }

class DorvanReadRefused : public DorvanRead, public ::testing::WithParamInterface<refused_case> {};

TEST_P(DorvanReadRefused, WithOneLineAndItsStatus) {
    const refused_case& p = GetParam();
    std::vector<std::string> args = {dorvan_binary};
    args.insert(args.end(), p.args.begin(), p.args.end());
    const program_result r = run_program(dir, args);
    EXPECT_EQ(r.status, p.status) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), p.first_error) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, DorvanReadRefused,
    ::testing::Values(
        refused_case{"no_item", {"read", "--simulate"}, 2, "dorvan read: no item to read"},
        refused_case{"bad_item", {"read", "--simulate", "H,0100,Q"}, 2,
                     "dorvan read: bad item 'H,0100,Q': the format must be one of " + display_format_list(", ")},
        refused_case{"unknown_option", {"read", "--bogus", "H,0100"}, 2, "dorvan read: unknown option --bogus"},
        refused_case{"unknown_option_with_a_value", {"read", "--bogus=1", "H,0100"}, 2,
                     "dorvan read: unknown option --bogus"},
        refused_case{"port_url_without_port", {"read", "-p", "rfc2217://localhost", "H,0100"}, 2,
                     "dorvan read: bad port URL rfc2217://localhost: ':PORT' missing"},
        refused_case{"bad_count", {"read", "--count", "0", "H,0100"}, 2,
                     "dorvan read: bad value for --count: '0' (rounds, 1 to 4294967295)"},
        refused_case{"no_screen_file", {"read", "--simulate", "--screen", "nothing.scn"}, 2,
                     "dorvan: can't open screen file nothing.scn: No such file or directory"},
        refused_case{"missing_device", {"read", "-p", "/nonexistent", "H,0100"}, 1,
                     "dorvan: cannot open serial port /nonexistent: No such file or directory"},
        refused_case{"missing_log_directory", {"read", "--simulate", "--log", "no-such-dir", "H,0100"}, 1,
                     "dorvan: cannot use log directory no-such-dir: No such file or directory"},
        refused_case{"log_without_directory", {"read", "--simulate", "--log", "", "H,0100"}, 2,
                     "dorvan read: option --log needs a directory"},
        refused_case{"trace_in_a_missing_directory", {"read", "--simulate", "--trace", "no-such-dir/t", "H,0100"}, 1,
                     "dorvan: cannot open trace no-such-dir/t: No such file or directory"},
        // Only the exact first word is the subcommand: these are the console
        // for revision r, which needs a terminal.
        refused_case{"reader_is_a_revision", {"reader", "--simulate"}, 1,
                     "dorvan: standard input and output must be a terminal"},
        refused_case{"read_later_is_a_revision", {"--simulate", "read", "H,0100"}, 1,
                     "dorvan: standard input and output must be a terminal"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DorvanRead, AMistypedOptionIsOneLineAndAPointerToTheHelp) {
    const program_result r = run_program(dir, {dorvan_binary, "read", "--simulat", "H,0100"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "dorvan read: unknown option --simulat\nTry 'dorvan read --help'.\n");
}

TEST_F(DorvanRead, HelpNamesEveryOptionAndTheExitStatuses) {
    const program_result r = run_program(dir, {dorvan_binary, "read", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("usage: dorvan read [OPTIONS] ITEM...\n", 0), 0u) << r.out;
    for (const char* option : {"ITEM", "--screen FILE", "-p, --port DEVICE", "--simulate", "--json",
                               "--every SECONDS", "--count N", "--count-ns N", "--rx-timeout MS", "--log DIR",
                               "--trace FILE", "-h, --help",
                               "Exit status: 0 every read succeeded, 3 some read failed",
                               "6 the value log stopped or the trace left lines\n             out"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option << " is not in\n" << r.out;

    const program_result main_help = run_program(dir, {dorvan_binary, "--help"});
    EXPECT_EQ(main_help.status, 0);
    EXPECT_NE(main_help.out.find("dorvan read [OPTIONS] ITEM..."), std::string::npos) << main_help.out;
    EXPECT_NE(main_help.out.find("statuses: dorvan read --help."), std::string::npos) << main_help.out;
}

}  // namespace
}  // namespace dorvan::e2e

#endif  // DORVAN_BINARY && DORVAN_PCU_SIM
