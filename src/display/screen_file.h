#pragma once
// Reading a screen definition file: the rows that are printed, the items made
// from its field markers, the error-message slot and the diagnostic row.
//
// parse_screen is a pure function of the file's bytes, so it is tested and
// fuzzed without files. File rules:
//  - LF and CR LF end a line (a CR right before LF is dropped, any other CR
//    is an ordinary character); Ctrl-Z (0x1A) ends the file.
//  - The file is read in pieces of at most 80 characters, each ending after
//    a line end or after 80 characters; each piece is one screen row.
//  - A row containing "####" places the slot at the first '#' of its first
//    "####"; a later such row replaces an earlier one.
//  - Every '[' opens a marker scanned as "[%c,%4x,%c,%d" element by element;
//    values a marker does not give carry over from the previous marker of the
//    same file. The search for the next '[' resumes at the fourth character
//    after the marker's '['.
//  - A row whose read ran into the end of the file (a last line without line
//    end, unless it holds exactly 80 characters) opens no markers.
//  - At most max_data_items items are made; further markers are dropped and
//    counted in markers_dropped.
//  - diag_row is the number of rows plus 1. Rows, columns and diag_row that
//    do not fit int8_t saturate at 127.
//  - Where each row and each marker stands in the file is kept as well, for
//    tools that point into the file (line and column count bytes from 1, a
//    tab counting one, as on the screen).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/data_item.h"

namespace dorvan {

// A place in the file: 1-based line and column.
struct file_position {
    int line = 0;
    int col = 0;
};

// One field marker as found in the file.
struct marker_origin {
    std::size_t row_index = 0;  // its row in rows (screen row - 1, not saturated)
    std::size_t offset = 0;     // its '[' in that row (screen column - 1)
    file_position file;         // its '[' in the file
    int values_given = 0;       // marker values it gave itself (0 to 4); the rest carried over
};

struct screen_definition {
    std::vector<std::string> rows;      // the pieces as read, line end ("\n") included
    std::vector<data_item> items;       // at most max_data_items
    int markers_dropped = 0;            // markers beyond the table
    std::optional<scn_map> err_msg_slot;  // from the last row with "####"
    int8_t diag_row = 1;
    std::vector<file_position> row_starts;  // where each row starts in the file
    std::vector<marker_origin> markers;     // every marker in file order, dropped ones too;
                                            // markers[i] made items[i]
};

screen_definition parse_screen(std::string_view file_text);

// Copies a parsed definition into the table: entries 0..n-1 are replaced and
// num_data_items set; later entries are left as they were.
void apply_items(const screen_definition& def, item_table& table);

}  // namespace dorvan
