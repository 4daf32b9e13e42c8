#pragma once
// `dorvan read`: values for scripts, without a terminal. Opens the console's
// serial port (or the simulated PCU) and reads the items named on the
// command line or in screen files; see read_usage_text for the command line
// and the exit statuses.
#include <string>
#include <vector>

namespace dorvan {

// The words after "read"; returns the exit status.
int read_main(const std::vector<std::string>& args);

}  // namespace dorvan
