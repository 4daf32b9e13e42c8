/*
 * Turns a small screen text into parsed items and checks the CSV made from them: the header line,
 * a row of values, and how a column title parses back into a name and an identity.
 */
#include "records/log_table.h"

#include <gtest/gtest.h>

#include <array>

namespace dorvan {
namespace {

const char screen[] =
    " Battery        (V)  [H,0100,A,0]       Controller state    [H,0108,P,0]\n"
    " Brake pedal         [H,0104,B,1]       Brake pedal         [H,0106,U,1]\n"
    " Word 0 [X,0,R,0]  Oil temp. [H,010A,C,0]\n"
    " Status: ####\n";

// Runs of spaces in a label shrink to one, a repeated name gets a number, and the address is
// padded to four digits, so X,0 becomes X,0000.
TEST(LogTable, HeaderNamesEachFieldAndWhatItReads) {
    const auto columns = log_columns(parse_screen(screen));
    EXPECT_EQ(log_header(columns),
              "time,\"Battery (V) [H,0100,A,0]\",\"Controller state [H,0108,P,0]\",\"Brake pedal [H,0104,B,1]\","
              "\"Brake pedal (2) [H,0106,U,1]\",\"Word 0 [X,0000,R,0]\",\"Oil temp. [H,010A,C,0]\"\r\n");
}

TEST(LogTable, ColumnTitleReadsBack) {
    bool has_identity = false;
    const log_column c = parse_column_title("Brake pedal (2) [H,0106,U,1]", has_identity);
    ASSERT_TRUE(has_identity);
    EXPECT_EQ(c.name, "Brake pedal (2)");
    EXPECT_EQ(c.id, (item_identity{'H', 0x0106, 'U', 1}));
    // has_identity is still true from the first call, so this call has to clear it.
    const log_column other = parse_column_title("speed", has_identity);
    EXPECT_FALSE(has_identity);
    EXPECT_EQ(other.name, "speed");
}

TEST(LogTable, RowHoldsFreshValuesAndEmptyCellsForFailedReads) {
    std::vector<data_item> items = parse_screen(screen).items;
    // One raw word per item, in screen order. Bit 1 of 0x0002 is set, which B logs as 1 and U as
    // 0; R takes 0xFFFF as signed, and C gives 18, the high byte of 0x1234.
    const uint16_t data[] = {100, 0x0008, 0x0002, 0x0002, 0xFFFF, 0x1234};
    for (std::size_t i = 0; i < items.size(); ++i) items[i].data = data[i];
    const local_time at{2026, 12, 24, 21, 4, 5, 123, 60};

    const std::array<bool, 6> all{true, true, true, true, true, true};
    EXPECT_EQ(log_row(at, items, all), "2026-12-24T21:04:05.123+01:00,5.98,Drive,1,0,-1,18\r\n");

    // The Controller state and Word 0 reads failed: their kept values are not logged.
    const std::array<bool, 6> some{true, false, true, true, false, true};
    EXPECT_EQ(log_row(at, items, some), "2026-12-24T21:04:05.123+01:00,5.98,,1,0,,18\r\n");
}

}  // namespace
}  // namespace dorvan
