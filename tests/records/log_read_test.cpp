#include "records/log_read.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dorvan::records {
namespace {

const char log_text[] =
    "time,\"Battery (V) [H,0100,A,0]\",\"Brake [H,0104,B,1]\",\"State [H,0108,P,0]\",\"Word [X,0000,R,0]\",speed,mode\r\n"
    "2026-12-24T21:04:05.123+01:00,5.98,1,Drive,-1,12.5,on\r\n"
    "2026-12-24T21:04:05.373+01:00,,0,Weird,,13,\r\n"
    "2026-12-24T21:04:05.623+01:00,6.04,,Park,7,,off\r\n";

TEST(ReadValueLog, TimesKindsValuesAndGaps) {
    value_log_data log;
    std::string error;
    ASSERT_TRUE(read_value_log(log_text, log, error)) << error;
    EXPECT_EQ(log.unix_ms, (std::vector<int64_t>{1798142645123, 1798142645373, 1798142645623}));
    EXPECT_EQ(log.utc_offset_minutes, 60);
    ASSERT_EQ(log.series.size(), 6u);

    const value_kind kinds[] = {value_kind::volts,   value_kind::bit,     value_kind::state,
                                value_kind::integer, value_kind::integer, value_kind::state};
    const char* names[] = {"Battery (V)", "Brake", "State", "Word", "speed", "mode"};
    for (std::size_t c = 0; c < 6; ++c) {
        EXPECT_EQ(log.series[c].kind, kinds[c]) << c;
        EXPECT_EQ(log.series[c].name, names[c]) << c;
        EXPECT_EQ(log.series[c].has_identity, c < 4) << c;
    }
    EXPECT_EQ(log.series[0].id, (item_identity{'H', 0x0100, 'A', 0}));

    const auto& volts = log.series[0].values;
    EXPECT_EQ(volts[0], 5.98);
    EXPECT_FALSE(volts[1].has_value());
    EXPECT_EQ(volts[2], 6.04);
    EXPECT_FALSE(log.series[1].values[2].has_value());

    // States keep the display's numbering; unknown names come after UNDEF.
    const log_series& state = log.series[2];
    EXPECT_EQ(state.values[0], 4.0);
    EXPECT_EQ(state.values[2], 1.0);
    EXPECT_EQ(state.values[1], 12.0);
    EXPECT_EQ(state.state_names[11], "UNDEF");
    EXPECT_EQ(state.state_names[12], "Weird");
    EXPECT_EQ(log.series[4].values[0], 12.5);
    EXPECT_EQ(log.series[5].values[2], static_cast<double>(log.series[5].state_names.size() - 1));
}

TEST(ReadValueLog, SaysWhatIsWrong) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"a,b\r\n1,2\r\n", "not a value log: the first column is not \"time\""},
        {"", "not a value log: the first column is not \"time\""},
        {"time,\"V [H,0100,A,0]\"\r\n2026-12-24T21:04:05.123+01:00,1,2\r\n", "row 1: 3 cells where the header has 2"},
        {"time,\"V [H,0100,A,0]\"\r\nyesterday,1\r\n", "row 1: not a time: \"yesterday\""},
        {"time,\"V [H,0100,A,0]\"\r\n2026-12-24T21:04:05.123+01:00,high\r\n",
         "row 1, column \"V\": not a number: \"high\""},
        {"time,\"V [H,0100,A,0]\r\n", "line 1: a quoted field is never closed"},
    };
    for (const auto& c : cases) {
        value_log_data log;
        std::string error;
        EXPECT_FALSE(read_value_log(c.text, log, error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
}  // namespace dorvan::records
