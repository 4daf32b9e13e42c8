#pragma once
// The whole life of the console: start-up, screen loads, the command loop and
// the exit.
//
// One pass of the loop: exit if the previous pass read x/X; blank the
// error-message slot; take the waiting keys up to the first that acts (the
// keys ignored before it are all taken in this pass) and act on it
// (display/command_keys.h: space blanks the fields, t/T runs the self-test,
// d/D f/F c/C load a screen, x/X exits at the top of the next pass);
// fetch the current item by its data location, render it, print it at its
// position, and move to the next item. After the last item of the fault
// screen the fault words are read again after their pause.
//
// An H or T field whose read has not yet succeeded on the current screen
// keeps its field blank: the rendering of a value never read would look
// like a reading. After its first good read it shows the value last read,
// also after later failed reads. A TMS320 value whose hand-over was not
// answered "OK?" is shown as read, after its message, but not logged. X fields and fields of another data
// location are rendered after every fetch.
#include <array>
#include <cstdint>
#include <string>

#include "device/item_read.h"
#include "shell/session.h"

namespace dorvan {

// How a run ended: the exit status and the last text shown (the exit
// message, or the fatal error).
struct run_end {
    int status = 0;
    std::string text;
};

constexpr int status_cannot_open_screen = 253;  // -3 as the operating system sees it
// The operator's terminal went away (hang-up, end of input): the run ends
// with this status and the text for standard error.
constexpr int status_terminal_gone = 1;
constexpr const char* terminal_gone_text = "the terminal has gone away";

// Wait for a key between passes of a screen without items, in milliseconds.
constexpr int idle_key_wait_ms = 100;
// The most key codes one pass takes while it looks for a key that acts, so
// that input that never stops coming still lets the pass go on to its item.
constexpr int max_keys_per_pass = 65536;

struct loop_state {
    int16_t item = 0;
    char user_key = 0;
    // Per item: whether a read of it has succeeded since the screen was
    // loaded.
    std::array<bool, max_data_items> read_on_screen{};
    // The reads of the current sweep, for items of a word already read in
    // it (with --coalesce).
    sweep_reads sweep;
};

// Start-up with the revision letter, then screen loads and the loop until
// the exit key, a screen file that cannot be opened or the loss of the
// terminal.
run_end run_console(session& s, char revision);

// One pass of the loop; returns true with `end` set when the run is over.
bool command_pass(session& s, loop_state& st, run_end& end);

}  // namespace dorvan
