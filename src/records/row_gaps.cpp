/*
 * Derives the pause length that breaks a chart from the log's own pace, by a median that a few
 * long pauses barely move.
 */
#include "records/row_gaps.h"

#include <algorithm>
#include <limits>

namespace dorvan {

int64_t gap_threshold_ms(const std::vector<int64_t>& unix_ms) {
    std::vector<int64_t> intervals;
    // Steps back in time are left out here; is_gap catches them by their sign.
    for (std::size_t r = 1; r < unix_ms.size(); ++r)
        if (unix_ms[r] >= unix_ms[r - 1]) intervals.push_back(unix_ms[r] - unix_ms[r - 1]);
    if (intervals.empty()) return gap_floor_ms;
    // Linear time: the median without sorting.
    const auto middle = intervals.begin() + static_cast<std::ptrdiff_t>(intervals.size() / 2);
    std::nth_element(intervals.begin(), middle, intervals.end());
    const int64_t median = *middle;
    const int64_t scaled = median > std::numeric_limits<int64_t>::max() / gap_factor
                               ? std::numeric_limits<int64_t>::max()
                               : median * gap_factor;
    // A median of 100 ms gives 500; one of 20 ms gives 100, raised to 250.
    return std::max(scaled, gap_floor_ms);
}

}  // namespace dorvan
