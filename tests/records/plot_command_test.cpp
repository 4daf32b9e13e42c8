// The picture of a log drawn by the real gnuplot.
#include "records/plot_command.h"
#include "support/temp_dir.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace dorvan {
namespace {

namespace fs = std::filesystem;

// Tries the PATH entries in turn for an executable gnuplot. Empty entries are skipped, and an
// unset PATH is taken as empty, which gives false.
bool have_gnuplot() {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((dir + "/gnuplot").c_str(), X_OK) == 0) return true;
    return false;
}

// Binary mode keeps PNG bytes and line ends as they are. A file that cannot be opened gives an
// empty string, so a missing picture shows up as a failed search in the caller.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Four sweeps 250 ms apart. Rows 2, 3 and 4 each lack one cell, in a different column, so no sweep
// is wholly empty.
const char log_text[] =
    "time,\"Battery (V) [H,0100,A,0]\",\"Brake pedal [H,0104,B,1]\",\"Controller state [H,0108,P,0]\"\r\n"
    "2026-12-24T21:04:05.123+01:00,13.99,1,Drive\r\n"
    "2026-12-24T21:04:05.373+01:00,,0,Neut\r\n"
    "2026-12-24T21:04:05.623+01:00,14.05,,Park\r\n"
    "2026-12-24T21:04:05.873+01:00,14.11,1,\r\n";

