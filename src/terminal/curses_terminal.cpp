#include "terminal/curses_terminal.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "console/cp437.h"
#include "terminal/key_reader.h"
#include "terminal/terminal_checks.h"
#include "terminal/terminal_input.h"
#include "terminal/terminal_output.h"
#include "terminal/terminal_restore.h"
#include "terminal/terminal_title.h"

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

// What the enter sequence may hold with the title: well within the raw
// restore's storage for it.
constexpr size_t max_enter_with_title = 448;

// Whether the description has the flag.
bool flag(const char* name) { return tigetflag(name) > 0; }

// How this terminal sets its title, if it has one.
std::optional<title_codes> title_codes_of_terminal() {
    const char* type = std::getenv("TERM");
    return title_codes_for(type ? type : "", flag("hs"), capability("tsl"), capability("fsl"));
}

// The mode curses would set on a terminal it wrote to itself (as newterm,
// cbreak and nonl do): keys one at a time without echo, Enter as CR, Ctrl-C
// and Ctrl-Z as signals, newlines written without a carriage return (curses
// counts on it). Flow control is off too: with IXON, Ctrl-S stops the
// terminal's output, and the screen then stands still with no sign until
// Ctrl-Q. The saved mode of the normal terminal, put back on every way out,
// keeps all of it.
bool set_program_mode(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
    t.c_lflag |= ISIG;
    t.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF);
    t.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

// Curses set up to write into `out`, for the terminal on standard output.
// Curses cannot ask a pipe for the terminal's size, and the size it starts
// with is the one its first writes set up for (the scrolling region): it
// is told the terminal's own through LINES and COLUMNS, which are then put
// back as they were.
SCREEN* newterm_of_size(FILE* out) {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0)
        return newterm(nullptr, out, stdin);
    struct saved_variable {
        const char* name;
        std::optional<std::string> value;
    };
    saved_variable saved[] = {{"LINES", {}}, {"COLUMNS", {}}};
    for (saved_variable& v : saved)
        if (const char* old = std::getenv(v.name)) v.value = old;
    setenv("LINES", std::to_string(ws.ws_row).c_str(), 1);
    setenv("COLUMNS", std::to_string(ws.ws_col).c_str(), 1);
    use_env(TRUE);
    SCREEN* scr = newterm(nullptr, out, stdin);
    for (const saved_variable& v : saved) {
        if (v.value) setenv(v.name, v.value->c_str(), 1);
        else unsetenv(v.name);
    }
    return scr;
}

// The line shown instead of the screen on a terminal below 80x25.
std::string size_notice(int cols, int rows) {
    return "DORVAN needs at least " + std::to_string(screen_model::cols) + "x" + std::to_string(screen_model::rows) +
           "; the terminal is " + std::to_string(cols) + "x" + std::to_string(rows) + ".";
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
    // A wait found standard input with nothing to read since the last key
    // test: the next key test has nothing new to read.
    bool input_quiet = false;
    terminal_output out;  // what curses draws, on its way to the terminal
    // Updates were left out while the terminal took nothing: the whole
    // screen is drawn again once it has taken what waited.
    bool stale = false;
    bool too_small = false;  // below 80x25: the size notice stands instead of the screen
    std::string leave;       // the leave sequence, as set for the raw restore
    std::string enter;       // the enter sequence after a suspend
    std::string cursor_shown, cursor_hidden;
    std::optional<title_codes> title;  // how the window's title is set, where it has one
    bool title_set = false;  // the terminal's own title pushed, ours set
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

    termios mode_before{};
    tcgetattr(STDOUT_FILENO, &mode_before);
    std::setlocale(LC_ALL, "");
    std::unique_ptr<curses_terminal> t(new curses_terminal(std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0));

    // Our handlers go in first, so that curses keeps out of them.
    if (!arm_terminal_restore(STDOUT_FILENO)) {
        error = not_a_terminal_refusal();
        return nullptr;
    }
    // Curses writes into a pipe of ours; we pass its bytes on without ever
    // waiting for the terminal (terminal_output.h).
    if (!t->impl_->out.open(STDOUT_FILENO)) {
        disarm_terminal_restore();
        error = setup_refusal();
        return nullptr;
    }
    t->impl_->input.watch_output({t->impl_->out.terminal_fd(), [term = t.get()] { return term->impl_->out.waiting(); },
                                  [term = t.get()](bool hung_up) { term->terminal_writable(hung_up); }});
    set_terminal_output_fd(t->impl_->out.terminal_fd());
    SCREEN* scr = newterm_of_size(t->impl_->out.curses_stream());
    if (!scr) {
        disarm_terminal_restore();
        const char* type = std::getenv("TERM");
        error = terminal_type_refusal(type ? type : "");
        return nullptr;
    }
    auto give_up = [&](std::string why) {
        endwin();
        delscreen(scr);
        t->impl_->out.drop_curses_output();
        tcsetattr(STDOUT_FILENO, TCSANOW, &mode_before);  // where it was changed already
        disarm_terminal_restore();
        error = std::move(why);
        return nullptr;
    };
    if (too_small(COLS, LINES)) return give_up(size_refusal(COLS, LINES));
    t->impl_->leave = leave_sequence();
    t->impl_->enter = capability("smcup");
    t->impl_->cursor_shown = capability("cnorm");
    t->impl_->cursor_hidden = capability("civis");
    t->impl_->title = title_codes_of_terminal();
    set_leave_sequence(t->impl_->leave);
    set_enter_sequence(t->impl_->enter, t->impl_->cursor_shown, t->impl_->cursor_hidden);

    // For curses' own bookkeeping; the terminal's mode is set below, as
    // curses cannot set it through the pipe.
    cbreak();
    noecho();
    nonl();  // Enter gives CR, as the key decoding expects
    if (!set_program_mode(STDOUT_FILENO)) return give_up(setup_refusal());
    intrflush(stdscr, FALSE);
    // Updates are small; looking for typed keys during each one costs a
    // poll of the keyboard per refresh.
    typeahead(-1);
    curs_set(0);  // shown only while a line is typed
    set_restored_cursor_visible(false);
    WINDOW* win = newwin(screen_model::rows, screen_model::cols, 0, 0);
    if (!win) return give_up(setup_refusal());

    t->impl_->scr = scr;
    t->impl_->win = win;
    t->active_ = true;
    // exit() leaves through a full restore, which keeps the last screen readable.
    set_exit_cleanup([](void* term) { static_cast<curses_terminal*>(term)->restore(); }, t.get());
    held_signals hold;
    wnoutrefresh(stdscr);
    t->redraw_all();
    t->impl_->out.flush();
    return t;
}

