#pragma once
// One read of an item's value by its data location, for every caller that
// polls items (the console's sweep, the rounds of a script):
//  - H: peek_hc11_data;
//  - T: peek_tms_data, which asks `stop` between its two exchanges;
//  - X: peek_fault_word from the fault words the caller gives (read by
//    peek_fwords when the caller chose); nothing is sent to the PCU;
//  - any other letter: bad_location, with nothing sent, stored or shown.
//    The caller reports it, with bad_location_text.
// Failures of the readers are shown through the link's messages as the
// readers show them.
#include "console/pacer.h"
#include "device/value_readers.h"
#include "display/data_item.h"
#include "serial/exchange.h"
#include "serial/serial_link.h"

namespace dorvan {

constexpr const char* bad_location_text = "Bad data location (must be 'T', 'H' or 'X').";

value_taken peek_item(serial_link& link, pacer& pace, line_breaks breaks, const fault_words& fwords, read_stop& stop,
                      data_item& item);

}  // namespace dorvan
