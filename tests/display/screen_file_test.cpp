/*
 * Checks parse_screen, which turns a screen file's text into rows, data items, the error-message
 * slot and the diagnostic area's row, and apply_items, which loads the items into a table. The
 * tests cover how lines split into rows, which rows have their markers read, how values are taken
 * or carried over, and what happens past the limits. The last ones tie rows and markers back to
 * their place in the file.
 */
#include "display/screen_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorvan {
namespace {

struct expected_item {
    int row;
    int col;
    char loc;
    uint16_t address;
    char disp_format;
    uint16_t bitpos;
};

// A literal's bytes, NULs included.
template <std::size_t N>
std::string bytes(const char (&text)[N]) {
    // The length is passed because a char pointer alone would stop at the first NUL; N - 1 leaves
    // out the literal's own terminator.
    return std::string(text, N - 1);
}

// Also checks the state of a freshly parsed item: data 0 and the text INVALID. The size check is
// fatal but leaves just this helper, so the calling test goes on.
void expect_items(const screen_definition& def, const std::vector<expected_item>& expected) {
    ASSERT_EQ(def.items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const data_item& item = def.items[i];
        const expected_item& e = expected[i];
        SCOPED_TRACE("item " + std::to_string(i));
        EXPECT_EQ(item.scn.row, e.row);
        EXPECT_EQ(item.scn.col, e.col);
        EXPECT_EQ(item.loc, e.loc);
        EXPECT_EQ(item.address, e.address);
        EXPECT_EQ(item.disp_format, e.disp_format);
        EXPECT_EQ(item.bitpos, e.bitpos);
        EXPECT_EQ(item.data, 0);
        EXPECT_STREQ(item.disp_str, "INVALID ");
    }
}

void expect_slot(const screen_definition& def, int row, int col) {
    ASSERT_TRUE(def.err_msg_slot.has_value());
    EXPECT_EQ(def.err_msg_slot->row, row);
    EXPECT_EQ(def.err_msg_slot->col, col);
}

const std::string example_lines[] = {
    "Analog in 1    [H,0100,A,0]     Switch 3      [H,0104,B,3]",
    "Sensor         [T,0012,K,0]     State         [T,0020,P,0]",
    "Fault word 0   [X,0,R,0]        Lamp 5        [H,0104,U,5]",
    "Status: ####",
};

// Columns count from 1 and point at the bracket: the first label and its four blanks fill 15
// columns, so its marker is at 16.
const std::vector<expected_item> example_items = {
    {1, 16, 'H', 0x0100, 'A', 0}, {1, 47, 'H', 0x0104, 'B', 3}, {2, 16, 'T', 0x0012, 'K', 0},
    {2, 47, 'T', 0x0020, 'P', 0}, {3, 16, 'X', 0x0000, 'R', 0}, {3, 47, 'H', 0x0104, 'U', 5},
};

TEST(ParseScreen, WorkedExample) {
    for (const char* line_end : {"\n", "\r\n"}) {
        SCOPED_TRACE(line_end[0] == '\r' ? "CR LF" : "LF");
        std::string text;
        for (const std::string& line : example_lines) text += line + line_end;
        const screen_definition def = parse_screen(text);
        expect_items(def, example_items);
        expect_slot(def, 4, 9);
        EXPECT_EQ(def.diag_row, 5);
        ASSERT_EQ(def.rows.size(), 4u);
        // The rows end in a plain line feed for both inputs, so CR LF counts as one character.
        for (int r = 0; r < 4; ++r) EXPECT_EQ(def.rows[r], example_lines[r] + "\n");
        EXPECT_EQ(def.markers_dropped, 0);
    }
}

TEST(ParseScreen, WorkedExampleWithoutFinalLineEnd) {
    const std::string four = example_lines[0] + "\n" + example_lines[1] + "\n" + example_lines[2] +
                             "\n" + example_lines[3];
    const screen_definition def = parse_screen(four);
    expect_items(def, example_items);
    expect_slot(def, 4, 9);
    EXPECT_EQ(def.diag_row, 5);
    EXPECT_EQ(def.rows.back(), example_lines[3]);

    // The third line as the last, without line end: its markers open nothing.
    const std::string three = example_lines[0] + "\n" + example_lines[1] + "\n" + example_lines[2];
    const screen_definition cut = parse_screen(three);
    // The first two lines hold four items. The third is still a row and pushes the diagnostic area
    // to row 4, but its two markers are left out.
    expect_items(cut, {example_items.begin(), example_items.begin() + 4});
    EXPECT_EQ(cut.diag_row, 4);
    EXPECT_EQ(cut.rows.size(), 3u);
    EXPECT_FALSE(cut.err_msg_slot.has_value());
}

struct rows_case {
    const char* name;
    std::string text;
    std::vector<std::string> rows;
};

class ParseScreenRows : public testing::TestWithParam<rows_case> {};

TEST_P(ParseScreenRows, SplitsIntoPiecesOfAtMost80) {
    const rows_case& c = GetParam();
    const screen_definition def = parse_screen(c.text);
    EXPECT_EQ(def.rows, c.rows);
    EXPECT_EQ(def.diag_row, static_cast<int>(c.rows.size()) + 1);
}

const std::string s79(79, 'a');
const std::string s80(80, 'b');
const std::string s100 = std::string(80, 'c') + std::string(20, 'd');

// A line end counts toward the 80 characters: 79 letters and a line end fill one row, while after
// 80 letters the line end becomes a row of its own. Of CR CR LF, one CR goes with the line feed
// and the other stays as text. A NUL shortens the row's text, but the rest of its line is still
// used up, so ef is row 2.
INSTANTIATE_TEST_SUITE_P(
    Pieces, ParseScreenRows,
    testing::Values(
        rows_case{"empty", "", {}},
        rows_case{"line79", s79 + "\n", {s79 + "\n"}},
        rows_case{"line79_crlf", s79 + "\r\n", {s79 + "\n"}},
        rows_case{"line80", s80 + "\n", {s80, "\n"}},
        rows_case{"line80_crlf", s80 + "\r\n", {s80, "\n"}},
        rows_case{"line160", s80 + s80 + "\n", {s80, s80, "\n"}},
        rows_case{"line100", s100 + "\nz\n", {std::string(80, 'c'), std::string(20, 'd') + "\n", "z\n"}},
        rows_case{"last80_no_end", s80, {s80}},
        rows_case{"last81_no_end", s80 + "e", {s80, "e"}},
        rows_case{"last_no_end", "a\nb", {"a\n", "b"}},
        rows_case{"blank_lines", "\n\n\n", {"\n", "\n", "\n"}},
        rows_case{"lone_cr", "a\rb\n\r", {"a\rb\n", "\r"}},
        rows_case{"cr_cr_lf", "a\r\r\n", {"a\r\n"}},
        rows_case{"ctrl_z_mid_line", "ab\ncd\x1A" "ef\ngh\n", {"ab\n", "cd"}},
        rows_case{"ctrl_z_first", "\x1A" "ab\n", {}},
        rows_case{"cr_before_ctrl_z", "ab\r\x1A\n", {"ab\r"}},
        rows_case{"nul_cuts_the_print", bytes("ab\0cd\nef\n"), {"ab", "ef\n"}}),
    [](const testing::TestParamInfo<rows_case>& info) { return info.param.name; });

TEST(ParseScreen, EmptyFile) {
    const screen_definition def = parse_screen("");
    EXPECT_TRUE(def.rows.empty());
    EXPECT_TRUE(def.items.empty());
    EXPECT_EQ(def.diag_row, 1);
    EXPECT_FALSE(def.err_msg_slot.has_value());
}

TEST(ParseScreen, MarkerInTheSecondPieceOfALongLine) {
    // '[' as the 90th character of a 100-character line.
    const std::string line = std::string(89, '.') + "[H,0100,A,0";
    ASSERT_EQ(line.size(), 100u);
    const screen_definition def = parse_screen(line + "\n[T,0002,K,1]\n");
    // Character 90 is the tenth of the second piece, which starts at 81, so the marker is on row
    // 2, column 10. The long line takes two rows, and the next marker lands on row 3.
    expect_items(def, {{2, 10, 'H', 0x0100, 'A', 0}, {3, 1, 'T', 0x0002, 'K', 1}});
    EXPECT_EQ(def.diag_row, 4);
}

TEST(ParseScreen, LineOf80WithLineEndPushesRowsDown) {
    const screen_definition def = parse_screen(std::string(80, '-') + "\n[H,0001,B,2]\n");
    expect_items(def, {{3, 1, 'H', 0x0001, 'B', 2}});
    EXPECT_EQ(def.diag_row, 4);
}

TEST(ParseScreen, LastLineWithoutLineEndMakesNoItems) {
    const screen_definition def = parse_screen("[H,0001,A,0]\nStatus ####  [H,0100,B,3] [T,1,K,0]");
    expect_items(def, {{1, 1, 'H', 0x0001, 'A', 0}});
    expect_slot(def, 2, 8);
    EXPECT_EQ(def.diag_row, 3);
    EXPECT_EQ(def.rows.back(), "Status ####  [H,0100,B,3] [T,1,K,0]");
}

TEST(ParseScreen, Last80CharactersWithoutLineEndMakeItems) {
    std::string line = "[H,0100,B,3]";
    // 80 - 12 - 12 leaves 56 blanks, so the second marker starts at column 12 + 56 + 1 = 69. With
    // 80 characters the piece is full before the end of the file is met, which is why its markers
    // count without a line end.
    line += std::string(80 - line.size() - 12, ' ') + "[T,0002,K,0]";
    ASSERT_EQ(line.size(), 80u);
    const screen_definition def = parse_screen("x\n" + line);
    expect_items(def, {{2, 1, 'H', 0x0100, 'B', 3}, {2, 69, 'T', 0x0002, 'K', 0}});
    EXPECT_EQ(def.diag_row, 3);

    // One more character and the second piece is the one that meets the end.
    const screen_definition longer = parse_screen("x\n" + line + "[H,0003,A,1]");
    EXPECT_EQ(longer.items.size(), 2u);
    EXPECT_EQ(longer.diag_row, 4);
}

TEST(ParseScreen, CtrlZInTheMiddleOfALineEndsTheFile) {
    const screen_definition def = parse_screen("[H,0001,A,0]\n[H,0002,B,1]\x1A\n[H,0003,C,0]\n");
    // The second marker is complete, but Ctrl-Z leaves its row without a line end, so it makes no
    // item while the row still counts.
    expect_items(def, {{1, 1, 'H', 0x0001, 'A', 0}});
    EXPECT_EQ(def.rows.size(), 2u);
    EXPECT_EQ(def.diag_row, 3);
}

TEST(ParseScreen, MissingValuesCarryOverFromThePreviousMarker) {
    const screen_definition def = parse_screen(
        "[H,0104,B,3] [T,0020,F]\n"          // no bit number
        "[H,12345,A,7] [X,2,R,1]\n"          // five-digit address
        "Press [ENTER]\n"                    // label text
        "[ H,0100,A,0]\n"                    // blank after '['
        "[H, 100,U,4]\n"                     // blank after the comma
        "[[T,0001,K,2]\n"                    // "[[": the second opens nothing
        "[h,00ff,a,1]\n");                   // lower case as it stands
    // A scan stops at the first element that does not fit, and the values from there on stay as
    // the previous marker left them. In [H,12345,A,7] the address takes the four digits 1234 and
    // the 5 stands where a comma must be, so format F and bit 3 come from the marker before.
    expect_items(def, {
                          {1, 1, 'H', 0x0104, 'B', 3},
                          {1, 14, 'T', 0x0020, 'F', 3},
                          {2, 1, 'H', 0x1234, 'F', 3},
                          {2, 15, 'X', 0x0002, 'R', 1},
                          {3, 7, 'E', 0x0002, 'R', 1},
                          {4, 1, ' ', 0x0002, 'R', 1},
                          {5, 1, 'H', 0x0100, 'U', 4},
                          {6, 1, '[', 0x0100, 'U', 4},
                          {7, 1, 'h', 0x00FF, 'a', 1},
                      });
}

TEST(ParseScreen, FirstMarkerStartsFromZeroValues) {
    expect_items(parse_screen("[Q]\n"), {{1, 1, 'Q', 0, '\0', 0}});
    // A new file does not inherit values from an earlier one.
    parse_screen("[H,0104,B,3]\n");
    // Carried values belong to one parse: the T marker gets zeros, not the 0104, B and 3 of the
    // call before.
    expect_items(parse_screen("[T]\n"), {{1, 1, 'T', 0, '\0', 0}});
}

TEST(ParseScreen, SearchResumesAtTheFourthCharacterAfterTheBracket) {
    // '[' at offsets 1..3 after a marker's '[' opens nothing; at 4 it does.
    expect_items(parse_screen("[ab[H,0001,A,1]\n"), {{1, 1, 'a', 0, '\0', 0}});
    // The first marker takes a and stops at b. The search goes on at offset 4, where this text has
    // its second bracket, hence column 5; in the shorter text offset 4 is already the H, and the
    // bracket at 3 is skipped.
    expect_items(parse_screen("[abc[H,0001,A,1]\n"), {{1, 1, 'a', 0, '\0', 0}, {1, 5, 'H', 1, 'A', 1}});
    // A row that ends before the fourth character holds no further marker.
    expect_items(parse_screen("x[H\n[T,2,K,0]\n"), {{1, 2, 'H', 0, '\0', 0}, {2, 1, 'T', 2, 'K', 0}});
    expect_items(parse_screen("[\n"), {{1, 1, '\n', 0, '\0', 0}});
}

TEST(ParseScreen, ErrorMessageSlot) {
    const screen_definition run = parse_screen("ab######cd####\n");
    // Within a row the first run of four or more signs gives the slot, starting at its first sign.
    // Across rows it is the other way round: the last row that holds four wins, as the next screen
    // shows.
    expect_slot(run, 1, 3);
    const screen_definition two = parse_screen("#### one\nx\n  two ####\n### not\n");
    expect_slot(two, 3, 7);
    EXPECT_FALSE(parse_screen("### # ## ###\n").err_msg_slot.has_value());
    // Split by a piece boundary: no row holds all four.
    EXPECT_FALSE(parse_screen(std::string(78, ' ') + "####\n").err_msg_slot.has_value());
    // Hidden behind a NUL.
    EXPECT_FALSE(parse_screen(bytes("ab\0####\n")).err_msg_slot.has_value());
}

TEST(ParseScreen, NulEndsTheRowForScanningButNotForCounting) {
    const screen_definition def =
        parse_screen(bytes("[H,0001,A,0]\0[T,0002,B,1]\n[X,3,R,0]\n"));
    // The NUL hides the second marker but not the line end behind it, so the first marker is read
    // although rows[0] holds no line feed.
    expect_items(def, {{1, 1, 'H', 0x0001, 'A', 0}, {2, 1, 'X', 0x0003, 'R', 0}});
    EXPECT_EQ(def.rows[0], "[H,0001,A,0]");
    EXPECT_EQ(def.diag_row, 3);
}

TEST(ParseScreen, NumbersAreKeptIn16Bits) {
    // -1 becomes 0xFFFF, and 65537 becomes 65537 - 65536 = 1. The prefix and digits of 0x1F
    // together make up the four characters an address may take.
    expect_items(parse_screen("[H,-1,A,-1] [H,1,A,65537] [H,0x1F,B,+12]\n"),
                 {{1, 1, 'H', 0xFFFF, 'A', 0xFFFF}, {1, 13, 'H', 0x0001, 'A', 1}, {1, 27, 'H', 0x001F, 'B', 12}});
}

TEST(ParseScreen, MarkersBeyondTheTableAreDropped) {
    std::string text;
    for (int i = 0; i < 60; ++i) {
        char marker[16];
        std::snprintf(marker, sizeof marker, "[H,%04X,R,0] ", i);
        text += marker;
        if (i % 6 == 5) text += "\n";
    }
    const screen_definition def = parse_screen(text);
    ASSERT_EQ(def.items.size(), static_cast<std::size_t>(max_data_items));
    EXPECT_EQ(def.markers_dropped, 3);
    // The addresses are the loop's indexes, so the last marker kept is index 56. It stands on row
    // 56 / 6 + 1 = 10 and, with 56 % 6 = 2, two steps of 13 columns to the right.
    EXPECT_EQ(def.items.back().address, 56);
    EXPECT_EQ(def.items.back().scn.row, 10);
    EXPECT_EQ(def.items.back().scn.col, 1 + 13 * 2);
}

TEST(ParseScreen, RowsBeyond127Saturate) {
    std::string text(200, '\n');
    text += "[H,0001,A,0] ####\n";
    const screen_definition def = parse_screen(text);
    // Positions stop at 127 while rows keeps growing, so an item this far down no longer tells by
    // scn.row which row of the file it came from.
    expect_items(def, {{127, 1, 'H', 0x0001, 'A', 0}});
    expect_slot(def, 127, 14);
    EXPECT_EQ(def.diag_row, 127);
    EXPECT_EQ(def.rows.size(), 201u);
}

TEST(ApplyItems, ReplacesTheFirstEntriesAndSetsTheCount) {
    item_table table;
    apply_items(parse_screen("[H,0001,A,0] [H,0002,B,1] [H,0003,C,2]\n"), table);
    ASSERT_EQ(table.num_data_items, 3);
    // Dirties the first entry so that the next call has to reset data and text as well as the
    // marker's values.
    table.di[0].data = 77;
    std::snprintf(table.di[0].disp_str, sizeof table.di[0].disp_str, "[x]");

    apply_items(parse_screen("[T,0010,K,0]\n"), table);
    EXPECT_EQ(table.num_data_items, 1);
    EXPECT_EQ(table.di[0].loc, 'T');
    EXPECT_EQ(table.di[0].address, 0x0010);
    EXPECT_EQ(table.di[0].data, 0);
    EXPECT_STREQ(table.di[0].disp_str, "INVALID ");
    // Later entries keep what the larger screen left.
    EXPECT_EQ(table.di[2].address, 0x0003);
    // num_data_items tells which entries are in use; the ones past it are left over, not cleared.
    EXPECT_EQ(table.di[2].disp_format, 'C');

    apply_items(parse_screen(""), table);
    EXPECT_EQ(table.num_data_items, 0);
}

TEST(ApplyItems, FullTable) {
    std::string text;
    for (int i = 0; i < 70; ++i) text += "[X,0,R,0]\n";
    item_table table;
    apply_items(parse_screen(text), table);
    EXPECT_EQ(table.num_data_items, max_data_items);
    EXPECT_EQ(table.di[max_data_items - 1].scn.row, max_data_items);
}

}  // namespace
}  // namespace dorvan