namespace {

attr_t look_attr(cell_look look) {
    switch (look) {
    case cell_look::reverse: return A_REVERSE;
    case cell_look::underline: return A_UNDERLINE;
    case cell_look::plain: break;
    }
    return A_NORMAL;
}

}  // namespace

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
            setcchar(&cells[x], glyph, look_attr(m.look(row, x + 1)), 0, nullptr);
        }
        mvwadd_wchnstr(win, y, 0, cells, n);
    } else {
        // Line drawing where curses has it, plain stand-ins for the rest.
        chtype cells[screen_model::cols];
        for (int x = 0; x < n; ++x) {
            const unsigned char b = m.cell(row, x + 1);
            const char line = cp437_line_drawing(b);
            cells[x] = (line ? NCURSES_ACS(line) : static_cast<unsigned char>(cp437_ascii(b))) | look_attr(m.look(row, x + 1));
        }
        mvwaddchnstr(win, y, 0, cells, n);
    }
}

void curses_terminal::redraw_all() {
    if (impl_->too_small) return;
    for (int r = 1; r <= screen_model::rows; ++r) draw_row(r);
    WINDOW* win = impl_->win;
    int y = std::min(impl_->shown.cursor_row() - 1, getmaxy(win) - 1);
    int x = std::min(impl_->shown.cursor_col() - 1, getmaxx(win) - 1);
    wmove(win, y, x);
    wrefresh(win);
}

bool curses_terminal::output_free() {
    // Every curses call that writes is followed by a flush, which empties
    // the pipe: with nothing left waiting there is nothing to read or send.
    if (!impl_->out.waiting() || impl_->out.flush()) return true;
    impl_->stale = true;  // whatever is left out now is drawn with the whole screen
    return false;
}

// The whole screen from scratch, as the terminal is taken to show now: the
// size notice on a terminal too small, else every row and the cursor.
void curses_terminal::redraw_whole() {
    impl_->stale = false;
    held_signals hold;
    clearok(curscr, TRUE);
    if (impl_->too_small) {
        show_size_notice();
    } else {
        curs_set(impl_->cursor_visible ? 1 : 0);
        redraw_all();
    }
    impl_->out.flush();
}

void curses_terminal::terminal_writable(bool hung_up) {
    if (hung_up) {
        impl_->out.drop_waiting();  // nobody is there to take it
        return;
    }
    if (impl_->out.flush() && impl_->stale && active_) redraw_whole();
}

// After a resume or a resize: the size curses works with, and the whole
// screen again.
void curses_terminal::catch_up() {
    const bool continued = take_continued();
    const bool resized = take_resized();
    if (!active_ || (!continued && !resized)) return;
    held_signals hold;
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
        (ws.ws_row != LINES || ws.ws_col != COLS))
        resize_term(ws.ws_row, ws.ws_col);
    wresize(impl_->win, std::min(LINES, screen_model::rows), std::min(COLS, screen_model::cols));
    impl_->too_small = too_small(COLS, LINES);
    // Drawn whole now, or once the terminal has taken what waits for it.
    impl_->stale = true;
    if (output_free()) redraw_whole();
}

// Polling goes on; the operator sees one line saying what is needed.
void curses_terminal::show_size_notice() {
    WINDOW* win = impl_->win;
    curs_set(0);
    werase(win);
    const std::string notice = size_notice(COLS, LINES);
    mvwaddnstr(win, 0, 0, notice.c_str(), std::max(0, getmaxx(win)));
    wmove(win, 0, 0);
    wrefresh(win);
}

