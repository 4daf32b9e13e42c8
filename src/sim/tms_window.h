#pragma once
// The HC11 locations through which the simulated monitor reaches the
// TMS320, under the names the console gives them. The simulator keeps its
// own copy: it stands for the device, so it must not take its addresses from
// the console it is there to check.
#include <cstdint>

namespace dorvan {

constexpr uint16_t tms_address_register = 0x2036;  // write: hand a TMS320 address over; read: it back
constexpr uint16_t tms_data_register = 0x2010;     // the TMS320 word at that address (a write stores one)
constexpr uint16_t tms_address_echo = 0x2012;      // low byte: the address the TMS320 received

}  // namespace dorvan
