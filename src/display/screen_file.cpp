#include "display/screen_file.h"

#include <algorithm>
#include <cstddef>

#include "display/marker_scan.h"

namespace dorvan {
namespace {

constexpr std::size_t piece_size = 80;
constexpr char end_of_file_mark = 0x1A;  // Ctrl-Z

int8_t saturate(std::size_t value) {
    return static_cast<int8_t>(std::min<std::size_t>(value, 127));
}

// The text as a DOS text-mode read delivers it: everything from the first
// Ctrl-Z on is gone and the CR of each CR LF is dropped.
std::string text_mode(std::string_view file_text) {
    file_text = file_text.substr(0, std::min(file_text.find(end_of_file_mark), file_text.size()));
    std::string text;
    text.reserve(file_text.size());
    // Copied a line at a time: everything up to each CR LF's CR, then on
    // from its LF.
    for (std::size_t from = 0;;) {
        const std::size_t cr = file_text.find("\r\n", from);
        text.append(file_text.substr(from, cr == std::string_view::npos ? std::string_view::npos : cr - from));
        if (cr == std::string_view::npos) return text;
        from = cr + 1;
    }
}

// Length of the piece starting at pos: up to and including the next line
// end, at most piece_size characters.
std::size_t piece_length(const std::string& text, std::size_t pos) {
    const std::size_t limit = std::min(piece_size, text.size() - pos);
    const std::size_t line_end = text.find('\n', pos);
    if (line_end != std::string::npos && line_end - pos < limit) return line_end - pos + 1;
    return limit;
}

data_item make_item(const marker_values& values, int8_t row, int8_t col) {
    data_item item;
    item.address = values.address;
    item.bitpos = values.bitpos;
    item.loc = values.loc;
    item.disp_format = values.disp_format;
    item.scn = {row, col};
    return item;  // data 0 and disp_str "INVALID " by default
}

// Every '[' of the row opens a marker, except those among the three
// characters after a marker's '['.
void scan_row(std::string_view row, std::size_t row_index, marker_values& values,
              screen_definition& def) {
    const int8_t row_number = saturate(row_index + 1);
    const file_position start = def.row_starts[row_index];
    std::size_t open = row.find('[');
    while (open != std::string_view::npos) {
        const int given = scan_marker(row.substr(open), values);
        def.markers.push_back({row_index, open, {start.line, start.col + static_cast<int>(open)}, given});
        if (def.items.size() < static_cast<std::size_t>(max_data_items)) {
            def.items.push_back(make_item(values, row_number, saturate(open + 1)));
        } else {
            ++def.markers_dropped;
        }
        const std::size_t resume = open + 4;
        if (resume >= row.size()) break;
        open = row.find('[', resume);
    }
}

}  // namespace

screen_definition parse_screen(std::string_view file_text) {
    screen_definition def;
    const std::string text = text_mode(file_text);
    marker_values values;  // carried from marker to marker; zero before the first

    std::size_t pos = 0;
    std::size_t row_count = 0;
    file_position at{1, 1};  // where the next piece starts in the file
    while (pos < text.size()) {
        const std::size_t length = piece_length(text, pos);
        const std::string_view piece(text.data() + pos, length);
        pos += length;
        ++row_count;
        const int8_t row_number = saturate(row_count);
        def.row_starts.push_back(at);
        if (piece.back() == '\n') {
            at = {at.line + 1, 1};
        } else {
            at.col += static_cast<int>(length);
        }

        // A short piece without line end met the end of the file; a full
        // piece stopped before it.
        const bool ran_into_end = length < piece_size && piece.back() != '\n';

        // The row is handled as a C string: printing and scanning stop at a
        // NUL, while the piece boundaries stay those of the read.
        const std::string_view row = piece.substr(0, std::min(piece.find('\0'), piece.size()));
        def.rows.emplace_back(row);

        const std::size_t slot = row.find("####");
        if (slot != std::string_view::npos) def.err_msg_slot = scn_map{row_number, saturate(slot + 1)};

        if (!ran_into_end) scan_row(row, row_count - 1, values, def);
    }
    def.diag_row = saturate(row_count + 1);
    return def;
}

void apply_items(const screen_definition& def, item_table& table) {
    const std::size_t count = std::min(def.items.size(), table.di.size());
    std::copy_n(def.items.begin(), count, table.di.begin());
    table.num_data_items = static_cast<int8_t>(count);
}

}  // namespace dorvan
