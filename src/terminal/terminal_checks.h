#pragma once
// What the console needs of the operator's terminal, checked before the
// terminal is touched, and the one-line reasons given when it is refused.
#include <string>

namespace dorvan {

// The reasons, each for "dorvan: <reason>" on standard error.
std::string not_a_terminal_refusal();
std::string size_refusal(int cols, int rows);
std::string terminal_type_refusal(const std::string& type);
std::string cursor_placing_refusal(const std::string& type);
std::string setup_refusal();

// Whether a terminal of cols x rows is smaller than the 80x25 screen.
bool too_small(int cols, int rows);

// Empty when standard input and output (in_fd, out_fd) are a terminal of
// at least 80x25 whose description (TERM) can place the cursor; otherwise
// the reason it cannot be used. Changes nothing on the terminal.
std::string terminal_problem(int in_fd, int out_fd);

}  // namespace dorvan
