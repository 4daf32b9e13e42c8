/*
 * Turns telnet traffic into device bytes and back, and tracks what the two sides have agreed. A
 * connection starts with the opening bytes, which also reset the codec; after that, received bytes
 * run through a state machine that yields data and replies, and the caller has to send the
 * replies. What was negotiated feeds back into both directions: it decides how a CR is treated and
 * whether line settings are still sent. The server's answers to those settings are collected on
 * the way and can be turned into a verdict and a message for the operator.
 */
#include "serial/telnet_codec.h"

#include <initializer_list>

namespace dorvan {

namespace {

using namespace telnet;

// No answer of the COM port option is longer; a longer subnegotiation is
// read to its end but not kept.
constexpr size_t max_subnegotiation = 64;

std::string command(uint8_t verb, uint8_t option) {
    return std::string{static_cast<char>(iac), static_cast<char>(verb), static_cast<char>(option)};
}

// IAC SB COM-PORT-OPTION <cmd> <value...> IAC SE, with IAC in the value
// doubled.
std::string com_port_command(uint8_t cmd, std::initializer_list<uint8_t> value) {
    // For example, set_datasize with the value 8 gives 255 250 44 2 8 255 240.
    std::string s{static_cast<char>(iac), static_cast<char>(sb), static_cast<char>(opt_com_port),
                  static_cast<char>(cmd)};
    for (uint8_t b : value) {
        s += static_cast<char>(b);
        if (b == iac) s += static_cast<char>(iac);
    }
    s += static_cast<char>(iac);
    s += static_cast<char>(se);
    return s;
}

}  // namespace

// DO and DONT speak of what this side performs, WILL and WONT of what the server performs. A slot
// at asked is changed by either answer, so the first answer to an offer gets through.
bool rfc2217_codec::changes(uint8_t verb, int slot) const {
    switch (verb) {
        case do_: return us_[slot] != state::on;
        case dont: return us_[slot] != state::off;
        case will: return them_[slot] != state::on;
        case wont: return them_[slot] != state::off;
        default: return false;
    }
}

int rfc2217_codec::slot_of(uint8_t option) {
    switch (option) {
        case opt_binary: return binary;
        case opt_sga: return sga;
        case opt_com_port: return com_port;
        default: return -1;
    }
}

std::string rfc2217_codec::opening() {
    *this = rfc2217_codec{};
    // Tells a refused option from a codec not opened yet; in both the COM port slot is off.
    opened_ = true;
    // asked marks an offer already sent, so the server's agreement is taken without repeating the
    // offer. The COM port slot must be set before line_settings() is called below, which returns
    // nothing while it is off.
    us_[binary] = state::asked;
    them_[binary] = state::asked;
    us_[com_port] = state::asked;
    return command(will, opt_binary) + command(do_, opt_binary) + command(will, opt_com_port) + line_settings();
}

std::string rfc2217_codec::line_settings() const {
    if (us_[com_port] == state::off) return {};
    constexpr uint32_t baud = 9600;
    // High byte first: 9600 is 0x2580, so the value bytes are 0, 0, 37, 128.
    return com_port_command(set_baudrate, {static_cast<uint8_t>(baud >> 24), static_cast<uint8_t>(baud >> 16),
                                   static_cast<uint8_t>(baud >> 8), static_cast<uint8_t>(baud)}) +
           com_port_command(set_datasize, {8}) + com_port_command(set_parity, {parity_none}) + com_port_command(set_stopsize, {stopsize_1}) +
           com_port_command(set_control, {control_no_flow}) + com_port_command(set_control, {control_rts_on}) +
           com_port_command(set_control, {control_dtr_off});
}

std::string rfc2217_codec::encode(uint8_t c) const {
    if (c == iac) return std::string(2, static_cast<char>(iac));
    if (c == '\r' && !binary_out()) return std::string("\r\0", 2);
    return std::string(1, static_cast<char>(c));
}

// After opening(), DO for binary finds asked and moves to on silently; DO for suppress go-ahead
// finds off, so WILL is sent and the slot goes on. Not answering an answer keeps the two ends from
// acknowledging each other without end.
void rfc2217_codec::negotiate(uint8_t verb, uint8_t option, std::string& reply) {
    const int slot = slot_of(option);
    if (slot >= 0 && !changes(verb, slot)) return;  // nothing to do or to answer
    // Past the window nothing changes any more and nothing is answered, so a
    // server that keeps asking cannot make the client answer for ever.
    if (option_requests_ >= max_option_requests) return;
    // Options without a slot have no remembered state, so each repeated request for one uses up a
    // count, even a DONT or WONT that gets no reply.
    ++option_requests_;
    // What each side may perform: binary and suppressed go-ahead (neither
    // side sends GA) both ways, and this side the COM port option.
    const bool we_may = slot >= 0;
    const bool they_may = slot == binary || slot == sga;

    switch (verb) {
        case do_:
            if (!we_may) {
                reply += command(wont, option);
            } else if (us_[slot] != state::on) {
                if (us_[slot] == state::off) reply += command(will, option);
                us_[slot] = state::on;
                // Settings sent before the agreement may have been dropped.
                if (slot == com_port) reply += line_settings();
            }
            break;
        case dont:
            if (we_may && us_[slot] != state::off) {
                // From asked, DONT is itself the answer to the offer and gets no WONT; giving up
                // an option that was on is confirmed.
                if (us_[slot] == state::on) reply += command(wont, option);
                us_[slot] = state::off;
            }
            break;
        case will:
            if (!they_may) {
                reply += command(dont, option);
            } else if (them_[slot] != state::on) {
                if (them_[slot] == state::off) reply += command(do_, option);
                them_[slot] = state::on;
            }
            break;
        case wont:
            if (they_may && them_[slot] != state::off) {
                if (them_[slot] == state::on) reply += command(dont, option);
                them_[slot] = state::off;
            }
            break;
    }
}

// The requests for flow control, RTS and DTR share one command, so the value alone tells what an
// answer is about: 1, 11 and 9 fill flow_out, rts and dtr without overwriting each other.
void rfc2217_codec::keep_control_answer(uint8_t value) {
    switch (value) {
        case 1: case 2: case 3: case 17: case 19: answers_.flow_out = value; break;
        case 5: case 6: answers_.break_state = value; break;
        case 8: case 9: answers_.dtr = value; break;
        case 11: case 12: answers_.rts = value; break;
        case 14: case 15: case 16: case 18: answers_.flow_in = value; break;
        default: break;  // a request value, not a state
    }
}

void rfc2217_codec::end_subnegotiation() {
    // An empty buffer has no command byte, and size() - 1 below would wrap around.
    if (sb_option_ != opt_com_port || sb_.empty()) return;
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(sb_[i]); };
    const size_t n = sb_.size() - 1;  // value bytes after the command
    switch (byte(0)) {
        case server_offset + set_baudrate:
            // The length must fit exactly: 101 0 0 37 128 gives 9600, while a cut or overlong
            // answer leaves the earlier one standing.
            if (n == 4)
                answers_.baud = (uint32_t{byte(1)} << 24) | (uint32_t{byte(2)} << 16) | (uint32_t{byte(3)} << 8) |
                                uint32_t{byte(4)};
            break;
        case server_offset + set_datasize:
            if (n == 1) answers_.data_bits = byte(1);
            break;
        case server_offset + set_parity:
            if (n == 1) answers_.parity = byte(1);
            break;
        case server_offset + set_stopsize:
            if (n == 1) answers_.stop_bits = byte(1);
            break;
        case server_offset + set_control:
            if (n == 1) keep_control_answer(byte(1));
            break;
        default:
            break;  // line and modem state notices, flow control: not used
    }
}

