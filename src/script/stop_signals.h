#pragma once
// SIGINT and SIGTERM as a stop request: the handler only sets a flag and
// wakes the wait between rounds through a pipe, so a run ends after the
// exchange in progress, and a wait is a poll() with a deadline that the
// signal cuts short. The previous handlers are put back on destruction;
// the caller, once it has cleaned up, ends as the signal taken would
// (end_by_signal).
//
// One instance at a time: a signal handler can only reach state through a
// static, which lives in stop_signals.cpp and nowhere else.
#include <memory>
#include <string>

#include "console/wait_hook.h"
#include "script/read_round.h"

namespace dorvan {

class stop_signals final : public run_control {
public:
    // Null with a reason in `error` when the pipe or the handlers cannot be
    // set up.
    static std::unique_ptr<stop_signals> install(std::string& error);
    ~stop_signals() override;
    stop_signals(const stop_signals&) = delete;
    stop_signals& operator=(const stop_signals&) = delete;

    bool stop_requested() override;
    bool wait_until(std::chrono::steady_clock::time_point deadline) override;
    // The signal that asked the last instance to stop, also once it is gone
    // (a signal during the clean-up counts); 0 while none came.
    static int signal_taken();
    // For the port's waits and the exchange: the stop ends them at once.
    wait_hook& port_hook() { return hook_; }

private:
    struct stop_hook final : wait_hook {
        int fd = -1;
        clock::time_point due() const override { return clock::time_point::max(); }
        void run() override {}
        int watch_fd() const override { return fd; }
        void on_watch() override;
        bool stop_requested() const override;
    };
    stop_signals() = default;
    stop_hook hook_;
    int wake_read_ = -1;
    int wake_write_ = -1;
    bool installed_ = false;
};

// Ends the process as `sig` would with its default action, so that a shell
// sees the program ended by it: the signal is raised with that action
// again. Returns 128 + sig, the shell's status for it, only where the signal
// did not end the process.
int end_by_signal(int sig);

// How a run that has cleaned up ends: as the stop signal taken meanwhile
// would have (end_by_signal), so that a shell loop around it sees it
// interrupted, not complete; else with `status`.
int end_after_run(int status);

// The system's wall clock, in the local time zone.
class system_read_clock final : public read_clock {
public:
    local_time now() override;
};

}  // namespace dorvan
