#pragma once
// The time axis of a picture: ticks at round local times (0.1 s to days
// apart) chosen so that at most max_time_tics fall in the window, labelled
// with what that spacing needs ("21:04:05.5", "21:04:05", "21:04",
// "12-24 21:04", "12-24").
#include <string>

namespace dorvan {

constexpr int max_time_tics = 8;

struct time_axis {
    double first = 0;  // the first tick, local wall-clock seconds
    double step = 1;   // seconds
    std::string format;  // gnuplot's time format of the labels
};

// The axis for a window of local wall-clock seconds (from < to).
time_axis time_axis_for(double from, double to);

}  // namespace dorvan
