#pragma once
// The programs the line-rate benchmark runs: the pcu-sim program with its
// stats file, and the dorvan console on a pseudo-terminal of our own
// (80x25, TERM=xterm-256color) whose output is drained all the time, so
// that the console never waits for its terminal. Both are child processes
// of the shared helper (tests/support/child_process.h), which also reads
// their CPU time.
#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

namespace dorvan::bench {

struct sim_stats {
    uint64_t exchanges = 0, bytes_in = 0, bytes_out = 0;
};

// Context switches (voluntary and not) of every thread of process `pid`,
// or of the calling thread with pid 0: each is a wake-up, or a wait cut.
uint64_t context_switches(pid_t pid);

class sim_process {
public:
    // Starts `program` with --link link_path --stats stats_path and `args`;
    // returns once it has printed its slave path.
    bool start(const std::string& program, const std::string& link_path, const std::string& stats_path,
               const std::vector<std::string>& args, std::string& error);
    // Its counts as of now (SIGUSR1, then the rewritten stats file).
    std::optional<sim_stats> counts();
    pid_t pid() const { return child_.pid(); }

private:
    child_process child_;
    std::string stats_path_;
};

class console_process {
public:
    ~console_process();
    bool start(const std::string& program, const std::vector<std::string>& args, std::string& error);
    pid_t pid() const { return child_.pid(); }

    // Keys, as the operator types them.
    bool type(const char* keys);
    void signal(int sig) const { child_.signal(sig); }
    // Whether the console has drawn `text` so far (as one run of bytes).
    bool shown(const std::string& text);
    bool wait_for_text(const std::string& text, double timeout_s);
    // Its exit status once it has ended by itself within timeout_s.
    std::optional<int> wait_end(double timeout_s);

private:
    void drain();

    child_process child_;
    std::thread drain_;
    std::mutex mu_;
    std::string output_;
};

}  // namespace dorvan::bench
