/*
 * Takes the smallest round step that divides the window into at most max_time_tics parts, then
 * derives the first tick and label format from it.
 */
#include "records/time_axis.h"

#include <cmath>
#include <initializer_list>

namespace dorvan {

time_axis time_axis_for(double from, double to) {
    constexpr double minute = 60, hour = 3600, day = 86400;
    time_axis a;
    const double span = to - from;
    // Zero means no step chosen yet, which is what lets the search in days below run.
    a.step = 0;
    for (const double s : {0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, minute, 2 * minute, 5 * minute,
                           10 * minute, 15 * minute, 30 * minute, hour, 2 * hour, 3 * hour, 6 * hour, 12 * hour,
                           day, 2 * day, 7 * day, 14 * day}) {
        // For 60 s, a step of 5 gives 12 parts, 10 gives 6 and is taken.
        if (span / s <= max_time_tics) {
            a.step = s;
            break;
        }
    }
    // Longer still: round numbers of days.
    for (double d = 10 * day; a.step == 0; d *= 10)
        for (const double m : {1.0, 2.0, 5.0})
            if (a.step == 0 && span / (m * d) <= max_time_tics) a.step = m * d;
    // Rounded up to stay inside the window: from 63 with step 10, the first tick is 70.
    a.first = std::ceil(from / a.step) * a.step;
    if (a.step < 1) {
        a.format = "%H:%M:%.1S";
    } else if (a.step < minute) {
        a.format = "%H:%M:%S";
    } else if (a.step >= day) {
        a.format = "%m-%d";
    } else {
        // Beyond a day the same clock time can recur, so the date is added.
        a.format = span > day ? "%m-%d %H:%M" : "%H:%M";
    }
    return a;
}

}  // namespace dorvan
