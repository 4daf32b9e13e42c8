/*
 * Checks screen files against what the console would do with them and writes the findings as a
 * report. check_screen_files looks up each path, check_screen collects the warnings and
 * check_report turns them into text. The checker parses a file once, then its passes add warnings
 * to one shared result. Layout passes turn screen positions into cell numbers, so that an overlap
 * is a comparison of two ranges. Warnings are gathered in pass order and sorted by file position
 * at the end.
 */
#include "display/screen_check.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "display/display_formats.h"
#include "display/field_label.h"
#include "display/screen_layout.h"
#include "display/screen_text.h"
#include "text/shown_bytes.h"

namespace dorvan {
namespace {

// The blanks as the warnings name them: "the field's 13-column blank".
const std::string blank_text = "the field's " + std::to_string(field_blank_width) + "-column blank";
const std::string slot_blank_text = "the error-message slot's " + std::to_string(slot_width) + "-column blank";
constexpr long screen_cells = long{screen_rows} * screen_cols;

// Cells of the screen counted along the rows from 0, so text that runs past
// column 80 continues on the next row as the console prints it.
struct cells {
    // Half-open and counted from 0, so the width is end - first; the default {0, 0} covers no
    // cell.
    long first = 0;
    long end = 0;  // one past the last
};

// Takes row and column from 1: row 1, column 80 is cell 79 and row 2, column 1 is cell 80.
long cell_of(long row, long col) {
    return (row - 1) * screen_cols + (col - 1);
}

// Ranges that only touch do not meet: a 13-column blank from cell 0 has its end at 13, where the
// next range may start.
bool meet(cells a, cells b) {
    return a.first < b.end && b.first < a.end;
}

// The most columns a format's rendering can show, the field blank's "]"
// included where a shorter rendering leaves it visible.
std::string quoted_char(char c) {
    // As unsigned, a byte from 0x80 prints as two hex digits; a negative char would widen to
    // eight.
    const auto u = static_cast<unsigned char>(c);
    char text[16];
    if (u > 0x20 && u < 0x7F) {
        std::snprintf(text, sizeof text, "'%c'", c);
    } else if (u == ' ') {
        std::snprintf(text, sizeof text, "' ' (a blank)");
    } else {
        std::snprintf(text, sizeof text, "0x%02X", u);
    }
    return text;
}

std::string columns_text(long first_col, long last_col) {
    return "columns " + std::to_string(first_col) + " to " + std::to_string(last_col);
}

std::string rows_text(long first, long last) {
    return "rows " + std::to_string(first) + " to " + std::to_string(last);
}

// One check of one file: the constructor parses the text and names the fields, run makes the
// passes. The text is held as a view and must outlive the checker, and run moves the result out,
// so it may be called only once.
class checker {
public:
    explicit checker(std::string_view file_text) : text_(file_text) {
        out_.def = parse_screen(file_text);
        out_.labels = field_labels(out_.def);
    }

    screen_check run() {
        // find_slot comes before check_fields and check_slot because both read slot_row_ and
        // slot_. The order also shows in the output where several warnings share a position, since
        // the later sort is stable.
        check_bytes();
        check_markers();
        find_slot();
        check_fields();
        check_slot();
        check_length();
        return std::move(out_);
    }

private:
    const screen_definition& def() const { return out_.def; }

    void warn(file_position at, std::string text) { out_.warnings.push_back({at, std::move(text)}); }

    // Turns an offset within a row into a place in the file. The offset is added to the row's
    // start column, so a row need not begin at column 1 of its line.
    file_position in_row(std::size_t row_index, std::size_t offset) const {
        const file_position start = def().row_starts[row_index];
        return {start.line, start.col + static_cast<int>(offset)};
    }

