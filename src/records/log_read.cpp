/*
 * Turns the text of a value log into times, columns and numbers by scanning it more than once.
 * read cuts off an unfinished last row, takes the columns from the header, checks the rows while
 * collecting their times and, where a column without identity proves to hold states, scans again
 * to number its names. each_row then scans once per call, relying on the checks and state numbers
 * that read left behind, so it needs a read that succeeded. These scans skip the same rows, which
 * keeps a row's index in step with unix_ms.
 */
#include "records/log_read.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "records/csv.h"
#include "records/log_table.h"
#include "clock/local_time.h"
#include "text/shown_bytes.h"

namespace dorvan {
namespace {

// Marks a gap in a row's values. No cell's own value can be taken for it, since as_number reports
// a nan cell as not finite.
constexpr double no_value = std::numeric_limits<double>::quiet_NaN();
// The shortest row a log holds ("2026-12-24T21:04:05Z" and a line end), for
// a first guess at the number of rows.
constexpr std::size_t shortest_row = 21;

// The state names as the display shows them, in state order, each once.
const std::vector<std::string>& display_states() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> made;
        // A name listed twice would hold a second number that no cell could get, because emplace
        // keeps the first.
        for (const std::string& name : state_names())
            if (std::find(made.begin(), made.end(), name) == made.end()) made.push_back(name);
        return made;
    }();
    return names;
}

enum class cell_number { finite, not_finite, not_a_number };

// Numbers as from_chars reads them, one leading sign allowed ('+' or '-',
// never both); inf, nan and numbers beyond a double's range are numbers that
// cannot be drawn.
cell_number as_number(const std::string& cell, double& out) {
    const char* first = cell.data();
    const char* last = cell.data() + cell.size();
    if (first != last && *first == '+') {
        ++first;
        // from_chars takes no '+' but does take a '-', so without this test "+-5" would read as
        // -5.
        if (first != last && *first == '-') return cell_number::not_a_number;
    }
    const auto [end, ec] = std::from_chars(first, last, out);
    // The whole cell must be used up: "12V" stops at the V and is no number. This comes before the
    // range test, so "1e999" is a number out of range but "1e999x" is not a number.
    if (end != last || first == last) return cell_number::not_a_number;
    if (ec == std::errc::result_out_of_range) return cell_number::not_finite;
    if (ec != std::errc()) return cell_number::not_a_number;
    return std::isfinite(out) ? cell_number::finite : cell_number::not_finite;
}

bool blank_record(const csv_scanner::record_shape& shape) {
    return shape.count == 1 && shape.filled == 0;
}

// The rows of the text after its header: visit(r, fields, shape) for each
// record that is not blank, r counted from 1 with the blank ones. `limit`:
// the cells read of a row at most.
template <class Visit>
bool for_each_row(std::string_view text, std::size_t limit, Visit visit, std::string& error) {
    csv_scanner scanner(text);
    std::vector<std::string> fields;
    csv_scanner::record_shape shape;
    if (scanner.next(fields, 0, SIZE_MAX, shape, error) != csv_scanner::result::record) return false;
    for (std::size_t r = 1;; ++r) {
        switch (scanner.next(fields, max_read_fields + 1, limit, shape, error)) {
        case csv_scanner::result::end: return true;
        case csv_scanner::result::malformed: return false;
        case csv_scanner::result::record: break;
        }
        if (blank_record(shape)) continue;
        // A visitor that returns false ends the scan and must have set the error itself; to skip a
        // row it returns true.
        if (!visit(r, fields, shape)) return false;
    }
}

std::string cell_count_error(std::size_t r, const csv_scanner::record_shape& shape, std::size_t header) {
    return "row " + std::to_string(r) + ": " + (shape.stopped ? "more than " : "") + std::to_string(shape.count) +
           (shape.count == 1 ? " cell" : " cells") + " where the header has " + std::to_string(header);
}

}  // namespace

