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
    pollfd p[2] = {{fd_, POLLIN, 0}, {watch_.fd, POLLOUT, 0}};
    const bool watching = watch_.fd >= 0 && watch_.waiting && watch_.waiting();
    const int r = ::poll(p, watching ? 2 : 1, timeout_ms);
    if (r < 0) return errno == EINTR ? interrupted : ended;
    if (r == 0) return 0;
    // The terminal took what waited, or a hang-up drops it: either way the
    // watch ends or waits for room again, so this poll does not spin.
    if (watching && p[1].revents != 0 && watch_.writable) watch_.writable((p[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0);
    if (p[0].revents == 0) return 0;
    if (!(p[0].revents & POLLIN)) return ended;  // POLLHUP, POLLERR or POLLNVAL alone
    const ssize_t got = ::read(fd_, buf, static_cast<size_t>(n));
    if (got > 0) return static_cast<int>(got);
    if (got == 0) return ended;
    if (errno == EINTR) return interrupted;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return ended;
}

}  // namespace dorvan
