/*
 * Picks the reader by the item's location letter and brings the answers to one type: a bool
 * becomes fresh or none, while peek_tms_data can also answer stopped or unconfirmed.
 */
#include "device/item_read.h"

namespace dorvan {

namespace {

value_taken taken_if(bool fresh) { return fresh ? value_taken::fresh : value_taken::none; }

}  // namespace

value_taken peek_item(serial_link& link, pacer& pace, line_breaks breaks, const fault_words& fwords, read_stop& stop,
                      data_item& item) {
    switch (item.loc) {
        case 'H': return taken_if(peek_hc11_data(link, breaks, item));
        case 'T': return peek_tms_data(link, pace, breaks, stop, item);
        case 'X': return taken_if(peek_fault_word(fwords, link.messages, item));
        default: return value_taken::bad_location;
    }
}

}  // namespace dorvan