    // The raw bytes: what the console shows as glyphs or acts on. Each kind
    // of byte is told once per line, at its first place there: a line of
    // a thousand NULs is one warning, not a thousand.
    void check_bytes() {
        int line = 1, col = 1;
        uint64_t told_on_line = 0;  // bit c: byte c (0x7F as bit 32) already told on this line
        for (std::size_t i = 0; i < text_.size(); ++i) {
            const auto c = static_cast<unsigned char>(text_[i]);
            const file_position at{line, col};
            if (c == 0x1A) {
                const std::string_view rest = text_.substr(i + 1);
                // Trailing blanks, line ends and further Ctrl-Z bytes are no lost content and get
                // no warning. Either way the pass stops at this byte.
                if (rest.find_first_not_of(" \t\r\n\x1a") != std::string_view::npos)
                    warn(at, "Ctrl-Z ends the file here: the " + std::to_string(rest.size()) +
                                 " bytes after it are not read");
                return;
            }
            if (c == '\n') {
                ++line;
                col = 1;
                told_on_line = 0;
                continue;
            }
            // Advanced before the skips below, so a byte that gets no warning still counts as one
            // column; at keeps the column of this byte.
            ++col;
            if (c >= 0x20 && c != 0x7F) continue;
            // The CR of a CR LF pair belongs to the line end; a CR elsewhere is warned of.
            if (c == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n') continue;
            // Control bytes below 0x20 take the bit of their own value; 0x7F would need a shift by
            // 127, too far for 64 bits, and takes bit 32.
            const uint64_t bit = uint64_t{1} << (c == 0x7F ? 32 : c);
            if (told_on_line & bit) continue;
            told_on_line |= bit;
            warn(at, control_byte_text(c));
        }
    }

    // The warning for a control byte, built in one buffer.
    static std::string control_byte_text(unsigned char c) {
        switch (c) {
            case '\t': return "tab: the console shows it as one character, not as spacing to a tab stop";
            case '\r':
                return "CR without LF: not a line end; the console goes back to column 1 here and prints "
                       "the rest of the line over its start";
            case 0:
                return "NUL byte: the console prints nothing of the row after it, not even its line end, "
                       "and reads no marker there";
            default: {
                static constexpr std::string_view head = "control byte 0x", tail = ": the console shows it as a character";
                static constexpr char digits[] = "0123456789ABCDEF";
                std::string text;
                text.reserve(head.size() + 2 + tail.size());
                text += head;
                text += digits[c >> 4];
                text += digits[c & 0xF];
                text += tail;
                return text;
            }
        }
    }

    void check_markers() {
        const auto& markers = def().markers;
        const std::size_t items = def().items.size();
        for (std::size_t i = 0; i < markers.size(); ++i) {
            const marker_origin& m = markers[i];
            // markers can be longer than items, and the first marker without an item speaks for
            // the rest: with two markers too many, the text names the first and counts one after
            // it.
            if (i >= items) {
                warn(m.file, "field " + std::to_string(i + 1) + " is beyond the " + std::to_string(max_data_items) +
                                 " a screen holds: it and the " + std::to_string(markers.size() - i - 1) +
                                 " after it are not shown");
                break;
            }
            const data_item& item = def().items[i];
            if (item.loc != 'H' && item.loc != 'T' && item.loc != 'X') {
                warn(m.file, "location " + quoted_char(item.loc) +
                                 " is not H, T or X: the console stops for Enter at this field on every sweep "
                                 "(a '[' in label text, as in \"[ENTER]\", opens a field)");
                continue;  // its other values are whatever followed the '['
            }
            if (item.loc == 'X' && item.address > 3)
                warn(m.file, "fault word " + std::to_string(item.address) +
                                 " does not exist (X takes 0 to 3): the console reports an index out of range "
                                 "on every sweep");
            if (!is_display_format(item.disp_format))
                warn(m.file, "format " + quoted_char(item.disp_format) + " is not " + display_format_list() +
                                 ": the value is shown as a signed number, as " + default_format_letter);
            if (display_format_of(item.disp_format).uses_bit && item.bitpos > 15)
                warn(m.file, "bit " + std::to_string(item.bitpos) +
                                 " is above 15: the field always shows the bit as clear");
            check_carried(m, item);
        }
    }

    // A marker the scan could not read to its end takes the remaining
    // values from the previous marker; worth a word where they matter.
    void check_carried(const marker_origin& m, const data_item& item) {
        static const char* const names[4] = {"location", "address", "format", "bit"};
        // Values are given in order, so a count of 2 means that location and address were read
        // while format and bit were carried over. item already holds the carried values. With a
        // count of 3 only the bit is missing, which matters only to a format that uses it.
        const int given = m.values_given;
        if (given >= 4 || (given == 3 && !display_format_of(item.disp_format).uses_bit)) return;
        std::string missing;
        for (int k = given; k < 4; ++k) {
            if (!missing.empty()) missing += k == 3 ? " and " : ", ";
            missing += names[k];
        }
        char address[8];
        std::snprintf(address, sizeof address, "%04X", static_cast<unsigned>(item.address));
        const std::string values[4] = {quoted_char(item.loc), address, quoted_char(item.disp_format),
                                       std::to_string(item.bitpos)};
        std::string taken;
        for (int k = given; k < 4; ++k) {
            if (!taken.empty()) taken += k == 3 ? " and " : ", ";
            taken += values[k];
        }
        warn(m.file, "the marker does not give its " + missing + ": those of the previous marker are used (" +
                         taken + ")");
    }

    void find_slot() {
        const auto& rows = def().rows;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // The loop has no break: a later row replaces an earlier one, while find gives the
            // first "####" within a row.
            const std::size_t at = rows[r].find("####");
            if (at != std::string::npos) {
                slot_row_ = static_cast<long>(r);
                slot_offset_ = static_cast<long>(at);
            }
        }
        if (slot_row_ < 0) return;
        // The row index and offset count from 0 and cell_of from 1, hence both + 1. The range may
        // run past the row's end into the cells of the next row.
        const long start = cell_of(slot_row_ + 1, slot_offset_ + 1);
        slot_ = {start, start + slot_width};
    }

