/*
 * Finds the addresses of a host, connects to one of them and moves bytes over the connection, with
 * a time limit on each step that can wait. The address list from the lookup goes into the
 * connecting step, which hands back a plain descriptor for the reads and writes; from then on it
 * is the caller's to close. The reads and writes depend on the socket being non-blocking, as it is
 * created here. Deadlines are points in time, so a retry after a signal or a false wake does not
 * lengthen a wait.
 */
#include "serial/tcp_connection.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace dorvan {

namespace {

std::string reason(int err) { return std::error_code(err, std::generic_category()).message(); }

// poll() on one socket until the deadline: its revents, 0 on time-out, -1
// on an error of poll itself. With `also`, 0 as well once that is readable,
// *also_ready then set.
int wait_on(int fd, short events, steady_time deadline, int also = -1, bool* also_ready = nullptr) {
    // The time left is worked out afresh on each turn, so an interrupted or early poll() uses up
    // the same deadline instead of starting a new one.
    for (;;) {
        pollfd p[2] = {{fd, events, 0}, {also, POLLIN, 0}};
        const int n = port_clock().poll(p, also >= 0 ? 2 : 1, ms_until(deadline));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) {
            if (port_clock().now() >= deadline) return 0;
            continue;
        }
        if (also >= 0 && p[1].revents != 0) {
            *also_ready = true;
            // When both are ready the socket's events are still returned, so the caller learns of
            // both at once; 0 with *also_ready set means that the other descriptor alone ended the
            // wait.
            if (p[0].revents == 0) return 0;
        }
        return p[0].revents;
    }
}

}  // namespace

namespace {

// getaddrinfo's TCP addresses of host:port, with `flags` for the lookup,
// onto `out` in its order: its return code (0, or EAI_...).
int addresses_of(const std::string& host, uint16_t port, int flags, std::vector<tcp_address>& out) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = flags;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) return rc;
    // Cleared after a successful lookup and not before, so a failed numeric attempt leaves the
    // caller's list as it was.
    out.clear();
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
        tcp_address t;
        std::memcpy(&t.addr, a->ai_addr, a->ai_addrlen);
        t.len = a->ai_addrlen;
        out.push_back(t);
    }
    ::freeaddrinfo(found);
    return 0;
}

// An address written as numbers (127.0.0.1, ::1): getaddrinfo answers it
// at once without a lookup, so it needs no thread. False for a name.
bool numeric_address(const std::string& host, uint16_t port, std::vector<tcp_address>& out) {
    return addresses_of(host, port, AI_NUMERICHOST | AI_NUMERICSERV, out) == 0 && !out.empty();
}

}  // namespace

bool resolve_tcp(const std::string& host, uint16_t port, std::vector<tcp_address>& out, std::string& error) {
    if (const int rc = addresses_of(host, port, 0, out); rc != 0) {
        error = rc == EAI_SYSTEM ? reason(errno) : ::gai_strerror(rc);
        return false;
    }
    if (out.empty()) {
        error = "no address";
        return false;
    }
    return true;
}

