/*
 * Chooses the reader for an item by its location letter. The overload that takes a sweep asks it
 * first for an earlier outcome of the same word, replays that on a hit, and on a miss reads the
 * item and leaves the outcome for later items.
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

namespace {

bool read_from_pcu(const data_item& item) { return item.loc == 'H' || item.loc == 'T'; }

}  // namespace

const word_read* sweep_reads::earlier(const data_item& item) const {
    if (!on_ || !read_from_pcu(item)) return nullptr;
    for (const word_read& r : reads_)
        if (r.loc == item.loc && r.address == item.address) return &r;
    return nullptr;
}

word_read* sweep_reads::remember(const data_item& item, value_taken taken) {
    // A stopped read is not kept, since later items of the word would otherwise inherit the stop
    // as their outcome.
    if (!on_ || !read_from_pcu(item) || taken == value_taken::stopped) return nullptr;
    reads_.push_back({item.loc, item.address, taken, item.data, {}});
    // The pointer goes into the vector, so it holds only until the next remember() or
    // start_sweep().
    return &reads_.back();
}

value_taken peek_item(serial_link& link, pacer& pace, line_breaks breaks, const fault_words& fwords, read_stop& stop,
                      data_item& item, sweep_reads& sweep, bool* coalesced) {
    if (const word_read* r = sweep.earlier(item)) {
        // A failed read's entry carries the first item's old data, which must not overwrite this
        // item's.
        if (value_stored(r->taken)) item.data = r->data;
        if (coalesced) *coalesced = true;
        return r->taken;
    }
    if (coalesced) *coalesced = false;
    const value_taken taken = peek_item(link, pace, breaks, fwords, stop, item);
    sweep.remember(item, taken);
    return taken;
}

}  // namespace dorvan
