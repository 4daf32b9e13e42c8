#include "clock/local_time.h"

#include <cstdio>
#include <ctime>

namespace dorvan {
namespace {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool leap_year(int y) {
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

int days_in_month(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap_year(y) ? 29 : days[m - 1];
}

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

local_time to_local_time(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const auto ms = time_point_cast<milliseconds>(t);
    auto whole = time_point_cast<seconds>(ms);
    if (whole > ms) whole -= seconds(1);  // floor for times before 1970
    const std::time_t tt = system_clock::to_time_t(whole);
    std::tm tm{};
    ::localtime_r(&tt, &tm);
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

std::string iso8601(const local_time& t) {
    const int offset = t.utc_offset_minutes < 0 ? -t.utc_offset_minutes : t.utc_offset_minutes;
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.millisecond, t.utc_offset_minutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return text;
}

time_text read_iso8601(std::string_view text, int64_t& unix_ms, int& utc_offset_minutes) {
    int y, mo, d, h, mi, s, ms = 0;
    if (!digits(text, 0, 4, y) || text.size() < 19 || text[4] != '-' || !digits(text, 5, 2, mo) || text[7] != '-' ||
        !digits(text, 8, 2, d) || text[10] != 'T' || !digits(text, 11, 2, h) || text[13] != ':' ||
        !digits(text, 14, 2, mi) || text[16] != ':' || !digits(text, 17, 2, s))
        return time_text::malformed;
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
        if (at >= text.size() || (text[at] != '+' && text[at] != '-') || !digits(text, at + 1, 2, oh) ||
            at + 3 >= text.size() || text[at + 3] != ':' || !digits(text, at + 4, 2, om) || oh > 23 || om > 59)
            return time_text::malformed;
        offset = (oh * 60 + om) * (text[at] == '-' ? -1 : 1);
        at += 6;
    }
    if (at != text.size()) return time_text::malformed;
    // Well formed, but a day the month does not have (30 February, 31 June).
    if (d > days_in_month(y, mo)) return time_text::no_such_day;
    const int64_t days = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    const int64_t local_s = ((days * 24 + h) * 60 + mi) * 60 + s;
    unix_ms = (local_s - static_cast<int64_t>(offset) * 60) * 1000 + ms;
    utc_offset_minutes = offset;
    return time_text::read;
}

bool parse_iso8601(std::string_view text, int64_t& unix_ms, int& utc_offset_minutes) {
    return read_iso8601(text, unix_ms, utc_offset_minutes) == time_text::read;
}

}  // namespace dorvan
