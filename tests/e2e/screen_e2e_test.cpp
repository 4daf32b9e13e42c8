// The operator's screen on a real terminal (tmux), end to end: what is
// printed reaches the terminal while the console waits on a slow device,
// Ctrl-S cannot freeze it, a terminal shrunk below 80x25 says what it needs,
// and the window's title names the run and is given back.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tmux_session.h"

#if defined(DORVAN_BINARY) && defined(DORVAN_PCU_SIM)

#include "dorvan_fixture.h"

namespace dorvan::e2e {
namespace {

const std::string dashboard_title = "================================ PCU DASHBOARD ================================";

class ScreenE2e : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tmux_session::available()) GTEST_SKIP() << "tmux is not installed; end-to-end terminal tests need it";
    }

    static std::string counter_text(const screen_capture& c) {
        const field_at& f = dashboard_field("main loop counter");
        return field_fetched(c, f) ? c.text_at(f.row, f.col, 8) : std::string();
    }

    // `stty -a` of the terminal the program runs on, while it runs.
    static std::string stty_now(const tmux_session& s) {
        const std::string tty = s.query("#{pane_tty}");
        return run_to_end({"stty", "-F", tty, "-a"}, child_options().from_path(), patience).out;
    }

    static bool has_word(const std::string& text, const std::string& word) {
        terminal_mode m;
        m.settings = text;
        return m.has(word);
    }

    work_dir dir;
};

// ---- what is printed reaches the terminal while the port is waited on

TEST_F(ScreenE2e, AfterSpaceAFieldWhoseReadTakesLongShowsItsBlankWhileTheReadGoesOn) {
    // One field, on a device that takes 50 ms for every character it sends
    // back: a read (6 echoes and 7 reply characters) lasts about 650 ms.
    std::ofstream(dir.file("dash_d.scn"), std::ios::binary) << " Battery        (V)  [H,0100,A,0]\n Status: ####\n";
    pcu_sim sim(dir, {"--slow", "50", "--set", "hc11 0100=00e5"});
    tmux_session s(dorvan_command({"--port", sim.link(), "--count-ns", "0"}), in_dir(dir.path()));
    const field_at battery{"battery", 1, 22};
    ASSERT_NO_FATAL_FAILURE(to_screen(s, {battery}));

    s.send_text(" ");
    // The space is taken after the read in progress; the field blank is
    // printed and the next read begins. It must stand on the terminal while
    // that read goes on, not only when the read's value replaces it.
    ASSERT_TRUE(s.wait_for([&](const screen_capture& c) { return field_blank(c, battery); },
                           "the field blank while its read goes on", patience));
    EXPECT_TRUE(s.wait_for([&](const screen_capture& c) { return field_fetched(c, battery); },
                           "the value read after it", patience));
    s.send_text("x");
    EXPECT_EQ(s.wait_exit(patience), 0) << s.capture().text();
}

// ---- flow control

class ScreenFlowControl : public ScreenE2e, public ::testing::WithParamInterface<const char*> {};

