// The value log written and read back: columns and sweeps from the input
// (any name, any word, any fresh cells), the header and rows as the log
// writes them, then read_value_log: the same names, identities and rows,
// each cell's value as item_value gave it, every kept value an empty cell.
//
// Input: byte 0 the number of columns (1 to 8); per column its location and
// format letters, address, bit and a name (length byte, then bytes); then
// per row a byte of fresh flags, a time step and each column's word.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "clock/local_time.h"
#include "display/item_value.h"
#include "records/log_read.h"
#include "records/log_table.h"

#include "fuzz_check.h"

using namespace dorvan;

namespace {

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in{data, size};
    const size_t count = 1 + in.byte() % 8;
    std::vector<log_column> columns(count);
    std::vector<data_item> items(count);
    for (size_t i = 0; i < count; ++i) {
        data_item& item = items[i];
        item.loc = static_cast<char>('A' + in.byte() % 26);
        item.disp_format = static_cast<char>('A' + in.byte() % 26);
        item.address = in.word();
        item.bitpos = in.byte();
        std::string name;
        for (size_t n = in.byte() % 24; n > 0 && in.left > 0; --n) name += static_cast<char>(in.byte());
        // A name as the screen's labels give it: no blank at its end.
        while (!name.empty() && name.back() == ' ') name.pop_back();
        columns[i] = {name, identity_of(item)};
    }

    std::string csv = log_header(columns);
    std::vector<int64_t> times;
    std::vector<std::vector<bool>> fresh_rows;
    std::vector<std::vector<data_item>> rows;
    int64_t ms = 1767225600000;  // 2026-01-01T00:00:00Z
    while (in.left > 0 && rows.size() < 64) {
        const uint8_t flags = in.byte();
        ms += 1 + in.byte() * 37;
        std::vector<bool> fresh(count);
        for (size_t i = 0; i < count; ++i) {
            fresh[i] = (flags >> (i % 8)) & 1;
            items[i].data = in.word();
        }
        const std::unique_ptr<bool[]> flags_array(new bool[count]);
        for (size_t i = 0; i < count; ++i) flags_array[i] = fresh[i];
        const local_time at = to_local_time(std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)));
        csv += log_row(at, items, std::span<const bool>(flags_array.get(), count));
        times.push_back(ms);
        fresh_rows.push_back(fresh);
        rows.push_back(items);
    }

    value_log_data log;
    std::string error;
    check(read_value_log(csv, log, error), "a log as written is refused");
    check(log.series.size() == count, "one series per column");
    check(log.unix_ms == times, "the rows' times back");
    for (size_t i = 0; i < count; ++i) {
        const log_series& s = log.series[i];
        check(s.name == columns[i].name, "a column's name back");
        check(s.has_identity && s.id == columns[i].id, "a column's identity back");
        check(s.values.size() == rows.size(), "one value per row");
        for (size_t r = 0; r < rows.size(); ++r) {
            if (!fresh_rows[r][i]) {
                check(!s.values[r].has_value(), "a kept value read as fresh");
                continue;
            }
            check(s.values[r].has_value(), "a fresh value lost");
            const std::string shown = item_value(rows[r][i]);
            const double v = *s.values[r];
            if (s.kind == value_kind::state) {
                check(v >= 0 && v < static_cast<double>(s.state_names.size()) && v == static_cast<size_t>(v),
                      "a state number with no name");
                check(s.state_names[static_cast<size_t>(v)] == shown, "a state back by another name");
            } else {
                check(v == std::strtod(shown.c_str(), nullptr), "a value back otherwise than shown");
            }
        }
    }
    return 0;
}