// The parse position is kept in members, so a command or subnegotiation may be split between calls
// at any byte. data and reply are appended to, not cleared.
void rfc2217_codec::decode(std::string_view in, std::string& data, std::string& reply) {
    for (char ch : in) {
        const uint8_t b = static_cast<uint8_t>(ch);
        switch (rx_) {
            case rx::data:
                if (b == iac) {
                    rx_ = rx::iac;
                    break;
                }
                // The flag outlives telnet commands in between, so outside binary mode CR, a
                // command and NUL still come out as a lone CR.
                if (after_cr_) {
                    after_cr_ = false;
                    if (b == 0) break;  // NVT: CR NUL stands for CR
                }
                data += ch;
                after_cr_ = b == '\r' && !binary_in();
                break;
            case rx::iac:
                if (b == iac) {
                    data += ch;
                    after_cr_ = false;
                    rx_ = rx::data;
                } else if (b >= will) {
                    verb_ = b;
                    rx_ = rx::option;
                } else if (b == sb) {
                    rx_ = rx::sb_option;
                } else {
                    rx_ = rx::data;  // NOP, GA, DM, AYT, a stray SE: nothing to pass on
                }
                break;
            case rx::option:
                negotiate(verb_, b, reply);
                rx_ = rx::data;
                break;
            case rx::sb_option:
                sb_option_ = b;
                sb_.clear();
                rx_ = rx::sb_data;
                break;
            case rx::sb_data:
                if (b == iac) rx_ = rx::sb_iac;
                else if (sb_.size() < max_subnegotiation) sb_ += ch;
                break;
            case rx::sb_iac:
                if (b == iac) {
                    if (sb_.size() < max_subnegotiation) sb_ += ch;
                    rx_ = rx::sb_data;
                } else if (b == se) {
                    end_subnegotiation();
                    rx_ = rx::data;
                } else {
                    // A command inside an unterminated subnegotiation: the
                    // subnegotiation is over, the command counts.
                    sb_.clear();
                    rx_ = rx::iac;
                    // The same byte is read again as the one after IAC: in IAC SB 44 101 IAC WILL
                    // 3 the WILL starts a request for option 3. The state is already iac, which
                    // does not call decode again, so the recursion is one level deep.
                    decode(std::string_view(&ch, 1), data, reply);
                }
                break;
        }
    }
}

