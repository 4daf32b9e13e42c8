#pragma once
// The terminal the console itself runs on, which must never be taken as the
// serial port: the port's raw settings would wreck the operator's terminal
// and stay after the exit.
#include <sys/types.h>

#include <string>
#include <vector>

namespace dorvan {

// The device numbers that stand for this process's own terminal: /dev/tty
// (5,0), the controlling terminal, and the terminals on standard input,
// output and error; on a virtual console also /dev/tty0, the console in the
// foreground.
std::vector<dev_t> own_terminal_devices();

// Whether a character device with this number is one of them.
bool is_own_terminal(dev_t rdev, const std::vector<dev_t>& own);

// The controlling terminal's number from the tty_nr field of a
// /proc/<pid>/stat line; 0 for none or a line that cannot be read.
dev_t controlling_terminal_from_stat(const std::string& stat_line);

}  // namespace dorvan
