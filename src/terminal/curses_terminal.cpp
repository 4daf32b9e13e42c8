#include "terminal/curses_terminal.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "terminal/cp437.h"
#include "terminal/terminal_restore.h"
#include "terminal/terminal_type.h"

// After the standard headers: curses defines many short macro names.
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace dorvan {

namespace {

constexpr int key_backspace = 8;
constexpr int key_cr = 13;
// Blocking reads that fail this many times in a row with the terminal still
// there are taken as a terminal that is gone, so the program never spins.
constexpr int max_failed_reads = 8;

std::string size_error(int cols, int rows) {
    return "terminal is " + std::to_string(cols) + "x" + std::to_string(rows) + "; at least " +
           std::to_string(screen_model::cols) + "x" + std::to_string(screen_model::rows) + " is needed";
}

bool too_small(int cols, int rows) {
    return cols < screen_model::cols || rows < screen_model::rows;
}

// Terminal description strings may hold padding ("$<5>"), which only tputs
// understands; the raw restore writes them without it.
std::string without_padding(const char* s) {
    std::string out;
    for (const char* p = s; *p; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end) {
                p = end;
                continue;
            }
        }
        out.push_back(*p);
    }
    return out;
}

const char* capability(const char* name) {
    char* s = tigetstr(name);
    return (s && s != reinterpret_cast<char*>(-1)) ? s : nullptr;
}

// What takes the terminal out of full-screen mode, as endwin would.
std::string leave_sequence() {
    std::string seq;
    if (auto s = capability("sgr0")) seq += without_padding(s);
    if (auto cup = capability("cup")) {
        if (auto s = tiparm(cup, LINES - 1, 0)) seq += without_padding(s);
    }
    for (const char* name : {"cnorm", "rmkx", "rmcup"})
        if (auto s = capability(name)) seq += without_padding(s);
    return seq;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The last screen as plain text for the normal screen, down to its last
// written row or the cursor's row, whichever is lower: the operator still
// reads the final messages once the full-screen mode is left, as on the
// original console, where the screen stayed as the program left it.
std::string screen_as_text(const screen_model& m, bool utf8) {
    int last = 0;
    for (int r = 1; r <= screen_model::rows; ++r) {
        std::string t = m.row_text(r);
        if (t.find_first_not_of(std::string(" \0", 2)) != std::string::npos) last = r;
    }
    if (m.cursor_col() == 1) last = std::max(last, m.cursor_row() - 1);
    else last = std::max(last, m.cursor_row());
    std::string out;
    for (int r = 1; r <= last; ++r) {
        std::string line;
        for (unsigned char b : m.row_text(r)) {
            if (utf8) append_utf8(line, cp437_glyph(b));
            else line += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : (b == 0 || b == 0xFF) ? ' ' : '.';
        }
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
    }
    return out;
}

bool input_hung_up() {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) < 0) return false;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// A stand-in for terminals without UTF-8: line drawing where curses has it,
// '.' for the rest.
chtype ascii_standin(unsigned char b) {
    if (b >= 0x20 && b < 0x7F) return b;
    switch (b) {
    case 0x00: case 0xFF: return ' ';
    case 0xB3: case 0xBA: return ACS_VLINE;
    case 0xC4: case 0xCD: return ACS_HLINE;
    case 0xDA: case 0xC9: case 0xD5: case 0xD6: return ACS_ULCORNER;
    case 0xBF: case 0xBB: case 0xB7: case 0xB8: return ACS_URCORNER;
    case 0xC0: case 0xC8: case 0xD3: case 0xD4: return ACS_LLCORNER;
    case 0xD9: case 0xBC: case 0xBD: case 0xBE: return ACS_LRCORNER;
    case 0xC3: case 0xC6: case 0xC7: case 0xCC: return ACS_LTEE;
    case 0xB4: case 0xB5: case 0xB6: case 0xB9: return ACS_RTEE;
    case 0xC2: case 0xCB: case 0xD1: case 0xD2: return ACS_TTEE;
    case 0xC1: case 0xCA: case 0xCF: case 0xD0: return ACS_BTEE;
    case 0xC5: case 0xCE: case 0xD7: case 0xD8: return ACS_PLUS;
    case 0xB0: case 0xB1: case 0xB2: return ACS_CKBOARD;
    case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: case 0xFE: return ACS_BLOCK;
    case 0x18: case 0x1E: return ACS_UARROW;
    case 0x19: case 0x1F: return ACS_DARROW;
    case 0x1A: case 0x10: return ACS_RARROW;
    case 0x1B: case 0x11: return ACS_LARROW;
    case 0x04: return ACS_DIAMOND;
    case 0x07: case 0xF9: case 0xFA: return ACS_BULLET;
    case 0xF8: return ACS_DEGREE;
    case 0xF1: return ACS_PLMINUS;
    case 0xF2: return ACS_GEQUAL;
    case 0xF3: return ACS_LEQUAL;
    case 0xE3: return ACS_PI;
    case 0x9C: return ACS_STERLING;
    default: return '.';
    }
}

}  // namespace

