#pragma once
// Output to the operator's terminal that never blocks the program.
//
// Curses draws into a pipe of ours instead of the terminal: the pipe holds
// many times what one update of an 80x25 screen can write, and it is emptied
// after every update, so curses' own writes never wait. What curses wrote is
// then passed on to the terminal through a file description of the terminal
// opened for this alone, non-blocking (the terminal's own, shared with the
// shell, keeps its mode): a terminal whose output nobody reads any more (a
// remote login whose network stalls) takes nothing, and the bytes wait here
// while the program goes on polling. The caller draws nothing more while
// bytes wait (at most one update's), and draws the whole screen again once
// the terminal has taken them.
//
// The bytes waiting are also known to the terminal's restore
// (terminal_restore.h), so a signal ending the program first completes what
// the terminal was sent before it leaves full-screen mode.
#include <cstdio>
#include <string>
#include <string_view>

namespace dorvan {

class terminal_output {
public:
    terminal_output() = default;
    ~terminal_output();
    terminal_output(const terminal_output&) = delete;
    terminal_output& operator=(const terminal_output&) = delete;

    // Sets up the pipe and the non-blocking description of the terminal on
    // tty_fd; false when either cannot be had.
    bool open(int tty_fd);
    // Where curses writes (the pipe), and the terminal written to.
    FILE* curses_stream() const { return curses_stream_; }
    int terminal_fd() const { return terminal_fd_; }

    // Bytes of our own for the terminal, after what curses wrote so far.
    void add(std::string_view bytes);
    // Takes what curses wrote and passes to the terminal what it takes now,
    // without waiting. True when nothing is left waiting.
    bool flush();
    bool waiting() const { return sent_ < pending_.size(); }
    // What curses wrote since the last flush is not for the terminal (the
    // restore writes its own way out).
    void drop_curses_output();
    // The terminal has gone: nothing waiting will ever be taken.
    void drop_waiting();

private:
    void take_curses_output();
    void publish_waiting();

    int pipe_read_ = -1;
    FILE* curses_stream_ = nullptr;
    int terminal_fd_ = -1;
    std::string pending_;
    std::size_t sent_ = 0;
};

}  // namespace dorvan
