/*
 * Checks a screen of 25 rows by 80 columns held in memory, with rows and columns counted from 1:
 * where printed bytes land, where the cursor then stands, and when rows scroll, are cut off or
 * count as changed. Three parameterized fixtures run tables of cases through a shared body, and
 * the plain tests cover single rules. Each test body builds its own screen_model, so no case
 * depends on another. Within a body the order of calls matters, because the cursor, the scrolling
 * mode, the dirty rows and the change count carry over from one call to the next.
 */
#include "console/screen_model.h"

#include <gtest/gtest.h>

#include <string>

namespace dorvan {
namespace {

std::string blank_row() { return std::string(screen_model::cols, ' '); }

// Row comparisons cover all 80 cells, so short text is filled up with blanks. Text longer than a
// row would be cut by the same resize, without a warning.
std::string padded(std::string s) {
    s.resize(screen_model::cols, ' ');
    return s;
}

// One output case: start position, text, then where the cursor must stand
// and what given rows must hold.
struct output_case {
    // Becomes the suffix of the test name, so it must be unique in its suite and hold nothing but
    // letters, digits and underscores.
    const char* name;
    int start_row, start_col;
    std::string text;
    int want_row, want_col;
    std::vector<std::pair<int, std::string>> rows;  // row, its 80 cells
};

class ScreenOutput : public ::testing::TestWithParam<output_case> {};

TEST_P(ScreenOutput, CursorAndCells) {
    const auto& c = GetParam();
    screen_model m;
    m.set_cursor(c.start_row, c.start_col);
    m.put_text(c.text);
    EXPECT_EQ(m.cursor_row(), c.want_row);
    EXPECT_EQ(m.cursor_col(), c.want_col);
    // Rows that a case does not list are not compared, so a case must name each row where a stray
    // write would matter.
    for (const auto& [row, text] : c.rows) EXPECT_EQ(m.row_text(row), text) << "row " << row;
}

// Exactly one row of text: its last character fills column 80, the point where wrapping, scrolling
// and cutting begin.
const std::string eighty(80, 'x');

// The wrap happens as column 80 is filled, not when the next character comes. So 80 characters
// from (1,1) leave the cursor at (2,1), a newline takes it to (3,1), and "z" ends at (3,2) with
// row 2 blank. On row 25 the same rule scrolls at once. Newline also returns to column 1; apart
// from it and carriage return, the control bytes tried here just take a cell: the escape case is 4
// + 3 + 1 bytes, which puts the cursor in column 9.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenOutput,
    ::testing::Values(
        output_case{"plain_text", 1, 1, "abc", 1, 4, {{1, padded("abc")}}},
        output_case{"newline_goes_to_column_1", 3, 10, "ab\ncd", 4, 3,
                    {{3, padded(std::string(9, ' ') + "ab")}, {4, padded("cd")}}},
        output_case{"carriage_return_overwrites", 2, 1, "hello\rJ", 2, 2, {{2, padded("Jello")}}},
        output_case{"wrap_past_column_80", 5, 79, "abcd", 6, 3,
                    {{5, std::string(78, ' ') + "ab"}, {6, padded("cd")}}},
        output_case{"eighty_chars_leave_cursor_on_next_row", 1, 1, eighty, 2, 1,
                    {{1, eighty}, {2, blank_row()}}},
        output_case{"eighty_chars_then_newline_leaves_empty_row", 1, 1, eighty + "\nz", 3, 2,
                    {{1, eighty}, {2, blank_row()}, {3, padded("z")}}},
        output_case{"newline_on_row_25_scrolls", 25, 1, "last\nnew", 25, 4,
                    {{24, padded("last")}, {25, padded("new")}}},
        output_case{"eightieth_char_on_row_25_scrolls_at_once", 25, 1, eighty, 25, 1,
                    {{24, eighty}, {25, blank_row()}}},
        output_case{"tab_takes_one_cell", 1, 1, "a\tb", 1, 4, {{1, padded("a\tb")}}},
        output_case{"escape_sequence_is_stored_not_acted_on", 1, 1, "\x1b[2J\x1b[H!", 1, 9,
                    {{1, padded("\x1b[2J\x1b[H!")}}},
        output_case{"backspace_bell_and_high_bytes_take_a_cell", 1, 1, "a\b\a\x7f\x80\xc9\xff", 1, 8,
                    {{1, padded("a\b\a\x7f\x80\xc9\xff")}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScreenModel, ScrollMovesEveryRowUpAndDropsTheFirst) {
    screen_model m;
    // Each row holds its own number, at most two characters, so filling the screen neither wraps
    // nor scrolls and a moved row can be told by its text.
    for (int r = 1; r <= 25; ++r) {
        m.set_cursor(r, 1);
        m.put_text(std::to_string(r));
    }
    m.set_cursor(25, 1);
    m.put_text("\n");
    EXPECT_EQ(m.row_text(1), padded("2"));
    EXPECT_EQ(m.row_text(24), padded("25"));
    EXPECT_EQ(m.row_text(25), blank_row());
    EXPECT_EQ(m.cursor_row(), 25);
    EXPECT_EQ(m.cursor_col(), 1);
}

// With scrolling off (a drawn screen), text that would move below row 25
// is cut there: nothing moves, and printing resumes where the cursor is set.
struct cut_case {
    const char* name;
    int start_row, start_col;
    std::string text;
    std::string then;  // printed next, without setting the cursor
    int want_row, want_col;
    std::vector<std::pair<int, std::string>> rows;
};

class ScreenCut : public ::testing::TestWithParam<cut_case> {};

// Both texts are printed with no cursor call between them, which shows that the cut lasts from one
// put_text to the next.
TEST_P(ScreenCut, NothingScrollsAndTheRestIsCut) {
    const auto& c = GetParam();
    screen_model m;
    for (int r = 1; r <= 25; ++r) {
        m.set_cursor(r, 1);
        m.put_text("row " + std::to_string(r));
    }
    // Rows are labelled before this, so a scroll would show up as a label on the wrong row.
    m.set_scrolling(false);
    m.set_cursor(c.start_row, c.start_col);
    m.put_text(c.text);
    m.put_text(c.then);
    EXPECT_TRUE(m.past_end());
    EXPECT_EQ(m.cursor_row(), c.want_row);
    EXPECT_EQ(m.cursor_col(), c.want_col);
    // Row 25 is left out because the cases write on it; its expected content comes from their own
    // lists.
    for (int r = 1; r <= 24; ++r) EXPECT_EQ(m.row_text(r), padded("row " + std::to_string(r))) << "row " << r;
    for (const auto& [row, text] : c.rows) EXPECT_EQ(m.row_text(row), text) << "row " << row;
    // Setting the cursor ends the cut.
    m.set_cursor(25, 1);
    EXPECT_FALSE(m.past_end());
    m.put_text("ok");
    EXPECT_EQ(m.text_at(25, 1, 2), "ok");
}

// The cursor stays where the cut began. "last" covers "row " and leaves "25", so the row reads
// "last25" with the cursor in column 5. In the blank line case 65 blanks fill columns 10 to 74 and
// the cursor waits in column 75; the carriage return printed afterwards is dropped like the
// letters. Text that reaches the edge leaves the cursor on column 80: from column 41, 40 of the
// 200 characters fit, and from column 70, 11 of the 30.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenCut,
    ::testing::Values(
        cut_case{"newline_on_row_25", 25, 1, "last\n", "new", 25, 5, {{25, padded("last25")}}},
        cut_case{"blank_line_on_row_25", 25, 10, std::string(65, ' ') + "\n", "x\rCR", 25, 75,
                 {{25, padded("row 25")}}},
        cut_case{"eightieth_char_on_row_25", 25, 1, eighty, "more\n", 25, 80, {{25, eighty}}},
        cut_case{"long_text", 25, 41, std::string(200, 'y'), "", 25, 80,
                 {{25, "row 25" + std::string(34, ' ') + std::string(40, 'y')}}},
        cut_case{"wrap_from_row_25", 25, 70, std::string(30, 'z'), "", 25, 80,
                 {{25, "row 25" + std::string(63, ' ') + std::string(11, 'z')}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScreenModel, RubOutPastTheEndBlanksTheLastCell) {
    screen_model m;
    m.set_scrolling(false);
    m.set_cursor(25, 79);
    m.put_text("ab");
    ASSERT_TRUE(m.past_end());
    // Past the end the cursor stands on the last written cell, not one beyond it. The first
    // rub-out therefore blanks column 80 itself and ends the cut; stepping left first would erase
    // the "a" and leave the "b". The next one moves left as usual.
    m.rub_out();
    EXPECT_FALSE(m.past_end());
    EXPECT_EQ(m.text_at(25, 79, 2), "a ");
    EXPECT_EQ(m.cursor_col(), 80);
    m.rub_out();
    EXPECT_EQ(m.text_at(25, 79, 2), "  ");
    EXPECT_EQ(m.cursor_col(), 79);
}

TEST(ScreenModel, ScrollingOnAgainScrolls) {
    screen_model m;
    m.set_scrolling(false);
    m.set_scrolling(true);
    m.set_cursor(25, 1);
    m.put_text("a\nb");
    EXPECT_FALSE(m.past_end());
    EXPECT_EQ(m.row_text(24), padded("a"));
    EXPECT_EQ(m.row_text(25), padded("b"));
}

struct clamp_case {
    int row, col, want_row, want_col;
};

TEST(ScreenModel, SetCursorTakesOutsidePositionsToTheNearestEdge) {
    // Row and column are limited separately: {-5, 40} becomes row 1 but keeps column 40, and {26,
    // 81} becomes the last cell.
    const clamp_case cases[] = {
        {0, 0, 1, 1}, {-5, 40, 1, 40}, {12, 0, 12, 1}, {26, 81, 25, 80},
        {127, -128, 25, 1}, {25, 80, 25, 80}, {1, 1, 1, 1},
    };
    for (const auto& c : cases) {
        screen_model m;
        m.set_cursor(c.row, c.col);
        EXPECT_EQ(m.cursor_row(), c.want_row) << c.row << "," << c.col;
        EXPECT_EQ(m.cursor_col(), c.want_col) << c.row << "," << c.col;
    }
}

TEST(ScreenModel, OriginPositionPrintsAtRow1Column1) {
    screen_model m;
    // Moves away from the top left corner first, so that the next call must really move the cursor
    // and cannot pass by being ignored.
    m.set_cursor(10, 10);
    m.set_cursor(0, 0);
    m.put_text("msg");
    EXPECT_EQ(m.text_at(1, 1, 3), "msg");
}

TEST(ScreenModel, ClearBlanksEverythingAndHomesTheCursor) {
    screen_model m;
    m.set_cursor(20, 30);
    m.put_text("something");
    m.clear();
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(m.row_text(r), blank_row());
    EXPECT_EQ(m.cursor_row(), 1);
    EXPECT_EQ(m.cursor_col(), 1);
}

TEST(ScreenModel, RubOutBlanksTheCellLeftAndStopsAtColumn1) {
    screen_model m;
    m.set_cursor(4, 1);
    m.put_text("ab");
    m.rub_out();
    EXPECT_EQ(m.row_text(4), padded("a"));
    EXPECT_EQ(m.cursor_col(), 2);
    m.rub_out();
    // The cursor is already in column 1 here, so this call must change nothing; in particular it
    // must not step back to the end of row 3.
    m.rub_out();
    EXPECT_EQ(m.row_text(4), blank_row());
    EXPECT_EQ(m.cursor_row(), 4);
    EXPECT_EQ(m.cursor_col(), 1);
}

TEST(ScreenModel, DirtyRowsAreTheRowsWrittenSinceTheLastTake) {
    screen_model m;
    // Bit r - 1 stands for row r, so 25 set bits mean the whole screen. Taking the mask also
    // clears it, which is why the next take gives 0.
    EXPECT_EQ(m.take_dirty(), (1u << 25) - 1) << "a new screen must be drawn whole";
    EXPECT_EQ(m.take_dirty(), 0u);
    m.set_cursor(3, 1);
    EXPECT_EQ(m.take_dirty(), 0u) << "moving the cursor changes no cell";
    m.put_text("x");
    m.set_cursor(7, 80);
    m.put_text("yz");  // wraps onto row 8
    // Rows 3, 7 and 8: "y" fills the last cell of row 7 and "z" lands in the first cell of row 8.
    EXPECT_EQ(m.take_dirty(), (1u << 2) | (1u << 6) | (1u << 7));
    m.set_cursor(25, 1);
    m.put_text("\n");
    EXPECT_EQ(m.take_dirty(), (1u << 25) - 1) << "a scroll changes every row";
    m.clear();
    EXPECT_EQ(m.take_dirty(), (1u << 25) - 1);
}

TEST(ScreenModel, ChangesCountCellsThatChangeAndNotTextWrittenOverItself) {
    screen_model m;
    // Later counts are compared with this one, so the test does not depend on the number a new
    // screen starts from.
    const uint64_t fresh = m.changes();
    m.set_cursor(3, 1);
    m.put_text("   ");
    EXPECT_EQ(m.changes(), fresh) << "blanks over blanks";
    m.put_text("x");
    EXPECT_EQ(m.changes(), fresh + 1);
    // The three blanks took columns 1 to 3, so the "x" stands in column 4; going back there writes
    // the same byte over itself.
    m.set_cursor(3, 4);
    m.put_text("x");
    EXPECT_EQ(m.changes(), fresh + 1) << "the same byte again";
    m.set_cursor(3, 4);
    m.put_text("y");
    EXPECT_EQ(m.changes(), fresh + 2);
    m.rub_out();
    EXPECT_EQ(m.changes(), fresh + 3);
    m.set_cursor(25, 1);
    m.put_text("\n");
    // By now the rub-out has removed the last visible character, so the scroll and the later clear
    // act on blank rows. Both must still raise the count; by how much is left open.
    EXPECT_GT(m.changes(), fresh + 3) << "a scroll";
    const uint64_t before_clear = m.changes();
    m.clear();
    EXPECT_GT(m.changes(), before_clear);
}

TEST(ScreenModel, TextAtClipsToTheRow) {
    screen_model m;
    m.set_cursor(2, 78);
    m.put_text("abc");
    // Ten cells are asked for, but just columns 78 to 80 remain in the row. A row outside the
    // screen gives empty text here, whereas cell() throws.
    EXPECT_EQ(m.text_at(2, 78, 10), "abc");
    EXPECT_EQ(m.text_at(0, 1, 5), "");
    EXPECT_THROW(m.cell(26, 1), std::out_of_range);
}

// The last screen as text for the normal terminal: down to the last row
// with text or the cursor, each row without its trailing blanks.
struct text_case {
    const char* name;
    std::vector<std::pair<int, std::string>> writes;  // row (from column 1), text
    int cursor_row, cursor_col;
    // 0 means there is nothing to show. A cursor in column 1 just below the text does not add its
    // row, but one further right does: text on row 1 with the cursor at (10,5) ends at row 10.
    int end_row;
    std::vector<std::pair<int, std::string>> rows;  // row, trimmed text
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// text_case. Without it a failure would print the raw bytes of the struct.
void PrintTo(const text_case& c, std::ostream* os) { *os << c.name; }

class ScreenText : public ::testing::TestWithParam<text_case> {};

TEST_P(ScreenText, EndsAtTheLastTextOrTheCursor) {
    const auto& c = GetParam();
    screen_model m;
    for (const auto& [row, text] : c.writes) {
        m.set_cursor(row, 1);
        m.put_text(text);
    }
    // Must come after the writes, since printing moves the cursor and its final position is part
    // of what is tested.
    m.set_cursor(c.cursor_row, c.cursor_col);
    EXPECT_EQ(m.text_end_row(), c.end_row);
    for (const auto& [row, text] : c.rows) EXPECT_EQ(m.trimmed_row(row), text) << "row " << row;
}

// The string with a NUL inside is built with its length, 5, because the literal would otherwise
// end at the NUL. Trimming removes blanks and NULs from the right end alone; leading and inner
// blanks stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenText,
    ::testing::Values(
        text_case{"blank_screen_cursor_home", {}, 1, 1, 0, {{1, ""}}},
        text_case{"exit_message_cursor_after_its_newline", {{3, "Exiting DORVAN diagnostic program..."}}, 4, 1, 3,
                  {{1, ""}, {3, "Exiting DORVAN diagnostic program..."}}},
        text_case{"cursor_behind_a_prompt", {{5, "Press [ENTER] to continue."}}, 5, 27, 5, {{5, "Press [ENTER] to continue."}}},
        text_case{"text_below_the_cursor", {{2, "top"}, {25, "bottom row"}}, 3, 1, 25, {{25, "bottom row"}}},
        text_case{"cursor_below_the_text", {{1, "a"}}, 10, 5, 10, {{10, ""}}},
        text_case{"trailing_blanks_and_nuls_dropped", {{1, std::string("x  \0 ", 5)}}, 2, 1, 1, {{1, "x"}}},
        text_case{"inner_blanks_and_glyph_bytes_kept", {{1, " a  \xc9\xcd "}}, 1, 1, 1, {{1, " a  \xc9\xcd"}}},
        text_case{"full_row", {{4, std::string(80, 'q')}}, 1, 1, 4, {{4, std::string(80, 'q')}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dorvan
