#pragma once
// The serial link to the PCU, as its callers hold it: the port, where its
// failures are reported, who is told of each exchange, and how long one
// whole exchange may take. The command being sent and the reply last
// collected stay inside the exchange (exchange.h); its steps, and their
// tests, reach them through exchange_steps.h.
#include <chrono>
#include <cstdint>

#include "console/wait_hook.h"
#include "serial/link_messages.h"
#include "serial/link_observer.h"
#include "serial/serial_port.h"

namespace dorvan {

constexpr int txbuff_size = 15;
constexpr int rxbuff_size = 31;  // 30 reply characters and a NUL that always stays

// The exchange's own state: the command, the reply last collected and
// when the exchange under way must end.
struct exchange_buffers {
    char txbuff[txbuff_size] = {};  // the command to send, NUL-terminated
    char rxbuff[rxbuff_size] = {};  // the reply last collected
    int16_t rx_index = 0;           // characters stored by the last collection
    // The exchange under way ends here; max() between exchanges.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    // The last exchange ended at its prompt with every echo in step: nothing
    // stale can be waiting, so the next command is sent without a discard.
    bool in_step = false;
    // The reply length last seen for each command letter (at most 30
    // bytes), so that the reply is taken in one read once it has had the
    // time to arrive; 0 while none was seen.
    uint8_t reply_length[128] = {};
    int reply_received = 0;  // bytes the last collection took, line breaks too
    // The record an observer is handed, kept from one exchange to the next
    // so that filling it allocates nothing once it has grown.
    exchange_record record;
};

class serial_link {
public:
    serial_link(serial_port& p, link_messages& m) : port(p), messages(m) {}

    serial_port& port;
    link_messages& messages;

    // When set, told of every exchange (a protocol trace); never changes it.
    link_observer* observer = nullptr;
    // The longest one whole exchange may take: the discard before the
    // command, the echoes, the reply and the draining after it. An exchange
    // that is still under way then ends as timed out, however its
    // characters keep coming. The programs set it from their options
    // (cli/link_options.h); this is their default for the default receive
    // time-out.
    std::chrono::milliseconds exchange_timeout{10'000};
    // When set, the same hook the port's waits wake for: once it asks for a
    // stop (an ending signal, the exit key), the exchange under way ends at
    // once, the port's wait too.
    wait_hook* hook = nullptr;

private:
    friend exchange_buffers& link_buffers(serial_link& link);
    exchange_buffers buffers_;
};

}  // namespace dorvan
