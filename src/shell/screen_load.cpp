#include "shell/screen_load.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "console/locale_text.h"
#include "device/value_readers.h"
#include "serial/exchange.h"

namespace dorvan {

const char command_menu[] = "<d=Dash> <f=Faults> <c=Custom> < =Clear> <t=Test> <x=Exit>";

namespace {
// Screen files are a few kilobytes; this keeps a wrongly named large file
// from filling memory.
constexpr std::size_t max_screen_file = 1 << 20;

// Without waiting: a FIFO, a device or a file whose lease holder must let go
// first would otherwise hold the console before the operator's keys are
// read again. No terminal named here becomes the console's own.
int open_without_waiting(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// The one entry of the name's directory whose name matches its last part
// regardless of case (as DOS matched names, so that files copied from it in
// upper case are found); empty when there is none or more than one.
std::string only_match_ignoring_case(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (base.empty()) return {};
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return {};
    std::string found;
    int matches = 0;
    while (const dirent* e = ::readdir(d)) {
        if (!same_ignoring_case(e->d_name, base)) continue;
        if (++matches > 1) break;
        found = e->d_name;
    }
    ::closedir(d);
    if (matches != 1) return {};
    return slash == std::string::npos ? found : name.substr(0, slash + 1) + found;
}

// The whole file, or nothing when a read fails or would wait.
std::optional<std::string> read_all(int fd) {
    std::string text;
    char piece[4096];
    for (;;) {
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return text;
        text.append(piece, std::min(static_cast<std::size_t>(n), max_screen_file - text.size()));
        if (text.size() >= max_screen_file) return text;
    }
}

}  // namespace

std::optional<std::string> read_screen_file(const char* name) {
    if (name[0] == '\0') return std::nullopt;
    int fd = open_without_waiting(name);
    if (fd < 0 && errno == ENOENT) {
        const std::string other = only_match_ignoring_case(name);
        if (!other.empty()) fd = open_without_waiting(other);
    }
    if (fd < 0) return std::nullopt;
    // The file opened is the one checked, whatever the name points at by now.
    struct stat st{};
    std::optional<std::string> text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) text = read_all(fd);
    ::close(fd);
    return text;
}

void put_revision_letter(shell_data& shell) {
    char* dot = std::strchr(shell.input_file, '.');
    if (dot != nullptr && dot != shell.input_file) dot[-1] = shell.sw_version;
}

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

bool screen_load(session& s) {
    if (s.flags.custom_flag == 0) put_revision_letter(s.shell);
    // The name as the screen shows it; it is opened as it stands.
    const std::string shown = locale_to_screen(s.shell.input_file);
    s.con.printf("Input file = %s\n", shown.c_str());
    s.con.print("Press [ENTER] to continue.");
    s.con.scan_char();

    const std::optional<std::string> text = read_screen_file(s.shell.input_file);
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
    s.con.set_text_position(24, 1);
    s.con.print(command_menu);

    init_struct(s, def);
    clear_data(s.con, s.regions, s.items);
    if (def.markers_dropped > 0) s.messages.display_err_msg("More than 57 fields in screen file; extra fields ignored");
    start_screen_log(s.records, s.shell.input_file, def, s.messages);
    init_uart(s.device.link);
    flushcom(s.device.link);
    return true;
}

}  // namespace dorvan
