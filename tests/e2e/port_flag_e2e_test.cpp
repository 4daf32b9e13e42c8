// The exclusive flag of the PCU's port after the console or `dorvan read`
// is ended by a signal: the real binary on the simulated PCU's
// pseudo-terminal, the flag read from the device with TIOCGEXCL.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#if defined(DORVAN_BINARY) && defined(DORVAN_PCU_SIM)

#include "dorvan_fixture.h"

namespace dorvan::e2e {
namespace {

// The exclusive flag of the device at `path`, or nullopt when it cannot be
// read. Root opens a held device all the same and reads the flag; anyone
// else is refused with EBUSY while it is set.
std::optional<bool> exclusive_flag(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == EBUSY) return true;
    if (fd < 0) return std::nullopt;
    int flag = 0;
    const bool read = ::ioctl(fd, TIOCGEXCL, &flag) == 0;
    ::close(fd);
    if (!read) return std::nullopt;
    return flag != 0;
}

struct ending_signal {
    const char* name;
    int sig;
};

void PrintTo(const ending_signal& c, std::ostream* os) { *os << c.name; }

const auto signals = ::testing::Values(ending_signal{"sigrtmin", SIGRTMIN}, ending_signal{"sigrtmax", SIGRTMAX},
                                       ending_signal{"sigterm", SIGTERM});
const auto signal_name = [](const auto& info) { return std::string(info.param.name); };

class PortFlagAfterSignal : public ::testing::TestWithParam<ending_signal> {
protected:
    work_dir dir;
};

TEST_P(PortFlagAfterSignal, TheConsoleGivesThePortBack) {
    if (!tmux_session::available()) GTEST_SKIP() << "tmux is not installed; end-to-end terminal tests need it";
    const ending_signal& p = GetParam();
    pcu_sim sim(dir, {});
    tmux_session s(dorvan_command({"--port", sim.link(), "--count-ns", "0"}), in_dir(dir.path()));
    ASSERT_NO_FATAL_FAILURE(to_screen(s));
    ASSERT_EQ(exclusive_flag(sim.slave()), std::optional<bool>(true)) << "the console holds its port";
    s.signal(p.sig);
    ASSERT_EQ(s.wait_exit(patience), 128 + p.sig) << s.capture().text();
    EXPECT_EQ(exclusive_flag(sim.slave()), std::optional<bool>(false));
}

TEST_P(PortFlagAfterSignal, DorvanReadGivesThePortBack) {
    const ending_signal& p = GetParam();
    pcu_sim sim(dir, {});
    child_process read;
    std::string error;
    ASSERT_TRUE(read.start({dorvan_binary, "read", "-p", sim.link(), "--count-ns", "0", "--every", "0.05", "H,0100"},
                           child_options().output_to(dir.file("read.out"), dir.file("read.err")), error))
        << error;
    ASSERT_TRUE(wait_until([&] { return read_text(dir.file("read.out")).find('\n') != std::string::npos; }, patience))
        << read_text(dir.file("read.err"));
    ASSERT_EQ(exclusive_flag(sim.slave()), std::optional<bool>(true)) << "dorvan read holds its port";
    read.signal(p.sig);
    const std::optional<int> status = read.wait_exit(patience);
    ASSERT_TRUE(status) << "dorvan read did not end";
    // SIGTERM asks for a stop after the round in progress; the others end it at once.
    if (p.sig != SIGTERM) {
        EXPECT_EQ(*status, 128 + p.sig);
    }
    EXPECT_EQ(exclusive_flag(sim.slave()), std::optional<bool>(false));
}

INSTANTIATE_TEST_SUITE_P(Signals, PortFlagAfterSignal, signals, signal_name);

}  // namespace
}  // namespace dorvan::e2e

#endif
