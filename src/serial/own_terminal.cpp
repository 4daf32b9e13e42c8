#include "serial/own_terminal.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace dorvan {

namespace {

constexpr unsigned tty_major = 4;       // virtual consoles and serial UARTs
constexpr unsigned vc_last_minor = 63;  // tty1..tty63 are virtual consoles
constexpr unsigned tty_aux_major = 5;   // /dev/tty is (5,0)

void add(std::vector<dev_t>& out, dev_t d) {
    if (d != 0 && std::find(out.begin(), out.end(), d) == out.end()) out.push_back(d);
}

}  // namespace

dev_t controlling_terminal_from_stat(const std::string& stat_line) {
    // "pid (comm) state ppid pgrp session tty_nr ...": comm may hold blanks
    // and parentheses, so the fields are counted after the last ')'.
    const auto close = stat_line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream in(stat_line.substr(close + 1));
    std::string state;
    long ppid = 0, pgrp = 0, session = 0;
    long long tty_nr = 0;
    if (!(in >> state >> ppid >> pgrp >> session >> tty_nr) || tty_nr <= 0) return 0;
    // The kernel's old encoding: minor in bits 31-20 and 7-0, major in 15-8.
    const auto nr = static_cast<unsigned long long>(tty_nr);
    const unsigned major_no = static_cast<unsigned>((nr >> 8) & 0xfff);
    const unsigned minor_no = static_cast<unsigned>((nr & 0xff) | ((nr >> 12) & 0xfff00));
    return makedev(major_no, minor_no);
}

std::vector<dev_t> own_terminal_devices() {
    std::vector<dev_t> own;
    add(own, makedev(tty_aux_major, 0));
    std::ifstream stat("/proc/self/stat");
    const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    add(own, controlling_terminal_from_stat(line));
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        struct stat st{};
        if (::isatty(fd) && ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode)) add(own, st.st_rdev);
    }
    const bool on_virtual_console = std::any_of(own.begin(), own.end(), [](dev_t d) {
        return major(d) == tty_major && minor(d) >= 1 && minor(d) <= vc_last_minor;
    });
    if (on_virtual_console) add(own, makedev(tty_major, 0));
    return own;
}

bool is_own_terminal(dev_t rdev, const std::vector<dev_t>& own) {
    return std::find(own.begin(), own.end(), rdev) != own.end();
}

}  // namespace dorvan
