/*
 * Makes the header and rows of a value log and takes a header cell apart again. column_title joins
 * a name and an identity with a space, and parse_column_title undoes that, so the two must change
 * together.
 */
#include "records/log_table.h"

#include "display/field_label.h"
#include "records/csv.h"

namespace dorvan {
namespace {

// The header cell of a column.
std::string column_title(const log_column& column) {
    if (column.name.empty()) return identity_text(column.id);
    return column.name + " " + identity_text(column.id);
}

}  // namespace

std::vector<log_column> log_columns(const screen_definition& def) {
    const std::vector<std::string> names = field_labels(def);
    std::vector<log_column> columns;
    for (std::size_t i = 0; i < def.items.size(); ++i) columns.push_back({names[i], identity_of(def.items[i])});
    return columns;
}

log_column parse_column_title(std::string_view title, bool& has_identity) {
    log_column column;
    std::size_t start = 0;
    has_identity = parse_identity(title, column.id, start);
    // Without an identity the whole cell is the name.
    if (!has_identity) start = title.size();
    // For "Battery (V) [H,0100,A,0]" the part before the identity still ends in the joining space,
    // which is trimmed next.
    std::string_view name = title.substr(0, start);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    column.name = std::string(name);
    return column;
}

std::string log_header(const std::vector<log_column>& columns) {
    std::vector<std::string> fields{"time"};
    for (const log_column& c : columns) fields.push_back(column_title(c));
    return csv_record(fields);
}

std::string log_row(const local_time& at, std::span<const data_item> items, std::span<const bool> fresh) {
    std::vector<std::string> fields{iso8601(at)};
    // An item that is not fresh, or lies past the end of fresh, still adds an empty cell, so the
    // row stays as wide as the header.
    for (std::size_t i = 0; i < items.size(); ++i)
        fields.push_back(i < fresh.size() && fresh[i] ? item_value(items[i]) : std::string());
    return csv_record(fields);
}

}  // namespace dorvan
