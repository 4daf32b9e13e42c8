#pragma once
// The wait hook seam: work that falls due while the program waits on
// something else.
//
// How it works: a waiter (a port waiting for a character, a pause of the
// pacer) is given a wait_hook. A wait that would last past due() wakes at
// that moment, calls run() and then waits on to its own end; a wait that
// ends first leaves the work to whatever comes next (the next print, or the
// next wait). The console's refresh of the terminal is such work: what is
// printed within the refresh interval is due on the terminal at the end of
// the interval, also while a port waits or a pause runs. The real hook is the
// console's (console.h); tests give their own or none.
//
//   due()              when the work falls due; max() while there is none
//   run()              does the work now
//   first_wake(h, d)   the moment a wait until d wakes first
//   run_if_due(h)      runs the work when it is due by now
//   sleep_until(d, h)  sleeps until d, running the work as it falls due
//
// A hook may also watch a descriptor of its own beside what the wait is
// for (the keyboard, the pipe an ending signal writes to): the wait polls
// it too, calls on_watch() when it is readable, and ends at once, as if its
// time were up, when stop_requested() says so. So an ending signal or the
// exit key ends any wait, without a poll of its own. A port's wait for a
// character looks at it only once it has lasted a moment (port_deadline.h):
// an echo comes sooner, and one descriptor per poll is cheaper.
//
//   watch_fd()         the descriptor to poll beside the wait's own; -1: none
//   on_watch()         takes what is readable on it
//   watched_quiet()    a poll of it ended with nothing there to read
//   stop_requested()   whether every wait is to end now
//
// With no hook (null) each helper is the plain wait. They read the clock
// only while work is pending.
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace dorvan {

class wait_hook {
public:
    using clock = std::chrono::steady_clock;
    virtual ~wait_hook() = default;
    // When the work falls due; clock::time_point::max() while there is none.
    virtual clock::time_point due() const = 0;
    // Does the work now; afterwards due() is max() until there is new work.
    virtual void run() = 0;
    // A descriptor to poll beside the wait's own; -1: none.
    virtual int watch_fd() const { return -1; }
    // watch_fd() is readable: takes what is there.
    virtual void on_watch() {}
    // A poll of watch_fd() ended with nothing there to read, so whoever
    // looks next may take that as looked at (the console's key test).
    virtual void watched_quiet() {}
    // Whether every wait is to end now.
    virtual bool stop_requested() const { return false; }
};

inline int watch_fd_of(const wait_hook* hook) { return hook == nullptr ? -1 : hook->watch_fd(); }
inline bool stop_requested(const wait_hook* hook) { return hook != nullptr && hook->stop_requested(); }

// The moment a wait until `deadline` wakes first: the earlier of the two.
inline wait_hook::clock::time_point first_wake(const wait_hook* hook, wait_hook::clock::time_point deadline) {
    return hook == nullptr ? deadline : std::min(deadline, hook->due());
}

// Runs the hook's work when it is due by now.
inline void run_if_due(wait_hook* hook) {
    if (hook == nullptr) return;
    const wait_hook::clock::time_point due = hook->due();
    if (due != wait_hook::clock::time_point::max() && due <= wait_hook::clock::now()) hook->run();
}

// Polls one descriptor until `wake`, to the nanosecond where the system
// has ppoll(): a sleep timed to a reply's last character that ends a
// fraction of a millisecond early wakes once more for that character.
inline int poll_until(pollfd& p, wait_hook::clock::time_point wake) {
    using namespace std::chrono;
    const auto left = std::max(wait_hook::clock::duration::zero(), wake - wait_hook::clock::now());
#if defined(__linux__) || defined(__FreeBSD__) || defined(__OpenBSD__) || defined(__NetBSD__)
    const auto capped = std::min<wait_hook::clock::duration>(left, seconds(1000));
    const auto s = duration_cast<seconds>(capped);
    const timespec ts{static_cast<time_t>(s.count()), static_cast<long>(duration_cast<nanoseconds>(capped - s).count())};
    return ::ppoll(&p, 1, &ts, nullptr);
#else
    const auto ms = ceil<milliseconds>(left).count();
    return ::poll(&p, 1, ms > 1'000'000 ? 1'000'000 : static_cast<int>(ms));
#endif
}

// Sleeps until `deadline`, waking on the way to run the hook's work as it
// falls due, and ending at once when the hook asks for a stop. The one
// sleep of every wait with a hook: the pacer's pauses, and a port's call
// that failed early and still takes its whole deadline.
inline void sleep_until(wait_hook::clock::time_point deadline, wait_hook* hook) {
    for (;;) {
        run_if_due(hook);
        if (stop_requested(hook)) return;
        const wait_hook::clock::time_point wake = first_wake(hook, deadline);
        const int fd = watch_fd_of(hook);
        if (fd < 0) {
            std::this_thread::sleep_until(wake);
        } else {
            pollfd p{fd, POLLIN, 0};
            const int n = poll_until(p, wake);
            if (n > 0) hook->on_watch();
            if (n == 0) hook->watched_quiet();
            // A poll that fails for good sleeps out the wait rather than
            // asking again at once.
            if (n < 0 && errno != EINTR) std::this_thread::sleep_until(wake);
            if (n != 0) continue;  // a wake or a signal: look again
        }
        if (wait_hook::clock::now() >= deadline && wake >= deadline) return;
    }
}

}  // namespace dorvan
