// The dorvan program on the operator's real terminal (tmux), end to end:
// keys that send escape sequences are read and ignored however they come,
// and Ctrl-Z suspends and fg resumes every time.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tmux_session.h"

#if defined(DORVAN_BINARY) && defined(DORVAN_PCU_SIM)

#include "dorvan_fixture.h"

namespace dorvan::e2e {
namespace {

const std::string dashboard_title = "================================ PCU DASHBOARD ================================";

class OperatorTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tmux_session::available()) GTEST_SKIP() << "tmux is not installed; end-to-end terminal tests need it";
    }

    static void to_dashboard(tmux_session& s) {
        ASSERT_NO_FATAL_FAILURE(past_enter(s));
        ASSERT_TRUE(s.wait_for([](const screen_capture& c) { return all_fetched(c, dashboard_fields); },
                               "the dashboard with every field fetched", patience));
    }

    static std::string counter_text(const screen_capture& c) {
        const field_at& f = dashboard_field("main loop counter");
        return field_fetched(c, f) ? c.text_at(f.row, f.col, 8) : std::string();
    }

    work_dir dir;
};

// ---- keys that must do nothing

struct ignored_key {
    const char* name;
    std::function<void(tmux_session&)> press;
};

void PrintTo(const ignored_key& k, std::ostream* os) { *os << k.name; }

// What a key did that it must not: exit, leave the dashboard, open a
// prompt, start the self-test, blank the fields. Empty when none of that.
std::string what_the_key_did(const screen_capture& c) {
    if (c.contains("Exiting DORVAN diagnostic program...")) return "the program exited";
    if (c.row(1) != dashboard_title) return "the dashboard is gone (a screen load?)";
    if (c.row(24) != command_menu) return "the command menu is gone";
    if (c.contains("Custom display input file name")) return "the custom prompt opened";
    if (c.contains("comm. test") || c.contains("Testing communications")) return "the self-test started";
    for (const auto& f : dashboard_fields)
        if (field_blank(c, f)) return std::string("the fields were blanked (") + f.name + ")";
    return {};
}

class OperatorKeys : public OperatorTerminal, public ::testing::WithParamInterface<ignored_key> {};

TEST_P(OperatorKeys, AreReadAndIgnoredWhilePollingGoesOn) {
    // A slow device, so that blanked fields would stay blank long enough to
    // be seen; a terminal description that names the modified function keys.
    pcu_sim sim(dir, {"--slow", "5"});
    tmux_session s(dorvan_command({"--port", sim.link(), "--count-ns", "0"}),
                   in_dir(dir.path()).with_env("TERM=xterm-256color"));
    ASSERT_NO_FATAL_FAILURE(to_dashboard(s));

    GetParam().press(s);
    // Every screen from now until the counter has been fetched twice more
    // (a sweep at least) must be the dashboard as it was.
    std::string fault;
    std::vector<std::string> counters;
    const bool polled = s.wait_for(
        [&](const screen_capture& c) {
            fault = what_the_key_did(c);
            if (!fault.empty()) return true;
            const std::string v = counter_text(c);
            if (!v.empty() && (counters.empty() || counters.back() != v)) counters.push_back(v);
            return counters.size() >= 3;
        },
        "the main loop counter fetched twice more", patience);
    ASSERT_EQ(fault, "") << s.capture().text();
    EXPECT_TRUE(polled);
    EXPECT_FALSE(s.exited());
    // And the console still answers the keys that act.
    s.send_text("x");
    EXPECT_EQ(s.wait_exit(patience), 0) << s.capture().text();
}

void keys(tmux_session& s, const char* names) { s.send_keys(names); }

