#pragma once
// Finding and reading a limits file. The file goes through the one reader of
// handed files (infile/whole_file.h): a regular file, never waited on, at
// most max_limits_text bytes.
//
// Beside a screen file: NAME.limits for NAME.scn (the extension in any
// case), in the directory where the screen file was found; for a screen
// name without ".scn", the name with ".limits" added.
#include <string>
#include <vector>

#include "limits/limits_file.h"

namespace dorvan {

std::string limits_path_beside(const std::string& screen_path);

enum class limits_found {
    none,    // no file of the name, and none was required
    loaded,      // `out` holds the rules; the file had no problem
    unreadable,  // `errors` says why, in one line
    failed,      // the file has problems: `errors` tells each, one a line
};

struct loaded_limits {
    std::string path;      // as named
    std::string text;      // the file's bytes
    std::string sha256;    // of the bytes, 64 lower-case hexadecimal digits
    limits_file file;
};

// Reads `path` and parses it against the screen's items. A missing file is
// `none` unless `required` (named with --limits). Each problem is a line
// "PATH:LINE:COL: message"; a file that cannot be read is one line
// "cannot open limits PATH: reason" (or as read_named_file says it).
// With `screen` null, rules for any item are taken (parse_limits).
limits_found load_limits(const std::string& path, bool required, const std::vector<item_identity>* screen,
                         loaded_limits& out, std::vector<std::string>& errors);

}  // namespace dorvan
