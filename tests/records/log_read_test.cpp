/*
 * Checks how read_value_log() turns the CSV text of a log into times and one series for each
 * column after "time". A first group of tests covers good logs and the messages for broken ones,
 * where the read fails. The others cover logs that are still usable: cells or rows that cannot be
 * used are left out, the rest is kept, and a warning gives their number or the place.
 */
#include "records/log_read.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace dorvan {
namespace {

// The first four value columns carry an identity in square brackets, the last two only a name.
// Empty cells stand for readings that are missing.
const char log_text[] =
    "time,\"Battery (V) [H,0100,A,0]\",\"Brake [H,0104,B,1]\",\"State [H,0108,P,0]\",\"Word [X,0000,R,0]\",speed,mode\r\n"
    "2026-12-24T21:04:05.123+01:00,5.98,1,Drive,-1,12.5,on\r\n"
    "2026-12-24T21:04:05.373+01:00,,0,Weird,,13,\r\n"
    "2026-12-24T21:04:05.623+01:00,6.04,,Park,7,,off\r\n";

TEST(ReadValueLog, TimesKindsValuesAndGaps) {
    value_log_data log;
    std::string error;
    ASSERT_TRUE(read_value_log(log_text, log, error)) << error;
    // Milliseconds since 1970 in UTC: 21:04:05.123 at +01:00 is 20:04:05.123 UTC. The rows are 250
    // ms apart, and the offset is kept apart from the times.
    EXPECT_EQ(log.unix_ms, (std::vector<int64_t>{1798142645123, 1798142645373, 1798142645623}));
    EXPECT_EQ(log.utc_offset_minutes, 60);
    ASSERT_EQ(log.series.size(), 6u);

    // "speed" and "mode" have no identity, so their kind follows from the cells: 12.5 and 13 read
    // as numbers, "on" and "off" do not and become states.
    const value_kind kinds[] = {value_kind::volts,   value_kind::bit,     value_kind::state,
                                value_kind::integer, value_kind::integer, value_kind::state};
    const char* names[] = {"Battery (V)", "Brake", "State", "Word", "speed", "mode"};
    for (std::size_t c = 0; c < 6; ++c) {
        EXPECT_EQ(log.series[c].kind, kinds[c]) << c;
        EXPECT_EQ(log.series[c].name, names[c]) << c;
        // Only columns 0 to 3 have the bracketed part, which is also cut from the name.
        EXPECT_EQ(log.series[c].has_identity, c < 4) << c;
    }
    EXPECT_EQ(log.series[0].id, (item_identity{'H', 0x0100, 'A', 0}));

    const auto& volts = log.series[0].values;
    EXPECT_EQ(volts[0], 5.98);
    // An empty cell keeps its place as a value without content, so index n in a series still
    // belongs to time n.
    EXPECT_FALSE(volts[1].has_value());
    EXPECT_EQ(volts[2], 6.04);
    EXPECT_FALSE(log.series[1].values[2].has_value());

    // States keep the display's numbering; unknown names come after UNDEF.
    const log_series& state = log.series[2];
    EXPECT_EQ(state.values[0], 4.0);
    EXPECT_EQ(state.values[2], 1.0);
    // "UNDEF" is number 11, the last of the known names, so the first unknown name gets 12.
    EXPECT_EQ(state.values[1], 12.0);
    EXPECT_EQ(state.state_names[11], "UNDEF");
    EXPECT_EQ(state.state_names[12], "Weird");
    EXPECT_EQ(log.series[4].values[0], 12.5);
    // "off" is the last new name in its column and so has the highest number.
    EXPECT_EQ(log.series[5].values[2], static_cast<double>(log.series[5].state_names.size() - 1));
}

// Each of these makes the whole read fail. The message names the row, counted from 1 after the
// header, and for a bad cell the column too, without its identity.
TEST(ReadValueLog, SaysWhatIsWrong) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"a,b\r\n1,2\r\n", "not a value log: the first column is not \"time\""},
        {"", "not a value log: the first column is not \"time\""},
        {"time,\"V [H,0100,A,0]\"\r\n2026-12-24T21:04:05.123+01:00,1,2\r\n", "row 1: 3 cells where the header has 2"},
        // A row is read no further than one cell past the header's.
        {"time,\"V [H,0100,A,0]\"\r\n2026-12-24T21:04:05.123+01:00,1,2,3,4,5,6\r\n",
         "row 1: more than 3 cells where the header has 2"},
        {"time,\"V [H,0100,A,0]\"\r\n2026-12-24T21:04:05.123+01:00\r\n", "row 1: 1 cell where the header has 2"},
        {"time,\"V [H,0100,A,0]\"\r\nyesterday,1\r\n", "row 1: not a time: \"yesterday\""},
        {"time,\"V [H,0100,A,0]\"\r\n2026-12-24T21:04:05.123+01:00,high\r\n",
         "row 1, column \"V\": not a number: \"high\""},
        // Both signs: not a number, whatever a number reader makes of it.
        {"time,\"V [H,0100,A,0]\"\r\n2026-12-24T21:04:05.123+01:00,+-1\r\n",
         "row 1, column \"V\": not a number: \"+-1\""},
        {"time,\"V [H,0100,A,0]\r\n", "line 1: a quoted field is never closed"},
        // Outside bytes are quoted safe to print.
        {"time,\"V\x1b[2J [H,0100,A,0]\"\r\n2026-12-24T21:04:05.123+01:00,\x1b]2;PWNED\x07\r\n",
         "row 1, column \"V\\x1b[2J\": not a number: \"\\x1b]2;PWNED\\x07\""},
    };
    for (const auto& c : cases) {
        value_log_data log;
        std::string error;
        EXPECT_FALSE(read_value_log(c.text, log, error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

// February 30 and June 31 have the form of a time but no place in the calendar. Such a row is
// dropped whole, unlike "yesterday", which is no time at all and fails the read.
TEST(ReadValueLog, ARowOnADayThatDoesNotExistIsLeftOutWithAWarning) {
    const std::string text = std::string("time,\"V [H,0100,A,0]\"\r\n") +
                             "2026-02-28T23:59:59.000+01:00,1\r\n"
                             "2026-02-30T00:00:00.000+01:00,2\r\n"
                             "2026-06-31T00:00:00.000+01:00,3\r\n"
                             "2026-07-01T00:00:00.000+01:00,4\r\n";
    value_log_data log;
    std::string error;
    ASSERT_TRUE(read_value_log(text, log, error)) << error;
    ASSERT_EQ(log.series.size(), 1u);
    // The rows before and after the two bad ones stay, in order.
    EXPECT_EQ(log.series[0].values, (std::vector<std::optional<double>>{1, 4}));
    EXPECT_EQ(log.warnings, std::vector<std::string>{"2 rows are dated on a day its month does not have (the first "
                                                     "in row 2): left out"});
}

// Ends in CR LF, so rows can be appended directly. The tests for cut rows and for many state names
// both build on it.
const char header[] = "time,\"V [H,0100,A,0]\",\"State [H,0108,P,0]\"\r\n";
const char row1[] = "2026-12-24T21:04:05.123+01:00,13.46,Drive\r\n";

TEST(ReadValueLog, LeavesOutACutLastRowWithAWarning) {
    // Wherever the log stopped in its last row, that row is left out: a cut
    // number ("13.4" of "13.46") or a cut name reads as a value that never was.
    const std::string whole = std::string(header) + row1;
    // The pieces end inside the time, a number, a name, between CR and LF, and inside an open
    // quote. A missing line end is enough to leave the row out, even where its cells look
    // complete, and the open quote is not an error here as it is in a finished line.
    for (const std::string cut : {"2026-12-24T21:0", "2026-12-24T21:04:05.373+01:00,13.4",
                                  "2026-12-24T21:04:05.373+01:00,13.46,Dr", "2026-12-24T21:04:05.373+01:00,13.46,Drive\r",
                                  "2026-12-24T21:04:05.373+01:00,\"13"}) {
        value_log_data log;
        std::string error;
        ASSERT_TRUE(read_value_log(whole + cut, log, error)) << cut << ": " << error;
        // Times and values must shrink together: one row is left in both.
        EXPECT_EQ(log.unix_ms.size(), 1u) << cut;
        ASSERT_EQ(log.series.size(), 2u);
        EXPECT_EQ(log.series[0].values, (std::vector<std::optional<double>>{13.46})) << cut;
        EXPECT_EQ(log.warnings,
                  std::vector<std::string>{"row 2 has no line end (the log stopped while it was written): left out"})
            << cut;
    }
    value_log_data log;
    std::string error;
    ASSERT_TRUE(read_value_log(whole, log, error)) << error;
    // A log that ends with a full line gives no warning.
    EXPECT_TRUE(log.warnings.empty());
    // Without a complete header no column is known, so a cut there fails the read instead of
    // giving a warning.
    EXPECT_FALSE(read_value_log("time,\"V [H,01", log, error));
    EXPECT_EQ(error, "not a value log: its header has no line end (the log stopped while it was started)");
}

TEST(ReadValueLog, LeavesOutNumbersThatCannotBeDrawn) {
    // 1e308 still fits a double and stays. 1e400 is too large for one and -1e-400 too close to
    // zero, so both are out of range, like inf and nan.
    const std::string text = std::string("time,\"V [H,0100,A,0]\",count\r\n") +
                             "2026-12-24T21:04:05.000+01:00,1e308,inf\r\n"
                             "2026-12-24T21:04:06.000+01:00,-1e308,-inf\r\n"
                             "2026-12-24T21:04:07.000+01:00,nan,1e400\r\n"
                             "2026-12-24T21:04:08.000+01:00,-1e-400,7\r\n";
    value_log_data log;
    std::string error;
    ASSERT_TRUE(read_value_log(text, log, error)) << error;
    ASSERT_EQ(log.series.size(), 2u);
    EXPECT_EQ(log.series[1].kind, value_kind::integer);  // inf and nan are numbers, if undrawable ones
    const std::optional<double> none;
    // The cells left out become gaps and their rows stay, so both series keep four values.
    EXPECT_EQ(log.series[0].values, (std::vector<std::optional<double>>{1e308, -1e308, none, none}));
    EXPECT_EQ(log.series[1].values, (std::vector<std::optional<double>>{none, none, none, 7}));
    // One warning for each column, with the count and the first row: "V" loses rows 3 and 4,
    // "count" rows 1, 2 and 3.
    EXPECT_EQ(log.warnings,
              (std::vector<std::string>{
                  "column \"V\": 2 cells beyond the numbers that can be drawn (inf, nan, or out of range; the first "
                  "in row 3): left out",
                  "column \"count\": 3 cells beyond the numbers that can be drawn (inf, nan, or out of range; the "
                  "first in row 1): left out"}));
}

TEST(ReadValueLog, NumbersEveryDistinctStateName) {
    // Many names, each its own state in order of appearance, and each name
    // met again keeps its number.
    constexpr int names = 5000;
    std::string text = header;
    // Goes through s0 to s4999 twice, so row 5000, counted from 0, brings s0 again and must reuse
    // its number.
    for (int i = 0; i < 2 * names; ++i)
        text += "2026-12-24T21:04:05.000+01:00,1,s" + std::to_string(i % names) + "\r\n";
    value_log_data log;
    std::string error;
    ASSERT_TRUE(read_value_log(text, log, error)) << error;
    const log_series& state = log.series[1];
    // The 12 known names, 0 to 11, come first. So s0 is 12, s4999 is 5011, and the list holds 5012
    // names.
    ASSERT_EQ(state.state_names.size(), 12u + names);
    for (int i = 0; i < 2 * names; ++i) {
        // An assertion that ends the test, so one wrong number does not print thousands of
        // failures.
        ASSERT_EQ(state.values[static_cast<std::size_t>(i)], 12.0 + i % names) << i;
        EXPECT_EQ(state.state_names[static_cast<std::size_t>(12 + i % names)], "s" + std::to_string(i % names));
    }
}

}  // namespace
}  // namespace dorvan
