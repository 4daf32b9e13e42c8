#include "console/pacer.h"

#include <cerrno>
#include <ctime>

namespace dorvan {

void sleeping_pacer::wait_counts(int32_t count) {
    if (count <= 0 || ns_per_count_ == 0) return;
    const uint64_t ns = static_cast<uint64_t>(count) * ns_per_count_;
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(ns / 1'000'000'000u);
    until.tv_nsec += static_cast<long>(ns % 1'000'000'000u);
    if (until.tv_nsec >= 1'000'000'000L) {
        until.tv_nsec -= 1'000'000'000L;
        ++until.tv_sec;
    }
    // An absolute deadline, so a signal that interrupts the sleep does not
    // stretch the pause.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

}  // namespace dorvan
