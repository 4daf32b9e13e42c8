// The network port over real loopback sockets: a listener made here stands
// for the serial device server (the real one, ser2net, is in
// ser2net_port_test.cpp).
#include "serial/network_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <chrono>
#include <cstdio>
#include <limits>
#include <optional>
#include <thread>
#include <string>

#include <gtest/gtest.h>

#include "serial/exchange.h"
#include "serial/network_port.h"
#include "serial/open_port.h"
#include "support/hostile_server.h"

namespace dorvan {
namespace {

// The first two are the send and receive deadlines in milliseconds, kept short because many tests
// wait them out. The test of the dropped connection works out its least wall time from 30 ms, so
// change both together.
constexpr port_settings short_deadlines{30, 30, 1000};

// The clock is a parameter so that elapsed time and the processor time of the process can be
// measured in the same way.
double now_seconds(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A TCP listener on 127.0.0.1 with a port of its own.
class listener {
public:
    // Port 0 lets the kernel pick a free port; a given number serves to come back on a port used
    // before. A constructor cannot use ASSERT, so a failure leaves fd_ at -1 and the test has to
    // check ok().
    explicit listener(int backlog = 4, uint16_t port = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Without SO_REUSEADDR, binding again to a port whose old connections are still winding
        // down could fail, and one test brings its server back on the same port.
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, backlog) != 0) {
            ::close(fd_);
            // Keeps the destructor from closing the same descriptor a second time.
            fd_ = -1;
            return;
        }
        // The bind may have asked for port 0, so the number really given has to be read back.
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~listener() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice.
    listener(const listener&) = delete;
    listener& operator=(const listener&) = delete;

    bool ok() const { return fd_ >= 0; }
    uint16_t port() const { return port_; }
    std::string url(const char* scheme = "socket") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
    }
    // The next connection, waiting at most timeout_ms; -1 for none.
    int accept_one(int timeout_ms = 1000) const {
        // A time-out and a poll error both give -1. With timeout_ms 0 it only looks whether a
        // connection is already queued. The caller has to close the descriptor it gets.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) != 1) return -1;
        return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A port number on 127.0.0.1 where nothing listens.
uint16_t closed_port() {
    // The kernel chose the number as free, and the listener goes as the function returns, so a
    // later connect finds nobody there and is refused.
    listener l;
    return l.port();  // closed again when l goes
}

// Gives nullopt for silence, for an error and for a connection the other side has closed, where
// recv returns 0.
std::optional<uint8_t> read_byte(int fd, int timeout_ms = 1000) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) != 1) return std::nullopt;
    uint8_t c = 0;
    if (::recv(fd, &c, 1, 0) != 1) return std::nullopt;
    return c;
}

TEST(NetworkPort, ASocketPortMovesBytesUnchangedEachWay) {
    listener server;
    ASSERT_TRUE(server.ok());
    std::string error;
    // The open succeeds before accept_one is called: the kernel completes the handshake for a
    // listening socket and queues the connection, so one thread can play both ends.
    auto port = open_port(server.url(), short_deadlines, error);
    ASSERT_NE(port, nullptr) << error;
    const int peer = server.accept_one();
    ASSERT_GE(peer, 0);

    port->program_line();  // the server's line: nothing goes out
    // The socket scheme carries raw bytes, so CR, LF, NUL and values above 0x7f have to come out
    // as they went in.
    const uint8_t bytes[] = {'a', '\r', '\n', 0x00, 0x11, 0x13, 0xff, 0xfe};
    // Each byte is read back before the next is sent, so an added, lost or changed byte shows up
    // at the byte where it happened.
    for (uint8_t b : bytes) {
        ASSERT_TRUE(port->send_char(b));
        EXPECT_EQ(read_byte(peer), std::optional<uint8_t>(b)) << "sent " << int(b);
    }
    for (uint8_t b : bytes) {
        ASSERT_EQ(::send(peer, &b, 1, 0), 1);
        uint8_t got = 0;
        ASSERT_TRUE(port->receive_char(got)) << "expected " << int(b);
        EXPECT_EQ(got, b);
    }
    // A value that was not sent, to show that a receive that times out leaves its argument alone.
    // The time-out also proves that no surplus byte followed the others.
    uint8_t c = 0x55;
    EXPECT_FALSE(port->receive_char(c));
    EXPECT_EQ(c, 0x55);
    ::close(peer);
}