confirmed_line line_confirmed(const rfc2217_codec& codec) {
    confirmed_line line;
    if (codec.com_port_refused()) {
        line.state = line_confirmation::refused;
        return line;
    }
    const com_port_answers& a = codec.answers();
    // RFC 2217's parity and stop size values, as a trace writes them.
    constexpr char parities[] = {'?', 'N', 'O', 'E', 'M', 'S'};
    const bool baud_other = a.baud != 0 && a.baud != 9600;
    const bool data_other = a.data_bits >= 0 && a.data_bits != 8;
    const bool parity_other = a.parity >= 0 && a.parity != telnet::parity_none;
    const bool stop_other = a.stop_bits >= 0 && a.stop_bits != telnet::stopsize_1;
    const bool all = a.baud != 0 && a.data_bits >= 0 && a.parity >= 0 && a.stop_bits >= 0;
    // One differing answer settles it, even while others are outstanding; confirmed needs the baud
    // rate, data bits, parity and stop bits. The flow control, RTS and DTR answers have no say.
    if (baud_other || data_other || parity_other || stop_other) line.state = line_confirmation::other;
    else if (all) line.state = line_confirmation::confirmed;
    // The bounds keep parities[] in range and the baud rate within int. Answers of 1200, 7, 3 and
    // 1 give 1200-7E1; a stop size of 3 leaves known false, and the notice then says "other
    // settings".
    if (all && a.parity >= 1 && a.parity <= 5 && (a.stop_bits == 1 || a.stop_bits == 2) && a.data_bits >= 5 &&
        a.data_bits <= 8 && a.baud <= 100'000'000) {
        line.known = true;
        line.baud = static_cast<int>(a.baud);
        line.data_bits = a.data_bits;
        line.parity = parities[a.parity];
        line.stop_bits = a.stop_bits;
    }
    return line;
}

namespace {

std::string line_text(const confirmed_line& line) {
    if (!line.known) return "other settings";
    return std::to_string(line.baud) + "-" + std::to_string(line.data_bits) + line.parity +
           std::to_string(line.stop_bits);
}

}  // namespace

std::string line_notice(const std::string& url, const confirmed_line& line) {
    if (line.state == line_confirmation::refused)
        return url + ": the server refused to set the line; it keeps its own settings";
    // confirmed and unconfirmed both give no text, so a server that does not answer is not
    // reported to the operator.
    if (line.state != line_confirmation::other) return {};
    return url + ": the server set the line to " + line_text(line) + ", not 9600-8N1";
}

std::string line_slot_notice(const confirmed_line& line) {
    if (line.state == line_confirmation::refused) return "Device server refused the line settings: init_uart";
    if (line.state != line_confirmation::other) return {};
    return "Device server set " + line_text(line) + ", not 9600-8N1: init_uart";
}

}  // namespace dorvan
