#include "records/log_read.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "records/csv.h"
#include "records/log_table.h"
#include "clock/local_time.h"

namespace dorvan::records {
namespace {

// The state names as the display shows them, in state order.
std::vector<std::string> display_states() {
    std::vector<std::string> names;
    for (uint16_t state = 0; state < 16; ++state) {
        data_item item;
        item.disp_format = 'P';
        item.data = static_cast<uint16_t>(state << 1);
        const std::string name = item_value(item);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

bool as_number(const std::string& cell, double& out) {
    const char* first = cell.data();
    const char* last = cell.data() + cell.size();
    if (first != last && *first == '+') ++first;
    const auto [end, ec] = std::from_chars(first, last, out);
    return ec == std::errc() && end == last && std::isfinite(out);
}

bool blank_record(const std::vector<std::string>& record) {
    return record.size() == 1 && record[0].empty();
}

}  // namespace

bool read_value_log(std::string_view csv_text, value_log_data& out, std::string& error) {
    out = {};
    std::vector<std::vector<std::string>> records;
    if (!parse_csv(csv_text, records, error)) return false;
    while (!records.empty() && blank_record(records.back())) records.pop_back();
    if (records.empty() || records[0].empty() || records[0][0] != "time") {
        error = "not a value log: the first column is not \"time\"";
        return false;
    }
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
            if (!cell.empty() && !as_number(cell, v)) {
                out.series[c].kind = value_kind::state;
                break;
            }
        }
    }
    const std::vector<std::string> states = display_states();
    for (log_series& s : out.series)
        if (s.kind == value_kind::state) s.state_names = states;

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
        if (!parse_iso8601(record[0], ms, offset)) {
            error = where + ": not a time: \"" + record[0] + "\"";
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
                auto at = std::find(s.state_names.begin(), s.state_names.end(), cell);
                if (at == s.state_names.end()) at = s.state_names.insert(s.state_names.end(), cell);
                s.values.emplace_back(static_cast<double>(at - s.state_names.begin()));
                continue;
            }
            double v = 0;
            if (!as_number(cell, v)) {
                error = where + ", column \"" + s.name + "\": not a number: \"" + cell + "\"";
                return false;
            }
            s.values.emplace_back(v);
        }
    }
    return true;
}

}  // namespace dorvan::records
