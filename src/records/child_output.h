#pragma once
// What a child program (gnuplot) left in its files, read back: its picture
// whole, its messages bounded and trimmed for the operator.
#include <cstddef>
#include <cstdint>
#include <string>

namespace dorvan {

// Reads the file at `path` (not followed if it is a symbolic link) into
// `out`, at most `limit` bytes of it. False when it cannot be opened; a
// read that fails part way keeps what came before it.
bool read_child_file(const std::string& path, std::string& out, std::size_t limit = SIZE_MAX);

// The first `count` lines of `text` that hold more than blanks, joined by
// "\n", each shown safe to print (shown_bytes): a child's messages may
// quote its input, and so outside text.
std::string first_lines(const std::string& text, int count);

}  // namespace dorvan
