#include "serial/exchange.h"

#include <cctype>
#include <cstring>

#include "shell/regions.h"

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

enum class send_result { echoed, no_echo, not_sent };

// One character out and its echo back, as it came; putscom compares it
// with what was sent.
send_result send_with_echo(session& s, unsigned char c, int16_t& echo) {
    echo = 0;
    if (!s.port.send_char(c)) {
        display_err_msg(s, "Serial port not ready to send: putccom");
        return send_result::not_sent;
    }
    char ch = 0;
    if (getccom(s, &ch) == 0) return send_result::no_echo;
    echo = static_cast<int16_t>(static_cast<signed char>(ch));
    return send_result::echoed;
}

bool is_line_break(char c) { return c == '\n' || c == '\r'; }

// An echo in step with the command: the character sent, in either case (a
// monitor may echo letters in upper case), or a line break for a line break.
bool echo_matches(int16_t echo, unsigned char sent) {
    const char e = static_cast<char>(echo);
    if (is_line_break(static_cast<char>(sent))) return is_line_break(e);
    return std::tolower(static_cast<unsigned char>(e)) == std::tolower(sent);
}

}  // namespace

void init_uart(session& s) { s.port.program_line(); }

void flushcom(session& s) { s.port.discard_pending(2); }

int16_t putccom(session& s, unsigned char c) {
    int16_t echo = 0;
    send_with_echo(s, c, echo);
    return echo;
}

int16_t putscom(session& s) {
    // Characters of an earlier reply that came after its time-out would be
    // taken as this command's echoes and reply, out of step with the monitor.
    s.port.discard_pending(stale_input_limit);

    const char* tx = s.link.txbuff;
    int16_t out_of_step = 0;
    bool all_sent = true;
    for (int i = 0; i < txbuff_size && tx[i] != '\0'; ++i) {
        const unsigned char c = static_cast<unsigned char>(tx[i]);
        int16_t echo = 0;
        const send_result r = send_with_echo(s, c, echo);
        if (r == send_result::not_sent) {
            // A transmitter that does not drain will not take the rest
            // either; its message has been shown once, and the reply wait
            // that follows reports the exchange as failed.
            out_of_step = static_cast<int16_t>(out_of_step + std::strlen(tx + i));
            all_sent = false;
            break;
        }
        if (r == send_result::no_echo || !echo_matches(echo, c)) ++out_of_step;
    }
    // Without its echoes the reply cannot be trusted: a character taken as
    // an echo may have been the first one of the reply.
    if (all_sent && out_of_step > 0) display_err_msg(s, "Echo missing or wrong: putscom");
    return out_of_step;
}

int16_t getccom(session& s, char* ch) {
    uint8_t c = 0;
    if (!s.port.receive_char(c)) return 0;
    *ch = static_cast<char>(c);
    return 1;
}

int16_t getscom(session& s) {
    link_buffers& link = s.link;
    const bool blanks_for_breaks = s.flags.fwords_flag != 0 && s.flags.test_flag == 0;

    char rx_char = '\0';
    link.rx_index = 0;
    for (int received = 0; rx_char != '?'; ++received) {
        if (received == max_reply_chars) {
            display_err_msg(s, "No prompt after 512 characters: getscom, part 1");
            return 0;
        }
        if (getccom(s, &rx_char) == 0) {
            display_err_msg(s, "Getccom returned FALSE value: getscom, part 1");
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

bool exchange(session& s) {
    // The reply is collected also after a lost echo, so that the line
    // stays in step with the monitor; it is not believed.
    const bool echoed = putscom(s) == 0;
    const bool complete = getscom(s) == 1;
    if (complete && !echoed) {
        // More of an earlier reply may still be on its way: read the line
        // until it stays quiet for one receive time-out, so that the next
        // command starts in step.
        char c = 0;
        for (int n = 0; n < max_reply_chars && getccom(s, &c) == 1; ++n) {
        }
    }
    return complete && echoed;
}

}  // namespace dorvan
