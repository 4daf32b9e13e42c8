#include "serial/exclusive_hold.h"

#include <sys/ioctl.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace dorvan::exclusive_hold {

namespace {

// A console holds one port; a few more slots cover tests and reopens.
constexpr int slots = 8;
std::atomic<int> held[slots] = {-1, -1, -1, -1, -1, -1, -1, -1};
static_assert(std::atomic<int>::is_always_lock_free, "read from signal handlers");

std::once_flag exit_hook_once;

void remember(int fd) {
    for (auto& slot : held) {
        int expected = -1;
        if (slot.compare_exchange_strong(expected, fd)) return;
    }
    // A full table only loses the clean-up on exit(); the close path still
    // clears the flag.
}

void forget(int fd) {
    for (auto& slot : held) {
        int expected = fd;
        if (slot.compare_exchange_strong(expected, -1)) return;
    }
}

}  // namespace

int take(int fd) {
    std::call_once(exit_hook_once, [] { std::atexit(release_all_now); });
    if (::ioctl(fd, TIOCEXCL) != 0) return errno;
    remember(fd);
    return 0;
}

void give_back(int fd) {
    forget(fd);
    const int saved = errno;
    ::ioctl(fd, TIOCNXCL);  // a device already gone has nothing to clear
    errno = saved;
}

void release_all_now() {
    const int saved = errno;
    for (auto& slot : held) {
        const int fd = slot.load();
        if (fd >= 0) ::ioctl(fd, TIOCNXCL);
    }
    errno = saved;
}

}  // namespace dorvan::exclusive_hold
