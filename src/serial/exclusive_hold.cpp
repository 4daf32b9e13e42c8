#include "serial/exclusive_hold.h"

#include <signal.h>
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

// Every signal whose default ends the process.
constexpr int ending_signals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,
    SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
constexpr int signal_count = sizeof ending_signals / sizeof ending_signals[0];

// What each signal did before the handler here; written once, before the
// handlers are installed.
struct sigaction earlier[signal_count];
bool installed[signal_count] = {};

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

bool is_fault(int sig, const siginfo_t* info) {
    // si_code > 0: raised by the processor, not sent with kill() or raise().
    return (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) && info && info->si_code > 0;
}

// Gives the devices back, then lets the signal take the course it had
// before (whatever handler was there, or the default), so the exit status
// still shows the signal. Other handlers installed later (the terminal's)
// pass the signal on to this one the same way.
void on_signal(int sig, siginfo_t* info, void*) {
    release_all_now();
    for (int i = 0; i < signal_count; ++i)
        if (installed[i] && ending_signals[i] == sig) sigaction(sig, &earlier[i], nullptr);
    // A fault happens again when the instruction is retried, and then meets
    // the earlier disposition (a core dump, or a sanitizer's report).
    if (is_fault(sig, info)) return;
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
}

void install_hooks() {
    std::atexit(release_all_now);
    for (int i = 0; i < signal_count; ++i) {
        const int sig = ending_signals[i];
        if (sigaction(sig, nullptr, &earlier[i]) != 0) continue;
        // A signal ignored by whoever started us (nohup, a trap) stays
        // ignored; one with a handler of its own keeps it, after ours.
        if (earlier[i].sa_handler == SIG_IGN && !(earlier[i].sa_flags & SA_SIGINFO)) continue;
        struct sigaction act {};
        act.sa_sigaction = on_signal;
        act.sa_flags = SA_SIGINFO;
        sigfillset(&act.sa_mask);
        installed[i] = sigaction(sig, &act, nullptr) == 0;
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
