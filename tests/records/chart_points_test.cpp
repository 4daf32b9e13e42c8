#include "records/chart_points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace dorvan {
namespace {

constexpr double gap = std::numeric_limits<double>::quiet_NaN();

// The points as text: "t:v" each, "|" before a break, "*" after a dot.
std::string shown(const std::vector<chart_point>& points) {
    std::string out;
    for (const chart_point& p : points) {
        if (!out.empty()) out += p.break_before ? " | " : " ";
        char text[64];
        std::snprintf(text, sizeof text, "%g:%g%s", p.t, p.v, p.dot ? "*" : "");
        out += text;
    }
    return out;
}

// Values one second apart from t = 0, NaN for a gap, into 10 columns of
// `seconds` seconds.
std::vector<chart_point> drawn(const std::vector<double>& values, double seconds) {
    chart_points points(0, 10 * seconds, 10);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (std::isnan(values[i])) {
            points.gap();
        } else {
            points.value(static_cast<double>(i), values[i]);
        }
    }
    return points.finish();
}

TEST(ChartPoints, FewerValuesThanColumnsAreKeptAsTheyAre) {
    EXPECT_EQ(shown(drawn({1, 1, gap, 2, gap, 3, 4}, 1)), "0:1 1:1 | 3:2* | 5:3 6:4");
}

TEST(ChartPoints, AColumnKeepsItsFirstLowestHighestAndLast) {
    // Ten values a column: the spike at 3 and the dip at 7 survive.
    EXPECT_EQ(shown(drawn({5, 5, 5, 9, 5, 5, 5, 1, 5, 6, 6, 6}, 10)), "0:5 3:9 7:1 9:6 10:6 11:6");
    // The lowest before the highest keeps that order.
    EXPECT_EQ(shown(drawn({5, 1, 9, 5}, 10)), "0:5 1:1 2:9 3:5");
}

TEST(ChartPoints, BreaksInsideAColumnStay) {
    EXPECT_EQ(shown(drawn({1, 2, gap, 3, 4}, 10)), "0:1 1:2 | 3:3 4:4");
    EXPECT_EQ(shown(drawn({1, gap, 2, gap, 3}, 10)), "0:1* | 2:2* | 4:3*");
}

TEST(ChartPoints, ManyPiecesInAColumnBecomeOneBetweenTheFirstAndTheLast) {
    // A read failing every other row: the pieces between the first and
    // the last are drawn from their lowest to their highest, as dots.
    EXPECT_EQ(shown(drawn({1, gap, 5, gap, 2, gap, 8, gap, 3, gap, 4}, 20)), "0:1* | 4:2* 6:8* | 10:4*");
}

TEST(ChartPoints, ValuesBesideTheColumnsHaveColumnsOfTheirOwn) {
    chart_points points(10, 20, 10);
    for (double t : {8.0, 9.0, 10.0, 15.0, 21.0, 22.0}) points.value(t, t);
    EXPECT_EQ(shown(points.finish()), "8:8 9:9 10:10 15:15 21:21 22:22");
}

}  // namespace
}  // namespace dorvan
