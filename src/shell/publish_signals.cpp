#include "shell/publish_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "signals/ending_signals.h"

namespace dorvan {
namespace {

constexpr int handled[] = {SIGTERM, SIGHUP};

// A handler can be given no state: what it needs is kept here, set before
// the handlers are installed and cleared after they are gone.
struct flush_state {
    int ask_fd = -1;   // the handler writes a byte: stop the publisher
    int done_fd = -1;  // the thread writes a byte: done
    int wait_ms = 0;
    struct sigaction earlier[NSIG] = {};
    bool installed[NSIG] = {};
};
flush_state state;
std::thread flusher;
int thread_ask_fd = -1, thread_done_fd = -1;

void on_ending(int sig, siginfo_t* info, void*) {
    const int saved_errno = errno;
    const char ask = 1;
    if (state.ask_fd >= 0 && ::write(state.ask_fd, &ask, 1) == 1) {
        pollfd p{state.done_fd, POLLIN, 0};
        while (::poll(&p, 1, state.wait_ms) < 0 && errno == EINTR) {
        }
    }
    errno = saved_errno;
    pass_on_signal(sig, info, state.earlier[sig]);
}

}  // namespace

std::string undelivered_text(const sweep_publisher& publisher) {
    const uint64_t lost = publisher.undelivered();
    if (lost == 0) return {};
    return std::to_string(lost) + " sweeps not delivered to the broker (" + std::to_string(publisher.dropped()) +
           " dropped)";
}

std::unique_ptr<publish_signals> publish_signals::install(sweep_publisher& publisher,
                                                          std::chrono::milliseconds grace) {
    int ask[2], done[2];
    if (::pipe2(ask, O_CLOEXEC) != 0) return nullptr;
    if (::pipe2(done, O_CLOEXEC) != 0) {
        ::close(ask[0]);
        ::close(ask[1]);
        return nullptr;
    }
    state.ask_fd = ask[1];
    state.done_fd = done[0];
    state.wait_ms = static_cast<int>(grace.count()) + 1000;
    thread_ask_fd = ask[0];
    thread_done_fd = done[1];
    // The thread takes no signals: they stay with the main thread.
    sigset_t all, saved;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &saved);
    flusher = std::thread([&publisher, grace, in = ask[0], out = done[1]] {
        char c = 0;
        ssize_t n;
        while ((n = ::read(in, &c, 1)) < 0 && errno == EINTR) {
        }
        if (n != 1) return;  // closed: the program ends by the exit key
        publisher.stop(grace);
        const std::string text = undelivered_text(publisher);
        if (!text.empty()) std::fprintf(stderr, "dorvan: %s\n", text.c_str());
        std::fflush(stderr);
        [[maybe_unused]] const ssize_t w = ::write(out, &c, 1);
    });
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    for (const int sig : handled) {
        struct sigaction now {};
        if (::sigaction(sig, nullptr, &now) != 0) continue;
        if (now.sa_handler == SIG_IGN && !(now.sa_flags & SA_SIGINFO)) continue;
        struct sigaction act {};
        act.sa_sigaction = on_ending;
        act.sa_flags = SA_SIGINFO;
        sigfillset(&act.sa_mask);
        state.installed[sig] = ::sigaction(sig, &act, &state.earlier[sig]) == 0;
    }
    return std::unique_ptr<publish_signals>(new publish_signals());
}

publish_signals::~publish_signals() {
    for (const int sig : handled) {
        if (state.installed[sig]) ::sigaction(sig, &state.earlier[sig], nullptr);
        state.installed[sig] = false;
    }
    ::close(state.ask_fd);  // the thread reads the end and leaves
    state.ask_fd = -1;
    if (flusher.joinable()) flusher.join();
    ::close(thread_ask_fd);
    ::close(thread_done_fd);
    ::close(state.done_fd);
    state.done_fd = -1;
}

}  // namespace dorvan
