#pragma once
// The clock seam. Every pause is a count of a busy-wait counter; here a count
// becomes a sleep of count * ns_per_count nanoseconds. Nothing spins.
#include <cstdint>

#include "console/wait_hook.h"

namespace dorvan {

// The pauses, as counts.
constexpr int32_t message_pause_count = 10'000'000;
constexpr int32_t fword_refresh_count = 400'000;
constexpr int32_t tms_handover_count = 200'000;

class pacer {
public:
    virtual ~pacer() = default;
    // Waits as long as `count` counts of a busy-wait.
    virtual void wait_counts(int32_t count) = 0;
};

// Sleeps count * ns_per_count (100 ns by default: the message pause lasts
// one second; 0: no pauses at all). With a wait hook, a pause wakes for the
// hook's work as it falls due (the console's refresh) and then goes on to
// its end.
class sleeping_pacer final : public pacer {
public:
    explicit sleeping_pacer(uint64_t ns_per_count = 100, wait_hook* hook = nullptr)
        : ns_per_count_(ns_per_count), hook_(hook) {}
    void wait_counts(int32_t count) override;

private:
    uint64_t ns_per_count_;
    wait_hook* hook_;
};

}  // namespace dorvan
