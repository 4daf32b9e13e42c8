#pragma once
// The console's run from a parsed command line: the tools that need neither
// terminal nor PCU (--check, plot), then the value log directory, the PCU's
// port, the protocol trace and the terminal, and the command loop until the
// exit key. Start-up problems are one line on stderr and status 1.
#include "shell/options.h"

namespace dorvan {

// The exit status of the run.
int console_main(const options& opt);

}  // namespace dorvan
