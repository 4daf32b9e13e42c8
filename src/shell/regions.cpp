#include "shell/regions.h"

namespace dorvan {

const char blank_line[] =
    "                                                                 \n";
const char field_blank[] = "[    ]       ";

static_assert(sizeof(blank_line) == 67, "65 spaces, a newline and the NUL");
static_assert(sizeof(field_blank) == 14, "13 characters and the NUL");

void blank_err_msg(session& s) {
    s.con.set_text_position(s.regions.err_msg_row, s.regions.err_msg_col);
    s.con.print(blank_line);
}

void display_err_msg(session& s, const char* msg) {
    blank_err_msg(s);
    s.con.set_text_position(s.regions.err_msg_row, s.regions.err_msg_col);
    s.con.print(msg);
    s.pace.wait_counts(message_pause_count);
}

void clear_data(session& s) {
    for (int k = 0; k < s.items.num_data_items; ++k) {
        const scn_map& at = s.items.di[k].scn;
        s.con.set_text_position(at.row, at.col);
        s.con.print(field_blank);
    }
    blank_err_msg(s);
}

void clear_diag(session& s) {
    for (int i = 0; i < 3; ++i) {
        s.con.set_text_position(s.regions.diag_row + i, 1);
        s.con.print(blank_line);
    }
}

}  // namespace dorvan
