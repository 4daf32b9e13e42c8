#include "shell/command_loop.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device/comm_self_test.h"
#include "device/value_readers.h"
#include "display/format_data.h"
#include "shell/regions.h"
#include "shell/screen_load.h"

namespace dorvan {

namespace {

constexpr const char* exit_text = "\n\nExiting DORVAN diagnostic program...\n";

run_end cannot_open(const session& s) {
    return {status_cannot_open_screen, std::string("Can't open file ") + s.shell.input_file + ".\n"};
}

void choose_screen(session& s, const char* name, int8_t fwords_flag, int8_t custom_flag) {
    if (name != nullptr) std::snprintf(s.shell.input_file, sizeof s.shell.input_file, "%s", name);
    s.flags.fwords_flag = fwords_flag;
    s.flags.custom_flag = custom_flag;
    s.con.clear_screen();
    s.con.set_text_position(1, 1);
}

// Acts on a screen key: the new screen is loaded and polling starts again at
// its first item in the next pass; false when its file cannot be opened.
bool screen_key(session& s, loop_state& st, char key) {
    switch (key) {
        case 'D': case 'd': choose_screen(s, "dash_d.scn", 0, 0); break;
        case 'F': case 'f': choose_screen(s, "fault_d.scn", 1, 0); break;
        case 'C': case 'c':
            get_custom_file(s);
            choose_screen(s, nullptr, 0, 1);
            break;
        default: return true;
    }
    if (!screen_load(s)) return false;
    st.item = 0;
    st.user_key = 0;
    return true;
}

void fetch_item(session& s, int16_t k) {
    data_item& item = s.items.di[k];
    switch (item.loc) {
        case 'T': peek_tms_data(s, k); break;
        case 'H': peek_hc11_data(s, k); break;
        case 'X':
            if (item.address <= 3) {
                s.shell.fw_index = static_cast<int16_t>(item.address);
                item.data = s.shell.fwords[s.shell.fw_index];
            } else {
                display_err_msg(s, "Fault word index out of range (must be 0 to 3).");
            }
            break;
        default:
            display_err_msg(s, "Bad data location (must be 'T', 'H' or 'X'). Press [ENTER]...");
            s.shell.offwego = s.con.scan_char();
            break;
    }
}

}  // namespace

void get_custom_file(session& s) {
    for (;;) {
        blank_err_msg(s);
        clear_diag(s);
        s.con.set_text_position(s.regions.diag_row + 2, 1);
        s.con.print("Custom display input file name (32 chars max)? ");
        const int echo_row = s.con.screen().cursor_row();
        const int echo_col = s.con.screen().cursor_col();
        const std::string name = s.con.read_line();
        if (name.size() < sizeof s.shell.input_file) {
            std::memcpy(s.shell.input_file, name.c_str(), name.size() + 1);
            return;
        }
        // A cut name could open another file than the one typed: ask again.
        display_err_msg(s, "File name longer than 32 characters; type it again.");
        // The echo of the long name ran past the 65 columns that clear_diag
        // blanks, and may have wrapped: blank it where it stood, short of the
        // bottom-right cell so that this never scrolls the screen.
        const std::size_t room = static_cast<std::size_t>((screen_model::rows - echo_row) * screen_model::cols +
                                                          (screen_model::cols - echo_col));
        s.con.set_text_position(echo_row, echo_col);
        s.con.print(std::string(std::min(name.size(), room), ' '));
    }
}

bool command_pass(session& s, loop_state& st, run_end& end) {
    if (st.user_key == 'x' || st.user_key == 'X') {
        s.con.clear_screen();
        s.con.print(exit_text);
        end = {0, exit_text + 2};
        return true;
    }
    st.user_key = 0;
    blank_err_msg(s);

    const bool empty = s.items.num_data_items <= 0;
    // With nothing to poll the pass would only test the keyboard; wait for a
    // key a little instead of spinning.
    if (empty ? s.con.wait_for_key(idle_key_wait_ms) : s.con.key_waiting())
        st.user_key = static_cast<char>(s.con.read_key());

    const char key = st.user_key;
    if (key == ' ') clear_data(s);
    if (key == 'T' || key == 't') comm_self_test(s);
    const bool screen_changed = std::strchr("DdFfCc", key) != nullptr && key != 0;
    if (screen_changed) {
        if (screen_key(s, st, key)) return false;
        end = cannot_open(s);
        return true;
    }
    if (s.items.num_data_items <= 0) return false;
    if (st.item >= s.items.num_data_items) st.item = 0;

    fetch_item(s, st.item);
    format_data(s.items.di[st.item]);
    s.con.set_text_position(s.items.di[st.item].scn.row, s.items.di[st.item].scn.col);
    s.con.print(s.items.di[st.item].disp_str);

    ++st.item;
    if (st.item >= s.items.num_data_items) {
        st.item = 0;
        if (s.flags.fwords_flag != 0) {
            s.pace.wait_counts(fword_refresh_count);
            peek_fwords(s);
        }
    }
    return false;
}

run_end run_console(session& s, char revision) {
    std::snprintf(s.shell.input_file, sizeof s.shell.input_file, "%s", "dash_d.scn");
    s.flags = screen_flags{};
    s.shell.sw_version = revision;
    s.con.printf("PCU software version: Rev. %c\n", s.shell.sw_version);
    if (!screen_load(s)) return cannot_open(s);

    loop_state st;
    run_end end;
    while (!command_pass(s, st, end)) {
    }
    return end;
}

}  // namespace dorvan
