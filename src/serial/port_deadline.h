#pragma once
// The deadlines of the ports' waits, on the steady clock, one way for every
// port: a deadline some milliseconds on, what poll() is given to wait until
// it, and the sleep of a call that failed early.
#include <chrono>

#include "console/wait_hook.h"

namespace dorvan {

using steady_time = std::chrono::steady_clock::time_point;

inline steady_time after_ms(int ms) { return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms); }

// Milliseconds left until the deadline, rounded up so that poll() never
// returns before it; 0 once it has passed.
inline int ms_until(steady_time deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// A failing call still takes its whole deadline, as a time-out does, so a
// caller that retries at once sleeps instead of spinning: sleep_until of
// console/wait_hook.h, which runs the wait hook's work on the way.

}  // namespace dorvan
