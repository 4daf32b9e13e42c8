#pragma once
// The command and reply exchange with the PCU monitor.
//
// putscom first discards what is waiting on the line (the late rest of an
// earlier reply, however long, until the line is quiet; serial_port.h),
// then sends txbuff one character at a time and takes one
// echoed character back after each. An echo that is missing or another
// character than the one sent (case aside; a line break for a line break)
// shows "Echo missing or wrong: putscom" once per command, as the reply
// that follows cannot be trusted. A character the transmitter cannot take
// within its deadline shows "Serial port not ready to send: putccom" and is
// not waited on for an echo; putscom then sends nothing more of that
// command, so the message comes once per command.
//
// getscom then collects the reply into rxbuff up to and including the
// first '?':
//  - CR and LF are dropped, or stored as one blank each, as the caller
//    asks (the fault screen outside the self-test wants blanks);
//  - every other byte, NUL included, is stored;
//  - at most 30 characters are stored; the rest of a longer reply is read
//    and dropped up to its '?', and rxbuff[30] is always NUL;
//  - a character time-out shows "Getccom returned FALSE value: getscom,
//    part 1" and returns 0 without writing a terminator;
//  - a reply of 512 characters without its '?' (a line streaming noise)
//    shows "No prompt after 512 characters: getscom, part 1" and returns 0
//    in the same way, so no stream of characters holds the console.
#include <cstdint>

#include "serial/serial_link.h"

namespace dorvan {

// How getscom stores the CR and LF of a reply.
enum class line_breaks {
    dropped,    // not stored
    as_blanks,  // each stored as one blank
};

// How one character went out.
enum class char_result {
    echoed,    // sent, and a character came back
    no_echo,   // sent, and nothing came back within the receive time-out
    not_sent,  // the transmitter did not take it within its deadline
};

void init_uart(serial_link& link);
// Discards up to two pending characters.
void flushcom(serial_link& link);
// Sends c and takes its echo back: the echoed character (sign-extended) or
// 0 when none came; `result`, when given, tells how it went.
int16_t putccom(serial_link& link, unsigned char c, char_result* result = nullptr);
// 0 when every character came back as its echo; otherwise the number of
// characters that did not (missing, wrong or not sent).
int16_t putscom(serial_link& link);
// 1 with the character in *ch, or 0 on time-out with *ch untouched.
int16_t getccom(serial_link& link, char* ch);
// 1 when the '?' came, 0 after a time-out (reported in the slot).
int16_t getscom(serial_link& link, line_breaks breaks);

// One whole exchange: putscom, then getscom. True when every character came
// back as its echo and the reply came complete; after a reply that followed
// a lost or wrong echo the line is read until quiet, and false is returned.
bool exchange(serial_link& link, line_breaks breaks);

// How one whole exchange went, the echo and the reply told apart.
struct exchange_outcome {
    bool echoed = false;    // every character came back as its echo
    bool complete = false;  // the reply came up to its '?'
    bool answered = false;  // ok(), and rxbuff holds exactly the answer asked for
    bool ok() const { return echoed && complete; }
};

// The same exchange as exchange(), which returns its ok(). With `answer`
// (the "OK?" of an address hand-over) the stored reply is compared with it,
// and an exchange in step whose reply is another is told to the observer
// as not_answered; without one, answered is ok().
exchange_outcome exchange_detailed(serial_link& link, line_breaks breaks, const char* answer = nullptr);

}  // namespace dorvan
