#pragma once
// The platform seam of the serial line to the PCU.
//
// How it works: the exchange (exchange.h) is written against this interface
// only, one character at a time, and never sees a descriptor, a socket or a
// clock of the port's. Each implementation keeps its own deadlines
// (port_settings.h) and does every wait as a poll() with a deadline, woken
// for the wait hook's work and ended at once by its stop (wait_hook.h). A
// port that has gone away fails each call after its deadline, asleep, and
// comes back by itself. The real ones are a termios device (termios_port.h)
// and a port on a serial device server (network_port.h); tests use a
// scripted one (tests/support/scripted_port.h).
//
//   program_line     set 9600 8N1, RTS on, DTR off, no flow control
//   send_char        one character out, within the transmit deadline
//   receive_char     one character in, within the receive time-out
//   receive_char_by  the same, ended also at the exchange's deadline
//   discard_pending  throw away what waits, until the line is quiet
//   await_chars      sleep until a known reply has had time to arrive
//   set_observer     who is told of the port's events (a trace)
//   set_wait_hook    the work and the stop that every wait looks at
//   take_notice      what the port has to tell the operator, once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/wait_hook.h"
#include "serial/link_observer.h"

namespace dorvan {

// What a discard threw away: how many characters, and the first of them as
// they came (at most kept_max), so that a trace can show them.
struct discarded_input {
    static constexpr size_t kept_max = 256;
    uint64_t count = 0;
    std::string first;

    void add(const char* bytes, size_t n) {
        count += n;
        if (first.size() < kept_max) first.append(bytes, n < kept_max - first.size() ? n : kept_max - first.size());
    }
};

// After stale input the line counts as quiet once nothing more has come for
// this long: some characters' time at 9600 baud, and more than a server takes
// between the pieces of what it forwards, so a late reply still arriving
// goes as a whole.
constexpr int discard_quiet_ms = 10;

class serial_port {
public:
    virtual ~serial_port() = default;
    // Programs the line: 9600 baud, 8 data bits, no parity, 1 stop bit,
    // receiver on, no flow control, RTS asserted, DTR not asserted.
    virtual void program_line() = 0;
    // Sends one character once the transmitter can take it. False when it
    // could not be sent within the transmit deadline (or the port is gone).
    virtual bool send_char(uint8_t c) = 0;
    // Receives one character, waiting at most the receive time-out. False on
    // time-out (or while the port is gone, after the same deadline).
    virtual bool receive_char(uint8_t& c) = 0;
    // receive_char, its wait ended also at `limit` (the deadline of the
    // whole exchange) when that comes first.
    virtual bool receive_char_by(uint8_t& c, std::chrono::steady_clock::time_point limit) {
        (void)limit;
        return receive_char(c);
    }
    // Discards what has been received and not taken, up to max_chars
    // characters, until the line is quiet: at once when nothing is waiting,
    // else once nothing more has come for discard_quiet_ms. Ends within the
    // receive time-out however much keeps coming.
    virtual discarded_input discard_pending(int max_chars) = 0;
    // Waits, asleep, until `until` unless `count` characters are already
    // waiting, and takes what has come by then, so the receive_char calls
    // that follow find it without a wait each (the reply of a command
    // whose length is known). Waking for the hook and ending at its stop
    // as every wait does. Without a buffer of its own a port does nothing.
    virtual void await_chars(size_t count, std::chrono::steady_clock::time_point until) {
        (void)count;
        (void)until;
    }
    // From now on tells `observer` (null: no one) when the port is lost and
    // opened again; a port that is open reports that first, at once.
    virtual void set_observer(link_observer* observer) { (void)observer; }
    // From now on a wait of send_char or receive_char (for the line, or the
    // whole deadline of a port that is gone) that would last past the
    // hook's due() wakes then and runs it, and waits on to its own deadline
    // (null: no hook). The console's refresh is shown so while the PCU is
    // slow to answer.
    virtual void set_wait_hook(wait_hook* hook) { (void)hook; }
    // What the port has to tell the operator since the last call (a device
    // server that refused the line settings); empty when nothing.
    virtual std::string take_notice() { return {}; }
};

}  // namespace dorvan
