#pragma once
// The device's bytes a network port has received and not yet handed on, as
// plain byte handling: bytes off the wire in, the device's bytes out one at
// a time or discarded; no sockets, no clock.
//
// At most receive_limit bytes are held. The port reads no more off the wire
// than room() leaves (each byte off the wire is at most one of the device's
// bytes, the telnet layer taken out), so a server that sends more waits in
// TCP until the bytes held are taken or discarded.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "serial/serial_port.h"
#include "serial/telnet_codec.h"

namespace dorvan {

// Far more than a reply of the monitor or the late tail of one.
constexpr size_t receive_limit = 4096;

struct receive_buffer {
    std::string bytes;  // the device's bytes, at most receive_limit
    size_t taken = 0;   // of bytes, already handed on

    size_t pending() const { return bytes.size() - taken; }
    // Drops what was handed on; how many more bytes may be read off the wire.
    size_t room();
    // Bytes off the wire, at most room(): with `telnet` its layer is taken
    // out and the answers to the server's requests are returned (to send);
    // without, they are the device's bytes as they are. Bytes beyond the
    // limit are never held.
    std::string absorb(std::string_view raw, rfc2217_codec* telnet);
    // The next byte, false when none is held.
    bool take(uint8_t& c);
    // Hands up to max of the bytes held to `thrown`; how many.
    size_t discard(size_t max, discarded_input& thrown);
    void clear();
};

}  // namespace dorvan
