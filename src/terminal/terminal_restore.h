#pragma once
// Putting the operator's terminal back in its normal mode on every way out
// of the program, including the ones where no destructor runs: exit(), a
// termination signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) and a crash (SIGSEGV,
// SIGBUS, SIGFPE, SIGABRT).
//
// The signal handlers are installed before curses sets the terminal up, so
// that curses (which only installs its own handlers where none is set, and
// whose handlers end the process without our clean-up) leaves them alone.
// A handler restores the saved mode with tcsetattr, writes the precomputed
// sequence that leaves full-screen mode, and then lets the signal take its
// usual course, so the exit status still shows the signal.
#include <string_view>

namespace dorvan::terminal_restore {

// Saves the mode of the terminal on fd and installs the handlers and the
// exit hook. False when fd is no terminal (nothing is installed then).
bool arm(int fd);

// The bytes that take the terminal out of full-screen mode (attributes off,
// cursor shown, keypad mode off, normal screen back); known once curses has
// read the terminal's description. Longer sequences are cut.
void set_leave_sequence(std::string_view seq);

// What exit() runs instead of the raw restore while the terminal is set up:
// a full clean-up in normal context (null: the raw restore).
void set_exit_cleanup(void (*cleanup)(void*), void* context);

// Writes the leave sequence and restores the saved mode, once per arm().
// Async-signal-safe.
void restore_now();

// Curses has put the terminal back itself: forget the saved state and give
// the signals their earlier handlers again.
void disarm();

}  // namespace dorvan::terminal_restore
