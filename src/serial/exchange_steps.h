#pragma once
// The steps of an exchange (exchange.h), on the exchange's own buffers in
// the link: the exchange is made of them, and the tests take them one at a
// time.
#include <cstdint>

#include "serial/exchange.h"

namespace dorvan {

// The command, the reply last collected and the deadline of the exchange
// under way.
exchange_buffers& link_buffers(serial_link& link);

// How one character went out.
enum class char_result {
    echoed,    // sent, and a character came back
    no_echo,   // sent, and nothing came back within the receive time-out
    not_sent,  // the transmitter did not take it within its deadline
};

// Sends c and takes its echo back: the echoed character (sign-extended) or
// 0 when none came; `result`, when given, tells how it went.
int16_t putccom(serial_link& link, unsigned char c, char_result* result = nullptr);
// 0 when every character came back as its echo; otherwise the number of
// characters that did not (missing, wrong or not sent).
int16_t putscom(serial_link& link);
// 1 with the character in *ch, or 0 on time-out (or at the exchange's
// deadline, or at a stop) with *ch untouched.
int16_t getccom(serial_link& link, char* ch);
// 1 when the '?' came, 0 after a time-out (reported through the link's
// messages) without writing a terminator, so rxbuff may hold an earlier
// reply's tail after the characters that came.
int16_t getscom(serial_link& link, line_breaks breaks);

}  // namespace dorvan
