/*
 * Reads a regular file into a string under a byte limit and words the failures. read_whole_file
 * opens the path, checks the descriptor it got, and lets read_bounded fetch up to one byte more
 * than the limit, so that an oversized file shows itself by its length. The caller's over_bound
 * then decides between cutting and refusing. read_named_file always refuses and turns the result
 * into a message, using size_text for the limit.
 */
#include "infile/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dorvan {
namespace {

// Until the end, or one byte past `max_bytes` (a file too large, grown
// since its size was looked at).
bool read_bounded(int fd, std::size_t expected, std::size_t max_bytes, std::string& text, std::string& reason) {
    text.reserve(expected < max_bytes ? expected + 1 : max_bytes + 1);
    char piece[64 * 1024];
    for (;;) {
        // At least 1 here, so a read of 0 means the end of the file. With max_bytes 10 and 10
        // bytes held, one more is asked for: none means it fits, one means it is too large.
        const std::size_t room = max_bytes + 1 - text.size();
        const ssize_t n = ::read(fd, piece, room < sizeof piece ? room : sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = std::strerror(errno);
            return false;
        }
        if (n == 0) return true;
        text.append(piece, static_cast<std::size_t>(n));
        if (text.size() > max_bytes) return true;
    }
}

}  // namespace

whole_file read_whole_file(const std::string& path, std::size_t max_bytes, over_bound over, std::string& text,
                           std::string& reason) {
    text.clear();
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        reason = std::strerror(errno);
        // ENOTDIR counts as missing too: a parent in the path is no directory, so nothing can have
        // the name.
        return errno == ENOENT || errno == ENOTDIR ? whole_file::missing : whole_file::open_failed;
    }
    struct stat st{};
    whole_file result = whole_file::read_failed;
    if (::fstat(fd, &st) != 0) {
        result = whole_file::open_failed;
        reason = std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        // No reason is set for a directory, a non-regular file or one too large; callers word
        // these from the result.
        result = whole_file::directory;
    } else if (!S_ISREG(st.st_mode)) {
        result = whole_file::not_regular;
    } else if (over == over_bound::refuse && static_cast<unsigned long long>(st.st_size) > max_bytes) {
        // Spares reading a file already known to be too large; the length test after reading
        // catches one that grew.
        result = whole_file::too_large;
    } else if (read_bounded(fd, static_cast<std::size_t>(st.st_size), max_bytes, text, reason)) {
        result = whole_file::read;
        if (text.size() > max_bytes) {
            if (over == over_bound::refuse) {
                result = whole_file::too_large;
                text.clear();
            } else {
                text.resize(max_bytes);
            }
        }
    }
    ::close(fd);
    // A read that failed midway leaves its first pieces in text.
    if (result != whole_file::read) text.clear();
    return result;
}

bool read_named_file(const std::string& path, const char* what, std::size_t max_bytes, std::string& text,
                     std::string& error) {
    const std::string named = std::string(what) + " " + path;
    std::string reason;
    switch (read_whole_file(path, max_bytes, over_bound::refuse, text, reason)) {
    case whole_file::read: return true;
    case whole_file::missing:
    case whole_file::open_failed: error = "cannot open " + named + ": " + reason; break;
    case whole_file::read_failed: error = "cannot read " + named + ": " + reason; break;
    case whole_file::directory: error = named + " is a directory"; break;
    case whole_file::not_regular: error = named + " is not a regular file"; break;
    case whole_file::too_large: error = named + " is larger than " + size_text(max_bytes); break;
    }
    // Swapping frees the buffer, which clear() would keep.
    std::string().swap(text);
    return false;
}

// Picks the largest unit that divides evenly, so nothing is rounded: 1572864 gives "1536 KiB",
// 1536 gives "1536 bytes". Zero divides by everything, hence its exclusion.
std::string size_text(std::size_t bytes) {
    if (bytes != 0 && bytes % (std::size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes != 0 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace dorvan
