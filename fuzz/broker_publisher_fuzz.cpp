// The publisher of --publish as the program starts it (the real client in
// the publisher's own thread) against a broker on 127.0.0.1 that the
// target plays from the input: what it sends, in pieces, between the
// sweeps offered.
//  - stop() ends within its grace (give or take the machine's load),
//    whatever the broker sent or left unsaid;
//  - no more sweeps are counted acknowledged or undelivered than were
//    offered;
//  - every report and the lasting fault are printable;
//  - nothing a broker sends aborts the program.
//
// Input: byte 0 the stop's grace in milliseconds (low three bits); then
// operations, each a byte: low two bits 0-1 the broker sends the next
// 1 + (op >> 2) bytes, 2 a sweep is offered, 3 the broker reads what came.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "publish/broker_publisher.h"

#include "fuzz_check.h"
#include "loopback_broker.h"

using namespace dorvan;
using steady = std::chrono::steady_clock;

namespace {

constexpr std::chrono::milliseconds slack{2000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const loopback_broker& b = the_loopback_broker();
    let_go_of_waiting(b);
    fuzz_input in{data, size};
    const std::chrono::milliseconds grace{in.byte() & 0x07};

    std::string error;
    std::unique_ptr<sweep_publisher> publisher = start_broker_publisher(b.settings, error);
    check(publisher != nullptr, "the publisher does not start");
    const int peer = take_connection(b);

    uint64_t offered = 0;
    while (in.left > 0) {
        const uint8_t op = in.byte();
        switch (op & 3) {
        case 0:
        case 1: {
            const size_t n = std::min<size_t>(1 + (op >> 2), in.left);
            ::send(peer, in.p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
            in.p += n;
            in.left -= n;
            break;
        }
        case 2: {
            sweep s;
            s.seq = ++offered;
            s.names = std::make_shared<sweep_names>();
            publisher->offer(std::move(s));
            break;
        }
        default: {
            pollfd q{peer, POLLIN, 0};
            ::poll(&q, 1, 1);
            drain(peer);
            break;
        }
        }
    }
    const steady::time_point start = steady::now();
    publisher->stop(grace);
    check(steady::now() <= start + grace + slack, "a stop that outlasted its grace");
    check(publisher->published() <= offered && publisher->undelivered() <= offered,
          "more sweeps counted than were offered");
    for (const std::string& report : publisher->take_reports())
        check(printable_message(report), "a report with a raw control byte");
    check(printable_message(publisher->fault()), "a fault with a raw control byte");
    ::close(peer);
    return 0;
}
