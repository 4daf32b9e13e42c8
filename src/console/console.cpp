#include "console/console.h"

#include "console/locale_text.h"

#include <cstdio>
#include <vector>

namespace dorvan {

namespace {

bool echoes(int key) {
    return (key >= 0x20 && key <= 0x7E) || (key >= 0x80 && key <= 0xFF) || is_char_key(key);
}

// A typed character as the line keeps it and as its echo shows it.
struct typed_char {
    std::string text;  // in the locale's encoding; empty when it has none
    char cell = '?';
};

typed_char typed(int key) {
    if (!is_char_key(key)) {
        const char byte = static_cast<char>(key);
        return {screen_to_locale(std::string_view(&byte, 1)), byte};
    }
    typed_char c{code_point_to_locale(key_code_point(key))};
    if (const std::string cell = locale_to_screen(c.text); cell.size() == 1) c.cell = cell[0];
    return c;
}

}  // namespace

void console::show() {
    if (refresh_interval_.count() > 0) {
        const auto now = std::chrono::steady_clock::now();
        if (last_refresh_ && now - *last_refresh_ < refresh_interval_) {
            refresh_pending_ = true;
            if (!first_held_change_ && screen_.changes() != changes_shown_) first_held_change_ = now;
            return;
        }
        last_refresh_ = now;
    }
    draw();
}

void console::draw() {
    refresh_pending_ = false;
    first_held_change_.reset();
    changes_shown_ = screen_.changes();
    term_.show(screen_);
}

void console::refresh() {
    if (!refresh_pending_) return;
    last_refresh_ = std::chrono::steady_clock::now();
    draw();
}

wait_hook::clock::time_point console::refresh_work::due() const {
    // Held back for a change printed first_held_change_: due one interval on.
    if (!con.refresh_pending_ || !con.first_held_change_) return clock::time_point::max();
    return *con.first_held_change_ + con.refresh_interval_;
}

void console::refresh_work::run() { con.refresh(); }

int console::refresh_work::watch_fd() const {
    // Only while no key is held: a second key waits in the terminal, so a
    // readable terminal never turns the wait into a spin.
    if (con.lost_ || con.pending_key_ != no_key) return -1;
    return con.term_.input_fd();
}

void console::refresh_work::on_watch() {
    con.term_.input_seen(true);
    if (con.pending_key_ != no_key) return;
    const int k = con.next_key(0);
    if (k != terminal_lost) con.pending_key_ = k;
}

void console::refresh_work::watched_quiet() { con.term_.input_seen(false); }

bool console::refresh_work::stop_requested() const {
    if (con.stopping_) return true;
    const int k = con.pending_key_;
    return k > 0 && k < 256 && con.stop_keys_.find(static_cast<char>(k)) != std::string::npos;
}

void console::flush() {
    // Not counted as a refresh of the interval: what is printed after a
    // flush (a message, then the blank slot) is still shown within the
    // interval of the last regular refresh.
    if (!refresh_pending_) return;
    draw();
}

void console::clear_screen() {
    screen_.clear();
    show();
}

void console::set_text_position(int row, int col) {
    // Shown with the next print or input; a bare move changes no cell.
    screen_.set_cursor(row, col);
}

void console::print(std::string_view text) {
    auto nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    screen_.put_text(text);
    show();
}

void console::set_look(int row, int col, int len, cell_look look) {
    screen_.set_look(row, col, len, look);
    show();
}

void console::printf(const char* fmt, ...) {
    char small[256];
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(small, sizeof small, fmt, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        va_end(again);
        screen_.put_text(std::string_view(small, n));
    } else {
        std::vector<char> big(static_cast<size_t>(n) + 1);
        std::vsnprintf(big.data(), big.size(), fmt, again);
        va_end(again);
        screen_.put_text(std::string_view(big.data(), n));
    }
    show();
}

int console::next_key(int timeout_ms) {
    if (lost_) return terminal_lost;
    const int k = term_.wait_key(timeout_ms);
    if (k == terminal_lost) lost_ = true;
    return k;
}

bool console::wait_for_key(int timeout_ms) {
    if (timeout_ms != 0) flush();  // what the operator waits on is shown
    if (pending_key_ == no_key) {
        const int k = next_key(timeout_ms);
        if (k != terminal_lost) pending_key_ = k;
    }
    return pending_key_ != no_key;
}

bool console::key_waiting() {
    return wait_for_key(0);
}

int console::read_key() {
    int k = pending_key_;
    pending_key_ = no_key;
    if (k == no_key) flush();
    while (k == no_key) k = next_key(-1);
    return k;
}

char console::scan_char() {
    if (input_line_.empty()) fill_input_line();
    const char first = input_line_.front().front();
    input_line_.pop_front();
    return first;
}

std::string console::read_line() {
    if (input_line_.empty()) fill_input_line();
    std::string line;
    while (!input_line_.empty()) {
        std::string c = std::move(input_line_.front());
        input_line_.pop_front();
        if (c == "\n") break;
        line += c;
    }
    return line;
}

void console::fill_input_line() {
    term_.show_cursor(true);
    show();  // the cursor where the operator is about to type
    // Characters typed after the echo reached the end of a screen that does
    // not scroll: kept in the line, not shown.
    std::size_t cut = 0;
    for (;;) {
        int k = read_key();
        if (k == terminal_lost) {
            // Nobody is there to finish the line: what was typed is dropped
            // and the wait ends, so the run can end.
            input_line_.assign(1, "\n");
            term_.show_cursor(false);
            return;
        }
        if (k == key_cr || k == key_lf) {
            screen_.put_char('\n');
            input_line_.push_back("\n");
            show();
            term_.show_cursor(false);
            return;
        }
        if (k == key_extended) {
            read_key();  // the second code of a two-code key
            continue;
        }
        if (k == key_backspace || k == key_delete) {
            if (input_line_.empty()) continue;
            input_line_.pop_back();
            if (cut > 0) {
                --cut;
                continue;
            }
            if (!screen_.past_end() && screen_.cursor_col() == 1 && screen_.cursor_row() > 1) {
                // The character wrapped onto the row above: blank column 80.
                int row = screen_.cursor_row() - 1;
                screen_.set_cursor(row, screen_model::cols);
                screen_.put_char(' ');
                screen_.set_cursor(row, screen_model::cols);
            } else {
                screen_.rub_out();
            }
            show();
            continue;
        }
        if (!echoes(k)) continue;
        typed_char c = typed(k);
        if (c.text.empty()) continue;
        if (screen_.past_end()) ++cut;
        screen_.put_char(static_cast<unsigned char>(c.cell));
        input_line_.push_back(std::move(c.text));
        show();
    }
}

}  // namespace dorvan
