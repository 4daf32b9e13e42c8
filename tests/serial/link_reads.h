#pragma once
// Values read through a real port with the console's own exchange, for the
// tests of real ports. The only place these tests call the exchange.
#include <cstdint>
#include <cstdio>
#include <optional>

#include "serial/exchange.h"
#include "serial/serial_port.h"
#include "shell/session.h"
#include "support/recording_pacer.h"
#include "support/scripted_terminal.h"

namespace dorvan::testing {

// The HC11 word at `address`, or nullopt when the exchange failed or its
// reply held no word.
inline std::optional<uint16_t> read_hc11_word(serial_port& port, uint16_t address) {
    scripted_terminal term;
    recording_pacer pace;
    console con(term);
    session s(con, port, pace);
    std::snprintf(s.link.txbuff, sizeof s.link.txbuff, "a%04x\r", address);
    if (!exchange(s)) return std::nullopt;
    unsigned int v = 0;
    if (std::sscanf(s.link.rxbuff, "%04x", &v) != 1) return std::nullopt;
    return static_cast<uint16_t>(v);
}

// Programs the line as a screen load does.
inline void program_line_as_a_screen_load(serial_port& port) {
    scripted_terminal term;
    recording_pacer pace;
    console con(term);
    session s(con, port, pace);
    init_uart(s);
    flushcom(s);
}

}  // namespace dorvan::testing
