#include "terminal/terminal_restore.h"

#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "signals/ending_signals.h"

namespace dorvan {

namespace {

constexpr int text_row_count = 25;
constexpr size_t text_row_bytes = 80 * 3;  // 80 cells of up to 3 UTF-8 bytes

// One row of the last screen in two copies: the writer fills the copy not in
// use and then switches, so a handler interrupting it writes a whole row.
struct text_row {
    char bytes[2][text_row_bytes];
    size_t len[2];
    volatile sig_atomic_t current;
};

// A signal handler can be given no state, so what it restores is kept here,
// the one piece of process-wide mutable data of the program.
struct saved_terminal {
    int fd = -1;
    int out_fd = -1;  // where the restore writes: fd, or a non-blocking description of it
    termios mode{};
    char leave[256] = {};
    size_t leave_len = 0;
    char enter[512] = {};  // with the window's title (terminal_title.h)
    size_t enter_len = 0;
    char cursor_shown[32] = {};
    size_t cursor_shown_len = 0;
    char cursor_hidden[32] = {};
    size_t cursor_hidden_len = 0;
    text_row rows[text_row_count] = {};
    volatile sig_atomic_t text_rows = 0;
};
saved_terminal saved;
// Sent but not yet taken by the terminal (the caller's storage).
const char* volatile waiting_bytes = nullptr;
volatile size_t waiting_count = 0;
volatile sig_atomic_t armed = 0;
volatile sig_atomic_t cursor_visible = 0;
volatile sig_atomic_t continued = 0;
volatile sig_atomic_t resized = 0;

// Raised by the processor as well as sent: never held back, and handled
// even when ignored at start.
constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

bool is_fault_signal(int sig) {
    for (int f : fault_signals)
        if (f == sig) return true;
    return false;
}

struct handler_slot {
    bool installed;
    struct sigaction previous;
};
handler_slot slots[NSIG] = {};
bool exit_hook_registered = false;
void (*exit_cleanup)(void*) = nullptr;
void* exit_cleanup_context = nullptr;

void copy_into(char* dst, size_t cap, size_t& len, std::string_view src) {
    len = src.size() < cap ? src.size() : cap;
    std::memcpy(dst, src.data(), len);
}

int64_t monotonic_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The end of the time a restore may wait for a terminal that takes nothing:
// set when its first write finds the terminal full, 0 until then.
int64_t write_deadline_ms = 0;

// Writes what the terminal takes; on a non-blocking description it waits for
// room until the restore's deadline, and drops the rest after it.
void write_all(const char* p, size_t left) {
    while (left > 0) {
        ssize_t w = write(saved.out_fd, p, left);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int64_t now = monotonic_ms();
            if (write_deadline_ms == 0) write_deadline_ms = now + restore_wait_ms;
            if (now >= write_deadline_ms) return;
            pollfd pf{saved.out_fd, POLLOUT, 0};
            poll(&pf, 1, static_cast<int>(write_deadline_ms - now));
            continue;
        }
        if (w <= 0) return;  // the terminal is gone; nothing more to do
        p += w;
        left -= static_cast<size_t>(w);
    }
}

// The rest of what the terminal was sent, so that the restore does not
// follow half an escape sequence.
void write_waiting_output() {
    const char* bytes = waiting_bytes;
    const size_t count = waiting_count;
    waiting_count = 0;
    if (bytes != nullptr && count > 0) write_all(bytes, count);
}

void block_all(sigset_t& old) {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
}

// Every signal but the faults.
sigset_t holdable_signals() {
    sigset_t s;
    sigfillset(&s);
    for (int sig : fault_signals) sigdelset(&s, sig);
    sigdelset(&s, SIGTRAP);
    sigdelset(&s, SIGSYS);
    return s;
}

// Out of full-screen mode: the leave sequence, then the saved mode (with
// SIGTTOU held back, so a program in the background may restore it too).
void leave_full_screen() {
    write_deadline_ms = 0;
    write_waiting_output();
    write_all(saved.leave, saved.leave_len);
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old);
    tcsetattr(saved.fd, TCSANOW, &saved.mode);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Back into it after a suspend. SIGTTOU takes its course while the mode is
// set: a program continued in the background stops there again, and goes
// on once it is brought to the foreground.
void take_full_screen_back(const termios& program_mode) {
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_UNBLOCK, &ttou, &old);
    while (tcsetattr(saved.fd, TCSANOW, &program_mode) != 0 && errno == EINTR) {
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    write_deadline_ms = 0;
    write_all(saved.enter, saved.enter_len);
    if (cursor_visible) write_all(saved.cursor_shown, saved.cursor_shown_len);
    else write_all(saved.cursor_hidden, saved.cursor_hidden_len);
}

void on_ending_signal(int sig, siginfo_t* info, void*) {
    const bool was_armed = armed;
    restore_terminal_now();
    if (was_armed) write_screen_text();
    if (sig > 0 && sig < NSIG && slots[sig].installed) pass_on_signal(sig, info, slots[sig].previous);
}

// Stops the program as the signal's default action does, and returns once
// it is continued.
void stop_as(int sig) {
    struct sigaction default_action {}, ours{};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(sig, &default_action, &ours);
    raise(sig);  // pending: held back while this handler runs
    sigset_t only, old;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, &old);  // stopped here until continued
    sigprocmask(SIG_SETMASK, &old, nullptr);
    sigaction(sig, &ours, nullptr);
}

void on_suspend(int sig) {
    const int saved_errno = errno;
    termios program_mode{};
    const bool take_back = armed && tcgetattr(saved.fd, &program_mode) == 0;
    if (take_back) leave_full_screen();
    stop_as(sig);
    if (take_back) take_full_screen_back(program_mode);
    continued = 1;
    errno = saved_errno;
}

