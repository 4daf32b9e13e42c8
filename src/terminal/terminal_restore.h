#pragma once
// Putting the operator's terminal back in its normal mode on every way out
// of the program, including the ones where no destructor runs: exit(), every
// signal whose default action ends the program (the one list of them is
// signals/ending_signals.h; the faults among them are handled even when
// ignored at start) and a crash; and leaving it for a suspend (Ctrl-Z,
// SIGTSTP) and taking it again on resume.
//
// The handlers are installed before curses sets the terminal up, so that
// curses (which only installs its own handlers where none is set, and whose
// handlers end the process without our clean-up) leaves them alone. A
// handler ending the program writes the precomputed sequence that leaves
// full-screen mode, restores the saved mode with tcsetattr, writes the last
// screen as text to the normal screen (as a normal exit does), and then
// lets the signal take its usual course, so the exit status still shows the
// signal. Signals ignored by whoever started the program stay ignored
// (faults excepted).
//
// Everything a handler reads is kept here in fixed storage, written only in
// ways a handler interrupting the writer still finds consistent; every
// handler uses only async-signal-safe calls.
//
// Handlers run in the thread that does not hold the signals back: threads
// the program starts are to block them (block_signals_in_new_threads).
#include <signal.h>

#include <cstddef>
#include <string_view>

namespace dorvan {

// Saves the mode of the terminal on fd and installs the handlers and the
// exit hook. False when fd is no terminal (nothing is installed then).
bool arm_terminal_restore(int fd);
// The terminal's output goes through out_fd from now on (a non-blocking
// description of it, terminal_output.h): what the restore writes then waits
// at most restore_wait_ms in all for a terminal that takes nothing, and is
// dropped after that, so that no way out hangs on a stalled terminal.
void set_terminal_output_fd(int out_fd);
constexpr int restore_wait_ms = 500;
// The bytes sent to the terminal but not taken by it yet: written first by a
// restore, so that it does not leave in the middle of an escape sequence.
// The storage stays the caller's; it calls this again, with the signals held
// back, whenever it changes it.
void set_waiting_output(const char* bytes, size_t count);

// The bytes that take the terminal out of full-screen mode (attributes off,
// cursor shown, keypad mode off, normal screen back); known once curses has
// read the terminal's description. Longer sequences are cut.
void set_leave_sequence(std::string_view seq);
// The bytes that take it back into full-screen mode after a suspend (the
// alternate screen), and those that show and hide the cursor.
void set_enter_sequence(std::string_view enter, std::string_view cursor_shown, std::string_view cursor_hidden);
// Whether the operator is to see the cursor when the terminal is taken back.
void set_restored_cursor_visible(bool visible);

// The last screen as text, row by row (1..25, in the terminal's encoding,
// without the newline), and how many rows of it to write.
void set_screen_text_row(int row, std::string_view text);
void set_screen_text_rows(int count);
// Writes those rows, each with a newline, to the terminal. Async-signal-safe.
void write_screen_text();

// What exit() runs instead of the raw restore while the terminal is set up:
// a full clean-up in normal context (null: the raw restore).
void set_exit_cleanup(void (*cleanup)(void*), void* context);

// Writes the leave sequence and restores the saved mode, once per arm_terminal_restore().
// Async-signal-safe.
void restore_terminal_now();

// Curses has put the terminal back itself: forget the saved state and give
// the signals their earlier handlers again.
void disarm_terminal_restore();

// Whether the program was continued after a stop (a resume after Ctrl-Z,
// or SIGCONT after SIGSTOP), or the terminal's size changed, since the last
// call; each call clears its flag.
bool take_continued();
bool take_resized();

// While one lives, the signals handled here (all but the faults) are held
// back in this thread, so that no handler writes to the terminal in the
// middle of an escape sequence curses is sending, nor sees the waiting
// output half changed; they are delivered when it ends. Hold them only
// across work that cannot wait for the terminal (writes to a non-blocking
// description), never across a write that can block.
class held_signals {
public:
    held_signals();
    ~held_signals();
    held_signals(const held_signals&) = delete;
    held_signals& operator=(const held_signals&) = delete;

private:
    sigset_t old_;
    bool outermost_ = false;  // only the outermost hold of a thread blocks and unblocks
};

// While one lives, threads started by this thread block every signal but
// the faults, so that the handlers run in the program's main thread only.
class block_signals_in_new_threads {
public:
    block_signals_in_new_threads();
    ~block_signals_in_new_threads();
    block_signals_in_new_threads(const block_signals_in_new_threads&) = delete;
    block_signals_in_new_threads& operator=(const block_signals_in_new_threads&) = delete;

private:
    sigset_t old_;
};

}  // namespace dorvan
