#pragma once
// The operator's two-part check of the serial path, drawn in the diagnostic
// area:
//  1. HC11: the echo command "0aa55" must come back character for character.
//  2. TMS320: the test address 0x00a5 handed over through the TMS320 address
//     register must come back in the low byte of the address echo register.
// Each part shows what it sent and received, PASS or FAIL, and waits for
// Enter. Failed checks are reported through the link's messages and the test
// goes on. A part whose reply collection timed out is FAIL, and only what
// did arrive is shown and parsed (nothing of an earlier reply). A reply that came complete is shown
// with its prompt turned into CR, also when an echo was wrong (which has its
// own message and fails the part). Line breaks in the replies are
// dropped on every screen.
#include <cstdint>

#include "console/pacer.h"
#include "device/test_dialog.h"
#include "serial/serial_link.h"

namespace dorvan {

constexpr uint16_t echo_word = 0xaa55;
constexpr uint16_t test_address = 0x00a5;

void comm_self_test(serial_link& link, pacer& pace, test_dialog& dialog);

}  // namespace dorvan
