// The sleeping pacer against the steady clock, with and without a wait hook.
#include "console/pacer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "support/timed_work.h"

namespace dorvan {
namespace {

using namespace std::chrono_literals;
using steady = wait_hook::clock;

using testing::timed_work;

TEST(SleepingPacer, APauseLastsItsCountsAndWakesForTheHookOnTheWay) {
    timed_work work;
    sleeping_pacer pace(100, &work);  // 100 ns a count
    const auto start = steady::now();
    work.at = start + 40ms;
    // 2,000,000 counts of 100 ns are 200 ms, so the work at 40 ms falls inside the pause, which
    // must still last its full length after the run.
    pace.wait_counts(2'000'000);  // 200 ms
    const auto end = steady::now();
    EXPECT_GE(end - start, 200ms);
    ASSERT_EQ(work.runs.size(), 1u);
    EXPECT_GE(work.runs[0] - start, 40ms);
    EXPECT_LT(work.runs[0] - start, 160ms) << "woken near its moment, not at the end of the pause";
}

TEST(SleepingPacer, WorkDueAfterThePauseIsLeftForLater) {
    timed_work work;
    sleeping_pacer pace(100, &work);
    const auto start = steady::now();
    // Due far beyond the 20 ms pause: a pacer that slept until the work's moment would break the 5
    // s bound below.
    work.at = start + 10s;
    pace.wait_counts(200'000);  // 20 ms
    EXPECT_GE(steady::now() - start, 20ms);
    EXPECT_LT(steady::now() - start, 5s);
    EXPECT_TRUE(work.runs.empty());
}

TEST(SleepingPacer, WithoutPausesNothingWaitsAndNothingRuns) {
    timed_work work;
    // The work is already due, so a pacer that looked at the hook at all would run it; with 0 ns a
    // count there is no pause in which to do so.
    work.at = steady::now();
    sleeping_pacer none(0, &work);
    none.wait_counts(message_pause_count);
    EXPECT_TRUE(work.runs.empty()) << "no wait, no wake-up";
}

}  // namespace
}  // namespace dorvan
