#pragma once
// Fetching the values that a screen shows.
//  - peek_hc11_data: the item's data from the HC11 word at its address.
//  - peek_tms_data: hands the item's address to the TMS320 (a "b" write to
//    the address register, acknowledged "OK?"), waits, then reads the data
//    register.
//  - peek_fwords: the four fault words, only when all four were read.
//  - peek_fault_word: an X item's data from the fault word its address
//    names (0 to 3); nothing is sent to the PCU.
// A value is taken only from a reply that arrived complete after a command
// echoed in step: after a receive time-out or a lost echo (already reported
// by the exchange) the stored value stays as it was and no second message is
// shown. A complete reply without a readable hex word is reported through
// the link's messages and changes nothing. Each reader returns true when it
// took a fresh value.
//
// A TMS320 read is two exchanges. A caller that must be able to stop soon
// (a script against a silent device would otherwise wait out both
// time-outs) gives a `read_stop`, asked once the hand-over is done and again
// after the pause: a stop ends the read there, with nothing stored.
//
// A TMS320 read whose hand-over was not answered "OK?" (a wrong reply, a
// time-out, a lost echo) still stores the value it reads, as the screen
// shows it; but the data register may then hold the value of the address
// handed over before, another field's, so the read is only `unconfirmed`
// and records (the value log, `dorvan read`) take it as no value.
//
// `breaks` says how the replies store their line breaks: as blanks on the
// fault screen outside the self-test, dropped everywhere else.
#include <cstdint>

#include "console/pacer.h"
#include "display/data_item.h"
#include "serial/exchange.h"
#include "serial/serial_link.h"

namespace dorvan {

using fault_words = uint16_t[4];

// What a read did with the item's data.
enum class value_taken {
    none,          // nothing stored: the data as it was
    fresh,         // the value of the item's own address
    unconfirmed,   // a value stored, but the hand-over was not answered "OK?"
    stopped,       // a stop came between the two exchanges: nothing stored
    bad_location,  // not H, T or X (peek_item only): nothing sent or stored
};

// True when the read stored a value in the item's data.
inline bool value_stored(value_taken taken) {
    return taken == value_taken::fresh || taken == value_taken::unconfirmed;
}

class read_stop {
public:
    virtual ~read_stop() = default;
    virtual bool stop_requested() = 0;
};

// For callers that always finish a read, as the console does.
class never_stop final : public read_stop {
public:
    bool stop_requested() override { return false; }
};

bool peek_hc11_data(serial_link& link, line_breaks breaks, data_item& item);
// Never stopped; tells none, fresh or unconfirmed.
value_taken peek_tms_data(serial_link& link, pacer& pace, line_breaks breaks, data_item& item);
// Tells stopped too.
value_taken peek_tms_data(serial_link& link, pacer& pace, line_breaks breaks, read_stop& stop, data_item& item);
bool peek_fwords(serial_link& link, line_breaks breaks, fault_words& fwords);
bool peek_fault_word(const fault_words& fwords, link_messages& messages, data_item& item);

}  // namespace dorvan
