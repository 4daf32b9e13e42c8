// The dorvan program end to end: the real binary on an 80x25 tmux terminal
// against the simulated PCU, read back as the operator sees the screen.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tmux_session.h"

#if defined(DORVAN_BINARY) && defined(DORVAN_PCU_SIM)

#include "dorvan_fixture.h"

namespace dorvan::e2e {
namespace {

// These tests run the console in a tmux session inside a scratch directory, type keys at it, poll
// the captured screen until the expected text shows, and then check what is left after it ends.
// Most sessions go from the wait for Enter to the dashboard and from there to the fault screen,
// the custom screen or the self-test, leaving with x. The fixture holds the scratch directory and
// the common endings. Text that is still being drawn is waited for with a time limit, and a
// capture is taken for exact comparison once the wait has succeeded. Where the PCU has to behave
// in a chosen way a separate simulator is started first and its link passed as the port; otherwise
// --simulate is enough.
class DorvanE2e : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running, so a machine without tmux reports
    // skipped tests instead of failures.
    void SetUp() override {
        if (!tmux_session::available()) GTEST_SKIP() << "tmux is not installed; end-to-end terminal tests need it";
    }

    // Call this last: once x has been taken there is no program left to receive keys. The screen
    // is added to the failure text because a wrong status alone does not tell where the program
    // was stuck.
    static void exit_with_x(tmux_session& s) {
        s.send_text("x");
        EXPECT_EQ(s.wait_exit(patience), 0) << s.capture().text();
    }

    // Call this after the program has ended, since it compares the stty output from before the run
    // with that from after it. The check for emptiness comes first because two empty strings would
    // compare equal and pass. The last two checks cover state held by the terminal emulator, which
    // stty does not report.
    static void expect_terminal_restored(tmux_session& s) {
        const terminal_mode mode = s.terminal_after();
        ASSERT_FALSE(mode.before.empty()) << "stty did not run before the program";
        EXPECT_EQ(mode.after, mode.before) << "terminal mode changed:\n" << mode.settings;
        EXPECT_TRUE(mode.cooked()) << mode.settings;
        EXPECT_EQ(s.query("#{alternate_on}"), "0") << "still on the alternate screen";
        EXPECT_EQ(s.query("#{keypad_cursor_flag}"), "0") << "cursor keys still in application mode";
    }

    // The 13 columns of a field, as the field blank and a rendering over it
    // leave them.
    static std::string field_text(const screen_capture& c, const field_at& f) { return c.text_at(f.row, f.col, 13); }

