#pragma once
// A byte on the simulated line and the time (seconds) it is due.
#include <cstdint>

namespace dorvan {

struct timed_byte {
    double at = 0;
    uint8_t c = 0;
};

}  // namespace dorvan
