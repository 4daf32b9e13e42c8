#pragma once
// SIGTERM and SIGHUP of a console that publishes: before the signal ends the
// program, the sweeps still queued and "offline" are given the same grace
// to reach the broker as at the exit key, and the client leaves with a
// DISCONNECT (so the broker sends no last will), and what was not delivered
// is said on standard error.
//
// Installed before the terminal's handlers (terminal/terminal_restore.h),
// which run first, put the terminal back and pass the signal on to these;
// the handler here asks a thread of its own (which takes no signals) to
// stop the publisher, waits for it at most the grace and a second, and then
// lets the signal end the program as it would have. Everything the handler
// does is async-signal-safe: a pipe to the thread and poll(). A signal
// ignored at start stays ignored.
#include <chrono>
#include <memory>

#include "publish/sweep_publisher.h"

namespace dorvan {

class publish_signals {
public:
    // Null when the handlers cannot be installed (the program then ends on
    // those signals as before, with the last will).
    static std::unique_ptr<publish_signals> install(sweep_publisher& publisher, std::chrono::milliseconds grace);
    // Gives the signals their earlier handlers back and ends the thread.
    ~publish_signals();
    publish_signals(const publish_signals&) = delete;
    publish_signals& operator=(const publish_signals&) = delete;

private:
    publish_signals() = default;
};

// What a console that published says at its end when sweeps never reached
// the broker: "N sweeps not delivered to the broker (D dropped)"; empty when
// every one did.
std::string undelivered_text(const sweep_publisher& publisher);

}  // namespace dorvan
