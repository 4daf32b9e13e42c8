#pragma once
// Pauses in a log: stretches of time with no rows (the console was away, the
// adapter unplugged), drawn as gaps in every chart rather than as lines
// across them. A pause counts when the time from one row to the next is
// more than gap_factor times the median time between rows and more than
// gap_floor_ms; a row earlier than the one before it (the clock was set
// back) is a break too.
#include <cstdint>
#include <vector>

namespace dorvan {

constexpr int64_t gap_factor = 5;
// Below this, a longer interval is the jitter of a busy machine, not rows
// missing.
constexpr int64_t gap_floor_ms = 250;

// The shortest pause that counts, for rows at these times.
int64_t gap_threshold_ms(const std::vector<int64_t>& unix_ms);

// Whether a pause of the given length breaks the charts.
inline bool is_gap(int64_t pause_ms, int64_t threshold_ms) {
    return pause_ms < 0 || pause_ms > threshold_ms;
}

}  // namespace dorvan
