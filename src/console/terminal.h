#pragma once
// The terminal seam: what the console draws on and reads keys from.
//
// How it works: the console prints into its screen model (screen_model.h)
// and hands the model to show(), which brings the operator's screen up to
// date with the rows the model marks dirty; keys come back one code per
// wait_key() call, function and cursor keys as two codes. The real
// terminal is curses_terminal (terminal/curses_terminal.h: ncurses, our own
// key decoder, never blocking on output); tests use a scripted one
// (tests/support/scripted_terminal.h) whose keys come from a script.
//
//   show(model)         the visible screen made the model's (dirty rows, cursor)
//   wait_key(ms)        the next key code, no_key after ms, terminal_lost once gone
//   show_cursor(on)     the cursor seen only while a line is typed
#include "console/screen_model.h"

namespace dorvan {

// Key codes 0..255: a typed character as its code page 437 byte (where the
// terminal's bytes are not UTF-8: the byte as typed), or a control code
// (Enter, backspace, a bare Esc). A typed character that code page 437 has
// no byte for is key_char(its Unicode code point), a code above 255, so that
// it is kept as typed; no such code is a command key. A function or cursor
// key, an escape sequence of any kind and Alt with a key are delivered as
// two codes, key_extended and then a second code, one per call. No second
// code is a printable character, so none can be taken for a command key or
// a blank.
constexpr int key_extended = 0;
constexpr int key_backspace = 8;
constexpr int key_lf = 10;
constexpr int key_cr = 13;
constexpr int key_esc = 27;  // Esc pressed alone
constexpr int key_delete = 127;

// Second codes, all of 0x80 and above.
constexpr int key_other = 0x80;  // a sequence no key below names
constexpr int key_alt = 0x81;    // Alt (or Esc first) with a key
constexpr int key_up = 0x82;
constexpr int key_down = 0x83;
constexpr int key_right = 0x84;
constexpr int key_left = 0x85;
constexpr int key_begin = 0x86;  // the middle key of the keypad
constexpr int key_home = 0x87;
constexpr int key_end = 0x88;
constexpr int key_insert = 0x89;
constexpr int key_del = 0x8A;
constexpr int key_page_up = 0x8B;
constexpr int key_page_down = 0x8C;
constexpr int key_back_tab = 0x8D;
constexpr int key_nul = 0x8E;  // Ctrl-@, the byte 0
// F1..F20: key_f(1)..key_f(20).
constexpr int key_f(int n) { return 0x90 + n; }

// Typed characters without a code page 437 byte: code point cp (U+00A0 and
// above, none of them a control) is key_char_base + cp.
constexpr int key_char_base = 0x1000000;
constexpr int key_char(char32_t cp) { return key_char_base + static_cast<int>(cp); }
constexpr bool is_char_key(int key) { return key >= key_char_base; }
constexpr char32_t key_code_point(int key) { return static_cast<char32_t>(key - key_char_base); }

// Not key codes: what wait_key returns when no key came in time, and when
// the terminal has gone (hang-up, end of input, a read error). Once lost, a
// terminal returns terminal_lost from every later call.
constexpr int no_key = -1;
constexpr int terminal_lost = -2;

class terminal {
public:
    virtual ~terminal() = default;
    // Bring the visible screen up to date with the model (rows it marks
    // dirty, and the cursor).
    virtual void show(screen_model& model) = 0;
    // The next key code, waiting at most timeout_ms (negative: without
    // limit). no_key when none came in time, terminal_lost when the terminal
    // is gone. Never spins.
    virtual int wait_key(int timeout_ms) = 0;
    // Whether the operator sees the cursor: only while typing a line, so it
    // does not jump from field to field while values are polled.
    virtual void show_cursor(bool visible) { (void)visible; }
    // The descriptor keys come in on, for a wait on something else to poll
    // beside its own (console.h); -1 where there is none.
    virtual int input_fd() const { return -1; }
    // A wait polled input_fd(): with nothing there (readable false), the
    // next key test (wait_key(0)) need not read it again, unless part of a
    // key sequence is held; readable true takes that back.
    virtual void input_seen(bool readable) { (void)readable; }
};

}  // namespace dorvan
