// The real terminal end to end: the probe program on an 80x25 tmux terminal.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>

#include "tmux_session.h"

namespace dorvan::e2e {
namespace {

// The build has to define this macro as a string; there is no #if around this file's tests, so
// without it they do not compile.
const std::string probe = DORVAN_TERMINAL_PROBE;

class TerminalE2e : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tmux_session::available()) GTEST_SKIP() << "tmux is not installed; end-to-end terminal tests need it";
    }

    // The probe past its first wait, ready for command keys.
    static void to_ready(tmux_session& s) {
        // The ASSERT macros need a function that returns void. A failure here is recorded but
        // returns only to the calling test.
        ASSERT_TRUE(s.wait_for("Press [ENTER] to continue."));
        s.send_keys("Enter");
        ASSERT_TRUE(s.wait_for("ready"));
    }

    static void expect_terminal_restored(tmux_session& s) {
        auto mode = s.terminal_after();
        // Checked first, because two empty readings would compare as equal and the next check
        // would then prove nothing.
        ASSERT_FALSE(mode.before.empty()) << "stty did not run before the program";
        EXPECT_EQ(mode.after, mode.before) << "terminal mode changed:\n" << mode.settings;
        // Equal settings could still both be raw, so the line mode is checked on its own.
        EXPECT_TRUE(mode.cooked()) << mode.settings;
        // stty does not report the alternate screen or the cursor-key mode, so tmux is asked for
        // both.
        EXPECT_EQ(s.query("#{alternate_on}"), "0") << "still on the alternate screen";
        EXPECT_EQ(s.query("#{keypad_cursor_flag}"), "0") << "cursor keys still in application mode";
    }
};

TEST_F(TerminalE2e, TextStandsAtItsRowsWithControlBytesDrawnAsGlyphs) {
    tmux_session s(probe);
    ASSERT_TRUE(s.wait_for("Press [ENTER] to continue."));
    auto screen = s.capture();
    ASSERT_EQ(screen.lines.size(), 25u) << screen.text();
    EXPECT_EQ(screen.row(1), "DORVAN terminal probe") << "an ESC byte must not clear the screen\n" << screen.text();
    // ESC appears as the left arrow U+2190, so the clear and home sequences stand as plain text
    // and the row above them survives.
    EXPECT_EQ(screen.row(2), "esc:\u2190[2J\u2190[H:end");
    EXPECT_EQ(screen.row(3), "box:\u2554\u2550\u2557:end");
    EXPECT_EQ(screen.row(4), "ctl:\u263A\u2022\u2302\u00A0:end");
    EXPECT_EQ(screen.row(25), "bottom row");
    // "box:" fills columns 1 to 4, so the three box glyphs must stand in columns 5 to 7.
    EXPECT_EQ(screen.text_at(3, 5, 3), "\u2554\u2550\u2557") << "each byte takes one column";
    EXPECT_EQ(screen.cursor_row, 5);
    // The prompt "Press [ENTER] to continue." has 26 characters, which puts the cursor in column
    // 27.
    EXPECT_EQ(screen.cursor_col, 27) << "the cursor stands behind the prompt";
    EXPECT_EQ(s.query("#{cursor_flag}"), "1") << "the cursor is visible";
}

TEST_F(TerminalE2e, KeysArriveWithFunctionKeysAsTwoCodes) {
    tmux_session s(probe);
    to_ready(s);
    s.send_text("x");
    s.send_keys("F1 Up Enter Escape");
    // In order: x is 120, F1 is 0 then 145, Up is 0 then 130, Enter is 13 and Escape is 27. The
    // leading 0 marks a two-code key. Escape is sent last, so no later key can be taken for the
    // rest of an escape sequence.
    EXPECT_TRUE(s.wait_for("keys: 120 0 145 0 130 13 27"));
}

