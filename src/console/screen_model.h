#pragma once
// The operator's 80x25 text screen as cells and a cursor. Both the terminal
// and the tests see exactly this model.
//
// Output rules: a printable byte fills the cell under the cursor and moves
// it right; past column 80 the cursor goes to column 1 of the next row; '\n'
// goes to column 1 of the next row; '\r' goes to column 1. Moving below row
// 25 scrolls the screen up one row while scrolling is on; with it off the
// cursor is past the end: whatever is printed then is cut (dropped) until the
// cursor is set again (or the screen cleared), so a drawn screen never
// moves. Every other byte (other control bytes, ESC, bytes of 0x80 and up) is
// stored as it is in one cell and never acts: the terminal draws it as a
// glyph, so screen files and device replies cannot send control sequences to
// the operator's terminal.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace dorvan {

class screen_model {
public:
    static constexpr int rows = 25;
    static constexpr int cols = 80;

    screen_model();

    // Blank screen, cursor at row 1, column 1.
    void clear();
    // 1-based; values outside the screen are taken to the nearest edge.
    void set_cursor(int row, int col);
    void put_text(std::string_view text);
    void put_char(unsigned char c);
    // Backspace for echoed line input: one column left (not past column 1)
    // and that cell blanked. Past the end (echoed input passes it by filling
    // the last cell), the cell under the cursor is blanked and the cursor
    // stands on it again.
    void rub_out();

    // On (the default): text that moves below row 25 scrolls the screen.
    // Off: it is cut at the end of row 25.
    void set_scrolling(bool on) { scrolling_ = on; }
    bool scrolling() const { return scrolling_; }
    // With scrolling off, whether the cursor has moved below row 25; it is
    // then reported at row 25, at the column where the text stopped.
    bool past_end() const { return past_end_; }

    int cursor_row() const { return row_; }
    int cursor_col() const { return col_; }
    unsigned char cell(int row, int col) const;  // 1-based
    std::string row_text(int row) const;         // all 80 cells of a row
    // row_text from col for len cells.
    std::string text_at(int row, int col, int len) const;

    // Whether row `row` holds the same cells as that row of `other`, and
    // that row made the same as `other`'s (for a copy of what is shown that
    // takes only the rows that changed).
    bool row_equals(const screen_model& other, int row) const;
    void copy_row_from(const screen_model& other, int row);

    // Rows changed since the last take_dirty(), bit r-1 for row r.
    uint32_t take_dirty();
    // Counts the changes of a cell (a byte written over a different one, a
    // rub-out, a clear, a scroll); text written over the same text changes
    // nothing. Compare two readings to know whether anything changed.
    uint64_t changes() const { return changes_; }

    // The screen as plain text, as it is left on the normal terminal when
    // the program ends: rows 1 to text_end_row(), each as trimmed_row().
    // text_end_row() is the lowest row holding text or the cursor (the row
    // above the cursor when it stands at column 1, as after a newline); 0 for
    // a blank screen with the cursor at row 1, column 1.
    int text_end_row() const;
    // The cells of a row up to its last one that is neither blank nor NUL.
    std::string trimmed_row(int row) const;

private:
    void newline();
    std::array<std::array<unsigned char, cols>, rows> cells_;
    int row_ = 1;
    int col_ = 1;
    bool scrolling_ = true;
    bool past_end_ = false;
    uint32_t dirty_ = 0;
    uint64_t changes_ = 0;
};

}  // namespace dorvan
