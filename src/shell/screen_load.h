#pragma once
// Loading a screen: the file name (the revision letter put in unless the
// screen is the custom one), "Input file = ..." and the wait for Enter, the
// file printed from row 1 with the command menu on row 24, the item table,
// the blanked fields, and the serial port programmed and flushed.
#include <optional>
#include <string>
#include <vector>

#include "display/screen_file.h"
#include "shell/session.h"

namespace dorvan {

// Reads a screen definition file whole (at most 1 MiB of it). When no file
// has exactly the name, the one file of its directory whose name matches it
// regardless of case (ASCII letters) is read; with two or more such files,
// none is. When nothing of a plain name (no '/') is in the current
// directory, it is looked for in each of search_dirs in turn. Empty when it
// cannot be opened, the file opened is not a regular file, or a read fails
// or would wait.
std::optional<std::string> read_screen_file(const char* name, const std::vector<std::string>& search_dirs = {});

// The whole screen load; false when the file cannot be opened ("Can't open
// file ..." has then been printed).
bool screen_load(session& s);

}  // namespace dorvan