TEST_F(TerminalE2e, LineInputIsEchoedWithBackspace) {
    tmux_session s(probe);
    to_ready(s);
    s.send_text("l");
    ASSERT_TRUE(s.wait_for("Name? "));
    s.send_text("abc");
    // Takes back the "c", so the "d" typed next lands in its column. "Name? abd" is 9 characters
    // and leaves the cursor in column 10.
    s.send_keys("BSpace");
    s.send_text("d");
    EXPECT_TRUE(s.wait_for(
        [](const screen_capture& c) { return c.row(10) == "Name? abd" && c.cursor_row == 10 && c.cursor_col == 10; },
        "the echoed line with the cursor behind it"));
    s.send_keys("Enter");
    EXPECT_TRUE(s.wait_for("line [abd]"));
}

TEST_F(TerminalE2e, AResizeKeepsTheScreen) {
    tmux_session s(probe);
    to_ready(s);
    // At 20 rows the terminal has no row 25 at all. Finding "bottom row" there again at 100x30
    // shows that the text came back after the shrink.
    s.resize(70, 20);
    s.resize(100, 30);
    EXPECT_TRUE(s.wait_for(
        [](const screen_capture& c) {
            return c.lines.size() == 30 && c.row(3) == "box:\u2554\u2550\u2557:end" && c.row(25) == "bottom row";
        },
        "the whole screen drawn again after the resize"));
    // A normal end with status 0 shows that the probe still takes keys after both resizes.
    s.send_text("q");
    EXPECT_EQ(s.wait_exit(), 0);
}

// Every way out leaves the terminal as it found it.
struct way_out {
    const char* name;
    // "C-c" is sent as a tmux key name; other text is typed as it stands.
    const char* keys;  // command key for the probe, or "" for the signal
    int sig;           // signal sent to the probe, or 0
    // A program ended by a signal shows as 128 plus its number, so SIGTERM, which is 15, gives
    // 143.
    int status;        // exit status as a shell shows it; -1: any failure
};

// GoogleTest finds this function by its name and prints the case's name with it, instead of the
// struct's raw bytes.
void PrintTo(const way_out& w, std::ostream* os) { *os << w.name; }

class TerminalWayOut : public TerminalE2e, public ::testing::WithParamInterface<way_out> {};

