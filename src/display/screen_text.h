#pragma once
// Reading a screen definition file's bytes: a regular file, read whole in
// binary, at most max_screen_text bytes (a wrongly named large file cannot
// fill memory; the rest is not read).
#include <cstddef>
#include <optional>
#include <string>

namespace dorvan {

constexpr std::size_t max_screen_text = 1 << 20;

// The file's bytes, or nothing with the reason in error.
std::optional<std::string> read_screen_text(const std::string& path, std::string& error);

}  // namespace dorvan
