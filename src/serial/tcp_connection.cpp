#include "serial/tcp_connection.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace dorvan {

namespace {

std::string reason(int err) { return std::error_code(err, std::generic_category()).message(); }

// poll() on one socket until the deadline: its revents, 0 on time-out, -1
// on an error of poll itself.
int wait_on(int fd, short events, steady_time deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = port_clock().poll(&p, 1, ms_until(deadline));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) {
            if (port_clock().now() >= deadline) return 0;
            continue;
        }
        return p.revents;
    }
}

}  // namespace

bool resolve_tcp(const std::string& host, uint16_t port, std::vector<tcp_address>& out, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) {
        error = rc == EAI_SYSTEM ? reason(errno) : ::gai_strerror(rc);
        return false;
    }
    out.clear();
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
        tcp_address t;
        std::memcpy(&t.addr, a->ai_addr, a->ai_addrlen);
        t.len = a->ai_addrlen;
        out.push_back(t);
    }
    ::freeaddrinfo(found);
    if (out.empty()) {
        error = "no address";
        return false;
    }
    return true;
}

int connect_tcp(const std::vector<tcp_address>& addresses, steady_time deadline, std::string& error) {
    error = "no address";
    for (const tcp_address& a : addresses) {
        const int fd = ::socket(a.addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd < 0) {
            error = reason(errno);
            continue;
        }
        int err = 0;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.len) != 0) {
            err = errno;
            if (err == EINPROGRESS || err == EINTR) {
                const int revents = wait_on(fd, POLLOUT, deadline);
                if (revents == 0) {
                    ::close(fd);
                    error = "no answer in time";
                    return -1;  // the time is spent; the next address would have none
                }
                socklen_t len = sizeof err;
                if (revents < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            }
        }
        if (err != 0) {
            ::close(fd);
            error = reason(err);
            continue;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return fd;
    }
    return -1;
}

io_result write_all(int fd, const std::string& bytes, steady_time deadline) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int revents = wait_on(fd, POLLOUT, deadline);
            if (revents == 0) return io_result::timed_out;
            if (revents < 0 || (revents & (POLLERR | POLLHUP | POLLNVAL))) return io_result::closed;
            continue;
        }
        return io_result::closed;  // EPIPE, ECONNRESET: the server has gone
    }
    return io_result::done;
}

namespace {

// One recv() of at most `max` bytes: done, nothing there yet (timed_out),
// or closed.
io_result receive_once(int fd, std::string& out, size_t max) {
    for (;;) {
        char buf[4096];
        const size_t want = max < sizeof buf ? max : sizeof buf;
        const ssize_t n = ::recv(fd, buf, want, 0);
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
            // Acknowledged at once: a server that sends each character as it
            // comes, with Nagle's algorithm on (ser2net), holds the next one
            // until this one is acknowledged, and a delayed acknowledgement
            // costs some 40 ms in the middle of a reply. Linux forgets the
            // setting after a while, so it is set after every read.
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
            return io_result::done;
        }
        if (n == 0) return io_result::closed;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return io_result::timed_out;
        return io_result::closed;
    }
}

}  // namespace

io_result read_some(int fd, std::string& out, size_t max, steady_time deadline) {
    if (max == 0) return io_result::timed_out;
    for (;;) {
        if (port_clock().now() >= deadline) return io_result::timed_out;
        const int revents = wait_on(fd, POLLIN, deadline);
        if (revents == 0) return io_result::timed_out;
        if (revents < 0) return io_result::closed;
        const io_result r = receive_once(fd, out, max);
        if (r != io_result::timed_out) return r;
        // Reported readable, then nothing there: look again, by the deadline.
    }
}

io_result read_waiting(int fd, std::string& out, size_t max) {
    if (max == 0) return io_result::timed_out;
    return receive_once(fd, out, max);
}

}  // namespace dorvan
