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
// With no hook (null) each helper is the plain wait. They read the clock
// only while work is pending.
#include <algorithm>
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
};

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

// Sleeps until `deadline`, waking on the way to run the hook's work as it
// falls due. The one sleep of every wait with a hook: the pacer's pauses,
// and a port's call that failed early and still takes its whole deadline.
inline void sleep_until(wait_hook::clock::time_point deadline, wait_hook* hook) {
    for (;;) {
        run_if_due(hook);
        const wait_hook::clock::time_point wake = first_wake(hook, deadline);
        std::this_thread::sleep_until(wake);
        if (wake >= deadline) return;
    }
}

}  // namespace dorvan
