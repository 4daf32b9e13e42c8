/*
 * Checks the checker for screen files at three levels. check_screen takes a file's text and
 * returns the parsed screen with its warnings, which a table compares by line, column and wording.
 * check_report turns that result into the printed listing. check_screen_files finds and reads
 * files, prints reports and errors, and returns the exit status; its tests run against real files
 * in a temporary directory. The last test applies check_screen to the project's own screens.
 */
#include "display/screen_check.h"
#include "display/screen_text.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "display/display_formats.h"

namespace dorvan {
namespace {

// Line and column count from 1 in the file as written. The text need only occur somewhere in the
// warning, so a rewording elsewhere in the message does not break the case.
struct expected_warning {
    int line;
    int col;
    std::string text;  // a part of the warning's text
};

// The name becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores. An empty list of warnings means that the file must produce none.
struct check_case {
    const char* name;
    std::string file;
    std::vector<expected_warning> warnings;  // all of them, in file order
};

// n rows of plain text, each with a line end.
std::string rows(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "text\n";
    return text;
}

// Six fields to a row, 13 columns apart.
std::string many_fields(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += std::string("[H,0100,R,0]") + (i % 6 == 5 || i == n - 1 ? "\n" : " ");
    return text + "Status: ####\n";
}

std::string with_nul() {
    std::string text = "ab [H,0100,A,0]\n####\n";
    // The NUL is put in afterwards, because building a string from a literal with a NUL inside
    // would stop there.
    text[1] = '\0';
    return text;
}

// A file without "####" draws a warning of its own, so most cases add this row to leave only the
// fault they are about. Its "####" starts at column 9, and with a blank of 65 columns the slot
// covers columns 9 to 73.
const std::string slot = "Status: ####\n";

std::vector<check_case> cases() {
    // Positions follow from the layout. The diagnostic area is the three rows below the file's
    // last: 20 rows put it on 22 minus 1 to 23, above the menu on row 24, while 21 rows make it
    // reach the menu and 23 rows run it past row 25. A slot's 65 columns fit the row up to start
    // column 16, so one at 20 or 21 does not. In the case with many control bytes, 500 bytes of
    // 0x01 fill columns 4 to 503, so the CR is at 504.
    return {
        {"LabelInBrackets", "Press [ENTER]\n" + slot, {{1, 7, "location 'E' is not H, T or X"}}},
        {"LowerCaseLocation", "Batt [h,0100,A,0]\n" + slot, {{1, 6, "location 'h'"}}},
        {"UnknownFormat", "Batt [H,0100,Z,0]\n" + slot, {{1, 6, "format 'Z' is not " + display_format_list() + ": "}}},
        {"LowerCaseFormat", "Batt [H,0100,a,0]\n" + slot, {{1, 6, "format 'a'"}}},
        {"BitAbove15OnB", "Sw [H,0104,B,16]\n" + slot, {{1, 4, "bit 16 is above 15"}}},
        {"BitAbove15OnU", "Sw [H,0104,U,31]\n" + slot, {{1, 4, "bit 31 is above 15"}}},
        {"NegativeBitOnF", "Sw [H,0104,F,-1]\n" + slot, {{1, 4, "bit 65535 is above 15"}}},
        {"FaultWordAbove3", "Word [X,4,R,0]\n" + slot, {{1, 6, "fault word 4 does not exist"}}},
        {"BeyondTheTable", many_fields(59), {{10, 40, "field 58 is beyond the 57 a screen holds: it and the 1 after"}}},
        {"FieldsOverlap", "[H,1,A,0[H,2,A,0]\n" + slot, {{1, 9, "overlaps the field at 1:1 (row 1, columns 1 to 9)"}}},
        {"FieldInTheSlot", "Status: #### [H,0100,R,0]\n", {{1, 14, "inside the error-message slot (row 1, columns 9 to 73)"}}},
        {"FieldBlankPastColumn80", std::string(69, ' ') + "[H,0100,R,0]\n" + slot,
         {{1, 70, "blank runs past column 80"}}},
        {"FieldWrapsIntoTheDiagnosticArea", slot + std::string(70, ' ') + "[X,0,R,0]\n",
         {{2, 71, "inside the diagnostic area (rows 3 to 5, columns 1 to 65)"}, {2, 71, "past column 80"}}},
        {"FieldOnTheMenuRow", slot + rows(22) + "[H,0100,R,0]\n",
         {{22, 1, "the diagnostic area (rows 25 to 27) runs past row 25, where the console cuts it"},
          {24, 1, "on the command menu (row 24, columns 1 to 58)"}}},
        {"TextUnderTheFieldBlank", "Lamp [X,0,F,0] on\n" + slot, {{1, 16, "blank erases \"on\" (columns 16 to 17)"}}},
        {"SlotWraps", std::string(19, ' ') + "####\ntext\n", {{1, 20, "wraps onto row 2"}}},
        {"SlotOnTheMenuRow", rows(23) + "####\n",
         {{22, 1, "runs past row 25"},
          {24, 1, "slot's blank covers the command menu"}}},
        // On row 25 the blank's line end is cut, never scrolled: a slot that
        // fits the row is no fault; one that does not is cut at column 80.
        {"SlotFitsRow25", rows(24) + "####", {{22, 1, "runs past row 25"}}},
        {"SlotPastTheEndOfRow25", rows(24) + std::string(20, ' ') + "####",
         {{22, 1, "runs past row 25"},
          {25, 21, "the error-message slot's 65-column blank runs past the end of row 25, where the console cuts it"}}},
        {"DiagnosticAreaReachesTheMenu", slot + rows(20),
         {{21, 1, "the file has 21 rows: the diagnostic area (rows 22 to 24) reaches the command menu"}}},
        {"DiagnosticAreaOnTheLastRows", slot + rows(21),
         {{21, 1, "the file has 22 rows: the diagnostic area (rows 23 to 25) reaches the command menu"}}},
        {"DiagnosticAreaPastRow25", slot + rows(22),
         {{21, 1, "reaches the command menu"},
          {22, 1, "the file has 23 rows: the diagnostic area (rows 24 to 26) runs past row 25, where the console "
                  "cuts it: its rows below the screen are all drawn on row 25"}}},
        // One warning per fact: a file that scrolls is told that, not also
        // where its diagnostic area would have been; one whose area starts
        // below the menu row is not told that the area reaches the menu.
        {"PrintingScrolls", slot + rows(24), {{25, 1, "the screen scrolls as this row is printed"}}},
        {"DiagnosticAreaBelowTheMenu", slot + rows(23),
         {{22, 1, "the file has 24 rows: the diagnostic area (rows 25 to 27) runs past row 25"}}},
        {"NoSlot", "Batt [H,0100,A,0]\n", {{1, 1, "no \"####\""}}},
        {"Tab", "Batt\t\t[H,0100,A,0]\n" + slot, {{1, 5, "tab: the console shows it as one character"}}},
        {"ControlByte", "Batt\x07 [H,0100,A,0]\n" + slot, {{1, 5, "control byte 0x07"}}},
        {"Nul", with_nul(), {{1, 2, "NUL byte"}}},
        {"LoneCr", "Batt\r[H,0100,A,0]\r\n" + slot, {{1, 5, "CR without LF"}}},
        // Each kind of control byte once per line, at its first place there.
        {"ControlBytesOncePerLinePerKind",
         "B\x07\x07" + std::string(500, '\x01') + "\r\r\x7f\x7f\x07 [H,0100,A,0]\n\x01\x07\n" + slot,
         {{1, 2, "control byte 0x07"}, {1, 4, "control byte 0x01"}, {1, 504, "CR without LF"},
          {1, 506, "control byte 0x7F"}, {2, 1, "control byte 0x01"}, {2, 2, "control byte 0x07"}}},
        {"NulsOncePerLine", "B" + std::string(300, '\0') + "\n" + std::string(2, '\0') + "\n" + slot,
         {{1, 2, "NUL byte"}, {2, 1, "NUL byte"}}},
        {"TextAfterCtrlZ", slot + "\x1a[Q,0,A,0]\n", {{2, 1, "Ctrl-Z ends the file here: the 10 bytes after it"}}},
        {"MarkersOnALastLineWithoutLineEnd", slot + "Batt [H,0100,A,0]", {{2, 6, "its markers are not read"}}},
        {"MarkerLeavesFormatAndBit", "Sw [H,0104,B,3]  Lamp [H,0106]\n" + slot,
         {{1, 23, "does not give its format and bit: those of the previous marker are used ('B' and 3)"}}},
        {"MarkerLeavesTheBitOfABitFormat", "Sw [H,0104,B,3]  Lamp [H,0106,F]\n" + slot,
         {{1, 23, "does not give its bit: those of the previous marker are used (3)"}}},
        // Long lines and CR LF: the file's own line and column.
        {"SecondPieceOfALongLine", std::string(90, ' ') + "[Q,0,A,0]\n" + slot, {{1, 91, "location 'Q'"}}},
        {"CrLfLines", "Batt [H,0100,A,0]\r\nWord [X,7,R,0]\r\n" + slot, {{2, 6, "fault word 7"}}},
        // Clean files.
        {"TheWorkedExample",
         "Analog in 1    [H,0100,A,0]     Switch 3      [H,0104,B,3]\n"
         "Sensor         [T,0012,K,0]     State         [T,0020,P,0]\n"
         "Fault word 0   [X,0,R,0]        Lamp 5        [H,0104,U,5]\n"
         "Status: ####\n",
         {}},
        {"BitLeftOutWhereNotNeeded", "Sw [H,0104,B,3]  Batt [H,0100,A]\n" + slot, {}},
        {"TwentyRows", slot + rows(19), {}},
        {"CtrlZAtTheEnd", slot + "\x1a", {}},
    };
}

// Carries only the parameter; check_screen needs no files or other setup.
class CheckScreen : public ::testing::TestWithParam<check_case> {};

TEST_P(CheckScreen, WarnsAtTheLineAndColumn) {
    const check_case& c = GetParam();
    const screen_check check = check_screen(c.file);
    // All the warnings given are joined for the trace, so that a wrong count also shows which
    // warning is extra or absent.
    std::string all;
    for (const check_warning& w : check.warnings)
        all += std::to_string(w.at.line) + ":" + std::to_string(w.at.col) + ": " + w.text + "\n";
    SCOPED_TRACE(all);
    // Has to end the test on a mismatch: the loop indexes both lists with one counter and would
    // otherwise read past the shorter one. It also makes an unexpected extra warning a failure.
    ASSERT_EQ(check.warnings.size(), c.warnings.size());
    for (std::size_t i = 0; i < c.warnings.size(); ++i) {
        EXPECT_EQ(check.warnings[i].at.line, c.warnings[i].line) << i;
        EXPECT_EQ(check.warnings[i].at.col, c.warnings[i].col) << i;
        EXPECT_NE(check.warnings[i].text.find(c.warnings[i].text), std::string::npos) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CheckScreen, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<check_case>& info) { return info.param.name; });

TEST(CheckReport, ListsTheFieldsRegionsAndWarnings) {
    // "[ENTER]" supplies only a location, 'E'. The scan stops at 'N', so field 3 is listed with
    // the address, format and bit of field 2: 0020, P and 0. The run of blanks in "Battery   (V)"
    // is closed up to one in the name.
    const std::string file =
        "Battery   (V) [H,0100,A,0]   State [T,0020,P,0]\n"
        "Key [ENTER]\n"
        "Status: ####\n";
    // Compared as a whole, so the report's column widths and the order of its sections are fixed
    // by this text as well.
    EXPECT_EQ(check_report("s.scn", check_screen(file)),
              "s.scn: 3 fields, 3 rows\n"
              "  field  file      row col  loc  address  format  bit  name\n"
              "      1  1:15        1  15  H    0100     A         0  Battery (V)\n"
              "      2  1:36        1  36  T    0020     P         0  State\n"
              "      3  2:5         2   5  E    0020     P         0  Key\n"
              "  error-message slot: row 3, column 9\n"
              "  diagnostic area: rows 4 to 6\n"
              "s.scn:2:5: warning: location 'E' is not H, T or X: the console stops for Enter at this field on "
              "every sweep (a '[' in label text, as in \"[ENTER]\", opens a field)\n"
              "s.scn: 1 warning\n");
}

// Gives each test its own directory and a way to run the check with its output captured. Nothing
// is written outside that directory except the temporary streams of run().
class CheckFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so that tests of this fixture do not meet in one
        // directory.
        dir_ = std::filesystem::temp_directory_path() /
               ("dorvan_check_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    // Removes links themselves rather than what they point to, which matters for the test that
    // links to /dev/zero.
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Returns the full path. A name may contain a subdirectory, but that must already exist.
    std::string write(const std::string& name, const std::string& text) {
        const auto path = dir_ / name;
        // Binary mode keeps line ends and control bytes as given. The stream is a temporary that
        // closes at the end of this statement, so the file is complete before its path is used.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // Runs the check with out and err captured.
    int run(const std::vector<std::string>& paths, const std::vector<std::string>& search_dirs = {}) {
        // Both streams are handed to slurp(), which closes them; out_ and err_ then hold the
        // output of this run alone, replacing that of the run before.
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        const int status = check_screen_files(paths, search_dirs, out, err);
        out_ = slurp(out);
        err_ = slurp(err);
        return status;
    }

    static std::string slurp(std::FILE* f) {
        // The rewind is needed between writing and reading the same stream; it also flushes what
        // was written.
        std::rewind(f);
        std::string text;
        // c is an int so that a byte 0xFF is not mistaken for EOF.
        for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
        std::fclose(f);
        return text;
    }

    std::filesystem::path dir_;
    std::string out_, err_;
};

TEST_F(CheckFiles, ExitStatusTellsCleanWarnedUnreadable) {
    const std::string clean = write("clean.scn", "Batt [H,0100,A,0]\nStatus: ####\n");
    const std::string warned = write("warned.scn", "Batt [H,0100,A,0]\n");
    EXPECT_EQ(run({clean}), 0);
    EXPECT_NE(out_.find("clean.scn: 0 warnings"), std::string::npos) << out_;
    EXPECT_EQ(err_, "");

    // One file with a warning is enough for status 1, whatever the others give.
    EXPECT_EQ(run({clean, warned}), 1);
    EXPECT_NE(out_.find(warned + ":1:1: warning: no \"####\""), std::string::npos) << out_;

    // An unreadable file outranks a warning, giving 2, but does not stop the run: the report on
    // warned.scn is still printed, and the errors come in the order of the paths.
    EXPECT_EQ(run({warned, (dir_ / "missing.scn").string(), dir_.string()}), 2);
    EXPECT_EQ(err_, "dorvan: " + (dir_ / "missing.scn").string() + ": No such file or directory\ndorvan: " +
                        dir_.string() + ": is a directory\n");
    EXPECT_NE(out_.find("warned.scn: 1 warning"), std::string::npos) << out_;
}

TEST_F(CheckFiles, ReadsTheFileTheConsoleWouldOpen) {
    // A screen copied from DOS in upper case: the console opens it for the
    // lower-case name, so the check does too.
    write("DASH_D.SCN", "Batt [H,0100,A,0]\nStatus: ####\n");
    EXPECT_EQ(run({(dir_ / "dash_d.scn").string()}), 0) << err_;
    EXPECT_EQ(err_, "");
    // A named pipe is refused at once, as the console refuses it.
    const std::string pipe = (dir_ / "pipe.scn").string();
    // Opening a pipe for reading normally waits for a writer, and there is none here. If the check
    // opened it that way, the test would hang instead of failing.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(run({pipe}), 2);
    EXPECT_EQ(err_, "dorvan: " + pipe + ": not a regular file\n");
}

// A file over the bound the console reads is said to be, and not checked
// in part: its first MiB would pass for the whole file.
TEST_F(CheckFiles, AFileOverTheBoundIsRefusedNotCheckedInPart) {
    // Grows in whole rows of 80 bytes until it passes the bound, so the excess is less than one
    // row.
    std::string text = "Batt [H,0100,A,0]\nStatus: ####\n";
    while (text.size() <= max_screen_text) text += std::string(79, 'x') + "\n";
    const std::string big = write("big.scn", text);
    EXPECT_EQ(run({big}), 2);
    EXPECT_EQ(err_, "dorvan: " + big + ": larger than 1 MiB, the most the console reads of a screen file\n");
    // No report at all may appear, not even for the part within the bound.
    EXPECT_EQ(out_, "");
    // At the bound it is checked whole.
    text.resize(max_screen_text);
    // The cut to the bound can fall inside a row, so the last byte is made a line end; otherwise
    // the file would earn the warning about an unfinished last line. Status 1 is still expected,
    // since thousands of rows scroll the screen.
    text.back() = '\n';
    EXPECT_EQ(run({write("at_bound.scn", text)}), 1) << err_;
    EXPECT_EQ(out_.find("no line end"), std::string::npos) << out_.substr(out_.size() - 300);
}

// A screen in a search directory that cannot be read ends the search with
// its own reason and path, as a file in the current directory does.
TEST_F(CheckFiles, AnUnreadableScreenInTheSearchPathIsToldAsWhatItIs) {
    // One kind of entry that cannot be read as a screen: how to create it at a given path, and the
    // reason the error must give.
    struct searched {
        const char* name;
        std::function<void(const std::string&)> make;
        std::string reason;
    };
    // The loop is a link to itself. Its reason comes from strerror, so the test follows the
    // wording of the system's C library.
    const searched cases[] = {
        {"link_to_dev_zero", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); },
         "not a regular file"},
        {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
        {"directory", [](const std::string& p) { std::filesystem::create_directory(p); }, "is a directory"},
        {"loop", [](const std::string& p) { std::filesystem::create_symlink(p, p); }, std::strerror(ELOOP)},
    };
    // shared is searched before installed, and installed holds a readable screen of the same name.
    // If the search passed over the bad entry it would find that one and return 0, and the test
    // would fail.
    const std::string shared = (dir_ / "shared").string();
    const std::string installed = (dir_ / "installed").string();
    std::filesystem::create_directories(installed);
    write("installed/dash_d.scn", "Batt [H,0100,A,0]\nStatus: ####\n");
    for (const searched& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilt for each case, as every case creates its entry under the same path.
        std::filesystem::remove_all(shared);
        std::filesystem::create_directories(shared);
        const std::string path = shared + "/dash_d.scn";
        c.make(path);
        // Run from the test's directory, where there is no dash_d.scn.
        const std::filesystem::path here = std::filesystem::current_path();
        // The current directory belongs to the whole process. It is put back right after the run,
        // before the checks and before TearDown removes the directory.
        std::filesystem::current_path(dir_);
        const int status = run({"dash_d.scn"}, {shared, installed});
        std::filesystem::current_path(here);
        EXPECT_EQ(status, 2);
        // The message gives the name as asked for and, in parentheses, the path at which the
        // search ended.
        EXPECT_EQ(err_, "dorvan: dash_d.scn: " + c.reason + " (" + path + ")\n");
    }
}

// What the report quotes from the file, its name and its labels, cannot act
// on the terminal it is printed on.
TEST_F(CheckFiles, TheReportEscapesControlBytesOfTheFile) {
    // Both the file name and the label carry terminal control sequences, ESC up to BEL, since the
    // report quotes both.
    const std::string name = write("title\x1b]2;x\x07.scn", "Batt\x1b]0;t\x07 [H,0100,A,0]\nStatus: ####\n");
    // Status 1 comes from the control bytes in the label, which are warned about in their own
    // right.
    EXPECT_EQ(run({name}), 1);
    EXPECT_EQ(out_.find('\x1b'), std::string::npos) << out_;
    EXPECT_EQ(out_.find('\x07'), std::string::npos) << out_;
    // Each control byte is shown as a backslash, an x and two hex digits, in the heading and in
    // the prefix of every warning checked here.
    EXPECT_NE(out_.find("title\\x1b]2;x\\x07.scn: 1 fields"), std::string::npos) << out_;
    EXPECT_NE(out_.find("title\\x1b]2;x\\x07.scn:1:5: warning: control byte 0x1B"), std::string::npos) << out_;
}

// Holds every .scn file in the project's screens directory to no warnings and at least one field.
// A new screen in that directory is covered without a change here.
TEST(CheckShippedScreens, AreClean) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(DORVAN_SCREENS_DIR)) {
        if (entry.path().extension() != ".scn") continue;
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        const screen_check check = check_screen(text.str());
        EXPECT_TRUE(check.warnings.empty()) << check_report(entry.path().filename().string(), check);
        EXPECT_GT(check.def.items.size(), 0u);
    }
    // Without a lower bound the test would pass on an empty directory, where the loop checks
    // nothing.
    EXPECT_GE(files, 5);
}

}  // namespace
}  // namespace dorvan
