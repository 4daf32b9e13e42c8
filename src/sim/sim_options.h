#pragma once
// The command line of the standalone simulated PCU, pcu-sim.
#include <string>

#include "sim/pty_host.h"

namespace dorvan {

struct sim_command_line {
    host_options host;
    std::string stats_file;  // where the counts go at exit and on SIGUSR1
    bool help = false;
};

// False with a one-line reason in `error` for an unknown option or a bad
// value. Options take their value as the next argument or after '='.
bool parse_sim_command_line(int argc, const char* const* argv, sim_command_line& out, std::string& error);

// The -h/--help text.
const char* sim_usage();

}  // namespace dorvan
