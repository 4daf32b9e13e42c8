#pragma once
// The name of a value log: the screen file's name without its folder and
// extension, the local date and time the log started, and ".csv":
//   dash_d_2026-12-24_210405.csv, then dash_d_2026-12-24_210405-2.csv, ...
// when that name is taken. Only letters, digits, '-', '_' and '.' are kept
// from the screen's name (others become '_'), so the name is valid on every
// file system and needs no quoting in a shell; a leading '.' or '-' becomes
// '_', and the stem is cut to 64 characters.
#include <string>
#include <string_view>

#include "clock/local_time.h"

namespace dorvan {

// attempt 1 is the plain name, 2 and more add "-N".
std::string log_file_name(std::string_view screen_file, const local_time& started, int attempt);

}  // namespace dorvan
