#pragma once
// Serial device servers that misbehave, for the tests of network ports: a
// listener on 127.0.0.1 (its port picked by the kernel) and a thread of its
// own that serves one connection at a time in one of these ways:
//
//   telnet_storm            IAC DO 44 IAC DONT 44, over and over; reads nothing
//   set_control_flood       IAC SB 44 105 11 IAC SE (RTS is on), over and over
//   endless_subnegotiation  IAC SB 44 and then bytes that never end it
//   never_reads             takes the connection, then sends and reads nothing
//   unanswered_connect      never completes a connection (its queue is full)
//   stale_then_honest       a burst of stale replies ("0104" CR LF "?"), then
//                           the simulated PCU's monitor, honestly
//   dribbler                echoes each character; after a CR sends one more
//                           digit every drip (just inside a receive
//                           time-out) and never the prompt
//   accept_and_close        takes each connection and closes it at once
//   closes_after_first      serves the monitor honestly for two commands,
//                           then closes; takes every later connection and
//                           closes it at once
//   refuses_com_port        says DONT to the COM port option, then serves the
//                           monitor honestly
//   answers_other_line      answers the line settings with 1200 baud, 7E1,
//                           then serves the monitor honestly
//
// Each server ends by itself after its time limit or once it has sent its
// byte limit, whichever comes first, and at once when it is destroyed. The
// honest monitor takes the client's telnet layer out of what it reads, so it
// serves socket:// and rfc2217:// alike.
//
//   hostile_server server(hostile_kind::telnet_storm);
//   ... dorvan --port server.url("rfc2217") ...
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "sim/pcu_model.h"

namespace dorvan::testing {

enum class hostile_kind {
    telnet_storm,
    set_control_flood,
    endless_subnegotiation,
    never_reads,
    unanswered_connect,
    stale_then_honest,
    dribbler,
    accept_and_close,
    refuses_com_port,
    answers_other_line,
    closes_after_first,
};

struct hostile_limits {
    std::chrono::milliseconds time{30000};  // the server's whole life
    uint64_t bytes = uint64_t{1} << 30;     // sent, over all connections
    uint64_t stale_bytes = uint64_t{1} << 20;  // stale_then_honest: the burst
    std::chrono::milliseconds drip{60};        // dribbler: between two characters
};

class hostile_server {
public:
    explicit hostile_server(hostile_kind kind, hostile_limits limits = {}) : kind_(kind), limits_(limits) {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (listen_fd_ < 0) return;
        if (!reads()) {
            // A small queue in: what the client sends fills it soon.
            int small = 4096;
            ::setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        const int backlog = kind_ == hostile_kind::unanswered_connect ? 0 : 4;
        if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_fd_, backlog) != 0 ||
            ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            close_fd(listen_fd_);
            return;
        }
        port_ = ntohs(a.sin_port);
        if (kind_ == hostile_kind::unanswered_connect) {
            // Connections nobody accepts fill the queue; later handshakes go
            // unanswered.
            for (int i = 0; i < 4; ++i) {
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
                fillers_.push_back(fd);
            }
        }
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            close_fd(listen_fd_);
            return;
        }
        stop_read_ = fds[0];
        stop_write_ = fds[1];
        thread_ = std::thread([this] { run(); });
    }

    ~hostile_server() {
        if (stop_write_ >= 0) {
            const char byte = 0;
            [[maybe_unused]] const ssize_t n = ::write(stop_write_, &byte, 1);
        }
        if (thread_.joinable()) thread_.join();
        for (int fd : fillers_) ::close(fd);
        close_fd(listen_fd_);
        close_fd(stop_read_);
        close_fd(stop_write_);
    }
    hostile_server(const hostile_server&) = delete;
    hostile_server& operator=(const hostile_server&) = delete;

    bool ok() const { return listen_fd_ >= 0 && thread_.joinable(); }
    uint16_t port() const { return port_; }
    std::string url(const std::string& scheme) const { return scheme + "://127.0.0.1:" + std::to_string(port_); }
    // Bytes sent so far, and commands the honest monitor has answered.
    uint64_t sent() const { return sent_; }
    uint64_t exchanges() const { return exchanges_; }
    uint64_t connections() const { return connections_; }
    // stale_then_honest: whether the whole burst has gone out, and when (the
    // wall clock in milliseconds since 1970; 0 before).
    bool burst_sent() const { return burst_end_ms_ != 0; }
    int64_t burst_end_unix_ms() const { return burst_end_ms_; }