namespace dorvan {
namespace {

// Where rows and markers stand in the file, for tools that point into it.
TEST(ParseScreenOrigins, RowsAndMarkersKnowTheirLineAndColumn) {
    // Line 1 with CR LF, line 2 of 100 characters (two rows), then a marker
    // whose values partly carry over.
    std::string long_line(100, ' ');
    long_line.replace(89, 12, "[T,0012,K,0]");  // its '[' is character 90: row 3, column 10
    const std::string text = "ab [H,0100,A,0]\r\n" + long_line.substr(0, 100) + "\n[X,1]\n";
    const screen_definition def = parse_screen(text);

    ASSERT_EQ(def.row_starts.size(), 4u);
    EXPECT_EQ(def.row_starts[0].line, 1);
    EXPECT_EQ(def.row_starts[1].line, 2);
    EXPECT_EQ(def.row_starts[2].line, 2);
    EXPECT_EQ(def.row_starts[2].col, 81);
    EXPECT_EQ(def.row_starts[3].line, 3);
    EXPECT_EQ(def.row_starts[3].col, 1);

    ASSERT_EQ(def.markers.size(), 3u);
    const int expected[3][5] = {
        // row index, offset, line, col, values given
        {0, 3, 1, 4, 4},
        {2, 9, 2, 90, 4},
        {3, 0, 3, 1, 2},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(def.markers[i].row_index, static_cast<std::size_t>(expected[i][0]));
        EXPECT_EQ(def.markers[i].offset, static_cast<std::size_t>(expected[i][1]));
        EXPECT_EQ(def.markers[i].file.line, expected[i][2]);
        EXPECT_EQ(def.markers[i].file.col, expected[i][3]);
        EXPECT_EQ(def.markers[i].values_given, expected[i][4]);
        EXPECT_EQ(def.items[i].scn.row, expected[i][0] + 1);
        EXPECT_EQ(def.items[i].scn.col, expected[i][1] + 1);
    }
}

TEST(ParseScreenOrigins, DroppedMarkersAreStillListed) {
    std::string text;
    for (int i = 0; i < max_data_items + 2; ++i) text += "[H,0100,A,0]\n";
    const screen_definition def = parse_screen(text);
    EXPECT_EQ(def.items.size(), static_cast<std::size_t>(max_data_items));
    // The two markers without room in items are listed here too, so markers can be longer than
    // items and must not be used to index it unchecked.
    ASSERT_EQ(def.markers.size(), static_cast<std::size_t>(max_data_items + 2));
    EXPECT_EQ(def.markers.back().file.line, max_data_items + 2);
}

}  // namespace
}  // namespace dorvan
