/*
 * Creates and closes the pseudo-terminal pair and keeps the symbolic link that gives its slave a
 * fixed name. Opening and linking both work on something temporary first, a local pair or a link
 * under another name, and hand it over only when it is complete, so a failure leaves the caller's
 * pair and the old link as they were.
 */
#include "sim/pty_device.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dorvan {
namespace {

// Reads errno, so it has to run before any cleanup call that could change it.
std::string why(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

bool open_pty(pty_pair& out, std::string& error) {
    pty_pair p;
    p.master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (p.master < 0) {
        error = why("cannot open a pseudo-terminal");
        return false;
    }
    char name[128];
    if (::grantpt(p.master) != 0 || ::unlockpt(p.master) != 0 || ::ptsname_r(p.master, name, sizeof name) != 0) {
        error = why("cannot unlock the pseudo-terminal");
        close_pty(p);
        return false;
    }
    p.slave_path = name;
    ::fcntl(p.master, F_SETFD, FD_CLOEXEC);
    ::fcntl(p.master, F_SETFL, ::fcntl(p.master, F_GETFL) | O_NONBLOCK);

    p.slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (p.slave < 0) {
        error = why(("cannot open " + p.slave_path).c_str());
        close_pty(p);
        return false;
    }
    // Raw from the start: a line discipline that echoes would send the
    // PCU's own replies back to it before the console programs the line.
    termios t{};
    if (::tcgetattr(p.slave, &t) == 0) {
        ::cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        ::cfsetispeed(&t, B9600);
        ::cfsetospeed(&t, B9600);
        ::tcsetattr(p.slave, TCSANOW, &t);
    }
    // The descriptors now belong to the caller, who gives them back with close_pty.
    out = std::move(p);
    return true;
}

void close_pty(pty_pair& p) {
    if (p.slave >= 0) ::close(p.slave);
    if (p.master >= 0) ::close(p.master);
    // With both at -1 a second call does nothing.
    p.slave = p.master = -1;
}

bool point_link(const std::string& link, const std::string& target, std::string& error) {
    // lstat looks at the link itself, so one whose target is gone can still be replaced.
    struct stat st{};
    if (::lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        error = link + " exists and is not a symbolic link";
        return false;
    }
    // For the link /tmp/pcu and process 4711 this is /tmp/pcu.new.4711, in the same directory, so
    // the rename below swaps the name in one step.
    const std::string tmp = link + ".new." + std::to_string(::getpid());
    ::unlink(tmp.c_str());
    if (::symlink(target.c_str(), tmp.c_str()) != 0) {
        error = why(("cannot make the link " + link).c_str());
        return false;
    }
    if (::rename(tmp.c_str(), link.c_str()) != 0) {
        error = why(("cannot make the link " + link).c_str());
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

void remove_link(const std::string& link) {
    struct stat st{};
    if (!link.empty() && ::lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(link.c_str());
}

}  // namespace dorvan
