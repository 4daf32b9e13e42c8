#include "serial/exclusive_hold.h"

#include <signal.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "signals/ending_signals.h"

namespace dorvan::exclusive_hold {

namespace {

// A console holds one port; a few more slots cover tests and reopens.
constexpr int slots = 8;
std::atomic<int> held[slots] = {-1, -1, -1, -1, -1, -1, -1, -1};
static_assert(std::atomic<int>::is_always_lock_free, "read from signal handlers");

// What each signal did before the handler here, by signal number; written
// once, before the handlers are installed.
struct sigaction earlier[NSIG];
bool installed[NSIG] = {};

std::once_flag hooks_once;

void remember(int fd) {
    for (auto& slot : held) {
        int expected = -1;
        if (slot.compare_exchange_strong(expected, fd)) return;
    }
    // A full table only loses the clean-up on the ways out without a
    // destructor; the close path still clears the flag.
}

void forget(int fd) {
    for (auto& slot : held) {
        int expected = fd;
        if (slot.compare_exchange_strong(expected, -1)) return;
    }
}

// Gives the devices back, then lets the signal take the course it had
// before (whatever handler was there, or the default), so the exit status
// still shows the signal. Other handlers installed later (the terminal's)
// pass the signal on to this one the same way.
void on_signal(int sig, siginfo_t* info, void*) {
    release_all_now();
    if (sig > 0 && sig < NSIG && installed[sig]) pass_on_signal(sig, info, earlier[sig]);
}

void install_hooks() {
    std::atexit(release_all_now);
    for (int sig : ending_signals()) {
        if (sigaction(sig, nullptr, &earlier[sig]) != 0) continue;
        // A signal ignored by whoever started us (nohup, a trap) stays
        // ignored; one with a handler of its own keeps it, after ours.
        if (earlier[sig].sa_handler == SIG_IGN && !(earlier[sig].sa_flags & SA_SIGINFO)) continue;
        struct sigaction act {};
        act.sa_sigaction = on_signal;
        act.sa_flags = SA_SIGINFO;
        sigfillset(&act.sa_mask);
        installed[sig] = sigaction(sig, &act, nullptr) == 0;
    }
}

}  // namespace

int take(int fd) {
    std::call_once(hooks_once, install_hooks);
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