    std::string slot_text() const {
        return "the error-message slot (row " + std::to_string(slot_row_ + 1) + ", " +
               columns_text(slot_offset_ + 1, slot_offset_ + slot_width) + ")";
    }

    // The area begins on the row right after the file's last one, so a file of 20 rows puts it on
    // row 21.
    long diag_row() const { return static_cast<long>(def().rows.size()) + 1; }

    bool in_diag(cells c) const {
        // Each row is tested on its own because the area is diag_width columns wide; a single
        // range over its rows would also take in cells to the right of that width. Rows below the
        // screen are left out.
        for (long r = diag_row(); r < diag_row() + diag_rows && r <= screen_rows; ++r)
            if (meet(c, {cell_of(r, 1), cell_of(r, 1) + diag_width})) return true;
        return false;
    }

    static cells menu() { return {cell_of(menu_row, 1), cell_of(menu_row, 1) + menu_width}; }

    // Works out two ranges per field before comparing. shown is the widest text the format can
    // give and decides whether values collide with each other or the slot; blank has the same
    // width for every format and is tested against the diagnostic area and the menu.
    void check_fields() {
        const auto& items = def().items;
        std::vector<cells> shown, blank;
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Entry i of markers is where item i came from, so the two lists must stay in the same
            // order, with at least as many markers as items.
            const marker_origin& m = def().markers[i];
            const long start = cell_of(static_cast<long>(m.row_index) + 1, static_cast<long>(m.offset) + 1);
            shown.push_back({start, start + display_format_of(items[i].disp_format).widest});
            blank.push_back({start, start + field_blank_width});
        }
        for (std::size_t j = 0; j < items.size(); ++j) {
            const marker_origin& m = def().markers[j];
            // Only earlier fields are compared, so a pair is reported once, at the later of the
            // two, and the break keeps a field that meets several to a single overlap warning.
            for (std::size_t i = 0; i < j; ++i) {
                if (!meet(shown[i], shown[j])) continue;
                const marker_origin& other = def().markers[i];
                warn(m.file, "this field overlaps the field at " + std::to_string(other.file.line) + ":" +
                                 std::to_string(other.file.col) + " (row " + std::to_string(other.row_index + 1) +
                                 ", " + columns_text(static_cast<long>(other.offset) + 1,
                                                     static_cast<long>(other.offset) +
                                                         display_format_of(items[i].disp_format).widest) +
                                 ")");
                break;
            }
            if (slot_row_ >= 0 && meet(shown[j], slot_))
                warn(m.file, "this field is inside " + slot_text() + ", which is blanked on every pass");
            if (in_diag(blank[j]))
                warn(m.file, "this field is inside the diagnostic area (" +
                                 rows_text(diag_row(), diag_row() + diag_rows - 1) + ", " +
                                 columns_text(1, diag_width) + ")");
            if (meet(blank[j], menu()))
                warn(m.file, "this field is on the command menu (row " + std::to_string(menu_row) + ", " + columns_text(1, menu_width) + ")");
            // With a blank of 13 columns on an 80-column screen, offset 67 ends at column 80 and
            // fits; offset 68 is the first that wraps.
            if (static_cast<long>(m.offset) + field_blank_width > screen_cols)
                warn(m.file, blank_text + " runs past column " + std::to_string(screen_cols) + " onto the next row");
            check_text_under_blank(j);
        }
    }

