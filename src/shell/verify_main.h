#pragma once
// `dorvan verify`: the end-of-line test of one PCU, for a rig without an
// operator. Reads the items in sweeps through the same routine as `dorvan
// read` (shell/read_run.h), judges them by their limits and writes the TAP
// and JUnit reports; see verify_usage_text for the command line and the
// exit statuses.
#include <string>
#include <vector>

namespace dorvan {

// The words after "verify"; returns the exit status.
int verify_main(const std::vector<std::string>& args);

}  // namespace dorvan