private:
    using steady = std::chrono::steady_clock;

    static void close_fd(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    bool reads() const { return kind_ == hostile_kind::stale_then_honest || kind_ == hostile_kind::dribbler || honest_at_once(); }
    bool honest_at_once() const {
        return kind_ == hostile_kind::refuses_com_port || kind_ == hostile_kind::answers_other_line ||
               kind_ == hostile_kind::closes_after_first;
    }

    static int ms_until(steady::time_point end) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - steady::now()).count();
        return left < 0 ? 0 : static_cast<int>(left);
    }

    // Waits on fd (and the stop pipe) until the end: fd's revents, or -1 when
    // the server is to stop.
    int wait(int fd, short events, steady::time_point end) const {
        for (;;) {
            if (steady::now() >= end) return -1;
            pollfd p[2] = {{fd, events, 0}, {stop_read_, POLLIN, 0}};
            const int n = ::poll(p, 2, ms_until(end));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || (p[1].revents & POLLIN)) return -1;
            if (n > 0) return p[0].revents;
        }
    }

    void run() {
        const steady::time_point end = steady::now() + limits_.time;
        for (;;) {
            if (kind_ == hostile_kind::unanswered_connect) {
                wait(stop_read_, POLLIN, end);  // until stopped or its time is up
                return;
            }
            if (wait(listen_fd_, POLLIN, end) < 0) return;
            const int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (c < 0) continue;
            ++connections_;
            if (kind_ == hostile_kind::accept_and_close ||
                (kind_ == hostile_kind::closes_after_first && connections_ > 1)) {
                ::close(c);
                continue;
            }
            const bool go_on = kind_ == hostile_kind::dribbler ? dribble(c, end) : serve(c, end);
            ::close(c);
            if (!go_on) return;
        }
    }

    // The next bytes this server sends of its own accord.
    std::string next_chunk(bool& first, uint64_t& stale_left) const {
        const auto repeat = [](const std::string& unit) {
            std::string s;
            while (s.size() < 16384) s += unit;
            return s;
        };
        switch (kind_) {
            case hostile_kind::telnet_storm: return repeat("\xff\xfd\x2c\xff\xfe\x2c");
            case hostile_kind::set_control_flood: return repeat("\xff\xfa\x2c\x69\x0b\xff\xf0");
            case hostile_kind::endless_subnegotiation: {
                std::string s = first ? std::string("\xff\xfa\x2c", 3) : std::string();
                first = false;
                return s + std::string(16384, 'x');
            }
            case hostile_kind::stale_then_honest: {
                if (stale_left == 0) return {};
                std::string s = repeat("0104\r\n?");
                if (s.size() > stale_left) s.resize(stale_left);
                stale_left -= s.size();
                return s;
            }
            case hostile_kind::refuses_com_port:
                if (!first) return {};
                first = false;
                return std::string("\xff\xfe\x2c", 3);  // IAC DONT COM-PORT-OPTION
            case hostile_kind::answers_other_line: {
                if (!first) return {};
                first = false;
                // IAC SB 44 <answer> <value> IAC SE: 1200 baud, 7 bits, even, 1 stop.
                const auto answer = [](char what, std::string value) {
                    return std::string("\xff\xfa\x2c", 3) + what + value + std::string("\xff\xf0", 2);
                };
                return answer(101, std::string("\x00\x00\x04\xb0", 4)) + answer(102, "\x07") + answer(103, "\x03") +
                       answer(104, "\x01");
            }
            default: return {};
        }
    }

    // The client's bytes without its telnet layer (commands, negotiation,
    // subnegotiations; a doubled IAC is one data byte).
    std::string strip_telnet(const std::string& in) {
        std::string data;
        for (char ch : in) {
            const auto b = static_cast<uint8_t>(ch);
            switch (telnet_state_) {
                case 0:
                    if (b == 0xff) telnet_state_ = 1;
                    else data += ch;
                    break;
                case 1:  // after IAC
                    if (b == 0xff) {
                        data += ch;
                        telnet_state_ = 0;
                    } else if (b == 0xfa) {
                        telnet_state_ = 3;
                    } else {
                        telnet_state_ = b >= 0xfb ? 2 : 0;
                    }
                    break;
                case 2: telnet_state_ = 0; break;  // the option of a negotiation
                case 3: if (b == 0xff) telnet_state_ = 4; break;  // inside SB
                case 4: telnet_state_ = b == 0xf0 ? 0 : 3; break;
            }
        }
        return data;
    }

    // Echoes what comes, and after each CR drips digits without end; false
    // when the server is to stop.
    bool dribble(int c, steady::time_point end) {
        telnet_state_ = 0;
        std::string out;
        steady::time_point next_drip = steady::time_point::max();
        for (;;) {
            if (steady::now() >= next_drip) {
                out += '7';
                next_drip = steady::now() + limits_.drip;
            }
            const short events = static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT));
            const int revents = wait(c, events, std::min(end, next_drip));
            if (revents < 0 && steady::now() < end && steady::now() >= next_drip) continue;
            if (revents < 0) return false;
            if (revents & (POLLERR | POLLNVAL)) return true;
            if (revents & (POLLIN | POLLHUP)) {
                std::string data;
                if (!receive_data(c, data)) return true;
                for (char ch : data) {
                    out += ch;
                    if (ch == '\r') {
                        ++exchanges_;
                        next_drip = steady::now() + limits_.drip;
                    }
                }
            }
            if ((revents & POLLOUT) && !send_some(c, out)) return true;
        }
    }

    // What the client sent, its telnet layer taken out (the console's
    // commands are plain text, so it can be taken out whether the client
    // speaks telnet or not); false once the client has gone.
    bool receive_data(int c, std::string& data) {
        char buf[4096];
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
        if (n > 0) data = strip_telnet(std::string(buf, static_cast<size_t>(n)));
        return true;
    }

    // Sends what it can of `out`; false once the client has gone.
    bool send_some(int c, std::string& out) {
        if (out.empty()) return true;
        const ssize_t n = ::send(c, out.data(), out.size(), MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (n > 0) {
            out.erase(0, static_cast<size_t>(n));
            sent_ += static_cast<uint64_t>(n);
        }
        return true;
    }

    // Serves one connection; false when the server is to stop.
    bool serve(int c, steady::time_point end) {
        pcu_model monitor;
        monitor.pin({memory_space::hc11, 0x0100, 0x1234});
        telnet_state_ = 0;
        bool first = true;
        uint64_t stale_left = honest_at_once() ? 0 : limits_.stale_bytes;
        bool honest = honest_at_once();
        std::string out;
        for (;;) {
            if (out.empty() && sent_ < limits_.bytes) out = next_chunk(first, stale_left);
            if (out.size() > limits_.bytes - sent_) out.resize(limits_.bytes - sent_);
            // The honest monitor reads once its burst has gone out whole.
            if (reads() && stale_left == 0 && out.empty() && !honest) {
                honest = true;
                burst_end_ms_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
            }
            const bool reading = honest;
            const short events = static_cast<short>((out.empty() ? 0 : POLLOUT) | (reading ? POLLIN : 0));
            const int revents = wait(c, events, end);
            if (revents < 0) return false;
            if (revents & (POLLERR | POLLNVAL)) return true;
            if ((revents & POLLHUP) && !reading) return true;  // the client has gone
            if (revents & (POLLIN | POLLHUP)) {
                std::string data;
                if (!receive_data(c, data)) return true;
                for (char ch : data) {
                    out += monitor.feed(static_cast<uint8_t>(ch));
                    if (ch == '\r') ++exchanges_;
                    if (kind_ == hostile_kind::closes_after_first && exchanges_ > 2) return true;
                }
            }
            if ((revents & POLLOUT) && !send_some(c, out)) return true;
        }
    }

    hostile_kind kind_;
    hostile_limits limits_;
    int listen_fd_ = -1;
    uint16_t port_ = 0;
    std::vector<int> fillers_;
    int stop_read_ = -1, stop_write_ = -1;
    std::thread thread_;
    int telnet_state_ = 0;
    std::atomic<uint64_t> sent_{0};
    std::atomic<uint64_t> exchanges_{0};
    std::atomic<uint64_t> connections_{0};
    std::atomic<int64_t> burst_end_ms_{0};
};

}  // namespace dorvan::testing