TEST(NetworkPort, DiscardTakesAtMostTheGivenCountOfWaitingBytes) {
    listener server;
    ASSERT_TRUE(server.ok());
    std::string error;
    auto port = open_port(server.url(), short_deadlines, error);
    ASSERT_NE(port, nullptr) << error;
    const int peer = server.accept_one();
    ASSERT_GE(peer, 0);
    ASSERT_EQ(::send(peer, "xyz", 3, 0), 3);
    uint8_t c = 0;
    // Discarding takes only what is already waiting, so the test must first know that the bytes
    // have arrived; this receive waits for them.
    ASSERT_TRUE(port->receive_char(c));  // once the bytes are here
    EXPECT_EQ(c, 'x');
    // Takes the 'y'. The 'z' is waiting as well but is beyond the count, so the next receive must
    // find it.
    port->discard_pending(1);
    ASSERT_TRUE(port->receive_char(c));
    EXPECT_EQ(c, 'z');
    ::close(peer);
}

TEST(NetworkPort, AServerThatIsNotThereAtStartIsNamedInOneLine) {
    const uint16_t nothing = closed_port();
    // Both schemes must fail in the same words, with the URL as it was given and the system's
    // reason.
    for (const char* scheme : {"socket", "rfc2217"}) {
        const std::string url = std::string(scheme) + "://127.0.0.1:" + std::to_string(nothing);
        std::string error;
        EXPECT_EQ(open_port(url, short_deadlines, error), nullptr);
        EXPECT_EQ(error, "cannot connect to " + url + ": Connection refused");
    }
    std::string error;
    // Port 0 is turned down while the URL is read, before any connection is tried, hence the
    // different message.
    EXPECT_EQ(open_port("socket://127.0.0.1:0", short_deadlines, error), nullptr);
    EXPECT_EQ(error, "bad port URL socket://127.0.0.1:0: the port must be a number from 1 to 65535");
}

TEST(NetworkPort, AServerThatDoesNotAnswerAtStartFailsByTheConnectDeadline) {
    // A listener whose queue is full answers no more handshakes.
    listener server(0);
    ASSERT_TRUE(server.ok());
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, so that connect returns at once even when the handshake gets no answer.
        // The results are ignored on purpose: some of these connections only have to fill the
        // queue, and they stay open until the end to keep it full.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(server.port());
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(fd);
    }
    port_settings s = short_deadlines;
    // The lower bound below is 0.2 * 0.95 = 0.19 s, so giving up early fails the test too. The
    // upper bound is wide to allow for a slow machine.
    s.connect_timeout_ms = 200;
    const double start = now_seconds(CLOCK_MONOTONIC);
    std::string error;
    EXPECT_EQ(open_port(server.url(), s, error), nullptr);
    const double took = now_seconds(CLOCK_MONOTONIC) - start;
    EXPECT_EQ(error, "cannot connect to " + server.url() + ": no answer within 200 ms");
    EXPECT_GE(took, 0.2 * 0.95);
    EXPECT_LT(took, 2.0);
    for (int fd : fillers) ::close(fd);
}

// A loopback address as the resolver gives it.
tcp_address loopback(uint16_t port) {
    tcp_address t;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    // The bytes are copied into the address storage, and len tells how many of them count for an
    // IPv4 address.
    std::memcpy(&t.addr, &a, sizeof a);
    t.len = sizeof a;
    return t;
}

// A name the test resolves itself: its addresses in the order given.
tcp_resolver names(std::vector<tcp_address> addresses) {
    // The addresses are captured by value, so the resolver stays usable after names() has
    // returned. The port passed in is ignored, since each address carries its own; the 4001 in the
    // test's URL is never connected to.
    return [addresses](const std::string& host, uint16_t, std::vector<tcp_address>& out, std::string& error) {
        // Any other host fails, so a successful open also shows that the name in the URL reached
        // the resolver unchanged.
        if (host != "pcu-bench") {
            error = "Name or service not known";
            return false;
        }
        out = addresses;
        return true;
    };
}

