#pragma once
// Other programs run by the end-to-end tests and the benchmarks: started
// with an argument vector (never through a shell), waited for with a
// deadline, stopped, and their CPU time and state read from /proc.
//
//   child_process sim;
//   if (!sim.start({pcu_sim, "--link", link}, child_options().output_to(out), error)) ...
//   std::optional<int> status = sim.wait_exit(5s);  // 128 + signal when a signal ended it
//
// A child still running when its child_process goes is stopped (SIGTERM,
// then SIGKILL) and reaped. Waits poll a pidfd, so they end as soon as the
// child does; nothing spins.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace dorvan {

using std::chrono::milliseconds;

struct child_options {
    // The child's whole environment as NAME=value; empty: this process's.
    std::vector<std::string> env;
    // Standard input from this file.
    std::string input = "/dev/null";
    // Standard output and errors into these files (created or emptied);
    // empty: as this process has them.
    std::string output, errors;
    // Standard output and errors into pipes instead, read by the caller
    // (child_process::output_fd) or by run().
    bool capture = false;
    // argv[0] is looked up in PATH.
    bool search_path = false;
    // On a pseudo-terminal of its own of cols x rows, as its controlling
    // terminal, with all three standard streams on it.
    bool on_terminal = false;
    int cols = 80, rows = 25;

    child_options& with_env(std::vector<std::string> e) { env = std::move(e); return *this; }
    child_options& output_to(std::string out, std::string err = "") { output = std::move(out); errors = std::move(err); return *this; }
    child_options& captured() { capture = true; return *this; }
    child_options& from_path() { search_path = true; return *this; }
    child_options& terminal(int c, int r) { on_terminal = true; cols = c; rows = r; return *this; }
};

class child_process {
public:
    child_process() = default;
    ~child_process();
    child_process(child_process&& other) noexcept;
    child_process& operator=(child_process&& other) noexcept;
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    // Starts the program; false with the reason in `error` when it cannot.
    bool start(const std::vector<std::string>& argv, const child_options& opts, std::string& error);

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0; }
    // Our side of its pseudo-terminal (on_terminal), or -1.
    int terminal_fd() const { return terminal_; }
    // The read ends of its captured output and errors, or -1; closed by the
    // child_process unless taken (set to -1) by the caller.
    int output_fd() const { return out_; }
    int errors_fd() const { return err_; }
    void close_output();

    // Waits at most `timeout` for it to end and reaps it: its exit status as
    // a shell gives it (128 + the signal when a signal ended it), or nullopt
    // while it still runs.
    std::optional<int> wait_exit(milliseconds timeout);
    // Sends a signal (nothing once it has been reaped).
    void signal(int sig) const;
    // SIGTERM, and SIGKILL when it has not ended within `grace`; reaped.
    void stop(milliseconds grace = milliseconds(3000));
    // Its CPU time so far (user + system, all threads), in seconds.
    double cpu_seconds() const;

private:
    void close_fds();

    pid_t pid_ = -1;
    int terminal_ = -1;
    int out_ = -1, err_ = -1;
};

// A program run to its end with its output and errors collected.
struct run_result {
    int status = -1;  // as a shell gives it; -1 when it could not run or was killed at the deadline
    std::string out, err;
};
// opts.capture is implied.
run_result run_to_end(const std::vector<std::string>& argv, child_options opts, milliseconds timeout);

// CPU time (user + system) of all threads of a running process, in seconds:
// the nanosecond sum of /proc/PID/task/*/schedstat, or /proc/PID/stat in
// clock ticks where the kernel keeps no schedstat.
double process_cpu_seconds(pid_t pid);

// The state letter of /proc/PID/stat (R running, S sleeping, T stopped,
// Z ended but not reaped, ...), or 0 when there is no such process.
char process_state(pid_t pid);

// The processes whose parent is `parent`.
std::vector<pid_t> child_pids(pid_t parent);

}  // namespace dorvan