namespace {

// Begins a connection to `a`: the socket, connected or on its way (*done
// tells which), or -1 with the reason in `error`.
int begin_connect(const tcp_address& a, bool& done, std::string& error) {
    const int fd = ::socket(a.addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        error = reason(errno);
        return -1;
    }
    done = ::connect(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.len) == 0;
    // After EINPROGRESS the connection is under way, and a connect() interrupted by a signal goes
    // on in the background too, so both are left to poll() and SO_ERROR to settle.
    if (done || errno == EINPROGRESS || errno == EINTR) return fd;
    // Read before close(), which may change errno.
    error = reason(errno);
    ::close(fd);
    return -1;
}

int connected(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

}  // namespace

// Example with two addresses and a distant deadline: the first is begun at 0 ms and stays silent,
// so poll() wakes at 250 ms and the second is begun beside it; whichever connects first is
// returned. Had the first been refused at 10 ms, the second would begin then.
int connect_tcp(const std::vector<tcp_address>& addresses, steady_time deadline, std::string& error) {
    error = "no address";
    std::vector<pollfd> pending;
    const auto close_all = [&pending] {
        for (const pollfd& p : pending) ::close(p.fd);
        pending.clear();
    };
    size_t next = 0;
    steady_time next_start = port_clock().now();
    for (;;) {
        // The next address, when the ones begun have had their time or
        // have all failed.
        while (next < addresses.size() && (pending.empty() || port_clock().now() >= next_start)) {
            bool done = false;
            const int fd = begin_connect(addresses[next++], done, error);
            if (fd < 0) continue;
            if (done) {
                close_all();
                return connected(fd);
            }
            pending.push_back({fd, POLLOUT, 0});
            next_start = port_clock().now() + connect_stagger;
        }
        // Nothing is pending here only when the list is used up, so error holds the last failure,
        // or "no address" for an empty list.
        if (pending.empty()) return -1;
        if (port_clock().now() >= deadline) {
            close_all();
            error = "no answer in time";
            return -1;
        }
        const steady_time wake = next < addresses.size() ? std::min(deadline, next_start) : deadline;
        const int n = port_clock().poll(pending.data(), pending.size(), ms_until(wake));
        if (n < 0 && errno != EINTR) {
            error = reason(errno);
            close_all();
            return -1;
        }
        // i moves on only past an entry without events, because erasing one shifts the next into
        // its place. After EINTR n is -1 and revents is not looked at.
        for (size_t i = 0; n > 0 && i < pending.size();) {
            if (pending[i].revents == 0) {
                ++i;
                continue;
            }
            // A socket also turns writable when its connect has failed; SO_ERROR tells the two
            // apart, 0 meaning connected.
            int err = 0;
            socklen_t len = sizeof err;
            if (::getsockopt(pending[i].fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            if (err == 0) {
                const int fd = pending[i].fd;
                // The winner leaves the list first, or close_all would close it along with the
                // others.
                pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
                close_all();
                return connected(fd);
            }
            error = reason(err);
            ::close(pending[i].fd);
            pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
            next_start = port_clock().now();  // a failure hands on at once
        }
    }
}

bool resolve_tcp_by(const tcp_resolver& resolver, const std::string& host, uint16_t port, steady_time deadline,
                    std::vector<tcp_address>& out, std::string& error) {
    if (numeric_address(host, port, out)) return true;
    // Owned by both sides: after a time-out this function returns while the lookup still runs, and
    // the last owner frees the state.
    struct shared {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        bool ok = false;
        std::vector<tcp_address> found;
        std::string why;
    };
    auto s = std::make_shared<shared>();
    // The lookup takes no signals: they are the program's to take.
    sigset_t all, before;
    // A new thread inherits its creator's signal mask, so signals are blocked before it starts and
    // the caller's mask is put back right after.
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    std::thread lookup([s, resolver, host, port] {
        std::vector<tcp_address> found;
        std::string why;
        // Runs without the lock; holding it here would keep wait_until from returning at the
        // deadline, since that must take the mutex again.
        const bool ok = resolver(host, port, found, why);
        const std::lock_guard<std::mutex> lock(s->m);
        s->ok = ok;
        s->found = std::move(found);
        s->why = std::move(why);
        s->done = true;
        s->cv.notify_all();
    });
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    lookup.detach();
    std::unique_lock<std::mutex> lock(s->m);
    if (!s->cv.wait_until(lock, deadline, [&s] { return s->done; })) {
        error = "no answer in time";
        return false;
    }
    if (!s->ok) {
        error = s->why;
        return false;
    }
    out = std::move(s->found);
    return true;
}

// Sends first and polls only when the socket's buffer is full. On timed_out or closed some of the
// bytes may already have gone, and how many is not told, so repeating the whole string could send
// them twice.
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
        // One call brings at most 4096 bytes, whatever max is. want must not be 0: recv() would
        // return 0 and be taken for the end of the stream, which is why both callers turn max == 0
        // away.
        const size_t want = max < sizeof buf ? max : sizeof buf;
        const ssize_t n = ::recv(fd, buf, want, 0);
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
            return io_result::done;
        }
        if (n == 0) return io_result::closed;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return io_result::timed_out;
        return io_result::closed;
    }
}

}  // namespace

io_result read_some(int fd, std::string& out, size_t max, steady_time deadline, int also, bool* also_ready) {
    bool ignored = false;
    if (also_ready == nullptr) also_ready = &ignored;
    *also_ready = false;
    if (max == 0) return io_result::timed_out;
    for (;;) {
        // Checked before poll(), which reports waiting bytes even with no time left.
        if (port_clock().now() >= deadline) return io_result::timed_out;
        const int revents = wait_on(fd, POLLIN, deadline, also, also_ready);
        if (revents == 0) return io_result::timed_out;
        if (revents < 0) return io_result::closed;
        // A hang-up event goes to recv() too, so bytes still queued are read before closed is
        // reported.
        const io_result r = receive_once(fd, out, max);
        if (r != io_result::timed_out) return r;
        // Reported readable, then nothing there: look again, by the deadline.
    }
}

void acknowledge_now(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

io_result read_waiting(int fd, std::string& out, size_t max) {
    if (max == 0) return io_result::timed_out;
    return receive_once(fd, out, max);
}

}  // namespace dorvan
