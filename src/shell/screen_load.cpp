#include "shell/screen_load.h"

#include <cstdio>
#include <cstring>

#include "console/locale_text.h"
#include "device/value_readers.h"
#include "display/screen_layout.h"
#include "display/screen_text.h"
#include "serial/exchange.h"

namespace dorvan {

std::optional<std::string> read_screen_file(const char* name, const std::vector<std::string>& search_dirs) {
    std::string ignored;  // the console says "Can't open file ..." in its own words
    std::optional<found_screen> found = find_screen_text(name, search_dirs, ignored);
    if (!found) return std::nullopt;
    return std::move(found->text);
}

namespace {

// Puts the revision letter before the first '.' of input_file.
void put_revision_letter(shell_data& shell) {
    char* dot = std::strchr(shell.input_file, '.');
    if (dot != nullptr && dot != shell.input_file) dot[-1] = shell.sw_version;
}

// Rebuilds the item table and places the regions from a parsed file; on the
// fault screen it then reads the fault words.
void init_struct(session& s, const screen_definition& def) {
    apply_items(def, s.items);
    if (def.err_msg_slot) {
        s.regions.err_msg_row = def.err_msg_slot->row;
        s.regions.err_msg_col = def.err_msg_slot->col;
    }
    s.regions.diag_row = def.diag_row;
    s.records.fwords_fresh =
        s.flags.fwords_flag && peek_fwords(s.device.link, reply_line_breaks(s.flags), s.device.fwords);
}

}  // namespace

bool screen_load(session& s) {
    if (s.flags.custom_flag == 0) put_revision_letter(s.shell);
    // The name as the screen shows it; it is opened as it stands.
    const std::string shown = locale_to_screen(s.shell.input_file);
    s.con.printf("Input file = %s\n", shown.c_str());
    s.con.print("Press [ENTER] to continue.");
    s.con.scan_char();

    const std::optional<std::string> text = read_screen_file(s.shell.input_file, s.shell.screen_dirs);
    if (!text) {
        s.con.printf("Can't open file %s.\n", shown.c_str());
        return false;
    }
    const screen_definition def = parse_screen(*text);

    s.con.clear_screen();
    s.con.set_text_position(1, 1);
    // A file of 25 lines or more scrolls while it is printed; once it is
    // drawn, nothing printed on it (values, messages, dialogs, prompts)
    // scrolls it: text that would pass row 25 is cut there.
    s.con.set_scrolling(true);
    for (const std::string& row : def.rows) s.con.print(row);
    s.con.set_scrolling(false);
    s.con.set_text_position(menu_row, 1);
    s.con.print(command_menu);

    init_struct(s, def);
    clear_data(s.con, s.regions, s.items);
    if (def.markers_dropped > 0) s.messages.display_err_msg("More than 57 fields in screen file; extra fields ignored");
    start_screen_log(s.records, s.shell.input_file, def, s.messages);
    start_screen_publish(s.records.publish, s.shell.input_file, def);
    init_uart(s.device.link);
    flushcom(s.device.link);
    return true;
}

}  // namespace dorvan
