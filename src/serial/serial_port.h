#pragma once
// The platform seam of the serial line to the PCU: the three primitives the
// exchange needs and the programming of the line. The real one is a termios
// device; tests use a scripted one.
#include <cstdint>

#include "console/wait_hook.h"
#include "serial/link_observer.h"

namespace dorvan {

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
    // Discards up to max_chars characters already received; never waits.
    virtual void discard_pending(int max_chars) = 0;
    // From now on tells `observer` (null: no one) when the port is lost and
    // opened again; a port that is open reports that first, at once.
    virtual void set_observer(link_observer* observer) { (void)observer; }
    // From now on a wait of send_char or receive_char (for the line, or the
    // whole deadline of a port that is gone) that would last past the
    // hook's due() wakes then and runs it, and waits on to its own deadline
    // (null: no hook). The console's refresh is shown so while the PCU is
    // slow to answer.
    virtual void set_wait_hook(wait_hook* hook) { (void)hook; }
};

}  // namespace dorvan