TEST_P(ScreenFlowControl, IsOffWhileTheConsoleRunsAndBackOnTheWayOut) {
    const std::string way = GetParam();
    tmux_session s(dorvan_command({"--simulate", "--count-ns", "0"}), in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(to_screen(s));
    const std::string running = stty_now(s);
    EXPECT_TRUE(has_word(running, "-ixon")) << running;
    EXPECT_TRUE(has_word(running, "-ixoff")) << running;

    // Ctrl-S is a key like any other: polling goes on.
    s.send_keys("C-s");
    std::vector<std::string> counters;
    EXPECT_TRUE(s.wait_for(
        [&](const screen_capture& c) {
            const std::string v = counter_text(c);
            if (!v.empty() && (counters.empty() || counters.back() != v)) counters.push_back(v);
            return counters.size() >= 3;
        },
        "the main loop counter fetched twice after Ctrl-S", patience));
    s.send_keys("C-q");

    if (way == "exit_key") {
        s.send_text("x");
        EXPECT_EQ(s.wait_exit(patience), 0);
    } else {
        s.signal(SIGTERM);
        EXPECT_EQ(s.wait_exit(patience), 128 + SIGTERM);
    }
    const terminal_mode mode = s.terminal_after();
    ASSERT_FALSE(mode.before.empty());
    EXPECT_EQ(mode.after, mode.before) << mode.settings;
    EXPECT_TRUE(mode.has("ixon")) << mode.settings;
}

INSTANTIATE_TEST_SUITE_P(Ways, ScreenFlowControl, ::testing::Values("exit_key", "sigterm"),
                         [](const auto& info) { return std::string(info.param); });

// ---- a terminal too small

TEST_F(ScreenE2e, ATerminalShrunkBelow80x25ShowsTheSizeNeededAndPollingGoesOn) {
    pcu_sim sim(dir, {});
    tmux_session s(dorvan_command({"--port", sim.link(), "--count-ns", "0"}), in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(to_screen(s));

    s.resize(60, 20);
    const std::string notice = "DORVAN needs at least 80x25; the terminal is 60x20.";
    ASSERT_TRUE(s.wait_for(
        [&](const screen_capture& c) {
            if (c.row(1) != notice) return false;
            for (int r = 2; r <= 20; ++r)
                if (!c.row(r).empty()) return false;
            return true;
        },
        "the one-line notice alone", patience));
    // Polling goes on behind the notice.
    const long before = sim.stats()["exchanges"];
    ASSERT_TRUE(wait_until([&] { return sim.stats()["exchanges"] > before + 20; }, patience));
    EXPECT_EQ(s.capture().row(1), notice);

    s.resize(70, 30);  // still too narrow
    ASSERT_TRUE(s.wait_for("DORVAN needs at least 80x25; the terminal is 70x30.", patience));

    s.resize(80, 25);
    ASSERT_TRUE(s.wait_for(
        [&](const screen_capture& c) {
            return c.row(1) == dashboard_title && all_fetched(c, dashboard_fields) && !c.contains("DORVAN needs");
        },
        "the whole dashboard drawn again", patience));
    s.send_text("x");
    EXPECT_EQ(s.wait_exit(patience), 0) << s.capture().text();
}

// ---- the window's title

struct titled_terminal {
    const char* name;
    const char* term;  // TERM for the console
};

void PrintTo(const titled_terminal& t, std::ostream* os) { *os << t.name; }

class ScreenTitle : public ScreenE2e, public ::testing::WithParamInterface<titled_terminal> {};

TEST_P(ScreenTitle, NamesTheConsoleThePortAndTheRecordsAndIsGivenBack) {
    pcu_sim sim(dir, {});
    std::filesystem::create_directory(dir.file("logs"));
    // The terminal's title before the console, set so that it is known.
    tmux_session s("sh -c " + sh_quote("printf '\\033]2;before\\007'; exec " +
                                       dorvan_command({"--port", sim.link(), "--count-ns", "0", "--log", "logs",
                                                       "--trace", "run.trace"})),
                   in_dir(dir.path()).with_env(std::string("TERM=") + GetParam().term));
    ASSERT_TRUE(s.wait_for("Press [ENTER] to continue.", patience));
    const std::string title = "DORVAN - " + sim.link() + " - log: logs - trace: run.trace";
    EXPECT_TRUE(wait_until([&] { return s.query("#{pane_title}") == title; }, patience))
        << "the title is \"" << s.query("#{pane_title}") << "\"";
    s.send_keys("Enter");
    ASSERT_TRUE(s.wait_for([](const screen_capture& c) { return all_fetched(c, dashboard_fields); },
                           "the dashboard with every field fetched", patience));
    // Nothing of the title on the screen.
    const screen_capture c = s.capture();
    EXPECT_EQ(c.row(1), dashboard_title);
    EXPECT_EQ(c.row(25), "");
    EXPECT_FALSE(c.contains("DORVAN -")) << c.text();
    EXPECT_FALSE(c.contains("2;")) << c.text();
    s.send_text("x");
    EXPECT_EQ(s.wait_exit(patience), 0);
    EXPECT_EQ(s.query("#{pane_title}"), "before") << "the title the terminal had is back";
}

INSTANTIATE_TEST_SUITE_P(Terminals, ScreenTitle,
                         ::testing::Values(titled_terminal{"screen", "screen"},
                                           titled_terminal{"xterm", "xterm-256color"},
                                           titled_terminal{"status_line_of_the_description", "tmux-256color"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The title the terminal had, as tmux reports it before the console runs:
// a shell that sets its own first, so it is known.
TEST_F(ScreenE2e, TheTitleTheTerminalHadIsBackAfterASignalAndWhileSuspended) {
    tmux_session s("sh -i", in_dir(dir.path()).with_env("PS1=$ ").with_env("ENV="));
    ASSERT_TRUE(s.wait_for("$", patience));
    s.send_text("printf '\\033]2;the shell\\007'");
    s.send_keys("Enter");
    ASSERT_TRUE(wait_until([&] { return s.query("#{pane_title}") == "the shell"; }, patience));
    s.send_text(dorvan_command({"--simulate", "--count-ns", "0"}));
    s.send_keys("Enter");
    ASSERT_NO_FATAL_FAILURE(to_screen(s));
    EXPECT_EQ(s.query("#{pane_title}"), "DORVAN - simulated PCU");

    s.send_keys("C-z");
    EXPECT_TRUE(wait_until([&] { return s.query("#{pane_title}") == "the shell"; }, patience))
        << "suspended: \"" << s.query("#{pane_title}") << "\"";
    s.send_text("fg");
    s.send_keys("Enter");
    EXPECT_TRUE(wait_until([&] { return s.query("#{pane_title}") == "DORVAN - simulated PCU"; }, patience))
        << "resumed: \"" << s.query("#{pane_title}") << "\"";
    ASSERT_TRUE(s.wait_for([](const screen_capture& c) { return all_fetched(c, dashboard_fields); },
                           "the dashboard back", patience));

    std::vector<pid_t> children;
    ASSERT_TRUE(wait_until([&] { return (children = child_pids(s.pid())).size() == 1; }, patience));
    ::kill(children[0], SIGTERM);
    EXPECT_TRUE(wait_until([&] { return s.query("#{pane_title}") == "the shell"; }, patience))
        << "after SIGTERM: \"" << s.query("#{pane_title}") << "\"";
}

TEST_F(ScreenE2e, ATerminalWithoutATitleGetsNone) {
    tmux_session s("sh -c " + sh_quote("printf '\\033]2;before\\007'; exec " +
                                       dorvan_command({"--simulate", "--count-ns", "0"})),
                   in_dir(dir.path()).with_env("TERM=vt100"));
    ASSERT_NO_FATAL_FAILURE(to_screen(s));
    EXPECT_EQ(s.query("#{pane_title}"), "before");
    s.send_text("x");
    EXPECT_EQ(s.wait_exit(patience), 0);
    EXPECT_EQ(s.query("#{pane_title}"), "before");
}

}  // namespace
}  // namespace dorvan::e2e

#endif
