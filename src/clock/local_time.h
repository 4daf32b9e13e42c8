#pragma once
// Wall-clock times as the records write them (value log, protocol trace,
// dorvan read): local time with milliseconds and the UTC offset, in ISO 8601
// ("2026-12-24T21:04:05.123+01:00").
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace dorvan {

struct local_time {
    int year = 1970;
    int month = 1;  // 1 to 12
    int day = 1;    // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;  // 0 to 60 (a leap second)
    int millisecond = 0;
    int utc_offset_minutes = 0;  // east of UTC positive
};

// The local time of t by the process's time zone (TZ), to the millisecond
// below it. The last second converted is kept per thread and used again
// while TZ and what tzset() made of it stay the same.
local_time to_local_time(std::chrono::system_clock::time_point t);

std::string iso8601(const local_time& t);
// The same, appended to out (no text of its own to allocate).
void append_iso8601(const local_time& t, std::string& out);

// Reads what iso8601 writes ("Z" for UTC and a missing millisecond part are
// accepted too). Gives the moment as milliseconds since 1970-01-01 UTC and
// the offset it was written with. A day the month does not have (by the
// proleptic Gregorian calendar, leap years included) is told apart from
// text that is not a time at all.
enum class time_text { read, malformed, no_such_day };
time_text read_iso8601(std::string_view text, int64_t& unix_ms, int& utc_offset_minutes);

// The same, true only for a time read.
bool parse_iso8601(std::string_view text, int64_t& unix_ms, int& utc_offset_minutes);

}  // namespace dorvan
