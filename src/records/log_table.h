#pragma once
// The value log's columns and rows.
//  - Header: "time", then per item of the screen, in table order, its name
//    as the operator sees it (field_labels) and its identity:
//    "Battery (V) [H,0100,A,0]"; a column without a name (an item of
//    `dorvan read`'s command line) has its identity alone.
//  - Row: the sweep's time (iso8601), then per item its value (item_value)
//    when it was read in this sweep, else an empty cell: a kept value is
//    never written as a fresh one.
//  - With limits, one more column at the end, "out of limits": the labels
//    of the items outside their limits in the sweep with their verdicts
//    ("Battery (V) high; DSP control state not expected"), empty when all
//    hold. It is no item's column: a reader of the log leaves it out.
#include <span>
#include <string>
#include <vector>

#include "display/item_value.h"
#include "display/screen_file.h"
#include "clock/local_time.h"

namespace dorvan {

struct log_column {
    std::string name;
    item_identity id;
};

std::vector<log_column> log_columns(const screen_definition& def);

// The name and identity back from a header cell.
log_column parse_column_title(std::string_view title, bool& has_identity);

inline constexpr const char* out_of_limits_title = "out of limits";

// The header record, CR LF included.
std::string log_header(const std::vector<log_column>& columns, bool out_of_limits = false);

// One record; items and fresh hold one entry per column; `out_of_limits`
// non-null: the last cell.
std::string log_row(const local_time& at, std::span<const data_item> items, std::span<const bool> fresh,
                    const std::string* out_of_limits = nullptr);

}  // namespace dorvan
