#include "terminal/terminal_restore.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace dorvan::terminal_restore {

namespace {

// A signal handler can be given no state, so what it restores is kept here,
// the one piece of process-wide mutable data of the program. It is written
// only while the signals that read it are blocked.
struct saved_terminal {
    int fd = -1;
    termios mode{};
    char leave[256] = {};
    size_t leave_len = 0;
};
saved_terminal saved;
volatile sig_atomic_t armed = 0;

constexpr int termination_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGABRT};

struct handler_slot {
    int sig;
    bool installed;
    struct sigaction previous;
};
handler_slot slots[8] = {};
bool exit_hook_registered = false;
void (*exit_cleanup)(void*) = nullptr;
void* exit_cleanup_context = nullptr;

void block_all(sigset_t& old) {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
}

bool is_fault(int sig, const siginfo_t* info) {
    // si_code > 0: raised by the processor, not sent with kill() or raise().
    return (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE) && info && info->si_code > 0;
}

void on_signal(int sig, siginfo_t* info, void*) {
    restore_now();
    for (const auto& s : slots)
        if (s.installed && s.sig == sig) sigaction(sig, &s.previous, nullptr);
    // A fault happens again when the instruction is retried, and then meets
    // the earlier disposition (a core dump, or a sanitizer's report).
    if (is_fault(sig, info)) return;
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    _exit(128 + sig);  // the earlier handler returned
}

void on_exit_hook() {
    if (exit_cleanup) {
        auto cleanup = exit_cleanup;
        exit_cleanup = nullptr;
        cleanup(exit_cleanup_context);
    }
    restore_now();
}

void install(handler_slot& slot, int sig, bool keep_ignored) {
    slot.sig = sig;
    slot.installed = false;
    if (sigaction(sig, nullptr, &slot.previous) != 0) return;
    // A signal ignored by whoever started us (nohup, a trap) stays ignored.
    if (keep_ignored && slot.previous.sa_handler == SIG_IGN && !(slot.previous.sa_flags & SA_SIGINFO))
        return;
    struct sigaction act {};
    act.sa_sigaction = on_signal;
    act.sa_flags = SA_SIGINFO;
    sigfillset(&act.sa_mask);
    slot.installed = sigaction(sig, &act, nullptr) == 0;
}

}  // namespace

bool arm(int fd) {
    termios mode{};
    if (tcgetattr(fd, &mode) != 0) return false;
    sigset_t old;
    block_all(old);
    for (auto& s : slots)
        if (s.installed) sigaction(s.sig, &s.previous, nullptr);
    saved.fd = fd;
    saved.mode = mode;
    saved.leave_len = 0;
    armed = 1;
    size_t n = 0;
    for (int sig : termination_signals) install(slots[n++], sig, true);
    for (int sig : crash_signals) install(slots[n++], sig, false);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (!exit_hook_registered) exit_hook_registered = std::atexit(on_exit_hook) == 0;
    return true;
}

void set_leave_sequence(std::string_view seq) {
    sigset_t old;
    block_all(old);
    size_t n = seq.size() < sizeof saved.leave ? seq.size() : sizeof saved.leave;
    std::memcpy(saved.leave, seq.data(), n);
    saved.leave_len = n;
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void set_exit_cleanup(void (*cleanup)(void*), void* context) {
    exit_cleanup = cleanup;
    exit_cleanup_context = context;
}

void restore_now() {
    if (!armed) return;
    armed = 0;
    int saved_errno = errno;
    const char* p = saved.leave;
    size_t left = saved.leave_len;
    while (left > 0) {
        ssize_t w = write(saved.fd, p, left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;  // the terminal is gone; nothing more to do
        p += w;
        left -= static_cast<size_t>(w);
    }
    // SIGTTOU blocked: a background process may restore the mode too.
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old);
    tcsetattr(saved.fd, TCSANOW, &saved.mode);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    errno = saved_errno;
}

void disarm() {
    sigset_t old;
    block_all(old);
    armed = 0;
    for (auto& s : slots) {
        if (s.installed) sigaction(s.sig, &s.previous, nullptr);
        s.installed = false;
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace dorvan::terminal_restore
