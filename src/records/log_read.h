#pragma once
// Reading a value log back for its picture: the time of each row and, per
// column, its values with a gap where the cell is empty.
//  - The first column is the time (iso8601); the others are fields, known
//    by the identity at the end of their header cell, whose format tells how
//    a value reads: volts and integers as numbers, bits as 0 or 1, states by
//    name. A column without identity is read as numbers when all its cells
//    are numbers, else as states.
//  - States are numbered in the order of the display's state table (Reset
//    0, Park 1, ... UNDEF 11); other names follow in order of appearance.
//  - A last row without its line end was cut when the log stopped (a full
//    disk, a removed file): it is left out with a warning, since any of its
//    cells, the last number too, may be cut short. A log whose header has no
//    line end is refused.
//  - A number cell that is not finite (inf, nan, or beyond the range of a
//    double) is left out as if empty, with one warning per column.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/item_value.h"

namespace dorvan {

struct log_series {
    std::string name;
    bool has_identity = false;
    item_identity id;
    value_kind kind = value_kind::integer;
    std::vector<std::optional<double>> values;  // one per row; empty: no fresh read
    std::vector<std::string> state_names;       // for states: value k is state_names[k]
};

struct value_log_data {
    std::vector<int64_t> unix_ms;  // one per row
    int utc_offset_minutes = 0;    // of the first row
    std::vector<log_series> series;
    std::vector<std::string> warnings;  // what was left out, one line each
};

bool read_value_log(std::string_view csv_text, value_log_data& out, std::string& error);

}  // namespace dorvan
