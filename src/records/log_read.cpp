#include "records/log_read.h"

#include <charconv>
#include <cmath>
#include <unordered_map>

#include "records/csv.h"
#include "records/log_table.h"
#include "clock/local_time.h"
#include "text/shown_bytes.h"

namespace dorvan {
namespace {

// The state names as the display shows them, in state order.
std::vector<std::string> display_states() {
    std::vector<std::string> names;
    std::unordered_map<std::string, std::size_t> seen;
    for (uint16_t state = 0; state < 16; ++state) {
        data_item item;
        item.disp_format = 'P';
        item.data = static_cast<uint16_t>(state << 1);
        std::string name = item_value(item);
        if (seen.emplace(name, names.size()).second) names.push_back(std::move(name));
    }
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
        if (first != last && *first == '-') return cell_number::not_a_number;
    }
    const auto [end, ec] = std::from_chars(first, last, out);
    if (end != last || first == last) return cell_number::not_a_number;
    if (ec == std::errc::result_out_of_range) return cell_number::not_finite;
    if (ec != std::errc()) return cell_number::not_a_number;
    return std::isfinite(out) ? cell_number::finite : cell_number::not_finite;
}

bool blank_record(const std::vector<std::string>& record) {
    return record.size() == 1 && record[0].empty();
}

// The names of a state column and their numbers, found in constant time.
struct state_numbers {
    std::unordered_map<std::string, std::size_t> number_of;

    explicit state_numbers(const std::vector<std::string>& names) {
        for (std::size_t k = 0; k < names.size(); ++k) number_of.emplace(names[k], k);
    }
    std::size_t of(const std::string& name, std::vector<std::string>& names) {
        const auto [at, added] = number_of.emplace(name, names.size());
        if (added) names.push_back(name);
        return at->second;
    }
};

}  // namespace

bool read_value_log(std::string_view csv_text, value_log_data& out, std::string& error) {
    out = {};
    // The rows the log finished; what follows the last line end was cut.
    const std::size_t last_line_end = csv_text.rfind('\n');
    if (!csv_text.empty() && last_line_end == std::string_view::npos) {
        error = "not a value log: its header has no line end (the log stopped while it was started)";
        return false;
    }
    const std::string_view cut = csv_text.substr(last_line_end == std::string_view::npos ? 0 : last_line_end + 1);
    std::vector<std::vector<std::string>> records;
    if (!parse_csv(csv_text.substr(0, csv_text.size() - cut.size()), records, error)) return false;
    while (!records.empty() && blank_record(records.back())) records.pop_back();
    if (records.empty() || records[0].empty() || records[0][0] != "time") {
        error = "not a value log: the first column is not \"time\"";
        return false;
    }
    if (!cut.empty())
        out.warnings.push_back("row " + std::to_string(records.size()) +
                               " has no line end (the log stopped while it was written): left out");

    const std::vector<std::string>& header = records[0];
    for (std::size_t c = 1; c < header.size(); ++c) {
        log_series s;
        const log_column column = parse_column_title(header[c], s.has_identity);
        s.name = column.name;
        s.id = column.id;
        if (s.has_identity) s.kind = kind_of_format(s.id.disp_format);
        out.series.push_back(std::move(s));
    }

    // Columns without identity: numbers when every cell is one.
    for (std::size_t c = 0; c < out.series.size(); ++c) {
        if (out.series[c].has_identity) continue;
        for (std::size_t r = 1; r < records.size(); ++r) {
            double v;
            const std::string& cell = c + 1 < records[r].size() ? records[r][c + 1] : std::string();
            if (!cell.empty() && as_number(cell, v) == cell_number::not_a_number) {
                out.series[c].kind = value_kind::state;
                break;
            }
        }
    }
    const std::vector<std::string> states = display_states();
    std::vector<state_numbers> numbers;
    for (log_series& s : out.series) {
        if (s.kind == value_kind::state) s.state_names = states;
        numbers.emplace_back(s.state_names);
    }
    std::vector<std::size_t> not_finite(out.series.size(), 0);
    std::vector<std::size_t> first_not_finite(out.series.size(), 0);
    std::size_t no_such_day = 0, first_no_such_day = 0;

    for (std::size_t r = 1; r < records.size(); ++r) {
        const std::vector<std::string>& record = records[r];
        const std::string where = "row " + std::to_string(r);
        if (blank_record(record)) continue;
        if (record.size() != header.size()) {
            error = where + ": " + std::to_string(record.size()) + " cells where the header has " +
                    std::to_string(header.size());
            return false;
        }
        int64_t ms = 0;
        int offset = 0;
        const time_text read = read_iso8601(record[0], ms, offset);
        if (read == time_text::no_such_day) {
            if (no_such_day++ == 0) first_no_such_day = r;
            continue;
        }
        if (read != time_text::read) {
            error = where + ": not a time: \"" + shown_bytes(record[0]) + "\"";
            return false;
        }
        if (out.unix_ms.empty()) out.utc_offset_minutes = offset;
        out.unix_ms.push_back(ms);
        for (std::size_t c = 0; c < out.series.size(); ++c) {
            log_series& s = out.series[c];
            const std::string& cell = record[c + 1];
            if (cell.empty()) {
                s.values.emplace_back();
                continue;
            }
            if (s.kind == value_kind::state) {
                s.values.emplace_back(static_cast<double>(numbers[c].of(cell, s.state_names)));
                continue;
            }
            double v = 0;
            switch (as_number(cell, v)) {
            case cell_number::finite:
                s.values.emplace_back(v);
                break;
            case cell_number::not_finite:
                if (not_finite[c]++ == 0) first_not_finite[c] = r;
                s.values.emplace_back();
                break;
            case cell_number::not_a_number:
                error = where + ", column \"" + shown_bytes(s.name) + "\": not a number: \"" + shown_bytes(cell) + "\"";
                return false;
            }
        }
    }
    if (no_such_day > 0)
        out.warnings.push_back(std::to_string(no_such_day) + (no_such_day == 1 ? " row is" : " rows are") +
                               " dated on a day its month does not have (the first in row " +
                               std::to_string(first_no_such_day) + "): left out");
    for (std::size_t c = 0; c < out.series.size(); ++c) {
        if (not_finite[c] == 0) continue;
        out.warnings.push_back("column \"" + shown_bytes(out.series[c].name) + "\": " + std::to_string(not_finite[c]) +
                               (not_finite[c] == 1 ? " cell" : " cells") + " beyond the numbers that can be drawn" +
                               " (inf, nan, or out of range; the first in row " +
                               std::to_string(first_not_finite[c]) + "): left out");
    }
    return true;
}

}  // namespace dorvan
