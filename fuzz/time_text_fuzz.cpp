// The time reader of the records (value log, trace, plot windows), from
// arbitrary text and from arbitrary fields: a time it reads, written again
// by iso8601 from the moment and offset it gave, reads as the same moment
// and offset; a time written from fields is read as the moment those
// fields name, and refused as no such day exactly when the month has not
// that day (leap years by the Gregorian rule).
//
// Input: byte 0 bit 0: fields (the next 12 bytes) rather than text.
#include <cstdint>
#include <string>
#include <string_view>

#include "clock/local_time.h"

#include "fuzz_check.h"

using namespace dorvan;

namespace {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and
// back (the well-known era arithmetic).
int64_t days_from_civil(int64_t y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t z, int64_t& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

int days_in(int64_t y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if (data[0] & 1) {
        if (size < 13) return 0;
        local_time t;
        t.year = (data[1] << 8 | data[2]) % 10000;
        t.month = 1 + data[3] % 12;
        t.day = 1 + data[4] % 31;
        t.hour = data[5] % 24;
        t.minute = data[6] % 60;
        t.second = data[7] % 60;
        t.millisecond = (data[8] << 8 | data[9]) % 1000;
        t.utc_offset_minutes = ((data[10] << 8 | data[11]) % (24 * 60)) * (data[12] & 1 ? -1 : 1);
        int64_t ms = 0;
        int offset = 0;
        const time_text r = read_iso8601(iso8601(t), ms, offset);
        if (t.day > days_in(t.year, t.month)) {
            check(r == time_text::no_such_day, "a day the month has not is not refused as such");
            return 0;
        }
        check(r == time_text::read, "a time written from fields is not read");
        const int64_t local_s =
            ((days_from_civil(t.year, t.month, t.day) * 24 + t.hour) * 60 + t.minute) * 60 + t.second;
        check(ms == (local_s - int64_t{t.utc_offset_minutes} * 60) * 1000 + t.millisecond, "another moment read");
        check(offset == t.utc_offset_minutes, "another offset read");
        return 0;
    }

    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    int64_t ms = 0;
    int offset = 0;
    if (read_iso8601(text, ms, offset) != time_text::read) return 0;
    check(offset > -24 * 60 && offset < 24 * 60, "an offset of a day or more");
    // The local time of that moment at that offset, written again.
    const int64_t local_ms = ms + int64_t{offset} * 60000;
    const int64_t day = floor_div(local_ms, 86400000);
    const int64_t in_day = local_ms - day * 86400000;
    local_time t;
    int64_t year = 0;
    civil_from_days(day, year, t.month, t.day);
    if (year < 0 || year > 9999) return 0;  // a leap second at the end of year 9999
    t.year = static_cast<int>(year);
    t.hour = static_cast<int>(in_day / 3600000);
    t.minute = static_cast<int>(in_day / 60000 % 60);
    t.second = static_cast<int>(in_day / 1000 % 60);
    t.millisecond = static_cast<int>(in_day % 1000);
    t.utc_offset_minutes = offset;
    int64_t ms_again = 0;
    int offset_again = 0;
    check(read_iso8601(iso8601(t), ms_again, offset_again) == time_text::read, "a time read, written again, refused");
    check(ms_again == ms && offset_again == offset, "a time read, written again, reads otherwise");
    return 0;
}