bool log_text_rows::read_header(std::string& error) {
    csv_scanner scanner(rows_text_);
    std::vector<std::string> header;
    csv_scanner::record_shape shape;
    const csv_scanner::result got = scanner.next(header, max_read_fields + 1, SIZE_MAX, shape, error);
    if (got == csv_scanner::result::malformed) return false;
    // A text without any record has no header[0], so the end is tested first.
    if (got == csv_scanner::result::end || header[0] != "time") {
        error = "not a value log: the first column is not \"time\"";
        return false;
    }
    // Counts the verdicts' column too, because every row is held to the full width of the header.
    header_fields_ = shape.count;
    // The verdicts' column of a log with limits is no item's: no series.
    const std::size_t columns =
        shape.count > 1 && shape.count == header.size() && header.back() == out_of_limits_title ? shape.count - 1
                                                                                                : shape.count;
    survey_.fields = columns - 1;
    // Cell c of the header becomes series c - 1. With 70 columns this makes 64 series while
    // survey_.fields says 69, so a caller can tell that some were not read.
    for (std::size_t c = 1; c < std::min(columns, max_read_fields + 1); ++c) {
        log_series s;
        const log_column column = parse_column_title(header[c], s.has_identity);
        s.name = column.name;
        s.id = column.id;
        // Without identity the kind stays at its default, integer, until a cell that is no number
        // shows that the column holds states.
        if (s.has_identity) s.kind = kind_of_format(s.id.disp_format);
        survey_.series.push_back(std::move(s));
    }
    return true;
}

// What the survey left out, counted for its warnings.
struct log_text_rows::left_out {
    std::vector<std::size_t> not_finite, first_not_finite;  // per series
    std::size_t no_such_day = 0, first_no_such_day = 0;
};

// The cells of one row of the survey, checked; false with the reason.
bool log_text_rows::survey_cells(std::size_t r, const std::vector<std::string>& cells,
                                 std::vector<bool>& untyped_states, left_out& out, std::string& error) {
    for (std::size_t c = 0; c < survey_.series.size(); ++c) {
        const std::string& cell = cells[c + 1];
        log_series& s = survey_.series[c];
        // A column already found to hold states needs no more checks here; number_untyped_states
        // reads its cells again from the first row.
        if (cell.empty() || untyped_states[c]) continue;
        if (s.kind == value_kind::state) {
            // The next free number is the length of the list, so the map and state_names must grow
            // together: after 12 names a new one gets 12 and lands at state_names[12].
            const auto [at, added] = numbers_[c].emplace(cell, s.state_names.size());
            if (added) s.state_names.push_back(cell);
            continue;
        }
        double v = 0;
        switch (as_number(cell, v)) {
        case cell_number::finite: break;
        case cell_number::not_finite:
            if (out.not_finite[c]++ == 0) out.first_not_finite[c] = r;
            break;
        case cell_number::not_a_number:
            if (!s.has_identity) {
                // From here on earlier cells count as names too: in a column of "1", "inf", "Park"
                // all three are states, which is why warn_of passes over its count of numbers not
                // drawn.
                untyped_states[c] = true;
                break;
            }
            // The identity promised a number, so one bad cell refuses the whole log.
            error = "row " + std::to_string(r) + ", column \"" + shown_bytes(s.name) + "\": not a number: \"" +
                    shown_bytes(cell) + "\"";
            return false;
        }
    }
    return true;
}

// The warnings of what the survey left out, in the order of the log's
// columns: the cut row, the impossible days, the numbers not drawn.
void log_text_rows::warn_of(const left_out& out, const std::vector<bool>& untyped_states) {
    std::vector<std::string>& warnings = survey_.warnings;
    if (cut_row_ != 0)
        warnings.push_back("row " + std::to_string(cut_row_) +
                           " has no line end (the log stopped while it was written): left out");
    if (out.no_such_day > 0)
        warnings.push_back(std::to_string(out.no_such_day) + (out.no_such_day == 1 ? " row is" : " rows are") +
                           " dated on a day its month does not have (the first in row " +
                           std::to_string(out.first_no_such_day) + "): left out");
    for (std::size_t c = 0; c < survey_.series.size(); ++c) {
        const std::size_t n = out.not_finite[c];
        if (n == 0 || untyped_states[c]) continue;
        warnings.push_back("column \"" + shown_bytes(survey_.series[c].name) + "\": " + std::to_string(n) +
                           (n == 1 ? " cell" : " cells") +
                           " beyond the numbers that can be drawn (inf, nan, or out of range; the first in row " +
                           std::to_string(out.first_not_finite[c]) + "): left out");
    }
}

