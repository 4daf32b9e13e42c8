#pragma once
// A paced simulated PCU (a pcu-sim process, as the console's device is)
// with the least client there can be: this thread
// sends "a0100" CR a character at a time over a termios port (or a TCP
// connection to a device server), takes each
// echo, reads the reply to its '?', and does nothing else. Its figures show
// what the simulator and the pseudo-terminal allow before any console work:
// the line rate achieved, how much longer than two character times an echo
// takes, and the CPU that the waits for each character cost.
#include <string>

namespace dorvan::bench {

struct bare_figures {
    bool ok = false;
    std::string error;
    double ratio = 0;             // line time of the characters moved / time taken
    double exchanges_per_s = 0;
    double echo_excess_us = 0;    // median echo round trip beyond 2 character times
    double echo_excess_mean_us = 0;  // and its mean, which the slow ones pull up
    double end_excess_us = 0;     // median wait for the '?' beyond 1 character time
    double cpu_share = 0;         // of this thread, over wall time
    double switches_per_exchange = 0;  // this thread's context switches: its wake-ups
};

// `sim_program` is pcu-sim, run paced with its link in `dir`. With
// `through_server` the client reaches it through a ser2net of its own on
// loopback, over TCP to the server's raw port (a console through a device
// server is measured against a client that has one in its path too).
bare_figures run_bare_client(const std::string& sim_program, const std::string& dir, double warmup_s,
                             double window_s, bool through_server = false);

}  // namespace dorvan::bench
