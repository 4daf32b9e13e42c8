#pragma once
// Reading a screen definition file's bytes, as the console and the checker
// both do:
//  - opened without waiting (a FIFO, a device, a leased file never hold the
//    caller), and the opened file is checked: a regular file only;
//  - when no file has exactly the name, the one file of its directory whose
//    name matches it regardless of case (DASH_D.SCN copied from DOS); two
//    such files: the exact rule alone;
//  - read whole in binary, at most max_screen_text bytes (a wrongly named
//    large file cannot fill memory): the console takes the first part of a
//    larger file, the checker refuses it (it would check a part as if it
//    were the whole).
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "infile/whole_file.h"

namespace dorvan {

constexpr std::size_t max_screen_text = 1 << 20;

struct found_screen {
    std::string path;  // the name as given, or a search directory's path of it
    std::string text;
};

// A screen file by the name the operator gave: read as it stands (from the
// current directory, or by its path); when nothing has that name there and
// the name is a plain file name (no '/'), the same name in each of
// search_dirs in turn. A name with a '/' is only ever the path it says. The
// search ends at the first directory that has something of the name: a
// file there that cannot be read (a directory, a FIFO, a link to a device,
// a loop of links) is the answer, its reason naming the path. Otherwise the
// reason is that of the name as given.
std::optional<found_screen> find_screen_text(const std::string& name, const std::vector<std::string>& search_dirs,
                                             std::string& error, over_bound over = over_bound::cut);

}  // namespace dorvan
