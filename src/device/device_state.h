#pragma once
// What the device layer owns: the serial link the values are polled
// through, and the PCU's four fault words as last read in full (0 until
// then).
#include "device/value_readers.h"
#include "serial/serial_link.h"

namespace dorvan {

struct device_state {
    device_state(serial_port& port, link_messages& messages) : link(port, messages) {}

    serial_link link;
    fault_words fwords = {};
};

}  // namespace dorvan
