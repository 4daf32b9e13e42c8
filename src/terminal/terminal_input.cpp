/*
 * Turns the results of poll() and read() on one descriptor into a byte count, 0 for nothing yet,
 * interrupted or ended.
 */
#include "terminal/terminal_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace dorvan {

int64_t terminal_input::now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int terminal_input::read(unsigned char* buf, int n, int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, timeout_ms);
    if (r < 0) return errno == EINTR ? interrupted : ended;
    if (r == 0) return 0;
    // A hang-up reported together with POLLIN passes this test, so bytes still waiting are read
    // before the end is reported.
    if (!(p.revents & POLLIN)) return ended;  // POLLHUP, POLLERR or POLLNVAL alone
    const ssize_t got = ::read(fd_, buf, static_cast<size_t>(n));
    if (got > 0) return static_cast<int>(got);
    if (got == 0) return ended;
    if (errno == EINTR) return interrupted;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return ended;
}

}  // namespace dorvan
