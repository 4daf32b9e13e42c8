#pragma once
// The platform seam of the serial line to the PCU: the three primitives the
// exchange needs and the programming of the line. The real one is a termios
// device; tests use a scripted one.
#include <cstdint>
#include <string>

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
    // Each one discarded is appended to *discarded when that is given.
    virtual void discard_pending(int max_chars, std::string* discarded = nullptr) = 0;
    // From now on tells `observer` (null: no one) when the port is lost and
    // opened again; a port that is open reports that first, at once.
    virtual void set_observer(link_observer* observer) { (void)observer; }
};

}  // namespace dorvan
