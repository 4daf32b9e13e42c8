/*
 * Opens a path for appending and applies the same refusal rules twice: to the name before opening,
 * so a device can be turned away untouched, and to the descriptor afterwards. A descriptor refused
 * at the second check is closed here; one that is returned belongs to the caller.
 */
#include "outfile/output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dorvan {

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
    // Two nodes with different inodes can lead to one character device, so these compare by device
    // number.
    if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Empty when a file that stat found may take the lines; else why not.
std::string refusal(const struct stat& st, const std::string& port_device) {
    struct stat port{};
    // stat follows links, so a port given by a link still matches. A port path that cannot be
    // looked up skips this test.
    if (!port_device.empty() && ::stat(port_device.c_str(), &port) == 0 && same_file(st, port))
        return "it is the PCU's port";
    if (S_ISCHR(st.st_mode)) {
        struct stat null_device{};
        if (::stat("/dev/null", &null_device) == 0 && S_ISCHR(null_device.st_mode) &&
            null_device.st_rdev == st.st_rdev)
            return {};
        return "it is a device other than /dev/null";
    }
    if (S_ISBLK(st.st_mode)) return "it is a device other than /dev/null";
    return {};
}

}  // namespace

int open_output_file(const std::string& path, const std::string& port_device, std::string& why) {
    struct stat st{};
    // A link or a missing name is left to open, which refuses the one and creates the other.
    if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        why = refusal(st, port_device);
        if (!why.empty()) return -1;
    }
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int e = errno;
        why = e == ELOOP ? "it is a symbolic link" : e == ENXIO ? "nothing reads that pipe" : std::strerror(e);
        return -1;
    }
    // What was opened may not be what was looked at a moment before.
    if (::fstat(fd, &st) != 0) {
        // The reason is taken before close, which may change errno.
        why = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    why = refusal(st, port_device);
    if (!why.empty()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace dorvan