TEST(NetworkPort, ANameWithSeveralAddressesIsReachedAtTheOneThatAnswers) {
    dorvan::testing::hostile_server silent(dorvan::testing::hostile_kind::unanswered_connect);
    listener live;
    ASSERT_TRUE(silent.ok());
    ASSERT_TRUE(live.ok());
    const struct {
        const char* name;
        std::vector<tcp_address> addresses;
    } cases[] = {
        {"the first never answers", {loopback(silent.port()), loopback(live.port())}},
        {"the first refuses", {loopback(closed_port()), loopback(live.port())}},
        {"two never answer", {loopback(silent.port()), loopback(silent.port()), loopback(live.port())}},
    };
    for (const auto& c : cases) {
        port_target target;
        std::string error;
        ASSERT_TRUE(parse_port_target("socket://pcu-bench:4001", target, error));
        port_settings s = short_deadlines;
        // This deadline covers the whole open, not each address. A silent first address must
        // therefore not use it up, and the time check below fails if the live one is reached only
        // after 2 s.
        s.connect_timeout_ms = 2000;
        const double start = now_seconds(CLOCK_MONOTONIC);
        const auto port = network_port::open(target, s, error, names(c.addresses));
        EXPECT_NE(port, nullptr) << c.name << ": " << error;
        EXPECT_LT(now_seconds(CLOCK_MONOTONIC) - start, 2.0) << c.name;
        // No wait is needed: if the open succeeded through the live listener, its connection is
        // already queued. Taking it out also leaves the queue empty for the next case, so that an
        // old connection cannot pass for a new one.
        const int accepted = live.accept_one(0);
        EXPECT_GE(accepted, 0) << c.name;
        if (accepted >= 0) ::close(accepted);
    }
}

TEST(NetworkPort, ANameLookupThatNeverAnswersEndsAtTheConnectDeadline) {
    // The resolver hangs until the test is done with it.
    auto release = std::make_shared<std::promise<void>>();
    // The resolver holds its own copy of the shared future. The open returns while the lookup is
    // still blocked, so the lookup must not depend on this test's local variables.
    std::shared_future<void> released = release->get_future().share();
    const tcp_resolver hanging = [released](const std::string&, uint16_t, std::vector<tcp_address>&,
                                            std::string& error) {
        // The limit of 30 s lies far beyond the deadline under test, yet lets the lookup end even
        // if it is never released.
        released.wait_for(std::chrono::seconds(30));
        error = "released";
        return false;
    };
    port_target target;
    std::string error;
    ASSERT_TRUE(parse_port_target("rfc2217://pcu-bench:2217", target, error));
    port_settings s = short_deadlines;
    s.connect_timeout_ms = 200;
    const double start = now_seconds(CLOCK_MONOTONIC);
    EXPECT_EQ(network_port::open(target, s, error, hanging), nullptr);
    const double took = now_seconds(CLOCK_MONOTONIC) - start;
    EXPECT_EQ(error, "cannot connect to rfc2217://pcu-bench:2217: no answer within 200 ms");
    // The 200 ms deadline and 1 s of allowance.
    EXPECT_LT(took, 1.2);
    // Lets the lookup that is still waiting return now instead of after its 30 s.
    release->set_value();
}

// An address written as numbers is no name to look up: it is reached
// without the resolver (and without a thread for it).
TEST(NetworkPort, AnAddressWrittenAsNumbersIsReachedWithoutALookup) {
    listener live;
    ASSERT_TRUE(live.ok());
    bool asked = false;
    // Refuses every name, so a lookup would be noticed twice: by the flag and by the failure of
    // the open. Capturing the flag by reference is enough as long as no lookup outlives the test.
    const tcp_resolver refusing = [&asked](const std::string&, uint16_t, std::vector<tcp_address>&,
                                           std::string& error) {
        asked = true;
        error = "Name or service not known";
        return false;
    };
    port_target target;
    std::string error;
    ASSERT_TRUE(parse_port_target("socket://127.0.0.1:" + std::to_string(live.port()), target, error));
    const auto port = network_port::open(target, short_deadlines, error, refusing);
    EXPECT_NE(port, nullptr) << error;
    EXPECT_FALSE(asked);
    const int accepted = live.accept_one(0);
    EXPECT_GE(accepted, 0);
    if (accepted >= 0) ::close(accepted);
}

