#pragma once
// The ends of a plot's window, as the operator gives them (--from, --to):
//  - ISO 8601: "2026-12-24T21:04:05" ('T' or a space between date and
//    clock), seconds and a fraction of up to three digits optional, then
//    optionally "Z" or an offset "+01:00"; without one, the time is read in
//    the log's offset (that of its first row).
//  - A clock time "21:04", "21:04:05" or "21:04:05.5": the first moment at
//    or after the log's first row with that clock time, in the log's offset
//    (on a log that crosses midnight, "00:10" is the next day's).
#include <cstdint>
#include <string_view>

#include "records/log_read.h"

namespace dorvan {

struct plot_time {
    enum class form { absolute, local, clock } kind = form::absolute;
    // absolute: ms since 1970 UTC; local: the same read as if it were UTC
    // (wall clock, no offset yet); clock: ms since midnight.
    int64_t ms = 0;
};

bool parse_plot_time(std::string_view text, plot_time& out);

// The moment in ms since 1970 UTC, placed by the log's first row (a log
// without rows is read as UTC on 1970-01-01).
int64_t plot_time_unix_ms(const plot_time& t, const log_survey& log);

}  // namespace dorvan
