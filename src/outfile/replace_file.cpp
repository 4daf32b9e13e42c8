/*
 * Replaces a file by writing the text to a new file in the same directory and renaming that over
 * the target. Create, write, close and rename must run in this order, and a failure after the
 * first removes the temporary file.
 */
#include "outfile/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace dorvan {
namespace {

// -1 when none could be made.
int create_temporary_beside(const std::string& path, std::string& tmp) {
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".tmp.%08x%08x", random(), random());
        tmp = path + suffix;
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        // Only a name already taken draws a new suffix; another error ends the loop with errno
        // intact for replace_file.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so one is supplied.
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool replace_file(const std::string& path, const std::string& text, int& error) {
    std::string tmp;
    const int fd = create_temporary_beside(path, tmp);
    if (fd < 0) {
        error = errno;
        return false;
    }
    bool ok = write_all(fd, text);
    error = ok ? 0 : errno;
    // close can report a write error held back until then, so it comes before the rename; an
    // earlier write error is kept.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && std::rename(tmp.c_str(), path.c_str()) == 0) return true;
    // Saved before unlink can change errno.
    if (ok) error = errno;
    ::unlink(tmp.c_str());
    return false;
}

}  // namespace dorvan
