#pragma once
// The value log's columns and rows.
//  - Header: "time", then per item of the screen, in table order, its name
//    as the operator sees it (field_labels) and its identity:
//    "Battery (V) [H,0100,A,0]"; a column without a name (an item of
//    `dorvan read`'s command line) has its identity alone.
//  - Row: the sweep's time (iso8601), then per item its value (item_value)
//    when it was read in this sweep, else an empty cell: a kept value is
//    never written as a fresh one.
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

// The header record, CR LF included.
std::string log_header(const std::vector<log_column>& columns);

// One record; items and fresh hold one entry per column.
std::string log_row(const local_time& at, std::span<const data_item> items, std::span<const bool> fresh);

}  // namespace dorvan