// Times, kinds and the states of the columns with identity; every cell
// checked. untyped_states: the columns without identity found to hold states.
bool log_text_rows::survey_rows(std::vector<bool>& untyped_states, std::string& error) {
    std::vector<log_series>& series = survey_.series;
    const std::vector<std::string>& states = display_states();
    // One map per series, left empty for number columns, so that numbers_ and series share the
    // index c.
    numbers_.assign(series.size(), {});
    for (std::size_t c = 0; c < series.size(); ++c) {
        if (series[c].kind != value_kind::state) continue;
        series[c].state_names = states;
        for (std::size_t k = 0; k < states.size(); ++k) numbers_[c].emplace(states[k], k);
    }
    untyped_states.assign(series.size(), false);
    left_out out;
    out.not_finite.assign(series.size(), 0);
    out.first_not_finite.assign(series.size(), 0);
    // The smaller of two guesses. A million bare line ends would suggest a million rows, but
    // 1000000 / 21 + 1 reserves only 47620.
    survey_.unix_ms.reserve(std::min<std::size_t>(std::count(rows_text_.begin(), rows_text_.end(), '\n'),
                                                  rows_text_.size() / shortest_row + 1));
    const auto row = [&](std::size_t r, const std::vector<std::string>& cells, const csv_scanner::record_shape& shape) {
        // Must come before any cell is used: survey_cells and the later scans index cells[c + 1]
        // without a check of their own.
        if (shape.stopped || shape.count != header_fields_) {
            error = cell_count_error(r, shape, header_fields_);
            return false;
        }
        int64_t ms = 0;
        int offset = 0;
        switch (read_iso8601(cells[0], ms, offset)) {
        case time_text::read: break;
        case time_text::no_such_day:
            // The row gets no entry in unix_ms and its cells are not looked at; the later scans
            // must skip it too, or their rows would shift against the times.
            if (out.no_such_day++ == 0) out.first_no_such_day = r;
            return true;
        case time_text::malformed:
            error = "row " + std::to_string(r) + ": not a time: \"" + shown_bytes(cells[0]) + "\"";
            return false;
        }
        // Asked before the push below, so only the first row that is kept sets the offset.
        if (survey_.unix_ms.empty()) survey_.utc_offset_minutes = offset;
        survey_.unix_ms.push_back(ms);
        return survey_cells(r, cells, untyped_states, out, error);
    };
    if (!for_each_row(rows_text_, header_fields_ + 1, row, error)) return false;
    // Reached only when all rows passed, so a refused log carries an error and no warnings.
    warn_of(out, untyped_states);
    return true;
}

// The names of the columns without identity that hold states, numbered in
// order of appearance, in a reading of their own: only once a column is
// known to hold states are its cells names.
void log_text_rows::number_untyped_states(const std::vector<bool>& untyped_states) {
    if (std::find(untyped_states.begin(), untyped_states.end(), true) == untyped_states.end()) return;
    const std::vector<std::string>& states = display_states();
    std::vector<log_series>& series = survey_.series;
    for (std::size_t c = 0; c < series.size(); ++c) {
        if (!untyped_states[c]) continue;
        series[c].kind = value_kind::state;
        series[c].state_names = states;
        for (std::size_t k = 0; k < states.size(); ++k) numbers_[c].emplace(states[k], k);
    }
    std::string ignored;
    // A column may turn out to hold states only at row 900, after 899 cells were read as numbers,
    // hence a scan from the start. Its result and error can be dropped, since survey_rows has
    // already accepted the same rows.
    for_each_row(
        rows_text_, header_fields_ + 1,
        [&](std::size_t, const std::vector<std::string>& cells, const csv_scanner::record_shape&) {
            int64_t ms = 0;
            int offset = 0;
            // A name found only in rows that are left out gets no number.
            if (read_iso8601(cells[0], ms, offset) != time_text::read) return true;
            for (std::size_t c = 0; c < series.size(); ++c) {
                const std::string& cell = cells[c + 1];
                if (!untyped_states[c] || cell.empty()) continue;
                const auto [at, added] = numbers_[c].emplace(cell, series[c].state_names.size());
                if (added) series[c].state_names.push_back(cell);
            }
            return true;
        },
        ignored);
}

