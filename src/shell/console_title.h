#pragma once
// The window title of a console run: the console, the port it polls and what
// it records, e.g. "DORVAN - /dev/ttyUSB0 - log: logs - trace: run.trace".
#include <string>

#include "shell/options.h"

namespace dorvan {

// The port as --port, $DORVAN_PORT or the default name it ("simulated PCU"
// with --simulate), then the log directory and the trace file when asked for,
// each as given.
std::string console_title(const options& o);

}  // namespace dorvan
