// The stop request on the real signals of this process.
#include "script/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST(StopSignals, TellsWhichSignalAskedForTheStop) {
    for (int sig : {SIGINT, SIGTERM}) {
        std::string error;
        auto stop = stop_signals::install(error);
        ASSERT_TRUE(stop) << error;
        EXPECT_EQ(stop_signals::signal_taken(), 0);
        ::raise(sig);
        EXPECT_EQ(stop_signals::signal_taken(), sig);
        stop.reset();
        EXPECT_EQ(stop_signals::signal_taken(), sig) << "kept for the end of the run";
    }
}

// Ignored by whoever started the run (nohup, a script's background job), a
// signal stays ignored: it neither stops the run nor, later, ends it.
TEST(StopSignals, ASignalIgnoredAtTheStartStaysIgnored) {
    struct sigaction ignore {}, before{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(::sigaction(SIGINT, &ignore, &before), 0);
    {
        std::string error;
        auto stop = stop_signals::install(error);
        ASSERT_TRUE(stop) << error;
        EXPECT_EQ(handler_of(SIGINT), SIG_IGN);
        ::raise(SIGINT);
        EXPECT_FALSE(stop->stop_requested());
        ::raise(SIGTERM);
        EXPECT_EQ(stop_signals::signal_taken(), SIGTERM) << "the other one is still taken";
    }
    EXPECT_EQ(handler_of(SIGINT), SIG_IGN);
    ::sigaction(SIGINT, &before, nullptr);
}

// The end of a stopped run: the process ends by the signal, whatever
// handler was set for it, as a shell expects of a program it ended.
TEST(EndBySignal, TheProcessEndsByTheSignalWithItsDefaultAction) {
    for (int sig : {SIGINT, SIGTERM}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::string error;
            auto stop = stop_signals::install(error);
            ::raise(sig);
            stop.reset();
            sigset_t held;
            sigemptyset(&held);
            sigaddset(&held, sig);
            ::pthread_sigmask(SIG_BLOCK, &held, nullptr);  // held back when the run ends: still raised
            struct sigaction caught {};
            caught.sa_handler = [](int) {};
            sigemptyset(&caught.sa_mask);
            ::sigaction(sig, &caught, nullptr);
            end_by_signal(sig);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), sig);
        }
    }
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
