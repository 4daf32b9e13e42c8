#include "console/pacer.h"

#include <chrono>

namespace dorvan {

void sleeping_pacer::wait_counts(int32_t count) {
    if (count <= 0 || ns_per_count_ == 0) return;
    // A deadline, not a length, so a signal that interrupts the sleep does
    // not stretch the pause; at most 2^31 counts of 1 s each still fit.
    const auto pause = std::chrono::nanoseconds(static_cast<int64_t>(count) * static_cast<int64_t>(ns_per_count_));
    sleep_until(wait_hook::clock::now() + pause, hook_);
}

}  // namespace dorvan
