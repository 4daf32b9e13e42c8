#pragma once
// Reading a value log back for its picture: the time of each row and, per
// column, its values with a gap where the cell is empty.
//  - The first column is the time (iso8601); the others are fields, known
//    by the identity at the end of their header cell, whose format tells how
//    a value reads: volts and integers as numbers, bits as 0 or 1, states by
//    name. A column without identity is read as numbers when all its cells
//    are numbers, else as states. A number has at most one sign.
//  - States are numbered in the order of the display's state table (Reset
//    0, Park 1, ... UNDEF 11); other names follow in order of appearance.
//  - A last row without its line end was cut when the log stopped (a full
//    disk, a removed file): it is left out with a warning, since any of its
//    cells, the last number too, may be cut short. A log whose header has no
//    line end is refused.
//  - A number cell that is not finite (inf, nan, or beyond the range of a
//    double) is left out as if empty, with one warning per column. A row
//    dated on a day its month does not have is left out, with one warning.
//  - Only the first max_read_fields fields of each row are read into values
//    (those a picture draws); the others are only counted and seen empty or
//    not. A row is read up to one cell more than the header has, so no row,
//    however long, costs more than that.
//
// A log is read from its text in two steps: once whole, to find its rows'
// times, the kind of each column and the names of its states (log_text_rows::
// read), and then as often as the picture asks, one row at a time, with no
// cell kept after its row (each_row). So the memory a log costs is its text,
// a time per row and what the picture keeps.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "display/item_value.h"

namespace dorvan {

constexpr std::size_t max_read_fields = 64;

struct log_series {
    std::string name;
    bool has_identity = false;
    item_identity id;
    value_kind kind = value_kind::integer;
    std::vector<std::string> state_names;  // for states: value k is state_names[k]
    // Held by a log kept whole in memory (value_log_data) only: one per row;
    // empty: no fresh read.
    std::vector<std::optional<double>> values;
};

// What one reading of the whole log finds.
struct log_survey {
    std::size_t fields = 0;          // of the header, beside time; 0: as many as series
    std::vector<log_series> series;  // the first max_read_fields of them
    std::vector<int64_t> unix_ms;    // one per row
    int utc_offset_minutes = 0;      // of the first row
    std::vector<std::string> warnings;  // what was left out, one line each

    std::size_t field_count() const { return fields > series.size() ? fields : series.size(); }
};

// One row as it is handed on.
struct row_values {
    std::size_t index = 0;              // in unix_ms
    std::span<const double> values;     // one per series; NaN: no fresh value
    bool failed = false;                // every cell of the row empty, those not read too
};

// A log's rows, read as often as asked.
class log_rows {
public:
    virtual ~log_rows() = default;
    virtual const log_survey& survey() const = 0;
    // visit(row) for every row, in log order.
    virtual void each_row(const std::function<void(const row_values&)>& visit) const = 0;
};

// A log kept whole in memory, every value in its series.
struct value_log_data : log_survey, log_rows {
    const log_survey& survey() const override { return *this; }
    void each_row(const std::function<void(const row_values&)>& visit) const override;
};

// A log read from its text, which must outlive it.
class log_text_rows : public log_rows {
public:
    // Reads the text whole once; false with the reason (and row) in error.
    bool read(std::string_view csv_text, std::string& error);
    const log_survey& survey() const override { return survey_; }
    void each_row(const std::function<void(const row_values&)>& visit) const override;

private:
    using state_numbers = std::unordered_map<std::string, std::size_t>;
    struct left_out;
    bool read_header(std::string& error);
    bool survey_rows(std::vector<bool>& untyped_states, std::string& error);
    bool survey_cells(std::size_t r, const std::vector<std::string>& cells, std::vector<bool>& untyped_states,
                      left_out& out, std::string& error);
    void warn_of(const left_out& out, const std::vector<bool>& untyped_states);
    void number_untyped_states(const std::vector<bool>& untyped_states);

    std::string_view rows_text_;  // the header and the rows the log finished
    std::size_t header_fields_ = 0;
    std::size_t cut_row_ = 0;  // the number of a row cut short, or 0
    log_survey survey_;
    std::vector<state_numbers> numbers_;  // per series, for states
};

// The log's text read whole into memory, every value kept.
bool read_value_log(std::string_view csv_text, value_log_data& out, std::string& error);

}  // namespace dorvan
