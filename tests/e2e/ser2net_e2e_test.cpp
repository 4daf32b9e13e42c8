// The dorvan program on a real terminal with its port over the network: a
// real ser2net on 127.0.0.1 serving the simulated PCU, reached by each URL
// form; and the other real-port options of the command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tmux_session.h"

#if defined(DORVAN_BINARY) && defined(DORVAN_PCU_SIM)

#include "dorvan_fixture.h"
#include "support/ser2net_server.h"

namespace dorvan::e2e {
namespace {

using dorvan::testing::ser2net_server;

// The slot's text while the server is away: whichever primitive met it.
bool link_failure_shown(const screen_capture& c) {
    // 45 columns hold the longest of these messages in full, so that one is compared whole. The
    // other two are matched by their beginning, whatever follows in the slot.
    const std::string slot = c.text_at(dashboard_slot_row, dashboard_slot_col, 45);
    return slot == "Getccom returned FALSE value: getscom, part 1" ||
           slot.rfind("Serial port not ready to send: putccom", 0) == 0 ||
           slot.rfind("Echo missing or wrong: putscom", 0) == 0;
}

// The parameter names the URL form, so each test runs once over RFC 2217 and once over a raw
// socket.
class DorvanOverSer2net : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (!tmux_session::available()) GTEST_SKIP() << "tmux is not installed; end-to-end terminal tests need it";
        // Skipping in SetUp keeps the test body from running, so a machine without ser2net reports
        // a skip and not a failure.
        if (ser2net_server::program().empty()) GTEST_SKIP() << "ser2net is not installed (Debian package ser2net)";
    }
    std::string url(const ser2net_server& server) const {
        // Any parameter other than "rfc2217" falls to the socket form.
        return std::string(GetParam()) == "rfc2217" ? server.rfc2217_url() : server.socket_url();
    }
    work_dir dir;
};

TEST_P(DorvanOverSer2net, TheDashboardPollsAndResumesAfterTheServerRestarts) {
    pcu_sim sim(dir, {});
    ser2net_server server(sim.link());
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;

    tmux_session s(dorvan_command({"--port", url(server), "--rx-timeout", "200", "--count-ns", "20"}),
                   in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(past_enter(s));
    ASSERT_TRUE(s.wait_for([](const screen_capture& c) { return all_fetched(c, dashboard_fields); },
                           "the dashboard with every field fetched", patience))
        << server.log();
    // A whole sweep through the server without a message in the slot.
    EXPECT_EQ(s.capture().text_at(dashboard_slot_row, dashboard_slot_col, 45), std::string(45, ' '));
    EXPECT_GE(sim.stats()["exchanges"], 22);

    // A second console on the same server port is turned down at start.
    const program_result second = run_program(dir, {dorvan_binary, "--port", url(server)});
    EXPECT_EQ(second.status, 1);
    // ser2net says why and closes; when our telnet opening reached it first,
    // its close resets the connection and its words may be lost on the way.
    EXPECT_THAT(second.err, ::testing::AnyOf(::testing::Eq("dorvan: cannot connect to " + url(server) +
                                                         ": the server closed the connection (\"Port already in use\")\n"),
                                           ::testing::Eq("dorvan: cannot connect to " + url(server) +
                                                         ": the server closed the connection\n")));

    server.stop();
    const field_at& counter = dashboard_field("main loop counter");
    std::string during;
    ASSERT_TRUE(s.wait_for([&](const screen_capture& c) {
        during = c.text_at(counter.row, counter.col, 13);
        return link_failure_shown(c);
    }, "a message in the slot while the server is away", patience));
    const long exchanges_while_away = sim.stats()["exchanges"];

    ASSERT_TRUE(server.start(error)) << error;
    EXPECT_TRUE(s.wait_for([&](const screen_capture& c) {
        return field_fetched(c, counter) && c.text_at(counter.row, counter.col, 13) != during;
    }, "the main loop counter moving on from " + during, patience)) << server.log();
    EXPECT_GT(sim.stats()["exchanges"], exchanges_while_away);

    s.send_text("x");
    EXPECT_EQ(s.wait_exit(patience), 0) << s.capture().text();
    const terminal_mode mode = s.terminal_after();
    EXPECT_EQ(mode.after, mode.before) << mode.settings;
}

TEST_P(DorvanOverSer2net, AServerThatIsNotThereIsNamedAtStart) {
    pcu_sim sim(dir, {});
    ser2net_server server(sim.link());  // its ports picked, never started
    const program_result r = run_program(dir, {dorvan_binary, "--port", url(server)});
    EXPECT_EQ(r.status, 1);
    // Standard output stays empty, so the failure is reported before anything of the screen is
    // drawn.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "dorvan: cannot connect to " + url(server) + ": Connection refused\n");
}

INSTANTIATE_TEST_SUITE_P(Urls, DorvanOverSer2net, ::testing::Values("rfc2217", "socket"),
                         [](const auto& info) { return std::string(info.param); });

// ---- the console's own terminal as its port

class DorvanOwnTerminal : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (!tmux_session::available()) GTEST_SKIP() << "tmux is not installed; end-to-end terminal tests need it";
    }
    work_dir dir;
};

