#pragma once
// The deadlines of the ports' waits, on the steady clock, one way for every
// port: a deadline some milliseconds on, what poll() is given to wait until
// it, and the sleep of a call that failed early.
//
// The clock, poll() and the sleep are reached through port_clock(): the
// steady clock, ::poll and a real sleep unless a test has put a clock of its
// own in their place (once, for the whole process, before any port is
// opened), so that a port runs through its deadlines without waiting for
// them.
#include <poll.h>

#include <chrono>

#include "console/wait_hook.h"

namespace dorvan {

using steady_time = std::chrono::steady_clock::time_point;

struct port_timing {
    steady_time (*now)() = &std::chrono::steady_clock::now;
    int (*poll)(pollfd* fds, nfds_t count, int timeout_ms) = &::poll;
    void (*sleep_until)(steady_time deadline, wait_hook* hook) = [](steady_time deadline, wait_hook* hook) {
        dorvan::sleep_until(deadline, hook);
    };
};

inline port_timing& port_clock() {
    static port_timing timing;
    return timing;
}

// A wait on a port polls the wait hook's descriptor (the keyboard, the pipe
// of an ending signal) only once it has lasted this long: an echo comes
// within a few character times, and the sleep for the reply and the
// console's key test look at the keys meanwhile. A silent device still has
// the exit key seen this soon; an ending signal interrupts the poll at once.
constexpr std::chrono::milliseconds port_alone_for{50};

inline steady_time after_ms(int ms) { return port_clock().now() + std::chrono::milliseconds(ms); }

// Milliseconds from `now` until `until`, rounded up so that poll() never
// returns before it; 0 once it has passed; at most 1,000 s a poll (a
// longer wait polls again).
inline int ms_between(steady_time now, steady_time until) {
    const auto left = until - now;
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > 1'000'000 ? 1'000'000 : static_cast<int>(ms);
}

// Milliseconds left until the deadline by the port's clock, as ms_between.
inline int ms_until(steady_time deadline) { return ms_between(port_clock().now(), deadline); }

// A failing call still takes its whole deadline, as a time-out does, so a
// caller that retries at once sleeps instead of spinning: sleep_until of
// console/wait_hook.h, which runs the wait hook's work on the way. A network
// port sleeps through port_sleep_until, on its replaceable clock.
inline void port_sleep_until(steady_time deadline, wait_hook* hook) { port_clock().sleep_until(deadline, hook); }

}  // namespace dorvan
