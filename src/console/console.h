#pragma once
// Console services: the operations every part of the program prints and
// reads through.
//
// Printing writes into the screen model and is on the terminal when the
// call returns, or, with a refresh interval set, at most one refresh per
// interval: a screen of changing values then costs a few terminal writes a
// second instead of one for every value. A print made an interval or more
// after the last refresh (the first print of a run too) is shown at once;
// one made within the interval is held back, and what it changed on the
// screen reaches the terminal at most one interval after it was printed:
// by the next print after the interval, or by whatever the program waits on
// then, as the console's refresh_hook() is given to the port and the pacer,
// whose waits wake for it (console/wait_hook.h). Every wait for the operator
// (a key, a line, Enter) and flush() bring the terminal up to date first.
// The key test and key read take key codes directly. Formatted
// input ("%c") and line input share one input line buffer: when it is empty
// the operator types a line, echoed at the cursor, with backspace, up to
// Enter; characters of a line not taken yet stay for the next read.
//
// The line holds each typed character as the operator typed it, in the
// locale's encoding (a key code 0..255 is the screen's code page 437 byte
// of the character, a key_char code its code point); a character the
// locale cannot encode is not taken. Its echo is one cell: its code page
// 437 byte, or "?" where it has none. Backspace takes back one whole
// character and its cell.
#include <chrono>
#include <cstdarg>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "console/screen_model.h"
#include "console/terminal.h"
#include "console/wait_hook.h"

namespace dorvan {

class console {
public:
    explicit console(terminal& term) : term_(term), refresh_work_(*this) {}
    console(const console&) = delete;
    console& operator=(const console&) = delete;

    void clear_screen();
    void set_text_position(int row, int col);
    // On (the default), text that moves below row 25 scrolls the screen, as
    // while a screen file is printed; off, it is cut at the end of row 25, so
    // nothing printed on a drawn screen moves it.
    void set_scrolling(bool on) { screen_.set_scrolling(on); }
    // At most one refresh of the terminal in `interval` while printing; zero
    // (the default): every print is on the terminal when it returns.
    void set_refresh_interval(std::chrono::milliseconds interval) { refresh_interval_ = interval; }
    // The terminal up to date now, before a pause that shows what is printed.
    void flush();
    // The refresh as work for the waits of the port and the pacer: due one
    // interval after the first print held back that changed the screen
    // (never for prints that changed nothing); run, it shows what is held
    // back, a refresh of the interval as one made by a print is.
    // The hook also watches the keyboard: a key typed while the port or a
    // pause is waited on is taken at once and held for the next key test,
    // and one of the stop keys among them ends that wait at once.
    wait_hook& refresh_hook() { return refresh_work_; }
    // The keys that end any wait of the port or the pacer at once (the exit
    // key); none by default.
    void set_stop_keys(std::string keys) { stop_keys_ = std::move(keys); }
    // From now on every such wait ends at once (the exit key has been read;
    // what is left of the pass runs without waiting).
    void stop_waits() { stopping_ = true; }
    // Literal text at the cursor (stops at a NUL, as "%s" does).
    void print(std::string_view text);
    // The look of `len` cells from (row, col) of the screen (screen_model).
    void set_look(int row, int col, int len, cell_look look);
    // Formatted print at the cursor, as by printf.
    void printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // Whether a key is waiting; never waits, does not take the key.
    bool key_waiting();
    // Waits for a key and returns its code without echo (terminal_lost once
    // the terminal is gone).
    int read_key();
    // Waits at most timeout_ms for a key; does not take it.
    bool wait_for_key(int timeout_ms);
    // The terminal has gone: no key will come again, and a wait for a line
    // ends at once with an empty line, so the caller can end the run.
    bool terminal_gone() const { return lost_; }

    // Formatted input "%c": takes one whole character of the input line and
    // gives its first byte ('\n' for the line end).
    char scan_char();
    // Line input: the rest of the input line without its newline, in the
    // locale's encoding.
    std::string read_line();

    screen_model& screen() { return screen_; }
    const screen_model& screen() const { return screen_; }

private:
    struct refresh_work final : wait_hook {
        explicit refresh_work(console& c) : con(c) {}
        clock::time_point due() const override;
        void run() override;
        int watch_fd() const override;
        void on_watch() override;
        void watched_quiet() override;
        bool stop_requested() const override;
        console& con;
    };

    void fill_input_line();
    void show();
    void refresh();
    void draw();
    int next_key(int timeout_ms);

    terminal& term_;
    screen_model screen_;
    refresh_work refresh_work_;
    std::chrono::milliseconds refresh_interval_{0};
    // None until the first refresh: the steady clock's zero is some moment
    // of the machine's past (its boot), not a refresh.
    std::optional<std::chrono::steady_clock::time_point> last_refresh_;
    bool refresh_pending_ = false;
    // When the first print held back that changed a cell was made.
    std::optional<std::chrono::steady_clock::time_point> first_held_change_;
    uint64_t changes_shown_ = 0;  // the screen's changes() as last shown
    int pending_key_ = no_key;
    std::string stop_keys_;
    bool stopping_ = false;
    bool lost_ = false;
    // Typed, echoed characters not yet taken, each in the locale's
    // encoding; "\n" last.
    std::deque<std::string> input_line_;
};

}  // namespace dorvan
