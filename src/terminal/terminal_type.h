#pragma once
// Whether the terminal description named by TERM can drive the console, read
// without touching the terminal.
#include <string>

namespace dorvan {

// Empty when the terminal type is usable; otherwise a one-line reason.
std::string terminal_type_problem(int fd);

}  // namespace dorvan
