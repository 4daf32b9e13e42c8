#include "script/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

namespace dorvan {
namespace {

// What the handler may touch.
volatile std::sig_atomic_t stop_flag = 0;
volatile std::sig_atomic_t wake_fd = -1;

struct sigaction previous_int {};
struct sigaction previous_term {};

extern "C" void on_stop_signal(int sig) {
    const int saved = errno;
    stop_flag = sig;
    const int fd = wake_fd;
    if (fd >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

void drain(int fd) {
    char buf[64];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
}

}  // namespace

std::unique_ptr<stop_signals> stop_signals::install(std::string& error) {
    std::unique_ptr<stop_signals> s(new stop_signals());
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return nullptr;
    }
    s->wake_read_ = fds[0];
    s->hook_.fd = fds[0];
    s->wake_write_ = fds[1];
    stop_flag = 0;
    wake_fd = s->wake_write_;

    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: the waits see EINTR and look again
    // A signal ignored by whoever started the run (nohup, a background job
    // of a script) stays ignored, as the console leaves it.
    const auto take = [&sa](int sig, struct sigaction& previous) {
        if (::sigaction(sig, nullptr, &previous) != 0) return false;
        if (previous.sa_handler == SIG_IGN && (previous.sa_flags & SA_SIGINFO) == 0) return true;
        return ::sigaction(sig, &sa, nullptr) == 0;
    };
    if (!take(SIGINT, previous_int) || !take(SIGTERM, previous_term)) {
        error = std::string("cannot handle signals: ") + std::strerror(errno);
        return nullptr;
    }
    s->installed_ = true;
    return s;
}

stop_signals::~stop_signals() {
    if (installed_) {
        ::sigaction(SIGINT, &previous_int, nullptr);
        ::sigaction(SIGTERM, &previous_term, nullptr);
    }
    wake_fd = -1;
    if (wake_read_ >= 0) ::close(wake_read_);
    if (wake_write_ >= 0) ::close(wake_write_);
}

bool stop_signals::stop_requested() { return stop_flag != 0; }

int stop_signals::signal_taken() { return stop_flag; }

void stop_signals::stop_hook::on_watch() { drain(fd); }

bool stop_signals::stop_hook::stop_requested() const { return stop_flag != 0; }

bool stop_signals::wait_until(std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    for (;;) {
        if (stop_flag != 0) return false;
        const auto left = deadline - steady_clock::now();
        if (left <= steady_clock::duration::zero()) return true;
        // Rounded up, so the wait never ends short of the deadline and
        // comes round again.
        const auto ms = duration_cast<milliseconds>(left + milliseconds(1) - nanoseconds(1)).count();
        pollfd p{wake_read_, POLLIN, 0};
        const int n = ::poll(&p, 1, ms > 1'000'000 ? 1'000'000 : static_cast<int>(ms));
        if (n > 0) drain(wake_read_);
        // A signal (EINTR or the pipe) has set the flag; a time-out looks at
        // the clock again.
    }
}

int end_by_signal(int sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(sig);
    return 128 + sig;
}

int end_after_run(int status) {
    if (const int sig = stop_signals::signal_taken(); sig != 0) return end_by_signal(sig);
    return status;
}

local_time system_read_clock::now() { return to_local_time(std::chrono::system_clock::now()); }

}  // namespace dorvan