void on_continue(int) {
    continued = 1;
}

void on_resize(int) {
    resized = 1;
}

void on_exit_hook() {
    if (exit_cleanup) {
        auto cleanup = exit_cleanup;
        exit_cleanup = nullptr;
        cleanup(exit_cleanup_context);
    }
    restore_terminal_now();
}

void install(int sig, void (*handler)(int, siginfo_t*, void*), void (*plain)(int), bool keep_ignored) {
    handler_slot& slot = slots[sig];
    slot.installed = false;
    if (sigaction(sig, nullptr, &slot.previous) != 0) return;
    // A signal ignored by whoever started us (nohup, a trap) stays ignored.
    if (keep_ignored && slot.previous.sa_handler == SIG_IGN && !(slot.previous.sa_flags & SA_SIGINFO)) return;
    struct sigaction act {};
    if (handler) {
        act.sa_sigaction = handler;
        act.sa_flags = SA_SIGINFO;
    } else {
        act.sa_handler = plain;
        act.sa_flags = SA_RESTART;
    }
    sigfillset(&act.sa_mask);
    slot.installed = sigaction(sig, &act, nullptr) == 0;
}

void uninstall_all() {
    for (int sig = 1; sig < NSIG; ++sig) {
        if (slots[sig].installed) sigaction(sig, &slots[sig].previous, nullptr);
        slots[sig].installed = false;
    }
}

}  // namespace

bool arm_terminal_restore(int fd) {
    termios mode{};
    if (tcgetattr(fd, &mode) != 0) return false;
    sigset_t old;
    block_all(old);
    uninstall_all();
    saved.fd = fd;
    saved.out_fd = fd;
    saved.mode = mode;
    saved.leave_len = 0;
    saved.enter_len = 0;
    saved.cursor_shown_len = 0;
    saved.cursor_hidden_len = 0;
    saved.text_rows = 0;
    armed = 1;
    for (int sig : ending_signals()) install(sig, on_ending_signal, nullptr, !is_fault_signal(sig));
    install(SIGTSTP, nullptr, on_suspend, true);
    install(SIGCONT, nullptr, on_continue, false);
    install(SIGWINCH, nullptr, on_resize, false);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (!exit_hook_registered) exit_hook_registered = std::atexit(on_exit_hook) == 0;
    return true;
}

void set_terminal_output_fd(int out_fd) {
    sigset_t old;
    block_all(old);
    saved.out_fd = out_fd;
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

namespace {
// Holds alive in this thread: one inside another (a refresh, inside it the
// flush of the output) finds the signals held already.
thread_local int holds_alive = 0;
}  // namespace

void set_waiting_output(const char* bytes, size_t count) {
    // Under a hold only a fault of this thread could come between the two
    // stores, and these stores do not fault: nothing more to block.
    if (holds_alive > 0) {
        waiting_bytes = nullptr;
        waiting_count = count;
        waiting_bytes = bytes;
        return;
    }
    sigset_t old;
    block_all(old);
    waiting_bytes = bytes;
    waiting_count = count;
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void set_leave_sequence(std::string_view seq) {
    sigset_t old;
    block_all(old);
    copy_into(saved.leave, sizeof saved.leave, saved.leave_len, seq);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void set_enter_sequence(std::string_view enter, std::string_view cursor_shown, std::string_view cursor_hidden) {
    sigset_t old;
    block_all(old);
    copy_into(saved.enter, sizeof saved.enter, saved.enter_len, enter);
    copy_into(saved.cursor_shown, sizeof saved.cursor_shown, saved.cursor_shown_len, cursor_shown);
    copy_into(saved.cursor_hidden, sizeof saved.cursor_hidden, saved.cursor_hidden_len, cursor_hidden);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void set_restored_cursor_visible(bool visible) {
    cursor_visible = visible ? 1 : 0;
}

void set_screen_text_row(int row, std::string_view text) {
    if (row < 1 || row > text_row_count) return;
    text_row& r = saved.rows[row - 1];
    const int next = 1 - r.current;
    copy_into(r.bytes[next], text_row_bytes, r.len[next], text);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    r.current = next;
}

void set_screen_text_rows(int count) {
    saved.text_rows = count < 0 ? 0 : count > text_row_count ? text_row_count : count;
}

void write_screen_text() {
    if (saved.fd < 0) return;
    const int count = saved.text_rows;
    for (int i = 0; i < count; ++i) {
        const text_row& r = saved.rows[i];
        const int c = r.current;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        write_all(r.bytes[c], r.len[c]);
        write_all("\n", 1);
    }
}

void set_exit_cleanup(void (*cleanup)(void*), void* context) {
    exit_cleanup = cleanup;
    exit_cleanup_context = context;
}

void restore_terminal_now() {
    if (!armed) return;
    armed = 0;
    const int saved_errno = errno;
    leave_full_screen();
    errno = saved_errno;
}

void disarm_terminal_restore() {
    sigset_t old;
    block_all(old);
    armed = 0;
    uninstall_all();
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

bool take_continued() {
    if (!continued) return false;
    continued = 0;
    return true;
}

bool take_resized() {
    if (!resized) return false;
    resized = 0;
    return true;
}

held_signals::held_signals() : outermost_(holds_alive++ == 0) {
    if (!outermost_) return;
    const sigset_t s = holdable_signals();
    pthread_sigmask(SIG_BLOCK, &s, &old_);
}

held_signals::~held_signals() {
    --holds_alive;
    if (outermost_) pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

block_signals_in_new_threads::block_signals_in_new_threads() {
    const sigset_t s = holdable_signals();
    pthread_sigmask(SIG_BLOCK, &s, &old_);
}

block_signals_in_new_threads::~block_signals_in_new_threads() {
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

}  // namespace dorvan
