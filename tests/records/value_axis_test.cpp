/*
 * Checks number_axis over a table of ranges, from ordinary readings to the ends of the double
 * range. Each case compares the tick labels, then the plotted coordinates: finite, small, in order
 * and wide enough to hold both ends of the range.
 */
#include "records/value_axis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace dorvan {
namespace {

std::vector<std::string> labels(const value_axis& a) {
    std::vector<std::string> out;
    for (const axis_tic& t : a.tics) out.push_back(t.label);
    return out;
}

// No row expects more than five ticks, and that picks the step. From 13.22 a step of 0.2 gives
// five, 13.4 to 14.2; from 13.19 it would also take in 13.2 and make six, so the step becomes
// 0.25.
TEST(ValueAxis, AFewRoundTicksLabelledWithTheDigitsTheyNeed) {
    const double most = std::numeric_limits<double>::max();
    const struct {
        double lo, hi;
        bool whole;
        std::vector<std::string> tics;
    } cases[] = {
        {13.22, 14.35, false, {"13.4", "13.6", "13.8", "14.0", "14.2"}},
        {13.19, 14.35, false, {"13.25", "13.50", "13.75", "14.00", "14.25"}},
        {11.2, 12.6, false, {"11.5", "12.0", "12.5"}},
        {0.5, 4.5, false, {"1", "2", "3", "4"}},
        {-1298, 1500, true, {"-1000", "0", "1000"}},
        {41, 63, true, {"45", "50", "55", "60"}},
        {0, 1, true, {"0", "1"}},  // whole numbers never get fractional ticks
        {13.46, 13.46, false, {"13.00", "13.25", "13.50", "13.75", "14.00"}},  // a twentieth around
        {7, 7, true, {"6", "7", "8"}},
        {0.0012, 0.0013, false, {"1.20e-03", "1.22e-03", "1.24e-03", "1.26e-03", "1.28e-03"}},
        {-1e308, 1e308, false, {"-1.0e+308", "-5.0e+307", "0", "5.0e+307", "1.0e+308"}},
        {most, most, false, {"1.72e+308", "1.74e+308", "1.76e+308", "1.78e+308"}},
        {1e15, 1e15 + 2, true, {"1.000000000000000e+15", "1.000000000000001e+15", "1.000000000000002e+15"}},
    };
    for (const auto& c : cases) {
        const value_axis a = number_axis(c.lo, c.hi, c.whole);
        EXPECT_EQ(labels(a), c.tics) << c.lo << " to " << c.hi;
        // gnuplot meets only small numbers, the values inside the range.
        EXPECT_TRUE(std::isfinite(a.low) && std::isfinite(a.high) && a.low < a.high) << c.lo;
        // Holds even for -1e308 to 1e308, whose plain width of 2e308 is beyond a double.
        EXPECT_LT(std::fabs(a.low), 100.0) << c.lo;
        EXPECT_LT(std::fabs(a.high), 100.0) << c.lo;
        for (const double v : {c.lo, c.hi}) {
            EXPECT_GE(a.plotted(v), a.low) << v;
            EXPECT_LE(a.plotted(v), a.high) << v;
        }
        // Tick i is plotted at i: for 13.22 to 14.35, 13.4 is at 0 and 14.2 at 4.
        for (std::size_t i = 0; i < a.tics.size(); ++i) EXPECT_EQ(a.tics[i].at, static_cast<double>(i));
    }
}

}  // namespace
}  // namespace dorvan
