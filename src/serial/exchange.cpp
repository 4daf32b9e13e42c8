#include "serial/exchange.h"

#include <cctype>
#include <cstring>


namespace dorvan {

namespace {

// The last position of rxbuff is never written, so a reply left without a
// terminator after a time-out still ends inside the buffer.
constexpr int16_t rx_store_limit = rxbuff_size - 1;

// No reply of the monitor comes near this; a line that streams characters
// without ever sending the prompt would otherwise hold the console for ever.
constexpr int max_reply_chars = 512;

// More than a serial driver holds: whatever is waiting before a command is
// the late rest of an earlier reply, and goes.
constexpr int stale_input_limit = 4096;

bool is_line_break(char c) { return c == '\n' || c == '\r'; }

// An echo in step with the command: the character sent, in either case (a
// monitor may echo letters in upper case), or a line break for a line break.
bool echo_matches(int16_t echo, unsigned char sent) {
    const char e = static_cast<char>(echo);
    if (is_line_break(static_cast<char>(sent))) return is_line_break(e);
    return std::tolower(static_cast<unsigned char>(e)) == std::tolower(sent);
}

}  // namespace

void init_uart(serial_link& link) { link.port.program_line(); }

void flushcom(serial_link& link) { link.port.discard_pending(2); }

int16_t putccom(serial_link& link, unsigned char c, char_result* result) {
    char_result how = char_result::echoed;
    int16_t echo = 0;
    char ch = 0;
    if (!link.port.send_char(c)) {
        link.messages.display_err_msg("Serial port not ready to send: putccom");
        how = char_result::not_sent;
    } else if (getccom(link, &ch) == 0) {
        how = char_result::no_echo;
    } else {
        echo = static_cast<int16_t>(static_cast<signed char>(ch));
    }
    if (result != nullptr) *result = how;
    return echo;
}

int16_t putscom(serial_link& link) {
    // Characters of an earlier reply that came after its time-out would be
    // taken as this command's echoes and reply, out of step with the monitor.
    link.port.discard_pending(stale_input_limit);

    const char* tx = link.txbuff;
    int16_t out_of_step = 0;
    bool all_sent = true;
    for (int i = 0; i < txbuff_size && tx[i] != '\0'; ++i) {
        const unsigned char c = static_cast<unsigned char>(tx[i]);
        char_result r = char_result::echoed;
        const int16_t echo = putccom(link, c, &r);
        if (r == char_result::not_sent) {
            // A transmitter that does not drain will not take the rest
            // either; its message has been shown once, and the reply wait
            // that follows reports the exchange as failed.
            out_of_step = static_cast<int16_t>(out_of_step + std::strlen(tx + i));
            all_sent = false;
            break;
        }
        if (r == char_result::no_echo || !echo_matches(echo, c)) ++out_of_step;
    }
    // Without its echoes the reply cannot be trusted: a character taken as
    // an echo may have been the first one of the reply.
    if (all_sent && out_of_step > 0) link.messages.display_err_msg("Echo missing or wrong: putscom");
    return out_of_step;
}

int16_t getccom(serial_link& link, char* ch) {
    uint8_t c = 0;
    if (!link.port.receive_char(c)) return 0;
    *ch = static_cast<char>(c);
    return 1;
}

int16_t getscom(serial_link& link, line_breaks breaks) {
    const bool blanks_for_breaks = breaks == line_breaks::as_blanks;

    char rx_char = '\0';
    link.rx_index = 0;
    for (int received = 0; rx_char != '?'; ++received) {
        if (received == max_reply_chars) {
            link.messages.display_err_msg("No prompt after 512 characters: getscom, part 1");
            return 0;
        }
        if (getccom(link, &rx_char) == 0) {
            link.messages.display_err_msg("Getccom returned FALSE value: getscom, part 1");
            return 0;
        }
        char stored = rx_char;
        if (is_line_break(rx_char)) {
            if (!blanks_for_breaks) continue;
            stored = ' ';
        }
        // A reply longer than the buffer is read on to its '?' but no longer
        // stored, so the exchange stays in step with the monitor.
        if (link.rx_index < rx_store_limit) link.rxbuff[link.rx_index++] = stored;
    }
    link.rxbuff[link.rx_index] = '\0';
    return 1;
}

exchange_outcome exchange_detailed(serial_link& link, line_breaks breaks) {
    // The reply is collected also after a lost echo, so that the line
    // stays in step with the monitor; it is not believed.
    const bool echoed = putscom(link) == 0;
    const bool complete = getscom(link, breaks) == 1;
    if (complete && !echoed) {
        // More of an earlier reply may still be on its way: read the line
        // until it stays quiet for one receive time-out, so that the next
        // command starts in step.
        char c = 0;
        for (int n = 0; n < max_reply_chars && getccom(link, &c) == 1; ++n) {
        }
    }
    return {echoed, complete};
}

bool exchange(serial_link& link, line_breaks breaks) { return exchange_detailed(link, breaks).ok(); }

}  // namespace dorvan
