#pragma once
// A pacer for tests: waits no time and records every count it was given.
#include <cstdint>
#include <vector>

#include "console/pacer.h"

namespace dorvan::testing {

class recording_pacer final : public pacer {
public:
    std::vector<int32_t> counts;
    void wait_counts(int32_t count) override { counts.push_back(count); }
};

}  // namespace dorvan::testing
