// The slow-character fault of the simulated PCU, switched off while its
// characters are still waiting to go out: they go at once, so a test that
// ends the fault sees the line recover at once rather than trickle on at the
// old pace behind one another for as long as the fault lasted.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/raw_tty.h"

#include <chrono>
#include <string>
#include <thread>

#include "sim/pty_host.h"

namespace dorvan::faults {
namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

using dorvan::testing::open_raw;

// What comes on fd up to the monitor's prompt, or until the deadline.
std::string read_to_prompt(int fd, steady::time_point deadline) {
    std::string got;
    while (got.find('?') == std::string::npos) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - steady::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buf[64];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

TEST(SlowCharacters, EndingTheFaultSendsWhatWaitsAtOnce) {
    host_options o;
    o.settings = {"hc11 0104=00ff"};
    o.faults.slow_char_ms = 5000;  // the whole answer would take a minute
    std::string error;
    auto host = pty_host::start(o, error);
    ASSERT_TRUE(host) << error;
    const int fd = open_raw(host->slave_path());
    ASSERT_GE(fd, 0);

    ASSERT_EQ(::write(fd, "a0104\r", 6), 6);
    // The command is in and its answer queued at the slow pace.
    const auto limit = steady::now() + 3s;
    while (host->stats().exchanges < 1 && steady::now() < limit) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(host->stats().exchanges, 1u);

    host->set_faults({});
    // Well before the first slow character would have gone.
    EXPECT_EQ(read_to_prompt(fd, steady::now() + 2500ms), "a0104\r00ff\r\n?");
    ::close(fd);
}

}  // namespace
}  // namespace dorvan::faults
