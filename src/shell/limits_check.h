#pragma once
// `dorvan --check NAME.scn` for the limits file beside each screen file:
// NAME.limits, where the screen file was found, checked against that
// screen's items. Each problem as "PATH:LINE:COL: message", then a count
// line "PATH: N problems"; a screen without a limits file gets nothing.
#include <cstdio>
#include <string>
#include <vector>

namespace dorvan {

// Returns 2 when a limits file could not be read, else 1 when one has
// problems, else 0. A screen file that cannot be found is the screen
// check's to tell.
int check_limits_beside(const std::vector<std::string>& paths, const std::vector<std::string>& search_dirs,
                        std::FILE* out, std::FILE* err);

}  // namespace dorvan