    // Label text within the field blank's 13 columns, after the marker's
    // ']', is erased when the fields are blanked.
    void check_text_under_blank(std::size_t j) {
        const marker_origin& m = def().markers[j];
        std::string_view row = def().rows[m.row_index];
        if (!row.empty() && row.back() == '\n') row.remove_suffix(1);
        // The search ends at the blank's last column, the row's end or the next marker, whichever
        // comes first, so the next marker's own text is not taken for a label.
        std::size_t end = std::min<std::size_t>(row.size(), m.offset + field_blank_width);
        if (j + 1 < def().markers.size() && def().markers[j + 1].row_index == m.row_index)
            end = std::min(end, def().markers[j + 1].offset);
        const std::size_t close = row.substr(0, end).find(']', m.offset);
        if (close == std::string_view::npos) return;
        const std::string_view under = row.substr(close + 1, end - close - 1);
        const std::size_t first = under.find_first_not_of(' ');
        if (first == std::string_view::npos) return;
        const std::size_t last = under.find_last_not_of(' ');
        // close counts from 0: one step leads to the text after it and one more makes the column
        // count from 1. In "[H,0100,A,0]V" close is 11, first is 0 and the V stands in column 13,
        // the last one the blank covers.
        const long col = static_cast<long>(close + 2 + first);
        warn(in_row(m.row_index, close + 1 + first),
             blank_text + " erases \"" + shown_bytes(under.substr(first, last - first + 1)) +
                 "\" (" + columns_text(col, col + static_cast<long>(last - first)) + ")");
    }

    void check_slot() {
        if (slot_row_ < 0) {
            warn({1, 1}, "no \"####\": the error-message slot stays where the previous screen put it (row 1, "
                         "column 1 if this is the first screen) and messages may cover what is there");
            return;
        }
        const file_position at = in_row(static_cast<std::size_t>(slot_row_), static_cast<std::size_t>(slot_offset_));
        // Nothing printed on a drawn screen scrolls it: what would run past
        // the end of row 25 is cut there.
        if (slot_offset_ + slot_width > screen_cols) {
            // Past the last cell there is no next row to wrap onto, so the slot is cut; on higher
            // rows the blank goes on below, and slot_row_ + 2 is that next row counted from 1.
            if (slot_.end > screen_cells)
                warn(at, slot_blank_text + " runs past the end of row " + std::to_string(screen_rows) + ", where the "
                         "console cuts it and the messages shown in it");
            else
                warn(at, slot_blank_text + " runs past column " + std::to_string(screen_cols) + " and wraps onto row " +
                             std::to_string(slot_row_ + 2));
        }
        if (meet(slot_, menu()))
            warn(at, "the error-message slot's blank covers the command menu on row " + std::to_string(menu_row));
        if (in_diag(slot_))
            warn(at, "the error-message slot's blank runs into the diagnostic area (" +
                         rows_text(diag_row(), diag_row() + diag_rows - 1) + ")");
    }

