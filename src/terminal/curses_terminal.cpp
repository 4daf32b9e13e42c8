#include "terminal/curses_terminal.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/cp437.h"
#include "terminal/key_reader.h"
#include "terminal/terminal_checks.h"
#include "terminal/terminal_input.h"
#include "terminal/terminal_restore.h"

// After the standard headers: curses defines many short macro names.
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace dorvan {

namespace {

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

std::string capability(const char* name) {
    char* s = tigetstr(name);
    return (s && s != reinterpret_cast<char*>(-1)) ? without_padding(s) : std::string();
}

// What takes the terminal out of full-screen mode, as endwin would.
std::string leave_sequence() {
    std::string seq = capability("sgr0");
    if (char* cup = tigetstr("cup"); cup && cup != reinterpret_cast<char*>(-1)) {
        if (auto s = tiparm(cup, LINES - 1, 0)) seq += without_padding(s);
    }
    for (const char* name : {"cnorm", "rmkx", "rmcup"}) seq += capability(name);
    return seq;
}

}  // namespace

struct curses_terminal::impl {
    explicit impl(bool utf8_terminal) : utf8(utf8_terminal), keys(input, utf8_terminal) {}

    SCREEN* scr = nullptr;
    WINDOW* win = nullptr;
    bool utf8;
    screen_model shown;  // the model as last shown, for redrawing after a resize
    bool cursor_visible = false;
    bool shown_any = false;
    terminal_input input{STDIN_FILENO};
    key_reader keys;
};

curses_terminal::curses_terminal(bool utf8) : impl_(std::make_unique<impl>(utf8)) {
    impl_->keys.on_interrupt = [this] { catch_up(); };
}

curses_terminal::~curses_terminal() {
    restore();
}

std::unique_ptr<curses_terminal> curses_terminal::open(std::string& error) {
    // Checked before the terminal is touched.
    if (auto problem = terminal_problem(STDIN_FILENO, STDOUT_FILENO); !problem.empty()) {
        error = problem;
        return nullptr;
    }

    std::setlocale(LC_ALL, "");
    std::unique_ptr<curses_terminal> t(new curses_terminal(std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0));

    // Our handlers go in first, so that curses keeps out of them.
    if (!terminal_restore::arm(STDOUT_FILENO)) {
        error = not_a_terminal_refusal();
        return nullptr;
    }
    SCREEN* scr = newterm(nullptr, stdout, stdin);
    if (!scr) {
        terminal_restore::disarm();
        const char* type = std::getenv("TERM");
        error = terminal_type_refusal(type ? type : "");
        return nullptr;
    }
    auto give_up = [&](std::string why) {
        endwin();
        delscreen(scr);
        terminal_restore::disarm();
        error = std::move(why);
        return nullptr;
    };
    if (too_small(COLS, LINES)) return give_up(size_refusal(COLS, LINES));
    terminal_restore::set_leave_sequence(leave_sequence());
    terminal_restore::set_enter_sequence(capability("smcup"), capability("cnorm"), capability("civis"));

    cbreak();
    noecho();
    nonl();  // Enter gives CR, as the key decoding expects
    intrflush(stdscr, FALSE);
    // Updates are small; looking for typed keys during each one costs a
    // poll of the keyboard per refresh.
    typeahead(-1);
    curs_set(0);  // shown only while a line is typed
    terminal_restore::set_cursor_visible(false);
    WINDOW* win = newwin(screen_model::rows, screen_model::cols, 0, 0);
    if (!win) return give_up(setup_refusal());

    t->impl_->scr = scr;
    t->impl_->win = win;
    t->active_ = true;
    // exit() leaves through a full restore, which keeps the last screen readable.
    terminal_restore::set_exit_cleanup([](void* term) { static_cast<curses_terminal*>(term)->restore(); },
                                       t.get());
    terminal_restore::held_signals hold;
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
        // Line drawing where curses has it, plain stand-ins for the rest.
        chtype cells[screen_model::cols];
        for (int x = 0; x < n; ++x) {
            const unsigned char b = m.cell(row, x + 1);
            const char line = cp437_line_drawing(b);
            cells[x] = line ? NCURSES_ACS(line) : static_cast<unsigned char>(cp437_ascii(b));
        }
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

// After a resume or a resize: the size curses works with, and the whole
// screen again.
void curses_terminal::catch_up() {
    const bool continued = terminal_restore::take_continued();
    const bool resized = terminal_restore::take_resized();
    if (!active_ || (!continued && !resized)) return;
    terminal_restore::held_signals hold;
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
        (ws.ws_row != LINES || ws.ws_col != COLS))
        resize_term(ws.ws_row, ws.ws_col);
    wresize(impl_->win, std::min(LINES, screen_model::rows), std::min(COLS, screen_model::cols));
    clearok(curscr, TRUE);
    redraw_all();
}

void curses_terminal::show(screen_model& model) {
    catch_up();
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
    if (!active_) return;
    // The last screen as text, ready for any way out.
    for (int r = 1; r <= screen_model::rows; ++r)
        if (redraw & (1u << (r - 1))) terminal_restore::set_text_row(r, cp437_text(model.trimmed_row(r), impl_->utf8));
    terminal_restore::set_text_rows(model.text_end_row());
    if (redraw == 0 && !changed) return;

    terminal_restore::held_signals hold;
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
    if (!active_) return;
    terminal_restore::held_signals hold;
    curs_set(visible ? 1 : 0);
    terminal_restore::set_cursor_visible(visible);
}

int curses_terminal::wait_key(int timeout_ms) {
    catch_up();
    return impl_->keys.next(timeout_ms);
}

void curses_terminal::restore() {
    if (!active_) return;
    active_ = false;
    terminal_restore::set_exit_cleanup(nullptr, nullptr);
    {
        terminal_restore::held_signals hold;
        delwin(impl_->win);
        impl_->win = nullptr;
        endwin();
        delscreen(impl_->scr);
        impl_->scr = nullptr;
        terminal_restore::disarm();
    }
    std::fflush(stdout);
    if (impl_->shown_any) terminal_restore::write_screen_text();
}

}  // namespace dorvan
