// Screen definition files from arbitrary bytes: the reader must not fault,
// and what it returns must hold together.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "display/screen_file.h"

#include "fuzz_check.h"

namespace {


// What a text-mode read delivers: cut at Ctrl-Z, CR of CR LF dropped.
std::string text_mode(std::string_view bytes) {
    // The cut comes first, so a CR right before Ctrl-Z stays in the text even if an LF follows the
    // Ctrl-Z.
    const std::size_t end = bytes.find('\x1A');
    if (end != std::string_view::npos) bytes = bytes.substr(0, end);
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Only the CR next to the LF goes: CR CR LF becomes CR LF.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        text += bytes[i];
    }
    return text;
}

// True once five decimal digits stand in a row: "12345" is long, "1234x5" is not.
bool has_long_digit_run(const std::string& text) {
    int run = 0;
    for (char c : text) {
        run = (c >= '0' && c <= '9') ? run + 1 : 0;
        if (run > 4) return true;
    }
    return false;
}

// The item's marker values as the C library scans them from its '[', starting
// from the previous item's values (the values carry from marker to marker).
void check_against_sscanf(const std::string& row, const dorvan::data_item& item,
                          const dorvan::data_item* previous) {
    // Columns count from 1. The caller has already checked that the column lies on the row, as
    // substr would throw beyond its end. The piece runs to the end of the row, so a long digit run
    // in a later marker also skips this comparison.
    const std::string marker = row.substr(static_cast<std::size_t>(item.scn.col - 1));
    if (has_long_digit_run(marker)) return;  // sscanf's %d overflow is undefined
    char loc = previous ? previous->loc : 0;
    unsigned address = previous ? previous->address : 0;
    char format = previous ? previous->disp_format : 0;
    int bitpos = previous ? previous->bitpos : 0;
    // sscanf stops at the first mismatch and leaves the remaining variables as they were.
    // "[H,01A4]" sets loc and address 0x01A4, while format and bitpos keep the previous item's
    // values, or 0 for the first item.
    std::sscanf(marker.c_str(), "[%c,%4x,%c,%d", &loc, &address, &format, &bitpos);
    check(item.loc == loc, "loc as sscanf reads it");
    check(item.address == static_cast<uint16_t>(address), "address as sscanf reads it");
    check(item.disp_format == format, "disp_format as sscanf reads it");
    // Compared after narrowing to 16 bits, so a scanned -1 must be stored as 65535.
    check(item.bitpos == static_cast<uint16_t>(bitpos), "bitpos as sscanf reads it");
}

}  // namespace

// Parses the bytes once, then checks the rows, the items and the error message slot in that order,
// because the later checks look up text in the rows. Applying the definition to an item table
// comes last.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const dorvan::screen_definition def = dorvan::parse_screen(bytes);

    const std::size_t rows = def.rows.size();
    std::string joined;
    for (const std::string& row : def.rows) {
        // The 80 includes the line end, so a longer line has to be spread over several rows.
        check(row.size() <= 80, "row of at most 80 characters");
        check(row.find('\0') == std::string::npos, "no NUL inside a row");
        const std::size_t line_end = row.find('\n');
        check(line_end == std::string::npos || line_end + 1 == row.size(), "line end only at the end");
        joined += row;
    }
    // Without NULs the rows are the text-mode text, piece by piece.
    if (bytes.find('\0') == std::string_view::npos) check(joined == text_mode(bytes), "rows give back the text");
    // Three rows give 4; from 126 rows on the value stays at 127, the largest an int8_t holds.
    check(def.diag_row == static_cast<int8_t>(rows + 1 < 127 ? rows + 1 : 127), "diag_row after the last row");

    check(def.items.size() <= static_cast<std::size_t>(dorvan::max_data_items), "at most 57 items");
    check(def.markers_dropped >= 0, "dropped count not negative");
    // A dropped marker is acceptable only once the table has reached max_data_items.
    check(def.markers_dropped == 0 || def.items.size() == static_cast<std::size_t>(dorvan::max_data_items),
          "markers dropped only from a full table");

    const dorvan::data_item* previous = nullptr;
    for (const dorvan::data_item& item : def.items) {
        check(std::memchr(item.disp_str, '\0', sizeof item.disp_str) != nullptr, "disp_str NUL-terminated");
        check(std::strcmp(item.disp_str, "INVALID ") == 0, "disp_str INVALID after loading");
        check(item.data == 0, "data 0 after loading");
        check(item.scn.row >= 1 && item.scn.col >= 1 && item.scn.col <= 80, "position on a row");
        check(static_cast<std::size_t>(item.scn.row) <= rows, "row within the file");
        if (previous) {
            // On the same row, an item at column 5 allows the next one at column 9 or later. Items
            // on row 127 are exempt from the order.
            check(item.scn.row > previous->scn.row ||
                      (item.scn.row == previous->scn.row && item.scn.col >= previous->scn.col + 4) ||
                      item.scn.row == 127,
                  "items in file order, four columns apart at least");
        }
        // The text is looked up only in files of fewer than 127 rows, where the row number is used
        // directly as an index into def.rows.
        if (rows < 127) {
            const std::string& row = def.rows[static_cast<std::size_t>(item.scn.row - 1)];
            check(static_cast<std::size_t>(item.scn.col) <= row.size() && row[item.scn.col - 1] == '[',
                  "item at a '['");
            if (bytes.find('\0') == std::string_view::npos) {
                // A last row that is neither ended by a line end nor 80 characters long must yield
                // no items, even if it holds a complete marker.
                check(row.back() == '\n' || row.size() == 80, "no items from a row that met the end");
            }
            check_against_sscanf(row, item, previous);
        }
        // Moved on for each item, including those whose text was not compared, since the next
        // marker inherits from its direct predecessor.
        previous = &item;
    }

    if (def.err_msg_slot) {
        const dorvan::scn_map slot = *def.err_msg_slot;
        check(slot.row >= 1 && static_cast<std::size_t>(slot.row) <= rows, "slot on a row");
        // Column 77 is the last at which four characters still fit, in columns 77 to 80.
        check(slot.col >= 1 && slot.col <= 77, "slot within the row");
        if (rows < 127) {
            const std::string& row = def.rows[static_cast<std::size_t>(slot.row - 1)];
            check(row.compare(static_cast<std::size_t>(slot.col - 1), 4, "####") == 0, "slot at ####");
        }
    }

    dorvan::item_table table;
    dorvan::apply_items(def, table);
    // The cast loses nothing, as the item count was checked above against the table's limit.
    check(table.num_data_items == static_cast<int8_t>(def.items.size()), "count applied");
    return 0;
}
