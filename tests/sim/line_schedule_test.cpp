#include "sim/line_schedule.h"

#include <gtest/gtest.h>

namespace dorvan {
namespace {

constexpr double ct = char_time_9600;

TEST(LineSchedule, UnpacedMovesEverythingAtOnce) {
    line_schedule s(0, 0);
    EXPECT_DOUBLE_EQ(s.arrival(1.5), 1.5);
    EXPECT_DOUBLE_EQ(s.arrival(1.5), 1.5);
    EXPECT_DOUBLE_EQ(s.departure(2.0), 2.0);
    EXPECT_DOUBLE_EQ(s.departure(2.0), 2.0);
}

TEST(LineSchedule, PacedEchoComesTwoCharacterTimesAfterTheCharacter) {
    line_schedule s(ct, 0);
    EXPECT_NEAR(ct, 1.0417e-3, 1e-7);
    const double received = s.arrival(10.0);
    EXPECT_DOUBLE_EQ(received, 10.0 + ct);
    EXPECT_DOUBLE_EQ(s.departure(received), 10.0 + 2 * ct);
}

TEST(LineSchedule, PacedBurstsAreSpacedByOneCharacterTime) {
    line_schedule s(ct, 0);
    // Six bytes read from the pty at once arrive one after another.
    for (int i = 1; i <= 6; ++i) EXPECT_DOUBLE_EQ(s.arrival(0.0), i * ct);
    // A reply of five bytes ready at once leaves one after another.
    for (int i = 1; i <= 5; ++i) EXPECT_DOUBLE_EQ(s.departure(1.0), 1.0 + i * ct);
    // After a pause the line is idle again.
    EXPECT_DOUBLE_EQ(s.departure(5.0), 5.0 + ct);
    EXPECT_DOUBLE_EQ(s.arrival(5.0), 5.0 + ct);
}

TEST(LineSchedule, SlowCharactersAddTheirDelay) {
    line_schedule unpaced(0, 0.050);
    EXPECT_DOUBLE_EQ(unpaced.arrival(1.0), 1.0);
    EXPECT_DOUBLE_EQ(unpaced.departure(1.0), 1.050);
    EXPECT_DOUBLE_EQ(unpaced.departure(1.0), 1.100);

    line_schedule paced(ct, 0.010);
    EXPECT_DOUBLE_EQ(paced.departure(0.0), ct + 0.010);
    EXPECT_DOUBLE_EQ(paced.departure(0.0), 2 * (ct + 0.010));
}

TEST(LineSchedule, ResetForgetsBytesInFlight) {
    line_schedule s(ct, 0);
    for (int i = 0; i < 100; ++i) s.departure(0.0);
    s.reset();
    EXPECT_DOUBLE_EQ(s.departure(0.0), ct);
}

}  // namespace
}  // namespace dorvan
