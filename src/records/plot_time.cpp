/*
 * Turns a window end typed as text into ms since 1970 UTC, in two steps. parse_plot_time needs no
 * log: it checks the shape, fills in missing seconds and fraction, and leaves the calendar work to
 * parse_iso8601. plot_time_unix_ms then places a time without a zone or date by the log's offset
 * and first row.
 */
#include "records/plot_time.h"

#include <string>

#include "clock/local_time.h"

namespace dorvan {
namespace {

constexpr int64_t day_ms = 86'400'000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "HH:MM[:SS[.f[f[f]]]]" at the start of text, as "HH:MM:SS.fff"; the rest
// of the text in rest.
bool clock_part(std::string_view text, std::string& out, std::string_view& rest) {
    const auto digits_at = [&](std::size_t at) { return at + 2 <= text.size() && is_digit(text[at]) && is_digit(text[at + 1]); };
    if (!digits_at(0) || text.size() < 5 || text[2] != ':' || !digits_at(3)) return false;
    out = std::string(text.substr(0, 5));
    std::size_t at = 5;
    if (at < text.size() && text[at] == ':') {
        if (!digits_at(at + 1)) return false;
        out += text.substr(at, 3);
        at += 3;
        std::string fraction;
        if (at < text.size() && text[at] == '.') {
            ++at;
            while (at < text.size() && is_digit(text[at]) && fraction.size() < 3) fraction.push_back(text[at++]);
            // A fourth digit is refused rather than dropped, and so is a bare point.
            if (fraction.empty() || (at < text.size() && is_digit(text[at]))) return false;
        }
        // ".5" means 500 ms, so the zeros go on the right.
        fraction.resize(3, '0');
        out += "." + fraction;
    } else {
        out += ":00.000";
    }
    rest = text.substr(at);
    return true;
}

}  // namespace

bool parse_plot_time(std::string_view text, plot_time& out) {
    std::string clock;
    std::string_view rest;
    int64_t ms = 0;
    int offset = 0;
    if (clock_part(text, clock, rest)) {
        // With 1970-01-01 in UTC as a borrowed date, the parsed result is already ms since
        // midnight.
        if (!rest.empty() || !parse_iso8601("1970-01-01T" + clock + "Z", ms, offset) || ms >= day_ms) return false;
        out = {plot_time::form::clock, ms};
        return true;
    }
    if (text.size() < 11 || (text[10] != 'T' && text[10] != ' ') || !clock_part(text.substr(11), clock, rest))
        return false;
    const std::string date(text.substr(0, 10));
    if (rest.empty()) {
        // The "Z" stands in for an offset not known yet; plot_time_unix_ms subtracts the log's.
        if (!parse_iso8601(date + "T" + clock + "Z", ms, offset)) return false;
        out = {plot_time::form::local, ms};
        return true;
    }
    if (!parse_iso8601(date + "T" + clock + std::string(rest), ms, offset)) return false;
    out = {plot_time::form::absolute, ms};
    return true;
}

int64_t plot_time_unix_ms(const plot_time& t, const log_survey& log) {
    const int64_t offset_ms = static_cast<int64_t>(log.utc_offset_minutes) * 60'000;
    switch (t.kind) {
    case plot_time::form::absolute: return t.ms;
    case plot_time::form::local: return t.ms - offset_ms;
    case plot_time::form::clock: break;
    }
    // The first moment at or after the log's start with that clock time.
    const int64_t first_local = log.unix_ms.empty() ? 0 : log.unix_ms[0] + offset_ms;
    // Integer division rounds toward zero, so negative times are shifted to round down: -1 ms is
    // day -1, not 0.
    const int64_t day = first_local >= 0 ? first_local / day_ms : (first_local - day_ms + 1) / day_ms;
    int64_t local = day * day_ms + t.ms;
    // With a first row at 23:50, "00:10" on that day is too early and moves to the next.
    if (local < first_local) local += day_ms;
    return local - offset_ms;
}

}  // namespace dorvan
