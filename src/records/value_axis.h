#pragma once
// The value axis of a chart of numbers: at most five ticks at round values
// (1, 2, 2.5 or 5 times a power of ten apart; whole numbers for integers),
// labelled with the digits their spacing needs.
//
// gnuplot is given value / step - base (ticks at 0, 1, 2, ...), never the
// values themselves: whatever a log holds, up to the ends of a double's
// range, gnuplot only meets numbers of a few units, whose range it can
// compute without overflow.
#include <algorithm>
#include <string>
#include <vector>

namespace dorvan {

struct axis_tic {
    std::string label;
    double at = 0;  // in plotted units
};

constexpr double plotted_limit = 1e6;

struct value_axis {
    double step = 1;  // a plotted unit, in the values' unit
    double base = 0;  // the value of the first tick, in steps
    double low = -1, high = 1;  // the chart's range, in plotted units
    std::vector<axis_tic> tics;
    // For states: the plotted place of state k, its rank among those shown.
    std::vector<double> places;

    // Values far outside the chart (a row beside a window) are held to
    // plotted_limit: their lines leave the chart as steeply, and gnuplot
    // never meets a number it cannot take.
    double plotted(double value) const {
        if (!places.empty()) return places[static_cast<std::size_t>(value)];
        return std::clamp(value / step - base, -plotted_limit, plotted_limit);
    }
};

// The axis for values from lo to hi (finite, lo <= hi); whole: the values
// are integers, so are the steps.
value_axis number_axis(double lo, double hi, bool whole);

}  // namespace dorvan
