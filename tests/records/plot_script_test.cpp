/*
 * Builds small logs in memory, has them turned into a gnuplot script and one data text per chart,
 * and checks both as text, so gnuplot itself is not run. The logs start from one_field, to which
 * some tests add series or give other times, and lines_of splits the results into rows and
 * commands. The tests fix how values become axis positions, where lines break, how pauses and
 * windows are marked, and how text from the log is quoted.
 */
#include "records/plot_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <sstream>

namespace dorvan {
namespace {

// A log of one field with the given values, one row every 250 ms.
value_log_data one_field(char disp_format, const std::vector<std::optional<double>>& values,
                         std::string name = "Battery (V)") {
    value_log_data log;
    log.utc_offset_minutes = 60;
    // These times are UTC. With the offset of 60 minutes, row 0 is 21:04:05 local time, and row r
    // follows 250 * r ms later.
    for (std::size_t r = 0; r < values.size(); ++r) log.unix_ms.push_back(1798142645000 + 250 * static_cast<int64_t>(r));
    log_series s;
    s.name = std::move(name);
    s.has_identity = true;
    s.id = {'H', 0x0100, disp_format, 0};
    s.kind = kind_of_format(disp_format);
    s.values = values;
    // A state's value is an index into these names, so 4 is Drive. A test with other values has to
    // replace the list.
    if (s.kind == value_kind::state) s.state_names = {"Reset", "Park", "Revers", "Neut", "Drive"};
    log.series.push_back(s);
    return log;
}

// A blank line inside the text stays as an empty string, which the gap tests search for; the line
// end that closes the text adds no entry.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(PlotScript, DataKeepsGapsDotsAndTheEndsOfFlatRuns) {
    const std::optional<double> gap;
    // The columns are time, line position and dot position. Of the four rows at 1, the first and
    // last are enough for a flat line. The 2 has a gap on both sides, so no line can show it and
    // it gets a dot too, at (2 - 1) / 0.5 = 2 steps.
    const plot_input in = plot_script(one_field('A', {1, 1, 1, 1, gap, gap, 2, gap, 3, 3}), "t", picture_format::svg);
    ASSERT_EQ(in.data.size(), 1u);
    // Local wall-clock seconds: 2026-12-24T21:04:05+01:00 read as UTC; the
    // values in steps of the axis (0.5) from its first tick (1).
    EXPECT_EQ(in.data[0],
              "1798146245.000 0 NaN\n"
              "1798146245.750 0 NaN\n"
              "\n"
              "1798146246.500 2 2\n"
              "\n"
              "1798146247.000 4 NaN\n"
              "1798146247.250 4 NaN\n");
    // gnuplot breaks a line at a blank row of the data and draws no point for NaN, so one file
    // serves both the line and the dots.
    EXPECT_NE(in.script.find("plot 'f1.dat' using ($1):2 with lines"), std::string::npos) << in.script;
    EXPECT_NE(in.script.find("'' using ($1):3 with points"), std::string::npos);
}

TEST(PlotScript, EachBandEndIsALineAcrossItsFieldsChartInsideItsRange) {
    const value_log_data log = one_field('A', {13.8, 13.9, 14.0});
    const plot_input in =
        plot_script(log, "t", picture_format::svg, {}, {{{'H', 0x0100, 'A', 0}, {11.5, 14.8}}, {{'H', 0x0102, 'A', 0}, {1}}});
    std::vector<std::string> arrows;
    for (const std::string& line : lines_of(in.script))
        if (line.rfind("set arrow", 0) == 0) arrows.push_back(line);
    // Two lines, for 11.5 and 14.8. The limit given for 0102 matches no series in this log, so it
    // adds none.
    ASSERT_EQ(arrows.size(), 2u) << in.script;
    EXPECT_EQ(arrows[0].rfind("set arrow 1 from graph 0, first ", 0), 0u) << arrows[0];
    EXPECT_NE(arrows[0].find(" nohead "), std::string::npos) << arrows[0];
    // The chart's range reaches both lines (the values alone span 13.8 to 14.0).
    std::smatch m;
    const std::regex yrange(R"(set yrange \[([-0-9.e]+):([-0-9.e]+)\])");
    ASSERT_TRUE(std::regex_search(in.script, m, yrange)) << in.script;
    const double low = std::stod(m[1]), high = std::stod(m[2]);
    const std::regex at(R"(first ([-0-9.e]+) to)");
    for (const std::string& a : arrows) {
        ASSERT_TRUE(std::regex_search(a, m, at)) << a;
        EXPECT_GE(std::stod(m[1]), low) << a;
        EXPECT_LE(std::stod(m[1]), high) << a;
    }
    // Without lines, none is drawn.
    EXPECT_EQ(plot_script(log, "t", picture_format::svg).script.find("set arrow "), std::string::npos);
}

TEST(PlotScript, BitsAndStatesAsStepsWithTheirNames) {
    const plot_input bits = plot_script(one_field('B', {0, 1, 0}), "t", picture_format::png);
    EXPECT_NE(bits.script.find("with steps"), std::string::npos);
    EXPECT_NE(bits.script.find("set ytics ('0' 0, '1' 1)"), std::string::npos);
    EXPECT_EQ(bits.script.rfind("set terminal pngcairo", 0), 0u);

    // Positions are counted among the states that occur: 1 and 4 become 0 and 1, with no room kept
    // for the three unused names.
    const plot_input states = plot_script(one_field('P', {4, 1, 4}), "t", picture_format::svg);
    EXPECT_NE(states.script.find("with steps"), std::string::npos);
    EXPECT_NE(states.script.find("set ytics ('Park' 0, 'Drive' 1)"), std::string::npos) << states.script;
    EXPECT_EQ(states.script.rfind("set terminal svg", 0), 0u);

    // Labels stand 0.5 apart from 2.5 upwards. The top value needs none of its own: it lies at
    // (4.75 - 2.5) / 0.5 = 4.5, half a step above the last.
    const plot_input volts = plot_script(one_field('K', {2.5, 4.75}), "t", picture_format::svg);
    EXPECT_NE(volts.script.find("set ytics ('2.5' 0, '3.0' 1, '3.5' 2, '4.0' 3, '4.5' 4)"), std::string::npos)
        << volts.script;
}

// Three sweeps cover 500 ms, so both ends of the title show the same second.
TEST(PlotScript, TitleGivesTheSweepsAndTheirTime) {
    const plot_input in = plot_script(one_field('R', {1, 2, 3}), "dash_d.csv", picture_format::svg);
    EXPECT_NE(in.script.find("'dash_d.csv: 3 sweeps, 2026-12-24 21:04:05 to 21:04:05'"), std::string::npos)
        << in.script;
    EXPECT_NE(in.script.find("UTC+01:00"), std::string::npos);
}

TEST(PlotScript, LogTextCannotChangeTheScript) {
    // Backquotes and macros are substituted by gnuplot outside single quotes
    // only; a line end would end the command.
    const std::string name = "a'b `rm -rf x` @m\nset output '/etc/x'";
    // In the script a quote is doubled and a line feed becomes ?, so the name stays one string on
    // one command line, and its backquotes and @m stay inside single quotes.
    const plot_input in = plot_script(one_field('R', {1, 2}, name), "t'\n`x`", picture_format::svg);
    int name_lines = 0;
    for (const std::string& line : lines_of(in.script)) {
        EXPECT_EQ(line.rfind("set output", 0), std::string::npos) << line;
        if (line.find("rm -rf") != std::string::npos) {
            ++name_lines;
            EXPECT_NE(line.find("set label 1 'a''b `rm -rf x` @m?set output ''/etc/x'''"), std::string::npos) << line;
        }
    }
    // Without this count the test would also pass if the name were missing from the script and the
    // check in the loop never ran.
    EXPECT_EQ(name_lines, 1);
    EXPECT_NE(in.script.find("plot 'f1.dat'"), std::string::npos);
    EXPECT_NE(in.script.find("set label 101 't''?`x`: 2 sweeps"), std::string::npos) << in.script;
    EXPECT_NE(in.script.find("noenhanced"), std::string::npos);
}

TEST(PlotScript, StateNamesAreLiteralTicLabels) {
    // gnuplot reads a tic label as a format of the tic's value.
    value_log_data log = one_field('P', {0, 1, 2, 3});
    // A percent sign is doubled in a tic label alone; gnuplot_string leaves it single. The
    // backslash is kept, since single quotes give it no special meaning.
    log.series[0].state_names = {"%x", "50%", "%.999999999f", "a'b\\c\nd"};
    const plot_input in = plot_script(log, "t", picture_format::svg);
    EXPECT_NE(in.script.find("set ytics ('%%x' 0, '50%%' 1, '%%.999999999f' 2, 'a''b\\c?d' 3)"), std::string::npos)
        << in.script;
    EXPECT_EQ(gnuplot_tic_label("100% %d"), "'100%% %%d'");
    EXPECT_EQ(gnuplot_string("100%"), "'100%'");  // labels are not formats
}

TEST(PlotScript, APauseWithNoRowsIsAGapInEveryChart) {
    // Sweeps 250 ms apart, then nothing for 60 s: a break in each data file
    // and one shaded stretch, and a value alone after the pause is a dot.
    value_log_data log = one_field('A', {1, 2, 3, 3, 4, 4});
    // With the offset of 60 minutes, time 0 is 3600 s in the data, so the pause runs from 3600.750
    // to 3660.750. The limit of 1.25 s is five of the 250 ms steps.
    log.unix_ms = {0, 250, 500, 750, 60750, 61000};
    log_series bits = log.series[0];
    bits.kind = value_kind::bit;
    // The 1 stands between the pause and a missing value, so no line can show it.
    bits.values = {0, 0, 0, 0, 1, std::nullopt};
    log.series.push_back(bits);
    const plot_input in = plot_script(log, "t", picture_format::svg);
    ASSERT_EQ(in.data.size(), 2u);
    for (const std::string& data : in.data) {
        const std::vector<std::string> lines = lines_of(data);
        ASSERT_GE(lines.size(), 3u) << data;
        const auto blank = std::find(lines.begin(), lines.end(), "");
        ASSERT_NE(blank, lines.end()) << data;
        EXPECT_EQ(blank[-1].rfind("3600.750 ", 0), 0u) << data;  // the last row before the pause
        EXPECT_EQ(blank[1].rfind("3660.750 ", 0), 0u) << data;   // the first after it
    }
    const std::vector<std::string> bit_lines = lines_of(in.data[1]);
    EXPECT_NE(std::find(bit_lines.begin(), bit_lines.end(), "3660.750 1 1"), bit_lines.end()) << in.data[1];
    EXPECT_NE(in.script.find("set object 1 rect from 3600.750, graph 0 to 3660.750, graph 1 behind"),
              std::string::npos)
        << in.script;
    // The two charts share one shaded object; it is not made again for the second.
    EXPECT_EQ(in.script.find("set object 2 "), std::string::npos);
    EXPECT_NE(in.script.find("A gap in every chart, shaded: no sweep for more than 1.25 s, or all reads of a sweep failed."), std::string::npos);

    // Without the pause the same rows are one line.
    log.unix_ms = {0, 250, 500, 750, 1000, 1250};
    const plot_input steady = plot_script(log, "t", picture_format::svg);
    EXPECT_EQ(steady.data[0].find("\n\n"), std::string::npos) << steady.data[0];
    EXPECT_EQ(steady.script.find("set object"), std::string::npos);
}

TEST(PlotScript, ADeviceDropIsShadedFromItsFirstFailedSweepToItsEnd) {
    // Sweeps 110 ms apart; then a sweep whose reads all failed, a pause of
    // 4.5 s inside the drop and a sweep that read one field again: the whole
    // stretch is one shaded gap, and no line crosses it.
    value_log_data log = one_field('A', {1, 2, 3, std::nullopt, 4, 5, 6});
    log.unix_ms = {0, 110, 220, 330, 4830, 4940, 5050};
    log_series other = log.series[0];
    // Row 3 is the one missing in both fields. Row 4 has a value in the first, so the shading ends
    // there, at 4830 ms, although this field reads again only from row 5. It starts at 220 ms, the
    // last sweep that read something.
    other.values = {1, 1, 1, std::nullopt, std::nullopt, 1, 1};
    log.series.push_back(other);
    const plot_input in = plot_script(log, "t", picture_format::svg);
    EXPECT_NE(in.script.find("set object 1 rect from 3600.220, graph 0 to 3604.830, graph 1 behind"),
              std::string::npos)
        << in.script;
    EXPECT_EQ(in.script.find("set object 2 "), std::string::npos) << in.script;
    for (const std::string& data : in.data) {
        const std::vector<std::string> lines = lines_of(data);
        const auto blank = std::find(lines.begin(), lines.end(), "");
        ASSERT_NE(blank, lines.end()) << data;
        EXPECT_EQ(blank[-1].rfind("3600.220 ", 0), 0u) << data;
    }
    // The limit follows the log's own pace: five steps of 110 ms are 0.55 s.
    EXPECT_NE(in.script.find("no sweep for more than 0.55 s, or all reads of a sweep failed."), std::string::npos);
}

TEST(PlotScript, AWindowDrawsItsRowsAndTheirNeighboursToItsEdges) {
    value_log_data log = one_field('R', {1, 2, 3, 4, 5, 6});
    // 2026-12-24T21:04:05+01:00 and every 250 ms
    const int64_t t0 = log.unix_ms[0];
    // Rows lie 250 ms apart from t0, so 400 to 800 ms holds those at 500 and 750. The row on
    // either side is drawn too, to carry the line to the chart's edges, but counts neither for the
    // y axis nor for the 2 of 6 in the title.
    plot_window window{t0 + 400, t0 + 800};
    EXPECT_EQ(rows_in_window(log, window), (std::vector<std::size_t>{2, 3}));
    const plot_input in = plot_script(log, "t", picture_format::svg, window);
    // Rows 1 to 4 are drawn; the axis is that of rows 2 and 3 (3 and 4).
    const std::vector<std::string> lines = lines_of(in.data[0]);
    ASSERT_EQ(lines.size(), 4u) << in.data[0];
    EXPECT_EQ(lines[0].rfind("1798146245.250 ", 0), 0u);
    EXPECT_EQ(lines[3].rfind("1798146246.000 ", 0), 0u);
    EXPECT_NE(in.script.find("set ytics ('3' 0, '4' 1)"), std::string::npos) << in.script;
    EXPECT_NE(in.script.find("set xrange [1798146245.400:1798146245.800]"), std::string::npos) << in.script;
    EXPECT_NE(in.script.find("set xtics 1798146245.400, 0.100"), std::string::npos) << in.script;
    EXPECT_NE(in.script.find("'t: 2 of 6 sweeps, 2026-12-24 21:04:05 to 21:04:05'"), std::string::npos);
}

TEST(PlotScript, ExtremeNumbersReachGnuplotAsSmallOnes) {
    // The lowest and highest value differ by more than a double can hold. As steps of the axis
    // they become small positions.
    const plot_input in = plot_script(one_field('R', {1e308, -1e308, 0, 1.7976931348623157e308}, "x"), "t",
                                      picture_format::svg);
    for (const std::string& line : lines_of(in.data[0])) {
        std::istringstream row(line);
        double t = 0, y = 0;
        ASSERT_TRUE(row >> t >> y) << line;
        EXPECT_LT(std::fabs(y), 100.0) << line;
    }
    EXPECT_EQ(in.script.find("inf"), std::string::npos) << in.script;
    EXPECT_EQ(in.script.find("e+308:"), std::string::npos) << in.script;

    // A row beside a window, far off the window's axis.
    const value_log_data log = one_field('A', {-1e308, 13.1, 13.2, 1e308});
    // Rows 1 and 2 are the window and set its axis near 13. Their neighbours would lie around
    // 1e308 steps away, so they are held at 1000000 steps, which still leads the line out of the
    // chart on the right side, below or above.
    const plot_input window = plot_script(log, "t", picture_format::svg, {log.unix_ms[1], log.unix_ms[2]});
    const std::vector<std::string> lines = lines_of(window.data[0]);
    ASSERT_EQ(lines.size(), 4u) << window.data[0];
    EXPECT_EQ(lines.front().substr(lines.front().find(' ')), " -1000000 NaN");
    EXPECT_EQ(lines.back().substr(lines.back().find(' ')), " 1000000 NaN");
}

TEST(PlotScript, ManyStatesAndFieldsStayASizeThatCanBeDrawn) {
    std::vector<std::optional<double>> values;
    for (int k = 0; k < 1000; ++k) values.emplace_back(k);
    value_log_data log = one_field('P', values);
    log.series[0].state_names.clear();
    for (int k = 0; k < 1000; ++k) log.series[0].state_names.push_back("s" + std::to_string(k));
    // Each of the 1000 states occurs once, too many for a label each. The labels are thinned, with
    // s66 next after s0, and the last one is kept; the height stops at 16 rows, 256 of the 370 px.
    const plot_input states = plot_script(log, "t", picture_format::svg);
    EXPECT_NE(states.script.find("set terminal svg size 1000,370 "), std::string::npos)  // 16 rows of 16 px
        << states.script.substr(0, 80);
    EXPECT_NE(states.script.find("'s0' 0, 's66' 66, "), std::string::npos);
    EXPECT_NE(states.script.find(", 's999' 999)"), std::string::npos);

    value_log_data wide = one_field('B', {0, 1});
    // Six more fields than may be drawn, 70 in all: the surplus is dropped with a warning and the
    // first 64 still get their charts.
    wide.series.resize(max_charts + 6, wide.series[0]);
    const plot_input in = plot_script(wide, "t", picture_format::svg);
    EXPECT_EQ(in.data.size(), max_charts);
    EXPECT_EQ(in.warnings, std::vector<std::string>{"only the first 64 of 70 fields are drawn"});
}

TEST(PlotScript, GnuplotStrings) {
    EXPECT_EQ(gnuplot_string("plain"), "'plain'");
    EXPECT_EQ(gnuplot_string("it's"), "'it''s'");
    EXPECT_EQ(gnuplot_string("a\tb\x7f\xc3\xa9"), "'a?b\?\?\?'");
}

TEST(PlotScript, PictureFormatByExtension) {
    picture_format f;
    ASSERT_TRUE(picture_format_of("a/b.svg", f));
    EXPECT_EQ(f, picture_format::svg);
    ASSERT_TRUE(picture_format_of("B.PNG", f));
    EXPECT_EQ(f, picture_format::png);
    // Case does not matter, but the name must end in the dot and the whole extension, so svg alone
    // and a.svgz are refused.
    for (const char* bad : {"a.pdf", "svg", ".sv", "a.svgz", ""}) EXPECT_FALSE(picture_format_of(bad, f)) << bad;
}

}  // namespace
}  // namespace dorvan
