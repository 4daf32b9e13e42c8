// The technician's tools of the dorvan program, run as a user runs them:
// the screen-file checker, the picture of a value log and the log
// directory's start-up check.
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "display/display_formats.h"
#include "dorvan_fixture.h"
#include "signals/ending_signals.h"

namespace dorvan::e2e {
namespace {

namespace fs = std::filesystem;

// Runs the dorvan binary as a child process on small input files and judges it from outside: by
// exit status, standard output, standard error and the files it leaves. Each test makes its own
// work_dir, so inputs and results of one run cannot reach another. Plain runs go through
// run_program; the memory test starts the plot from a shell that lowers its limit first, and the
// signal tests keep a child_process so they can signal it midway. Both of those put a stub gnuplot
// first on PATH. Status 0 is success, 2 a wrong command line or a screen file --check cannot open,
// 1 other failures and warnings, and 128 plus the number a signal.
void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(RecordsE2e, CheckPassesTheShippedScreens) {
    work_dir dir;
    std::vector<std::string> args{dorvan_binary, "-C", dir.path(), "--check"};
    for (const char* name : {"dash_d.scn", "dash_e.scn", "fault_d.scn", "fault_e.scn", "tms_tune.scn"})
        args.push_back(name);
    const program_result r = run_program(dir, args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* name : {"dash_d.scn", "dash_e.scn", "fault_d.scn", "fault_e.scn", "tms_tune.scn"})
        EXPECT_NE(r.out.find(std::string(name) + ": 0 warnings\n"), std::string::npos) << name << "\n" << r.out;
    // Counts of 0 warnings would also come from a checker that found no fields at all. This row of
    // the listing shows that a field was really read, with its place and its parts.
    EXPECT_NE(r.out.find("      1  4:22        4  22  H    0100     A         0  Battery (V)\n"), std::string::npos)
        << r.out;
}

// One small file per diagnostic: the warning in compiler form at its line
// and column, exit status 1.
TEST(RecordsE2e, CheckPointsAtEachMistake) {
    // The warning is a std::string because one case builds its text from display_format_list(), so
    // a new format does not break the test. Columns count from 1: in "Press [ENTER]" the bracket
    // is the seventh character, hence 1:7, and in the overlap case the first field takes columns 1
    // to 8, so the second starts at 1:9.
    const struct {
        const char* file;
        std::string warning;
    } cases[] = {
        {"Press [ENTER]\nStatus: ####\n", "bad.scn:1:7: warning: location 'E' is not H, T or X"},
        {"Batt [H,0100,Q,0]\nStatus: ####\n", "bad.scn:1:6: warning: format 'Q' is not " + display_format_list() + ": "},
        {"\nSw [H,0104,B,16]\nStatus: ####\n", "bad.scn:2:4: warning: bit 16 is above 15"},
        {"Word [X,5,R,0]\nStatus: ####\n", "bad.scn:1:6: warning: fault word 5 does not exist"},
        {"[H,1,A,0[H,2,A,0]\nStatus: ####\n", "bad.scn:1:9: warning: this field overlaps the field at 1:1"},
        {"Status: #### [H,0100,R,0]\n", "bad.scn:1:14: warning: this field is inside the error-message slot"},
        {"Batt [H,0100,A,0]\n", "bad.scn:1:1: warning: no \"####\""},
        {"Batt\t[H,0100,A,0]\nStatus: ####\n", "bad.scn:1:5: warning: tab"},
        {"x\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nx\nStatus: ####\n",
         "bad.scn:21:1: warning: the file has 21 rows: the diagnostic area (rows 22 to 24) reaches the command menu"},
    };
    for (const auto& c : cases) {
        work_dir dir(false);
        write_file(dir.file("bad.scn"), c.file);
        const program_result r = run_program(dir, {dorvan_binary, "-C", dir.path(), "--check", "bad.scn"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.out.find(c.warning), std::string::npos) << c.warning << "\n" << r.out;
        // The exact count matters as much as the text: a mistake that set off a second warning as
        // well would read "2 warnings" and fail here.
        EXPECT_NE(r.out.find("bad.scn: 1 warning\n"), std::string::npos) << r.out;
    }
}

// The good file is named before the missing one: its report must still come out on standard
// output, while the missing file alone decides the status.
TEST(RecordsE2e, CheckOfAMissingFileIsStatus2) {
    work_dir dir;
    const program_result r = run_program(dir, {dorvan_binary, "-C", dir.path(), "--check", "dash_d.scn", "nope.scn"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "dorvan: nope.scn: No such file or directory\n");
    EXPECT_NE(r.out.find("dash_d.scn: 0 warnings"), std::string::npos);
}

TEST(RecordsE2e, AMissingLogDirectoryStopsTheStart) {
    work_dir dir;
    const program_result r = run_program(dir, {dorvan_binary, "-C", dir.path(), "--log", "no-such-dir", "--simulate"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "dorvan: cannot use log directory no-such-dir: No such file or directory\n");
    // Empty output shows that the start stopped before anything was drawn on the operator's
    // screen.
    EXPECT_EQ(r.out, "");
}

TEST(RecordsE2e, PlotDrawsALogAndIsASubcommandOnlyAsTheFirstWord) {
    work_dir dir(false);
    // The second row has an empty battery cell, so the log also covers a field without a value at
    // that time.
    write_file(dir.file("log.csv"),
               "time,\"Battery (V) [H,0100,A,0]\",\"Brake pedal [H,0104,B,1]\"\r\n"
               "2026-12-24T21:04:05.123+01:00,13.99,1\r\n"
               "2026-12-24T21:04:05.373+01:00,,0\r\n"
               "2026-12-24T21:04:05.623+01:00,14.05,1\r\n");
    const program_result r =
        run_program(dir, {dorvan_binary, "plot", dir.file("log.csv"), "-o", dir.file("log.svg")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const std::string svg = read_text(dir.file("log.svg"));
    EXPECT_NE(svg.find("Battery (V)"), std::string::npos);
    EXPECT_NE(svg.find("Brake pedal"), std::string::npos);

    const program_result usage = run_program(dir, {dorvan_binary, "plot", dir.file("log.csv")});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err, "dorvan plot: plot needs a value log and a picture to draw it in (-o FILE)\n"
                         "Try 'dorvan plot --help'.\n");

    const program_result failed =
        run_program(dir, {dorvan_binary, "plot", dir.file("missing.csv"), "-o", dir.file("x.png")});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "dorvan: " + dir.file("missing.csv") + ": No such file or directory\n");

    // A log that stopped in the middle of a row: drawn, with a warning.
    write_file(dir.file("cut.csv"), read_text(dir.file("log.csv")) + "2026-12-24T21:04:05.873+01:00,14.0");
    // The cut row ends in "14.0", which may be the start of 14.05, so its value cannot be trusted
    // and the row is dropped whole. Rows count from 1 after the header: three complete rows, then
    // row 4. The --to value has no date, only a time of day.
    const program_result cut =
        run_program(dir, {dorvan_binary, "plot", dir.file("cut.csv"), "-o", dir.file("cut.svg"), "--to", "21:05"});
    EXPECT_EQ(cut.status, 0) << cut.err;
    EXPECT_EQ(cut.err, "dorvan: warning: " + dir.file("cut.csv") +
                           ": row 4 has no line end (the log stopped while it was written): left out\n");
    EXPECT_TRUE(fs::exists(dir.file("cut.svg")));
}

TEST(RecordsE2e, PlotMessagesShowTheLogsControlBytesEscaped) {
    // A cell that would clear the screen and set the window title, and one
    // holding a NUL that would cut the message.
    const struct {
        // The cell holding a NUL is built with its length, 7 (two digits, the NUL and four
        // letters); from a plain literal the string would end after "12" and the case would test
        // nothing.
        std::string cell, shown;
    } cases[] = {
        {"\x1b[2J\x1b]2;PWNED\x07", "row 1: not a time: \"\\x1b[2J\\x1b]2;PWNED\\x07\""},
        {std::string("12\0rest", 7), "row 1: not a time: \"12\\x00rest\""},
    };
    for (const auto& c : cases) {
        work_dir dir(false);
        write_file(dir.file("bad.csv"), "time,\"V [H,0100,A,0]\"\r\n" + c.cell + ",1\r\n");
        const program_result r = run_program(dir, {dorvan_binary, "plot", dir.file("bad.csv"), "-o", dir.file("x.svg")});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "dorvan: " + dir.file("bad.csv") + ": " + c.shown + "\n");
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    }
}

// February 2026 has 28 days, so a parser that rolls dates over would silently take the 30th as 2
// March. The option must be refused as a usage error that repeats the text given, before a picture
// file is made.
TEST(RecordsE2e, PlotRefusesADayThatDoesNotExist) {
    work_dir dir(false);
    write_file(dir.file("log.csv"), "time,\"V [H,0100,A,0]\"\r\n2026-02-28T21:04:05.123+01:00,1\r\n");
    for (const char* option : {"--from", "--to"}) {
        const program_result r = run_program(
            dir, {dorvan_binary, "plot", dir.file("log.csv"), "-o", dir.file("x.svg"), option, "2026-02-30T00:00"});
        EXPECT_EQ(r.status, 2) << option;
        EXPECT_NE(r.err.find("2026-02-30T00:00"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir.file("x.svg")));
    }
}

// The environment of this process with NAME=value settings put in.
std::vector<std::string> environment_with(const std::vector<std::string>& settings) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        // Compares the name together with its '=', so that "PATH=" replaces PATH but leaves a
        // variable such as PATHS alone. Every setting must contain '=': without one, find gives
        // npos, npos + 1 is 0, and an empty prefix matches every entry.
        for (const std::string& s : settings)
            replaced = replaced || entry.compare(0, s.find('=') + 1, s, 0, s.find('=') + 1) == 0;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), settings.begin(), settings.end());
    return env;
}

std::vector<std::string> environment_with(const std::vector<std::string>& settings);

struct shape_case {
    const char* name;
    int status;                     // 1: refused, 0: drawn
    // A function rather than a string, so the megabytes of text are built when the test runs and
    // not when the cases are registered.
    std::string (*log)();           // the log's text
};

std::string one_row_of_many_cells() {
    std::string row = "2026-12-24T21:04:05.123+01:00";
    for (int i = 0; i < 8'000'000; ++i) row += ",1";
    return "time,\"V [H,0100,A,0]\"\r\n" + row + "\r\n";
}

// 10 + r runs from 10 to 59, which keeps the seconds at two digits and the times rising through
// all 50 rows.
std::string many_columns() {
    std::string header = "time", cells;
    for (int i = 0; i < 100'000; ++i) {
        header += ",c" + std::to_string(i);
        cells += ",1";
    }
    std::string text = header + "\r\n";
    for (int r = 0; r < 50; ++r) text += "2026-12-24T21:04:" + std::to_string(10 + r) + ".123+01:00" + cells + "\r\n";
    return text;
}

// 6.4 million cells in about 9.5 MB of text, nearly all of them a lone comma. Eight bytes kept per
// cell would already take 50,000 KiB, where the test allows about 34,900, so empty cells must cost
// next to nothing.
std::string rows_of_empty_cells() {
    std::string header = "time", cells(64, ',');
    for (int i = 0; i < 64; ++i) header += ",\"V" + std::to_string(i) + " [H,0100,A,0]\"";
    std::string text = header + "\r\n";
    char time[48];
    for (int r = 0; r < 100'000; ++r) {
        // One row per millisecond: r = 61234 gives 21:01:01.234. Every thousandth row has a 1 in
        // its first cell; substr(1) drops one comma to make room, so the row still has 64 cells
        // after the time.
        std::snprintf(time, sizeof time, "2026-12-24T21:%02d:%02d.%03d+01:00", r / 60000 % 60, r / 1000 % 60, r % 1000);
        text += std::string(time) + (r % 1000 == 0 ? std::string(",1") + cells.substr(1) : cells) + "\r\n";
    }
    return text;
}

class PlotShapes : public ::testing::TestWithParam<shape_case> {};

TEST_P(PlotShapes, ALogOfAnyShapeCostsAboutTwiceItsSize) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's own memory is beyond any bound on the data";
#endif
    // The plot runs with its data held to twice the file and what the
    // program costs with no file at all, and a gnuplot of the test's own.
    work_dir dir(false);
    fs::create_directory(dir.file("bin"));
    write_file(dir.file("bin/gnuplot"), "#!/bin/sh\necho picture\n");
    fs::permissions(dir.file("bin/gnuplot"), fs::perms::owner_all);
    const std::string text = GetParam().log();
    write_file(dir.file("log.csv"), text);
    // In KiB, as ulimit -d takes it. The row of eight million cells is about 16 MB, which gives
    // about 31,250 + 16,384 = 47,634 KiB.
    const std::size_t bound_kib = 2 * text.size() / 1024 + 16 * 1024;
    // The shell lowers its own limit and then becomes the program through exec, so the limit holds
    // for dorvan and not for the test. With sh -c, the first word after the script is $0, here the
    // binary, and the rest are "$@".
    const run_result r = run_to_end({"/bin/sh", "-c", "ulimit -d " + std::to_string(bound_kib) + " && exec \"$0\" \"$@\"",
                                     dorvan_binary, "plot", dir.file("log.csv"), "-o", dir.file("log.png")},
                                    child_options().with_env(environment_with({"PATH=" + dir.file("bin") + ":/usr/bin:/bin"})),
                                    patience);
    EXPECT_EQ(r.status, GetParam().status) << r.err;
    // Running out of memory could also end in status 1, so the refused case must show that it was
    // refused for its shape.
    EXPECT_EQ(r.err.find("bad_alloc"), std::string::npos) << r.err;
    if (GetParam().status == 1) {
        EXPECT_NE(r.err.find("row 1: more than 3 cells where the header has 2"), std::string::npos) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Hostile, PlotShapes,
                         ::testing::Values(shape_case{"OneRowOfEightMillionCells", 1, one_row_of_many_cells},
                                           shape_case{"AHundredThousandColumns", 0, many_columns},
                                           shape_case{"RowsOfEmptyCells", 0, rows_of_empty_cells}),
                         [](const ::testing::TestParamInfo<shape_case>& info) { return std::string(info.param.name); });

struct ending_case {
    int sig;
    bool ignores_term;  // the stub gnuplot ignores SIGTERM
};

std::string signal_case_name(const ::testing::TestParamInfo<ending_case>& info) {
    const int sig = info.param.sig;
    // Real-time signals have no abbreviation, and sigabbrev_np returns null for them, so they are
    // named by their distance from SIGRTMIN. The names may hold only letters, digits and
    // underscores, hence "plus". The suffix keeps the second kind of SIGTERM case distinct, as
    // names must be unique.
    std::string name = sig >= SIGRTMIN && sig <= SIGRTMAX ? "RTMIN_plus_" + std::to_string(sig - SIGRTMIN)
                                                          : std::string(::sigabbrev_np(sig));
    return name + (info.param.ignores_term ? "_GnuplotIgnoresTerm" : "");
}

std::vector<ending_case> ending_cases() {
    std::vector<ending_case> cases;
    // Takes the signals from the program's own list, so one added there is tested here without a
    // change.
    for (int sig : ending_signals()) {
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer's own handler reports these rather than ending by them.
        if (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) continue;
#endif
        cases.push_back({sig, false});
    }
    cases.push_back({SIGTERM, true});
    return cases;
}

// Core dumps off for a test's children (the soft limit only, put back).
class no_core_dumps {
public:
    no_core_dumps() {
        ::getrlimit(RLIMIT_CORE, &saved_);
        // Copies the hard limit along with the soft one. Lowering the hard limit could not be
        // undone without privilege, and the destructor would fail to restore it.
        rlimit none = saved_;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_CORE, &none);
    }
    ~no_core_dumps() { ::setrlimit(RLIMIT_CORE, &saved_); }

private:
    rlimit saved_{};
};