TEST_P(DorvanOwnTerminal, IsRefusedAndTheTerminalIsLeftAsItWas) {
    // GetParam(): how the port is named, as the shell in the pane expands it.
    const std::string how = GetParam();
    // The binary's path is quoted but the port's name is not, so the pane's shell still expands
    // "$(tty)" to its own device. Quoted, it would reach the program as literal text.
    const std::string command = how == "env" ? "env DORVAN_PORT=\"$(tty)\" " + sh_quote(dorvan_binary)
                                             : sh_quote(dorvan_binary) + " --port " + how;
    tmux_session s(command, in_dir(dir.path()));
    const int status = s.wait_exit(patience);
    EXPECT_EQ(status, 1);
    // The message repeats the path as the program got it: "/dev/tty" stays as typed, while the
    // other two ways arrive as the pane's device, which tmux is asked for.
    const std::string path = how == "/dev/tty" ? how : s.query("#{pane_tty}");
    const screen_capture c = s.capture();
    EXPECT_EQ(c.row(1), "dorvan: cannot use serial port " + path + ": it is this console's own terminal")
        << c.text();
    // The message is the sole output; a second line would show here.
    EXPECT_EQ(c.row(2), "");
    const terminal_mode mode = s.terminal_after();
    EXPECT_EQ(mode.after, mode.before) << mode.settings;
    EXPECT_TRUE(mode.cooked()) << mode.settings;
}

INSTANTIATE_TEST_SUITE_P(Names, DorvanOwnTerminal, ::testing::Values("/dev/tty", "\"$(tty)\"", "env"),
                         [](const auto& info) {
                             const std::string p = info.param;
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the paths and the shell text are mapped to words.
                             return p == "/dev/tty" ? std::string("dev_tty") : p == "env" ? std::string("env_var")
                                                                                          : std::string("its_device");
                         });

// ---- the port list and the help

TEST(DorvanPorts, ListPrintsOnePortALineAndExits) {
    work_dir dir(false);
    const program_result r = run_program(dir, {dorvan_binary, "--list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Must be fatal, because back() on an empty string is undefined.
    ASSERT_FALSE(r.out.empty());
    ASSERT_EQ(r.out.back(), '\n');
    std::istringstream lines(r.out);
    // A machine without serial ports passes as well, through the line that says none were found.
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.rfind("/dev/", 0) == 0 || line == "no serial ports found") << line;
}

TEST(DorvanPorts, HelpNamesTheUrlFormsAndTheList) {
    work_dir dir(false);
    const program_result r = run_program(dir, {dorvan_binary, "--help"});
    EXPECT_EQ(r.status, 0);
    // "[::1]" checks that the help shows an IPv6 host written in brackets.
    for (const char* text : {"-p socket://HOST:PORT", "-p rfc2217://HOST:PORT", "--list", "[::1]"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << " is not in\n" << r.out;
}

}  // namespace
}  // namespace dorvan::e2e

#endif  // DORVAN_BINARY && DORVAN_PCU_SIM
