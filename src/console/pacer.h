#pragma once
// The clock seam: the pauses of the program.
//
// How it works: every pause is given as a count of the original busy-wait
// counter (the message pause, the fault-word refresh, the TMS320 hand-over);
// the pacer turns a count into time. The real one, sleeping_pacer, sleeps
// count * ns_per_count nanoseconds with a deadline, waking for the wait
// hook's work on the way (wait_hook.h); nothing spins. Tests use a recording
// pacer (tests/support/recording_pacer.h) that notes the counts and waits
// not at all.
//
//   wait_counts(n)      waits as long as n counts of the busy-wait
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
