/*
 * Converts between moments in time, local calendar fields and ISO 8601 text. On the way out,
 * to_local_time splits a time point into fields, reusing the thread's last converted second while
 * the zone is unchanged, and append_iso8601 writes them. On the way back, read_iso8601 checks the
 * text field by field and computes the moment by its own calendar arithmetic, so the process's
 * time zone plays no part in reading.
 */
#include "clock/local_time.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace dorvan {
namespace {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day comes last in its year.
    y -= m <= 2;
    // Division truncates toward zero, so a negative year is shifted first to round down: -1 gives
    // era -1 and year 399 of that era.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year from 1 March: 1 April gives (153 * 1 + 2) / 5 + 1 - 1 = 31, and 1 January
    // gives 306.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days. For 1970-01-01, era 4 and day 135080 of it make 584388
    // + 135080 = 719468, so the result is 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool leap_year(int y) {
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

// m must be 1 to 12, as it indexes the table; read_iso8601 checks the month before calling.
int days_in_month(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap_year(y) ? 29 : days[m - 1];
}

// Checks its own bounds, and leaves out alone unless all count characters are digits.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
    if (at + count > text.size()) return false;
    int v = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
    }
    out = v;
    return true;
}

}  // namespace

namespace {

// The zone localtime_r works by: TZ as it is now and what tzset() made of
// it. A change of either makes a converted second stale.
struct zone_seen {
    std::string tz;
    bool tz_set = false;
    long offset = 0;
    const char* names[2] = {nullptr, nullptr};

    bool same_as_now() const {
        const char* now = std::getenv("TZ");
        // An unset TZ and an empty one both leave tz empty, so tz_set tells them apart. The zone
        // names are compared as pointers, not as text.
        return (now == nullptr ? !tz_set : tz_set && tz == now) && offset == ::timezone && names[0] == ::tzname[0] &&
               names[1] == ::tzname[1];
    }
    void take_now() {
        const char* now = std::getenv("TZ");
        tz_set = now != nullptr;
        tz = tz_set ? now : "";
        offset = ::timezone;
        names[0] = ::tzname[0];
        names[1] = ::tzname[1];
    }
};

// The last second converted, per thread: a trace line for each exchange and
// a log row for each sweep fall mostly in a second already converted.
struct converted_second {
    bool valid = false;
    std::time_t second = 0;
    zone_seen zone;
    std::tm tm{};
};

// The reference is to the thread's own cache, so the next call on the same thread may overwrite
// what it shows.
const std::tm& local_tm_of(std::time_t tt) {
    thread_local converted_second last;
    if (!last.valid || last.second != tt || !last.zone.same_as_now()) {
        // Cleared so that a failed conversion cannot leave the fields of the second before.
        last.tm = std::tm{};
        ::localtime_r(&tt, &last.tm);
        // Taken after the conversion, which may have read the zone first.
        last.zone.take_now();
        last.second = tt;
        last.valid = true;
    }
    return last.tm;
}

// Two digits of v (0 to 99) at p.
char* two_digits(char* p, int v) {
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
    return p + 2;
}

bool in(int v, int lo, int hi) { return v >= lo && v <= hi; }

}  // namespace

local_time to_local_time(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const auto ms = time_point_cast<milliseconds>(t);
    auto whole = time_point_cast<seconds>(ms);
    // The cast truncates toward zero: 1 ms before 1970 becomes second 0, is moved to -1, and gives
    // millisecond 999.
    if (whole > ms) whole -= seconds(1);  // floor for times before 1970
    const std::tm& tm = local_tm_of(system_clock::to_time_t(whole));
    local_time lt;
    lt.year = tm.tm_year + 1900;
    lt.month = tm.tm_mon + 1;
    lt.day = tm.tm_mday;
    lt.hour = tm.tm_hour;
    lt.minute = tm.tm_min;
    lt.second = tm.tm_sec;
    lt.millisecond = static_cast<int>((ms - whole).count());
    lt.utc_offset_minutes = static_cast<int>(tm.tm_gmtoff / 60);
    return lt;
}

