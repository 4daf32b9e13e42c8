/*
 * Checks the conversions between a moment in milliseconds since 1970, local time fields and ISO
 * 8601 text. Writing is tested from fixed fields and reading from fixed texts, so neither depends
 * on the machine's zone. The last tests set the process's time zone through a fixture and go the
 * whole way from a moment to text and back.
 */
#include "clock/local_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "support/zone_guard.h"

namespace dorvan {
namespace {

using namespace std::chrono;

TEST(Iso8601, WritesLocalTimeWithMillisecondsAndOffset) {
    // The fields run from year to milliseconds, then the offset from UTC in minutes: 60 is +01:00
    // and -570 is -09:30, since 9 x 60 + 30 = 570.
    EXPECT_EQ(iso8601({2026, 12, 24, 21, 4, 5, 123, 60}), "2026-12-24T21:04:05.123+01:00");
    EXPECT_EQ(iso8601({2026, 1, 2, 3, 4, 5, 6, -570}), "2026-01-02T03:04:05.006-09:30");
    EXPECT_EQ(iso8601({1999, 7, 1, 0, 0, 0, 0, 0}), "1999-07-01T00:00:00.000+00:00");
    // Years outside four digits are written as printf's %04d writes them.
    EXPECT_EQ(iso8601({999, 1, 1, 0, 0, 0, 0, 0}), "0999-01-01T00:00:00.000+00:00");
    EXPECT_EQ(iso8601({10000, 1, 1, 0, 0, 0, 0, 0}), "10000-01-01T00:00:00.000+00:00");
    // The minus sign takes one of the four places, giving "-001". A second of 60 is written as it
    // stands.
    EXPECT_EQ(iso8601({-1, 12, 31, 23, 59, 60, 999, 0}), "-001-12-31T23:59:60.999+00:00");
    std::string out = "at ";
    // Appends, so the text already in the string has to survive.
    append_iso8601({2026, 12, 24, 21, 4, 5, 123, 60}, out);
    EXPECT_EQ(out, "at 2026-12-24T21:04:05.123+01:00");
}

TEST(Iso8601, ReadsBackTheMoment) {
    int64_t ms = 0;
    int offset = 0;
    ASSERT_TRUE(parse_iso8601("2026-12-24T21:04:05.123+01:00", ms, offset));
    EXPECT_EQ(ms, 1798142645123);  // 2026-12-24T20:04:05.123Z
    EXPECT_EQ(offset, 60);
    // The fraction may be left out and Z stands for offset 0. The next text names the same moment:
    // 10:34:05 plus 9 h 30 min is 20:04:05.
    ASSERT_TRUE(parse_iso8601("2026-12-24T20:04:05Z", ms, offset));
    EXPECT_EQ(ms, 1798142645000);
    ASSERT_TRUE(parse_iso8601("2026-12-24T10:34:05.000-09:30", ms, offset));
    EXPECT_EQ(ms, 1798142645000);
    EXPECT_EQ(offset, -570);
    // Wrong in turn: nothing at all, no time, a space for the T, month 13, two fraction digits, no
    // colon in the offset, a trailing character and hour 25.
    for (const char* bad : {"", "2026-12-24", "2026-12-24 21:04:05.123+01:00", "2026-13-24T21:04:05.123+01:00",
                            "2026-12-24T21:04:05.12+01:00", "2026-12-24T21:04:05.123+0100",
                            "2026-12-24T21:04:05.123+01:00x", "2026-12-24T25:04:05Z"})
        EXPECT_FALSE(parse_iso8601(bad, ms, offset)) << bad;
}

struct date_case {
    const char* name;
    const char* text;
    time_text expected;
};

class Iso8601Dates : public ::testing::TestWithParam<date_case> {};

// A day from 1 to 31 that its month lacks is no_such_day, while 0 and 32 are malformed whatever
// the month. The century years check the full leap rule: 1900 divides by 100 but not by 400, 2000
// by both. parse_iso8601 must succeed exactly when the detailed result is read.
TEST_P(Iso8601Dates, DaysAreCheckedAgainstTheirMonthAndLeapYears) {
    int64_t ms = 0;
    int offset = 0;
    EXPECT_EQ(read_iso8601(GetParam().text, ms, offset), GetParam().expected);
    EXPECT_EQ(parse_iso8601(GetParam().text, ms, offset), GetParam().expected == time_text::read);
}

INSTANTIATE_TEST_SUITE_P(
    Days, Iso8601Dates,
    ::testing::Values(date_case{"Feb28", "2026-02-28T00:00:00Z", time_text::read},
                      date_case{"Feb29InACommonYear", "2026-02-29T00:00:00Z", time_text::no_such_day},
                      date_case{"Feb30", "2026-02-30T00:00:00.000+01:00", time_text::no_such_day},
                      date_case{"Feb29InALeapYear", "2028-02-29T00:00:00Z", time_text::read},
                      date_case{"Feb29In1900", "1900-02-29T00:00:00Z", time_text::no_such_day},
                      date_case{"Feb29In2000", "2000-02-29T00:00:00Z", time_text::read},
                      date_case{"June31", "2026-06-31T12:00:00Z", time_text::no_such_day},
                      date_case{"June30", "2026-06-30T12:00:00Z", time_text::read},
                      date_case{"Sept31", "2026-09-31T12:00:00Z", time_text::no_such_day},
                      date_case{"Dec31", "2026-12-31T23:59:59.999Z", time_text::read},
                      date_case{"Day32", "2026-01-32T00:00:00Z", time_text::malformed},
                      date_case{"Day0", "2026-01-00T00:00:00Z", time_text::malformed}),
    [](const ::testing::TestParamInfo<date_case>& info) { return std::string(info.param.name); });

// The time zone of the process, set for one test and put back.
class TimeZone : public ::testing::Test {
protected:
    void use(const char* tz) { zone_.use(tz); }

private:
    testing::zone_guard zone_;
};

TEST_F(TimeZone, LocalTimeFollowsTheZoneAndItsSummerTime) {
    // Central European time without depending on the zone database.
    use("CET-1CEST,M3.5.0,M10.5.0/3");
    const auto winter = system_clock::time_point(milliseconds(1798142645123));  // 2026-12-24T20:04:05.123Z
    EXPECT_EQ(iso8601(to_local_time(winter)), "2026-12-24T21:04:05.123+01:00");
    const auto summer = system_clock::time_point(milliseconds(1782842645999));  // 2026-06-30T18:04:05.999Z
    EXPECT_EQ(iso8601(to_local_time(summer)), "2026-06-30T20:04:05.999+02:00");

    // The same second again in another zone: the second converted before
    // is not used for it.
    use("UTC0");
    // A conversion remembered by its second alone would give 21:04:05+01:00 here.
    EXPECT_EQ(iso8601(to_local_time(winter)), "2026-12-24T20:04:05.123+00:00");
    // POSIX zone strings count west as positive, so -05:30 lies east of Greenwich: 20:04:05 plus
    // 5:30 is 01:34:05 on the next day.
    use("XYZ-05:30");
    EXPECT_EQ(iso8601(to_local_time(winter + milliseconds(1))), "2026-12-25T01:34:05.124+05:30");
    int64_t ms = 0;
    int offset = 0;
    ASSERT_TRUE(parse_iso8601(iso8601(to_local_time(summer)), ms, offset));
    EXPECT_EQ(ms, 1782842645999);
}

}  // namespace
}  // namespace dorvan
