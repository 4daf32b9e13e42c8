#pragma once
// Work for a wait hook that falls due at a set moment; each run is recorded
// and ends it, so a test sees when a wait woke for it.
#include <chrono>
#include <vector>

#include "console/wait_hook.h"

namespace dorvan::testing {

struct timed_work final : wait_hook {
    clock::time_point at = clock::time_point::max();
    std::vector<clock::time_point> runs;
    clock::time_point due() const override { return at; }
    void run() override {
        runs.push_back(clock::now());
        at = clock::time_point::max();
    }
};

}  // namespace dorvan::testing