void append_iso8601(const local_time& t, std::string& out) {
    // The sign is written apart from the digits: -90 minutes becomes 90 and is written "-01:30".
    const int offset = t.utc_offset_minutes < 0 ? -t.utc_offset_minutes : t.utc_offset_minutes;
    char text[48];
    // two_digits makes one character from each quotient and remainder, so a field outside its
    // width would give characters that are no digits; such times go to snprintf below.
    if (in(t.year, 0, 9999) && in(t.month, 0, 99) && in(t.day, 0, 99) && in(t.hour, 0, 99) &&
        in(t.minute, 0, 99) && in(t.second, 0, 99) && in(t.millisecond, 0, 999) && in(offset / 60, 0, 99)) {
        // Every field in its width: written digit by digit.
        char* p = two_digits(two_digits(text, t.year / 100), t.year % 100);
        *p++ = '-';
        p = two_digits(p, t.month);
        *p++ = '-';
        p = two_digits(p, t.day);
        *p++ = 'T';
        p = two_digits(p, t.hour);
        *p++ = ':';
        p = two_digits(p, t.minute);
        *p++ = ':';
        p = two_digits(p, t.second);
        *p++ = '.';
        *p++ = static_cast<char>('0' + t.millisecond / 100);
        p = two_digits(p, t.millisecond % 100);
        *p++ = t.utc_offset_minutes < 0 ? '-' : '+';
        p = two_digits(p, offset / 60);
        *p++ = ':';
        p = two_digits(p, offset % 60);
        out.append(text, static_cast<size_t>(p - text));
        return;
    }
    const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", t.year, t.month,
                                t.day, t.hour, t.minute, t.second, t.millisecond, t.utc_offset_minutes < 0 ? '-' : '+',
                                offset / 60, offset % 60);
    // snprintf returns the length it wanted, which may exceed the buffer, so the count is capped
    // at what was stored; on an error nothing is appended.
    out.append(text, n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), sizeof text - 1));
}

std::string iso8601(const local_time& t) {
    std::string text;
    append_iso8601(t, text);
    return text;
}

// Both results are written only when the answer is time_text::read.
time_text read_iso8601(std::string_view text, int64_t& unix_ms, int& utc_offset_minutes) {
    int y, mo, d, h, mi, s, ms = 0;
    // The length is checked before any separator is indexed; the first digits call checks its own
    // bounds.
    if (!digits(text, 0, 4, y) || text.size() < 19 || text[4] != '-' || !digits(text, 5, 2, mo) || text[7] != '-' ||
        !digits(text, 8, 2, d) || text[10] != 'T' || !digits(text, 11, 2, h) || text[13] != ':' ||
        !digits(text, 14, 2, mi) || text[16] != ':' || !digits(text, 17, 2, s))
        return time_text::malformed;
    // Day 31 passes here whatever the month, so that 31 June is reported as no_such_day and not as
    // malformed.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return time_text::malformed;
    std::size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        if (!digits(text, at + 1, 3, ms)) return time_text::malformed;
        at += 4;
    }
    int offset = 0;
    if (at < text.size() && text[at] == 'Z') {
        ++at;
    } else {
        int oh, om;
        // The offset is required: text that ends after the seconds or milliseconds is malformed.
        // Each index is checked against the size before it is used.
        if (at >= text.size() || (text[at] != '+' && text[at] != '-') || !digits(text, at + 1, 2, oh) ||
            at + 3 >= text.size() || text[at + 3] != ':' || !digits(text, at + 4, 2, om) || oh > 23 || om > 59)
            return time_text::malformed;
        offset = (oh * 60 + om) * (text[at] == '-' ? -1 : 1);
        at += 6;
    }
    // Anything after the zone makes the text malformed.
    if (at != text.size()) return time_text::malformed;
    // Well formed, but a day the month does not have (30 February, 31 June).
    if (d > days_in_month(y, mo)) return time_text::no_such_day;
    const int64_t days = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    // Second 60 simply carries over, so 23:59:60 counts the same as 00:00:00 of the next day.
    const int64_t local_s = ((days * 24 + h) * 60 + mi) * 60 + s;
    // Local time is ahead of UTC by the offset, so it is subtracted: 1970-01-01T01:00:00+01:00
    // gives 3600 - 60 * 60 = 0.
    unix_ms = (local_s - static_cast<int64_t>(offset) * 60) * 1000 + ms;
    utc_offset_minutes = offset;
    return time_text::read;
}

bool parse_iso8601(std::string_view text, int64_t& unix_ms, int& utc_offset_minutes) {
    return read_iso8601(text, unix_ms, utc_offset_minutes) == time_text::read;
}

}  // namespace dorvan
