#pragma once
// Reading a screen definition file's bytes, as the console and the checker
// both do:
//  - opened without waiting (a FIFO, a device, a leased file never hold the
//    caller), and the opened file is checked: a regular file only;
//  - when no file has exactly the name, the one file of its directory whose
//    name matches it regardless of case (DASH_D.SCN copied from DOS); two
//    such files: the exact rule alone;
//  - read whole in binary, at most max_screen_text bytes (a wrongly named
//    large file cannot fill memory; the rest is not read).
#include <cstddef>
#include <optional>
#include <string>

namespace dorvan {

constexpr std::size_t max_screen_text = 1 << 20;

// The file's bytes, or nothing with the reason in error.
std::optional<std::string> read_screen_text(const std::string& path, std::string& error);

}  // namespace dorvan