TEST(NetworkPort, AnIpv6AddressInBracketsIsReached) {
    // Set up by hand because the listener class above binds to an IPv4 address only.
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    // A machine without IPv6 skips the test instead of failing it; fd may be -1 here, hence the
    // check before the close.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) {
        if (fd >= 0) ::close(fd);
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    std::string error;
    // The brackets part the colons of the address from the one before the port number.
    auto port = open_port("socket://[::1]:" + std::to_string(ntohs(a.sin6_port)), short_deadlines, error);
    ASSERT_NE(port, nullptr) << error;
    const int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(port->send_char('6'));
    EXPECT_EQ(read_byte(peer), std::optional<uint8_t>('6'));
    ::close(peer);
    ::close(fd);
}

// The calls one exchange makes of its port: the stale input discarded, each
// command character sent and its echo waited for, no more sends after one
// fails, then the wait for the reply.
bool one_exchange(serial_port& port, const std::string& command) {
    port.discard_pending(4096);
    bool all_well = true;
    for (char ch : command) {
        // A failed send costs one send deadline and ends the command. With the reply wait below,
        // an exchange over a dead connection therefore takes two deadlines.
        if (!port.send_char(static_cast<uint8_t>(ch))) {
            all_well = false;
            break;
        }
        uint8_t echo = 0;
        // The receive stands before && so that it always runs. The other way round, one missing
        // echo would skip the waits for all later ones.
        all_well = port.receive_char(echo) && all_well;
    }
    uint8_t c = 0;
    // Here too the receive comes first: the reply is waited for even when the command has failed,
    // and the wall time expected of a dropped connection counts on that wait.
    return port.receive_char(c) && all_well;
}

TEST(NetworkPort, ADroppedConnectionFailsEachCallByItsDeadlineAsleepAndResumesWhenTheServerIsBack) {
    // Held by pointer so that the listener can be closed in the middle of the test; its number is
    // kept because the server has to return on the same port.
    auto server = std::make_unique<listener>();
    ASSERT_TRUE(server->ok());
    const uint16_t port_number = server->port();
    std::string error;
    auto port = open_port(server->url(), short_deadlines, error);
    ASSERT_NE(port, nullptr) << error;
    int peer = server->accept_one();
    ASSERT_GE(peer, 0);

    // Bytes sent just before the server goes are still delivered.
    ASSERT_EQ(::send(peer, "k", 1, 0), 1);
    ::close(peer);
    // With the listener gone too, a try to reconnect is refused and not merely left unanswered.
    server.reset();
    uint8_t c = 0;
    ASSERT_TRUE(port->receive_char(c));
    EXPECT_EQ(c, 'k');

    const double wall_start = now_seconds(CLOCK_MONOTONIC);
    // Two clocks, because failing in time is not enough: a port that polled in a busy loop would
    // meet the same deadlines but use about as much processor time as wall time. Five exchanges of
    // two 30 ms waits last at least 0.3 s, or 0.285 s with the 5% tolerance, and less than a
    // quarter of the wall time may be spent computing.
    const double cpu_start = now_seconds(CLOCK_PROCESS_CPUTIME_ID);
    constexpr int exchanges = 5;
    for (int i = 0; i < exchanges; ++i) EXPECT_FALSE(one_exchange(*port, "a0104\r")) << "exchange " << i;
    const double wall = now_seconds(CLOCK_MONOTONIC) - wall_start;
    const double cpu = now_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_start;
    // Each exchange spent its deadlines asleep: the failed send and the reply wait.
    EXPECT_GE(wall, exchanges * 2 * 0.030 * 0.95);
    EXPECT_LT(cpu, wall / 4) << "cpu " << cpu << " s over " << wall << " s";

    // The server is back on the same port: the next exchange reconnects.
    listener back(4, port_number);
    ASSERT_TRUE(back.ok());
    // Starts the exchange in the same order as one_exchange does, with the discard before the
    // first send. The test makes the calls one by one here because it must accept the new
    // connection and send the echo itself.
    port->discard_pending(4096);
    ASSERT_TRUE(port->send_char('a'));
    peer = back.accept_one();
    ASSERT_GE(peer, 0);
    EXPECT_EQ(read_byte(peer), std::optional<uint8_t>('a'));
    ASSERT_EQ(::send(peer, "a", 1, 0), 1);
    ASSERT_TRUE(port->receive_char(c));
    EXPECT_EQ(c, 'a');
    ::close(peer);
}