TEST_P(TerminalWayOut, RestoresTheTerminal) {
    const auto& w = GetParam();
    tmux_session s(probe);
    to_ready(s);
    // Without this check, the later one that the alternate screen is off would pass even if the
    // probe had not switched to it.
    EXPECT_EQ(s.query("#{alternate_on}"), "1") << "the probe should have the alternate screen while it runs";
    // send_text would type the three characters C, - and c instead of pressing the control key.
    if (std::string(w.keys) == "C-c") s.send_keys("C-c");
    else if (*w.keys) s.send_text(w.keys);
    if (w.sig) s.signal(w.sig);
    int status = s.wait_exit();
    // Here -1 comes from wait_exit and means the program is still running. It is not the -1 of
    // way_out::status, which stands for any failure.
    ASSERT_NE(status, -1) << "the program did not end\n" << s.capture().text();
    if (w.status >= 0) EXPECT_EQ(status, w.status);
    else EXPECT_NE(status, 0);
    expect_terminal_restored(s);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, TerminalWayOut,
    ::testing::Values(way_out{"return_from_main", "q", 0, 0}, way_out{"exit_call", "e", 0, 7},
                      way_out{"ctrl_c", "C-c", 0, 128 + SIGINT}, way_out{"sigint", "", SIGINT, 128 + SIGINT},
                      way_out{"sigterm", "", SIGTERM, 128 + SIGTERM}, way_out{"sighup", "", SIGHUP, 128 + SIGHUP},
                      way_out{"sigquit", "", SIGQUIT, 128 + SIGQUIT}, way_out{"abort", "a", 0, 128 + SIGABRT},
                      // Under a sanitizer the fault ends in its report instead of the signal.
                      way_out{"memory_fault", "s", 0, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TerminalE2e, TheLastScreenStaysReadableAfterTheProgramEnds) {
    tmux_session s(probe);
    to_ready(s);
    s.send_text("q");
    ASSERT_EQ(s.wait_exit(), 0);
    auto screen = s.capture();
    // The probe's earlier text is gone from rows 1 and 2, and its last message stands on row 3
    // with the cursor on the row below.
    EXPECT_EQ(screen.row(1), "") << screen.text();
    EXPECT_EQ(screen.row(2), "");
    EXPECT_EQ(screen.row(3), "probe done.");
    EXPECT_EQ(screen.cursor_row, 4);
}

TEST_F(TerminalE2e, AMessageBeforeExitStaysReadable) {
    tmux_session s(probe);
    to_ready(s);
    s.send_text("e");
    // Status 7 is the probe's own, which shows that it ended by its exit call and not by a fault.
    ASSERT_EQ(s.wait_exit(), 7);
    auto screen = s.capture();
    EXPECT_TRUE(screen.contains("Can't open file nothing.scn.")) << screen.text();
    EXPECT_TRUE(screen.contains("box:\u2554\u2550\u2557:end")) << "glyphs are kept on the normal screen";
}

TEST_F(TerminalE2e, RestoreMakesTheNormalScreenUsableForAMessage) {
    tmux_session s(probe);
    to_ready(s);
    s.send_text("r");
    // Status 3 differs from the 0 of "q" and the 7 of "e", so it tells this way out from those
    // two.
    EXPECT_EQ(s.wait_exit(), 3);
    EXPECT_TRUE(s.wait_for("restored"));
    expect_terminal_restored(s);
}

// Terminals the console cannot use are refused before they are touched.
struct refusal {
    const char* name;
    // Starts with a blank, because it is joined directly to the probe's path.
    const char* redirect;  // appended to the command line
    int cols, rows;
    const char* term;  // TERM for the program, or "" for tmux's own
    const char* message;
};

void PrintTo(const refusal& r, std::ostream* os) { *os << r.name; }

class TerminalRefusal : public TerminalE2e, public ::testing::WithParamInterface<refusal> {};

TEST_P(TerminalRefusal, GivesAClearMessageAndLeavesTheTerminalAlone) {
    const auto& r = GetParam();
    auto opts = session_options().size(r.cols, r.rows);
    // TERM is set only when the case names one; an empty string keeps the session's default.
    if (*r.term) opts.with_env(std::string("TERM=") + r.term);
    tmux_session s(probe + r.redirect, opts);
    EXPECT_TRUE(s.wait_for(r.message));
    // Refusals end with status 2, whichever reason applies.
    EXPECT_EQ(s.wait_exit(), 2);
    auto mode = s.terminal_after();
    EXPECT_EQ(mode.after, mode.before);
    EXPECT_EQ(s.query("#{alternate_on}"), "0");
}

// 79x30 has rows to spare and is still refused, so one short dimension is enough. "dumb" is a
// known type that lacks cursor addressing, a different case from a type the system does not know.
INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalRefusal,
    ::testing::Values(refusal{"too_small", "", 60, 20, "", "terminal is 60x20; at least 80x25 is needed"},
                      refusal{"too_narrow", "", 79, 30, "", "terminal is 79x30; at least 80x25 is needed"},
                      refusal{"input_not_a_terminal", " < /dev/null", 80, 25, "", "standard input and output must be a terminal"},
                      refusal{"output_not_a_terminal", " > /dev/null", 80, 25, "", "standard input and output must be a terminal"},
                      refusal{"unknown_terminal_type", "", 80, 25, "no-such-terminal",
                              "cannot use the terminal type \"no-such-terminal\""},
                      refusal{"no_cursor_addressing", "", 80, 25, "dumb",
                              "terminal type \"dumb\" cannot place the cursor"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TerminalE2e, AClosedTerminalEndsTheProgramEvenWithHangupsIgnored) {
    // Hang-ups and termination ignored: only the failing reads can end it.
    tmux_session s("sh -c \"trap '' HUP TERM; exec " + probe + "\"");
    to_ready(s);
    ASSERT_GT(s.pid(), 0);
    s.close_terminal();
    EXPECT_TRUE(s.wait_process_gone(15s)) << "the program kept running on a closed terminal";
}

}  // namespace
}  // namespace dorvan::e2e
