#pragma once
// The plain records of what the link does, for a protocol trace and its
// replay: one exchange_record per command and reply, and one port_event per
// event of the port (opened, lost, opened again). Data only, so the trace
// and the simulator read them without linking the exchange.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace dorvan {

// Records carry wall-clock time, so a trace can be read beside a value log
// and the technician's notes.
using wall_clock = std::chrono::system_clock;

// How the echo of one character of the command came back.
enum class echo_state : uint8_t {
    matched,   // the character sent (case aside; a line break for a line break)
    wrong,     // another character
    missing,   // nothing within the receive time-out
    not_sent,  // the port did not take this character (nor any after it)
};

struct echo_record {
    echo_state state = echo_state::missing;
    uint8_t received = 0;  // the byte as it came; meaningful for matched and wrong

    friend bool operator==(const echo_record&, const echo_record&) = default;
};

// How an exchange ended, the first that applies: stopped, then over_time,
// then not_sent, then time_out or no_prompt, then bad_echo, then
// not_answered, else complete.
enum class exchange_result : uint8_t {
    complete,      // every echo in step and the reply up to its '?'
    time_out,      // a reply character did not come within the receive time-out
    no_prompt,     // the reply ran on without its '?' past the longest one taken
    bad_echo,      // the reply came up to its '?', but an echo was missing or wrong
    not_sent,      // the port did not take the whole command
    not_answered,  // in step and complete, but not the answer the command must
                   // get (a TMS320 address hand-over without its "OK?")
    over_time,     // the whole exchange ran past its own deadline
    stopped,       // given up at once for the program's end (a signal, the exit key)
};

struct exchange_record {
    wall_clock::time_point started;          // the first character handed to the port
    std::string command;                     // the command as sent, CR included: "a0104\r"
    std::vector<echo_record> echoes;         // one per character of `command`, in order
    std::string reply;                       // every byte received after the echoes, raw: "006b\r\n?"
    // The time of the exchange itself: the console's own message pauses on
    // the way are not part of it.
    std::chrono::microseconds echo_time{0};  // from `started` to the last echo (or its time-out)
    std::chrono::microseconds reply_time{0}; // from then to the '?' (or the failure)
    // From `started` to the end of the exchange: the echoes, the reply and
    // the line read until quiet after a reply out of step.
    std::chrono::microseconds total_time{0};
    // What came before the command's first echo and was not taken as part of
    // this exchange, raw: stale input thrown away before the command was
    // sent, then the late tail of an earlier reply skipped while waiting for
    // that echo. Of stale input only the first bytes are kept; discarded_count
    // counts all of it.
    std::string discarded;
    uint64_t discarded_count = 0;
    std::string skipped;
    exchange_result result = exchange_result::complete;

    friend bool operator==(const exchange_record&, const exchange_record&) = default;
};

enum class port_event_kind : uint8_t {
    opened,    // the first open at start-up
    lost,      // the device went away (hang-up, unplugged adapter, I/O error)
    reopened,  // the same path opened again after a loss
    refused,   // a try to open it again failed (a server that closes at once)
};

// Whether low-latency mode was asked of the driver, and its answer.
enum class low_latency_state : uint8_t {
    not_asked,  // no local serial driver (a network port)
    granted,
    refused,
};

struct port_event {
    wall_clock::time_point at;
    port_event_kind kind = port_event_kind::opened;
    std::string device;  // the path as given
    // opened and reopened: the line as programmed, when it was (a raw TCP
    // port leaves the line to its server). A device server asked to set it
    // may not have confirmed it: then line_confirmed is false and the
    // values below mean nothing; when it answered other settings, they are
    // what it answered.
    bool line_set = true;
    bool line_confirmed = true;
    int baud = 9600;
    int data_bits = 8;
    char parity = 'N';  // 'N', 'E' or 'O'
    int stop_bits = 1;
    int rx_timeout_ms = 0;     // one character's receive time-out
    int tx_timeout_ms = 0;     // the transmitter's deadline
    low_latency_state low_latency = low_latency_state::not_asked;
    // lost and refused: why, in the system's words ("Input/output error",
    // "hang-up", "the server closed the connection").
    std::string detail;
};

}  // namespace dorvan