// An rfc2217 server that turns the new connection of a reconnection down
// ("Port already in use", as ser2net says, and the close): the try fails,
// and what the server said is not taken as the device's reply.
TEST(NetworkPort, WhatAServerSaysAsItRefusesAReconnectionIsNotTheDevices) {
    listener server(4);
    ASSERT_TRUE(server.ok());
    std::string error;
    // The listener sends no answer to any negotiation, and the open still has to give a port.
    auto port = open_port(server.url("rfc2217"), short_deadlines, error);
    ASSERT_NE(port, nullptr) << error;
    int peer = server.accept_one();
    ASSERT_GE(peer, 0);
    ::close(peer);  // the connection drops
    uint8_t c = 0;
    // Nothing was sent before the close, so this receive must fail, and the port gets to see that
    // the connection is gone.
    EXPECT_FALSE(port->receive_char(c));

    // The next connection is turned down.
    std::thread refuser([&] {
        const int again = server.accept_one();
        // If no reconnection comes within the second, the thread ends anyway, so the join below
        // cannot hang.
        if (again < 0) return;
        // The length sent is sizeof said - 1, to leave out the NUL that ends the literal.
        // MSG_NOSIGNAL keeps a connection the port has already closed from raising SIGPIPE.
        const char said[] = "Port already in use\r\n";
        ::send(again, said, sizeof said - 1, MSG_NOSIGNAL);
        ::close(again);
    });
    port->discard_pending(4096);
    EXPECT_FALSE(port->send_char('a'));
    // Joined before the last receive, so that by then the server has said everything and closed.
    // Text wrongly kept as device input would be there to be read.
    refuser.join();
    EXPECT_FALSE(port->receive_char(c)) << "took '" << static_cast<char>(c) << "' of what the server said";
}

TEST(NetworkPort, AServerThatDropsEveryConnectionCostsOneConnectionPerExchange) {
    listener server(16);
    ASSERT_TRUE(server.ok());
    std::string error;
    auto port = open_port(server.url(), short_deadlines, error);
    ASSERT_NE(port, nullptr) << error;

    // The server takes each connection and drops it at once.
    std::atomic<bool> stop{false};
    std::atomic<int> connections{0};
    std::thread dropper([&] {
        while (!stop) {
            // The short wait brings the loop back to look at stop about every 10 ms; with a long
            // one the join would have to wait for it.
            const int peer = server.accept_one(10);
            if (peer < 0) continue;
            ++connections;
            ::close(peer);
        }
    });
    // Once its connection is lost, an exchange must not try again for each remaining character.
    // One connection for the open and one for each of the 4 exchanges make 5.
    constexpr int exchanges = 4;
    for (int i = 0; i < exchanges; ++i) EXPECT_FALSE(one_exchange(*port, "a0104\r")) << "exchange " << i;
    // The last connection may still be in the queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Set only after the pause, which gives the dropper several rounds of 10 ms to count a
    // connection still queued.
    stop = true;
    dropper.join();
    // The one of the open, and one per exchange.
    EXPECT_EQ(connections, 1 + exchanges);
}

// ---- servers that misbehave

using testing::hostile_kind;
using testing::hostile_server;

double seconds_since(double start) { return now_seconds(CLOCK_MONOTONIC) - start; }

constexpr port_settings hostile_deadlines{100, 100, 1000};
// What a deadline may be overrun by on a loaded machine under the sanitizers.
constexpr double slack_s = 1.0;

struct hostile_case {
    const char* name;
    hostile_kind kind;
    const char* scheme;
};

