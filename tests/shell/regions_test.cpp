#include "shell/regions.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_session.h"

namespace dorvan {
namespace {

struct rig : testing::test_rig {
    // Rows 1 to 24 full of x (a full row 25 would scroll the screen).
    rig() {
        for (int r = 1; r <= 24; ++r) {
            con.set_text_position(r, 1);
            con.print(std::string(80, 'x'));
        }
    }
};

TEST(Regions, MessageStaysAfterItsPauseUntilTheSlotIsBlanked) {
    rig r;
    r.s.regions.err_msg_row = 7;
    r.s.regions.err_msg_col = 20;  // right of column 16: still 65 columns
    display_err_msg(r.con, r.s.regions, r.pace, "100% sure: %s %d");
    EXPECT_EQ(r.screen().text_at(7, 1, 19), std::string(19, 'x'));
    std::string want = "100% sure: %s %d";
    want.resize(61, ' ');
    EXPECT_EQ(r.screen().text_at(7, 20, 61), want);
    EXPECT_EQ(r.pace.counts, std::vector<int32_t>{message_pause_count});
    blank_err_msg(r.con, r.s.regions);
    EXPECT_EQ(r.screen().text_at(7, 20, 61), std::string(61, ' '));  // to column 80, the rest wrapped
    EXPECT_EQ(r.screen().text_at(8, 1, 4), std::string(4, ' '));
    EXPECT_EQ(r.screen().text_at(8, 5, 76), std::string(76, 'x'));
}

TEST(Regions, SlotAtRowZeroColumnZeroIsTheTopLeftCorner) {
    rig r;
    display_err_msg(r.con, r.s.regions, r.pace, "note");
    EXPECT_EQ(r.screen().text_at(1, 1, 66), "note" + std::string(61, ' ') + "x");
}

TEST(Regions, ClearDataBlanksEveryFieldThenTheSlot) {
    rig r;
    r.s.regions.err_msg_row = 20;
    r.s.regions.err_msg_col = 1;
    r.s.items.num_data_items = 2;
    r.s.items.di[0].scn = {3, 10};
    r.s.items.di[1].scn = {5, 60};
    r.s.items.di[2].scn = {6, 1};  // not part of the screen
    r.s.items.di[0].data = 42;
    clear_data(r.con, r.s.regions, r.s.items);
    EXPECT_EQ(r.screen().text_at(3, 9, 15), "x[    ]       x");
    EXPECT_EQ(r.screen().text_at(5, 59, 15), "x[    ]       x");
    EXPECT_EQ(r.screen().text_at(6, 1, 13), std::string(13, 'x'));
    EXPECT_EQ(r.screen().text_at(20, 1, 65), std::string(65, ' '));
    EXPECT_EQ(r.s.items.di[0].data, 42);  // fields are blanked, items untouched
}

TEST(Regions, ClearDataWithNoItemsOnlyBlanksTheSlot) {
    rig r;
    r.s.regions.err_msg_row = 2;
    r.s.regions.err_msg_col = 1;
    clear_data(r.con, r.s.regions, r.s.items);
    for (int row = 1; row <= 24; ++row) {
        const std::string want = row == 2 ? std::string(65, ' ') + std::string(15, 'x') : std::string(80, 'x');
        EXPECT_EQ(r.screen().row_text(row), want) << row;
    }
}

TEST(Regions, ClearDiagBlanksThreeRowsAndLeavesTheCursorBelow) {
    rig r;
    r.s.regions.diag_row = 9;
    clear_diag(r.con, r.s.regions);
    for (int row = 8; row <= 12; ++row) {
        const bool blanked = row >= 9 && row <= 11;
        EXPECT_EQ(r.screen().text_at(row, 1, 65), std::string(65, blanked ? ' ' : 'x')) << row;
        EXPECT_EQ(r.screen().text_at(row, 66, 15), std::string(15, 'x')) << row;
    }
    EXPECT_EQ(r.screen().cursor_row(), 12);
    EXPECT_EQ(r.screen().cursor_col(), 1);
}

// The self-test's dialog on the screen: its lines in the diagnostic area, and
// at each Enter wait one character read (input typed earlier ends the wait),
// then the area and the slot blanked.
TEST(Regions, DiagDialogPrintsInTheAreaAndEachEnterBlanksItAndTheSlot) {
    rig r;
    r.s.regions.diag_row = 10;
    r.s.regions.err_msg_row = 20;
    r.s.regions.err_msg_col = 1;
    diag_dialog dialog(r.con, r.s.regions);
    dialog.print_at(1, 5, "Tx Buffer Sent: 0aa55");
    EXPECT_EQ(r.screen().text_at(11, 1, 30), "xxxxTx Buffer Sent: 0aa55xxxxx");

    r.term.type("ab\r");
    dialog.wait_for_enter_and_clear();
    for (int row : {10, 11, 12, 20}) EXPECT_EQ(r.screen().text_at(row, 1, 65), std::string(65, ' ')) << row;
    EXPECT_EQ(r.screen().text_at(13, 1, 65), std::string(65, 'x'));
    dialog.wait_for_enter_and_clear();
    EXPECT_EQ(r.con.scan_char(), '\n') << "each wait took one character; the line end is still there";
}

}  // namespace
}  // namespace dorvan
