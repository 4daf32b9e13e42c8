#include "records/plot_time.h"

#include <gtest/gtest.h>

#include "records/time_axis.h"
#include "records/row_gaps.h"

namespace dorvan {
namespace {

// A log whose first row is 2026-12-24T23:30:00.000+01:00.
value_log_data log_at_half_past_eleven() {
    value_log_data log;
    log.unix_ms = {1798151400000};
    log.utc_offset_minutes = 60;
    return log;
}

TEST(PlotTime, IsoTimesAndClockTimesFromTheLogsStart) {
    const value_log_data log = log_at_half_past_eleven();
    const int64_t first = log.unix_ms[0];
    const struct {
        const char* text;
        int64_t ms;
    } cases[] = {
        {"2026-12-24T23:30:00+01:00", first},
        {"2026-12-24T22:30:00Z", first},
        {"2026-12-24T23:30:00.250", first + 250},  // in the log's offset
        {"2026-12-24 23:30", first},
        {"2026-12-25T00:10:00", first + 40 * 60'000},
        {"23:30", first},
        {"23:30:05.5", first + 5500},
        // The first such moment at or after the log's start: past midnight
        // it is the next day's.
        {"00:10", first + 40 * 60'000},
        {"23:29", first + (24 * 60 - 1) * 60'000},
    };
    for (const auto& c : cases) {
        plot_time t;
        ASSERT_TRUE(parse_plot_time(c.text, t)) << c.text;
        EXPECT_EQ(plot_time_unix_ms(t, log), c.ms) << c.text;
    }
    for (const char* bad : {"", "23", "23:3", "24:00", "23:30:", "23:30:05.", "23:30:05.1234", "23:30x",
                            "2026-12-24", "2026-12-24T", "2026-13-01T00:00", "2026-12-24T23:30+1", "yesterday",
                            "23:30:05+01:00"}) {
        plot_time t;
        EXPECT_FALSE(parse_plot_time(bad, t)) << bad;
    }
}

TEST(TimeAxis, TicksAndLabelsForTheWindow) {
    const double day0 = 1798156800.0;  // a local midnight, in local wall-clock seconds
    const struct {
        double from, to;
        double step;
        const char* format;
    } cases[] = {
        {day0 + 10.05, day0 + 10.6, 0.1, "%H:%M:%.1S"},
        {day0 + 3600, day0 + 3615, 2, "%H:%M:%S"},
        {day0 + 3600, day0 + 3638, 5, "%H:%M:%S"},
        {day0, day0 + 3600, 10 * 60, "%H:%M"},
        {day0, day0 + 6 * 3600, 3600, "%H:%M"},
        {day0, day0 + 1.5 * 86400, 6 * 3600, "%m-%d %H:%M"},
        {day0, day0 + 30 * 86400, 7 * 86400, "%m-%d"},
        {day0, day0 + 3650 * 86400, 500 * 86400, "%m-%d"},
    };
    for (const auto& c : cases) {
        const time_axis a = time_axis_for(c.from, c.to);
        EXPECT_EQ(a.step, c.step) << c.to - c.from;
        EXPECT_EQ(a.format, c.format) << c.to - c.from;
        // The first tick is at or after the start and less than one step from it, so no tick is
        // missing at the left edge.
        EXPECT_GE(a.first, c.from);
        EXPECT_LT(a.first - c.from, a.step);
        EXPECT_LE((c.to - a.first) / a.step, max_time_tics);
    }
}

TEST(RowGaps, APauseIsFiveMediansAndAtLeastAQuarterSecond) {
    const struct {
        std::vector<int64_t> ms;
        int64_t threshold;
    } cases[] = {
        {{}, 250},
        {{0}, 250},
        {{0, 250, 500, 750, 60000, 60250}, 1250},          // sweeps of 250 ms
        {{0, 110, 220, 330, 4830, 4940}, 550},             // the dashboard's sweeps: a 4.5 s pause counts
        {{0, 10, 20, 30, 40, 50}, 250},                    // fast sweeps: jitter below the floor is no pause
        {{0, 2000, 4000, 6000, 30000, 32000}, 10000},      // slow sweeps of 2 s
        {{0, 2000, 1000, 3000, 5000, 7000}, 10000},        // a step back is left out of the median
    };
    for (const auto& c : cases) EXPECT_EQ(gap_threshold_ms(c.ms), c.threshold);
    EXPECT_TRUE(is_gap(5001, 5000));
    EXPECT_FALSE(is_gap(5000, 5000));
    EXPECT_TRUE(is_gap(-1, 5000));  // the clock was set back
}

}  // namespace
}  // namespace dorvan