bool log_text_rows::read(std::string_view csv_text, std::string& error) {
    // Clears what an earlier read left, so that one object can read several logs.
    survey_ = {};
    numbers_.clear();
    cut_row_ = 0;
    // The rows the log finished; what follows the last line end was cut.
    const std::size_t last_line_end = csv_text.rfind('\n');
    if (!csv_text.empty() && last_line_end == std::string_view::npos) {
        error = "not a value log: its header has no line end (the log stopped while it was started)";
        return false;
    }
    // "time,a\nT1,5\nT2,1" is cut to "time,a\nT1,5\n". This is a view into the caller's text,
    // scanned again by each later each_row.
    rows_text_ = csv_text.substr(0, last_line_end == std::string_view::npos ? 0 : last_line_end + 1);
    if (!read_header(error)) return false;
    if (rows_text_.size() < csv_text.size()) {
        // Numbered after the last row that is not blank.
        std::size_t last = 0;
        std::string ignored;
        csv_scanner scanner(rows_text_);
        std::vector<std::string> none;
        csv_scanner::record_shape shape;
        // r is 0 for the header, so with one finished row last is 1 and the cut row is number 2. A
        // malformed record merely ends this count; survey_rows meets it again and refuses the log.
        for (std::size_t r = 0; scanner.next(none, 0, SIZE_MAX, shape, ignored) == csv_scanner::result::record; ++r)
            if (!blank_record(shape)) last = r;
        cut_row_ = last + 1;
    }
    std::vector<bool> untyped_states;
    if (!survey_rows(untyped_states, error)) return false;
    number_untyped_states(untyped_states);
    return true;
}

void log_text_rows::each_row(const std::function<void(const row_values&)>& visit) const {
    const std::vector<log_series>& series = survey_.series;
    // One buffer serves all rows, so the span handed to visit holds this row's values only until
    // visit returns.
    std::vector<double> values(series.size());
    std::size_t index = 0;
    std::string ignored;
    for_each_row(
        rows_text_, header_fields_ + 1,
        [&](std::size_t, const std::vector<std::string>& cells, const csv_scanner::record_shape& shape) {
            int64_t ms = 0;
            int offset = 0;
            // The same test as in survey_rows, so index below counts exactly the rows that have a
            // time in unix_ms.
            if (read_iso8601(cells[0], ms, offset) != time_text::read) return true;
            for (std::size_t c = 0; c < series.size(); ++c) {
                const std::string& cell = cells[c + 1];
                double& v = values[c];
                v = no_value;
                if (cell.empty()) continue;
                if (series[c].kind == value_kind::state) {
                    // at throws for an unknown name, but read has numbered every state cell of the
                    // rows that get here.
                    v = static_cast<double>(numbers_[c].at(cell));
                } else if (as_number(cell, v) != cell_number::finite) {
                    // as_number may have written inf or nan to v before reporting it, so the gap
                    // is set again.
                    v = no_value;
                }
            }
            // The time cell is filled, having been read as a time, so a count of 1 means that no
            // other cell of the row is, including those beyond the ones kept.
            visit({index++, values, shape.filled <= 1});
            return true;
        },
        ignored);
}

void value_log_data::each_row(const std::function<void(const row_values&)>& visit) const {
    std::vector<double> values(series.size());
    for (std::size_t r = 0; r < unix_ms.size(); ++r) {
        // Holds until one series has a value, so a row without any series counts as failed.
        bool failed = true;
        for (std::size_t c = 0; c < series.size(); ++c) {
            // A series shorter than unix_ms gives gaps for its missing rows instead of a read past
            // its end.
            const std::optional<double>& v = r < series[c].values.size() ? series[c].values[r] : std::nullopt;
            values[c] = v ? *v : no_value;
            failed = failed && !v;
        }
        visit({r, values, failed});
    }
}

bool read_value_log(std::string_view csv_text, value_log_data& out, std::string& error) {
    out = {};
    log_text_rows rows;
    const bool read = rows.read(csv_text, error);
    // Done before the result is looked at, so a caller also gets what was found of a refused log.
    // The cast assigns the survey part of out alone.
    static_cast<log_survey&>(out) = rows.survey();
    if (!read) return false;
    for (log_series& s : out.series) s.values.reserve(out.unix_ms.size());
    rows.each_row([&](const row_values& row) {
        // Each row adds one entry to every series, a gap included, so values[r] belongs to
        // unix_ms[r].
        for (std::size_t c = 0; c < out.series.size(); ++c)
            out.series[c].values.push_back(std::isnan(row.values[c]) ? std::nullopt
                                                                     : std::optional<double>(row.values[c]));
    });
    return true;
}

}  // namespace dorvan