    // As a member of the fixture the directory outlives the simulator and session that a test body
    // declares, so the running program does not lose its working directory or screen files under
    // it.
    work_dir dir;
};

// ---- start-up

struct start_case {
    const char* name;
    // Words put on the command line after the options; when empty, the program picks its default
    // revision.
    std::vector<std::string> revision_args;
    // This must be a lower-case letter, because the test derives the capital from it by
    // arithmetic.
    char letter;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case by its name;
// without it a failure would show the bytes of the struct.
void PrintTo(const start_case& c, std::ostream* os) { *os << c.name; }

class DorvanStart : public DorvanE2e, public ::testing::WithParamInterface<start_case> {};

// Follows one revision from the first line printed to the fault screen. The letter is checked in
// four places: the version line, the name of the dashboard file, the heading inside that file, and
// the name of the fault file.
TEST_P(DorvanStart, PrintsTheVersionAndTheFileAndWaitsForEnterBeforeAnythingElse) {
    const start_case& p = GetParam();
    const std::string lower(1, p.letter);
    // For 'd' this is 100 - 97 + 65 = 68, which is 'D'. The file names carry the small letter and
    // the headings inside the files the capital.
    const std::string upper(1, static_cast<char>(p.letter - 'a' + 'A'));
    // The simulator has to exist before the command is built, because its link is the port
    // argument. Being declared before the session it is also destroyed after it, so the port does
    // not vanish while the console is still running.
    pcu_sim sim(dir, {});
    std::string cmd = dorvan_command({"--port", sim.link(), "--count-ns", "0"});
    // The revision words are quoted one by one because the command is a single string that a shell
    // will split again.
    for (const auto& a : p.revision_args) cmd += " " + sh_quote(a);
    tmux_session s(cmd, in_dir(dir.path()));

    ASSERT_TRUE(s.wait_for("Press [ENTER] to continue.", patience));
    // A character typed at the wait is echoed and does not end it: the
    // program is still waiting for the line.
    s.send_text("z");
    // Waiting for the echoed z proves that the program has handled the key before the screen is
    // captured; a capture taken straight after sending could be too early to show a wrong
    // reaction.
    ASSERT_TRUE(s.wait_for("Press [ENTER] to continue.z", patience));
    const screen_capture before = s.capture();
    EXPECT_EQ(before.row(1), "PCU software version: Rev. " + lower) << before.text();
    EXPECT_EQ(before.row(2), "Input file = dash_" + lower + ".scn");
    // Rows 4 to 25 being empty shows that the screen file has not been drawn yet.
    for (int r = 4; r <= 25; ++r) EXPECT_EQ(before.row(r), "") << "row " << r << " before Enter\n" << before.text();
    EXPECT_EQ(before.cursor_row, 3);
    // The prompt takes columns 1 to 26 and the typed z column 27, which leaves the cursor on
    // column 28.
    EXPECT_EQ(before.cursor_col, 28);
    auto counts = sim.stats();
    EXPECT_EQ(counts["bytes_in"], 0) << "nothing may be sent to the PCU before Enter";

    // The z is taken back so that Enter ends an empty line, which is what an operator would
    // normally send here.
    s.send_keys("BSpace");
    ASSERT_TRUE(s.wait_for([](const screen_capture& c) { return c.row(3) == "Press [ENTER] to continue."; },
                           "the typed character rubbed out", patience));
    s.send_keys("Enter");
    // The layouts of the revisions differ; every field of whichever file was
    // opened gets fetched.
    ASSERT_TRUE(s.wait_for(every_field_fetched, "the dashboard with every field fetched", patience));
    const screen_capture dash = s.capture();
    EXPECT_EQ(dash.row(1), "================================ PCU DASHBOARD ================================");
    EXPECT_EQ(dash.text_at(2, 2, 15), "Software Rev. " + upper) << "the file for the revision: " << dash.text();
    // The counterpart of the zero byte count above: once Enter is pressed the values must really
    // come from the simulator.
    EXPECT_GT(sim.stats()["exchanges"], 0);

    // The revision letter goes into the fault screen's name too.
    s.send_text("f");
    ASSERT_TRUE(s.wait_for("Input file = fault_" + lower + ".scn", patience));
    // A fatal failure inside a helper returns from the helper alone. The wrapping macro makes the
    // test stop too, instead of running on against a screen that was not reached.
    ASSERT_NO_FATAL_FAILURE(past_enter(s));
    ASSERT_TRUE(s.wait_for(every_field_fetched, "the fault screen with every field fetched", patience));
    EXPECT_EQ(s.capture().row(1), "================================= PCU FAULTS ==================================");
    EXPECT_EQ(s.capture().text_at(2, 2, 15), "Software Rev. " + upper);
    exit_with_x(s);
}

// The argument "e5" with the letter 'e' shows that the first character alone selects the files.
// The lambda names the tests by case, and GoogleTest accepts letters, digits and underscores
// there.
INSTANTIATE_TEST_SUITE_P(Revisions, DorvanStart,
                         ::testing::Values(start_case{"default", {}, 'd'}, start_case{"e5", {"e5"}, 'e'}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the dashboard

TEST_F(DorvanE2e, DashboardShowsLiveValuesInTheirFormats) {
    // The built-in simulation has moving values, so this test matches the shape of each rendering;
    // exact values are checked with pinned words in the next test.
    tmux_session s(dorvan_command({"--simulate", "--count-ns", "0"}), in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(to_screen(s));

    // Each rendering over the 13-column field blank, with the blank's
    // remaining columns (and nothing of the marker) after it.
    const std::string a = R"(\[[ \d]{2}\d\.\d\d\] {5})";
    // Each pattern spans exactly 13 columns, the width of the field blank. Here that is seven for
    // the bracketed value and six blanks; in the pattern above it is eight and five.
    const std::string k = R"(\[[ \d]\d\.\d\d\] {6})";
    // The state names are padded to six characters inside the brackets, so a shorter name
    // overwrites a longer one completely.
    const std::string p = R"(\[(Reset |Park  |Revers|Neut  |Drive |Low 3 |Low 2 |Low 1 |Low 0 |FAULT |Shift |UNDEF )\] {5})";
    const std::string c = R"(\[ \d{3}\] {7})";
    // Signed numbers keep to six columns: six digits when positive, or a minus sign and five
    // digits. Even -32768 fits that width.
    const std::string r = R"(\[(\d{6}|-\d{5})\] {5})";
    const std::string b = R"(\[(ON  |OFF )\] {7})";
    // A lamp shows an X or three blanks, so a cleared lamp is still told apart from a field that
    // was not fetched, whose blank has four columns between the brackets.
    const std::string f = R"(\[( X |   )\] {8})";
    // The letters are local shorthands for the patterns above. The names must match those that
    // dashboard_field looks up, which supplies the row and column.
    const std::vector<std::pair<const char*, std::string>> formats = {
        {"battery", a}, {"controller state", p}, {"solenoid supply", a}, {"oil temperature", c},
        {"throttle", k}, {"shaft acceleration", r}, {"line pressure", k}, {"main loop counter", r},
        {"ignition run", b}, {"shift solenoid A", b}, {"brake pedal", b}, {"shift solenoid B", b},
        {"kickdown", b}, {"converter lock-up", b}, {"park/neutral", b}, {"check lamp", f},
        {"overdrive enabled", b}, {"overdrive-off lamp", f}, {"solenoid A current", k},
        {"DSP control state", p}, {"pressure solenoid", k}, {"current error", r},
    };
    // One capture serves the whole loop, so the fields are judged as they stood together at one
    // moment.
    const screen_capture screen = s.capture();
    // regex_match has to cover the complete text, not a part of it. A leftover character of the
    // marker in the trailing columns therefore fails the test even when the bracketed value is
    // right.
    for (const auto& [name, pattern] : formats)
        EXPECT_TRUE(std::regex_match(field_text(screen, dashboard_field(name)), std::regex(pattern)))
            << name << ": [" << field_text(screen, dashboard_field(name)) << "]\n" << screen.text();
    EXPECT_EQ(screen.row(24), command_menu);
    // A captured row comes without its trailing blanks, so an empty message slot leaves just the
    // label.
    EXPECT_EQ(screen.row(dashboard_slot_row), " Status:") << "no message in the slot";

    // The main loop counter of the simulated PCU runs on, and the screen
    // follows it.
    const field_at& counter = dashboard_field("main loop counter");
    // The value is taken from the same capture as the checks above, so a later difference means
    // that the field was drawn again.
    const std::string first = field_text(screen, counter);
    // Both conditions are needed: a field that had been blanked would also differ from the first
    // value, without showing that a new one arrived.
    EXPECT_TRUE(s.wait_for([&](const screen_capture& c) {
        return field_fetched(c, counter) && field_text(c, counter) != first;
    }, "the main loop counter moving on from " + first, patience));
    exit_with_x(s);
}

// Gives the simulated memories fixed words, so that the conversion of each format can be compared
// to the last digit. The words include the ends of ranges: 0x00ff for a voltage, 0x03ff for full
// scale, 0x8000 for the lowest signed number and 0xffff for -1.
TEST_F(DorvanE2e, PinnedValuesShowExactlyInEveryFormat) {
    pcu_sim sim(dir, {"--set", "hc11 0100=00ff", "--set", "hc11 0102=0064", "--set", "hc11 0108=0009",
                      "--set", "hc11 010a=1234", "--set", "hc11 010c=0200", "--set", "hc11 0110=8000",
                      "--set", "hc11 010e=03ff", "--set", "hc11 0112=0064", "--set", "hc11 0104=0011",
                      "--set", "hc11 0106=0009", "--set", "tms 0010=0000", "--set", "tms 0020=0016",
                      "--set", "tms 0012=0300", "--set", "tms 0030=ffff"});
    tmux_session s(dorvan_command({"--port", sim.link(), "--count-ns", "0"}), in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(to_screen(s));

    // The scales can be worked out from the pinned words. For A, 100 * 15.25 / 255 is 5.98. For K,
    // 768 * 5 / 1023 is 3.75. For P the word is halved: 0x0009 gives 4, Drive, and 0x0016 gives
    // 11, UNDEF. For C the high byte 0x12 is 18 in decimal. For R, 0x8000 is 32768 - 65536 =
    // -32768.
    const std::vector<std::pair<const char*, std::string>> expected = {
        {"battery", "[ 15.25]"},            // A: 255 is 15.25 V
        {"solenoid supply", "[  5.98]"},    // A: 100
        {"controller state", "[Drive ]"},   // P: bit 0 ignored, state 4
        {"oil temperature", "[ 018]"},      // C: the high byte of 0x1234
        {"throttle", "[ 2.50]"},            // K: 512 of 1023 is 2.50 V
        {"shaft acceleration", "[-32768]"}, // R: signed
        {"line pressure", "[ 5.00]"},       // K: full scale
        {"main loop counter", "[000100]"},
        {"ignition run", "[ON  ]"},         // B, bit 0 of 0x0011
        {"brake pedal", "[OFF ]"},
        {"kickdown", "[OFF ]"},
        {"park/neutral", "[OFF ]"},
        {"overdrive enabled", "[OFF ]"},    // U: bit 4 set reads OFF
        {"shift solenoid A", "[ON  ]"},     // B, bit 0 of 0x0009
        {"shift solenoid B", "[OFF ]"},
        {"converter lock-up", "[OFF ]"},
        {"check lamp", "[ X ]"},            // F, bit 3
        {"overdrive-off lamp", "[   ]"},    // F, bit 4
        {"solenoid A current", "[ 0.00]"},  // K from the TMS320
        {"DSP control state", "[UNDEF ]"},  // P: state 11
        {"pressure solenoid", "[ 3.75]"},   // K: 768
        {"current error", "[-00001]"},      // R: 0xffff
    };
    const screen_capture screen = s.capture();
    for (const auto& [name, text] : expected) {
        std::string want = text;
        // Pads the expected text to the width of the field, so the comparison also covers the
        // columns after the closing bracket. "[ 15.25]" has eight characters and gets five blanks.
        want.resize(13, ' ');
        EXPECT_EQ(field_text(screen, dashboard_field(name)), want) << name << "\n" << screen.text();
    }
    exit_with_x(s);
}

// Space wipes the values and leaves the rest of the screen in place. The test has to catch the
// short time between the wipe and the next polls, and then see the values return without another
// key.
TEST_F(DorvanE2e, SpaceBlanksTheFieldsUntilTheyAreFetchedAgain) {
    // A slow device, so that blanked fields stay blank long enough to be seen.
    pcu_sim sim(dir, {"--slow", "5"});
    tmux_session s(dorvan_command({"--port", sim.link(), "--count-ns", "0"}), in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(to_screen(s));

    s.send_text(" ");
    // Keeps the very capture that met the condition. A new capture taken after the wait could
    // already show some of these fields filled again.
    screen_capture blanked;
    ASSERT_TRUE(s.wait_for([&](const screen_capture& c) {
        int blank = 0;
        // field_blank yields a truth value, which counts as 1 or 0 when added.
        for (const auto& f : dashboard_fields) blank += field_blank(c, f);
        blanked = c;
        // Ten is enough and asking for the whole set would not be reliable, because polling goes
        // on and refills fields while the screen is being captured.
        return blank >= 10;
    }, "most fields blanked", patience));
    for (const auto& f : dashboard_fields) {
        // Fields that were already fetched again by the time of the capture are passed over; they
        // hold a new value, which is not what is tested here.
        if (!field_blank(blanked, f)) continue;
        // The expected blank is the empty brackets, six columns, followed by seven spaces. A digit
        // left behind by a longer value would show up in those seven.
        EXPECT_EQ(field_text(blanked, f), "[    ]       ") << f.name << ": nothing of the last value is left\n"
                                                          << blanked.text();
    }
    EXPECT_EQ(blanked.row(24), command_menu);
    // The fields fill again by themselves as the loop polls them.
    EXPECT_TRUE(s.wait_for([](const screen_capture& c) { return all_fetched(c, dashboard_fields); },
                           "every field fetched again", patience));
    exit_with_x(s);
}

// ---- the fault screen

// The fault words in one line, or with line breaks between them (kept as
// blanks on the fault screen, which the scan of the four words skips).
class DorvanFaultScreen : public DorvanE2e, public ::testing::WithParamInterface<const char*> {};

// Pins four fault words and the controller state, loads the fault screen from the dashboard and
// reads each of the words twice: as boxes for single bits and as a signed decimal number.
TEST_P(DorvanFaultScreen, ShowsTheFaultWords) {
    std::vector<std::string> options = {"--set", "fword 0=0005", "--set", "fword 1=0080", "--set", "fword 2=8001",
                                        "--set", "fword 3=002a", "--set", "hc11 0108=0004"};
    // The plain case has an empty parameter, which must not reach the simulator as an empty
    // argument. Testing the first character is enough, since it is the terminator in an empty
    // string.
    if (*GetParam()) options.push_back(GetParam());
    pcu_sim sim(dir, options);
    tmux_session s(dorvan_command({"--port", sim.link(), "--count-ns", "0"}), in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(to_screen(s));
    ASSERT_NO_FATAL_FAILURE(load_screen(s, "f", "fault_d.scn", fault_fields));

    const screen_capture screen = s.capture();
    EXPECT_EQ(screen.row(1), "================================= PCU FAULTS ==================================");
    // Turns a column of boxes into a string with one character per row, the topmost first. Written
    // that way, one comparison covers a whole word and a failure shows which bit is off.
    auto bits = [&](int col, int first_row, int count) {
        std::string marks;
        for (int i = 0; i < count; ++i) marks += screen.text_at(first_row + i, col, 5) == "[ X ]" ? 'X' : '.';
        return marks;
    };
    // 0x0005 has bits 0 and 2 set, which marks the first and third rows.
    EXPECT_EQ(bits(15, 5, 8), "X.X.....") << "word 0 = 0x0005\n" << screen.text();
    EXPECT_EQ(bits(42, 5, 8), ".......X") << "word 1 = 0x0080";
    // This column has five boxes for a 16-bit word. 0x8001 has bits 0 and 15 set, so the first and
    // the last box are marked.
    EXPECT_EQ(bits(67, 5, 5), "X...X") << "word 2 = 0x8001: bits 0 to 3, then bit 15";
    // The helper above counts anything but a marked box as a dot, so a missing box would look like
    // a cleared bit. This loop makes sure that the first column really has a box in each of its
    // eight rows.
    for (int r = 5; r <= 12; ++r) {
        const std::string cell = screen.text_at(r, 15, 5);
        EXPECT_TRUE(cell == "[ X ]" || cell == "[   ]") << "row " << r << ": " << cell;
    }
    // The same words as signed decimals: 0x0005 is 5, 0x0080 is 128, 0x8001 is 32769 - 65536 =
    // -32767, and 0x002a is 42.
    EXPECT_EQ(screen.text_at(14, 9, 8), "[000005]");
    EXPECT_EQ(screen.text_at(14, 36, 8), "[000128]");
    EXPECT_EQ(screen.text_at(14, 63, 8), "[-32767]");
    EXPECT_EQ(screen.text_at(15, 20, 8), "[000042]");
    // The state word was pinned to 0x0004, and half of it is 2, the code for Revers.
    EXPECT_EQ(screen.text_at(15, 55, 8), "[Revers]");
    EXPECT_EQ(screen.row(fault_slot_row), " Status:");

    // And back to the dashboard.
    ASSERT_NO_FATAL_FAILURE(load_screen(s, "d", "dash_d.scn", dashboard_fields));
    exit_with_x(s);
}

// Both runs expect the same screen, so the line breaks in the second reply must make no difference
// to the result.
INSTANTIATE_TEST_SUITE_P(Replies, DorvanFaultScreen, ::testing::Values("", "--fword-breaks"),
                         [](const auto& info) { return std::string(*info.param ? "with_line_breaks" : "one_line"); });

// ---- the custom screen

TEST_F(DorvanE2e, CustomScreenIsLoadedByTheNameTypedAtThePrompt) {
    // The first word sets the duty field: its high byte 0x32 is 50 in decimal, shown as 050.
    pcu_sim sim(dir, {"--set", "tms 0040=3200", "--set", "tms 0021=0001"});
    tmux_session s(dorvan_command({"--port", sim.link(), "--count-ns", "0"}), in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(to_screen(s));

    s.send_text("c");
    // The trailing space belongs to the prompt. It makes 47 characters, so typing starts in column
    // 48.
    const std::string prompt = "Custom display input file name (32 chars max)? ";
    ASSERT_TRUE(s.wait_for([&](const screen_capture& c) {
        // The cursor is part of the condition because the text alone could be on the screen before
        // the program is ready to read the name.
        return c.text_at(dashboard_diag_row + 2, 1, 47) == prompt && c.cursor_row == dashboard_diag_row + 2 &&
               c.cursor_col == 48;
    }, "the prompt two rows into the diagnostic area", patience));
    s.send_text("tms_tune.scn");
    // Seeing the name echoed before Enter keeps a lost or late key from being mistaken for a
    // failure to open the file.
    ASSERT_TRUE(s.wait_for(prompt + "tms_tune.scn", patience));
    s.send_keys("Enter");
    // Loading clears the screen and writes from row 1. At start-up the version line comes first
    // and pushes these two lines down by one; here it is absent.
    ASSERT_TRUE(s.wait_for([](const screen_capture& c) {
        return c.row(1) == "Input file = tms_tune.scn" && c.row(2) == "Press [ENTER] to continue.";
    }, "the load of the typed name", patience));

    // Name, row and column of the fields in the tuning file. They have to follow the layout of
    // that file, since the wait below looks for fetched values at exactly these places.
    const std::vector<field_at> tune_fields = {
        {"sol A", 4, 22},  {"pressure", 4, 61},   {"sol B", 5, 22},       {"lock-up", 5, 61},
        {"error", 7, 22},  {"state", 7, 61},      {"integrator", 8, 22},  {"duty", 8, 61},
        {"pwm on", 10, 22}, {"adc", 10, 61},      {"locked", 11, 22},     {"limit", 11, 61},
        {"unlocked", 12, 22}, {"calibrated", 12, 61}, {"watchdog", 13, 22}, {"supply", 13, 61},
    };
    // With this list the helper waits for the custom screen's own fields instead of those of the
    // dashboard.
    ASSERT_NO_FATAL_FAILURE(to_screen(s, tune_fields));
    const screen_capture screen = s.capture();
    EXPECT_EQ(screen.row(1), "======================== TMS320 SOLENOID DRIVER TUNING ========================");
    EXPECT_EQ(screen.text_at(8, 61, 6), "[ 050]") << screen.text();
    EXPECT_EQ(screen.text_at(10, 22, 6), "[ON  ]");
    EXPECT_EQ(screen.text_at(11, 22, 6), "[OFF ]");
    EXPECT_EQ(screen.text_at(12, 22, 6), "[ON  ]");
    exit_with_x(s);
}

// In a UTF-8 terminal the name is kept as typed: an accented name opens its
// file, and 32 characters fit however many bytes they take.
class DorvanTypedName : public DorvanE2e, public ::testing::WithParamInterface<const char*> {};

TEST_P(DorvanTypedName, OpensTheFileNamedAsTyped) {
    const std::string name = GetParam();
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the program starts. One field and the "####" marker are enough for a screen that can be
    // drawn and polled.
    std::ofstream(dir.file(name)) << "Accented [H,0112,R,0]\n####\n";
    tmux_session s(dorvan_command({"--simulate", "--count-ns", "0"}), in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(to_screen(s));
    s.send_text("c");
    ASSERT_TRUE(s.wait_for("Custom display input file name (32 chars max)? ", patience));
    s.send_text(name);
    s.send_keys("Enter");
    // Comparing the whole row, not a part of it, catches a name that was cut short or had
    // something added.
    ASSERT_TRUE(s.wait_for([&](const screen_capture& c) { return c.row(1) == "Input file = " + name; },
                           "the name shown as typed", patience));
    s.send_keys("Enter");
    ASSERT_TRUE(s.wait_for(every_field_fetched, "the custom screen", patience));
    // rfind with position 0 tests for a prefix. The value after the bracket changes with the
    // simulation, so it is left out of the comparison.
    EXPECT_EQ(s.capture().row(1).rfind("Accented [", 0), 0u) << s.capture().text();
    exit_with_x(s);
}

// The second name has 28 * 2 + 4 = 60 bytes but 32 characters, so a limit that counted bytes would
// refuse it. The test names go by index because the file names hold characters that GoogleTest
// does not allow in them.
INSTANTIATE_TEST_SUITE_P(Names, DorvanTypedName,
                         ::testing::Values("caf\xc3\xa9.scn",
                                           // 28 characters of two bytes each and ".scn": 32 in all
                                           "\xc3\xa9\xc3\xa8\xc3\xa0\xc3\xbc\xc3\xb6\xc3\xa4\xc3\xb1\xc3\xa7\xc3\xa9"
                                           "\xc3\xa8\xc3\xa0\xc3\xbc\xc3\xb6\xc3\xa4\xc3\xb1\xc3\xa7\xc3\xa9\xc3\xa8"
                                           "\xc3\xa0\xc3\xbc\xc3\xb6\xc3\xa4\xc3\xb1\xc3\xa7\xc3\xa9\xc3\xa8\xc3\xa0"
                                           "\xc3\xbc.scn"),
                         [](const auto& info) { return info.index == 0 ? std::string("accent") : "thirty_two"; });

// A character the screen has no glyph for is kept in the name as typed and
// shown as "?": typing 日.scn opens 日.scn, not the ".scn" beside it, and
// backspace after it takes back only what followed.
TEST_F(DorvanE2e, ANameWithACharacterTheScreenCannotShowOpensTheFileTyped) {
    const std::string kanji = "\xe6\x97\xa5";
    std::ofstream(dir.file(kanji + ".scn")) << "Kanji [H,0112,R,0]\n####\n";
    // The decoy is what would be opened if the unshowable character were dropped from the name.
    // Its different first word lets the last check tell the two files apart.
    std::ofstream(dir.file(".scn")) << "Decoy [H,0112,R,0]\n####\n";
    tmux_session s(dorvan_command({"--simulate", "--count-ns", "0"}), in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(to_screen(s));
    s.send_text("c");
    const std::string prompt = "Custom display input file name (32 chars max)? ";
    ASSERT_TRUE(s.wait_for(prompt, patience));
    // The x gives backspace something to remove, so the test can see that it stops there and
    // leaves the character before it alone.
    s.send_text(kanji + "x");
    ASSERT_TRUE(s.wait_for(prompt + "?x", patience));
    s.send_keys("BSpace");
    ASSERT_TRUE(s.wait_for([&](const screen_capture& c) {
        return c.row(dashboard_diag_row + 2) == prompt + "?" && c.cursor_col == 49;
    }, "the x rubbed out, the stand-in kept", patience));
    s.send_text(".scn");
    s.send_keys("Enter");
    ASSERT_TRUE(s.wait_for([](const screen_capture& c) { return c.row(1) == "Input file = ?.scn"; },
                           "the name with its stand-in", patience));
    s.send_keys("Enter");
    ASSERT_TRUE(s.wait_for(every_field_fetched, "the custom screen", patience));
    EXPECT_EQ(s.capture().row(1).rfind("Kanji [", 0), 0u) << s.capture().text();
    exit_with_x(s);
}

// A missing file whose name holds such a character: the message names what
// was typed, in the screen's characters, and ".scn" is not opened instead.
TEST_F(DorvanE2e, AMissingNameWithAEuroSignIsNamedInTheMessage) {
    // With this file present, a program that lost the euro sign would load it and keep running,
    // and the wait for the exit would fail.
    std::ofstream(dir.file(".scn")) << "Decoy [H,0112,R,0]\n####\n";
    tmux_session s(dorvan_command({"--simulate", "--count-ns", "0"}), in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(to_screen(s));
    s.send_text("c");
    ASSERT_TRUE(s.wait_for("Custom display input file name (32 chars max)? ", patience));
    // The euro sign has three bytes in UTF-8, and the screen shows them as a single question mark.
    s.send_text("\xe2\x82\xac.scn");
    s.send_keys("Enter");
    ASSERT_TRUE(s.wait_for("Input file = ?.scn", patience));
    s.send_keys("Enter");
    // 253 is the status these tests expect whenever a screen file cannot be opened.
    ASSERT_EQ(s.wait_exit(patience), 253) << s.capture().text();
    EXPECT_TRUE(s.capture().contains("Can't open file ?.scn.")) << s.capture().text();
    expect_terminal_restored(s);
}

// A name over the limit must be refused as a whole and the prompt repeated, with the rest of the
// screen untouched. After two refusals a valid name must still load, which shows that no character
// of the earlier tries stayed in the input.
TEST_F(DorvanE2e, ACustomNameLongerThan32CharactersIsAskedForAgainOnACleanRow) {
    tmux_session s(dorvan_command({"--simulate", "--count-ns", "0"}), in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(to_screen(s));
    s.send_text("c");
    const std::string prompt = "Custom display input file name (32 chars max)? ";
    const int prompt_row = dashboard_diag_row + 2;
    ASSERT_TRUE(s.wait_for(prompt, patience));
    // Cut to 32 characters either would name another file. The first fills
    // the prompt's row to column 80, the second wraps onto the next row.
    for (const std::string& too_long : {std::string(21, 'a') + "tms_tune.scn", std::string(33, 'b') + "tms_tune.scn"}) {
        s.send_text(too_long);
        // The last 12 characters are waited for because they stand together on one row in both
        // tries. The first name has 33 characters and ends in column 80, since 47 + 33 = 80; the
        // second has 45, and its last 12 go onto the next row.
        ASSERT_TRUE(s.wait_for(too_long.substr(too_long.size() - 12), patience));
        s.send_keys("Enter");
        ASSERT_TRUE(s.wait_for([&](const screen_capture& c) {
            // The space at the end of the prompt is taken off for the comparison because a
            // captured row has no trailing blanks; the cursor in column 48 shows that it was
            // printed. The row below must be empty too, as the longer name had wrapped onto it.
            return c.row(prompt_row) == prompt.substr(0, prompt.size() - 1) && c.row(prompt_row + 1) == "" &&
                   c.cursor_row == prompt_row && c.cursor_col == 48;
        }, "the prompt again, with nothing of the " + std::to_string(too_long.size()) + " characters left", patience));
        // The menu sits below the prompt and must survive the clearing of the wrapped row.
        EXPECT_EQ(s.capture().row(24), command_menu);
    }
    s.send_text("tms_tune.scn");
    s.send_keys("Enter");
    ASSERT_TRUE(s.wait_for("Input file = tms_tune.scn", patience));
    s.send_keys("Enter");
    EXPECT_TRUE(s.wait_for(every_field_fetched, "the custom screen", patience));
    EXPECT_EQ(s.capture().row(1), "======================== TMS320 SOLENOID DRIVER TUNING ========================");
    exit_with_x(s);
}

// ---- a drawn screen never scrolls

// A screen file of `lines` rows "row k", two fields on row 1, "####" on row
// `slot_row`; the last row without its newline.
std::string numbered_screen(int lines, int slot_row) {
    std::string text;
    for (int k = 1; k <= lines; ++k) {
        text += "row " + std::to_string(k);
        // Two fields are enough to keep the polling loop busy and let a pass over the screen
        // finish quickly.
        if (k == 1) text += " [H,0100,A,0] [H,0112,R,0]";
        if (k == slot_row) text += " ####";
        // A newline after row 25 would itself scroll a terminal of 25 rows, so the last row goes
        // without one and a caller that wants it adds it.
        if (k < lines) text += "\n";
    }
    return text;
}

// Checks rows 1 up to `lines`, stopping before `skip_from`, which lets a caller leave out rows
// that the menu or the diagnostic area covers. Had the screen scrolled by a single row, row 1
// would show "row 2" and the first test would fail.
bool rows_in_place(const screen_capture& c, int lines, int skip_from) {
    if (c.row(1).rfind("row 1 [", 0) != 0) return false;
    for (int k = 2; k <= lines && k < skip_from; ++k)
        if (c.row(k).rfind("row " + std::to_string(k), 0) != 0) return false;
    return true;
}

// What `dorvan --check` says of a screen file the console was just seen to
// draw without scrolling: it must not claim that it scrolls.
void check_claims_no_scrolling(const work_dir& dir, const std::string& file) {
    // The check is run on the same file that the console has just drawn, so the two can be
    // compared. Status 1 is expected because the check still has something else to report about
    // the layout.
    const program_result check = run_program(dir, {dorvan_binary, "--check", dir.file(file)});
    EXPECT_EQ(check.status, 1) << "the diagnostic area still reaches the menu\n" << check.out << check.err;
    // Makes sure that the file was really examined. Without this the two searches below would also
    // succeed on empty output.
    EXPECT_NE(check.out.find(" fields, "), std::string::npos) << "the file was not checked\n" << check.out;
    EXPECT_EQ(check.out.find("scroll"), std::string::npos) << check.out;
    EXPECT_EQ(check.err.find("scroll"), std::string::npos) << check.err;
}

// The message slot lies on the last row of the terminal, and blanking it up to the right edge must
// not move the cursor past the end. One pass could hide a slow drift, so the rows are compared
// after many.
TEST_F(DorvanE2e, TheSlotOnRow25DoesNotScrollTheScreenOnEachPass) {
    // Replaces the dashboard file in this test's own directory, so the program loads the test
    // layout at start-up under its usual name.
    std::ofstream(dir.file("dash_d.scn")) << numbered_screen(25, 25);
    pcu_sim sim(dir, {});
    tmux_session s(dorvan_command({"--port", sim.link(), "--count-ns", "0"}), in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(past_enter(s));
    ASSERT_TRUE(s.wait_for(every_field_fetched, "the screen swept", patience));
    // Many more passes, each blanking the slot on row 25.
    const long start = sim.stats()["exchanges"];
    // Progress is measured in exchanges counted by the simulator and not in time, so a slow
    // machine still completes the passes before the rows are looked at.
    ASSERT_TRUE(wait_until([&] { return sim.stats()["exchanges"] > start + 40; }, patience));
    const screen_capture c = s.capture();
    // The menu is written over row 24, so rows 1 to 23 are compared here and the last two are
    // checked by themselves.
    EXPECT_TRUE(rows_in_place(c, 23, 24)) << c.text();
    EXPECT_EQ(c.row(24), command_menu) << c.text();
    // The marker after the text has been blanked, and the trailing blanks are not part of the
    // captured row.
    EXPECT_EQ(c.row(25), "row 25") << c.text();
    exit_with_x(s);
    check_claims_no_scrolling(dir, "dash_d.scn");
}

// With 22 rows in the file the three lines of the diagnostic area fall on rows 23 to 25, over the
// menu and down to the last row. The self-test and the custom prompt both write there, and neither
// may push the rows above upwards.
TEST_F(DorvanE2e, TheSelfTestAndAPastedNameOnAScreenOf22RowsDoNotScrollIt) {
    // The added newline ends row 22. The slot is placed on row 10, away from the diagnostic area.
    std::ofstream(dir.file("dash_d.scn")) << numbered_screen(22, 10) << "\n";
    pcu_sim sim(dir, {});
    tmux_session s(dorvan_command({"--port", sim.link(), "--count-ns", "0"}), in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(past_enter(s));
    ASSERT_TRUE(s.wait_for(every_field_fetched, "the screen swept", patience));

    s.send_text("t");
    ASSERT_TRUE(s.wait_for([](const screen_capture& c) {
        // The verdict is the third line of the part and lands on row 25. Finding it there and rows
        // 1 to 22 in place means that the output stopped without a line feed at the bottom.
        return c.row(25) == "HC11 comm. test results: PASS! Press [ENTER] to continue.";
    }, "part 1 on rows 23 to 25", patience));
    EXPECT_TRUE(rows_in_place(s.capture(), 22, 23)) << s.capture().text();
    s.send_keys("Enter");
    ASSERT_TRUE(s.wait_for("TMS320 comm. test results: PASS! Press [ENTER] to continue.", patience));
    s.send_keys("Enter");
    ASSERT_TRUE(s.wait_for([](const screen_capture& c) {
        // Rows 23 to 25 must be empty again and the rows of the file must not have moved, both in
        // the same capture.
        return c.row(23) == "" && c.row(24) == "" && c.row(25) == "" && rows_in_place(c, 22, 23);
    }, "the diagnostic area blanked and nothing moved", patience));

    // A long paste at the custom prompt on row 25: cut at the end of the
    // row, then blanked there.
    s.send_text("c");
    const std::string prompt = "Custom display input file name (32 chars max)? ";
    ASSERT_TRUE(s.wait_for(prompt, patience));
    // A paste far longer than the rest of the row: written out in full it would wrap at the bottom
    // and scroll the screen many times.
    s.send_text(std::string(2000, 'n'));
    // After the 47 columns of the prompt 33 are left, so 33 is the most that can be shown on this
    // row.
    ASSERT_TRUE(s.wait_for(prompt + std::string(33, 'n'), patience));
    s.send_keys("Enter");
    ASSERT_TRUE(s.wait_for([&](const screen_capture& c) {
        return c.row(25) == prompt.substr(0, prompt.size() - 1) && c.cursor_row == 25 && c.cursor_col == 48;
    }, "the prompt asked again on a clean row", patience));
    const screen_capture c = s.capture();
    EXPECT_TRUE(rows_in_place(c, 22, 23)) << c.text();
    // Any remnant of three or more of the pasted characters fails. This covers the whole screen,
    // not just the row of the prompt.
    EXPECT_FALSE(c.text().find("nnn") != std::string::npos) << c.text();
    // Loading a screen by name after the paste shows that none of the surplus characters were kept
    // and read as part of the next answer.
    s.send_text("dash_d.scn");
    s.send_keys("Enter");
    ASSERT_NO_FATAL_FAILURE(past_enter(s));
    ASSERT_TRUE(s.wait_for(every_field_fetched, "the screen again", patience));
    exit_with_x(s);
    check_claims_no_scrolling(dir, "dash_d.scn");
}

// Two programs on one port would take bytes out of each other's replies, so the second must give
// up before it disturbs the first.
TEST_F(DorvanE2e, ASecondConsoleOnTheSamePortIsRefusedAndTheFirstGoesOn) {
    pcu_sim sim(dir, {});
    tmux_session s(dorvan_command({"--port", sim.link(), "--count-ns", "0"}), in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(to_screen(s));

    // This run is refused for its port and not for lacking a terminal, which a later case reports
    // for --simulate; the port is therefore opened before the terminal is checked.
    const program_result second = run_program(dir, {dorvan_binary, "--port", sim.link()});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "dorvan: serial port " + sim.link() + " is in use by another program\n");

    const field_at& counter = dashboard_field("main loop counter");
    // The value is read after the second program has ended, so a change from it can come only from
    // polling that survived the attempt.
    const std::string before = field_text(s.capture(), counter);
    EXPECT_TRUE(s.wait_for([&](const screen_capture& c) { return field_text(c, counter) != before; },
                           "the first console still polling", patience));
    exit_with_x(s);
}

// ---- the communications self-test

struct self_test_case {
    const char* name;
    std::vector<std::string> sim_options;
    // The two screens have their diagnostic area and message slot on different rows, so the same
    // test is run from both.
    bool from_fault_screen;
    const char* part1_verdict;
    // What the Rx line must show, exactly as it came back. A difference in case counts as a
    // failure of part 1.
    const char* rx_text;
    const char* part2_verdict;
    // The echoed address as displayed, with a high byte of zero whatever the device sent there.
    const char* echo;
    const char* part2_message;  // in the slot during part 2, or ""
};

void PrintTo(const self_test_case& c, std::ostream* os) { *os << c.name; }

// A row with `left` from column 1 and `right` from column 31.
std::string at_31(std::string left, const std::string& right) {
    // `left` is taken by value and padded to 30 characters, which puts `right` in column 31. "Tx
    // Buffer Sent: 0aa55" has 21 characters and gets nine blanks. A longer text would be cut, so
    // it has to stay within 30.
    left.resize(30, ' ');
    return left + right;
}

class DorvanSelfTest : public DorvanE2e, public ::testing::WithParamInterface<self_test_case> {};

// Runs the two parts in order, with Enter between them. For each the verdict row is waited for,
// and the rows above it are then compared in a fresh capture. A failed verdict in one part does
// not keep the other from running, as the cases with one FAIL show.
TEST_P(DorvanSelfTest, ShowsEachPartAndItsVerdictAndWaitsForEnter) {
    const self_test_case& p = GetParam();
    pcu_sim sim(dir, p.sim_options);
    tmux_session s(dorvan_command({"--port", sim.link(), "--count-ns", "0"}), in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(to_screen(s));
    if (p.from_fault_screen) {
        ASSERT_NO_FATAL_FAILURE(load_screen(s, "f", "fault_d.scn", fault_fields));
    }
    // The rows are picked after the screen is loaded, and everything below uses them, so the
    // checks themselves are the same for both screens.
    const int diag = p.from_fault_screen ? fault_diag_row : dashboard_diag_row;
    const int slot = p.from_fault_screen ? fault_slot_row : dashboard_slot_row;

    s.send_text("t");
    const std::string part1 = std::string("HC11 comm. test results: ") + p.part1_verdict + "! Press [ENTER] to continue.";
    ASSERT_TRUE(s.wait_for([&](const screen_capture& c) { return c.row(diag + 2) == part1; }, part1, patience));
    screen_capture c = s.capture();
    EXPECT_EQ(c.row(diag), "Part 1: Testing communications with HC11...") << c.text();
    EXPECT_EQ(c.row(diag + 1), at_31("Tx Buffer Sent: 0aa55", std::string("Rx Buffer Received: ") + p.rx_text));
    // Both parts use the same three rows, so part 2 starting too early would overwrite the result
    // the operator has yet to read.
    EXPECT_FALSE(c.contains("Part 2")) << "part 2 waits for Enter";

    s.send_keys("Enter");
    const std::string part2 = std::string("TMS320 comm. test results: ") + p.part2_verdict + "! Press [ENTER] to continue.";
    ASSERT_TRUE(s.wait_for([&](const screen_capture& c) { return c.row(diag + 2) == part2; }, part2, patience));
    c = s.capture();
    EXPECT_EQ(c.row(diag), "Part 2: Testing communications with TMS320...") << c.text();
    EXPECT_EQ(c.row(diag + 1), at_31("TMS320 Address Sent: 00a5", std::string("TMS320 Address Echo: ") + p.echo));
    // The message slot is outside the diagnostic area. In the case without an acknowledgement the
    // message appears there although the verdict is still PASS.
    const std::string slot_text = *p.part2_message ? std::string(" Status: ") + p.part2_message : " Status:";
    EXPECT_EQ(c.row(slot), slot_text);

    s.send_keys("Enter");
    // The diagnostic area and the slot are blanked and polling goes on.
    EXPECT_TRUE(s.wait_for([&](const screen_capture& c) {
        // The message is expected to go as well, so a text from part 2 does not stay behind once
        // the test is over.
        return c.row(diag) == "" && c.row(diag + 1) == "" && c.row(diag + 2) == "" && c.row(slot) == " Status:";
    }, "the diagnostic area blanked", patience));
    exit_with_x(s);
}

// The pinned word at 2012 is what the device returns as the echo in part 2. With 00a6 the low byte
// differs from the a5 that was sent and the part fails; with 77a5 the low byte agrees, so it
// passes and is shown as 00a5.
INSTANTIATE_TEST_SUITE_P(
    Devices, DorvanSelfTest,
    ::testing::Values(
        self_test_case{"healthy", {}, false, "PASS", "0aa55", "PASS", "00a5", ""},
        self_test_case{"healthy_from_the_fault_screen", {}, true, "PASS", "0aa55", "PASS", "00a5", ""},
        // The echo must come back character for character.
        self_test_case{"upper_case_echo", {"--upper-case"}, false, "FAIL", "0AA55", "PASS", "00a5", ""},
        self_test_case{"wrong_tms_echo", {"--set", "hc11 2012=00a6"}, false, "PASS", "0aa55", "FAIL", "00a6", ""},
        // Only the high byte differs: the low byte is what counts.
        self_test_case{"tms_echo_high_byte_ignored", {"--set", "hc11 2012=77a5"}, false, "PASS", "0aa55", "PASS",
                       "00a5", ""},
        self_test_case{"no_acknowledgement", {"--no-ok"}, false, "PASS", "0aa55", "PASS", "00a5",
                       "'OK?' not found in Rx buffer: comm_self_test"}),
    [](const auto& info) { return std::string(info.param.name); });

// A monitor that does not echo: the reply still comes complete, and the Rx
// line shows it with its prompt turned into CR, as for any complete reply.
TEST_F(DorvanE2e, SelfTestShowsACompleteReplyAdjustedAfterLostEchoes) {
    pcu_sim sim(dir, {"--no-echo"});
    // The receive time-out is cut to 20 ms so that waiting for echoes that do not come takes
    // little time.
    tmux_session s(dorvan_command({"--port", sim.link(), "--rx-timeout", "20", "--count-ns", "0"}),
                   in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(past_enter(s));
    // The wait is for the menu and not for fetched fields, because this test does not depend on
    // values being read from a device that gives no echoes.
    ASSERT_TRUE(s.wait_for(command_menu, patience));
    s.send_text("t");
    const int diag = dashboard_diag_row;
    ASSERT_TRUE(s.wait_for([&](const screen_capture& c) {
        // Just the start of the row is matched, so a wrong verdict ends the wait too and is then
        // reported by the exact comparison below with the whole screen.
        return c.row(diag + 2).rfind("HC11 comm. test results: ", 0) == 0;
    }, "the part 1 verdict", patience));
    const screen_capture c = s.capture();
    EXPECT_EQ(c.row(diag + 2), "HC11 comm. test results: FAIL! Press [ENTER] to continue.") << c.text();
    const std::string rx = c.text_at(diag + 1, 31, 50);
    EXPECT_EQ(rx.rfind("Rx Buffer Received: ", 0), 0u) << c.text();
    EXPECT_EQ(rx.find('?'), std::string::npos) << "the prompt is shown raw: " << rx;
    // The last digits of the test pattern show that the reply itself was received and displayed,
    // even though the missing echo makes the verdict FAIL.
    EXPECT_NE(rx.find("55"), std::string::npos) << "the reply is shown: " << rx;
    s.send_keys("Enter");
    // The verdict of part 2 is left open; the test passes through it to get back to the polling
    // loop, where x is accepted.
    ASSERT_TRUE(s.wait_for("TMS320 comm. test results:", patience));
    s.send_keys("Enter");
    exit_with_x(s);
}

// ---- a device that does not answer

TEST_F(DorvanE2e, SilentDeviceShowsTheTimeOutAndTheConsoleStillAnswersKeys) {
    pcu_sim sim(dir, {"--silent"});
    // A short receive time-out, and a message pause long enough to be seen.
    tmux_session s(dorvan_command({"--port", sim.link(), "--rx-timeout", "50", "--count-ns", "20"}),
                   in_dir(dir.path()));
    // The helper that waits for fetched fields cannot be used here, as no field gets a value from
    // a silent device.
    ASSERT_NO_FATAL_FAILURE(past_enter(s));
    const std::string message = "Getccom returned FALSE value: getscom, part 1";
    EXPECT_TRUE(s.wait_for([&](const screen_capture& c) {
        // The message is 45 characters long, which is the width read from the slot. The menu is
        // checked in the same capture, so the time-out has to appear on a fully drawn screen.
        return c.row(24) == command_menu && c.text_at(dashboard_slot_row, dashboard_slot_col, 45) == message;
    }, "the time-out in the slot", patience));
    // Leaving with x in the middle of repeated time-outs shows that the keyboard is still read
    // between them.
    exit_with_x(s);
    expect_terminal_restored(s);
}

TEST_F(DorvanE2e, FieldsOfADeviceThatNeverRepliesKeepTheirBlank) {
    pcu_sim sim(dir, {"--no-reply"});
    tmux_session s(dorvan_command({"--port", sim.link(), "--rx-timeout", "20", "--count-ns", "0"}),
                   in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(past_enter(s));
    ASSERT_TRUE(s.wait_for(command_menu, patience));
    // More commands than one sweep of the dashboard takes (26).
    ASSERT_TRUE(wait_until([&] { return sim.stats()["exchanges"] > 60; }, patience));
    // More than two sweeps of 26 commands have gone by at this point, so a field that was going to
    // be filled with a made-up value would have been.
    const screen_capture c = s.capture();
    for (const auto& f : dashboard_fields)
        EXPECT_EQ(field_text(c, f), "[    ]       ") << f.name << ": never read, so no value\n" << c.text();
    exit_with_x(s);
}

// ---- the device going away and coming back

TEST_F(DorvanE2e, ValuesComeBackByThemselvesAfterTheDeviceReturns) {
    // Up long enough for the console to start and sweep the screen once.
    pcu_sim sim(dir, {"--drop-after", "2", "--back-after", "1"});
    tmux_session s(dorvan_command({"--port", sim.link(), "--rx-timeout", "50", "--count-ns", "20"}),
                   in_dir(dir.path()));
    // The dashboard has to be complete before the device goes away; otherwise an empty field could
    // not be told from a value that was kept.
    ASSERT_NO_FATAL_FAILURE(to_screen(s));

    const field_at& counter = dashboard_field("main loop counter");
    // Overwritten at each poll of the screen, so it ends up holding the counter as it stood in the
    // capture that showed the message.
    std::string during_drop;
    ASSERT_TRUE(s.wait_for([&](const screen_capture& c) {
        const std::string slot = c.text_at(dashboard_slot_row, dashboard_slot_col, 45);
        during_drop = field_text(c, counter);
        // Which message appears depends on the moment of the loss: either a reply fails to arrive
        // or the port is found not ready when sending. Both are accepted.
        return slot == "Getccom returned FALSE value: getscom, part 1" ||
               slot.rfind("Serial port not ready to send: putccom", 0) == 0;
    }, "a message in the slot while the device is away", patience));
    // A failed read keeps the last value; a new one proves the exchanges
    // resumed on the device that came back.
    EXPECT_TRUE(s.wait_for([&](const screen_capture& c) {
        return field_fetched(c, counter) && field_text(c, counter) != during_drop;
    }, "the main loop counter moving on from " + during_drop, patience));
    // Confirms that the device really dropped out, so the test cannot pass on an unrelated
    // message.
    EXPECT_GE(sim.stats()["disconnects"], 1);
    exit_with_x(s);
    expect_terminal_restored(s);
}

// ---- the exit

class DorvanExitKey : public DorvanE2e, public ::testing::WithParamInterface<const char*> {};

// Leaving by key clears the screen and leaves a single message, unlike an end by signal, where the
// last screen is kept.
TEST_P(DorvanExitKey, LeavesTheExitMessageAndACookedTerminal) {
    tmux_session s(dorvan_command({"--simulate", "--count-ns", "0"}), in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(to_screen(s));
    s.send_text(GetParam());
    ASSERT_EQ(s.wait_exit(patience), 0) << s.capture().text();
    const screen_capture c = s.capture();
    EXPECT_EQ(c.row(1), "") << c.text();
    EXPECT_EQ(c.row(2), "");
    EXPECT_EQ(c.row(3), "Exiting DORVAN diagnostic program...");
    for (int r = 4; r <= 25; ++r) EXPECT_EQ(c.row(r), "") << "row " << r << "\n" << c.text();
    // The message is on row 3, and the cursor on row 4 shows that its line was ended, so a shell
    // prompt would start on a row of its own.
    EXPECT_EQ(c.cursor_row, 4);
    expect_terminal_restored(s);
}

INSTANTIATE_TEST_SUITE_P(Keys, DorvanExitKey, ::testing::Values("x", "X"),
                         [](const auto& info) { return std::string(info.param) == "x" ? "lower" : "upper"; });

// ---- a screen file that cannot be opened

struct cannot_open_case {
    const char* name;
    // False gives a directory without the screen files, so that even the default dashboard is
    // missing.
    bool with_screens;
    std::vector<std::string> revision_args;
    // Null and "" differ: null leaves the program at its first load, while "" goes to the custom
    // prompt and presses Enter without typing anything.
    const char* custom_name;  // typed at the custom prompt, or null for none
    const char* message;
};

void PrintTo(const cannot_open_case& c, std::ostream* os) { *os << c.name; }

class DorvanCannotOpen : public DorvanE2e, public ::testing::WithParamInterface<cannot_open_case> {};

TEST_P(DorvanCannotOpen, EndsWithStatus253AndTheMessageOnARestoredTerminal) {
    const cannot_open_case& p = GetParam();
    // The case decides whether screen files are present, so it uses a directory of its own in
    // place of the one in the fixture.
    work_dir here(p.with_screens);
    std::string cmd = dorvan_command({"--simulate", "--count-ns", "0"});
    for (const auto& a : p.revision_args) cmd += " " + sh_quote(a);
    tmux_session s(cmd, in_dir(here.path()));
    if (p.custom_name) {
        ASSERT_NO_FATAL_FAILURE(to_screen(s));
        s.send_text("c");
        ASSERT_TRUE(s.wait_for("Custom display input file name (32 chars max)? ", patience));
        if (*p.custom_name) s.send_text(p.custom_name);
        s.send_keys("Enter");
        ASSERT_TRUE(s.wait_for(std::string("Input file = ") + p.custom_name, patience));
    }
    // Both paths meet here. The Enter answers the wait after "Input file =", whether that is the
    // first load or the one from the custom prompt, and the open is attempted after it.
    ASSERT_NO_FATAL_FAILURE(past_enter(s));
    ASSERT_EQ(s.wait_exit(patience), 253) << s.capture().text();
    EXPECT_TRUE(s.capture().contains(p.message)) << s.capture().text();
    expect_terminal_restored(s);
}

// The revision cases show that the letter is put into the file name as it is: "g" asks for
// dash_g.scn, and "-q" after the double dash gives '-' as its first character and so dash_-.scn.
// The accented name must come back whole in the message.
INSTANTIATE_TEST_SUITE_P(
    Files, DorvanCannotOpen,
    ::testing::Values(
        cannot_open_case{"dashboard_missing", false, {}, nullptr, "Can't open file dash_d.scn."},
        cannot_open_case{"revision_without_screens", true, {"g"}, nullptr, "Can't open file dash_g.scn."},
        // After "--" an argument starting with '-' is the revision.
        cannot_open_case{"revision_after_double_dash", true, {"--", "-q"}, nullptr, "Can't open file dash_-.scn."},
        cannot_open_case{"custom_name_missing", true, {}, "nope.scn", "Can't open file nope.scn."},
        cannot_open_case{"custom_name_with_an_accent_missing", true, {}, "nop\xc3\xa9.scn",
                         "Can't open file nop\xc3\xa9.scn."},
        cannot_open_case{"custom_name_empty", true, {}, "", "Can't open file ."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- screen file names copied from DOS

struct dos_name_case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> renames;  // shipped name, name in the directory
    std::vector<std::string> revision_args;
    // The letter as the version line prints it, which is the case typed on the command line and
    // not that of the file found.
    const char* version_letter;
};

void PrintTo(const dos_name_case& c, std::ostream* os) { *os << c.name; }

class DorvanDosNames : public DorvanE2e, public ::testing::WithParamInterface<dos_name_case> {};

// Covers both directions: capital file names with a small letter asked for, and a capital letter
// asked for with small file names. The fault screen is loaded too, since its name is looked up
// separately.
TEST_P(DorvanDosNames, TheOneFileMatchingRegardlessOfCaseIsLoaded) {
    const dos_name_case& p = GetParam();
    for (const auto& [from, to] : p.renames) std::filesystem::rename(dir.file(from), dir.file(to));
    std::string cmd = dorvan_command({"--simulate", "--count-ns", "0"});
    for (const auto& a : p.revision_args) cmd += " " + sh_quote(a);
    tmux_session s(cmd, in_dir(dir.path()));
    ASSERT_TRUE(s.wait_for(std::string("PCU software version: Rev. ") + p.version_letter, patience));
    // The empty list skips the wait for the dashboard positions of the default revision, because
    // the E case has another layout. The next line waits in a way that does not depend on the
    // layout.
    ASSERT_NO_FATAL_FAILURE(to_screen(s, {}));
    ASSERT_TRUE(s.wait_for(every_field_fetched, "the dashboard", patience));
    EXPECT_EQ(s.capture().row(1), "================================ PCU DASHBOARD ================================");
    s.send_text("f");
    ASSERT_NO_FATAL_FAILURE(past_enter(s));
    ASSERT_TRUE(s.wait_for(every_field_fetched, "the fault screen", patience));
    EXPECT_EQ(s.capture().row(1), "================================= PCU FAULTS ==================================");
    exit_with_x(s);
}

INSTANTIATE_TEST_SUITE_P(
    Names, DorvanDosNames,
    ::testing::Values(
        dos_name_case{"upper_case_files", {{"dash_d.scn", "DASH_D.SCN"}, {"fault_d.scn", "FAULT_D.SCN"}}, {}, "d"},
        dos_name_case{"upper_case_revision_letter", {}, {"E"}, "E"}),
    [](const auto& info) { return std::string(info.param.name); });

// With DASH_D.SCN and Dash_D.scn side by side there is no exact match and no single match
// regardless of case. Picking one would depend on the order of the directory, so the load must
// fail under the name that was asked for. This needs a file system that tells the case of names
// apart.
TEST_F(DorvanE2e, TwoFilesMatchingRegardlessOfCaseOpenNeither) {
    std::filesystem::rename(dir.file("dash_d.scn"), dir.file("DASH_D.SCN"));
    std::filesystem::copy_file(dir.file("DASH_D.SCN"), dir.file("Dash_D.scn"));
    tmux_session s(dorvan_command({"--simulate", "--count-ns", "0"}), in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(past_enter(s));
    ASSERT_EQ(s.wait_exit(patience), 253) << s.capture().text();
    EXPECT_TRUE(s.capture().contains("Can't open file dash_d.scn.")) << s.capture().text();
}

// A custom name naming a FIFO, or a file whose open would wait for a lease
// holder to let go: refused at once, never waited on.
class DorvanWaitingFile : public DorvanE2e, public ::testing::WithParamInterface<const char*> {};

TEST_P(DorvanWaitingFile, IsRefusedWithoutWaiting) {
    const std::string kind = GetParam();
    const std::string name = kind + ".scn";
    // Stays -1 for the FIFO, which marks that there is no descriptor to close and no signal
    // handler to put back at the end.
    int holder = -1;
    struct sigaction ignore{}, old{};
    if (kind == "fifo") {
        // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would
        // hang the console for good.
        ASSERT_EQ(::mkfifo(dir.file(name).c_str(), 0600), 0);
    } else {
        std::ofstream(dir.file(name)) << "Lease [H,0100,R,0]\n";
        // A write lease is granted just when the file is not open elsewhere, which is why the
        // stream that wrote it is a temporary and already closed here.
        holder = ::open(dir.file(name).c_str(), O_RDWR);
        ASSERT_GE(holder, 0);
        // Some file systems do not support leases; the case is then skipped, as it could not show
        // anything.
        if (::fcntl(holder, F_SETLEASE, F_WRLCK) != 0) {
            ::close(holder);
            GTEST_SKIP() << "leases are not available here";
        }
        // The holder is told of the open by SIGIO, which would end the test.
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGIO, &ignore, &old);
    }
    tmux_session s(dorvan_command({"--simulate", "--count-ns", "0"}), in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(to_screen(s));
    s.send_text("c");
    ASSERT_TRUE(s.wait_for("Custom display input file name (32 chars max)? ", patience));
    s.send_text(name);
    s.send_keys("Enter");
    ASSERT_TRUE(s.wait_for("Input file = " + name, patience));
    s.send_keys("Enter");
    // Well within the 45 s a lease holder is given to let go.
    const int status = s.wait_exit(patience);
    // The lease is given up and the signal handler restored before the status is asserted, because
    // a failed assertion returns at once and would leave SIGIO ignored for the tests that follow.
    if (holder >= 0) {
        ::close(holder);
        ::sigaction(SIGIO, &old, nullptr);
    }
    ASSERT_EQ(status, 253) << s.capture().text();
    EXPECT_TRUE(s.capture().contains("Can't open file " + name + ".")) << s.capture().text();
}

INSTANTIATE_TEST_SUITE_P(Files, DorvanWaitingFile, ::testing::Values("fifo", "leased"),
                         [](const auto& info) { return std::string(info.param); });

// ---- the terminal after a signal

struct signal_case {
    const char* name;
    // Zero means that no signal is sent from outside and the keys below are typed instead, so that
    // the terminal raises the signal itself.
    int sig;           // sent to the program
    const char* keys;  // or typed at the terminal
    bool at_prompt;    // at the first wait for Enter instead of on the dashboard
};

void PrintTo(const signal_case& c, std::ostream* os) { *os << c.name; }

class DorvanSignal : public DorvanE2e, public ::testing::WithParamInterface<signal_case> {};

// Ends the program by a signal or an interrupt key and checks three things: the status still tells
// which signal it was, the terminal is as before, and the last screen can still be read.
TEST_P(DorvanSignal, LeavesTheTerminalRestored) {
    const signal_case& p = GetParam();
    tmux_session s(dorvan_command({"--simulate", "--count-ns", "0"}), in_dir(dir.path()));
    if (p.at_prompt) {
        ASSERT_TRUE(s.wait_for("Press [ENTER] to continue.", patience));
    } else {
        ASSERT_NO_FATAL_FAILURE(to_screen(s));
    }
    // Without this check the later one, that the alternate screen is off, would also pass for a
    // program that had not switched to it at all.
    EXPECT_EQ(s.query("#{alternate_on}"), "1") << "the console should have the alternate screen while it runs";
    if (p.sig) s.signal(p.sig);
    else s.send_keys(p.keys);
    const int status = s.wait_exit(patience);
    // -1 stands for a program that was still running at the end of the wait. It is checked first
    // so that a hang is reported as such and not as a wrong status.
    ASSERT_NE(status, -1) << "the program did not end\n" << s.capture().text();
    EXPECT_EQ(status, 128 + (p.sig ? p.sig : p.keys == std::string("C-\\") ? SIGQUIT : SIGINT));
    expect_terminal_restored(s);
    // The last screen stays readable on the normal screen, as after x (the
    // shell's own note of the signal may have moved it up a row).
    const screen_capture c = s.capture();
    if (p.at_prompt) {
        EXPECT_TRUE(c.contains("PCU software version: Rev. d")) << c.text();
        EXPECT_TRUE(c.contains("Input file = dash_d.scn"));
        EXPECT_TRUE(c.contains("Press [ENTER] to continue."));
    } else {
        // Searched for anywhere on the screen and not by row, since the rows may have shifted.
        EXPECT_TRUE(c.contains(" Software Rev. D ")) << c.text();
        EXPECT_TRUE(c.contains(" Main loop counter   [")) << c.text();
        EXPECT_TRUE(c.contains(command_menu));
        EXPECT_FALSE(c.contains("[H,")) << "values as last shown, not the markers of the file\n" << c.text();
    }
}

// Every signal whose default action ends the program, but the two a write
// raises (below).
INSTANTIATE_TEST_SUITE_P(Signals, DorvanSignal,
                         ::testing::Values(signal_case{"sigint", SIGINT, "", false},
                                           signal_case{"sigterm", SIGTERM, "", false},
                                           signal_case{"sighup", SIGHUP, "", false},
                                           signal_case{"sigquit", SIGQUIT, "", false},
                                           signal_case{"sigusr1", SIGUSR1, "", false},
                                           signal_case{"sigusr2", SIGUSR2, "", false},
                                           signal_case{"sigalrm", SIGALRM, "", false},
                                           signal_case{"sigxcpu", SIGXCPU, "", false},
                                           signal_case{"sigvtalrm", SIGVTALRM, "", false},
                                           signal_case{"sigprof", SIGPROF, "", false},
                                           signal_case{"sigpoll", SIGPOLL, "", false},
                                           signal_case{"sigpwr", SIGPWR, "", false},
                                           signal_case{"sigsys", SIGSYS, "", false},
                                           signal_case{"sigtrap", SIGTRAP, "", false},
                                           signal_case{"sigstkflt", SIGSTKFLT, "", false},
                                           signal_case{"sigrtmin", SIGRTMIN, "", false},
                                           signal_case{"sigrtmax", SIGRTMAX, "", false},
                                           signal_case{"ctrl_c", 0, "C-c", false},
                                           signal_case{"ctrl_backslash", 0, "C-\\", false},
                                           signal_case{"sigterm_at_the_prompt", SIGTERM, "", true},
                                           signal_case{"sigusr1_at_the_prompt", SIGUSR1, "", true},
                                           signal_case{"ctrl_c_at_the_prompt", 0, "C-c", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// SIGPIPE (a trace pipe whose reader went away) and SIGXFSZ (a log at the
// file size limit) are write failures, reported where they happen: neither
// ends the console, which goes on polling.
TEST_F(DorvanE2e, AWriteSignalDoesNotEndTheConsole) {
    tmux_session s(dorvan_command({"--simulate", "--count-ns", "0"}), in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(to_screen(s));
    // Both signals are sent directly, without a real failed write, and their default action would
    // end the process.
    s.signal(SIGPIPE);
    s.signal(SIGXFSZ);
    // The simulated PCU's main loop counter runs on: polling goes on.
    const field_at& counter = dashboard_field("main loop counter");
    // Captured after the two signals were sent, so the change waited for below must come from
    // polling that went on afterwards.
    const std::string before = field_text(s.capture(), counter);
    EXPECT_TRUE(s.wait_for([&](const screen_capture& c) { return field_fetched(c, counter) && field_text(c, counter) != before; },
                           "the main loop counter polled again", patience));
    exit_with_x(s);
}

// The operator closes the window: at the first wait for Enter, on the
// dashboard, and while the self-test waits for Enter.
class DorvanClosedTerminal : public DorvanE2e, public ::testing::WithParamInterface<const char*> {};

// In each of the three places the program is blocked or looping in a different piece of code, and
// losing its terminal has to end all of them. A process left behind would keep the serial port in
// use for the next start.
TEST_P(DorvanClosedTerminal, EndsTheProgram) {
    const std::string where = GetParam();
    pcu_sim sim(dir, {});
    tmux_session s(dorvan_command({"--port", sim.link(), "--count-ns", "0"}), in_dir(dir.path()));
    if (where == "prompt") {
        ASSERT_TRUE(s.wait_for("Press [ENTER] to continue.", patience));
    } else {
        ASSERT_NO_FATAL_FAILURE(to_screen(s));
    }
    if (where == "self_test") {
        s.send_text("t");
        ASSERT_TRUE(s.wait_for("HC11 comm. test results: PASS! Press [ENTER] to continue.", patience));
    }
    s.close_terminal();
    // The process itself is watched, because once the terminal is closed there is no screen left
    // on which an exit could be seen.
    EXPECT_TRUE(s.wait_process_gone(patience)) << "dorvan outlived its terminal";
}

INSTANTIATE_TEST_SUITE_P(Places, DorvanClosedTerminal, ::testing::Values("prompt", "dashboard", "self_test"),
                         [](const auto& info) { return std::string(info.param); });

// Making the window smaller destroys part of what was drawn, so growing it back is not enough: the
// program has to draw the lost rows and columns again.
TEST_F(DorvanE2e, AResizedWindowGetsTheWholeScreenBack) {
    tmux_session s(dorvan_command({"--simulate", "--count-ns", "0"}), in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(to_screen(s));
    s.resize(60, 20);
    // Waiting for 20 lines makes sure that the small size took effect; two changes in quick
    // succession could otherwise cancel out and test nothing.
    ASSERT_TRUE(s.wait_for([](const screen_capture& c) { return c.lines.size() == 20; }, "the small window", patience));
    s.resize(80, 25);
    EXPECT_TRUE(s.wait_for([](const screen_capture& c) {
        // Fields, heading and size are checked in one capture, so a partly redrawn screen does not
        // count.
        return c.lines.size() == 25 && all_fetched(c, dashboard_fields) &&
               c.row(1) == "================================ PCU DASHBOARD ================================";
    }, "the whole dashboard again", patience));
    exit_with_x(s);
}

// ---- the command line

struct command_line_case {
    const char* name;
    std::vector<std::string> args;
    // 2 goes with a command line that is wrong in itself, 1 with a correct one that cannot be
    // carried out.
    int status;
    const char* first_error;  // the first line on standard error, or "" for none
    bool pointer_follows;     // "Try 'dorvan --help'." after it, and nothing more
};

void PrintTo(const command_line_case& c, std::ostream* os) { *os << c.name; }

class DorvanCommandLine : public DorvanE2e, public ::testing::WithParamInterface<command_line_case> {};

// Runs the program without tmux, because these refusals come before any screen is drawn. The error
// is split into its first line and the remainder, so extra output after the expected line is a
// failure as well.
TEST_P(DorvanCommandLine, RefusesWithOneLineAndStatus) {
    const command_line_case& p = GetParam();
    std::vector<std::string> args = {dorvan_binary};
    args.insert(args.end(), p.args.begin(), p.args.end());
    const program_result r = run_program(dir, args);
    EXPECT_EQ(r.status, p.status) << r.err;
    EXPECT_EQ(r.out, "") << "errors go to standard error";
    // With no newline in the output find returns npos, and substr then takes the whole text.
    const std::string first = r.err.substr(0, r.err.find('\n'));
    EXPECT_EQ(first, p.first_error) << r.err;
    // The extra 1 skips the newline. With empty output that would start at 1 in a string of size
    // 0, for which substr throws; the minimum brings it back to 0.
    const std::string rest = r.err.substr(std::min(r.err.size(), first.size() + 1));
    if (p.pointer_follows) {
        EXPECT_EQ(rest, "Try 'dorvan --help'.\n") << "only --help prints the usage";
    } else {
        EXPECT_EQ(rest, "") << "one line";
    }
}

// The first six cases are errors in the arguments, with status 2 and the pointer to --help. The
// last three are well-formed but fail on the device, the terminal or the directory, where pointing
// to the usage would not help. A bad port URL is refused even when --simulate is given as well.
INSTANTIATE_TEST_SUITE_P(
    Refused, DorvanCommandLine,
    ::testing::Values(
        command_line_case{"unknown_option", {"--bogus"}, 2, "dorvan: unknown option --bogus", true},
        command_line_case{"bad_count", {"--count-ns", "lots"}, 2,
                          "dorvan: bad value for --count-ns: 'lots' (a number of nanoseconds, 0 to 1000000000)", true},
        command_line_case{"missing_value", {"--rx-timeout"}, 2, "dorvan: option --rx-timeout needs a value", true},
        command_line_case{"help_with_a_value", {"--help=yes"}, 2, "dorvan: option --help takes no value", true},
        command_line_case{"port_url_without_port", {"-p", "rfc2217://localhost"}, 2,
                          "dorvan: bad port URL rfc2217://localhost: ':PORT' missing", true},
        command_line_case{"port_url_of_another_kind", {"--port=telnet://bench-3:23", "--simulate"}, 2,
                          "dorvan: bad port URL telnet://bench-3:23: use socket://HOST:PORT or rfc2217://HOST:PORT",
                          true},
        command_line_case{"missing_device", {"--port", "/nonexistent"}, 1,
                          "dorvan: cannot open serial port /nonexistent: No such file or directory", false},
        command_line_case{"no_terminal", {"--simulate"}, 1, "dorvan: standard input and output must be a terminal", false},
        command_line_case{"no_directory", {"-C", "/nonexistent", "--simulate"}, 1,
                          "dorvan: cannot change to directory /nonexistent: No such file or directory", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DorvanE2e, AFileThatIsNotASerialDeviceIsRefusedByName) {
    const std::string file = dir.file("dash_d.scn");
    // A screen file exists and can be opened, so the refusal has to come from finding that it is
    // not a terminal device, and the message has to say so.
    const program_result r = run_program(dir, {dorvan_binary, "--port", file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "dorvan: cannot open serial port " + file + ": not a serial device\n");
}

// Run in tmux, unlike the cases above, because what matters is the terminal: the port must fail
// before the program changes modes or switches to the alternate screen, leaving one line of error
// on the normal screen.
TEST_F(DorvanE2e, AMissingDeviceLeavesTheTerminalUntouched) {
    tmux_session s(dorvan_command({"--port", "/nonexistent"}), in_dir(dir.path()));
    const int status = s.wait_exit(patience);
    EXPECT_NE(status, 0);
    // The test asks for a failure status, and -1 would mean that the program had not ended at all.
    EXPECT_NE(status, -1);
    const screen_capture c = s.capture();
    EXPECT_EQ(c.row(1), "dorvan: cannot open serial port /nonexistent: No such file or directory") << c.text();
    EXPECT_EQ(c.row(2), "");
    const terminal_mode mode = s.terminal_after();
    EXPECT_EQ(mode.after, mode.before) << mode.settings;
    EXPECT_EQ(s.query("#{alternate_on}"), "0");
}

// Help goes to standard output with status 0, since it was asked for. The short form must print
// the same text, so the option list needs checking just once.
TEST_F(DorvanE2e, HelpNamesEveryOption) {
    const program_result r = run_program(dir, {dorvan_binary, "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("usage: dorvan [OPTIONS] [REVISION]\n", 0), 0u) << r.out;
    for (const char* option : {"-p, --port DEVICE", "--simulate", "-C DIR", "--count-ns N", "--rx-timeout MS",
                               "-h, --help", "-V, --version", "REVISION"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option << " is not in\n" << r.out;
    EXPECT_EQ(run_program(dir, {dorvan_binary, "-h"}).out, r.out);

    const program_result v = run_program(dir, {dorvan_binary, "-V"});
    EXPECT_EQ(v.status, 0);
    // The pattern accepts any version, as long as it is a single word after the program name and
    // nothing follows the line.
    EXPECT_TRUE(std::regex_match(v.out, std::regex("dorvan \\S+\n"))) << v.out;
}

}  // namespace
}  // namespace dorvan::e2e

#endif  // DORVAN_BINARY && DORVAN_PCU_SIM
