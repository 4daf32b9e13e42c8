#pragma once
// The real operator terminal: draws the screen model into an 80x25 area
// through ncurses and takes keys from it.
//
// Start-up checks, glyphs, key decoding and the restoring of the terminal
// each have their own file; this one puts them together. The terminal is
// put back in its normal mode on every way out (terminal_restore.h), with
// the last screen written to the normal screen as text. Bytes that are not
// printable ASCII are drawn as glyphs, never sent raw. Keys are read from
// standard input by our own decoder (key_decoder.h), never by curses.
// Ctrl-Z suspends at any moment; on resume, and after a resize, the whole
// screen is drawn again. A terminal shrunk below 80x25 shows a one-line
// notice of the size needed instead of the screen, which goes on being kept
// up to date, and is drawn again whole once the terminal is large enough.
// The terminal is written without ever waiting for it (terminal_output.h):
// while it takes nothing (a remote login whose network stalls) the screen
// model goes on being kept up to date, polling and records go on, and the
// whole screen is drawn again once it takes output again. The terminal's
// flow control (IXON, IXOFF) is off while the console runs, so Ctrl-S and
// Ctrl-Q come as keys; it is back, as the other modes are, on every way out. Where the terminal has a title (terminal_title.h), set_title
// names the window, and the title it had is back on every way out.
#include <memory>
#include <string>

#include "console/terminal.h"

namespace dorvan {

class curses_terminal final : public terminal {
public:
    // Sets up the terminal. Returns null with a one-line reason in `error`
    // when there is no usable terminal or it is smaller than 80x25; the
    // terminal is then left as it was.
    static std::unique_ptr<curses_terminal> open(std::string& error);
    ~curses_terminal() override;

    void show(screen_model& model) override;
    // terminal_lost once standard input has hung up, ended or failed.
    int wait_key(int timeout_ms) override;
    void show_cursor(bool visible) override;
    // Standard input, where the keys are read from.
    int input_fd() const override;
    void input_seen(bool readable) override;

    // Sets the window's title where the terminal has one; does nothing
    // elsewhere. The title the terminal had is back on every way out, and
    // while the program is suspended.
    void set_title(const std::string& title);

    // Puts the terminal back in its normal mode now (idempotent), so that a
    // message printed next to stderr or stdout is readable. The last screen
    // is written to the normal screen as plain text, so that its final
    // messages stay readable too.
    void restore();

private:
    struct impl;  // the curses state, kept out of this header

    explicit curses_terminal(bool utf8);
    void draw_row(int row);
    void redraw_all();
    void catch_up();
    void show_size_notice();
    // True when the terminal has taken everything sent to it; false marks
    // the screen to be drawn whole once it has.
    bool output_free();
    void redraw_whole();
    void terminal_writable(bool hung_up);

    bool active_ = false;
    std::unique_ptr<impl> impl_;
};

}  // namespace dorvan