// Gives each test its own directory and points TMPDIR at a tmp directory inside it, so that
// workspace_gone can see whether plot left temporary files behind.
class PlotCommand : public ::testing::Test {
protected:
    // Without gnuplot the test fails where CI is set and is skipped elsewhere. Both macros return
    // at once, while dir_ is still empty.
    void SetUp() override {
        if (!have_gnuplot()) {
            if (std::getenv("CI") != nullptr) FAIL() << "gnuplot is missing (.ci/run installs gnuplot-nox)";
            GTEST_SKIP() << "gnuplot is not installed";
        }
        // mkdtemp writes the chosen name over the XXXXXX in this buffer, so dir_ is set from it
        // only after the call has succeeded.
        std::string pattern = testing::temp_root() + "/dorvan_plot_test_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::create_directory(dir_ / "tmp");
        // The old value is copied before setenv, because the pointer from getenv may not survive a
        // change to the environment. had_tmpdir_ keeps an unset variable apart from an empty one.
        const char* old = std::getenv("TMPDIR");
        had_tmpdir_ = old != nullptr;
        if (had_tmpdir_) old_tmpdir_ = old;
        ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
        std::ofstream(dir_ / "log.csv", std::ios::binary) << log_text;
    }
    // GoogleTest calls this after a skipped or failed SetUp too. An empty dir_ then means that
    // TMPDIR was not touched and there is nothing to remove.
    void TearDown() override {
        if (dir_.empty()) return;
        if (had_tmpdir_) {
            ::setenv("TMPDIR", old_tmpdir_.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        fs::remove_all(dir_);
    }
    bool workspace_gone() const { return fs::is_empty(dir_ / "tmp"); }
    // Empty from, to and limits stand for options not given. warnings_ is cleared first, so it
    // holds the warnings of the last call, while error goes in with whatever an earlier call left
    // there.
    bool plot(const fs::path& log, const fs::path& picture, std::string& error, std::string from = {},
              std::string to = {}, std::string limits = {}) {
        warnings_.clear();
        return plot_value_log({log.string(), picture.string(), std::move(from), std::move(to), limits, {}}, error,
                              warnings_);
    }

    fs::path dir_;
    bool had_tmpdir_ = false;
    std::string old_tmpdir_;
    std::vector<std::string> warnings_;
};

// The title counts rows, also those with empty cells, and shows whole seconds: 21:04:05.123 and
// 21:04:05.873 both read 21:04:05.
TEST_F(PlotCommand, DrawsAnSvgWithEveryField) {
    std::string error;
    ASSERT_TRUE(plot(dir_ / "log.csv", dir_ / "log.svg", error)) << error;
    const std::string svg = slurp(dir_ / "log.svg");
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    for (const char* text : {"Battery (V)", "Brake pedal", "Controller state", "Drive", "Park", "[H,0108,P,0]",
                             "log.csv: 4 sweeps, 2026-12-24 21:04:05 to 21:04:05"})
        EXPECT_NE(svg.find(text), std::string::npos) << text;
    EXPECT_TRUE(workspace_gone());
}

TEST_F(PlotCommand, NamedLimitsThatCannotBeUsedAreAnError) {
    std::string error;
    std::ofstream(dir_ / "bad.limits") << "H,0100,A,0 14..11\n";
    EXPECT_FALSE(plot(dir_ / "log.csv", dir_ / "log.svg", error, {}, {}, (dir_ / "bad.limits").string()));
    EXPECT_NE(error.find("bad.limits:1:12: LOW above HIGH"), std::string::npos) << error;
    EXPECT_FALSE(plot(dir_ / "log.csv", dir_ / "log.svg", error, {}, {}, (dir_ / "none.limits").string()));
    EXPECT_NE(error.find("cannot open limits"), std::string::npos) << error;
    std::ofstream(dir_ / "good.limits") << "H,0100,A,0 11.5..14.8\n";
    EXPECT_TRUE(plot(dir_ / "log.csv", dir_ / "log.svg", error, {}, {}, (dir_ / "good.limits").string())) << error;
}

TEST_F(PlotCommand, DrawsAPng) {
    std::string error;
    ASSERT_TRUE(plot(dir_ / "log.csv", dir_ / "log.png", error)) << error;
    const std::string png = slurp(dir_ / "log.png");
    ASSERT_GT(png.size(), 1000u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_TRUE(workspace_gone());
}

TEST_F(PlotCommand, FailuresLeaveTheOutputAlone) {
    std::ofstream(dir_ / "old.svg") << "old picture";
    std::ofstream(dir_ / "bad.csv") << "time,x\r\nnow,1\r\n";
    std::ofstream(dir_ / "empty.csv") << "time,\"V [H,0100,A,0]\"\r\n";
    // A sparse file past the bound: refused by its size, nothing read.
    std::ofstream(dir_ / "huge.csv") << log_text;
    // One byte past the limit is the smallest size that must be refused.
    fs::resize_file(dir_ / "huge.csv", max_plotted_log_bytes + 1);
    const struct {
        std::string log, picture, error;
    } cases[] = {
        {(dir_ / "log.csv").string(), (dir_ / "old.pdf").string(), "the picture's name must end in .svg or .png: "},
        {(dir_ / "missing.csv").string(), (dir_ / "old.svg").string(), "missing.csv: No such file or directory"},
        {(dir_ / "bad.csv").string(), (dir_ / "old.svg").string(), "bad.csv: row 1: not a time: \"now\""},
        {(dir_ / "empty.csv").string(), (dir_ / "old.svg").string(), "empty.csv: no rows to draw"},
        {dir_.string(), (dir_ / "old.svg").string(), ": not a regular file"},
        {(dir_ / "huge.csv").string(), (dir_ / "old.svg").string(), "huge.csv: larger than 256 MiB"},
    };
    for (const auto& c : cases) {
        // A fresh string for each case, so a message left by the one before cannot satisfy the
        // search.
        std::string error;
        EXPECT_FALSE(plot(c.log, c.picture, error)) << c.log;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(slurp(dir_ / "old.svg"), "old picture");
    }
    EXPECT_TRUE(workspace_gone());
}

// The angle brackets in the search ask for the whole text of an SVG element, so a changed percent
// sign fails the test: used as a format, %d%% would come out as a number and a single %.
TEST_F(PlotCommand, LogTextIsDrawnAsItIs) {
    // State names that gnuplot would read as formats in tic labels.
    std::ofstream(dir_ / "states.csv", std::ios::binary)
        << "time,\"Mode [H,0108,P,0]\",\"Note\"\r\n"
           "2026-12-24T21:04:05.123+01:00,%x,50%\r\n"
           "2026-12-24T21:04:05.373+01:00,50%,%d%%\r\n"
           "2026-12-24T21:04:05.623+01:00,%d%%,%x\r\n";
    std::string error;
    ASSERT_TRUE(plot(dir_ / "states.csv", dir_ / "states.svg", error)) << error;
    const std::string svg = slurp(dir_ / "states.svg");
    for (const char* text : {">%x<", ">50%<", ">%d%%<"}) EXPECT_NE(svg.find(text), std::string::npos) << text;
    EXPECT_TRUE(warnings_.empty());
    EXPECT_TRUE(workspace_gone());
}

// Battery runs from -1e308 to about 1.8e308, a difference too large for a double, so plain
// subtraction would give infinity. An inf or nan loses its cell, not its row: one cell in Battery,
// three in Word, and a warning for each column in column order.
TEST_F(PlotCommand, NumbersAtTheEndsOfTheRangeAreDrawnAndUndrawableOnesLeftOut) {
    std::ofstream(dir_ / "big.csv", std::ios::binary)
        << "time,\"Battery (V) [H,0100,A,0]\",\"Word [H,0110,R,0]\"\r\n"
           "2026-12-24T21:04:05.123+01:00,1e308,inf\r\n"
           "2026-12-24T21:04:05.373+01:00,-1e308,nan\r\n"
           "2026-12-24T21:04:05.623+01:00,1.7976931348623157e308,-inf\r\n"
           "2026-12-24T21:04:05.873+01:00,nan,3\r\n";
    std::string error;
    ASSERT_TRUE(plot(dir_ / "big.csv", dir_ / "big.svg", error)) << error;
    const std::string svg = slurp(dir_ / "big.svg");
    for (const char* tic : {">-1e+308<", ">0<", ">1e+308<"}) EXPECT_NE(svg.find(tic), std::string::npos) << tic;
    ASSERT_EQ(warnings_.size(), 2u);
    EXPECT_EQ(warnings_[0], (dir_ / "big.csv").string() +
                                ": column \"Battery (V)\": 1 cell beyond the numbers that can be drawn (inf, nan, or "
                                "out of range; the first in row 4): left out");
    EXPECT_NE(warnings_[1].find("column \"Word\": 3 cells"), std::string::npos) << warnings_[1];
}

// The cut row ends in 14.1, which could be the start of 14.11, so its last number cannot be known
// to be whole. The title still counts 4 sweeps; the warning counts rows from the first below the
// header.
TEST_F(PlotCommand, ACutLastRowIsLeftOutWithAWarning) {
    std::ofstream(dir_ / "cut.csv", std::ios::binary) << log_text << "2026-12-24T21:04:06.123+01:00,14.1";
    std::string error;
    ASSERT_TRUE(plot(dir_ / "cut.csv", dir_ / "cut.svg", error)) << error;
    EXPECT_NE(slurp(dir_ / "cut.svg").find("cut.csv: 4 sweeps"), std::string::npos);
    EXPECT_EQ(warnings_, std::vector<std::string>{(dir_ / "cut.csv").string() +
                                                  ": row 5 has no line end (the log stopped while it was "
                                                  "written): left out"});
}

TEST_F(PlotCommand, ATemporaryDirectoryOfAnyNameWorks) {
    // gnuplot is given relative names only, so no byte of the path matters.
    const fs::path odd = dir_ / "tmp" / "t\xe9'mp\nx y";
    // This directory replaces the TMPDIR made by SetUp; TearDown still restores the value from
    // before the test.
    fs::create_directory(odd);
    ::setenv("TMPDIR", odd.c_str(), 1);
    std::string error;
    ASSERT_TRUE(plot(dir_ / "log.csv", dir_ / "log.svg", error)) << error;
    EXPECT_NE(slurp(dir_ / "log.svg").find("Controller state"), std::string::npos);
    // odd itself lies in tmp, so workspace_gone would be false here even when plot has removed its
    // files.
    EXPECT_TRUE(fs::is_empty(odd));
}

// The rows are at .123, .373, .623 and .873 s, so a window from .300 to .700 keeps the middle two.
// One bound is a clock time and the other a full time with its offset: the two forms can be mixed.
TEST_F(PlotCommand, AWindowOfTheLog) {
    std::string error;
    ASSERT_TRUE(plot(dir_ / "log.csv", dir_ / "w.svg", error, "21:04:05.300", "2026-12-24T21:04:05.700+01:00"))
        << error;
    EXPECT_NE(slurp(dir_ / "w.svg").find("log.csv: 2 of 4 sweeps, 2026-12-24 21:04:05 to 21:04:05"),
              std::string::npos);
    std::ofstream(dir_ / "old.svg") << "old picture";
    // 21:05 is after the last row, and 20:04:05Z is 21:04:05+01:00, just before the first one at
    // .123. A reversed window and an unreadable time get messages that name the option.
    const struct {
        const char *from, *to, *error;
    } cases[] = {
        {"21:05", "", "log.csv: no rows from 21:05"},
        {"", "2026-12-24T20:04:05Z", "log.csv: no rows to 2026-12-24T20:04:05Z"},
        {"21:04:05.700", "21:04:05.500", "the window is empty: --to 21:04:05.500 is not after --from 21:04:05.700"},
        {"noon", "", "bad time for --from: 'noon'"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(plot(dir_ / "log.csv", dir_ / "old.svg", error, c.from, c.to)) << c.from;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(slurp(dir_ / "old.svg"), "old picture");
    }
    EXPECT_TRUE(workspace_gone());
}

// On the first row's date 00:10 would come before the whole log and keep 4 sweeps. Taken as the
// 25th it leaves 00:15 and 00:20, so 2 of 4. The title starts at 00:10:00, the window's edge, not
// at the first row inside it.
TEST_F(PlotCommand, AClockTimeOnALogThatCrossesMidnightIsTheNextDays) {
    std::ofstream(dir_ / "night.csv", std::ios::binary)
        << "time,\"Battery (V) [H,0100,A,0]\"\r\n"
           "2026-12-24T23:50:00.000+01:00,13.1\r\n"
           "2026-12-25T00:05:00.000+01:00,13.2\r\n"
           "2026-12-25T00:15:00.000+01:00,13.3\r\n"
           "2026-12-25T00:20:00.000+01:00,13.4\r\n";
    std::string error;
    ASSERT_TRUE(plot(dir_ / "night.csv", dir_ / "night.svg", error, "00:10")) << error;
    EXPECT_NE(slurp(dir_ / "night.svg").find("night.csv: 2 of 4 sweeps, 2026-12-25 00:10:00 to 00:20:00"),
              std::string::npos);
}

// Estimates from the SVG how far each label reaches to the left and right, which must stay within
// the picture's width, 0 to 1000. The long state name is drawn as 21 characters and three dots.
TEST_F(PlotCommand, TickLabelsStayInsideThePicture) {
    // A day and a half: ticks every 6 h labelled "12-25 12:00", the last
    // one on the right edge of the charts.
    std::ofstream(dir_ / "days.csv", std::ios::binary)
        << "time,\"Battery (V) [H,0100,A,0]\",\"Mode [H,0108,P,0]\"\r\n"
           "2026-12-24T00:00:00.000+00:00,13.1,Drive\r\n"
           "2026-12-24T18:00:00.000+00:00,13.5,A state whose name is far too long for the margin\r\n"
           "2026-12-25T12:00:00.000+00:00,13.9,Park\r\n";
    std::string error;
    ASSERT_TRUE(plot(dir_ / "days.csv", dir_ / "days.svg", error)) << error;
    const std::string svg = slurp(dir_ / "days.svg");
    // Each label: its anchor, its place and its text; a character is at
    // most 0.6 of the font size wide.
    std::size_t at = 0, labels = 0;
    while ((at = svg.find("<g transform=\"translate(", at)) != std::string::npos) {
        double x = 0, y = 0, size = 0;
        const std::size_t end = svg.find("</g>", at);
        const std::string group = svg.substr(at, end - at);
        // Moves past this group before the continues below; otherwise a skipped group would be
        // found again without end.
        at = end;
        if (std::sscanf(group.c_str(), "<g transform=\"translate(%lf,%lf)", &x, &y) != 2) continue;
        const std::size_t font = group.find("font-size=\"");
        const std::size_t text = group.find("<text>");
        if (font == std::string::npos || text == std::string::npos) continue;
        // 11 skips the attribute's name, equals sign and quote; the 6 below skips the opening text
        // tag.
        size = std::atof(group.c_str() + font + 11);
        const std::size_t length = group.find("</text>") - text - 6;
        // For example, 12-25 12:00 has 11 characters, so at size 10 it may be 66 wide. Centred on
        // x = 960 it ends at 993; centred on the right edge it would reach 1033 and fail.
        const double wide = 0.6 * size * static_cast<double>(length);
        double from = x, to = x + wide;
        if (group.find("text-anchor=\"middle\"") != std::string::npos) from = x - wide / 2, to = x + wide / 2;
        if (group.find("text-anchor=\"end\"") != std::string::npos) from = x - wide, to = x;
        EXPECT_GE(from, 0) << group;
        EXPECT_LE(to, 1000) << group;
        ++labels;
    }
    EXPECT_NE(svg.find(">12-25 12:00<"), std::string::npos) << svg;
    EXPECT_NE(svg.find(">A state whose name is...<"), std::string::npos);
    // Keeps the test from passing with nothing checked: if the groups were written in another
    // form, the loop would skip them and labels would stay low.
    EXPECT_GT(labels, 10u);
}

TEST_F(PlotCommand, GnuplotsMessagesAreShownSafeToPrint) {
    // gnuplot quotes the script's lines, and so the log's text, in its messages.
    fs::create_directory(dir_ / "bin");
    // Takes gnuplot's place, writes an escape sequence to stderr and fails. The shell's printf
    // turns \033 and \007 into ESC and BEL, which the message must show as the visible text \x1b
    // and \x07, without the last line end.
    std::ofstream(dir_ / "bin" / "gnuplot") << "#!/bin/sh\nprintf 'line 3: \\033]2;PWNED\\007 bad\\n' >&2\nexit 1\n";
    fs::permissions(dir_ / "bin" / "gnuplot", fs::perms::owner_all);
    const char* old = std::getenv("PATH");
    const std::string saved = old != nullptr ? old : "";
    ::setenv("PATH", ((dir_ / "bin").string() + ":" + saved).c_str(), 1);
    std::string error;
    // The result is kept so that PATH is restored before anything is checked.
    const bool drawn = plot(dir_ / "log.csv", dir_ / "log.svg", error);
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_FALSE(drawn);
    EXPECT_EQ(error, "gnuplot failed:\nline 3: \\x1b]2;PWNED\\x07 bad");
    EXPECT_TRUE(workspace_gone());
}

TEST_F(PlotCommand, WithoutGnuplotSaysWhatToInstall) {
    // PATH is cut down to a directory that does not exist, after SetUp has already found gnuplot.
    // A program that cannot be found gets a message of its own, apart from that of one that ran
    // and failed.
    const char* old = std::getenv("PATH");
    const std::string saved = old != nullptr ? old : "";
    ::setenv("PATH", (dir_ / "nowhere").c_str(), 1);
    std::string error;
    const bool drawn = plot(dir_ / "log.csv", dir_ / "log.svg", error);
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_FALSE(drawn);
    EXPECT_EQ(error, "gnuplot is not installed (Debian package gnuplot-nox)");
    EXPECT_FALSE(fs::exists(dir_ / "log.svg"));
    EXPECT_TRUE(workspace_gone());
}

}  // namespace
}  // namespace dorvan