void PrintTo(const ending_case& c, std::ostream* os) {
    *os << ::sigdescr_np(c.sig) << (c.ignores_term ? ", gnuplot ignoring SIGTERM" : "");
}

class PlotEnded : public ::testing::TestWithParam<ending_case> {};

TEST_P(PlotEnded, EndsItsGnuplotAndRemovesItsFiles) {
    // A gnuplot that never finishes: the plot waits for it until a signal
    // ends the plot, which must then end it (also when it ignores SIGTERM)
    // and leave nothing behind, and end as that signal ends a program.
    const ending_case c = GetParam();
    work_dir dir(false);
    fs::create_directory(dir.file("bin"));
    fs::create_directory(dir.file("tmp"));
    // The pid goes to a side file that is then renamed, so the test never sees gnuplot.pid empty
    // or half written. exec keeps both the pid and an ignored SIGTERM, so the sleep is the very
    // process whose pid was recorded.
    write_file(dir.file("bin/gnuplot"), std::string("#!/bin/sh\n") + (c.ignores_term ? "trap '' TERM\n" : "") +
                                            "echo $$ > \"$FAKE_GNUPLOT_PID.new\"\n"
                                            "mv \"$FAKE_GNUPLOT_PID.new\" \"$FAKE_GNUPLOT_PID\"\n"
                                            "exec sleep 60\n");
    fs::permissions(dir.file("bin/gnuplot"), fs::perms::owner_all);
    write_file(dir.file("log.csv"), "time,\"Battery (V) [H,0100,A,0]\"\r\n2026-12-24T21:04:05.123+01:00,13.99\r\n");
    // The old PATH stays behind the stub's directory because the stub script itself needs mv and
    // sleep.
    const char* path = std::getenv("PATH");
    // Must stand before the start, since a child inherits its limits when it is created; some of
    // the signals dump core by default.
    const no_core_dumps no_cores;
    child_process plot;
    std::string error;
    ASSERT_TRUE(plot.start({dorvan_binary, "plot", dir.file("log.csv"), "-o", dir.file("log.svg")},
                           child_options()
                               .with_env(environment_with({"PATH=" + dir.file("bin") + ":" + (path ? path : ""),
                                                           "TMPDIR=" + dir.file("tmp"),
                                                           "FAKE_GNUPLOT_PID=" + dir.file("gnuplot.pid")}))
                               .output_to(dir.file("out"), dir.file("err")),
                           error))
        << error;
    // Signalling earlier could end the plot before it had a gnuplot to clean up, and the test
    // would pass without testing that.
    ASSERT_TRUE(wait_until([&] { return fs::exists(dir.file("gnuplot.pid")); }, patience)) << read_text(dir.file("err"));
    const pid_t gnuplot = std::stoi(read_text(dir.file("gnuplot.pid")));
    // Makes the later check for an empty directory mean something: there were temporary files to
    // remove.
    EXPECT_FALSE(fs::is_empty(dir.file("tmp")));
    plot.signal(c.sig);
    const std::optional<int> status = plot.wait_exit(patience);
    ASSERT_TRUE(status.has_value());
    // Follows the shell's convention: SIGTERM is 15, so 143.
    EXPECT_EQ(*status, 128 + c.sig);
    EXPECT_EQ(process_state(gnuplot), 0) << "gnuplot still runs";
    // Clears up after a failure, so that the stub does not sleep on for the rest of its minute.
    // SIGKILL works even where SIGTERM is ignored.
    if (process_state(gnuplot) != 0) ::kill(gnuplot, SIGKILL);
    EXPECT_TRUE(fs::is_empty(dir.file("tmp")));
    EXPECT_FALSE(fs::exists(dir.file("log.svg")));
}

INSTANTIATE_TEST_SUITE_P(EndingSignals, PlotEnded, ::testing::ValuesIn(ending_cases()), signal_case_name);

TEST(RecordsE2e, HelpNamesTheTools) {
    work_dir dir(false);
    const program_result r = run_program(dir, {dorvan_binary, "--help"});
    EXPECT_EQ(r.status, 0);
    // Checks only these phrases, which leaves the rest of the help text free to change.
    for (const char* text : {"--log DIR", "--check FILE...", "dorvan plot LOG.csv -o FILE.svg|FILE.png"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << " is not in\n" << r.out;
}

}  // namespace
}  // namespace dorvan::e2e
