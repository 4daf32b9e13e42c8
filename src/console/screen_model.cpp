#include "console/screen_model.h"

#include <algorithm>
#include <stdexcept>

namespace dorvan {

namespace {
// One bit per row: 25 rows give 0x1FFFFFF, bits 0 to 24.
constexpr uint32_t all_rows = (1u << screen_model::rows) - 1;
constexpr unsigned char blank = ' ';
}  // namespace

screen_model::screen_model() {
    clear();
}

void screen_model::clear() {
    for (auto& r : cells_) r.fill(blank);
    row_ = 1;
    col_ = 1;
    past_end_ = false;
    dirty_ = all_rows;
    ++changes_;
}

void screen_model::set_cursor(int row, int col) {
    row_ = std::clamp(row, 1, rows);
    col_ = std::clamp(col, 1, cols);
    past_end_ = false;
}

void screen_model::put_text(std::string_view text) {
    for (unsigned char c : text) put_char(c);
}

void screen_model::put_char(unsigned char c) {
    if (past_end_) return;  // below the last row: cut
    if (c == '\n') {
        newline();
        return;
    }
    if (c == '\r') {
        col_ = 1;
        return;
    }
    // Everything else, control bytes included, takes one cell.
    if (cells_[row_ - 1][col_ - 1] != c) ++changes_;
    cells_[row_ - 1][col_ - 1] = c;
    // Marked even when the byte is the same, so a dirty row need not mean that changes_ moved.
    dirty_ |= 1u << (row_ - 1);
    // With scrolling on, filling this cell goes on to newline, which scrolls at once.
    if (col_ == cols && row_ == rows && !scrolling_) {
        past_end_ = true;  // the cursor stays on the cell just written
        return;
    }
    if (++col_ > cols) newline();
}

void screen_model::rub_out() {
    if (past_end_) {
        // Echoed input passes the end only by filling the last cell.
        past_end_ = false;
        cells_[row_ - 1][col_ - 1] = blank;
        dirty_ |= 1u << (row_ - 1);
        ++changes_;
        return;
    }
    if (col_ == 1) return;
    --col_;
    cells_[row_ - 1][col_ - 1] = blank;
    ++changes_;
    dirty_ |= 1u << (row_ - 1);
}

void screen_model::newline() {
    if (row_ < rows) {
        col_ = 1;
        ++row_;
        return;
    }
    if (!scrolling_) {
        past_end_ = true;  // the cursor stays where the text stopped
        return;
    }
    col_ = 1;
    // Scroll up one row; the cursor stays on the (new, blank) last row.
    std::move(cells_.begin() + 1, cells_.end(), cells_.begin());
    cells_[rows - 1].fill(blank);
    dirty_ = all_rows;
    ++changes_;
}

unsigned char screen_model::cell(int row, int col) const {
    if (row < 1 || row > rows || col < 1 || col > cols)
        throw std::out_of_range("screen_model::cell: position outside the screen");
    return cells_[row - 1][col - 1];
}

std::string screen_model::row_text(int row) const {
    return text_at(row, 1, cols);
}

std::string screen_model::text_at(int row, int col, int len) const {
    if (row < 1 || row > rows || col < 1 || col > cols || len <= 0) return {};
    // Cut at the right edge: col 78 with len 10 leaves 80 - 78 + 1 = 3 cells.
    len = std::min(len, cols - col + 1);
    const auto& r = cells_[row - 1];
    return std::string(r.begin() + (col - 1), r.begin() + (col - 1 + len));
}

int screen_model::text_end_row() const {
    // A cursor at row 5, column 1 counts as row 4; text lower down, say in row 9, still wins.
    const int last = col_ == 1 ? row_ - 1 : row_;
    for (int r = rows; r > last; --r)
        for (unsigned char c : cells_[r - 1])
            if (c != blank && c != 0) return r;
    return last;
}

std::string screen_model::trimmed_row(int row) const {
    std::string text = row_text(row);
    // The length 2 is needed: without it the string would end at the NUL and hold only the blank.
    const auto end = text.find_last_not_of(std::string(" \0", 2));
    text.resize(end == std::string::npos ? 0 : end + 1);
    return text;
}

bool screen_model::row_equals(const screen_model& other, int row) const {
    return row >= 1 && row <= rows && cells_[row - 1] == other.cells_[row - 1];
}

void screen_model::copy_row_from(const screen_model& other, int row) {
    if (row < 1 || row > rows) return;
    cells_[row - 1] = other.cells_[row - 1];
    dirty_ |= 1u << (row - 1);
    ++changes_;
}

uint32_t screen_model::take_dirty() {
    uint32_t d = dirty_;
    dirty_ = 0;
    return d;
}

}  // namespace dorvan
