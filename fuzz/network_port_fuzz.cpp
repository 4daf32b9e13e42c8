// A network port (socket:// or rfc2217://) against a server on 127.0.0.1
// scripted by the input, on a fake clock: the port's clock, poll() and
// sleep are the target's (serial/port_deadline.h), so every deadline is
// run through at once, and the server's bytes and closes come at the times
// the input says.
//
// Checks:
//  - every call ends by its own deadline on that clock: a send and the line
//    settings by the transmit time-out, a receive and a discard by the
//    receive time-out, whatever the server does;
//  - bytes conserved: on each connection, the device's bytes taken and
//    discarded are, in order, a start of what the server sent (for
//    rfc2217, of what a codec of the test's own decodes from it one byte at
//    a time); the server gets exactly the characters a send took (raw), or
//    no more than the opening, the line settings asked for, each character
//    doubled and the negotiation's bounded answers (rfc2217);
//  - reconnect rules kept: a connection is tried again only in a send, at
//    most once between two discards (or line programmings), and nothing of
//    a try the server refused is taken as the device's;
//  - no wait without end: the fake clock is never asked to wait for ever.
//
// Input: byte 0 chooses the kind and the time-outs; then operations, each
// an operation byte and its operands (see the switch).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "serial/link_observer.h"
#include "serial/network_port.h"
#include "serial/port_deadline.h"
#include "serial/port_url.h"
#include "serial/tcp_connection.h"
#include "serial/telnet_codec.h"

#include "fuzz_check.h"

using namespace dorvan;
using std::chrono::milliseconds;

namespace {

// One connection the server took: what it sent and what it got.
struct connection {
    int fd = -1;
    std::string sent, got;
    bool closed = false;  // by the server
};

// A server's act, due at a time on the fake clock.
struct act {
    steady_time at;
    enum { send, close } what = send;
    std::string bytes;
};

struct server {
    int listener = -1;
    uint16_t port = 0;
    steady_time now{};
    std::deque<act> acts;  // in time order
    std::vector<connection> connections;
    bool refusing = false;  // closes each new connection at once
    bool waited_for_ever = false;
    std::vector<pollfd> polled;  // drain_readable's, kept between calls

    void open_listener() {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        check(listener >= 0, "no socket for the server");
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        check(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0, "bind");
        check(::listen(listener, 64) == 0, "listen");
        socklen_t len = sizeof a;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }

    // Run at the start of an input and again at its end: what the input
    // made is freed within its run, as libFuzzer's leak check expects (a
    // run that allocates more than it frees is run again under a heap scan).
    void reset() {
        for (connection& c : connections)
            if (c.fd >= 0) ::close(c.fd);
        connections.clear();
        acts.clear();
        refusing = false;
        waited_for_ever = false;
        // Connections left from the last input are turned away.
        for (int fd; (fd = take_waiting()) >= 0;) ::close(fd);
    }

    // A connection waiting at the listener, or -1 when none is. The
    // listener is asked first: an accept that finds nothing still makes and
    // frees a socket in the kernel, and the server looks many times a run.
    int take_waiting() const {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 0) != 1) return -1;
        return ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    }

    void close_connection(connection& c) {
        if (c.fd < 0) return;
        drain(c);
        ::close(c.fd);
        c.fd = -1;
        c.closed = true;
    }

    void drain(connection& c) {
        char buf[4096];
        for (ssize_t n; c.fd >= 0 && (n = ::recv(c.fd, buf, sizeof buf, 0)) > 0;) c.got.append(buf, static_cast<size_t>(n));
    }

    // What is due by now: new connections taken, the acts due done, and what
    // the port sent read.
    void service() {
        for (int fd; (fd = take_waiting()) >= 0;) {
            connections.push_back({fd, {}, {}, false});
            if (refusing) close_connection(connections.back());
        }
        while (!acts.empty() && acts.front().at <= now) {
            const act a = std::move(acts.front());
            acts.pop_front();
            if (connections.empty() || connections.back().fd < 0) continue;
            connection& c = connections.back();
            if (a.what == act::close) {
                close_connection(c);
            } else {
                const ssize_t n = ::send(c.fd, a.bytes.data(), a.bytes.size(), MSG_NOSIGNAL);
                if (n > 0) c.sent.append(a.bytes, 0, static_cast<size_t>(n));
            }
        }
        drain_readable();
    }

    // What the port sent, read from each open connection that has some (or
    // has been closed by the port), all asked in one poll.
    void drain_readable() {
        polled.clear();
        for (const connection& c : connections)
            if (c.fd >= 0) polled.push_back({c.fd, POLLIN, 0});
        if (polled.empty() || ::poll(polled.data(), polled.size(), 0) <= 0) return;
        std::size_t k = 0;
        for (connection& c : connections) {
            if (c.fd < 0) continue;
            if (polled[k++].revents != 0) drain(c);
        }
    }

    // The clock moves on to `until`, or to the next act before it.
    bool advance(steady_time until) {
        if (!acts.empty() && acts.front().at < until) {
            now = std::max(now, acts.front().at);
            return false;
        }
        now = std::max(now, until);
        return true;
    }
};