// Each case pairs a kind of server with the URL scheme that the port uses to reach it.
class HostileServer : public ::testing::TestWithParam<hostile_case> {};

TEST_P(HostileServer, EveryWaitOfThePortEndsByItsDeadline) {
    const hostile_case& c = GetParam();
    hostile_server server(c.kind);
    ASSERT_TRUE(server.ok());
    double start = now_seconds(CLOCK_MONOTONIC);
    std::string error;
    auto port = open_port(server.url(c.scheme), hostile_deadlines, error);
    // None of these servers may make the open itself fail; the port must exist before its waits
    // can be timed.
    ASSERT_NE(port, nullptr) << error;
    // The connection and the 100 ms the open watches for a refusal.
    EXPECT_LT(seconds_since(start), 0.1 + slack_s);

    start = now_seconds(CLOCK_MONOTONIC);
    // With the largest int as the count, only the clock can end the discard while a server keeps
    // sending.
    port->discard_pending(std::numeric_limits<int>::max());
    EXPECT_LT(seconds_since(start), 0.1 + slack_s) << "discard";

    start = now_seconds(CLOCK_MONOTONIC);
    uint8_t b = 0;
    // Bytes that belong to the telnet layer are not device input, so the receive must time out
    // although some of these servers send without pause.
    EXPECT_FALSE(port->receive_char(b)) << "a device byte " << int(b) << " from a server that sends none";
    EXPECT_LT(seconds_since(start), 0.1 + slack_s) << "receive";

    start = now_seconds(CLOCK_MONOTONIC);
    // The results are ignored: whether a send succeeds may differ between the servers, and only
    // the time of three sends is limited.
    for (int i = 0; i < 3; ++i) port->send_char('a');
    EXPECT_LT(seconds_since(start), 3 * 0.1 + slack_s) << "send";
}

