#include "console/pacer.h"

#include <cerrno>
#include <ctime>

namespace dorvan {

namespace {

timespec after_ns(const timespec& from, uint64_t ns) {
    timespec t = from;
    t.tv_sec += static_cast<time_t>(ns / 1'000'000'000u);
    t.tv_nsec += static_cast<long>(ns % 1'000'000'000u);
    if (t.tv_nsec >= 1'000'000'000L) {
        t.tv_nsec -= 1'000'000'000L;
        ++t.tv_sec;
    }
    return t;
}

bool before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// An absolute deadline, so a signal that interrupts the sleep does not
// stretch the pause.
void sleep_to(const timespec& t) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

}  // namespace

void sleeping_pacer::wait_counts(int32_t count) {
    if (count <= 0 || ns_per_count_ == 0) return;
    const uint64_t ns = static_cast<uint64_t>(count) * ns_per_count_;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const timespec until = after_ns(now, ns);
    for (;;) {
        run_if_due(hook_);
        // The hook's moment as a time on this clock: what is left of it from now.
        timespec wake = until;
        const wait_hook::clock::time_point due = first_wake(hook_, wait_hook::clock::time_point::max());
        if (due != wait_hook::clock::time_point::max()) {
            const auto left = std::chrono::ceil<std::chrono::nanoseconds>(due - wait_hook::clock::now());
            clock_gettime(CLOCK_MONOTONIC, &now);
            const timespec hook_at = after_ns(now, left.count() > 0 ? static_cast<uint64_t>(left.count()) : 0);
            if (before(hook_at, until)) wake = hook_at;
        }
        sleep_to(wake);
        if (!before(wake, until)) return;
    }
}

}  // namespace dorvan