INSTANTIATE_TEST_SUITE_P(
    Keys, OperatorKeys,
    ::testing::Values(ignored_key{"alt_x", [](tmux_session& s) { keys(s, "M-x"); }},
                      ignored_key{"alt_t", [](tmux_session& s) { keys(s, "M-t"); }},
                      ignored_key{"alt_d", [](tmux_session& s) { keys(s, "M-d"); }},
                      ignored_key{"alt_f_alt_c", [](tmux_session& s) { keys(s, "M-f M-c"); }},
                      ignored_key{"alt_space", [](tmux_session& s) { keys(s, "M-Space"); }},
                      ignored_key{"alt_f11", [](tmux_session& s) { keys(s, "M-F11"); }},
                      ignored_key{"alt_f12", [](tmux_session& s) { keys(s, "M-F12"); }},
                      ignored_key{"shift_f12", [](tmux_session& s) { keys(s, "S-F12"); }},
                      ignored_key{"ctrl_shift_home", [](tmux_session& s) { keys(s, "C-S-Home"); }},
                      ignored_key{"function_and_cursor_keys", [](tmux_session& s) { keys(s, "F1 F10 Up Left Home End DC NPage"); }},
                      ignored_key{"ctrl_alt_shift_left_unknown_to_the_description",
                                  [](tmux_session& s) { s.send_text("\x1b[1;8D"); }},
                      ignored_key{"slow_left_arrow",
                                  [](tmux_session& s) {
                                      // ESC and the rest 60 ms apart, as over a slow remote login.
                                      s.send_keys("Escape");
                                      std::this_thread::sleep_for(60ms);
                                      s.send_text("[D");
                                  }},
                      ignored_key{"slow_alt_x",
                                  [](tmux_session& s) {
                                      s.send_keys("Escape");
                                      std::this_thread::sleep_for(60ms);
                                      s.send_text("x");
                                  }},
                      ignored_key{"bare_escape", [](tmux_session& s) { keys(s, "Escape"); }},
                      // Flow control is off: Ctrl-S and Ctrl-Q are keys, and do nothing.
                      ignored_key{"ctrl_s", [](tmux_session& s) { keys(s, "C-s"); }},
                      ignored_key{"ctrl_s_then_ctrl_q", [](tmux_session& s) { keys(s, "C-s C-q"); }},
                      // A terminal's reports: control strings, and a C1 CSI in UTF-8.
                      ignored_key{"osc_ended_by_bel", [](tmux_session& s) { s.send_text("\x1b]0;x\x07"); }},
                      ignored_key{"osc_ended_by_st", [](tmux_session& s) { s.send_text("\x1b]2;dftcx \x1b\\"); }},
                      ignored_key{"dcs", [](tmux_session& s) { s.send_text("\x1bP1$r0;x\x1b\\"); }},
                      ignored_key{"c1_csi_in_utf8", [](tmux_session& s) { s.send_text("\xc2\x9b" "0;x"); }},
                      ignored_key{"c1_osc_in_utf8", [](tmux_session& s) { s.send_text("\xc2\x9d" "0;x\xc2\x9c"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OperatorTerminal, ACustomNameTypedWithStrayKeysIsTheNameTyped) {
    tmux_session s(dorvan_command({"--simulate", "--count-ns", "0"}), in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(to_dashboard(s));
    s.send_text("c");
    ASSERT_TRUE(s.wait_for("Custom display input file name (32 chars max)? ", patience));
    s.send_text("fault_");
    s.send_keys("Left M-x F5");
    s.send_text("d.s");
    s.send_keys("Escape");
    std::this_thread::sleep_for(60ms);
    s.send_text("[Dcn");
    s.send_keys("BSpace");
    s.send_text("n");
    ASSERT_TRUE(s.wait_for("Custom display input file name (32 chars max)? fault_d.scn", patience)) << "the echo";
    s.send_keys("Enter");
    EXPECT_TRUE(s.wait_for("Input file = fault_d.scn", patience));
    ASSERT_NO_FATAL_FAILURE(past_enter(s));
    EXPECT_TRUE(s.wait_for("PCU FAULTS", patience));
    s.send_text("x");
    EXPECT_EQ(s.wait_exit(patience), 0);
}

// ---- Ctrl-Z

// A Ctrl-Z that lands while the screen is being sent used to be lost about
// once in a hundred; DORVAN_SUSPEND_ROUNDS sets more rounds for a longer try.
TEST_F(OperatorTerminal, CtrlZAlwaysSuspendsAndFgAlwaysResumesPolling) {
    const int rounds = std::getenv("DORVAN_SUSPEND_ROUNDS") ? std::atoi(std::getenv("DORVAN_SUSPEND_ROUNDS")) : 100;
    // An interactive shell with job control, as the operator has.
    tmux_session s("sh -i", in_dir(dir.path()).with_env("PS1=$ ").with_env("ENV="));
    ASSERT_TRUE(s.wait_for("$", patience));
    s.send_text(dorvan_command({"--simulate", "--count-ns", "0"}));
    s.send_keys("Enter");
    ASSERT_NO_FATAL_FAILURE(to_dashboard(s));
    std::vector<pid_t> children;
    ASSERT_TRUE(wait_until([&] { return (children = child_pids(s.pid())).size() == 1; }, patience));
    const pid_t dorvan = children[0];

    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string counter_before = counter_text(s.capture());
        s.send_keys("C-z");
        // Stopped, with the terminal as the shell needs it.
        ASSERT_TRUE(s.wait_for(
            [&](const screen_capture&) {
                return process_state(dorvan) == 'T' && s.query("#{alternate_on}") == "0" &&
                       s.query("#{cursor_flag}") == "1";
            },
            "dorvan stopped and the normal screen back", patience))
            << "state " << process_state(dorvan);
        s.send_text("fg");
        s.send_keys("Enter");
        // Back: the whole dashboard drawn again, and polling goes on.
        ASSERT_TRUE(s.wait_for(
            [&](const screen_capture& c) {
                return process_state(dorvan) != 'T' && all_fetched(c, dashboard_fields) && c.row(1) == dashboard_title &&
                       counter_text(c) != counter_before && s.query("#{alternate_on}") == "1";
            },
            "the dashboard back and polled", patience));
        ASSERT_EQ(what_the_key_did(s.capture()), "") << "the keys typed at the shell reached the console";
    }
    s.send_text("x");
    ASSERT_TRUE(wait_until([&] { const char st = process_state(dorvan); return st == 0 || st == 'Z'; }, patience));
    s.send_text("echo status=$?");
    s.send_keys("Enter");
    EXPECT_TRUE(s.wait_for("status=0", patience));
}

// ---- the terminal goes away

// The window is closed with hang-ups ignored, so only the failing reads of
// the terminal can tell: wherever the console waits, the run ends with the
// one line on standard error.
class OperatorTerminalGone : public OperatorTerminal, public ::testing::WithParamInterface<const char*> {};

TEST_P(OperatorTerminalGone, EndsTheRunWithItsReason) {
    const std::string where = GetParam();
    const std::string errors = dir.file("errors");
    tmux_session s("sh -c \"trap '' HUP TERM; exec " + dorvan_command({"--simulate", "--count-ns", "0"}) + " 2>" +
                       sh_quote(errors) + "\"",
                   in_dir(dir.path()));
    if (where == "prompt") {
        ASSERT_TRUE(s.wait_for("Press [ENTER] to continue.", patience));
    } else {
        ASSERT_NO_FATAL_FAILURE(to_dashboard(s));
    }
    if (where == "custom_prompt") {
        s.send_text("c");
        ASSERT_TRUE(s.wait_for("Custom display input file name (32 chars max)? ", patience));
        s.send_text("dash_d");
    }
    if (where == "self_test") {
        s.send_text("t");
        ASSERT_TRUE(s.wait_for("HC11 comm. test results: PASS! Press [ENTER] to continue.", patience));
    }
    s.close_terminal();
    ASSERT_TRUE(s.wait_process_gone(patience)) << "dorvan outlived its terminal";
    EXPECT_EQ(read_text(errors), "dorvan: the terminal has gone away\n");
}

INSTANTIATE_TEST_SUITE_P(Places, OperatorTerminalGone,
                         ::testing::Values("prompt", "dashboard", "custom_prompt", "self_test"),
                         [](const auto& info) { return std::string(info.param); });

// ---- dorvan on a pseudo-terminal of the test's own

// The test speaks for the operator's terminal itself: it types, and it reads
// what the console writes, or stops reading it as a remote login whose
// network stalls stops taking it.
class OwnTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        std::filesystem::create_directory(dir.file("logs"));
        ASSERT_TRUE(dorvan.start({dorvan_binary, "-C", dir.path(), "--port", sim.link(), "--count-ns", "0", "--log",
                                  dir.file("logs")},
                                 child_options().terminal(80, 25).with_env({"TERM=xterm", "HOME=" + dir.path()}),
                                 error))
            << error;
        ASSERT_TRUE(read_until("Press [ENTER] to continue.")) << seen;
        type("\r");
        ASSERT_TRUE(read_until("<d=Dash>")) << seen;
    }

    // What the console wrote until `text` is in it, reading as it comes.
    bool read_until(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (seen.find(text, from) == std::string::npos) {
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{dorvan.terminal_fd(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(dorvan.terminal_fd(), buf, sizeof buf);
            if (n <= 0) return false;
            seen.append(buf, static_cast<size_t>(n));
        }
        return true;
    }
    // Waits while the console has not taken the keys yet, as a paste does.
    void type(const std::string& keys) {
        std::size_t sent = 0;
        while (sent < keys.size()) {
            const ssize_t n = ::write(dorvan.terminal_fd(), keys.data() + sent, keys.size() - sent);
            ASSERT_GT(n, 0) << "the terminal refused the keys";
            sent += static_cast<std::size_t>(n);
        }
    }
    long exchanges() { return sim.stats()["exchanges"]; }
    // The bytes of the value logs written so far.
    std::uintmax_t logged() const {
        std::uintmax_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.file("logs"))) n += e.file_size();
        return n;
    }

    // What a pseudo-terminal nobody reads takes before a write to it would
    // block, measured on one of the test's own.
    static std::size_t pty_capacity() {
        int master = -1, slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return 0;
        termios t{};
        ::tcgetattr(slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
        ::fcntl(slave, F_SETFL, O_NONBLOCK);
        const std::string chunk(1024, 'x');
        std::size_t taken = 0;
        for (ssize_t n; (n = ::write(slave, chunk.data(), chunk.size())) > 0;) taken += static_cast<std::size_t>(n);
        ::close(slave);
        ::close(master);
        return taken;
    }

    // Stops reading, and resizes the window (each resize draws the whole
    // screen again, a kilobyte and more) until the console has written
    // twice what the terminal can take, each time once the device has been
    // polled again: false when polling stopped.
    bool stall() {
        const std::size_t capacity = pty_capacity();
        if (capacity == 0) return false;
        bool large = false;
        for (std::size_t written = 0; written < 2 * capacity; written += 1000) {
            winsize ws{};
            ws.ws_col = large ? 80 : 90;
            ws.ws_row = large ? 25 : 30;
            large = !large;
            ::ioctl(dorvan.terminal_fd(), TIOCSWINSZ, &ws);
            const long before = exchanges();
            if (!wait_until([&] { return exchanges() > before; }, patience)) return false;
        }
        return true;
    }

    work_dir dir;
    pcu_sim sim{dir, {}};
    child_process dorvan;
    std::string seen;
    std::size_t from = 0;  // where the output of interest starts in `seen`
};

// A paste of 16 KB of ignored keys with x at its end: the keys waiting are
// taken together, not one per pass with a field read each (which took 80 s).
TEST_F(OwnTerminal, APasteOfIgnoredKeysCostsAPassNotAReadPerKeyAndItsXEnds) {
    const long before = exchanges();
    type(std::string(16384, 'q') + "x");
    EXPECT_EQ(dorvan.wait_exit(patience), 0);
    EXPECT_LT(exchanges() - before, 500) << "fields read while the paste was taken";
}

// A terminal nobody reads: the console writes without blocking, so polling
// goes on and SIGTERM ends it, and once the terminal is read again the whole
// screen is drawn.
using StalledTerminal = OwnTerminal;

TEST_F(StalledTerminal, PollingGoesOnAndSigtermEndsTheConsole) {
    ASSERT_TRUE(stall()) << "polling stopped while the terminal was not read";
    const long stalled = exchanges();
    const std::uintmax_t log_then = logged();
    EXPECT_TRUE(wait_until([&] { return exchanges() >= stalled + 100; }, patience)) << "polling stopped";
    EXPECT_TRUE(wait_until([&] { return logged() > log_then; }, patience)) << "the value log stopped";
    const auto asked = std::chrono::steady_clock::now();
    dorvan.signal(SIGTERM);
    EXPECT_EQ(dorvan.wait_exit(patience), 143) << "SIGTERM did not end the console";
    std::printf("SIGTERM to exit on a stalled terminal: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - asked).count()));
}

TEST_F(StalledTerminal, TheWholeScreenIsDrawnOnceTheTerminalIsReadAgain) {
    ASSERT_TRUE(stall()) << "polling stopped while the terminal was not read";
    // The fault screen, loaded while nothing reaches the terminal: it can
    // only be seen if the screen is drawn again once output flows.
    type("f\r");
    const long stalled = exchanges();
    ASSERT_TRUE(wait_until([&] { return exchanges() >= stalled + 50; }, patience)) << "polling stopped";
    from = seen.size();
    EXPECT_TRUE(read_until("PCU FAULTS")) << "the fault screen was not drawn after the stall";
    EXPECT_TRUE(read_until("<d=Dash>")) << "the command menu was not drawn after the stall";
    type("x");
    EXPECT_EQ(dorvan.wait_exit(patience), 0);
}

}  // namespace
}  // namespace dorvan::e2e

#endif  // DORVAN_BINARY && DORVAN_PCU_SIM