    // The rows a file needs, one warning per fact: a file whose printing
    // scrolls has nothing standing where it was drawn, so that is all it is
    // told; otherwise the diagnostic area (the three rows after the file)
    // may meet the menu row, and may run past the screen's last row.
    void check_length() {
        const auto& rows = def().rows;
        if (const long scrolled = scrolling_row(); scrolled >= 0) {
            warn(def().row_starts[static_cast<std::size_t>(scrolled)],
                 "the screen scrolls as this row is printed: the rows above move up "
                 "and no longer stand where their fields are drawn");
            return;
        }
        const long count = static_cast<long>(rows.size());
        const long diag_last = diag_row() + diag_rows - 1;
        const auto row_start = [&](long row) { return def().row_starts[static_cast<std::size_t>(row - 1)]; };
        const std::string has_rows = "the file has " + std::to_string(count) + " rows: ";
        // The menu stands on row 24; three rows of diagnostic area above it
        // leave 20 rows for the file.
        const long room = menu_row - diag_rows - 1;
        // Both ends are tested since the area can also start below the menu: 21 rows put it on
        // rows 22 to 24, where it meets row 24, while 24 rows put it on rows 25 to 27. When the
        // test holds, the file has at least 21 rows, so row room + 1 exists.
        if (diag_row() <= menu_row && diag_last >= menu_row)
            warn(row_start(room + 1), has_rows + "the diagnostic area (" + rows_text(diag_row(), diag_last) +
                                          ") reaches the command menu on row " + std::to_string(menu_row) + " (" + std::to_string(room) +
                                          " rows at most keep it clear)");
        // The console keeps a position below the screen on row 25.
        if (diag_last > screen_rows && count >= 1)
            warn(row_start(screen_rows - diag_rows),
                 has_rows + "the diagnostic area (" + rows_text(diag_row(), diag_last) +
                     ") runs past row " + std::to_string(screen_rows) + ", where the console cuts it: its rows below the screen are all "
                     "drawn on row " + std::to_string(screen_rows) + ", one over the other");
    }

    // The index of the row whose printing scrolls the screen (the cursor as
    // the console moves it), or -1.
    long scrolling_row() const {
        const auto& rows = def().rows;
        // pos is the cursor as a cell number, so a row that runs past column 80 wraps by itself. A
        // line end goes to the start of the next row: 80 characters and a line end take pos to 80
        // and then to 160, which leaves an empty row between.
        long pos = 0;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            for (char c : rows[r]) {
                if (c == '\n') {
                    pos = (pos / screen_cols + 1) * screen_cols;
                } else if (c == '\r') {
                    pos = pos / screen_cols * screen_cols;
                } else {
                    ++pos;
                }
            }
            // Testing after the whole row is enough, because neither a CR nor a line end takes pos
            // back above its current screen row. Twenty-five short rows with line ends reach 2000
            // and the last one scrolls; without its line end it does not.
            if (pos >= screen_cells) return static_cast<long>(r);
        }
        return -1;
    }

    std::string_view text_;
    screen_check out_;
    long slot_row_ = -1;  // index into rows of the last row with "####"
    long slot_offset_ = 0;
    // Has a meaning only while slot_row_ is not -1; find_slot sets both.
    cells slot_;
};

// Markers on a last line without line end are never read.
void check_unread_last_line(std::string_view text, screen_check& check) {
    const auto& rows = check.def.rows;
    // Cut at Ctrl-Z first, so a line end right before the Ctrl-Z counts as the end of the last
    // line.
    text = text.substr(0, std::min(text.find('\x1a'), text.size()));
    if (rows.empty() || text.empty() || text.back() == '\n') return;
    const std::string& last = rows.back();
    if (last.size() >= screen_cols) return;
    const std::size_t open = last.find('[');
    if (open == std::string::npos) return;
    const file_position start = check.def.row_starts.back();
    check.warnings.push_back({{start.line, start.col + static_cast<int>(open)},
                              "the last line has no line end: its markers are not read and stay on the screen "
                              "as text"});
}

