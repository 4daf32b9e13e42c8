#pragma once
// Opens a terminal device raw, as a serial port is: the console's side of a
// simulated line in tests. -1 when it cannot be opened.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace dorvan::testing {

inline int open_raw(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    ::tcflush(fd, TCIOFLUSH);
    return fd;
}

}  // namespace dorvan::testing
