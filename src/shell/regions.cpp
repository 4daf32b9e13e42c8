/*
 * Draws and blanks the message slot, the value fields and the diagnostic rows through the console
 * at positions the caller supplies. Message text passes through slot_text first, so a later
 * blank_err_msg erases everything it put there. display_err_msg then waits out a pause, while
 * show_slot_note returns at once. The dialog prints in the diagnostic rows and, after Enter, wipes
 * them and the slot.
 */
#include "shell/regions.h"

#include <algorithm>

namespace dorvan {

// Without a break, find_first_of gives npos, which min turns into the full length; the explicit 3
// keeps the NUL in the searched set.
std::string_view slot_text(std::string_view msg) {
    // A line break would move the rest of the text off the cells the blank
    // erases; so would anything past its 65 cells.
    msg = msg.substr(0, std::min(msg.find_first_of(std::string_view("\r\n\0", 3)), msg.size()));
    return msg.substr(0, slot_width);
}

void blank_err_msg(console& con, const screen_regions& regions) {
    con.set_text_position(regions.err_msg_row, regions.err_msg_col);
    con.print(blank_line);
}

void display_err_msg(console& con, const screen_regions& regions, pacer& pace, const char* msg) {
    blank_err_msg(con, regions);
    // Printing the blank moved the text position, so it is set back to the slot's start.
    con.set_text_position(regions.err_msg_row, regions.err_msg_col);
    con.print(slot_text(msg));
    con.flush();  // the message stands on the terminal for its whole pause
    pace.wait_counts(message_pause_count);
}

void show_slot_note(console& con, const screen_regions& regions, const char* msg) {
    blank_err_msg(con, regions);
    con.set_text_position(regions.err_msg_row, regions.err_msg_col);
    con.print(slot_text(msg));
    con.flush();
}

void clear_data(console& con, const screen_regions& regions, const item_table& items) {
    for (int k = 0; k < items.num_data_items; ++k) {
        const scn_map& at = items.di[k].scn;
        con.set_text_position(at.row, at.col);
        con.print(field_blank);
    }
    blank_err_msg(con, regions);
}

void clear_diag(console& con, const screen_regions& regions) {
    for (int i = 0; i < diag_rows; ++i) {
        con.set_text_position(regions.diag_row + i, diag_col);
        con.print(blank_line);
    }
}

// line counts from 0 at diag_row, while col is a screen column used as it stands.
void diag_dialog::print_at(int line, int col, std::string_view text) {
    con_.set_text_position(regions_.diag_row + line, col);
    con_.print(text);
}

void diag_dialog::wait_for_enter_and_clear() {
    con_.scan_char();
    clear_diag(con_, regions_);
    blank_err_msg(con_, regions_);
}

}  // namespace dorvan
