#pragma once
// A message of our own for the error-message slot that names a path (a
// trace that cannot be written): the slot holds 65 cells and cuts the rest,
// so a long path would push the reason out of sight. When the whole
// message does not fit, the path is shortened from its front, to ".../" and
// its last two parts, then its last part, then "..." alone, until the
// message fits; the full text is said on stderr when the program ends.
// The slot's cells are code page 437, which has no ellipsis character:
// three dots stand for it.
#include <string>
#include <string_view>

namespace dorvan {

std::string slot_message(std::string_view message, std::string_view path);

}  // namespace dorvan
