// The stop request on the real signals of this process.
#include "script/stop_signals.h"

#include <pthread.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <ctime>

#include <atomic>
#include <chrono>
#include <thread>

namespace dorvan {
namespace {

using namespace std::chrono_literals;

void (*handler_of(int sig))(int) {
    struct sigaction sa {};
    ::sigaction(sig, nullptr, &sa);
    return sa.sa_handler;
}

TEST(StopSignals, ASignalRequestsTheStopAndEndsAWaitEarly) {
    for (int sig : {SIGINT, SIGTERM}) {
        std::string error;
        auto stop = stop_signals::install(error);
        ASSERT_TRUE(stop) << error;
        EXPECT_FALSE(stop->stop_requested());
        EXPECT_TRUE(stop->wait_until(std::chrono::steady_clock::now())) << "a deadline passed: no wait";

        // The signal comes from another thread while this one waits: a
        // wait of an hour returns (the test would hang otherwise).
        const pthread_t waiter = ::pthread_self();
        std::thread sender([&] {
            std::this_thread::sleep_for(20ms);
            ::pthread_kill(waiter, sig);
        });
        EXPECT_FALSE(stop->wait_until(std::chrono::steady_clock::now() + 1h));
        sender.join();
        EXPECT_TRUE(stop->stop_requested());
        EXPECT_FALSE(stop->wait_until(std::chrono::steady_clock::now() + 1h)) << "stays requested";
    }
    EXPECT_EQ(handler_of(SIGINT), SIG_DFL) << "the previous handler is back";
    EXPECT_EQ(handler_of(SIGTERM), SIG_DFL);
}

TEST(StopSignals, ASignalSentToTheProcessIsTakenToo) {
    std::string error;
    auto stop = stop_signals::install(error);
    ASSERT_TRUE(stop) << error;
    ::raise(SIGTERM);
    EXPECT_TRUE(stop->stop_requested());
}

TEST(SystemWallClock, GivesTheLocalTimeWithItsOffset) {
    system_read_clock clock;
    const local_time t = clock.now();
    EXPECT_GE(t.millisecond, 0);
    EXPECT_LE(t.millisecond, 999);
    EXPECT_GE(t.year, 2020);
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    EXPECT_EQ(t.utc_offset_minutes * 60, tm.tm_gmtoff);
}

}  // namespace
}  // namespace dorvan
