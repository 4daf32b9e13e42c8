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

// A message longer than the slot's blank is cut to it, so the next blank
// leaves nothing of it ("cannot write trace ...: No space left on device"
// used to leave an 'e' at column 74 of the dashboard's slot).
TEST(Regions, AMessageIsCutToWhatTheSlotsBlankErases) {
    for (const int col : {10, 1, 20}) {
        SCOPED_TRACE("slot at column " + std::to_string(col));
        rig r;
        r.s.regions.err_msg_row = 18;
        r.s.regions.err_msg_col = static_cast<int8_t>(col);
        const std::string msg =
            "cannot write trace /home/technician/runs/2026-12-24/gearbox.trace: No space left on device";
        display_err_msg(r.con, r.s.regions, r.pace, msg.c_str());
        EXPECT_EQ(r.screen().text_at(18, col, slot_width), msg.substr(0, slot_width).substr(0, 81 - col));
        blank_err_msg(r.con, r.s.regions);
        // Every cell the message wrote is blank again; the others as they were.
        for (int c = 1; c <= 80; ++c) {
            const bool in_slot = c >= col && c < col + slot_width;
            EXPECT_EQ(r.screen().cell(18, c), in_slot ? ' ' : 'x') << "row 18, column " << c;
        }
        const int wrapped = col + slot_width - 1 - 80;  // cells of the blank on the next row
        for (int c = 1; c <= 80; ++c)
            EXPECT_EQ(r.screen().cell(19, c), c <= wrapped ? ' ' : 'x') << "row 19, column " << c;
    }
}

TEST(Regions, AMessageStopsAtItsFirstLineBreak) {
    rig r;
    r.s.regions.err_msg_row = 18;
    r.s.regions.err_msg_col = 10;
    display_err_msg(r.con, r.s.regions, r.pace, "first line\nsecond line");
    EXPECT_EQ(r.screen().text_at(18, 10, 12), "first line  ");
    EXPECT_EQ(r.screen().row_text(19), std::string(80, 'x'));
    EXPECT_EQ(slot_text("a\rb"), "a");
    EXPECT_EQ(slot_text(std::string(70, 'm')), std::string(65, 'm'));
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

// A note of our own (a value that left its limits) is shown at once and
// stands for the length of a message pause without holding the polling.
TEST(Regions, ANoteOfOurOwnTakesNoPauseAndStandsForItsTime) {
    rig r;
    r.s.regions.err_msg_row = 7;
    r.s.regions.err_msg_col = 1;
    slot_messages messages(r.con, r.s.regions, r.pace);
    messages.note_hold = std::chrono::hours(1);
    EXPECT_FALSE(messages.note_held());
    messages.show_note("Battery (V) 14.95: high, limits 11.5..14.8");
    EXPECT_EQ(r.screen().text_at(7, 1, 42), "Battery (V) 14.95: high, limits 11.5..14.8");
    EXPECT_TRUE(r.pace.counts.empty()) << "no pause";
    EXPECT_TRUE(messages.note_held());
    messages.note_hold = std::chrono::nanoseconds(0);
    messages.show_note("Battery (V) 14.65: back within limits 11.5..14.8");
    EXPECT_FALSE(messages.note_held());
}

}  // namespace
}  // namespace dorvan
