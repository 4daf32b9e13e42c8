#pragma once
// The telnet side of an rfc2217:// port as pure byte handling: bytes in,
// bytes and answers out; no sockets, no clock.
//
// On connecting the client offers binary mode both ways and the COM port
// control option (RFC 2217), and at once asks for the line a local port has:
// 9600 baud, 8 data bits, no parity, 1 stop bit, no flow control, RTS on,
// DTR off. The same settings go out again when the server agrees to the
// option (a server may drop them before) and each time the line is
// programmed. Nothing ever waits on the server's answers: ser2net serving a
// pseudo-terminal cannot set modem lines and leaves those unanswered.
//
// Going out, a data byte 255 (IAC) is doubled. Coming in, telnet commands,
// option negotiation and subnegotiations are taken out, so what is left is
// exactly the device's bytes. The server's requests are answered: binary
// and suppressed go-ahead are accepted both ways and the COM port option on
// this side; every other option is refused.
//
// Whatever a server sends, what is kept and answered is bounded: at most
// max_option_requests option requests are acted on per connection (one for
// what already holds is none; a server that turns options on and off for
// ever is then ignored, not answered), the answers to the line settings keep the latest of each kind, and a
// subnegotiation is kept only up to the longest answer there is.
//
// Binary mode is taken to hold from the start; only when the server refuses
// it does the NVT rule apply in that direction (CR goes out as CR NUL, and a
// NUL after a CR coming in is dropped).
#include <cstdint>
#include <string>
#include <string_view>

namespace dorvan {

namespace telnet {
constexpr uint8_t se = 240;
constexpr uint8_t sb = 250;
constexpr uint8_t will = 251;
constexpr uint8_t wont = 252;
constexpr uint8_t do_ = 253;
constexpr uint8_t dont = 254;
constexpr uint8_t iac = 255;

constexpr uint8_t opt_binary = 0;
constexpr uint8_t opt_sga = 3;  // suppress go-ahead
constexpr uint8_t opt_com_port = 44;

// COM-PORT-OPTION commands, client to server; the server answers with the
// same number plus 100.
constexpr uint8_t set_baudrate = 1;
constexpr uint8_t set_datasize = 2;
constexpr uint8_t set_parity = 3;
constexpr uint8_t set_stopsize = 4;
constexpr uint8_t set_control = 5;
constexpr uint8_t server_offset = 100;

constexpr uint8_t parity_none = 1;
constexpr uint8_t stopsize_1 = 1;
constexpr uint8_t control_no_flow = 1;
constexpr uint8_t control_dtr_off = 9;
constexpr uint8_t control_rts_on = 11;
}  // namespace telnet

// Option requests acted on (answered or followed) on one connection: what a
// server needs to agree on the few options there are, many times over.
constexpr int max_option_requests = 32;

// What the server answered to the line settings, for traces and tests: the
// latest answer of each kind.
struct com_port_answers {
    uint32_t baud = 0;       // 0: not answered
    int data_bits = -1;      // -1: not answered
    int parity = -1;
    int stop_bits = -1;
    // SET-CONTROL answers, by what they are about (the RFC 2217 values).
    int flow_out = -1;       // 1 none, 2 XON/XOFF, 3 hardware, 17 DCD, 19 DSR
    int break_state = -1;    // 5 on, 6 off
    int dtr = -1;            // 8 on, 9 off
    int rts = -1;            // 11 on, 12 off
    int flow_in = -1;        // 14 none, 15 XON/XOFF, 16 hardware, 18 DTR
};

class rfc2217_codec {
public:
    // The first bytes on a new connection: the offers and the line settings.
    // Starts the negotiation afresh.
    std::string opening();
    // The line settings as COM-PORT-OPTION subnegotiations; empty once the
    // server has refused the option.
    std::string line_settings() const;
    // One data byte, as it goes on the wire.
    std::string encode(uint8_t c) const;
    // Bytes from the server: the device's bytes are appended to `data`, the
    // answers to the server's requests to `reply` (to send back).
    void decode(std::string_view in, std::string& data, std::string& reply);

    bool binary_out() const { return us_[binary] != state::off; }
    bool binary_in() const { return them_[binary] != state::off; }
    bool com_port_agreed() const { return us_[com_port] == state::on; }
    // The server said DONT (or WONT) to the COM port option it was offered:
    // the line is its own, whatever was asked.
    bool com_port_refused() const { return opened_ && us_[com_port] == state::off; }
    const com_port_answers& answers() const { return answers_; }

private:
    enum class state : uint8_t { off, asked, on };
    enum option_slot { binary, sga, com_port, slots };
    static int slot_of(uint8_t option);

    enum class rx : uint8_t { data, iac, option, sb_option, sb_data, sb_iac };

    // Whether the request would change what holds for the option's slot.
    bool changes(uint8_t verb, int slot) const;
    void negotiate(uint8_t verb, uint8_t option, std::string& reply);
    void keep_control_answer(uint8_t value);
    void end_subnegotiation();

    state us_[slots] = {};    // options this side performs
    state them_[slots] = {};  // options the server performs
    rx rx_ = rx::data;
    uint8_t verb_ = 0;
    uint8_t sb_option_ = 0;
    std::string sb_;
    bool after_cr_ = false;
    int option_requests_ = 0;  // acted on, on this connection
    com_port_answers answers_;
    bool opened_ = false;
};

// What the server confirmed of the line asked for (9600 baud, 8N1).
enum class line_confirmation : uint8_t {
    confirmed,    // every setting answered as asked
    other,        // a setting answered otherwise
    refused,      // the COM port option refused
    unconfirmed,  // not (yet) answered, nothing answered otherwise
};

struct confirmed_line {
    line_confirmation state = line_confirmation::unconfirmed;
    // The line as answered, when every setting was and each is one a trace
    // can write (parity N, O, E, M or S; 1 or 2 stop bits).
    bool known = false;
    int baud = 0;
    int data_bits = 0;
    char parity = 'N';
    int stop_bits = 0;
};

confirmed_line line_confirmed(const rfc2217_codec& codec);
// For the operator, when the server refused the option or answered other
// settings; empty otherwise. On stderr, naming the port by `url`:
//   URL: the server refused to set the line; it keeps its own settings
//   URL: the server set the line to 1200-7E1, not 9600-8N1
// and in the error-message slot, short enough for it:
//   "Device server refused the line settings: init_uart"
//   "Device server set 1200-7E1, not 9600-8N1: init_uart"
std::string line_notice(const std::string& url, const confirmed_line& line);
std::string line_slot_notice(const confirmed_line& line);

}  // namespace dorvan
