/*
 * Turns monitor replies into stored values: each reader that talks to the PCU formats a command,
 * runs it through exchange() and parses the text that came back. Results go into locals first and
 * reach the caller's data only after a full parse. The TMS320 read hands over its address, pauses,
 * and then shares read_word_at with the HC11 read, so those three steps must keep their order.
 */
#include "device/value_readers.h"

#include <cstdio>

#include "device/monitor_commands.h"
#include "text/hex_digits.h"

namespace dorvan {

namespace {

// The leading hex word of a complete reply ("%04x"). A reply that starts
// with four hex digits, as a monitor's do, is read here: sscanf would take
// exactly those four. Anything else (blanks first, a sign, "0x", fewer
// digits) is left to sscanf itself.
bool scan_word(const std::string& reply, uint16_t& value) {
    if (reply.size() >= 4) {
        unsigned v = 0;
        int i = 0;
        // Each digit shifts the earlier ones up by four bits: "1a2f" gives 0x1, 0x1a, 0x1a2,
        // 0x1a2f. The first character that is no hex digit ends the loop with i below 4, and the
        // reply goes to sscanf.
        for (int d; i < 4 && (d = hex_digit_value(reply[static_cast<size_t>(i)])) >= 0; ++i)
            v = v << 4 | static_cast<unsigned>(d);
        if (i == 4) {
            value = static_cast<uint16_t>(v);
            return true;
        }
    }
    unsigned int v = 0;
    // The 4 in "%04x" is a maximum width when scanning, so "2f?" is accepted here as 0x002f.
    if (std::sscanf(reply.c_str(), "%04x", &v) != 1) return false;
    value = static_cast<uint16_t>(v);
    return true;
}

bool read_word_at(serial_link& link, line_breaks breaks, uint16_t address, uint16_t& data, const char* not_found) {
    char command[txbuff_size];
    std::snprintf(command, sizeof command, frame_one_value, cmd_read_word, address);
    const exchange_reply reply = exchange(link, command, breaks);
    if (!reply.ok()) return false;
    uint16_t value = 0;
    if (!scan_word(reply.text, value)) {
        link.messages.display_err_msg(not_found);
        return false;
    }
    data = value;
    return true;
}

}  // namespace

bool peek_hc11_data(serial_link& link, line_breaks breaks, data_item& item) {
    return read_word_at(link, breaks, item.address, item.data, "Hex data not found in Rx buffer: peek_hc11_data");
}

value_taken peek_tms_data(serial_link& link, pacer& pace, line_breaks breaks, data_item& item) {
    never_stop keep_going;
    return peek_tms_data(link, pace, breaks, keep_going, item);
}

value_taken peek_tms_data(serial_link& link, pacer& pace, line_breaks breaks, read_stop& stop, data_item& item) {
    char command[txbuff_size];
    // The item's address travels as the value written, not as the location: for address 0x00a5 the
    // frame is "b203600a5" and CR.
    std::snprintf(command, sizeof command, frame_two_values, cmd_write_word, tms_address_register, item.address);
    const exchange_reply handed_over = exchange(link, command, breaks, reply_ok);
    if (handed_over.ok() && !handed_over.answered)
        link.messages.display_err_msg("'OK?' not found in Rx buffer: peek_tms_data, part 1");
    // The read follows whatever the hand-over brought, as the TMS320 may
    // still have taken the address.
    if (stop.stop_requested()) return value_taken::stopped;
    pace.wait_counts(tms_handover_count);
    if (stop.stop_requested()) return value_taken::stopped;
    if (!read_word_at(link, breaks, tms_data_register, item.data,
                      "Hex data not found in Rx buffer: peek_tms_data, part 2"))
        return value_taken::none;
    return handed_over.answered ? value_taken::fresh : value_taken::unconfirmed;
}

bool peek_fwords(serial_link& link, line_breaks breaks, fault_words& fwords) {
    const exchange_reply reply = exchange(link, frame_fault_words, breaks);
    if (!reply.ok()) return false;
    unsigned int w[4] = {};
    // A blank in the format matches any run of white space, even none, so "0001000200030004?" and
    // the same words set apart by blanks both scan to 1, 2, 3, 4. The final '?' does not count
    // towards the result. With fewer than four words, w is dropped and fwords stays whole.
    if (std::sscanf(reply.text.c_str(), "%04x %04x %04x %04x ?", &w[0], &w[1], &w[2], &w[3]) != 4) {
        link.messages.display_err_msg("Hex data not found in Rx buffer: peek_fwords");
        return false;
    }
    for (int i = 0; i < 4; ++i) fwords[i] = static_cast<uint16_t>(w[i]);
    return true;
}

bool peek_fault_word(const fault_words& fwords, link_messages& messages, data_item& item) {
    // The address is unsigned, so this one comparison bounds the index from 0 to 3 before the
    // array is touched.
    if (item.address > 3) {
        messages.display_err_msg("Fault word index out of range (must be 0 to 3).");
        return false;
    }
    const int16_t fw_index = static_cast<int16_t>(item.address);
    item.data = fwords[fw_index];
    return true;
}

}  // namespace dorvan