server the_server;

steady_time fake_now() { return the_server.now; }

int fake_poll(pollfd* fds, nfds_t count, int timeout_ms) {
    server& s = the_server;
    if (timeout_ms < 0 && s.acts.empty()) {
        // Nothing will ever come: a wait without end.
        s.waited_for_ever = true;
        timeout_ms = 0;
    }
    const steady_time deadline = timeout_ms < 0 ? steady_time::max() : s.now + milliseconds(timeout_ms);
    for (;;) {
        s.service();
        const int n = ::poll(fds, count, 0);
        if (n != 0 || s.now >= deadline) return n;
        s.advance(deadline);
    }
}

void fake_sleep_until(steady_time deadline, wait_hook*) {
    server& s = the_server;
    for (;;) {
        s.service();
        if (s.now >= deadline) return;
        s.advance(deadline);
    }
}

// The server's address is written as numbers, which the port takes
// without a lookup (and without a thread for one): a resolver asked for it
// is a fault.
bool no_lookup(const std::string&, uint16_t, std::vector<tcp_address>&, std::string&) {
    check(false, "an address written as numbers was looked up");
    return false;
}

// The port's events: which connection the bytes now come from, and each
// try to connect again (made, or refused by a server that closed at once).
struct events final : link_observer {
    size_t connection = 0;
    int reopened = 0;
    void on_exchange(const exchange_record&) override {}
    void on_port_event(const port_event& e) override {
        if (e.kind == port_event_kind::reopened || e.kind == port_event_kind::refused) {
            ++connection;
            ++reopened;
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    the_server.open_listener();
    port_clock().now = fake_now;
    port_clock().poll = fake_poll;
    port_clock().sleep_until = fake_sleep_until;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    server& s = the_server;
    s.reset();
    const struct at_end {
        ~at_end() { the_server.reset(); }
    } reset_at_end;
    s.now = std::max(s.now, std::chrono::steady_clock::now());
    fuzz_input in{data, size};
    const uint8_t mode = in.byte();
    const bool telnet = mode & 1;
    port_settings settings;
    settings.rx_timeout_ms = 1 + (mode >> 1 & 7) * 20;
    settings.tx_timeout_ms = 1 + (mode >> 4 & 7) * 20;
    settings.connect_timeout_ms = 200;

    port_target target;
    std::string error;
    const std::string url = std::string(telnet ? "rfc2217" : "socket") + "://127.0.0.1:" + std::to_string(s.port);
    check(parse_port_target(url, target, error), "the server's URL");
    std::unique_ptr<network_port> port = network_port::open(target, settings, error, no_lookup);
    check(!s.waited_for_ever, "the open waited without end");
    if (!port) return 0;
    events seen;
    port->set_observer(&seen);

    // The device's bytes out of the port, per connection, in order.
    std::vector<std::string> out(1);
    std::vector<std::string> sent_chars(1);  // what sends took, per connection
    std::vector<int> programmed(1, 0);       // line programmings, per connection
    int reopened_at_last_discard = 0;

    const auto follow = [&] {
        while (out.size() <= seen.connection) {
            out.emplace_back();
            sent_chars.emplace_back();
            programmed.push_back(0);
        }
    };
    const auto within = [&](steady_time start, int limit_ms, const char* what) {
        check(s.now - start <= milliseconds(limit_ms), what);
        check(!s.waited_for_ever, "a wait without end");
    };

    while (in.left > 0) {
        const uint8_t op = in.byte();
        const steady_time start = s.now;
        const int reopened_before = seen.reopened;
        switch (op % 8) {
            case 0: {  // the server sends, after a gap
                act a;
                a.at = s.now + milliseconds(in.byte());
                for (size_t n = in.byte() % 64; n > 0 && in.left > 0; --n) a.bytes += static_cast<char>(in.byte());
                s.acts.push_back(std::move(a));
                break;
            }
            case 1: {  // the server closes the connection, after a gap
                act a;
                a.at = s.now + milliseconds(in.byte());
                a.what = act::close;
                s.acts.push_back(std::move(a));
                break;
            }
            case 2: s.refusing = !s.refusing; break;
            case 3: {
                const uint8_t c = in.byte();
                const bool took = port->send_char(c);
                within(start, settings.tx_timeout_ms, "a send past its deadline");
                follow();
                if (took) sent_chars[seen.connection] += static_cast<char>(c);
                break;
            }
            case 4: {
                uint8_t c = 0;
                if (port->receive_char(c)) out[seen.connection] += static_cast<char>(c);
                within(start, settings.rx_timeout_ms, "a receive past its deadline");
                check(seen.reopened == reopened_before, "a connection made again in a receive");
                break;
            }
            case 5: {
                const discarded_input thrown = port->discard_pending(in.byte());
                within(start, settings.rx_timeout_ms, "a discard past its deadline");
                check(seen.reopened == reopened_before, "a connection made again in a discard");
                check(thrown.first.size() == thrown.count, "a discard of at most 255 kept whole");
                out[seen.connection] += thrown.first;
                reopened_at_last_discard = seen.reopened;
                break;
            }
            case 6:
                port->program_line();
                within(start, settings.tx_timeout_ms, "the line settings past their deadline");
                check(seen.reopened == reopened_before, "a connection made again in programming the line");
                ++programmed[seen.connection];
                reopened_at_last_discard = seen.reopened;
                break;
            case 7:  // the console's own pause
                fake_sleep_until(s.now + milliseconds(in.byte()), nullptr);
                break;
        }
        check(seen.reopened - reopened_at_last_discard <= 1, "more than one new connection in one exchange");
        follow();
        s.service();
    }
    // What the port sent is read before it closes: a close with input
    // unread resets the connection, and the server's unread bytes with it.
    s.service();
    port.reset();
    s.service();

    check(out.size() <= s.connections.size(), "bytes from a connection the server never took");
    rfc2217_codec probe;
    const std::string opening = probe.opening();
    const size_t settings_size = probe.line_settings().size();
    const size_t reply_limit = max_option_requests * (3 + settings_size);
    for (size_t k = 0; k < out.size(); ++k) {
        const connection& c = s.connections[k];
        std::string device = c.sent;
        if (telnet) {
            rfc2217_codec one_at_a_time;
            one_at_a_time.opening();
            std::string decoded, reply;
            for (const char b : c.sent) one_at_a_time.decode(std::string_view(&b, 1), decoded, reply);
            device = decoded;
        }
        check(device.compare(0, out[k].size(), out[k]) == 0 && out[k].size() <= device.size(),
              "the device's bytes out of the port are not a start of what the server sent");
        if (!telnet) {
            check(c.got.size() <= sent_chars[k].size() && sent_chars[k].compare(0, c.got.size(), c.got) == 0,
                  "the server got other bytes than the sends took");
            if (!c.closed) check(c.got == sent_chars[k], "a character a send took never reached the server");
        } else {
            const size_t most = opening.size() + settings_size * static_cast<size_t>(programmed[k]) +
                                2 * sent_chars[k].size() + reply_limit;
            check(c.got.size() <= most, "the server got more than the port may send");
        }
    }
    return 0;
}
