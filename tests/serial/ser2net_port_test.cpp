// The network ports against a real ser2net on 127.0.0.1, serving the
// simulated PCU's pseudo-terminal, read with the console's own exchange.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "link_reads.h"
#include "serial/network_port.h"
#include "serial/open_port.h"
#include "sim/pty_host.h"
#include "support/ser2net_server.h"
#include "support/temp_dir.h"

namespace dorvan {
namespace {

using testing::read_hc11_word;
using testing::ser2net_server;

constexpr port_settings deadlines{300, 300, 3000};

// The pinned words every read here expects.
const struct {
    uint16_t address;
    // 0x00ff and 0xff00 are each other with the bytes swapped, and 0x1234 has four different
    // digits, so a swapped word cannot pass for the right one at those addresses.
    uint16_t value;
} pinned[] = {{0x0100, 0x00ff}, {0x0104, 0x1234}, {0x0108, 0xff00}, {0x010a, 0x0000}};

// Each test serves one URL form: ser2net gives the device to one
// connection at a time, and a connection that comes while the last one is
// still being closed gets "Port's device already in use" instead.
class Ser2netPort : public ::testing::TestWithParam<port_kind> {
protected:
    void SetUp() override {
        if (ser2net_server::program().empty()) GTEST_SKIP() << "ser2net is not installed (Debian package ser2net)";
        std::string tmpl = testing::temp_root() + "/dorvan-pcu-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        host_options o;
        o.link_path = dir_ + "/pcu";
        for (const auto& p : pinned) {
            char setting[32];
            std::snprintf(setting, sizeof setting, "hc11 %04x=%04x", p.address, p.value);
            o.settings.push_back(setting);
        }
        std::string error;
        pcu_ = pty_host::start(o, error);
        ASSERT_NE(pcu_, nullptr) << error;
    }
    void TearDown() override {
        server_.reset();
        pcu_.reset();
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

    void start_server(const std::string& line = "9600n81,local") {
        server_ = std::make_unique<ser2net_server>(dir_ + "/pcu", line);
        std::string error;
        // A fatal assertion leaves only this helper, not the test that called it, so the tests
        // wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(server_->start(error)) << error;
    }

    // Needs server_ to be set. It goes on working after stop(), which leaves the object in place.
    std::string url() const { return GetParam() == port_kind::rfc2217 ? server_->rfc2217_url() : server_->socket_url(); }

    static void expect_pinned_values(serial_port& port, const std::string& url) {
        // Three rounds over four words make 12 exchanges, the least number ValuesAreReadExactly
        // then asks of the PCU's own count.
        for (int round = 0; round < 3; ++round)
            for (const auto& p : pinned)
                EXPECT_EQ(read_hc11_word(port, p.address), std::optional<uint16_t>(p.value))
                    << url << " at " << std::hex << p.address;
    }

    // The speed of the PCU's side of the line, as the server left it.
    speed_t device_speed() const {
        // Line settings belong to the terminal, not to a descriptor, so a second open of the
        // device sees what the server set. O_NOCTTY keeps it from becoming the test's controlling
        // terminal.
        const int fd = ::open((dir_ + "/pcu").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        termios t{};
        const bool ok = fd >= 0 && ::tcgetattr(fd, &t) == 0;
        if (fd >= 0) ::close(fd);
        // B0 stands for a failed open or query; it equals neither speed the test compares with, so
        // a failure cannot pass.
        return ok ? ::cfgetospeed(&t) : B0;
    }

    std::string dir_;
    std::unique_ptr<pty_host> pcu_;
    std::unique_ptr<ser2net_server> server_;
    std::string error_;
};

TEST_P(Ser2netPort, ValuesAreReadExactly) {
    ASSERT_NO_FATAL_FAILURE(start_server());
    std::string error;
    auto port = open_port(url(), deadlines, error);
    ASSERT_NE(port, nullptr) << error << "\n" << server_->log();
    testing::program_line_as_a_screen_load(*port);
    expect_pinned_values(*port, url());
    EXPECT_GE(pcu_->stats().exchanges, 12u);
}

TEST_P(Ser2netPort, SetsTheLineOnlyOverRfc2217) {
    // The server's own line for the device is 19200 baud.
    ASSERT_NO_FATAL_FAILURE(start_server("19200n81,local"));
    port_target target;
    std::string error;
    ASSERT_TRUE(parse_port_target(url(), target, error)) << error;
    // Opened as a network_port rather than through open_port, because the checks below need
    // telnet().
    auto port = network_port::open(target, deadlines, error);
    ASSERT_NE(port, nullptr) << error;
    testing::program_line_as_a_screen_load(*port);
    // A value that came back shows the server has the device open and in use before its speed is
    // looked at.
    ASSERT_EQ(read_hc11_word(*port, 0x0104), std::optional<uint16_t>(0x1234));
    if (GetParam() == port_kind::socket) {
        EXPECT_EQ(device_speed(), static_cast<speed_t>(B19200)) << "the server's line";
        EXPECT_EQ(port->telnet(), nullptr);
        return;
    }
    // The server began at 19200, so 9600 here can only have come from the port's own request.
    EXPECT_EQ(device_speed(), static_cast<speed_t>(B9600));
    ASSERT_NE(port->telnet(), nullptr);
    EXPECT_TRUE(port->telnet()->binary_in());
    EXPECT_TRUE(port->telnet()->binary_out());
    EXPECT_TRUE(port->telnet()->com_port_agreed());
    EXPECT_EQ(port->telnet()->answers().baud, 9600u);
}

TEST_P(Ser2netPort, PollingResumesAfterTheServerIsStoppedAndStartedAgain) {
    ASSERT_NO_FATAL_FAILURE(start_server());
    std::string error;
    auto port = open_port(url(), deadlines, error);
    ASSERT_NE(port, nullptr) << error;
    ASSERT_EQ(read_hc11_word(*port, 0x0104), std::optional<uint16_t>(0x1234));

    server_->stop();
    // The first failure may be no more than the lost connection being noticed; the second read
    // begins with it already lost.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(read_hc11_word(*port, 0x0104), std::nullopt) << "while down";

    ASSERT_TRUE(server_->start(error)) << error;
    // The first exchange after the restart reconnects.
    EXPECT_EQ(read_hc11_word(*port, 0x0104), std::optional<uint16_t>(0x1234)) << server_->log();
    expect_pinned_values(*port, url());
}

TEST_P(Ser2netPort, AServerThatIsDownAtStartIsRefusedByUrl) {
    ASSERT_NO_FATAL_FAILURE(start_server());
    // Starting and then stopping the server leaves a URL whose port nobody listens on, so the
    // connect is refused at once.
    server_->stop();
    std::string error;
    EXPECT_EQ(open_port(url(), deadlines, error), nullptr);
    EXPECT_EQ(error, "cannot connect to " + url() + ": Connection refused");
}

TEST_P(Ser2netPort, ASecondClientIsTurnedDownAtStartAndTheFirstGoesOn) {
    ASSERT_NO_FATAL_FAILURE(start_server());
    std::string error;
    auto first = open_port(url(), deadlines, error);
    ASSERT_NE(first, nullptr) << error;
    ASSERT_EQ(read_hc11_word(*first, 0x0104), std::optional<uint16_t>(0x1234));

    std::string second_error;
    EXPECT_EQ(open_port(url(), deadlines, second_error), nullptr);
    // ser2net says why and closes; when our telnet opening reached it first,
    // its close resets the connection and its words may be lost on the way.
    EXPECT_THAT(second_error, ::testing::AnyOf(::testing::Eq("cannot connect to " + url() +
                                                           ": the server closed the connection (\"Port already in use\")"),
                                             ::testing::Eq("cannot connect to " + url() + ": the server closed the connection")));
    EXPECT_EQ(read_hc11_word(*first, 0x0108), std::optional<uint16_t>(0xff00));
}

TEST_P(Ser2netPort, EveryByteValuePassesUnchangedEachWay) {
    // A line of our own here, to send and see every byte on the device side.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    char name[128] = {};
    ASSERT_EQ(::ptsname_r(master, name, sizeof name), 0);
    // Raw on the device side, as a serial line is, and held open so that
    // the server's close is no hang-up.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(slave, 0);
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    // start_server would serve the PCU's link; this server gets the pseudo-terminal made above
    // instead.
    server_ = std::make_unique<ser2net_server>(name);
    ASSERT_TRUE(server_->start(error_)) << error_;
    auto port = open_port(url(), deadlines, error_);
    ASSERT_NE(port, nullptr) << error_;

    auto read_master = [&](std::string& got, size_t n) {
        // The bytes arrive in pieces of any size, so they are gathered until n are there or five
        // seconds are over. A shortfall is left for the caller's comparison to show.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 100) == 1) {
                char buf[64];
                const ssize_t r = ::read(master, buf, sizeof buf);
                if (r > 0) got.append(buf, static_cast<size_t>(r));
            }
        }
    };
    std::string all;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and never reach 256.
    // The values include 0xff, which telnet must double, and XON and XOFF, which flow control
    // would swallow.
    for (int v = 0; v < 256; ++v) all += static_cast<char>(v);

    for (unsigned char c : all) ASSERT_TRUE(port->send_char(c));
    std::string got;
    read_master(got, all.size());
    EXPECT_EQ(got, all);

    ASSERT_EQ(::write(master, all.data(), all.size()), static_cast<ssize_t>(all.size()));
    std::string received;
    for (size_t i = 0; i < all.size(); ++i) {
        uint8_t c = 0;
        // Stopping at the first time-out costs one deadline for a lost byte instead of one for
        // each byte still expected.
        if (!port->receive_char(c)) break;
        received += static_cast<char>(c);
    }
    EXPECT_EQ(received, all);
    // The port and the server close before the slave does, so the device side stays open
    // throughout their shutdown.
    port.reset();
    server_.reset();
    ::close(slave);
    ::close(master);
}

// Each test runs once for each kind, with a fixture and server of its own; the name replaces the
// bare index in the test's name.
INSTANTIATE_TEST_SUITE_P(Urls, Ser2netPort, ::testing::Values(port_kind::rfc2217, port_kind::socket),
                         [](const auto& info) { return info.param == port_kind::rfc2217 ? "rfc2217" : "socket"; });

}  // namespace
}  // namespace dorvan