// The three kinds that send telnet traffic run over rfc2217 only: over a raw socket their bytes
// would count as device input and the receive would succeed. A server that never reads is tried
// with both schemes.
INSTANTIATE_TEST_SUITE_P(Servers, HostileServer,
                         ::testing::Values(hostile_case{"telnet_storm", hostile_kind::telnet_storm, "rfc2217"},
                                           hostile_case{"set_control_flood", hostile_kind::set_control_flood,
                                                        "rfc2217"},
                                           hostile_case{"endless_subnegotiation",
                                                        hostile_kind::endless_subnegotiation, "rfc2217"},
                                           hostile_case{"never_reads_rfc2217", hostile_kind::never_reads, "rfc2217"},
                                           hostile_case{"never_reads_socket", hostile_kind::never_reads, "socket"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NetworkPort, ADiscardOfAnEndlessStreamEndsWithinTheReceiveTimeOutAndTellsWhatWent) {
    // Over a raw socket the endless subnegotiation is an endless stream of
    // bytes that the device seems to send.
    hostile_server server(hostile_kind::endless_subnegotiation);
    ASSERT_TRUE(server.ok());
    std::string error;
    auto port = open_port(server.url("socket"), hostile_deadlines, error);
    ASSERT_NE(port, nullptr) << error;
    const double start = now_seconds(CLOCK_MONOTONIC);
    // No count and no silence can end this call, so it must stop by time and report what it threw
    // away.
    const discarded_input thrown = port->discard_pending(std::numeric_limits<int>::max());
    EXPECT_LT(seconds_since(start), 0.1 + slack_s);
    EXPECT_GT(thrown.count, discarded_input::kept_max);
    // Only the first kept_max bytes are kept as text, while count goes on past them; the memory
    // used does not grow with the stream.
    ASSERT_EQ(thrown.first.size(), discarded_input::kept_max);
    // The kept bytes are the earliest ones, not the latest. The literal is four bytes long, since
    // the x is no hex digit and so ends the escape before it.
    EXPECT_EQ(thrown.first.substr(0, 4), "\xff\xfa\x2cx");
    // A count is kept to as well.
    uint8_t b = 0;
    // Shows that the stream still runs after the discard, so the count of 2 below is a limit that
    // was kept and not all there was.
    ASSERT_TRUE(port->receive_char(b));
    EXPECT_EQ(port->discard_pending(2).count, 2u);
}

// The stale burst, then the honest monitor: once the burst has gone out,
// the exchanges are in step within a few, and stay so.
struct stale_case {
    const char* name;
    const char* scheme;
    uint64_t burst;
};

class StaleBurst : public ::testing::TestWithParam<stale_case> {};

TEST_P(StaleBurst, ThePortIsBackInStepWithinAFewExchangesOfTheBurstEnding) {
    const stale_case& c = GetParam();
    testing::hostile_limits limits;
    limits.stale_bytes = c.burst;
    hostile_server server(hostile_kind::stale_then_honest, limits);
    ASSERT_TRUE(server.ok());
    std::string error;
    auto port = open_port(server.url(c.scheme), hostile_deadlines, error);
    ASSERT_NE(port, nullptr) << error;
    // Failed exchanges are expected while the burst lasts, so their messages are dropped.
    struct quiet_messages final : link_messages {
        void display_err_msg(const char*) override {}
    } messages;
    serial_link link(*port, messages);
    int in_step_after = 0, failed_after = 0, exchanges = 0;
    bool in_step = false;
    // Ends after five good exchanges once the burst is out. The limit of 1000 keeps a port that
    // never gets back in step from looping forever; the check of in_step_after then fails.
    for (; exchanges < 1000 && in_step_after < 5; ++exchanges) {
        // Read before the exchange, so an exchange during which the burst ends still counts as
        // part of the burst and cannot use up one of the two failures allowed after it.
        const bool after = server.burst_sent();
        const exchange_reply reply = exchange(link, "a0100\r", line_breaks::dropped);
        // A reply that merely succeeds is not enough, since stale input may hold a prompt too; the
        // text must be the monitor's answer.
        const bool ok = reply.ok() && reply.text == "1234?";
        // Once one exchange has been in step, each later one must be, even if the first good one
        // came before the burst was counted as over.
        EXPECT_TRUE(ok || !in_step) << "exchange " << exchanges << " out of step again: " << reply.text;
        in_step = in_step || ok;
        if (after) ++(ok ? in_step_after : failed_after);
    }
    EXPECT_EQ(in_step_after, 5) << "after " << exchanges << " exchanges";
    EXPECT_LE(failed_after, 2) << "exchanges out of step after a burst of " << c.burst << " bytes";
}

// 1 << 20 is 1048576 bytes and 10 << 20 is 10485760.
INSTANTIATE_TEST_SUITE_P(Bursts, StaleBurst,
                         ::testing::Values(stale_case{"socket_1MiB", "socket", 1 << 20},
                                           stale_case{"socket_10MiB", "socket", 10 << 20},
                                           stale_case{"rfc2217_1MiB", "rfc2217", 1 << 20}),
                         [](const auto& info) { return std::string(info.param.name); });

// What the port tells an observer at the open is what was done: a raw TCP
// port sets nothing of the line, and neither kind asks a serial driver for
// low latency.
struct opened_log final : link_observer {
    // Copies of the events, so they can be checked after the callback has returned.
    std::vector<port_event> events;
    void on_exchange(const exchange_record&) override {}
    void on_port_event(const port_event& e) override { events.push_back(e); }
};

TEST(NetworkPort, TheOpenedEventSaysWhatWasSet) {
    for (const char* scheme : {"socket", "rfc2217"}) {
        listener server;
        ASSERT_TRUE(server.ok());
        std::string error;
        auto port = open_port(server.url(scheme), short_deadlines, error);
        ASSERT_NE(port, nullptr) << error;
        opened_log log;
        // The observer is set after the open, so the port has to remember what it did and report
        // it now, exactly once.
        port->set_observer(&log);
        ASSERT_EQ(log.events.size(), 1u) << scheme;
        EXPECT_EQ(log.events[0].kind, port_event_kind::opened);
        EXPECT_EQ(log.events[0].line_set, std::string(scheme) == "rfc2217") << scheme;
        EXPECT_EQ(log.events[0].low_latency, low_latency_state::not_asked) << scheme;
        // The log is declared after the port and so is destroyed first; the port must let go of
        // the pointer before that.
        port->set_observer(nullptr);
    }
}

}  // namespace
}  // namespace dorvan
