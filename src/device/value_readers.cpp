#include "device/value_readers.h"

#include <cstdio>
#include <cstring>

#include "device/monitor_commands.h"
#include "serial/exchange.h"
#include "shell/regions.h"

namespace dorvan {

namespace {

// The leading hex word of a complete reply ("%04x").
bool scan_word(const session& s, uint16_t& value) {
    unsigned int v = 0;
    if (std::sscanf(s.link.rxbuff, "%04x", &v) != 1) return false;
    value = static_cast<uint16_t>(v);
    return true;
}

void read_word_at(session& s, uint16_t address, uint16_t& data, const char* not_found) {
    std::snprintf(s.link.txbuff, sizeof s.link.txbuff, frame_one_value, cmd_read_word, address);
    if (!exchange(s)) return;
    uint16_t value = 0;
    if (scan_word(s, value))
        data = value;
    else
        display_err_msg(s, not_found);
}

}  // namespace

void peek_hc11_data(session& s, int16_t k) {
    read_word_at(s, s.items.di[k].address, s.items.di[k].data,
                 "Hex data not found in Rx buffer: peek_hc11_data");
}

void peek_tms_data(session& s, int16_t k) {
    data_item& item = s.items.di[k];
    std::snprintf(s.link.txbuff, sizeof s.link.txbuff, frame_two_values, cmd_write_word,
                  tms_address_register, item.address);
    if (exchange(s) && std::strcmp(s.link.rxbuff, reply_ok) != 0)
        display_err_msg(s, "'OK?' not found in Rx buffer: peek_tms_data, part 1");
    // The read follows whatever the hand-over brought, as the TMS320 may
    // still have taken the address.
    s.pace.wait_counts(tms_handover_count);
    read_word_at(s, tms_data_register, item.data, "Hex data not found in Rx buffer: peek_tms_data, part 2");
}

void peek_fwords(session& s) {
    std::snprintf(s.link.txbuff, sizeof s.link.txbuff, "%s", frame_fault_words);
    if (!exchange(s)) return;
    unsigned int w[4] = {};
    if (std::sscanf(s.link.rxbuff, "%04x %04x %04x %04x ?", &w[0], &w[1], &w[2], &w[3]) == 4) {
        for (int i = 0; i < 4; ++i) s.shell.fwords[i] = static_cast<uint16_t>(w[i]);
    } else {
        display_err_msg(s, "Hex data not found in Rx buffer: peek_fwords");
    }
}

}  // namespace dorvan