struct curses_terminal::impl {
    SCREEN* scr = nullptr;
    WINDOW* win = nullptr;
    bool utf8 = false;
    int second_code = no_key;  // second code of a function key, for the next read
    screen_model shown;        // the model as last shown, for redrawing after a resize
    bool cursor_visible = false;
    bool shown_any = false;
};

curses_terminal::curses_terminal() : impl_(std::make_unique<impl>()) {}

curses_terminal::~curses_terminal() {
    restore();
}

std::unique_ptr<curses_terminal> curses_terminal::open(std::string& error) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        error = "standard input and output must be a terminal";
        return nullptr;
    }
    // The size is checked before the terminal is touched.
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0 &&
        too_small(ws.ws_col, ws.ws_row)) {
        error = size_error(ws.ws_col, ws.ws_row);
        return nullptr;
    }

    if (auto problem = terminal_type_problem(STDOUT_FILENO); !problem.empty()) {
        error = problem;
        return nullptr;
    }

    std::setlocale(LC_ALL, "");
    std::unique_ptr<curses_terminal> t(new curses_terminal());
    t->impl_->utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    // Our handlers go in first, so that curses keeps out of them.
    if (!terminal_restore::arm(STDOUT_FILENO)) {
        error = "standard input and output must be a terminal";
        return nullptr;
    }
    SCREEN* scr = newterm(nullptr, stdout, stdin);
    if (!scr) {
        terminal_restore::disarm();
        const char* type = std::getenv("TERM");
        error = std::string("cannot use the terminal type \"") + (type ? type : "") + "\"";
        return nullptr;
    }
    auto give_up = [&](std::string why) {
        endwin();
        delscreen(scr);
        terminal_restore::disarm();
        error = std::move(why);
        return nullptr;
    };
    if (too_small(COLS, LINES)) return give_up(size_error(COLS, LINES));
    terminal_restore::set_leave_sequence(leave_sequence());

    cbreak();
    noecho();
    nonl();  // Enter gives CR, as on the original console
    intrflush(stdscr, FALSE);
    set_escdelay(25);
    // Updates are small; looking for typed keys during each one costs a
    // poll of the keyboard per refresh.
    typeahead(-1);
    curs_set(0);  // shown only while a line is typed
    WINDOW* win = newwin(screen_model::rows, screen_model::cols, 0, 0);
    if (!win) return give_up("cannot set up the terminal");
    keypad(win, TRUE);
    meta(win, TRUE);

    t->impl_->scr = scr;
    t->impl_->win = win;
    t->active_ = true;
    // exit() leaves through a full restore, which keeps the last screen readable.
    terminal_restore::set_exit_cleanup([](void* term) { static_cast<curses_terminal*>(term)->restore(); },
                                       t.get());
    wnoutrefresh(stdscr);
    t->redraw_all();
    return t;
}

void curses_terminal::draw_row(int row) {
    WINDOW* win = impl_->win;
    int y = row - 1;
    if (y >= getmaxy(win)) return;
    int n = std::min(screen_model::cols, getmaxx(win));
    const screen_model& m = impl_->shown;
    if (impl_->utf8) {
        cchar_t cells[screen_model::cols];
        for (int x = 0; x < n; ++x) {
            wchar_t glyph[2] = {static_cast<wchar_t>(cp437_glyph(m.cell(row, x + 1))), L'\0'};
            setcchar(&cells[x], glyph, A_NORMAL, 0, nullptr);
        }
        mvwadd_wchnstr(win, y, 0, cells, n);
    } else {
        chtype cells[screen_model::cols];
        for (int x = 0; x < n; ++x) cells[x] = ascii_standin(m.cell(row, x + 1));
        mvwaddchnstr(win, y, 0, cells, n);
    }
}

void curses_terminal::redraw_all() {
    for (int r = 1; r <= screen_model::rows; ++r) draw_row(r);
    WINDOW* win = impl_->win;
    int y = std::min(impl_->shown.cursor_row() - 1, getmaxy(win) - 1);
    int x = std::min(impl_->shown.cursor_col() - 1, getmaxx(win) - 1);
    wmove(win, y, x);
    wrefresh(win);
}

