// The ports' waits and the wait hook (serial_port.h): a wait for a character
// that would last past the hook's moment wakes then, runs the hook's work
// and waits on to its own deadline; so does the sleep of a port that is
// gone. Real pseudo-terminals and loopback sockets, real time.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "serial/network_port.h"
#include "serial/open_port.h"
#include "serial/termios_port.h"
#include "support/timed_work.h"
#include "support/pty_pair.h"
#include "support/temp_dir.h"

namespace dorvan {
namespace {

using namespace std::chrono_literals;
using steady = wait_hook::clock;

using testing::timed_work;

using testing::pty;

// A listener on 127.0.0.1 that takes one connection.
struct server {
    int fd = -1;
    uint16_t port = 0;
    server() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) return;
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~server() {
        if (fd >= 0) ::close(fd);
    }
    server(const server&) = delete;
    server& operator=(const server&) = delete;
    std::string url() const { return "socket://127.0.0.1:" + std::to_string(port); }
    int accept_one() const {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) != 1) return -1;
        return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
};

constexpr port_settings deadlines_300ms{300, 300, 1000};

// The port of a device at `path`, or null with the reason told.
std::unique_ptr<termios_port> open_device(const std::string& path) {
    std::string error;
    auto port = termios_port::open(path, deadlines_300ms, error);
    EXPECT_NE(port, nullptr) << error;
    return port;
}

// A network port connected to the server, whose end of the connection is
// `peer`; null when either failed.
std::unique_ptr<serial_port> connect_to(const server& s, int& peer) {
    std::string error;
    auto port = open_port(s.url(), deadlines_300ms, error);
    EXPECT_NE(port, nullptr) << error;
    peer = port ? s.accept_one() : -1;
    EXPECT_GE(peer, 0);
    return peer >= 0 ? std::move(port) : nullptr;
}

// The receive waits its whole deadline for a character that does not come,
// and the hook's work ran once on the way, near its moment.
void expect_woken_on_the_way(serial_port& port, timed_work& work) {
    port.set_wait_hook(&work);
    const auto start = steady::now();
    work.at = start + 50ms;
    uint8_t c = 0;
    EXPECT_FALSE(port.receive_char(c));
    const auto end = steady::now();
    EXPECT_GE(end - start, 300ms) << "the wait went on to its deadline";
    ASSERT_EQ(work.runs.size(), 1u);
    EXPECT_GE(work.runs[0] - start, 50ms);
    EXPECT_LT(work.runs[0] - start, 250ms) << "woken near the hook's moment, not at the deadline";
}

TEST(PortWaitHook, ATermiosReceiveWakesForTheHookAndWaitsOn) {
    pty line;
    ASSERT_TRUE(line.ok());
    auto port = open_device(line.slave_path);
    ASSERT_NE(port, nullptr);
    timed_work work;
    expect_woken_on_the_way(*port, work);
}

TEST(PortWaitHook, ACharacterBeforeTheHooksMomentEndsTheWaitWithoutIt) {
    pty line;
    ASSERT_TRUE(line.ok());
    auto port = open_device(line.slave_path);
    ASSERT_NE(port, nullptr);
    timed_work work;
    port->set_wait_hook(&work);
    work.at = steady::now() + 10s;
    ASSERT_EQ(::write(line.master, "k", 1), 1);
    uint8_t c = 0;
    EXPECT_TRUE(port->receive_char(c));
    EXPECT_EQ(c, 'k');
    EXPECT_TRUE(work.runs.empty());
}

TEST(PortWaitHook, ATermiosPortThatIsGoneSleepsItsDeadlineWakingForTheHook) {
    pty line;
    ASSERT_TRUE(line.ok());
    // Opened by a link, which goes with the device: the pty's own name may
    // be another test's device a moment later.
    testing::temp_dir dir("dorvan-wait-hook");
    const std::string link = dir.file("pcu");
    ASSERT_EQ(::symlink(line.slave_path.c_str(), link.c_str()), 0);
    auto port = open_device(link);
    ASSERT_NE(port, nullptr);
    line.close_master();  // the adapter is pulled: the slave hangs up
    ::unlink(link.c_str());
    timed_work work;
    expect_woken_on_the_way(*port, work);  // noticing the hang-up
    timed_work again;
    expect_woken_on_the_way(*port, again);  // gone: the reopen fails, then the sleep
}

TEST(PortWaitHook, ANetworkReceiveWakesForTheHookAndWaitsOn) {
    server s;
    ASSERT_GT(s.port, 0);
    int peer = -1;
    auto port = connect_to(s, peer);
    ASSERT_NE(port, nullptr);
    timed_work work;
    expect_woken_on_the_way(*port, work);
    ::close(peer);
}

TEST(PortWaitHook, ANetworkPortWhoseServerWentAwaySleepsWakingForTheHook) {
    server s;
    ASSERT_GT(s.port, 0);
    int peer = -1;
    auto port = connect_to(s, peer);
    ASSERT_NE(port, nullptr);
    ::close(peer);
    uint8_t c = 0;
    while (port->receive_char(c)) {
    }  // the close is seen
    timed_work work;
    expect_woken_on_the_way(*port, work);
}

TEST(PortWaitHook, WithoutAHookAWaitIsAsBefore) {
    pty line;
    ASSERT_TRUE(line.ok());
    auto port = open_device(line.slave_path);
    ASSERT_NE(port, nullptr);
    timed_work work;
    port->set_wait_hook(&work);
    port->set_wait_hook(nullptr);
    work.at = steady::now();
    uint8_t c = 0;
    const auto start = steady::now();
    EXPECT_FALSE(port->receive_char(c));
    EXPECT_GE(steady::now() - start, 300ms);
    EXPECT_TRUE(work.runs.empty());
}

}  // namespace
}  // namespace dorvan
