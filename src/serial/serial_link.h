#pragma once
// The serial link to the PCU: the port, where its failures are reported, and
// the command being sent and the reply last collected.
#include <cstdint>

#include "serial/link_messages.h"
#include "serial/link_observer.h"
#include "serial/serial_port.h"

namespace dorvan {

constexpr int txbuff_size = 15;
constexpr int rxbuff_size = 31;  // 30 reply characters and a NUL that always stays

struct serial_link {
    serial_link(serial_port& p, link_messages& m) : port(p), messages(m) {}

    serial_port& port;
    link_messages& messages;

    char txbuff[txbuff_size] = {};  // the command to send, NUL-terminated
    char rxbuff[rxbuff_size] = {};  // the reply last collected
    int16_t rx_index = 0;           // characters stored by the last collection

    // When set, told of every exchange (a protocol trace); never changes it.
    link_observer* observer = nullptr;
};

}  // namespace dorvan
