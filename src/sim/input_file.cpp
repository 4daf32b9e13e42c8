/*
 * Reads a whole regular file into memory under a size limit. The descriptor is opened first and
 * then checked with fstat, the bytes are read up to one past the limit, and every failure after
 * the open runs through a single close before returning with the text emptied.
 */
#include "sim/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dorvan::sim {
namespace {

std::string size_text(std::size_t bytes) {
    // A limit of 1 << 20 reads "1 MiB"; 1500000 reads "1500000 bytes".
    if (bytes % (std::size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// Until the end, or one byte past `max_bytes` (the caller's sign of a file
// too large, grown since its size was looked at). `expected`: its size then.
bool read_bounded(int fd, std::size_t expected, std::size_t max_bytes, std::string& text, std::string& error) {
    text.reserve(expected + 1);
    char piece[64 * 1024];
    for (;;) {
        // Never zero, since the loop returns as soon as the text passes the limit; a read of 0
        // therefore means the end of the file. With 1048576 bytes held under a 1 MiB limit, room
        // is 1, enough to tell an exact fit from a larger file.
        const std::size_t room = max_bytes + 1 - text.size();
        const ssize_t n = ::read(fd, piece, room < sizeof piece ? room : sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (n == 0) return true;
        text.append(piece, static_cast<std::size_t>(n));
        if (text.size() > max_bytes) return true;
    }
}

}  // namespace

bool read_input_file(const std::string& path, const char* what, std::size_t max_bytes, std::string& text,
                     std::string& error) {
    const std::string named = std::string(what) + " " + path;
    text.clear();
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = "cannot open " + named + ": " + std::strerror(errno);
        return false;
    }
    // The file opened is the one checked, whatever the name points at by now.
    struct stat st{};
    bool ok = false;
    std::string why;
    if (::fstat(fd, &st) != 0) {
        error = "cannot open " + named + ": " + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        error = named + (S_ISDIR(st.st_mode) ? " is a directory" : " is not a regular file");
    } else if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
        error = named + " is larger than " + size_text(max_bytes);
    } else if (!read_bounded(fd, static_cast<std::size_t>(st.st_size), max_bytes, text, why)) {
        error = "cannot read " + named + ": " + why;
    } else if (text.size() > max_bytes) {
        error = named + " is larger than " + size_text(max_bytes);
    } else {
        ok = true;
    }
    ::close(fd);
    // Swapping releases the buffer, which clear() would keep allocated.
    if (!ok) std::string().swap(text);
    return ok;
}

}  // namespace dorvan::sim
