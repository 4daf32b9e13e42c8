#include "records/value_axis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace dorvan {
namespace {

constexpr double most = std::numeric_limits<double>::max();
constexpr int max_tics = 5;

// A tick's value as text: fixed decimals while the numbers are of a
// readable size, else as many significant digits as tell the ticks apart.
std::string tic_label(double value, double step, double largest) {
    char text[64];
    if (value == 0) value = 0;  // never "-0"
    if (largest < 1e7 && step >= 1e-4) {
        // The fewest decimals that write the step whole (0.5: 1, 0.02: 2).
        int decimals = 0;
        for (double scaled = step; decimals < 4 && std::fabs(scaled - std::round(scaled)) > 1e-9 * scaled; ++decimals)
            scaled *= 10;
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
    } else if (value == 0) {
        return "0";
    } else {
        const int digits =
            std::clamp(static_cast<int>(std::floor(std::log10(largest)) - std::floor(std::log10(step))) + 1, 1, 17);
        std::snprintf(text, sizeof text, "%.*e", digits - 1, value);
    }
    return text;
}

}  // namespace

value_axis number_axis(double lo, double hi, bool whole) {
    if (lo == hi) {
        // One value: a range around it, a twentieth of its size or a unit.
        const double around = std::max(whole ? 1.0 : 0.5, std::fabs(lo) * 0.05);
        lo = std::max(-most, lo - around);
        hi = std::min(most, hi + around);
    }
    const double half = hi / 2 - lo / 2;  // never overflows
    value_axis a;
    bool found = false;
    // The smallest round step that gives at most max_tics ticks in [lo, hi].
    for (int e = static_cast<int>(std::floor(std::log10(half))) - 2; e <= 308 && !found; ++e) {
        for (const double m : {1.0, 2.0, 2.5, 5.0}) {
            const double step = m * std::pow(10.0, e);
            if (!std::isfinite(step) || step == 0 || (whole && step != std::floor(step))) continue;
            const double first = std::ceil(lo / step);
            const double last = std::floor(hi / step);
            if (last - first + 1 > max_tics) continue;
            a.step = step;
            a.base = first;
            found = true;
            break;
        }
    }
    if (!found) a.step = most;
    const double first = a.base;
    const double last = std::floor(hi / a.step);
    const double largest = std::max(std::fabs(first * a.step), std::fabs(last * a.step));
    for (double k = first; k <= last && a.tics.size() < max_tics; ++k)
        a.tics.push_back({tic_label(k * a.step, a.step, largest), k - first});
    const double low = a.plotted(lo);
    const double high = a.plotted(hi);
    const double pad = std::max((high - low) * 0.12, 0.25);
    a.low = low - pad;
    a.high = high + pad;
    return a;
}

}  // namespace dorvan
