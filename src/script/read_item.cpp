#include "script/read_item.h"

#include <algorithm>

#include "display/display_formats.h"
#include "display/screen_layout.h"

namespace dorvan {
namespace {

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// Where the label of a marker at `open` starts: after the "]" of the marker
// before it on the row, or past that marker's field when it has none.
std::size_t label_start(std::string_view row, std::size_t open, const std::size_t* previous_open) {
    if (previous_open == nullptr) return 0;
    const std::size_t from = *previous_open + 1;
    if (from < open) {
        const std::size_t close = row.substr(from, open - from).find(']');
        if (close != std::string_view::npos) return from + close + 1;
    }
    // The field blank a marker is covered with.
    return std::min(*previous_open + static_cast<std::size_t>(field_blank_width), open);
}

}  // namespace

bool parse_read_item(std::string_view text, marker_values& carried, read_item& out, std::string& error) {
    const std::string quoted = "bad item '" + std::string(text) + "': ";
    std::string_view body = text;
    if (body.size() >= 2 && body.front() == '[' && body.back() == ']') body = body.substr(1, body.size() - 2);

    const std::string marker = "[" + std::string(body);
    marker_values values = carried;
    std::size_t used = 0;
    const int count = scan_marker(marker, values, used);
    if (count < 2 || used != marker.size()) {
        error = quoted + "not a location, an address and optionally a format and a bit, as in H,0100,A,0";
        return false;
    }
    if (values.loc != 'H' && values.loc != 'T' && values.loc != 'X') {
        error = quoted + "the location must be H, T or X";
        return false;
    }
    if (!is_display_format(values.disp_format)) {
        error = quoted + "the format must be one of " + display_format_list(", ");
        return false;
    }
    if (values.bitpos > 15) {
        error = quoted + "the bit must be 0 to 15";
        return false;
    }
    if (values.loc == 'X' && values.address > 3) {
        error = quoted + "a fault word is 0 to 3";
        return false;
    }
    carried = values;
    out = read_item{};
    out.item.loc = values.loc;
    out.item.address = values.address;
    out.item.disp_format = values.disp_format;
    out.item.bitpos = values.bitpos;
    return true;
}

std::vector<read_item> screen_items(const screen_definition& def) {
    std::vector<read_item> out;
    out.reserve(def.items.size());
    const data_item* previous = nullptr;
    for (const data_item& item : def.items) {
        read_item r;
        r.item = item;
        r.item.data = 0;
        r.from_screen = true;
        const std::size_t row_index = static_cast<std::size_t>(item.scn.row) - 1;
        if (item.scn.row >= 1 && item.scn.col >= 1 && row_index < def.rows.size()) {
            const std::string_view row = def.rows[row_index];
            const std::size_t open = static_cast<std::size_t>(item.scn.col) - 1;
            std::size_t previous_open = 0;
            const bool same_row = previous != nullptr && previous->scn.row == item.scn.row &&
                                  previous->scn.col < item.scn.col;
            if (same_row) previous_open = static_cast<std::size_t>(previous->scn.col) - 1;
            if (open <= row.size())
                r.label = trimmed(row.substr(0, open).substr(label_start(row, open, same_row ? &previous_open : nullptr)));
        }
        out.push_back(std::move(r));
        previous = &item;
    }
    return out;
}

}  // namespace dorvan