void curses_terminal::show(screen_model& model) {
    const uint32_t dirty = model.take_dirty();
    // Most prints while polling rewrite what is already there (a blank slot,
    // an unchanged value): rows whose cells are the same are not redrawn,
    // and nothing goes to the terminal when nothing changed.
    bool changed = !impl_->shown_any || (impl_->cursor_visible && (model.cursor_row() != impl_->shown.cursor_row() ||
                                                                   model.cursor_col() != impl_->shown.cursor_col()));
    uint32_t redraw = 0;
    for (int r = 1; r <= screen_model::rows; ++r) {
        const uint32_t bit = 1u << (r - 1);
        if ((dirty & bit) && (!impl_->shown_any || model.row_text(r) != impl_->shown.row_text(r))) redraw |= bit;
    }
    impl_->shown = model;
    impl_->shown_any = true;
    if (!active_ || (redraw == 0 && !changed)) return;
    for (int r = 1; r <= screen_model::rows; ++r)
        if (redraw & (1u << (r - 1))) draw_row(r);
    WINDOW* win = impl_->win;
    int y = std::min(model.cursor_row() - 1, getmaxy(win) - 1);
    int x = std::min(model.cursor_col() - 1, getmaxx(win) - 1);
    wmove(win, y, x);
    wrefresh(win);
}

void curses_terminal::show_cursor(bool visible) {
    if (visible == impl_->cursor_visible) return;
    impl_->cursor_visible = visible;
    if (active_) curs_set(visible ? 1 : 0);
}

int curses_terminal::wait_key(int timeout_ms) {
    if (impl_->second_code != no_key) {
        int k = impl_->second_code;
        impl_->second_code = no_key;
        return k;
    }
    if (!active_) {
        // After restore() the terminal is in its normal mode: a blocking read
        // takes standard input as it comes.
        if (timeout_ms >= 0) return no_key;
        unsigned char c;
        if (read(STDIN_FILENO, &c, 1) == 1) return c;
        terminal_gone();
    }

    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    WINDOW* win = impl_->win;
    int failed_reads = 0;
    for (;;) {
        int wait = -1;
        if (timeout_ms >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
            wait = static_cast<int>(std::max<decltype(left)>(left, 0));
        }
        wtimeout(win, wait);
        int key = 0;
        bool function_key = false;
        bool failed = false;
        if (impl_->utf8) {
            wint_t wc = 0;
            int r = wget_wch(win, &wc);
            failed = r == ERR;
            function_key = r == KEY_CODE_YES;
            key = static_cast<int>(wc);
        } else {
            key = wgetch(win);
            failed = key == ERR;
            function_key = key >= KEY_MIN;
        }

        if (failed) {
            if (input_hung_up()) terminal_gone();
            if (timeout_ms >= 0) return no_key;
            if (++failed_reads >= max_failed_reads) terminal_gone();
            continue;
        }
        failed_reads = 0;

        if (function_key) {
            switch (key) {
            case KEY_RESIZE:
                wresize(win, std::min(LINES, screen_model::rows), std::min(COLS, screen_model::cols));
                clearok(curscr, TRUE);
                redraw_all();
                continue;
            case KEY_BACKSPACE: return key_backspace;
            case KEY_ENTER: return key_cr;
            default:
                impl_->second_code = key & 0xFF;
                return 0;
            }
        }
        if (key == 0) {  // Ctrl-@ is itself a two-code key
            impl_->second_code = 3;
            return 0;
        }
        if (key < 0x80) return key;
        if (!impl_->utf8) return key & 0xFF;
        int b = cp437_byte(static_cast<char32_t>(key));
        if (b >= 0) return b;
        // A character with no byte on this console: nothing to deliver.
    }
}

void curses_terminal::terminal_gone() {
    restore();
    std::fputs("dorvan: the terminal has gone away\n", stderr);
    std::exit(1);
}

void curses_terminal::restore() {
    if (!active_) return;
    active_ = false;
    terminal_restore::set_exit_cleanup(nullptr, nullptr);
    delwin(impl_->win);
    impl_->win = nullptr;
    endwin();
    delscreen(impl_->scr);
    impl_->scr = nullptr;
    terminal_restore::disarm();
    if (impl_->shown_any) {
        std::string text = screen_as_text(impl_->shown, impl_->utf8);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
}

}  // namespace dorvan
