#include "records/plot_script.h"

#include <gtest/gtest.h>

#include <sstream>

namespace dorvan::records {
namespace {

// A log of one field with the given values, one row every 250 ms.
value_log_data one_field(char disp_format, const std::vector<std::optional<double>>& values,
                         std::string name = "Battery (V)") {
    value_log_data log;
    log.utc_offset_minutes = 60;
    for (std::size_t r = 0; r < values.size(); ++r) log.unix_ms.push_back(1798142645000 + 250 * static_cast<int64_t>(r));
    log_series s;
    s.name = std::move(name);
    s.has_identity = true;
    s.id = {'H', 0x0100, disp_format, 0};
    s.kind = kind_of_format(disp_format);
    s.values = values;
    if (s.kind == value_kind::state) s.state_names = {"Reset", "Park", "Revers", "Neut", "Drive"};
    log.series.push_back(s);
    return log;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(PlotScript, DataKeepsGapsDotsAndTheEndsOfFlatRuns) {
    const std::optional<double> gap;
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
    EXPECT_NE(in.script.find("plot 'f1.dat' using ($1):2 with lines"), std::string::npos) << in.script;
    EXPECT_NE(in.script.find("'' using ($1):3 with points"), std::string::npos);
}

TEST(PlotScript, BitsAndStatesAsStepsWithTheirNames) {
    const plot_input bits = plot_script(one_field('B', {0, 1, 0}), "t", picture_format::png);
    EXPECT_NE(bits.script.find("with steps"), std::string::npos);
    EXPECT_NE(bits.script.find("set ytics ('0' 0, '1' 1)"), std::string::npos);
    EXPECT_EQ(bits.script.rfind("set terminal pngcairo", 0), 0u);

    const plot_input states = plot_script(one_field('P', {4, 1, 4}), "t", picture_format::svg);
    EXPECT_NE(states.script.find("with steps"), std::string::npos);
    EXPECT_NE(states.script.find("set ytics ('Park' 0, 'Drive' 1)"), std::string::npos) << states.script;
    EXPECT_EQ(states.script.rfind("set terminal svg", 0), 0u);

    const plot_input volts = plot_script(one_field('K', {2.5, 4.75}), "t", picture_format::svg);
    EXPECT_NE(volts.script.find("set ytics ('2.5' 0, '3.0' 1, '3.5' 2, '4.0' 3, '4.5' 4)"), std::string::npos)
        << volts.script;
}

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
    const plot_input in = plot_script(one_field('R', {1, 2}, name), "t'\n`x`", picture_format::svg);
    int name_lines = 0;
    for (const std::string& line : lines_of(in.script)) {
        EXPECT_EQ(line.rfind("set output", 0), std::string::npos) << line;
        if (line.find("rm -rf") != std::string::npos) {
            ++name_lines;
            EXPECT_NE(line.find("set label 1 'a''b `rm -rf x` @m?set output ''/etc/x'''"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(name_lines, 1);
    EXPECT_NE(in.script.find("plot 'f1.dat'"), std::string::npos);
    EXPECT_NE(in.script.find("set label 101 't''?`x`: 2 sweeps"), std::string::npos) << in.script;
    EXPECT_NE(in.script.find("noenhanced"), std::string::npos);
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
    for (const char* bad : {"a.pdf", "svg", ".sv", "a.svgz", ""}) EXPECT_FALSE(picture_format_of(bad, f)) << bad;
}

}  // namespace
}  // namespace dorvan::records
