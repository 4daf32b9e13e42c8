#pragma once
// An MQTT broker that misbehaves, for the cases a real mosquitto will not
// play: a listener on 127.0.0.1 (its port picked by the kernel) and a thread
// of its own that serves one connection at a time in one of these ways:
//
//   publish_flood   accepts the login (MQTT 5 CONNACK), then sends QoS 2
//                   PUBLISHes to the client, which subscribed to nothing,
//                   as fast as the client takes them
//   silent          takes the connection and never answers the login
//   accept_and_close  accepts the login, then closes at once
//   huge_publish    accepts the login, then sends one QoS 0 PUBLISH
//                   announcing the MQTT maximum (256 MB) and its payload
//   huge_connack    answers the login with a CONNACK announcing 256 MB,
//                   and sends that many bytes
//   unknown_property  answers the login with an MQTT 5 CONNACK whose
//                   properties hold an identifier MQTT 5 does not define
//
// It counts the connections it took; it ends by itself after its time limit
// or its byte limit, and at once when destroyed.
//
//   hostile_broker broker(broker_kind::publish_flood);
//   ... --publish broker.url("rig") ...
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace dorvan::testing {

enum class broker_kind { publish_flood, silent, accept_and_close, huge_publish, huge_connack, unknown_property };

class hostile_broker {
public:
    explicit hostile_broker(broker_kind kind, std::chrono::milliseconds life = std::chrono::seconds(30),
                            uint64_t byte_limit = uint64_t{1} << 31)
        : kind_(kind), life_(life), byte_limit_(byte_limit) {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listen_fd_, 4) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~hostile_broker() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listen_fd_ >= 0) ::close(listen_fd_);
    }
    hostile_broker(const hostile_broker&) = delete;
    hostile_broker& operator=(const hostile_broker&) = delete;

    bool listening() const { return port_ != 0; }
    std::string url(const std::string& topic) const {
        return "mqtt://127.0.0.1:" + std::to_string(port_) + "/" + topic;
    }
    int connections() const { return connections_; }
    uint64_t bytes_sent() const { return sent_; }

private:
    using clock = std::chrono::steady_clock;

    // Waits for fd to be ready for `events` until the broker's end; false at
    // the end or when stopped.
    bool ready(int fd, short events, int ms = 50) const {
        while (!stop_ && clock::now() < end_) {
            pollfd p{fd, events, 0};
            const int n = ::poll(&p, 1, ms);
            if (n > 0) return true;
            if (n < 0) return false;
        }
        return false;
    }

    void serve() {
        end_ = clock::now() + life_;
        while (ready(listen_fd_, POLLIN)) {
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++connections_;
            serve_one(fd);
            ::close(fd);
        }
    }

    void serve_one(int fd) {
        // The client's CONNECT, whatever it holds.
        char in[4096];
        if (!ready(fd, POLLIN) || ::recv(fd, in, sizeof in, 0) <= 0) return;
        if (kind_ == broker_kind::silent) {
            while (ready(fd, POLLIN) && ::recv(fd, in, sizeof in, 0) > 0) {
            }
            return;
        }
        // The largest remaining length MQTT can say: 268,435,455.
        const std::string most("\xFF\xFF\xFF\x7F", 4);
        if (kind_ == broker_kind::huge_connack) {
            send_huge(fd, "\x20" + most, 0);
            return;
        }
        if (kind_ == broker_kind::unknown_property) {
            // Accepted, properties of two bytes: identifier 0x20, a byte.
            const unsigned char odd[] = {0x20, 0x05, 0x00, 0x00, 0x02, 0x20, 0x00};
            send_all(fd, odd, sizeof odd);
            return;
        }
        const unsigned char connack[] = {0x20, 0x03, 0x00, 0x00, 0x00};
        if (!send_all(fd, connack, sizeof connack) || kind_ == broker_kind::accept_and_close) return;
        if (kind_ == broker_kind::huge_publish) {
            // Topic "x", then payload.
            send_huge(fd, "\x30" + most + std::string("\x00\x01x", 3), 3);
            return;
        }
        // QoS 2 PUBLISH on "x", packet ids counting up, no properties, 1 KiB
        // of payload: remaining length 3 + 2 + 1 + 1024 = 1030.
        uint16_t id = 0;
        while (sent_ < byte_limit_) {
            if (++id == 0) id = 1;
            std::string packet("\x34\x86\x08\x00\x01x", 6);
            packet += static_cast<char>(id >> 8);
            packet += static_cast<char>(id & 0xFF);
            packet += '\0';
            packet.append(1024, 'p');
            if (!send_all(fd, packet.data(), packet.size())) return;
            while (::recv(fd, in, sizeof in, MSG_DONTWAIT) > 0) {
            }
        }
    }

    // A packet of the largest remaining length: its header, then the rest
    // (past the `counted` bytes of the header that belong to it) in blocks,
    // as fast as the client takes them.
    void send_huge(int fd, const std::string& header, std::size_t counted) {
        if (!send_all(fd, header.data(), header.size())) return;
        const std::string block(64 * 1024, 'p');
        uint64_t left = 268'435'455 - counted;
        while (left > 0 && sent_ < byte_limit_) {
            const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(left, block.size()));
            if (!send_all(fd, block.data(), n)) return;
            left -= n;
        }
        char in[4096];
        while (ready(fd, POLLIN) && ::recv(fd, in, sizeof in, 0) > 0) {
        }
    }

    bool send_all(int fd, const void* data, std::size_t n) {
        const char* p = static_cast<const char*>(data);
        while (n > 0) {
            if (!ready(fd, POLLOUT)) return false;
            const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (w <= 0) {
                if (w < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                return false;
            }
            p += w;
            n -= static_cast<std::size_t>(w);
            sent_ += static_cast<uint64_t>(w);
        }
        return true;
    }

    broker_kind kind_;
    std::chrono::milliseconds life_;
    uint64_t byte_limit_;
    int listen_fd_ = -1;
    uint16_t port_ = 0;
    clock::time_point end_{};
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::atomic<uint64_t> sent_{0};
    std::thread thread_;
};

}  // namespace dorvan::testing