// For the report's table: the bare character, or hex for blanks, control bytes and bytes from
// 0x7F, which keeps each cell visible and at most four characters wide.
std::string printable(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u > 0x20 && u < 0x7F) return std::string(1, c);
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", u);
    return text;
}

}  // namespace

// The last-line check needs the parsed rows, so it runs on the checker's finished result. All
// warnings are then put in file order; equal positions keep the order in which they were found.
screen_check check_screen(std::string_view file_text) {
    screen_check check = checker(file_text).run();
    check_unread_last_line(file_text, check);
    std::stable_sort(check.warnings.begin(), check.warnings.end(), [](const check_warning& a, const check_warning& b) {
        return a.at.line != b.at.line ? a.at.line < b.at.line : a.at.col < b.at.col;
    });
    return check;
}

std::string check_report(std::string_view file_name, const screen_check& check) {
    const screen_definition& def = check.def;
    const std::string name = shown_bytes(file_name);
    std::string out = name + ": " + std::to_string(def.items.size()) + " fields, " +
                      std::to_string(def.rows.size()) + " rows\n";
    // Scratch for the pieces made of numbers and short cells. The file name, labels and warning
    // texts have no fixed bound and go straight to out, past this buffer.
    char line[256];
    if (!def.items.empty()) out += "  field  file      row col  loc  address  format  bit  name\n";
    for (std::size_t i = 0; i < def.items.size(); ++i) {
        const data_item& item = def.items[i];
        const marker_origin& m = def.markers[i];
        char where[32];
        std::snprintf(where, sizeof where, "%d:%d", m.file.line, m.file.col);
        std::snprintf(line, sizeof line, "  %5zu  %-8s %4zu %3zu  %-4s %04X     %-6s %4u  ", i + 1, where,
                      m.row_index + 1, m.offset + 1, printable(item.loc).c_str(),
                      static_cast<unsigned>(item.address), printable(item.disp_format).c_str(),
                      static_cast<unsigned>(item.bitpos));
        out += line;
        out += shown_bytes(check.labels[i]);
        out += '\n';
    }
    if (def.err_msg_slot) {
        std::snprintf(line, sizeof line, "  error-message slot: row %d, column %d\n", def.err_msg_slot->row,
                      def.err_msg_slot->col);
        out += line;
    } else {
        out += "  error-message slot: none (\"####\" missing)\n";
    }
    std::snprintf(line, sizeof line, "  diagnostic area: rows %d to %d\n", def.diag_row, def.diag_row + 2);
    out += line;
    // Appended piece by piece: a file can have a warning on every line.
    for (const check_warning& w : check.warnings) {
        std::snprintf(line, sizeof line, ":%d:%d: warning: ", w.at.line, w.at.col);
        out += name;
        out += line;
        out += w.text;
        out += '\n';
    }
    const std::size_t n = check.warnings.size();
    out += name + ": " + std::to_string(n) + (n == 1 ? " warning\n" : " warnings\n");
    return out;
}

// Reports go to out and lookup failures to err; a file that cannot be had does not stop the
// others. The result is 2 when some file failed, even if others gave warnings, else 1 for
// warnings, else 0, also for an empty list.
int check_screen_files(const std::vector<std::string>& paths, const std::vector<std::string>& search_dirs,
                       std::FILE* out, std::FILE* err) {
    bool unreadable = false, warned = false;
    for (std::size_t k = 0; k < paths.size(); ++k) {
        std::string error;
        const std::optional<found_screen> found = find_screen_text(paths[k], search_dirs, error, over_bound::refuse);
        if (!found) {
            // Flushed first, so that the error stands after the earlier reports when both streams
            // go to one place.
            std::fflush(out);
            std::fprintf(err, "dorvan: %s: %s\n", shown_bytes(paths[k]).c_str(), error.c_str());
            unreadable = true;
            continue;
        }
        const screen_check check = check_screen(found->text);
        if (k > 0) std::fputs("\n", out);
        std::fputs(check_report(found->path, check).c_str(), out);
        warned = warned || !check.warnings.empty();
    }
    std::fflush(out);
    return unreadable ? 2 : warned ? 1 : 0;
}

}  // namespace dorvan
