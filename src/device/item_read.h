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
//
// Coalescing (opt-in, --coalesce): a sweep_reads given to peek_item keeps
// the reads of one sweep, so that items that read the same word (the same
// data location and address: bit fields of one word, the same word in two
// formats) are read once per sweep. The first item of a word is read from
// the PCU; every later item of it in the sweep takes that read's outcome (its
// value, or its failure, with nothing stored) without a command sent, and is
// rendered from it in its own turn, in the screen's order. Whoever sweeps
// (the console's loop, the rounds of `dorvan read` and of every caller of
// read_items) starts each sweep with start_sweep(). Switched off, every item
// is read as it comes.
#include <string>
#include <vector>

#include "console/pacer.h"
#include "device/value_readers.h"
#include "display/data_item.h"
#include "serial/exchange.h"
#include "serial/serial_link.h"

namespace dorvan {

constexpr const char* bad_location_text = "Bad data location (must be 'T', 'H' or 'X').";

value_taken peek_item(serial_link& link, pacer& pace, line_breaks breaks, const fault_words& fwords, read_stop& stop,
                      data_item& item);

// One read of a word in the current sweep.
struct word_read {
    char loc = 0;
    uint16_t address = 0;
    value_taken taken = value_taken::none;
    uint16_t data = 0;
    // What the caller keeps with the read for the items that share it (the
    // messages `dorvan read` reports with each result).
    std::vector<std::string> messages;
};

class sweep_reads {
public:
    explicit sweep_reads(bool coalesce = false) : on_(coalesce) {}
    // Forgets the reads of the sweep before.
    void start_sweep() { reads_.clear(); }
    // The read of the item's word earlier in this sweep; null when there was
    // none, when coalescing is off, or for an item not read from the PCU.
    const word_read* earlier(const data_item& item) const;
    // Keeps the outcome of the read of the item's word (nothing when off or
    // for a read cut short); the entry kept, or null.
    word_read* remember(const data_item& item, value_taken taken);

private:
    bool on_;
    std::vector<word_read> reads_;  // at most one per item of the sweep
};

// peek_item, taking the outcome of an earlier read of the same word in the
// sweep when coalescing is on. `coalesced` (when given) tells whether it did.
value_taken peek_item(serial_link& link, pacer& pace, line_breaks breaks, const fault_words& fwords, read_stop& stop,
                      data_item& item, sweep_reads& sweep, bool* coalesced = nullptr);

}  // namespace dorvan
