#include "shell/command_loop.h"

#include <cstdio>
#include <cstring>

#include "console/locale_text.h"
#include "device/comm_self_test.h"
#include "display/command_keys.h"
#include "device/item_read.h"
#include "device/value_readers.h"
#include "display/format_data.h"
#include "shell/screen_load.h"

namespace dorvan {

namespace {

// The exit key in either case, which also ends a wait of the port or a
// pause at once.
std::string stop_keys() {
    std::string keys;
    for (const command_key& k : command_keys) {
        if (k.action != key_action::exit) continue;
        keys += k.key;
        if (k.key >= 'a' && k.key <= 'z') keys += static_cast<char>(k.key - 'a' + 'A');
    }
    return keys;
}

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

// A key code as the loop sees it: codes above 255 (typed characters the
// screen has no byte for) and a lost terminal are no key at all, so that no
// part of such a code is taken for a command letter.
char menu_key(int key) {
    return key >= 0 && key <= 0xFF ? static_cast<char>(key) : 0;
}

// Takes the waiting keys, the ignored ones all in this pass, up to the
// first key that acts: that one is the pass's key (0 when none came). A
// paste of any length so costs one pass (or one per max_keys_per_pass), not
// one pass and one item read per key. With nothing to poll it waits a
// little for the first key instead of spinning.
char take_keys(console& con, bool idle) {
    if (!(idle ? con.wait_for_key(idle_key_wait_ms) : con.key_waiting())) return 0;
    for (int taken = 0; taken < max_keys_per_pass; ++taken) {
        const char key = menu_key(con.read_key());
        if (action_of(key) != key_action::none) return key;
        if (!con.key_waiting()) return 0;
    }
    return 0;
}

// Asks for the custom screen's file name and leaves it in input_file.
void get_custom_file(session& s) {
    for (;;) {
        blank_err_msg(s.con, s.regions);
        clear_diag(s.con, s.regions);
        s.con.set_text_position(s.regions.diag_row + 2, 1);
        s.con.print("Custom display input file name (32 chars max)? ");
        const int echo_row = s.con.screen().cursor_row();
        const int echo_col = s.con.screen().cursor_col();
        // The name is kept as typed, in the locale's encoding; its echo
        // holds one cell per character typed.
        const std::string name = s.con.read_line();
        const std::size_t echoed = locale_to_screen(name).size();
        if (echoed <= input_file_chars && name.size() < sizeof s.shell.input_file) {
            std::memcpy(s.shell.input_file, name.c_str(), name.size() + 1);
            return;
        }
        // A cut name could open another file than the one typed: ask again.
        s.messages.display_err_msg("File name longer than 32 characters; type it again.");
        // The echo of the long name ran past the 65 columns that clear_diag
        // blanks, and may have wrapped: blank it where it stood (the screen
        // does not scroll, so it is still there, cut at the end of row 25).
        s.con.set_text_position(echo_row, echo_col);
        s.con.print(std::string(echoed, ' '));
    }
}

// Acts on a screen key: the new screen is loaded and polling starts again at
// its first item in the next pass; false when its file cannot be opened.
bool screen_key(session& s, loop_state& st, key_action action) {
    switch (action) {
        case key_action::dashboard: choose_screen(s, "dash_d.scn", 0, 0); break;
        case key_action::fault_screen: choose_screen(s, "fault_d.scn", 1, 0); break;
        case key_action::custom_screen:
            get_custom_file(s);
            choose_screen(s, nullptr, 0, 1);
            break;
        default: return true;
    }
    if (!screen_load(s)) return false;
    st.item = 0;
    st.user_key = 0;
    st.read_on_screen.fill(false);
    st.sweep.start_sweep();
    return true;
}

// Fetches one item by its data location. A bad location is shown with its
// pause and waits for Enter, on every sweep that meets it.
value_taken fetch_item(session& s, loop_state& st, data_item& item) {
    never_stop keep_going;
    const value_taken taken =
        peek_item(s.device.link, s.pace, reply_line_breaks(s.flags), s.device.fwords, keep_going, item, st.sweep);
    if (taken == value_taken::bad_location) {
        s.messages.display_err_msg((std::string(bad_location_text) + " Press [ENTER]...").c_str());
        s.con.scan_char();
    }
    return taken;
}

}  // namespace

bool command_pass(session& s, loop_state& st, run_end& end) {
    if (action_of(st.user_key) == key_action::exit) {
        s.con.clear_screen();
        s.con.print(exit_text);
        end = {0, exit_text + 2};
        return true;
    }
    st.user_key = 0;
    // A note of the publisher stands for its time without holding the pass.
    if (!publish_note_held(s.records.publish) && !s.messages.note_held()) blank_err_msg(s.con, s.regions);

    st.user_key = take_keys(s.con, s.items.num_data_items <= 0);
    const key_action action = action_of(st.user_key);
    // The pass still fetches its item before the exit, without waiting.
    if (action == key_action::exit) s.con.stop_waits();
    if (action == key_action::blank_fields) clear_data(s.con, s.regions, s.items);
    if (action == key_action::self_test) {
        // Keys typed during the self-test are the dialog's line, not commands.
        s.con.set_stop_keys("");
        diag_dialog dialog(s.con, s.regions);
        comm_self_test(s.device.link, s.pace, dialog);
        s.con.set_stop_keys(stop_keys());
    }
    if (loads_screen(action)) {
        if (screen_key(s, st, action)) return false;
        end = cannot_open(s);
        return true;
    }
    // Before the fetch, so that a screen without items shows them too.
    show_publish_reports(s.records.publish, s.con, s.regions);
    if (s.items.num_data_items <= 0) return false;
    if (st.item >= s.items.num_data_items) st.item = 0;

    data_item& item = s.items.di[st.item];
    // The screen shows a value as read even when its hand-over was not
    // confirmed (the operator has seen the message); the log does not.
    s.messages.take_last();
    const value_taken taken = fetch_item(s, st, item);
    // A read cut short by the exit key is no read: nothing of it is shown or
    // recorded, and the pass comes to the key.
    if (s.con.refresh_hook().stop_requested()) return false;
    if (value_stored(taken)) st.read_on_screen[st.item] = true;
    note_read(s.records, item, st.item, taken == value_taken::fresh);
    note_publish_message(s.records.publish, st.item, s.messages.take_last());
    show_trace_errors(s.records, s.messages);
    format_data(item);
    const bool polled = item.loc == 'H' || item.loc == 'T';
    if (!polled || st.read_on_screen[st.item]) {
        s.con.set_text_position(item.scn.row, item.scn.col);
        s.con.print(item.disp_str);
        show_limits(s.limits, s.con, s.messages, item, st.item, taken == value_taken::fresh);
    }

    ++st.item;
    if (st.item >= s.items.num_data_items) {
        st.item = 0;
        st.sweep.start_sweep();
        end_sweep(s.records, s.items, s.messages, s.limits);
        if (s.flags.fwords_flag != 0) {
            s.pace.wait_counts(fword_refresh_count);
            s.records.fwords_fresh = peek_fwords(s.device.link, reply_line_breaks(s.flags), s.device.fwords);
        }
    }
    return false;
}

run_end run_console(session& s, char revision) {
    std::snprintf(s.shell.input_file, sizeof s.shell.input_file, "%s", "dash_d.scn");
    s.flags = screen_flags{};
    s.shell.sw_version = revision;
    s.con.printf("PCU software version: Rev. %c\n", s.shell.sw_version);
    loop_state st;
    st.sweep = sweep_reads(s.coalesce);
    run_end end;
    // The exit key typed while the port or a pause is waited on ends that
    // wait at once; the pass then comes to the key.
    s.con.set_stop_keys(stop_keys());
    if (!screen_load(s)) end = cannot_open(s);
    else
        while (!s.con.terminal_gone() && !command_pass(s, st, end)) {
        }
    // Without a terminal the waits ended at once; whatever followed from
    // that is not what the operator chose.
    if (s.con.terminal_gone()) end = {status_terminal_gone, terminal_gone_text};
    return end;
}

}  // namespace dorvan