void curses_terminal::show(screen_model& model) {
    catch_up();
    const uint32_t dirty = model.take_dirty();
    screen_model& shown = impl_->shown;
    const bool cursor_moved =
        model.cursor_row() != shown.cursor_row() || model.cursor_col() != shown.cursor_col();
    // Most prints while polling rewrite what is already there (a blank slot,
    // an unchanged value): rows whose cells are the same are neither copied
    // nor redrawn, and nothing goes to the terminal when nothing changed.
    uint32_t redraw = 0;
    for (int r = 1; r <= screen_model::rows; ++r) {
        const uint32_t bit = 1u << (r - 1);
        if (!(dirty & bit) && impl_->shown_any) continue;
        if (impl_->shown_any && model.row_equals(shown, r)) continue;
        redraw |= bit;
        shown.copy_row_from(model, r);
    }
    if (cursor_moved) shown.set_cursor(model.cursor_row(), model.cursor_col());
    const bool changed = !impl_->shown_any || (impl_->cursor_visible && cursor_moved);
    impl_->shown_any = true;
    if (!active_ || (redraw == 0 && !cursor_moved)) return;
    // The last screen as text, ready for any way out.
    for (int r = 1; r <= screen_model::rows; ++r)
        if (redraw & (1u << (r - 1))) set_screen_text_row(r, cp437_text(model.trimmed_row(r), impl_->utf8));
    set_screen_text_rows(model.text_end_row());
    if (redraw == 0 && !changed) return;
    if (impl_->too_small) return;  // drawn whole when the terminal is large enough again
    // One hold for the whole update: the flushes inside it hold nothing more.
    held_signals hold;
    if (!output_free()) return;    // drawn whole once the terminal takes output again
    if (impl_->stale) {
        redraw_whole();
        return;
    }

    for (int r = 1; r <= screen_model::rows; ++r)
        if (redraw & (1u << (r - 1))) draw_row(r);
    WINDOW* win = impl_->win;
    int y = std::min(model.cursor_row() - 1, getmaxy(win) - 1);
    int x = std::min(model.cursor_col() - 1, getmaxx(win) - 1);
    wmove(win, y, x);
    wrefresh(win);
    impl_->out.flush();
}

void curses_terminal::show_cursor(bool visible) {
    if (visible == impl_->cursor_visible) return;
    impl_->cursor_visible = visible;
    if (!active_) return;
    set_restored_cursor_visible(visible);
    if (impl_->too_small || !output_free()) return;
    held_signals hold;
    curs_set(visible ? 1 : 0);
    impl_->out.flush();
}

void curses_terminal::set_title(const std::string& title) {
    if (!active_ || !impl_->title) return;
    const std::string set = title_sequence(*impl_->title, title, impl_->utf8);
    held_signals hold;
    // The terminal's own title first goes on its title stack, once; every
    // way out pops it back, and a suspend too, after which the enter
    // sequence pushes it again and sets ours.
    const std::string push_and_set = std::string(title_push) + set;
    // Never cut by the raw restore's fixed storage (a string cut short would
    // take what follows for the title): a description that long gets none.
    if (impl_->enter.size() + push_and_set.size() > max_enter_with_title) return;
    impl_->out.add(impl_->title_set ? set : push_and_set);
    impl_->out.flush();
    if (!impl_->title_set) set_leave_sequence(impl_->leave + std::string(title_pop));
    set_enter_sequence(impl_->enter + push_and_set, impl_->cursor_shown, impl_->cursor_hidden);
    impl_->title_set = true;
}

int curses_terminal::input_fd() const { return STDIN_FILENO; }

void curses_terminal::input_seen(bool readable) { impl_->input_quiet = !readable; }

int curses_terminal::wait_key(int timeout_ms) {
    catch_up();
    const bool quiet = impl_->input_quiet;
    impl_->input_quiet = false;
    // A key test right after a wait saw nothing typed: no read of its own,
    // unless a sequence is held, which only a read (or its time running
    // out there) completes.
    if (timeout_ms == 0 && quiet && impl_->keys.holds_nothing()) return no_key;
    return impl_->keys.next(timeout_ms);
}

void curses_terminal::restore() {
    if (!active_) return;
    active_ = false;
    set_exit_cleanup(nullptr, nullptr);
    // The signals are held across the way out, whose writes wait at most
    // restore_wait_ms for a terminal that takes nothing.
    held_signals hold;
    delwin(impl_->win);
    impl_->win = nullptr;
    endwin();
    delscreen(impl_->scr);
    impl_->scr = nullptr;
    // Curses' way out went into the pipe; ours goes to the terminal: the
    // rest of what waits, the leave sequence (the title popped back with it)
    // and the saved mode.
    impl_->out.drop_curses_output();
    restore_terminal_now();
    disarm_terminal_restore();
    impl_->title_set = false;
    std::fflush(stdout);
    if (impl_->shown_any) write_screen_text();
}

}  // namespace dorvan
