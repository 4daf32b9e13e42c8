#pragma once
// The command and reply exchange with the PCU monitor: one call sends a
// command and collects its reply, keeping txbuff and rxbuff inside the link.
//
// The command is sent by putscom, which first discards what is waiting on
// the line (the late rest of an earlier reply, however long, until the line
// is quiet; serial_port.h), then sends it one character at a time and takes
// one echoed character back after each. An echo that is missing or another
// character than the one sent (case aside; a line break for a line break)
// shows "Echo missing or wrong: putscom" once per command, as the reply
// that follows cannot be trusted. A character the transmitter cannot take
// within its deadline shows "Serial port not ready to send: putccom" and is
// not waited on for an echo; putscom then sends nothing more of that
// command, so the message comes once per command.
//
// The reply is collected by getscom up to and including the first '?':
//  - CR and LF are dropped, or stored as one blank each, as the caller
//    asks (the fault screen outside the self-test wants blanks);
//  - every other byte, NUL included, is stored;
//  - at most 30 characters are stored; the rest of a longer reply is read
//    and dropped up to its '?';
//  - a character time-out shows "Getccom returned FALSE value: getscom,
//    part 1" and ends the collection;
//  - a reply of 512 characters without its '?' (a line streaming noise)
//    shows "No prompt after 512 characters: getscom, part 1" and ends it in
//    the same way, so no stream of characters holds the console.
// The steps themselves (putscom, getscom, ...) are in exchange_steps.h.
#include <string>
#include <string_view>

#include "serial/serial_link.h"

namespace dorvan {

// How the reply stores the CR and LF it holds.
enum class line_breaks {
    dropped,    // not stored
    as_blanks,  // each stored as one blank
};

// The one rule for it: as blanks while the fault screen is shown (its fault
// words may come one a line), but not during the self-test, which wants
// its replies as they are; else dropped.
constexpr line_breaks reply_breaks(bool fault_screen, bool in_self_test) {
    return fault_screen && !in_self_test ? line_breaks::as_blanks : line_breaks::dropped;
}

// How one whole exchange went, the echo and the reply told apart, and the
// reply as stored.
struct exchange_reply {
    bool echoed = false;    // every character came back as its echo
    bool complete = false;  // the reply came up to its '?'
    bool answered = false;  // ok(), and the reply is exactly the answer asked for
    // The reply as stored (at most 30 characters, its '?' included when it
    // came complete); after a collection that failed, what did arrive.
    std::string text;
    bool ok() const { return echoed && complete; }
};

// Sends `command` (at most txbuff_size - 1 characters; a longer one is cut)
// and collects its reply. The reply is collected also after a lost or wrong
// echo, so the line stays in step, and then the line is read until quiet;
// such a reply is not ok(). With `answer` (the "OK?" of an address
// hand-over) the reply is compared with it, and an exchange in step whose
// reply is another is told to the observer as not_answered; without one,
// answered is ok().
exchange_reply exchange(serial_link& link, std::string_view command, line_breaks breaks,
                        const char* answer = nullptr);

void init_uart(serial_link& link);
// Discards up to two pending characters.
void flushcom(serial_link& link);

}  // namespace dorvan
